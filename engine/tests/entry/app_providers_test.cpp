/*
 * Exercises Providers, which hands out shared sets of speech, transcription and voice swap
 * engines, together with the fingerprints that decide about rebuilding and the model catalogue
 * they are drawn from. The fixture plugs in builders that read its own members, so a test edits
 * config, extra_entries or a flag between two calls and compares the pointers it gets. An equal
 * set pointer means nothing was rebuilt; an equal engine pointer inside a new set means that
 * engine was carried over. The build counters tell how often a builder ran. The catalogue tests
 * call build_models directly on folders in a temporary home.
 */
#include "ondara_sidecar/entry/app_providers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::app_providers {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Engines that are only stored and type-compared, never run.
struct FakeSpeechEngine : adapters::TTSAdapter {
  FakeSpeechEngine() : TTSAdapter("fake-tts") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    // Throwing turns an accidental run into a visible failure instead of an empty result that
    // could pass unnoticed.
    throw std::logic_error("not run in this test");
  }
};
// The derived engines add nothing but a distinct dynamic type. Carrying an engine over depends on
// its id, its key and its concrete type, so QwenEngine and OtherQwenEngine must be different types
// although they behave alike.
struct KokoroEngine : FakeSpeechEngine {};
struct QwenEngine : FakeSpeechEngine {};
struct OtherQwenEngine : FakeSpeechEngine {};
struct AsrEngine : adapters::STTAdapter {
  AsrEngine() : STTAdapter("fake-stt") {}
  adapters::TranscriptResult transcribe(const adapters::STTRequest&) override {
    throw std::logic_error("not run in this test");
  }
};
struct SwapEngine : adapters::VoiceSwapAdapter {
  SwapEngine() : VoiceSwapAdapter("fake-swap") {}
  adapters::VoiceSwapResult convert(const adapters::VoiceSwapRequest&) override {
    throw std::logic_error("not run in this test");
  }
};

ordered_json entry(const std::string& id, const std::string& task, const std::string& model_ref) {
  // The library turns a brace list into an object when each element is a pair that starts with a
  // string, so this yields one catalogue row and not an array of arrays.
  return {{"id", id},
          {"task", task},
          {"status", "available"},
          {"model_ref", model_ref},
          {"local_path", nullptr}};
}

