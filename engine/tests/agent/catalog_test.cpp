// The model catalogue: its request fields, readiness and folder sizes in process, and GET
// /v1/models of the engine binary over a model cache of complete, partial and odd snapshots.

#include "ondara_sidecar/agent/catalog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/routes/agent.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/publication_state.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::catalog {
namespace {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Checks the catalogue on two levels. In-process tests hand registry entries, configurations and
// small JSON lists to single functions, mostly as tables of rows. The ModelCatalogE2E tests lay
// out a model cache, start the engine binary over it and read the model list and the agent
// manifest over HTTP; several then change files or voices and ask again, to see when an answer
// follows. Folder sizes with their clock, the environment and the default voice store outlive a
// single test, so fixtures and scope guards restore what a test changed. The manifest tests
// address capabilities by position, which makes their order part of what is checked.
registry::RegistryEntry entry_with(std::vector<registry::RegistryVariant> variants,
                                   std::vector<std::string> voices = {}) {
  registry::RegistryEntry entry{.id = "fixture", .variants = std::move(variants)};
  entry.voices = std::move(voices);
  return entry;
}

// ---- Request fields ----

TEST(SpeechTips, WordsMustMatchExactly) {
  // The tips are text keys, not sentences. A pair of words gets its own key only if both match
  // with their case; one word missing or capitalised gives the default key.
  struct Row {
    std::string got;
    std::string want;
  };
  const std::vector<Row> rows = {
      {_speed_tip(true), "speech.tip.speed.postprocess"},
      {_speed_tip(false), "speech.tip.speed.native"},
      {_temperature_tip("stable", "varied"), "speech.tip.temperature.stable_varied"},
      {_temperature_tip("stable"), "speech.tip.temperature.default"},
      {_temperature_tip("Stable", "varied"), "speech.tip.temperature.default"},
      {_top_p_tip("consistent", "creative"), "speech.tip.top_p.consistent_creative"},
      {_top_p_tip(), "speech.tip.top_p.default"},
      {_top_p_tip("consistent", "Creative"), "speech.tip.top_p.default"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
}

// The third value of a variant is its memory figure: of 10 and 6 the smaller is recommended.
// Comparing dumps makes sure a whole number is served, "8" and not "8.0".
TEST(SpeechFields, MemoryIsTheSmallestVariantsAndEightWithoutOne) {
  const config::SidecarConfig config = config::load_config();
  EXPECT_EQ(_omnivoice_fields(config, entry_with({}))["recommended_min_memory_gb"].dump(), "8");
  const auto two = entry_with({{"org/a", "A", 10}, {"org/b", "B", 6}});
  EXPECT_EQ(_chatterbox_turbo_fields(config, two)["recommended_min_memory_gb"].dump(), "6");
}

TEST(SpeechFields, QwenModesTakeTheirOwnWeightsAndOnlyCustomVoiceAddsTheSpeaker) {
  // Each mode gets a reference of its own here, so a mix-up between the three settings would show
  // in model_ref.
  config::SidecarConfig config = config::load_config();
  config.qwen3_tts_model = "org/base";
  config.qwen3_tts_custom_voice_model = "org/custom";
  config.qwen3_tts_voice_design_model = "org/design";
  config.qwen3_tts_voice = "Zed";
  // "Ryan" is listed twice and out of order on purpose: the result must be sorted and free of
  // duplicates.
  const auto entry = entry_with({}, {"Ryan", "Aiden", "Ryan"});
  const ordered_json base = _qwen3_tts_fields(config, entry, "base");
  const ordered_json custom = _qwen3_tts_fields(config, entry, "custom_voice");
  const ordered_json design = _qwen3_tts_fields(config, entry, "voice_design");
  EXPECT_EQ(base["model_ref"], "org/base");
  EXPECT_EQ(custom["model_ref"], "org/custom");
  EXPECT_EQ(design["model_ref"], "org/design");
  EXPECT_EQ(base["voices"], ordered_json({"Aiden", "Ryan"}));
  // Only this mode adds the configured speaker "Zed" to the entry's voices.
  EXPECT_EQ(custom["voices"], ordered_json({"Aiden", "Ryan", "Zed"}));
  EXPECT_EQ(design["voices"], ordered_json({"Aiden", "Ryan"}));
  // A configured speaker that the entry already lists must not appear a second time.
  config.qwen3_tts_voice = "Ryan";
  EXPECT_EQ(_qwen3_tts_fields(config, entry, "custom_voice")["voices"],
            ordered_json({"Aiden", "Ryan"}));
  EXPECT_EQ(base["qwen3_tts"]["intended_task"], "tts.speech");
  EXPECT_EQ(design["qwen3_tts"]["intended_task"], "tts.voice_design");
  EXPECT_EQ(design["qwen3_tts"]["instructions"]["required"], true);
  EXPECT_EQ(base["qwen3_tts"]["voice_cloning"]["enabled_in_api"], true);
  EXPECT_EQ(custom["qwen3_tts"]["voice_cloning"]["enabled_in_api"], false);
  EXPECT_EQ(design["qwen3_tts"]["batch_generation"]["supported_by_model"], false);
  // An unknown mode is an error for the caller; it does not fall back to one of the three.
  EXPECT_THROW(_qwen3_tts_fields(config, entry, "other"), std::out_of_range);
}

TEST(SpeechFields, LanguagesFollowTheEntryAndTheDefaultTheConfiguration) {
  config::SidecarConfig config = config::load_config();
  config.chatterbox_multilingual_lang = "de";
  registry::RegistryEntry entry = entry_with({});
  // The supported languages keep the entry's order, "fr" before "de", even though "de" is the
  // configured default.
  entry.languages = {"fr", "de"};
  const ordered_json fields = _chatterbox_multilingual_fields(config, entry);
  EXPECT_EQ(fields["chatterbox_speech"]["language_mode"],
            ordered_json({{"default", "de"}, {"supported", {"fr", "de"}}}));
  // Two results from the same input must not share their controls: clearing those of the second
  // leaves the first with its three.
  const ordered_json first = _omnivoice_fields(config, entry);
  ordered_json second = _omnivoice_fields(config, entry);
  second["speech_controls"].clear();
  EXPECT_EQ(first["speech_controls"].size(), 3u);
}

// ---- Readiness ----

TEST(RuntimeReadiness, MissingVariantHidesImplicitDependenciesAndNamesTheTestedRef) {
  // The checks run in stages: the runtime group, then the active variant, then the implicit
  // dependencies. A stage that fails hides the later ones, so each block below sees the issues of
  // one stage only.
  test::TempEngineHome home;
  test::ScopedEnvironment env({{"ONDARA_MODEL_CACHE_ROOT", (home.root() / "hub").string()}});
  registry::RegistryEntry entry = entry_with({{"org/listed"}});
  entry.implicit_dependencies = {"org/dep-a", "org/dep-b", "org/dep-c"};
  // Nothing is in the cache yet, so the three dependencies are missing as well, but only the
  // variant is reported. The issue names the reference that was asked for, not the entry's
  // "org/listed".
  const ordered_json missing = _runtime_readiness(entry, "org/configured");
  EXPECT_EQ(missing["status"], "model_not_downloaded");
  ASSERT_EQ(missing["issues"].size(), 1u);
  EXPECT_EQ(missing["issues"][0]["requirement"], "org/configured");
  EXPECT_EQ(missing["issues"][0]["message"],
            "Active variant 'org/configured' is not fully downloaded.");

  // An empty snapshot folder is enough to count as downloaded here, since no file in it is
  // incomplete.
  fs::create_directories(home.root() / "hub" / "models--org--configured" / "snapshots" / "a");
  fs::create_directories(home.root() / "hub" / "models--org--dep-b" / "snapshots" / "a");
  const ordered_json deps = _runtime_readiness(entry, "org/configured");
  EXPECT_EQ(deps["status"], "runtime_dependency_missing");
  // dep-b is present, so the two issues are for dep-a and dep-c, in the entry's order.
  ASSERT_EQ(deps["issues"].size(), 2u);
  EXPECT_EQ(deps["issues"][0]["requirement"], "org/dep-a");
  EXPECT_EQ(deps["issues"][1]["requirement"], "org/dep-c");
  EXPECT_EQ(deps["issues"][1]["scope"], "model");

  entry.implicit_dependencies = {};
  EXPECT_EQ(
      _runtime_readiness(entry, "org/configured"),
      ordered_json({{"ready", true}, {"status", "ready"}, {"issues", ordered_json::array()}}));

  // The model is missing too, yet the only issue is the unknown runtime group, and its scope is
  // "runtime" instead of "model".
  entry.dependency_group = "no-such-group";
  const ordered_json group = _runtime_readiness(entry, "org/missing");
  ASSERT_EQ(group["issues"].size(), 1u);
  EXPECT_EQ(group["issues"][0]["code"], "runtime_dependency_missing");
  EXPECT_EQ(group["issues"][0]["message"],
            "Bundled dependency group 'no-such-group' is missing from the app runtime.");
  EXPECT_EQ(group["issues"][0]["scope"], "runtime");

  // A runtime installed on demand names its capability and where it goes; the model cache is
  // not looked at while it is missing.
  entry.dependency_group = "tts-omnivoice";
  // The install folder is taken from the descriptor and not written out here, because it depends
  // on where the home lies.
  const ordered_json runtime =
      runtime_features::runtime_management_descriptor_for_entry(entry.runtime_attributes());
  ASSERT_TRUE(runtime.is_object());
  // The rest of this block needs a machine state in which the capability is not installed;
  // otherwise the next call would go on to the model.
  ASSERT_EQ(runtime["installed_capability_ids"], ordered_json::array());
  const ordered_json managed = _runtime_readiness(entry, "org/missing");
  ASSERT_EQ(managed["issues"].size(), 1u) << managed;
  EXPECT_EQ(managed["status"], "runtime_dependency_missing");
  EXPECT_EQ(managed["issues"][0],
            ordered_json({{"code", "runtime_dependency_missing"},
                          {"message", "Runtime capability 'tts-omnivoice' is not installed locally."},
                          {"suggestion", "Install this runtime into " +
                                             runtime["managed_runtime_root"].get<std::string>() +
                                             " then restart Ondara."},
                          {"requirement", "tts-omnivoice"},
                          {"scope", "runtime"}}));

  // A local model folder counts as downloaded when it is there, as the model's status says.
  entry.dependency_group.reset();
  const fs::path local = home.root() / "local-model";
  EXPECT_EQ(_runtime_readiness(entry, local.string())["status"], "model_not_downloaded");
  fs::create_directories(local);
  EXPECT_EQ(_runtime_readiness(entry, local.string())["status"], "ready");
}

// ---- Folder sizes ----

class FolderSizes : public testing::Test {
 protected:
  // Sizes are kept for the whole process, so one left by an earlier test must not answer here, nor
  // one from here answer later.
  void SetUp() override { invalidate_directory_size_cache(); }
  void TearDown() override { invalidate_directory_size_cache(); }
  fs::path at(const std::string& name) const { return home_.root() / name; }
  test::TempEngineHome home_;
};

// The snapshot adds up to 345: 5 for its own file, 300 through the link to blob-a and 40 through
// the hidden link in the subfolder. Following the folder link would add the store's 340 again, and
// the dangling link adds nothing.
TEST_F(FolderSizes, LinkedFilesCountFolderLinksDoNotAndNothingIsZero) {
  test::write_text(at("store/blob-a"), std::string(300, 'a'));
  test::write_text(at("store/deep/blob-b"), std::string(40, 'b'));
  test::write_text(at("snap/own.txt"), std::string(5, 'c'));
  fs::create_symlink(at("store/blob-a"), at("snap/weights"));
  fs::create_directories(at("snap/sub"));
  fs::create_symlink(at("store/deep/blob-b"), at("snap/sub/.hidden"));
  fs::create_directory_symlink(at("store"), at("snap/store-link"));
  fs::create_symlink(at("store/gone"), at("snap/dangling"));
  EXPECT_EQ(_directory_size(at("snap")), 345);
  // A path to a file instead of a folder gives that file's size.
  EXPECT_EQ(_directory_size(at("store/blob-a")), 300);
  fs::create_directories(at("empty"));
  EXPECT_EQ(_directory_size(at("empty")), 0);
  EXPECT_EQ(_directory_size(at("missing")), 0);
}

// A file added after a measurement is not seen until the cache is dropped: 4 bytes stay 4, then 4
// + 2 = 6.
TEST_F(FolderSizes, AKeptSizeStaysUntilTheCacheIsDropped) {
  test::write_text(at("snap/a"), "1234");
  EXPECT_EQ(_directory_size(at("snap")), 4);
  test::write_text(at("snap/b"), "56");
  EXPECT_EQ(_directory_size(at("snap")), 4);
  invalidate_directory_size_cache();
  EXPECT_EQ(_directory_size(at("snap")), 6);
}

TEST_F(FolderSizes, AKeptSizeIsMeasuredAgainThirtySecondsAfterItsMeasurementStarted) {
  using folder_sizes::SizeClock;
  const SizeClock::time_point start = SizeClock::now();
  // Sets the size clock to a time relative to start, so the test needs no waiting. The cast is
  // required because a duration in fractional seconds does not convert to the clock's ticks by
  // itself.
  const auto at_seconds = [&](double seconds) {
    folder_sizes::detail::set_size_clock(
        start + std::chrono::duration_cast<SizeClock::duration>(
                    std::chrono::duration<double>(seconds)));
  };
  // Gives the real clock back however the test ends; a clock left standing still would keep later
  // sizes from growing old.
  struct Restore {
    ~Restore() { folder_sizes::detail::set_size_clock(std::nullopt); }
  } restore;
  at_seconds(0);
  test::write_text(at("snap/a"), "1234");
  EXPECT_EQ(_directory_size(at("snap")), 4);
  test::write_text(at("snap/b"), "56");
  // At an age of 29.999 seconds the size is still kept, at exactly 30 it is measured again. That
  // new measurement starts its own 30 seconds, so the file added next is seen at 60 and not at
  // 59.999.
  at_seconds(29.999);
  EXPECT_EQ(_directory_size(at("snap")), 4);  // kept, and a hit does not restart the time
  at_seconds(30.0);
  EXPECT_EQ(_directory_size(at("snap")), 6);
  test::write_text(at("snap/c"), "7");
  at_seconds(59.999);
  EXPECT_EQ(_directory_size(at("snap")), 6);
  at_seconds(60.0);
  EXPECT_EQ(_directory_size(at("snap")), 7);
}

TEST_F(FolderSizes, AnEntryThatCannotBeExaminedCountsZeroAndIsLoggedOnce) {
  test::LogCapture log;
  test::write_text(at("snap/a"), "1234");
  // Two links pointing at each other can be resolved to no file at all, which is an error, unlike
  // a link whose target is merely absent.
  fs::create_symlink(at("snap/loop-1"), at("snap/loop-2"));
  fs::create_symlink(at("snap/loop-2"), at("snap/loop-1"));
  // Only the readable file counts: the failure neither ends the walk nor spoils the sum.
  EXPECT_EQ(_directory_size(at("snap")), 4);
  int lines = 0;
  for (const std::string& message : log.messages()) {
    // rfind with position 0 tests whether the message starts with the text. There are two bad
    // entries but only one line, so a folder full of them cannot flood the log.
    if (message.rfind("catalog.size_entry_failed path=", 0) == 0) ++lines;
  }
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.contains("error="));
}

// ---- Model selection and the manifest's reducers ----

ordered_json model(const std::string& id, const std::string& task, bool ready,
                   ordered_json extra = ordered_json::object()) {
  ordered_json entry = {{"id", id}, {"task", task}, {"runtime_readiness", {{"ready", ready}}}};
  for (auto& [key, value] : extra.items()) entry[key] = value;
  return entry;
}

TEST(ModelSelection, ReadyModelsWinThenPreferenceOrderThenListOrder) {
  struct Row {
    ordered_json models;
    std::vector<std::string> prefer;
    std::string want;
  };
  // Readiness beats preference: with "a" preferred but not ready, "b" is taken. If none is ready,
  // the preference order decides, so "a" is named. A preferred id that is absent is passed over,
  // and with no preferred id in the list the first ready model wins, "y" before "z". In the last
  // row "x" is ready and preferred but serves another task.
  const std::vector<Row> rows = {
      {ordered_json::array(), {"a"}, ""},
      {{model("a", "t", false), model("b", "t", true)}, {"a", "b"}, "b"},
      {{model("a", "t", false), model("b", "t", false)}, {"a", "b"}, "a"},
      {{model("kokoro", "t", true), model("qwen3-tts", "t", true)},
       {"qwen3-tts-custom-voice", "qwen3-tts", "kokoro"},
       "qwen3-tts"},
      {{model("x", "t", false), model("y", "t", true), model("z", "t", true)}, {"none"}, "y"},
      {{model("x", "other", true), model("y", "t", false)}, {"x"}, "y"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(_default_model_for_task(row.models, "t", row.prefer), row.want) << row.models;
  }
  // Without preferences the first ready model of the task wins, else the first of the task.
  EXPECT_EQ(_default_model_for_task({model("a", "t", false), model("b", "t", true)}, "t"), "b");
  EXPECT_EQ(_default_model_for_task({model("a", "t", false), model("b", "t", false)}, "t"), "a");
  // A readiness of the wrong shape, or one without "ready", means not ready; it must not throw
  // while the manifest is being built.
  for (const ordered_json& odd : {ordered_json::array(), ordered_json("text"),
                                  ordered_json(nullptr), ordered_json::object()}) {
    const ordered_json entry = {{"id", "m"}, {"runtime_readiness", odd}};
    EXPECT_FALSE(_model_runtime_ready(&entry)) << odd;
  }
  EXPECT_FALSE(_model_runtime_ready(nullptr));
  // The preset is the first voice that is neither blank nor "default". Entry "u" shows that
  // no-break and ideographic spaces are blank too. Without such a voice, or without the model, the
  // answer is "default".
  const ordered_json voices = {{{"id", "m"}, {"voices", {"default", "  ", "Ryan"}}},
                               {{"id", "d"}, {"voices", {"default"}}},
                               {{"id", "e"}, {"voices", ordered_json::array()}},
                               {{"id", "u"}, {"voices", {"default", "\u00a0\u3000", "Ryan"}}}};
  EXPECT_EQ(_default_preset_voice(voices, "m"), "Ryan");
  EXPECT_EQ(_default_preset_voice(voices, "u"), "Ryan");
  EXPECT_EQ(_default_preset_voice(voices, "d"), "default");
  EXPECT_EQ(_default_preset_voice(voices, "e"), "default");
  EXPECT_EQ(_default_preset_voice(voices, "absent"), "default");
}

TEST(RecommendedDefaults, VoiceParameterFollowsTheModel) {
  const ordered_json models = {model("qwen3-tts", "tts.speech", true),
                               model("kokoro", "tts.speech", false)};
  // This model takes a stored voice, so the first of the given ids is recommended and the preset
  // "af_heart" is ignored.
  EXPECT_EQ(_recommended_tts_defaults(models, "qwen3-tts", "af_heart", {"cloned:a", "factory:b"}),
            ordered_json({{"model", "qwen3-tts"},
                          {"model_ready", true},
                          {"voice_parameter", "voice_asset_id"},
                          {"voice_asset_id", "cloned:a"}}));
  // With no stored voice the voice_asset_id key is left out, which leaves the model, its readiness
  // and the parameter's name.
  EXPECT_EQ(_recommended_tts_defaults(models, "qwen3-tts", "af_heart", {}).size(), 3u);
  // For kokoro it is the other way round: the preset is used and the ids are ignored.
  EXPECT_EQ(_recommended_tts_defaults(models, "kokoro", "af_heart", {"x"}),
            ordered_json({{"model", "kokoro"},
                          {"model_ready", false},
                          {"voice_parameter", "voice"},
                          {"voice", "af_heart"}}));
  // An empty preset is omitted like a missing id, and an empty model id is simply not ready.
  EXPECT_EQ(_recommended_tts_defaults(models, "", "", {}),
            ordered_json({{"model", ""}, {"model_ready", false}, {"voice_parameter", "voice"}}));
  // The given name is used as a key and, with "_ready" appended, for the readiness.
  EXPECT_EQ(_recommended_model_defaults(models, "qwen3-tts", "conversion_model"),
            ordered_json({{"conversion_model", "qwen3-tts"}, {"conversion_model_ready", true}}));
}

TEST(RecommendedDefaults, OnlyReadyVoicesWithReferenceAudioAndTextAreConversionTargets) {
  test::process_home();  // the cloned and designed voices live in the default store
  test::TempEngineHome home;
  // Stored voices: a status other than "ready" or a missing reference text leaves one out, a
  // voice without a status counts as ready, and an id is listed trimmed.
  const auto stored = [](const std::string& id, const char* type, std::optional<std::string> status,
                         const std::string& text) {
    ordered_json record = {{"id", id},
                           {"display_name", id},
                           {"source_type", type},
                           {"reference_audio_path", "audio/" + id + ".wav"},
                           {"reference_text", text}};
    if (status) record["status"] = *status;
    return record;
  };
  // Two of the five must stay out: the pending one and the one with an empty reference text. The
  // id with spaces around it must come back trimmed.
  std::vector<ordered_json> records = {stored("designed-plain", "designed", std::nullopt, "Hi."),
                                       stored("designed-pending", "designed", "pending", "Hi."),
                                       stored("cloned-ready", "cloned", "ready", "Hi."),
                                       stored("cloned-silent", "cloned", "ready", ""),
                                       stored(" cloned-spaced ", "cloned", "ready", "Hi.")};
  // The default store serves the whole test process, so the records are removed again. The guard
  // is set up before the first save, so that a save that throws still gets cleaned up after, and
  // it refers to records, which must therefore be declared earlier.
  struct Forget {
    std::vector<ordered_json>& records;
    ~Forget() {
      for (const ordered_json& record : records) voice_vault::_delete_voice_asset_record(record);
    }
  } forget{records};
  for (ordered_json& record : records) voice_vault::_save_voice_asset_record(record);
  const fs::path factory = home.root() / "factory" / "manifest.json";
  const auto voice = [](const std::string& id, const std::string& text, const std::string& audio) {
    return ordered_json{{"id", id},
                        {"display_name", id},
                        {"primary_language", "English"},
                        {"reference_audio_path", audio},
                        {"reference_text", text}};
  };
  // The factory voices are written out of order, one has no reference text and one id ends in a
  // no-break space.
  test::write_text(factory,
                   ordered_json{{"schema_version", "2.5"},
                                {"voices",
                                 {voice("tide", "Hello.", "audio/tide.mp3"),
                                  voice("silent", "", "audio/silent.mp3"),
                                  voice("quay\u00a0", "Hello.", "audio/quay.mp3"),
                                  voice("harbour", "Hello.", "audio/harbour.mp3")}}}
                       .dump());
  const test::ScopedEnvironment env({{"ONDARA_FACTORY_VOICE_MANIFEST", factory.string()}});
  // The result is in alphabetical order although the designed voices were saved first and "tide"
  // leads the factory file. Factory ids carry the "factory:" prefix, and "quay" has lost its
  // trailing space.
  EXPECT_EQ(_voice_swap_target_voice_ids(config::load_config()),
            (std::vector<std::string>{"cloned-ready", "cloned-spaced", "designed-plain",
                                      "factory:harbour", "factory:quay", "factory:tide"}));
}

TEST(CreativeAudio, TheReadyVoiceDesignModelIsPreferred) {
  // A speech model with this tag can design voices too and so competes with the dedicated model.
  const ordered_json tags = {{"capability_tags", {"voice_design"}}};
  struct Row {
    ordered_json models;
    std::string origin;
    bool ready;
  };
  // With both ready the dedicated model wins, wherever it stands in the list. A ready tagged model
  // beats a dedicated one that is not ready. If none is ready, a capable one is still named, with
  // readiness false, and with no capable model at all the dedicated id is the fallback.
  const std::vector<Row> rows = {
      {ordered_json::array(), "qwen3-tts-voice-design", false},
      {{model("omnivoice", "tts.speech", true, tags),
        model("qwen3-tts-voice-design", "tts.voice_design", true)},
       "qwen3-tts-voice-design",
       true},
      {{model("qwen3-tts-voice-design", "tts.voice_design", false),
        model("omnivoice", "tts.speech", true, tags)},
       "omnivoice",
       true},
      {{model("voxcpm", "tts.speech", false, tags), model("other", "tts.voice_design", false)},
       "voxcpm",
       false},
      {{model("plain", "tts.speech", true)}, "qwen3-tts-voice-design", false},
  };
  for (const Row& row : rows) {
    const ordered_json entries = creative_audio_capabilities(row.models);
    // The checks below go by position: entry 0 is voice design and entry 3 the dialogue project.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["recommended_defaults"]["origin_model_id"], row.origin) << row.models;
    EXPECT_EQ(entries[0]["recommended_defaults"]["model_ready"], row.ready) << row.models;
  }
  const ordered_json entries = creative_audio_capabilities(ordered_json::array());
  EXPECT_EQ(entries[3]["mcp_verbs"].size(), 10u);
  EXPECT_EQ(entries[3]["mcp_verbs"][0], "create_dialogue_project");
  EXPECT_EQ(entries[2]["sync"], true);
}

TEST(Manifest, AnEmptyCatalogueStillListsEveryCapability) {
  test::process_home();  // the cloned and designed voices live in the default store
  const ordered_json manifest =
      build_agent_capabilities(config::load_config(), ordered_json::array());
  // Nine top-level keys and nine capabilities, even with no models: a capability that cannot run
  // yet is still listed.
  EXPECT_EQ(manifest.size(), 9u);
  ASSERT_EQ(manifest["capabilities"].size(), 9u);
  // Position 4 is tts.speech. With no model to recommend, its default model is empty while the
  // voice is still "default".
  const ordered_json& speech = manifest["capabilities"][4];
  EXPECT_EQ(speech["input"]["parameters"]["model"]["default"], "");
  EXPECT_EQ(speech["input"]["parameters"]["voice"]["default"], "default");
  EXPECT_EQ(speech["input"]["voice_selection"]["kokoro"]["preset_speakers"], ordered_json::array());
  // The bound is a real number in the JSON, "2.0" and not "2".
  EXPECT_EQ(speech["input"]["parameters"]["speed"]["maximum"].dump(), "2.0");
}

TEST(Manifest, TheBaseUrlComesFromTheEngineAddressVariables) {
  test::process_home();  // the cloned and designed voices live in the default store
  struct Row {
    test::Environment set;
    std::vector<std::string> unset;
    std::string want;
  };
  const std::vector<Row> rows = {
      {{}, {"ONDARA_HOST", "ONDARA_PORT"}, "http://127.0.0.1:19280"},
      {{{"ONDARA_PORT", "8080"}}, {"ONDARA_HOST"}, "http://127.0.0.1:8080"},
      {{{"ONDARA_HOST", "0.0.0.0"}, {"ONDARA_PORT", "9"}}, {}, "http://0.0.0.0:9"},
      // A set but empty value is used as it is.
      {{{"ONDARA_HOST", ""}, {"ONDARA_PORT", ""}}, {}, "http://:"},
  };
  for (const Row& row : rows) {
    // The unset names matter as much as the set ones, because the surrounding environment may
    // already define a host or port.
    const test::ScopedEnvironment env(row.set, row.unset);
    EXPECT_EQ(build_agent_capabilities(config::load_config(), ordered_json::array())["base_url"],
              row.want);
  }
}

TEST(SlimManifest, OddInputsGiveEmptyResultsNotFailures) {
  EXPECT_EQ(slim_agent_manifest(ordered_json::object())["capabilities"], ordered_json::array());
  EXPECT_EQ(slim_agent_manifest({{"capabilities", "text"}})["capabilities"], ordered_json::array());
  // An element that is not an object is dropped, and the others are kept.
  const ordered_json mixed = slim_agent_manifest({{"capabilities", {"text", {{"id", "a"}}}}});
  EXPECT_EQ(mixed["capabilities"], ordered_json::parse(R"([{"id": "a"}])"));
  // The slim manifest has its ten keys whatever the input holds; one that the input lacks is null.
  EXPECT_TRUE(mixed["service"].is_null());
  EXPECT_EQ(mixed.size(), 10u);
  // "supported" is not among the kept keys, so this parameter ends up with nothing and is dropped
  // as a whole.
  EXPECT_EQ(_slim_parameters({{"only", {{"supported", {"a"}}}}}), ordered_json::object());
  // An input whose parameters are empty loses the key. If there were parameters but none survives,
  // as in the next check, the key stays with an empty object.
  EXPECT_FALSE(
      _slim_capability_input({{"parameters", ordered_json::object()}}).contains("parameters"));
  EXPECT_EQ(_slim_capability_input({{"parameters", {{"p", {{"supported", 1}}}}}})["parameters"],
            ordered_json::object());
  // An empty use_parameter is kept as it is, while an empty list of source types is left out. "b"
  // is not an object and disappears; "c" is one, so it remains even with nothing in it.
  EXPECT_EQ(_slim_voice_selection(
                {{"a", {{"use_parameter", ""}, {"allowed_source_types", ordered_json::array()}}},
                 {"b", "text"},
                 {"c", {{"preset_speakers", {"x"}}}}}),
            ordered_json::parse(R"({"a": {"use_parameter": ""}, "c": {}})"));
  EXPECT_EQ(_slim_capability({{"id", "x"}, {"input", ordered_json::array()}})["input"],
            ordered_json::object());
  EXPECT_EQ(_slim_capability("text"), ordered_json::object());
  // Odd parts are tolerated, but a manifest that is not an object at all is refused.
  EXPECT_THROW(slim_agent_manifest(ordered_json::array()), std::invalid_argument);
}

TEST(SlimManifest, KeepsExactlyTheListedKeys) {
  using Keys = std::set<std::string>;
  // Spelled out in full so that adding or losing a key is a deliberate change here too.
  // "supported" is absent, which keeps the long value lists out of the slim view.
  EXPECT_EQ(detail::SLIM_PARAMETER_KEYS,
            (Keys{"type", "default", "required", "description", "discovery_endpoint",
                  "allowed_source_types", "max_chars", "minimum", "maximum"}));
  EXPECT_EQ(detail::SLIM_CAPABILITY_TOP_KEYS,
            (Keys{"id", "title", "description", "sync", "endpoint", "async_endpoint",
                  "streaming_endpoint", "streaming_supported", "streaming_models", "methods",
                  "mcp_verbs", "recommended_defaults", "model_input_rules", "output", "limits",
                  "requires_user_consent", "retry"}));
  EXPECT_EQ(VC_TARGET_SOURCE_TYPES, (Keys{"factory", "cloned", "designed"}));
}

// ---- GET /v1/models of the engine binary ----

constexpr const char* kConfiguredAligner = "other-org/aligner-custom";

class ModelCatalogE2E : public test::SpeechEngineTest {
 protected:
  // The cache folder replaces the slash of the reference: "org/name" becomes "models--org--name".
  // The reference must contain a slash, since replace throws when find has found none.
  fs::path repo(const std::string& ref) const {
    std::string name = ref;
    name.replace(name.find('/'), 1, "--");
    return model_cache() / ("models--" + name);
  }
  // A complete snapshot of `ref` with one file of `bytes` bytes.
  fs::path snapshot(const std::string& ref, std::size_t bytes = 10) {
    const fs::path folder = repo(ref) / "snapshots" / "c0ffee";
    test::write_text(folder / "weights.bin", std::string(bytes, 'w'));
    return folder;
  }
  // Configures an aligner other than the registry's own, so a test can tell which of the two an
  // answer speaks of.
  void start(test::Environment extra = {}) {
    extra.emplace("ONDARA_QWEN3_ALIGNER_MODEL", kConfiguredAligner);
    start_engine(extra);
  }
  // Clones a voice named `name` from a six-second recording; its id, "" on failure.
  std::string clone_voice(const std::string& name) {
    test::write_text(home_.root() / "clone.wav", test::pcm_wav(24000 * 6));
    const auto response =
        client().post("/voices/clones",
                      ordered_json{{"display_name", name},
                                   {"reference_text", "Hello from the harbour."},
                                   {"reference_audio_path", (home_.root() / "clone.wav").string()},
                                   {"summary", "A clone."}}
                          .dump(),
                      "application/json");
    // EXPECT with an early return, because ASSERT works only in functions that return void. The
    // caller checks for the empty id.
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "no response");
    if (test::status_of(response) != 200) return "";
    return ordered_json::parse(response->body)["id"];
  }
  ordered_json models() {
    const auto response = client().get("/v1/models");
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "no response");
    // A failed request gives JSON null, which callers can catch with is_object before they look
    // into it.
    if (!response || response->status != 200) return nullptr;
    return ordered_json::parse(response->body);
  }
  // The result is JSON null when the id is absent. Indexing a const null by key throws, so tests
  // that are not sure of the entry check it first.
  static ordered_json by_id(const ordered_json& list, const std::string& id) {
    for (const auto& entry : list["data"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }
  static ordered_json variant(const ordered_json& entry, const std::string& ref) {
    for (const auto& item : entry["variants"]) {
      if (item["model_ref"] == ref) return item;
    }
    return nullptr;
  }
};

TEST_F(ModelCatalogE2E, EntriesReadinessAndVariantsFollowTheCache) {
  // Complete: chatterbox-turbo (a linked file), qwen3-tts; partial: whisper (a dangling link);
  // the configured aligner is complete while the registry's own is not.
  const fs::path turbo = snapshot("mlx-community/chatterbox-turbo-fp16", 0);
  test::write_text(model_cache() / "store" / "blob", std::string(700, 'b'));
  fs::create_symlink(model_cache() / "store" / "blob", turbo / "linked.bin");
  fs::create_directory_symlink(model_cache() / "store", turbo / "store-link");
  snapshot(test::kQwen3BaseRepo, 25);
  const fs::path whisper = snapshot(test::kWhisperRepo);
  // The link's target does not exist, the state of a snapshot whose file has not arrived.
  fs::create_symlink(whisper / "not-yet.bin", whisper / "model.safetensors");
  snapshot(kConfiguredAligner);
  start({{"ONDARA_QWEN3_ENABLE_ALIGNMENT", "1"}});

  const ordered_json list = models();
  ASSERT_TRUE(list.is_object());
  // The list has one entry per registry entry, in the registry's order. The fixed count also makes
  // a change to the registry itself show up.
  std::vector<std::string> ids;
  for (const auto& entry : list["data"]) ids.push_back(entry["id"]);
  std::vector<std::string> registry_ids;
  for (const auto& entry : registry::REGISTRY) registry_ids.push_back(entry.id);
  EXPECT_EQ(ids, registry_ids);
  EXPECT_EQ(ids.size(), 13u);

  struct Row {
    const char* id;
    const char* status;
    const char* readiness;
    bool ready;
  };
  // The status and the readiness use different words for the same finding, "not_downloaded" and
  // "model_not_downloaded" for instance, so both are checked along with the flag.
  const std::vector<Row> rows = {
      {"chatterbox-turbo", "available", "ready", true},
      {"qwen3-tts", "available", "ready", true},
      {"whisper", "not_downloaded", "model_not_downloaded", false},
      {"qwen3-forced-aligner", "available", "ready", true},
      {"voxcpm", "not_downloaded", "model_not_downloaded", false},
      // Its runtime group is not on the module path: the cache is not consulted.
      {"qwen3.5-local-llm", "dependency_missing", "runtime_dependency_missing", false},
  };
  for (const Row& row : rows) {
    const ordered_json entry = by_id(list, row.id);
    ASSERT_TRUE(entry.is_object()) << row.id;
    EXPECT_EQ(entry["status"], row.status) << row.id;
    EXPECT_EQ(entry["runtime_readiness"]["status"], row.readiness) << row.id;
    EXPECT_EQ(entry["runtime_readiness"]["ready"], row.ready) << row.id;
    // The top of an entry carries no download state and no path; a path is found only on the
    // variants.
    EXPECT_FALSE(entry.contains("download")) << row.id;
    EXPECT_FALSE(entry.contains("downloads")) << row.id;
    EXPECT_FALSE(entry.contains("local_path")) << row.id;
    EXPECT_TRUE(entry.contains("runtime_management")) << row.id;
  }

  const ordered_json llm = by_id(list, "qwen3.5-local-llm")["runtime_readiness"]["issues"];
  ASSERT_EQ(llm.size(), 1u);
  EXPECT_EQ(llm[0]["requirement"], "bundled-llm-mlx");
  EXPECT_EQ(llm[0]["scope"], "runtime");

  // The same model has one cached and one absent variant, and only the cached one may carry a path
  // and a size.
  const ordered_json turbo_entry = by_id(list, "chatterbox-turbo");
  const ordered_json turbo_variant = variant(turbo_entry, "mlx-community/chatterbox-turbo-fp16");
  EXPECT_EQ(turbo_variant["local_path"], turbo.string());
  EXPECT_EQ(turbo_variant["local_size_bytes"], 700);  // the link to the store is not followed
  EXPECT_EQ(turbo_variant["status"], "available");
  const ordered_json other = variant(turbo_entry, "mlx-community/chatterbox-turbo-4bit");
  EXPECT_EQ(other["status"], "not_downloaded");
  EXPECT_FALSE(other.contains("local_path"));
  EXPECT_FALSE(other.contains("local_size_bytes"));

  const ordered_json whisper_variant = variant(by_id(list, "whisper"), test::kWhisperRepo);
  // The broken flag tells a partly present snapshot from one that was never fetched; the status is
  // the same for both.
  EXPECT_EQ(whisper_variant["has_broken_cache"], true);
  EXPECT_EQ(whisper_variant["status"], "not_downloaded");

  // The configured aligner is active and tested, not the registry's own.
  const ordered_json aligner = by_id(list, "qwen3-forced-aligner");
  EXPECT_EQ(aligner["active_variant"], kConfiguredAligner);
  EXPECT_EQ(aligner["model_ref"], kConfiguredAligner);
  EXPECT_EQ(aligner["auto_detected"], false);  // the registry's own weights are not cached
  const ordered_json asr = by_id(list, "qwen3-asr");
  EXPECT_EQ(asr["forced_aligner"]["model_ref"], kConfiguredAligner);
  EXPECT_EQ(asr["forced_aligner"]["enabled"], true);
  // The issue is about the recogniser's own missing weights, since the configured aligner is
  // complete.
  EXPECT_EQ(asr["runtime_readiness"]["issues"][0]["requirement"],
            "mlx-community/Qwen3-ASR-0.6B-8bit");
  EXPECT_EQ(by_id(list, "qwen3-tts")["auto_detected"], true);  // cached, not the engine named
  EXPECT_EQ(by_id(list, "kokoro")["auto_detected"], false);

  // The aligner's keys end with the memory figure; whisper recommends 4.
  std::string last;
  for (const auto& [key, value] : aligner.items()) {
    if (key == "runtime_management") break;
    last = key;
  }
  EXPECT_EQ(last, "recommended_min_memory_gb");
  EXPECT_EQ(by_id(list, "whisper")["recommended_min_memory_gb"], 4);
}

TEST_F(ModelCatalogE2E, SpeechControlsAreServedAsPublished) {
  start();
  // Each line of the golden file is a model id, one space and the JSON expected for it.
  std::ifstream file(std::string(ONDARA_TEST_DATA_DIR) + "/speech_controls.golden");
  ASSERT_TRUE(file);
  const ordered_json list = models();
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    // Only the first space separates; later ones belong to the JSON.
    const auto space = line.find(' ');
    const std::string id = line.substr(0, space);
    const ordered_json entry = by_id(list, id);
    // The two keys are put in one fixed order because the dumps are compared as text.
    // speed_control is optional, so it is copied only when served.
    ordered_json served = ordered_json::object();
    if (entry.contains("speed_control")) served["speed_control"] = entry["speed_control"];
    served["speech_controls"] = entry["speech_controls"];
    EXPECT_EQ(served.dump(), line.substr(space + 1)) << id;
    ++rows;
  }
  // Without the count an empty file would pass, since the loop would check nothing.
  EXPECT_EQ(rows, 8);

  // Every text key the live catalogue carries has an English text in the application.
  std::map<std::string, std::string> english;
  const fs::path strings =
      fs::path(ONDARA_TEST_DATA_DIR) / ".." / ".." / ".." / "app" / "resources" / "strings" / "en";
  for (const auto& file : fs::directory_iterator(strings)) {
    std::ifstream in(file.path());
    const nlohmann::json table = nlohmann::json::parse(in);
    for (const auto& item : table.items()) english[item.key()] = item.value().dump();
  }
  std::vector<std::string> keys;
  for (const auto& entry : list["data"]) {
    if (entry.contains("speed_control")) keys.push_back(entry["speed_control"]["note"]);
    for (const auto& control : entry.value("speech_controls", ordered_json::array())) {
      const std::string label = control["label"];
      // A label with a dot is a text key and needs a translation; one without is shown as it is.
      // Notes are taken as keys in either case.
      if (label.find('.') != std::string::npos) keys.push_back(label);
      if (control.contains("note")) keys.push_back(control["note"]);
    }
  }
  // Makes sure that keys were really collected before each is looked up.
  EXPECT_GT(keys.size(), 30u);
  for (const std::string& key : keys) EXPECT_TRUE(english.contains(key)) << key;
  const ordered_json kokoro = by_id(list, "kokoro");
  EXPECT_NE(std::find(kokoro["voices"].begin(), kokoro["voices"].end(), "af_heart"),
            kokoro["voices"].end());
}

// Kokoro's voices: the model's voices folder and the fallbacks, with the configured voice added
// once, in code-point order.
TEST_F(ModelCatalogE2E, KokoroVoicesHoldTheConfiguredVoiceOnceAndSorted) {
  const fs::path kokoro = test::write_snapshot(model_cache(), test::kKokoroRepo,
                                               {{"family", "kokoro"}, {"sample_rate", 24000}});
  // The folder gives three voices; "af_heart" and "default" in the expected lists are the
  // fallbacks.
  for (const char* voice : {"bf_emma", "Zara", "af_bella"}) {
    test::write_text(kokoro / "voices" / (std::string(voice) + ".safetensors"), "voice");
  }
  struct Row {
    const char* configured;
    std::vector<std::string> voices;
  };
  // Code-point order puts "Zara" first, because capitals come before small letters. The second row
  // configures a voice that the folder already has, so the list has five names, not six.
  const std::vector<Row> rows = {
      {"zm_custom", {"Zara", "af_bella", "af_heart", "bf_emma", "default", "zm_custom"}},
      {"bf_emma", {"Zara", "af_bella", "af_heart", "bf_emma", "default"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.configured);
    start({{"ONDARA_KOKORO_VOICE", row.configured}});
    EXPECT_EQ(by_id(models(), "kokoro")["voices"], ordered_json(row.voices));
    // The engine has to be gone before the next row starts another one, and an exit code other
    // than 0 ends the test.
    ASSERT_EQ(engine_->stop(), 0) << engine_->output();
  }
}

TEST_F(ModelCatalogE2E, TheEngineInUseAndAnAlignerSwitchedOffAreNotAutoDetected) {
  // Both models are cached in both rows, so only the settings can make the difference.
  snapshot(test::kQwen3BaseRepo);
  snapshot("mlx-community/Qwen3-ForcedAligner-0.6B-4bit");
  struct Row {
    test::Environment env;
    bool speech;
    bool aligner;
  };
  // In the first row the speech model is the engine in use and the aligner is switched off, so
  // neither counts as detected. In the second another engine is named and alignment is on, so both
  // do.
  const std::vector<Row> rows = {
      {{{"ONDARA_TTS_ADAPTER", "qwen3-tts"}, {"ONDARA_QWEN3_ENABLE_ALIGNMENT", "0"}}, false, false},
      {{{"ONDARA_TTS_ADAPTER", "kokoro"}, {"ONDARA_QWEN3_ENABLE_ALIGNMENT", "1"}}, true, true},
  };
  for (const Row& row : rows) {
    start(row.env);
    const ordered_json list = models();
    EXPECT_EQ(by_id(list, "qwen3-tts")["auto_detected"], row.speech) << row.env.begin()->second;
    EXPECT_EQ(by_id(list, "qwen3-forced-aligner")["auto_detected"], row.aligner)
        << row.env.begin()->second;
    ASSERT_EQ(engine_->stop(), 0) << engine_->output();
  }
}

TEST_F(ModelCatalogE2E, ARemovedBlobShowsAtTheNextListing) {
  // The hub's layout: snapshot files, also in a subfolder, link into the repository's blobs.
  const fs::path blobs = repo(test::kQwen3BaseRepo) / "blobs";
  const fs::path folder = repo(test::kQwen3BaseRepo) / "snapshots" / "c0ffee";
  test::write_text(blobs / "top", "weights");
  test::write_text(blobs / "nested", "tokenizer");
  fs::create_directories(folder / "speech_tokenizer");
  fs::create_symlink(blobs / "top", folder / "weights.bin");
  // The second link lies one folder deeper, so a completeness check that looked only at the top
  // folder would miss its loss.
  fs::create_symlink(blobs / "nested", folder / "speech_tokenizer" / "model.bin");
  start();
  // Each call asks the running engine again and returns the variant's status with the model's
  // readiness, two views of the cache that must agree.
  const auto state = [this] {
    const ordered_json entry = by_id(models(), "qwen3-tts");
    return std::pair(variant(entry, test::kQwen3BaseRepo)["status"],
                     entry["runtime_readiness"]["ready"]);
  };
  ASSERT_EQ(state(), std::pair(ordered_json("available"), ordered_json(true)));
  // Removing a blob leaves its link dangling. The model must turn unavailable at the very next
  // listing and come back once the blob is written again, without a restart, so completeness may
  // not be remembered.
  for (const char* blob : {"nested", "top"}) {
    fs::remove(blobs / blob);
    EXPECT_EQ(state(), std::pair(ordered_json("not_downloaded"), ordered_json(false))) << blob;
    test::write_text(blobs / blob, "again");
    EXPECT_EQ(state(), std::pair(ordered_json("available"), ordered_json(true))) << blob;
  }
}

TEST_F(ModelCatalogE2E, AnUnreadableEntryCountsZeroAndTheListIsServed) {
  const fs::path folder = snapshot(test::kQwen3BaseRepo, 12);
  // Two links that point at each other cannot be examined. They must cost neither the rest of the
  // folder its size nor the caller the list.
  fs::create_symlink(folder / "loop-b", folder / "loop-a");
  fs::create_symlink(folder / "loop-a", folder / "loop-b");
  start();
  const ordered_json list = models();
  ASSERT_TRUE(list.is_object());
  EXPECT_EQ(variant(by_id(list, "qwen3-tts"), test::kQwen3BaseRepo)["local_size_bytes"], 12);
  // The search stops at the folder's path because either of the two links may be the one that is
  // met first and logged.
  EXPECT_NE(engine_log().find("catalog.size_entry_failed path=" + folder.string()),
            std::string::npos)
      << engine_log();
}

TEST_F(ModelCatalogE2E, ASpeechRequestNamingAnAvailableVariantIsServed) {
  // A full test snapshot and not just a weights file, because this model has to be loaded and
  // speak.
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  start({{"ONDARA_TTS_ADAPTER", "qwen3-tts"}});
  const ordered_json entry = by_id(models(), "qwen3-tts");
  ASSERT_EQ(variant(entry, test::kQwen3BaseRepo)["status"], "available");
  // The reference that the list calls available must be accepted as model_ref, while one that is
  // not in the cache is refused with 400.
  const auto served = client().post(
      "/v1/audio/speech",
      ordered_json{{"input", "Hello."}, {"model", "qwen3-tts"}, {"model_ref", test::kQwen3BaseRepo}}
          .dump(),
      "application/json");
  EXPECT_EQ(test::status_of(served), 200) << (served ? served->body.substr(0, 300) : "none");
  const auto missing =
      client().post("/v1/audio/speech",
                    ordered_json{{"input", "Hello."},
                                 {"model", "qwen3-tts"},
                                 {"model_ref", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-4bit"}}
                        .dump(),
                    "application/json");
  EXPECT_EQ(test::status_of(missing), 400);
}

TEST_F(ModelCatalogE2E, TheManifestNamesTheListeningOriginInBothViews) {
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  start({{"ONDARA_TTS_ADAPTER", "qwen3-tts"}});
  const auto get = [this](const std::string& path) -> ordered_json {
    const auto response = client().get(path);
    EXPECT_EQ(test::status_of(response), 200) << path;
    return response && response->status == 200 ? ordered_json::parse(response->body) : nullptr;
  };
  const ordered_json full = get("/agent/manifest");
  // The port is known only once the engine listens, so the origin can only come from there.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  EXPECT_EQ(full["base_url"], origin);
  EXPECT_EQ(full["service"], "Ondara");
  std::vector<std::string> ids;
  for (const auto& capability : full["capabilities"]) ids.push_back(capability["id"]);
  // The positions used further down, 4 for speech and 7 for conversion, rest on this order.
  EXPECT_EQ(ids, (std::vector<std::string>{"tts.voice_design", "tts.speech_segments", "voice.clone",
                                           "audio.dialogue.project", "tts.speech", "tts.audiobook",
                                           "stt.transcribe", "audio.voice_swap", "jobs.events"}));
  // The manifest embeds the same entries that the model list serves.
  EXPECT_EQ(full["models"], models()["data"]);
  // Leaving out the view is the same as asking for the full one, down to the text.
  EXPECT_EQ(get("/agent/manifest?view=full").dump(), full.dump());

  // Published speed bounds are the ones speech and conversion requests accept.
  const ordered_json speech = full["capabilities"][4];
  const ordered_json swap = full["capabilities"][7];
  EXPECT_EQ(speech["input"]["parameters"]["speed"].dump(),
            R"({"type":"number","default":1.0,"minimum":0.5,"maximum":2.0})");
  EXPECT_EQ(swap["input"]["parameters"]["speed"], speech["input"]["parameters"]["speed"]);
  const auto speak = [this](double speed) {
    return test::status_of(client().post(
        "/v1/audio/speech",
        ordered_json{{"input", "Hello."}, {"model", "qwen3-tts"}, {"speed", speed}}.dump(),
        "application/json"));
  };
  // The published maximum of 2.0 is itself accepted, and 2.01, just above it, is refused.
  EXPECT_EQ(speak(speech["input"]["parameters"]["speed"]["maximum"].get<double>()), 200);
  EXPECT_EQ(speak(2.01), 422);
  EXPECT_EQ(speech["recommended_defaults"]["model"], "qwen3-tts");
  EXPECT_EQ(speech["recommended_defaults"]["model_ready"], true);

  const ordered_json slim = get("/agent/manifest?view=slim");
  EXPECT_EQ(slim["manifest_view"], "slim");
  EXPECT_EQ(slim["base_url"], origin);
  EXPECT_FALSE(slim.contains("models"));
  // The whole slim answer is searched as text, so a dropped key is noticed at any depth. The
  // quotes keep a longer word that contains the name from matching.
  const std::string text = slim.dump();
  for (const char* gone :
       {"\"workflow\"", "\"supported\"", "\"runtime_ready_models\"", "\"preset_speakers\""}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(slim["capabilities"].size(), 9u);

  // The view must match exactly: other case is refused, and an empty value is not the same as
  // leaving it out.
  for (const char* view : {"Slim", "FULL", ""}) {
    const auto refused = client().get(std::string("/agent/manifest?view=") + view);
    EXPECT_EQ(test::status_of(refused), 422) << view;
    if (refused) {
      const ordered_json error = ordered_json::parse(refused->body)["error"];
      EXPECT_EQ(error["code"], "invalid_request");
      EXPECT_EQ(error["message"], "Request validation failed.");
    }
  }
  // A plain client made here, not through the fixture's client(), must be turned away.
  const auto anonymous = httplib::Client("127.0.0.1", port_).Get("/agent/manifest");
  EXPECT_EQ(test::status_of(anonymous), 403);
}

TEST(ServiceOrigin, ComesFromTheListeningSocketWithoutTheDefaultPort) {
  struct Row {
    std::string scheme;
    std::optional<std::string> host;
    int port;
    std::string want;
  };
  // A port is left out only if it is the default of its own scheme: 80 goes with http but stays
  // with https, and 443 the reverse. Port 0 is left out as well, and an empty scheme is read as
  // http. An IPv6 address gets brackets unless it already has them.
  const std::vector<Row> rows = {
      {"http", "127.0.0.1", 19280, "http://127.0.0.1:19280"},
      {"http", "127.0.0.1", 80, "http://127.0.0.1"},
      {"https", "127.0.0.1", 443, "https://127.0.0.1"},
      {"http", "127.0.0.1", 443, "http://127.0.0.1:443"},
      {"https", "127.0.0.1", 80, "https://127.0.0.1:80"},
      {"http", "::1", 19280, "http://[::1]:19280"},
      {"http", "[::1]", 19280, "http://[::1]:19280"},
      {"http", "localhost", 0, "http://localhost"},
      {"", "127.0.0.1", 80, "http://127.0.0.1"},
      // Without a server address: the request's own base URL, no trailing "/".
      {"http", std::nullopt, 0, "http://engine.test:8080"},
  };
  for (const Row& row : rows) {
    http::Request request;
    request.scheme = row.scheme;
    request.server_host = row.host;
    request.server_port = row.port;
    // The header is set in every row, so the rows with a server address also prove that the
    // address wins over it. The last row must lose both slashes.
    request.headers.emplace("Host", "engine.test:8080//");
    EXPECT_EQ(routes::_service_origin(request), row.want)
        << row.scheme << " " << row.host.value_or("(none)") << " " << row.port;
  }
}

// `text` with every occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Compares `text` with the golden file `name` under the test data folder; ONDARA_UPDATE_GOLDEN=1
// rewrites the file instead.
void expect_golden(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(ONDARA_TEST_DATA_DIR) / name;
  const char* update = std::getenv("ONDARA_UPDATE_GOLDEN");
  // Only the value "1" rewrites. A rewriting run compares nothing and so cannot fail on a
  // difference; the changed file itself has to be looked at.
  if (update != nullptr && std::string(update) == "1") {
    test::write_text(path, text);
    return;
  }
  EXPECT_EQ(text, test::read_text(path)) << name;
}

TEST_F(ModelCatalogE2E, ManifestViewsMatchTheirGoldenFiles) {
  start();
  // The answer's own bytes; only the listening port and the temporary home differ per run.
  const auto masked = [this](const std::string& body) {
    // The address goes in front of the port in the search text, so that the same digits elsewhere
    // in the answer are left alone.
    return replaced(replaced(body, "127.0.0.1:" + std::to_string(port_), "127.0.0.1:<port>"),
                    home_.root().string(), "<home>");
  };
  struct View {
    const char* query;
    const char* golden;
  };
  // The first two queries share a golden file, which also pins the full view as the default.
  for (const View& view :
       {View{"", "agent_manifest_full.golden"}, View{"?view=full", "agent_manifest_full.golden"},
        View{"?view=slim", "agent_manifest_slim.golden"}}) {
    const auto response = client().get(std::string("/agent/manifest") + view.query);
    ASSERT_EQ(test::status_of(response), 200) << view.query;
    expect_golden(view.golden, masked(response->body));
  }
}

TEST_F(ModelCatalogE2E, TheManifestFollowsAVoiceClonedAMomentEarlierAndArrivingModelFiles) {
  start();
  // The conversion capability of the manifest in `view`.
  const auto conversion = [this](const std::string& view) {
    const auto response = client().get("/agent/manifest?view=" + view);
    EXPECT_EQ(test::status_of(response), 200) << view;
    const ordered_json manifest =
        response ? ordered_json::parse(response->body) : ordered_json::object();
    for (const auto& capability : manifest.value("capabilities", ordered_json::array())) {
      if (capability["id"] == "audio.voice_swap") return capability;
    }
    ADD_FAILURE() << "no conversion capability in the " << view << " view";
    return ordered_json::object();
  };
  const ordered_json before = conversion("full");
  // Without any voice the list is empty and the recommended id is "", so the id found later must
  // come from the clone.
  EXPECT_EQ(before["input"]["parameters"]["voice_asset_id"]["supported"], ordered_json::array());
  EXPECT_EQ(before["recommended_defaults"]["voice_asset_id"], "");

  const std::string id = clone_voice("Harbour");
  ASSERT_FALSE(id.empty());

  // Asked right after the clone and without polling: the new voice has to be in the next answer.
  const ordered_json full = conversion("full");
  EXPECT_EQ(full["input"]["parameters"]["voice_asset_id"]["supported"], ordered_json::array({id}));
  EXPECT_EQ(full["input"]["parameters"]["voice_asset_id"]["default"], id);
  EXPECT_EQ(full["recommended_defaults"]["voice_asset_id"], id);
  // The slim view carries no "supported" list, so the new voice is looked for in the defaults.
  const ordered_json slim = conversion("slim");
  EXPECT_EQ(slim["recommended_defaults"]["voice_asset_id"], id);
  EXPECT_EQ(slim["input"]["parameters"]["voice_asset_id"]["default"], id);

  // A speech model whose files arrive is the recommended one from then on.
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  // Declared outside the lambda so that the last answer can be printed if the wait fails.
  ordered_json speech;
  // Polls, unlike the voice check above, because the arriving files may take more than one request
  // to show.
  EXPECT_TRUE(test::eventually([&] {
    const auto response = client().get("/agent/manifest?view=slim");
    if (test::status_of(response) != 200) return false;
    speech = ordered_json::parse(response->body)["capabilities"][4]["recommended_defaults"];
    return speech["model"] == "qwen3-tts" && speech["model_ready"] == true;
  })) << speech.dump();
}

TEST_F(ModelCatalogE2E, TheConversionTargetsFollowEveryVoiceChangeAndTheFactoryManifest) {
  // The file does not exist when the engine starts, so the first step also covers a missing
  // manifest.
  const fs::path factory = home_.root() / "factory" / "manifest.json";
  start({{"ONDARA_FACTORY_VOICE_MANIFEST", factory.string()}});
  const auto targets = [this] {
    const auto response = client().get("/agent/manifest?view=full");
    EXPECT_EQ(test::status_of(response), 200);
    if (!response) return ordered_json();
    const ordered_json manifest = ordered_json::parse(response->body);
    for (const auto& capability : manifest["capabilities"]) {
      if (capability["id"] == "audio.voice_swap") {
        return capability["input"]["parameters"]["voice_asset_id"]["supported"];
      }
    }
    return ordered_json();
  };
  // Each call replaces the whole manifest, so passing an empty array removes its voices but leaves
  // the file in place.
  const auto write_factory = [&](const ordered_json& voices) {
    fs::create_directories(factory.parent_path());
    test::write_text(factory, ordered_json{{"schema_version", "2.5"}, {"voices", voices}}.dump());
  };
  // Set by the cloning step and read by the later ones through a reference capture, which is why
  // it is declared before the table.
  std::string cloned;
  // The expected value is a function because the clone's id is not known until its step has run; a
  // plain value would have been fixed while the id was still empty.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<ordered_json()> expected;
  };
  // The steps build on each other and cannot be reordered: renaming and deleting need the clone,
  // and the last two expect the factory voice written in the second. The rename changes the
  // display name only, so the list of ids stays the same.
  const Step steps[] = {
      {"nothing yet", [] {}, [] { return ordered_json::array(); }},
      {"factory manifest written",
       [&] {
         write_factory(ordered_json::array({{{"id", "harbour"},
                                             {"display_name", "Harbour"},
                                             {"primary_language", "English"},
                                             {"reference_audio_path", "audio/harbour.mp3"},
                                             {"reference_text", "Hello from the harbour."}}}));
       },
       [] { return ordered_json::array({"factory:harbour"}); }},
      {"voice cloned", [&] { cloned = clone_voice("Quay"); },
       [&] {
         return ordered_json::array({cloned, "factory:harbour"});
       }},
      {"clone renamed",
       [&] {
         const auto response =
             client().patch("/voices/" + cloned, R"({"display_name": "Pier"})", "application/json");
         // An ASSERT inside a lambda leaves only that lambda; the loop goes on and compares the
         // targets all the same.
         ASSERT_EQ(test::status_of(response), 200) << (response ? response->body : "");
       },
       [&] {
         return ordered_json::array({cloned, "factory:harbour"});
       }},
      {"clone deleted", [&] { ASSERT_EQ(test::status_of(client().del("/voices/" + cloned)), 200); },
       [] { return ordered_json::array({"factory:harbour"}); }},
      {"factory manifest emptied", [&] { write_factory(ordered_json::array()); },
       [] { return ordered_json::array(); }},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(targets(), step.expected()) << step.what;
    // Asked again with nothing changed, the answer is the same.
    EXPECT_EQ(targets(), step.expected()) << step.what << ", again";
  }
}

}  // namespace
}  // namespace ondara::sidecar::catalog