// Providers over a configuration and a catalogue the test changes, with counting builders.
class ProvidersTest : public testing::Test {
 protected:
  // The lambdas capture this and read the members when they are called, not when they are created.
  // That lets a test change the inputs after the providers exist.
  ProvidersTest() {
    Builders builders;
    // Each call copies config into a new immutable object, so a later edit of the member cannot
    // reach a configuration that was already handed out.
    builders.load_config = [this] { return std::make_shared<const config::SidecarConfig>(config); };
    // The rows are made from the configuration passed in rather than from the member, so they
    // match the one the providers are working with.
    builders.build_models = [this](const config::SidecarConfig& c) {
      return std::make_shared<const nlohmann::ordered_json>(catalogue(c));
    };
    builders.build_tts_adapters = [this](const config::SidecarConfig&) {
      // Counted before the possible throw, so that failed attempts show in the counter too.
      ++tts_builds;
      if (fail_builds) throw std::runtime_error("engine construction failed");
      adapters::TTSAdapters set{{"kokoro", std::make_shared<KokoroEngine>()}};
      if (other_qwen_type) {
        set["qwen3-tts"] = std::make_shared<OtherQwenEngine>();
      } else {
        set["qwen3-tts"] = std::make_shared<QwenEngine>();
      }
      // This id is in the set but not in the default catalogue. The type is the same on each
      // build, so a missing key is what keeps it from being carried over.
      set["mystery"] = std::make_shared<QwenEngine>();
      return set;
    };
    builders.build_stt_adapters = [this](const config::SidecarConfig&) {
      ++stt_builds;
      return adapters::STTAdapters{{"qwen3-asr", std::make_shared<AsrEngine>()},
                                   {"whisper", std::make_shared<AsrEngine>()}};
    };
    builders.build_voice_swap_adapters = [this](const config::SidecarConfig&) {
      ++swap_builds;
      // The pause widens the time in which other callers can arrive during a running build;
      // without it the threads might simply run one after another.
      if (slow_swap_builds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return adapters::VoiceSwapAdapters{{"chatterbox-vc", std::make_shared<SwapEngine>()}};
    };
    providers = std::make_unique<Providers>(std::move(builders));
  }

  // The model references come from the configuration, so changing a model there changes its row as
  // well. Extra rows go to the end and leave the standard ones in place.
  ordered_json catalogue(const config::SidecarConfig& c) const {
    ordered_json models = ordered_json::array({
        entry("kokoro", "tts.speech", c.kokoro_model),
        entry("qwen3-tts", "tts.speech", c.qwen3_tts_model),
        entry("whisper", "stt.transcribe", c.whisper_model),
        entry("qwen3-asr", "stt.transcribe", c.qwen3_asr_model),
        entry("qwen3-forced-aligner", "stt.align", c.qwen3_aligner_model),
    });
    for (const auto& extra : extra_entries) models.push_back(extra);
    return models;
  }

  // The member can share its name with the namespace because a lookup in front of :: ignores
  // variables.
  config::SidecarConfig config = config::load_config();
  std::vector<ordered_json> extra_entries;
  // The counters are atomic because the concurrent test may run builders on its caller threads.
  std::atomic<int> tts_builds = 0;
  std::atomic<int> stt_builds = 0;
  std::atomic<int> swap_builds = 0;
  bool fail_builds = false;
  bool other_qwen_type = false;
  bool slow_swap_builds = false;
  // Declared last and therefore destroyed first, while the members that the builders refer to
  // still exist.
  std::unique_ptr<Providers> providers;
};

TEST_F(ProvidersTest, SameInputsReturnTheIdenticalSetAndBuildNothing) {
  const auto first = providers->current_tts_adapters();
  const auto second = providers->current_tts_adapters();
  // Passing the configuration explicitly must lead to the same set. The loader makes a new object
  // on each call, so inputs have to be compared by value and not by address.
  const auto third = providers->current_tts_adapters(config);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.get(), third.get());
  EXPECT_EQ(tts_builds, 1);
  EXPECT_EQ(providers->current_stt_adapters().get(), providers->current_stt_adapters().get());
  EXPECT_EQ(stt_builds, 1);
}

TEST_F(ProvidersTest, ChangedKokoroVoiceRebuildsKokoroAndCarriesTheOthersOver) {
  const auto before = providers->current_tts_adapters();
  // The voice is not in any catalogue row; it reaches the kokoro key through the configuration.
  // The builder still creates the whole set, but its new qwen3-tts engine is dropped in favour of
  // the previous one.
  config.kokoro_voice = "bf_emma";
  const auto after = providers->current_tts_adapters();
  EXPECT_EQ(tts_builds, 2);
  EXPECT_NE(before.get(), after.get());
  EXPECT_NE(after->at("kokoro"), before->at("kokoro"));
  EXPECT_EQ(after->at("qwen3-tts"), before->at("qwen3-tts"));
  // "mystery" has no catalogue entry, hence no key: always a new instance on a rebuild.
  EXPECT_NE(after->at("mystery"), before->at("mystery"));
}

TEST_F(ProvidersTest, FamilySwitchRebuildsTheSet) {
  const auto tts = providers->current_tts_adapters();
  const auto stt = providers->current_stt_adapters();
  // This switch is an input of the TTS set alone, so the STT pointer must survive it.
  config.qwen3_tts_voice_design_enabled = false;
  EXPECT_NE(providers->current_tts_adapters().get(), tts.get());
  EXPECT_EQ(providers->current_stt_adapters().get(), stt.get());
  config.whisper_enabled = false;
  EXPECT_NE(providers->current_stt_adapters().get(), stt.get());
  // One build for the first set and one for the voice design switch; asking for the STT set
  // afterwards started no TTS build.
  EXPECT_EQ(tts_builds, 2);
}

TEST_F(ProvidersTest, ChangedSelectionAloneRebuildsAndCarriesEveryKeyedInstanceOver) {
  const auto before = providers->current_tts_adapters();
  // The selected adapter belongs to the inputs of the set but to no engine's key. The result is a
  // new set that holds the old kokoro and qwen3-tts engines.
  config.tts_adapter = "qwen3-tts";
  const auto after = providers->current_tts_adapters();
  EXPECT_EQ(tts_builds, 2);
  EXPECT_NE(before.get(), after.get());
  EXPECT_EQ(after->at("kokoro"), before->at("kokoro"));
  EXPECT_EQ(after->at("qwen3-tts"), before->at("qwen3-tts"));
}

TEST_F(ProvidersTest, AnInstanceOfAnotherConcreteTypeIsNotCarriedOver) {
  const auto before = providers->current_tts_adapters();
  // The flag changes what the builder returns without changing an input the providers can see, so
  // the voice is changed as well to force a rebuild.
  other_qwen_type = true;
  config.kokoro_voice = "bf_emma";
  const auto after = providers->current_tts_adapters();
  EXPECT_NE(after->at("qwen3-tts"), before->at("qwen3-tts"));
  // Shows that the freshly built engine was taken, not just that the pointers differ.
  EXPECT_NE(dynamic_cast<OtherQwenEngine*>(after->at("qwen3-tts").get()), nullptr);
}

TEST_F(ProvidersTest, ABuilderThatThrowsLeavesThePreviousSet) {
  const auto before = providers->current_tts_adapters();
  const std::string voice = config.kokoro_voice;
  config.kokoro_voice = "bf_emma";
  fail_builds = true;
  // Called twice to show that a failure is not remembered: the second call runs the builder again
  // instead of returning a stored error or a half-built set.
  EXPECT_THROW(providers->current_tts_adapters(), std::runtime_error);
  EXPECT_THROW(providers->current_tts_adapters(), std::runtime_error);
  EXPECT_EQ(tts_builds, 3);  // each call tries again
  // With the old voice back, the inputs equal those of the stored set. fail_builds is still true,
  // so a call that tried to build would throw here.
  config.kokoro_voice = voice;
  EXPECT_EQ(providers->current_tts_adapters().get(), before.get());
}

TEST_F(ProvidersTest, AlignerModelCountsOnlyWhileAlignmentIsOn) {
  const auto off = providers->current_stt_adapters();
  // The catalogue row of the aligner changes with this line too, and still the set stays the same,
  // because alignment starts out switched off.
  config.qwen3_aligner_model = "org/another-aligner";
  EXPECT_EQ(providers->current_stt_adapters().get(), off.get());

  // Switching alignment on brings the aligner into the key of qwen3-asr. The whisper key does not
  // contain it, so that engine is carried over.
  config.qwen3_alignment_enabled = true;
  const auto on = providers->current_stt_adapters();
  EXPECT_NE(on.get(), off.get());
  EXPECT_NE(on->at("qwen3-asr"), off->at("qwen3-asr"));
  EXPECT_EQ(on->at("whisper"), off->at("whisper"));

  config.qwen3_aligner_model = "org/third-aligner";
  const auto changed = providers->current_stt_adapters();
  EXPECT_NE(changed->at("qwen3-asr"), on->at("qwen3-asr"));
  // The builds are the first set, the switch and the third aligner; the aligner change made while
  // alignment was off caused none.
  EXPECT_EQ(stt_builds, 3);
}

TEST_F(ProvidersTest, AlignerCatalogueEntryCountsWhileAlignmentIsOn) {
  config.qwen3_alignment_enabled = true;
  const auto keys = providers->current_adapter_keys(config, "stt.transcribe");
  // The reference points into keys, a local that lives to the end of the test.
  const ordered_json& asr = keys.at("qwen3-asr");
  ASSERT_EQ(asr.size(), 4u);
  // The configuration part comes first and names the aligner only while alignment is on: three
  // members here, two once it is off. The last part is the fingerprint of the aligner's catalogue
  // row, or null when off.
  EXPECT_EQ(asr[0],
            ordered_json::array({config.qwen3_asr_model, config.qwen3_aligner_model, true}));
  EXPECT_EQ(asr[3], adapter_model_fingerprint(
                        entry("qwen3-forced-aligner", "stt.align", config.qwen3_aligner_model)));

  config.qwen3_alignment_enabled = false;
  // Taken as a copy, so it stays valid even if the returned keys are a temporary.
  const ordered_json off =
      providers->current_adapter_keys(config, "stt.transcribe").at("qwen3-asr");
  EXPECT_EQ(off[0], ordered_json::array({config.qwen3_asr_model, false}));
  EXPECT_EQ(off[1].size(), 1u);
  EXPECT_TRUE(off[3].is_null());
}

TEST_F(ProvidersTest, ModelWithoutConfigRowIsKeyedByTheWholeConfiguration) {
  // With a catalogue row the engine has a key, but no list of the configuration fields it depends
  // on. Its key then holds the entire configuration, so no relevant change can be missed.
  extra_entries.push_back(entry("mystery", "tts.speech", "org/mystery"));
  const auto keys = providers->current_adapter_keys(config, "tts.");
  EXPECT_EQ(keys.at("mystery"),
            ordered_json::array(
                {config::to_json(config), adapter_model_fingerprint(extra_entries.back())}));

  const auto before = providers->current_tts_adapters();
  // A whisper setting has nothing to do with speech output, yet it alters the key of mystery and
  // replaces that engine. The kokoro key names its own fields and stays equal.
  config.whisper_model = "org/unrelated-change";
  const auto after = providers->current_tts_adapters();
  EXPECT_NE(after->at("mystery"), before->at("mystery"));
  EXPECT_EQ(after->at("kokoro"), before->at("kokoro"));
}

TEST_F(ProvidersTest, TaskPrefixSelectsTheModelsOfEachKind) {
  // The rows probe the prefix rule: two further tasks below "tts.", one task that belongs to
  // neither kind, and one row without a task, which must be skipped rather than cause an error.
  extra_entries = {entry("segments", "tts.speech_generation", "org/a"),
                   entry("design", "tts.voice_design", "org/b"),
                   entry("swap", "audio.voice_swap", "org/c"),
                   {{"id", "taskless"}}};
  std::set<std::string> tts_ids, stt_ids;
  for (const auto& [id, key] : providers->current_adapter_keys(config, "tts.")) tts_ids.insert(id);
  for (const auto& [id, key] : providers->current_adapter_keys(config, "stt.transcribe")) {
    stt_ids.insert(id);
  }
  EXPECT_EQ(tts_ids, (std::set<std::string>{"kokoro", "qwen3-tts", "segments", "design"}));
  EXPECT_EQ(stt_ids, (std::set<std::string>{"whisper", "qwen3-asr"}));
  // Here the task has to match in full. "segments" has the task tts.speech_generation, which
  // begins with tts.speech and is still left out.
  EXPECT_EQ(providers->current_speech_model_ids(), (std::set<std::string>{"kokoro", "qwen3-tts"}));
}

TEST_F(ProvidersTest, SpeechModelWithoutIdIsAnError) {
  // A missing id matters only in a row whose task is tts.speech; the transcription row is passed
  // over before its id is needed.
  extra_entries = {{{"task", "stt.transcribe"}}};
  EXPECT_NO_THROW(providers->current_speech_model_ids());
  extra_entries = {{{"task", "tts.speech"}}};
  EXPECT_ANY_THROW(providers->current_speech_model_ids());
}

TEST_F(ProvidersTest, VoiceSwapSetFollowsTheWholeConfigurationOnly) {
  const auto first = providers->current_voice_swap_adapters();
  // The row has the id of the swap engine and still causes no rebuild, so the catalogue is no
  // input of this set.
  extra_entries.push_back(entry("chatterbox-vc", "audio.voice_swap", "org/vc"));
  EXPECT_EQ(providers->current_voice_swap_adapters().get(), first.get());
  config.omnivoice_lang = "de";
  const auto second = providers->current_voice_swap_adapters();
  EXPECT_NE(second.get(), first.get());
  // Unlike the other two kinds, a rebuilt swap set takes no engine over from the previous one.
  EXPECT_NE(second->at("chatterbox-vc"), first->at("chatterbox-vc"));
  EXPECT_EQ(swap_builds, 2);
}

TEST_F(ProvidersTest, ConcurrentCallsBuildEachSetOnce) {
  slow_swap_builds = true;
  // Sized before the threads start, so nothing reallocates while they run. Each thread writes only
  // its own slot, which makes a lock unnecessary.
  std::vector<std::shared_ptr<const adapters::VoiceSwapAdapters>> swaps(8);
  std::vector<std::shared_ptr<const adapters::TTSAdapters>> tts(8);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < swaps.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    callers.emplace_back([&, i] {
      swaps[i] = providers->current_voice_swap_adapters();
      tts[i] = providers->current_tts_adapters();
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(swap_builds, 1);
  EXPECT_EQ(tts_builds, 1);
  for (std::size_t i = 1; i < swaps.size(); ++i) {
    EXPECT_EQ(swaps[i].get(), swaps[0].get());
    EXPECT_EQ(tts[i].get(), tts[0].get());
  }
}

// A local model folder in a temporary folder that is the working folder while the test runs.
class LocalModelFolder : public ProvidersTest {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so the old one is stored before it is
    // changed. TearDown runs before the members are destroyed, which means the process has left
    // home_ by then.
    previous_ = fs::current_path();
    fs::current_path(home_.root());
    fs::create_directories("models/qwen");
    // An old time stamp, so that adding a file surely moves it.
    fs::last_write_time("models/qwen", fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  void TearDown() override { fs::current_path(previous_); }

  test::TempEngineHome home_;
  fs::path previous_;
};

TEST_F(LocalModelFolder, AddedFileChangesTheFingerprintAndRebuildsTheModel) {
  config.qwen3_tts_model = "./models/qwen";
  const ordered_json before = adapter_source_fingerprint("./models/qwen");
  // The parts checked below are the resolved path, the device and the inode. Adding a file to the
  // folder changes none of them, so the difference seen later must come from the fourth part.
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0], fs::canonical("models/qwen").string());
  struct stat status {};
  ASSERT_EQ(::stat("models/qwen", &status), 0);
  EXPECT_EQ(before[1], static_cast<std::uint64_t>(status.st_dev));
  EXPECT_EQ(before[2], static_cast<std::uint64_t>(status.st_ino));

  const auto first = providers->current_tts_adapters();
  // The control case: while the folder is untouched, a second call returns the same set.
  EXPECT_EQ(providers->current_tts_adapters().get(), first.get());
  test::write_text("models/qwen/weights.safetensors", "weights");
  EXPECT_NE(adapter_source_fingerprint("./models/qwen"), before);
  const auto second = providers->current_tts_adapters();
  EXPECT_NE(second->at("qwen3-tts"), first->at("qwen3-tts"));
  EXPECT_EQ(second->at("kokoro"), first->at("kokoro"));
}

TEST_F(LocalModelFolder, HubIdsAndRelativeNamesWithoutDotAreNeverFileSystemPaths) {
  // A folder with exactly this relative path exists at this point, but without a leading "./" the
  // reference is taken as a name. A hub id therefore cannot pick up a local folder that happens to
  // match.
  EXPECT_EQ(adapter_source_fingerprint("models/qwen"), ordered_json::array({"models/qwen"}));
  EXPECT_EQ(adapter_source_fingerprint("org/model"), ordered_json::array({"org/model"}));
  EXPECT_EQ(adapter_source_fingerprint(""), ordered_json::array({""}));
}

TEST(AdapterSourceFingerprint, MissingPathKeepsTheReferenceAsGiven) {
  // One reference for each form that counts as a path: home, absolute and dot-relative. The result
  // keeps the text unexpanded and adds null, which sets it apart from the single-member result for
  // a hub id.
  const char* missing[] = {"~/ondara-no-such-model-folder", "/ondara/no/such/model",
                           "./ondara-no-such-model"};
  for (const char* ref : missing) {
    EXPECT_EQ(adapter_source_fingerprint(ref), ordered_json::array({ref, nullptr})) << ref;
  }
}

TEST(AdapterModelFingerprint, ReadsMembersWithDefaults) {
  EXPECT_EQ(adapter_model_fingerprint(ordered_json::object()),
            ordered_json::parse(R"([null, null, [], [], [""], null])"));
  // Traced through: the active variant org/b wins over model_ref, the string among the variants is
  // ignored, the variant has no local path to add to the fourth part, and the missing local_path
  // yields its reference with null.
  const ordered_json full = {
      {"status", "available"},
      {"model_ref", "org/a"},
      {"active_variant", "org/b"},
      {"local_path", "/ondara/no/such/a"},
      {"variants", {{{"model_ref", "org/b"}, {"status", "available"}}, "not an object"}},
      {"runtime_readiness", {{"status", "ready"}}}};
  EXPECT_EQ(adapter_model_fingerprint(full),
            ordered_json::parse(R"(["available", "org/b", [["org/b", "available", ""]], [],
                                    ["/ondara/no/such/a", null], "ready"])"));
  // Without an active variant, model_ref takes the second place.
  ordered_json no_active = full;
  no_active.erase("active_variant");
  EXPECT_EQ(adapter_model_fingerprint(no_active)[1], "org/a");
}

TEST(AdapterModelFingerprint, VariantOrderDoesNotMatterAndAnObjectCountsAsNone) {
  const ordered_json a = {{"model_ref", "org/a"}, {"status", "available"}, {"local_path", "/x/a"}};
  const ordered_json b = {{"model_ref", "org/b"}, {"status", "not_installed"}};
  ordered_json one = {{"id", "m"}, {"variants", {a, b}}};
  ordered_json other = {{"id", "m"}, {"variants", {b, a}}};
  // A catalogue that merely lists its variants in another order must not trigger a rebuild.
  EXPECT_EQ(adapter_model_fingerprint(one), adapter_model_fingerprint(other));
  // Only the first variant has a local path, so there is one entry; null follows because that path
  // does not exist.
  EXPECT_EQ(adapter_model_fingerprint(one)[3],
            ordered_json::array({ordered_json::array({"/x/a", nullptr})}));

  // By the brace rule of the library the inner list becomes an object here, not an array of
  // variants.
  ordered_json as_object = {{"id", "m"}, {"variants", {{"model_ref", "org/a"}}}};
  ordered_json without = {{"id", "m"}};
  EXPECT_EQ(adapter_model_fingerprint(as_object), adapter_model_fingerprint(without));
}

TEST(Providers, CurrentConfigIsLoadedAnewOnEveryCall) {
  // Built without custom builders, so the real loader reads the environment. Each scope sets its
  // variables for one load, and the values are compared after both have ended.
  const Providers providers;
  config::SidecarConfig before, after;
  {
    test::ScopedEnvironment env(test::Environment{{"ONDARA_KOKORO_MODEL", "/models/first"}});
    before = providers.current_config();
  }
  {
    test::ScopedEnvironment env(test::Environment{{"ONDARA_KOKORO_MODEL", "/models/second"},
                                                  {"ONDARA_QWEN3_ENABLE_ALIGNMENT", "1"}});
    after = providers.current_config();
  }
  EXPECT_EQ(before.kokoro_model, "/models/first");
  EXPECT_EQ(after.kokoro_model, "/models/second");
  EXPECT_FALSE(before.qwen3_alignment_enabled);
  EXPECT_TRUE(after.qwen3_alignment_enabled);
  EXPECT_FALSE(before == after);
}

TEST(Catalogue, StatusFollowsTheLocalSnapshot) {
  test::process_home();  // the download manager reads the default store
  test::TempEngineHome home;
  config::SidecarConfig config = config::load_config();
  config.kokoro_model = (home.root() / "kokoro").string();
  // Builds the catalogue anew on each use, so every assertion sees the files as they are then. It
  // relies on kokoro being the first row, which the next line checks.
  const auto kokoro = [&] { return catalog::build_models(config).at(0); };
  EXPECT_EQ(kokoro()["id"], "kokoro");
  EXPECT_EQ(kokoro()["status"], "not_downloaded");
  EXPECT_FALSE(kokoro().contains("local_path"));
  EXPECT_EQ(kokoro()["active_variant"], config.kokoro_model);
  EXPECT_EQ(kokoro()["runtime_readiness"]["status"], "model_not_downloaded");
  EXPECT_EQ(kokoro()["runtime_readiness"]["issues"].at(0)["code"], "model_not_downloaded");

  fs::create_directories(home.root() / "kokoro");
  test::write_text(home.root() / "kokoro" / "config.json", R"({"sample_rate": 24000})");
  EXPECT_EQ(kokoro()["status"], "available");
  EXPECT_EQ(kokoro()["runtime_readiness"]["ready"], true);

  // The model's own files are the runtime's to read: the catalogue only looks for the folder.
  test::write_text(home.root() / "kokoro" / "config.json", "{not json");
  EXPECT_EQ(kokoro()["status"], "available");
  fs::remove_all(home.root() / "kokoro");
  EXPECT_EQ(kokoro()["status"], "not_downloaded");
}

TEST(Catalogue, KokoroListsItsVoicesSortedAndReportsMissingComponents) {
  test::process_home();  // the download manager reads the default store
  test::TempEngineHome home;
  config::SidecarConfig config = config::load_config();
  config.kokoro_model = (home.root() / "kokoro").string();
  config.kokoro_voice = "bf_emma";
  // No folder is created beforehand, so the test relies on write_text to make the missing parents.
  test::write_text(home.root() / "kokoro" / "config.json", "{}");
  test::write_text(home.root() / "kokoro" / "voices" / "zf_xiaobei.safetensors", "v");
  const auto kokoro = [&] { return catalog::build_models(config).at(0); };
  // Only zf_xiaobei has a file in the voices folder. The other three names are listed without one,
  // and the list is sorted as a whole.
  EXPECT_EQ(kokoro()["voices"],
            ordered_json::parse(R"(["af_heart", "bf_emma", "default", "zf_xiaobei"])"));
  EXPECT_EQ(kokoro()["runtime_readiness"]["status"], "ready");
  for (const auto& entry : catalog::build_models(config)) {
    if (entry["id"] == "whisper") {
      EXPECT_FALSE(entry.contains("voices"));
    }
  }

  test::write_text(home.root() / "kokoro" / "voices" / "am_adam.safetensors", "v");
  EXPECT_EQ(kokoro()["voices"].size(), 5u);  // a voice file added shows at the next build

  // A search path without the phonemizer marker.
  auto& search_path = runtime_features::module_search_path();
  // The search path is shared state reached through a reference, so its entries are kept to be put
  // back later.
  const std::vector<std::string> saved = search_path.entries();
  const fs::path site = home.root() / "site-packages";
  for (const char* module : {"mlx_audio", "espeakng_loader", "spacy", "en_core_web_sm", "num2words",
                             "cn2an", "jieba", "ordered_set", "pypinyin", "pypinyin_dict"}) {
    test::write_text(site / module / "MARKER", "m");
  }
  // The former entries have to go first; a phonemizer found through one of them would hide the
  // missing requirement.
  search_path.remove_entries({saved.begin(), saved.end()});
  search_path.prepend(site.string());
  const ordered_json readiness = kokoro()["runtime_readiness"];
  // The model missing as well: its issue comes first and names the status.
  fs::rename(home.root() / "kokoro", home.root() / "kokoro-away");
  const ordered_json both = kokoro()["runtime_readiness"];
  fs::rename(home.root() / "kokoro-away", home.root() / "kokoro");
  // The path and the folder are restored before the first check on the stored results. A failing
  // ASSERT leaves the test at once and would otherwise leave the shared path changed for later
  // tests.
  search_path.remove_entries({site.string()});
  search_path.insert_front(saved);
  EXPECT_EQ(both["status"], "model_not_downloaded");
  ASSERT_EQ(both["issues"].size(), 2u) << both;
  EXPECT_EQ(both["issues"][0]["code"], "model_not_downloaded");
  EXPECT_EQ(both["issues"][1]["requirement"], "phonemizer");
  EXPECT_EQ(readiness["ready"], false);
  EXPECT_EQ(readiness["status"], "runtime_dependency_missing");
  ASSERT_EQ(readiness["issues"].size(), 1u);
  EXPECT_EQ(readiness["issues"][0]["requirement"], "phonemizer");
  EXPECT_EQ(readiness["issues"][0].size(), 5u);
  EXPECT_EQ(kokoro()["runtime_readiness"]["status"], "ready");  // the path restored

  fs::remove_all(home.root() / "kokoro");
  EXPECT_EQ(kokoro()["runtime_readiness"]["status"], "model_not_downloaded");
}

}  // namespace
}  // namespace ondara::sidecar::app_providers
