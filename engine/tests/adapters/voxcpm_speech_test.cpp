// The VoxCPM adapters without a worker process: control instructions, the generation keywords
// and their log line, voices, the module-origin test and the conflict it raises, the in-process
// adapter's loads, module checks and generations over a layer folder and local snapshots, and
// the worker client's answers to a scripted command.

#include "ondara_sidecar/adapters/voxcpm_speech.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/models/runtime_features.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using runtime_features::ModuleRecord;

// Drives both VoxCPM adapters with small requests and compares results, log lines and raised
// OndaraErrors with exact values. The in-process adapter works on process-wide state: the module
// table, the module search path, the runtime's error stream and the environment. So the tests that
// load modules point ONDARA_RUNTIME_DIR at a temporary folder before the first load and erase the
// runtime families when they end. They then disturb the table or the layer folder and load or
// generate again to see what is checked anew. The worker client is given a shell script as its
// command, so its reading of answers runs on real process output.
TTSRequest voxcpm_request(std::string text, TTSRequestOptions options = {},
                          std::string voice = "default") {
  return TTSRequest(std::move(text), "voxcpm", std::move(voice), "wav", 1.0, std::move(options));
}

// ASCII and full-width parentheses are removed wherever they stand, not only as an outer pair, and
// the rest is trimmed. What ends up empty becomes nullopt, so callers have a single "no
// instruction" value.
TEST(VoxCPMSpeechTest, ControlInstructionsAreCleaned) {
  // The literal with \x1c is split before "calm" because a hex escape takes each hex digit that
  // follows it; unsplit, the c and a of "calm" would belong to the escape.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"(calm) ", "calm"},
      {"（calm）", "calm"},
      {"a (soft) voice", "a soft voice"},
      {" ( ) （ ） ", std::nullopt},
      {"\u3000warm\u00a0", "warm"},
      {"(\x1f)", std::nullopt},
      {"\x1c"
       "calm\x1e",
       "calm"},
  };
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(voxcpm::clean_control_instruction(input), expected) << input.value_or("<none>");
  }
}

// Each row goes through build_generate_kwargs, and its result then feeds generation_request_line,
// so the log line is checked against the keywords really built.
TEST(VoxCPMSpeechTest, GenerationKeywordsAndTheirLogLine) {
  VoxCPMLocalTTSAdapter adapter({});
  // log_part is a fragment of the log line: the first row spells out nearly the whole line, later
  // rows just the flags they are about.
  struct Row {
    TTSRequestOptions options;
    ordered_json kwargs;
    std::string log_part;
  };
  // 2.0 and 10 are what an adapter with default options fills in when the request sets neither
  // steps nor cfg_scale.
  const ordered_json base{{"text", "Hi"},
                          {"cfg_value", 2.0},
                          {"inference_timesteps", 10},
                          {"normalize", true},
                          {"denoise", true}};
  // Assigning an existing key of an ordered_json keeps its place and a new key goes to the end. So
  // "text" stays first, while "reference_wav_path" follows "denoise", which is the order the
  // adapter must produce.
  const auto with = [&](ordered_json extra) {
    ordered_json kwargs = base;
    for (const auto& [name, value] : extra.items()) kwargs[name] = value;
    return kwargs;
  };
  // An instruction wins over reference text: with both, the text gets the "(calm)" prefix and no
  // prompt keys are sent. Without one, reference text makes an "ultimate" clone; if blank,
  // prompt_text is "" and prompt_wav_path is left out. Explicit zeros for steps and cfg_scale
  // replace the defaults instead of counting as unset. "(calm)Hi" has 6 + 2 = 8 characters, the
  // logged final length.
  const std::vector<Row> rows = {
      {{.instructions = "(calm) "},
       with({{"text", "(calm)Hi"}}),
       "has_instructions=True instruction_length=4 instruction_preview='calm' "
       "has_reference_audio=False has_reference_text=False uses_controllable_clone=False "
       "uses_ultimate_clone=False text_prefixed_with_instruction=True final_text_length=8"},
      {{.instructions = "()", .steps = 0, .cfg_scale = 0.0},
       with({{"cfg_value", 0.0}, {"inference_timesteps", 0}}),
       "has_instructions=False instruction_length=0 instruction_preview='' "},
      {{.instructions = "calm", .reference_audio_path = "/a.wav", .reference_text = "words"},
       with({{"text", "(calm)Hi"}, {"reference_wav_path", "/a.wav"}}),
       "uses_controllable_clone=True uses_ultimate_clone=False"},
      {{.reference_audio_path = "/a.wav", .reference_text = "  words  "},
       with({{"reference_wav_path", "/a.wav"},
             {"prompt_wav_path", "/a.wav"},
             {"prompt_text", "words"}}),
       "has_reference_text=True uses_controllable_clone=False uses_ultimate_clone=True"},
      {{.reference_audio_path = "/a.wav", .reference_text = "   "},
       with({{"reference_wav_path", "/a.wav"}, {"prompt_text", ""}}),
       "has_reference_text=False uses_controllable_clone=False uses_ultimate_clone=True"},
      // U+001C..U+001F are white space too.
      {{.reference_audio_path = "/a.wav", .reference_text = "\x1f\u00a0"},
       with({{"reference_wav_path", "/a.wav"}, {"prompt_text", ""}}),
       "has_reference_text=False uses_controllable_clone=False uses_ultimate_clone=True"},
      {{.reference_text = "words"}, with({{"prompt_text", "words"}}), "uses_ultimate_clone=True"},
      {{.instructions = "a\u0085b\u009fc\u00a0d"},
       with({{"text", "(a\u0085b\u009fc\u00a0d)Hi"}}),
       "instruction_preview='a\\x85b\\x9fc\u00a0d'"},
      {{.instructions = "it's\nodd"},
       with({{"text", "(it's\nodd)Hi"}}),
       "instruction_preview=\"it's\\nodd\""},
  };
  for (const Row& row : rows) {
    const TTSRequest req = voxcpm_request("Hi", row.options);
    const ordered_json kwargs = adapter.build_generate_kwargs(req);
    // Comparing dumps also catches a change of number type: as JSON values 2 and 2.0 are equal, as
    // text they are not.
    EXPECT_EQ(kwargs.dump(), row.kwargs.dump());
    const std::string line = voxcpm::generation_request_line(req, kwargs);
    EXPECT_TRUE(line.starts_with("voxcpm.generate.request has_instructions=")) << line;
    EXPECT_NE(line.find(row.log_part), std::string::npos) << line;
  }
  // The preview is cut at 80 characters while instruction_length keeps the full 200. The final
  // text is the instruction, its two parentheses and "Hi": 200 + 2 + 2 = 204.
  const std::string long_instruction(200, 'w');
  const TTSRequest req = voxcpm_request("Hi", {.instructions = long_instruction});
  const std::string line = voxcpm::generation_request_line(req, adapter.build_generate_kwargs(req));
  EXPECT_NE(line.find("instruction_length=200 instruction_preview='" + std::string(80, 'w') + "'"),
            std::string::npos);
  EXPECT_TRUE(line.ends_with("final_text_length=204"));
}

// The voice is settled before a model is needed: a request with an unknown voice gets the voice
// error although no snapshot exists here.
TEST(VoxCPMSpeechTest, VoicesBeforeAnyLoad) {
  VoxCPMLocalTTSAdapter adapter({});
  // Blank voices fall back to the configured default and others are trimmed first, so " default "
  // matches.
  for (const char* voice : {"", "default", " default ", "   "}) {
    EXPECT_EQ(adapter.resolve_voice(voice), "default") << voice;
  }
  // Names are compared with their case, which is why "Default" is refused.
  for (const char* voice : {"Default", "alice"}) {
    const OndaraError error =
        test::raised_error([&] { adapter.generate(voxcpm_request("Hi", {}, voice)); });
    EXPECT_EQ(error.code(), "voice_unavailable");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.message(), std::string("Voice '") + voice + "' is not available for VoxCPM.");
  }
  // The configured default is held to the same check as a requested voice, so an empty request
  // fails under the name "narrator".
  VoxCPMLocalTTSAdapter other({.default_voice = "narrator"});
  EXPECT_EQ(test::raised_error([&] { other.resolve_voice(""); }).message(),
            "Voice 'narrator' is not available for VoxCPM.");
  EXPECT_TRUE(adapter.loaded_references().empty());
}

// A record is inside when one of its declared paths, once links and ".." are resolved, is a root
// or lies below it.
TEST(VoxCPMSpeechTest, OriginTest) {
  test::TempEngineHome home;
  const fs::path root = home.root() / "layer" / "site-packages";
  fs::create_directories(root / "torch");
  // A sibling whose name begins with the root's name: a plain text prefix test would wrongly take
  // it for the root.
  fs::create_directories(home.root() / "layer" / "site-packages-old" / "torch");
  fs::create_directory_symlink(root, home.root() / "link");
  const std::vector<std::string> roots{fs::canonical(root).string()};
  const auto module = [](ModuleRecord record) { return std::make_shared<ModuleRecord>(record); };
  struct Row {
    ModuleRecord record;
    bool inside;
  };
  const std::string r = root.string();
  const std::string old = (home.root() / "layer" / "site-packages-old").string();
  // The third row starts with the root's text but leaves it through "..". A foreign file does not
  // settle the matter if a search path entry is inside. A search path that cannot be iterated is
  // passed over and the spec locations still count. Empty strings count as no path, and a record
  // without a namespace is outside whatever its file says.
  const std::vector<Row> rows = {
      {{.file = r + "/torch/__init__.py"}, true},
      {{.file = (home.root() / "link" / "torch" / "__init__.py").string()}, true},
      {{.file = r + "/../site-packages-old/torch/__init__.py"}, false},
      {{.file = old + "/torch/__init__.py"}, false},
      {{.file = r}, true},
      {{.file = "/elsewhere/x.py", .search_path = std::vector<std::string>{"/a", r + "/torch"}},
       true},
      {{.file = "/elsewhere/x.py", .search_path = r + "/torch"}, true},
      {{.search_path = runtime_features::NotIterable{},
        .spec_locations = std::vector<std::string>{r + "/torch"}},
       true},
      {{.file = "", .search_path = std::string()}, false},
      {{.has_namespace = false, .file = r + "/torch/__init__.py"}, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(voxcpm::module_is_loaded_from_runtime(module(rows[i].record), roots), rows[i].inside)
        << i;
  }
  // Without roots nothing can be inside, not even a file in the layer.
  EXPECT_FALSE(voxcpm::module_is_loaded_from_runtime(module({.file = r + "/torch"}), {}));
  // The order is file, search path, spec locations, and duplicates stay. A search path that is one
  // string is one path.
  EXPECT_EQ(voxcpm::declared_module_paths(
                module({.file = "/f",
                        .search_path = std::string("/p"),
                        .spec_locations = std::vector<std::string>{"/s", "/s"}})),
            (std::vector<std::string>{"/f", "/p", "/s", "/s"}));
  // The family is the name up to its first dot, compared whole: "transformers.x" belongs to it,
  // "transformersx" does not.
  for (const char* name : {"torch", "torch.nn", "torchaudio", "transformers.x", "voxcpm"}) {
    EXPECT_TRUE(voxcpm::module_uses_runtime_family(name)) << name;
  }
  for (const char* name : {"torchx", "transformersx", "vox", ""}) {
    EXPECT_FALSE(voxcpm::module_uses_runtime_family(name)) << name;
  }
}

// Two treatments meet in one load: a foreign transformers is replaced from the layer without
// complaint, a foreign torch stops the load.
TEST(VoxCPMSpeechTest, ATorchFromOutsideTheLayerConflictsAndForeignFamiliesArePurged) {
  test::TempEngineHome home;
  const fs::path runtime = home.root() / "runtime";
  // These folders under voxcpm/site-packages are all the layer holds; the nested path also creates
  // voxcpm and voxcpm/model.
  for (const char* module : {"torch", "torchaudio", "transformers", "voxcpm/model/utils"}) {
    fs::create_directories(runtime / "voxcpm" / "site-packages" / module);
  }
  test::ScopedEnvironment variables({{"ONDARA_RUNTIME_DIR", runtime.string()}});
  auto& table = runtime_features::module_table();
  const auto foreign =
      std::make_shared<ModuleRecord>(ModuleRecord{.file = "/elsewhere/torch/__init__.py"});
  // One shared record stands under three names, so comparing pointers later tells a kept module
  // from a reloaded one.
  table.insert("torch", foreign);
  table.insert("transformers", foreign);
  table.insert("transformers.models", foreign);
  VoxCPMLocalTTSAdapter adapter({.model = (home.root() / "none").string()});
  // The modules are checked ahead of the snapshot; otherwise the missing snapshot would be
  // reported here in place of the conflict.
  const OndaraError error = test::raised_error([&] { adapter.load_model("any/model"); });
  EXPECT_EQ(error.code(), "runtime_dependency_conflict");
  EXPECT_EQ(error.message(), "VoxCPM loaded 'torch' from a different Python runtime.");
  EXPECT_EQ(error.status_code(), 503);
  EXPECT_TRUE(error.retryable());
  // The foreign transformers family was dropped and loaded again from the layer.
  EXPECT_EQ(table.find("transformers.models"), nullptr);
  EXPECT_NE(table.find("transformers"), foreign);
  EXPECT_EQ(table.find("torch"), foreign);
  // The adapter leaves a foreign torch in the table, so the test has to take it out before the
  // second load can get further.
  table.erase("torch");
  // Now every family comes from the layer; the missing snapshot fails the load itself.
  EXPECT_EQ(test::raised_error([&] { adapter.load_model("any/model"); }).code(),
            "model_load_failed");
  // The table outlives this test, and leftover records from the temporary layer would reach later
  // ones. The loop runs over snapshot() because erase changes the table itself.
  for (const auto& [name, module] : table.snapshot()) {
    if (voxcpm::module_uses_runtime_family(name)) table.erase(name);
  }
}

// ---- the in-process adapter over a "tts-voxcpm" layer and local snapshots ----

class VoxCPMLayerTest : public ::testing::Test {
 protected:
  // The search path has to be saved before it is emptied, since TearDown puts it back from
  // saved_path_.
  void SetUp() override {
    // Only this test's layer is on the search path, so no other folder provides a module.
    saved_path_ = runtime_features::module_search_path().entries();
    runtime_features::module_search_path().remove_entries({saved_path_.begin(), saved_path_.end()});
    drop_runtime_families();
    for (const char* module : {"torch", "torchaudio", "transformers", "voxcpm/model/utils"}) {
      fs::create_directories(layer() / module);
    }
  }
  // The entries are read anew because a load may have added this test's layer since SetUp;
  // removing only what was known then would leave a path into a deleted folder.
  void TearDown() override {
    drop_runtime_families();
    const auto entries = runtime_features::module_search_path().entries();
    runtime_features::module_search_path().remove_entries({entries.begin(), entries.end()});
    runtime_features::module_search_path().insert_front(saved_path_);
  }

  static void drop_runtime_families() {
    auto& table = runtime_features::module_table();
    for (const auto& [name, module] : table.snapshot()) {
      if (voxcpm::module_uses_runtime_family(name)) table.erase(name);
    }
  }
  fs::path layer() const { return home_.root() / "runtime" / "voxcpm" / "site-packages"; }
  // Extra config keys steer how the model behaves, for example "sample_rate" or "fail_marker";
  // "family" is set last and so overrides the caller's. A second call with the same name rewrites
  // the folder under the same reference, which one test uses to repair a broken snapshot.
  std::string snapshot(const std::string& name, ordered_json config = ordered_json::object()) {
    const fs::path folder = home_.root() / name;
    config["family"] = "voxcpm";
    test::write_text(folder / "config.json", config.dump());
    test::write_text(folder / "model.safetensors", std::string(64, 'w'));
    return folder.string();
  }
  // Each call makes a new record, so a test that wants to recognise its module later keeps the
  // pointer.
  static runtime_features::Module foreign() {
    return std::make_shared<ModuleRecord>(ModuleRecord{.file = "/elsewhere/pkg/__init__.py"});
  }
  // The request names its model through model_ref, so one adapter without a configured model can
  // serve several snapshots.
  static TTSRequest on(const std::string& model_ref, std::string text = "Hello there.",
                       double speed = 1.0) {
    return TTSRequest(std::move(text), "voxcpm", "default", "wav", speed,
                      TTSRequestOptions{.model_ref = model_ref});
  }

  // Must stay declared before variables_, whose initializer reads home_.root(). Destruction runs
  // in reverse, so the environment is restored before the home goes.
  test::TempEngineHome home_;
  test::ScopedEnvironment variables_{
      test::Environment{{"ONDARA_RUNTIME_DIR", (home_.root() / "runtime").string()}}};
  std::vector<std::string> saved_path_;
};

// An exception_ptr shows its type only when rethrown, hence the throw and catch. An error without
// a cause gives false.
bool cause_is_import_failure(const OndaraError& error) {
  if (!error.cause()) return false;
  try {
    std::rethrow_exception(error.cause());
  } catch (const runtime_features::ModuleImportError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A WAV header with the usual layout holds the sample rate in little-endian order from byte 24.
// Three bytes suffice for rates below 2^24: 16000 is stored as 0x80 0x3E, and 128 + 62 * 256 =
// 16000. Without the unsigned casts 0x80 could turn negative and spoil the sum.
int wav_rate(const std::string& wav) {
  return static_cast<unsigned char>(wav.at(24)) | static_cast<unsigned char>(wav.at(25)) << 8 |
         static_cast<unsigned char>(wav.at(26)) << 16;
}

// The directory iterator holds a descriptor of its own, which is counted too. It is there in both
// calls, so comparing two counts still works.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Models are compared by pointer: the same reference must give the same object, another reference
// another one.
TEST_F(VoxCPMLayerTest, EachReferenceLoadsOnceAndAFailedLoadStoresNothing) {
  VoxCPMLocalTTSAdapter adapter({});
  const std::string a = snapshot("a");
  const std::string b = snapshot("b");
  const voxcpm::Model first = adapter.load_model(a);
  ASSERT_NE(first, nullptr);
  // A cached reference returns at once: not even the modules are looked at again.
  drop_runtime_families();
  EXPECT_EQ(adapter.load_model(a), first);
  // Still absent, which shows the second call took the kept model without touching the module
  // table.
  EXPECT_EQ(runtime_features::module_table().find("voxcpm"), nullptr);
  const voxcpm::Model second = adapter.load_model(b);
  EXPECT_NE(second, first);
  EXPECT_EQ(adapter.load_model(a), first);
  EXPECT_EQ(adapter.loaded_references(), (std::vector<std::string>{a, b}));

  // A load that fails stores nothing; the next call loads the whole way again.
  const std::string c = snapshot("c", {{"metal_unavailable", true}});
  const OndaraError failed = test::raised_error([&] { adapter.load_model(c); });
  EXPECT_EQ(failed.code(), "model_load_failed");
  EXPECT_EQ(failed.message(), "VoxCPM could not load model '" + c + "'.");
  EXPECT_EQ(failed.status_code(), 503);
  EXPECT_TRUE(failed.retryable());
  EXPECT_TRUE(failed.cause());
  EXPECT_EQ(adapter.loaded_references(), (std::vector<std::string>{a, b}));
  // The same path without the failing key. Had the failure been remembered per reference, the next
  // load would fail again.
  snapshot("c");
  EXPECT_NE(adapter.load_model(c), nullptr);
  EXPECT_EQ(adapter.loaded_references(), (std::vector<std::string>{a, b, c}));
}

TEST_F(VoxCPMLayerTest, AModuleTheLayerLacksIsAMissingDependencyWithItsImportFailure) {
  // SetUp emptied the search path, so with this folder gone torchaudio cannot be found anywhere
  // else.
  fs::remove_all(layer() / "torchaudio");
  VoxCPMLocalTTSAdapter adapter({});
  const OndaraError error = test::raised_error([&] { adapter.load_model(snapshot("a")); });
  EXPECT_EQ(error.code(), "runtime_dependency_missing");
  EXPECT_EQ(error.message(),
            "VoxCPM runtime dependencies are incomplete and the model could not be loaded.");
  EXPECT_EQ(error.status_code(), 503);
  // A missing module is not retryable, whereas a conflict is.
  EXPECT_FALSE(error.retryable());
  EXPECT_TRUE(cause_is_import_failure(error));
  EXPECT_TRUE(adapter.loaded_references().empty());
}

// Before every generation the runtime's modules are checked again: foreign Python-only families
// are dropped and loaded from the layer, a foreign torch family conflicts, a lost one is missing.
TEST_F(VoxCPMLayerTest, GenerationChecksTheRuntimeModulesAgain) {
  VoxCPMLocalTTSAdapter adapter({});
  const std::string a = snapshot("a");
  ASSERT_NE(adapter.load_model(a), nullptr);
  auto& table = runtime_features::module_table();
  const std::string root = fs::canonical(layer()).string();

  // The model is already loaded, so only a check made by generate itself can notice these two.
  table.insert("voxcpm", foreign());
  table.insert("transformers.models", foreign());
  EXPECT_EQ(adapter.generate(on(a)).audio.substr(0, 4), "RIFF");
  // Dropping the family removes its submodules as well; the top module alone comes back.
  EXPECT_EQ(table.find("transformers.models"), nullptr);
  const runtime_features::Module reloaded = table.find("voxcpm");
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(reloaded->file.value_or("").starts_with(root + "/voxcpm")) << *reloaded->file;

  const runtime_features::Module outsider = foreign();
  table.insert("torchaudio", outsider);
  const OndaraError conflict = test::raised_error([&] { adapter.generate(on(a)); });
  EXPECT_EQ(conflict.code(), "runtime_dependency_conflict");
  EXPECT_EQ(conflict.message(), "VoxCPM loaded 'torchaudio' from a different Python runtime.");
  EXPECT_EQ(conflict.status_code(), 503);
  EXPECT_TRUE(conflict.retryable());
  EXPECT_EQ(table.find("torchaudio"), outsider);  // the torch families are never dropped
  // Without a managed layer there is nothing to conflict with.
  EXPECT_NO_THROW(adapter.ensure_runtime_modules_loaded({}));

  // The foreign record must go first, or the conflict would be reported again before the missing
  // folder is noticed.
  table.erase("torchaudio");
  fs::remove_all(layer() / "torchaudio");
  const OndaraError missing = test::raised_error([&] { adapter.generate(on(a)); });
  EXPECT_EQ(missing.code(), "runtime_dependency_missing");
  EXPECT_FALSE(missing.retryable());
  EXPECT_TRUE(cause_is_import_failure(missing));
}

TEST_F(VoxCPMLayerTest, RatesSpeedsAndAFailingGeneration) {
  VoxCPMLocalTTSAdapter adapter({});
  const std::string reported = snapshot("reported", {{"sample_rate", 16000}});
  // A model that does not tell its rate is taken to produce 24000, even though its config says
  // 16000.
  const std::string unreported =
      snapshot("unreported", {{"sample_rate", 16000}, {"rate_attribute", "none"}});
  EXPECT_EQ(wav_rate(adapter.generate(on(reported)).audio), 16000);
  EXPECT_EQ(wav_rate(adapter.generate(on(unreported)).audio), 24000);

  // The stand-in's samples differ from one generation to the next: only lengths are compared.
  const std::string plain = adapter.generate(on(reported)).audio;
  // A speed of 1.25 must shorten the audio, so the file has to be strictly smaller.
  const std::string faster = adapter.generate(on(reported, "Hello there.", 1.25)).audio;
  EXPECT_LT(faster.size(), plain.size());

  const std::string failing = snapshot("failing", {{"fail_marker", "BOOM"}});
  // Loaded ahead of the descriptor count, so that files opened by the load cannot blur the
  // comparison.
  ASSERT_NE(adapter.load_model(failing), nullptr);
  const std::size_t descriptors = open_descriptors();
  const OndaraError error =
      test::raised_error([&] { adapter.generate(on(failing, "Say BOOM now.")); });
  EXPECT_EQ(error.code(), "generation_failed");
  EXPECT_EQ(error.message(), "VoxCPM speech generation failed.");
  EXPECT_EQ(error.status_code(), 500);
  EXPECT_TRUE(error.retryable());
  EXPECT_TRUE(error.cause());
  // The runtime's error stream is back and the null device it wrote to is closed.
  EXPECT_EQ(model_runtime::torch_facet::runtime_stderr(), stderr);
  EXPECT_EQ(open_descriptors(), descriptors);
}

// The null device stands in for the runtime's error stream only inside the guard, and a worker
// started meanwhile does not inherit its descriptor.
TEST(SuppressBrokenRuntimeStderr, SwapsInACloseOnExecNullDeviceAndRestoresTheStream) {
  std::FILE* const before = model_runtime::torch_facet::runtime_stderr();
  {
    // The guard lives only in this block; the last check runs after its destructor.
    const voxcpm::SuppressBrokenRuntimeStderr guard;
    std::FILE* const null_device = model_runtime::torch_facet::runtime_stderr();
    ASSERT_NE(null_device, before);
    // F_GETFD reads the flags of the descriptor itself, where close-on-exec is kept.
    const int flags = ::fcntl(::fileno(null_device), F_GETFD);
    ASSERT_NE(flags, -1);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(model_runtime::torch_facet::runtime_stderr(), before);
}

// ---- the client over a scripted command ----

VoxCPMWorkerSeams scripted(const std::string& script, double seconds = 30.0) {
  VoxCPMWorkerSeams seams;
  seams.command = [script](const std::string&, const std::vector<std::string>&) {
    return sealed_spawn::WorkerCommand{{"/bin/sh", "-c", script}, ""};
  };
  seams.timeout_seconds = seconds;
  return seams;
}

TEST(VoxCPMClientTest, AnswersOfTheWorker) {
  // printf repeats its format for each argument: '{}' '{}' prints two lines, which together are
  // not one JSON value.
  const std::string out = "printf '%s\\n' ";
  struct Row {
    std::string script, code;
    int status;
    bool retryable;
    std::string suggestion;
  };
  // An error object in the answer counts even if the worker exits with 1. Its fields are read
  // leniently: status "503" becomes 503 and 404.5 becomes 404, while 42 is no usable status and
  // gives 500. An absent retryable means true, null means false, and the text "false" counts as
  // true. When the error stream has text, the suggestion comes from there, past trailing blank
  // lines.
  const std::vector<Row> rows = {
      {"exit 2", "voxcpm_child_no_output", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'{}' '{}'", "voxcpm_child_invalid_output", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'[1]'", "voxcpm_child_failed", 500, true, "Inspect sidecar logs and retry."},
      {out + "null; printf 'loading\\nSummary: broken\\n\\n\\n' >&2", "voxcpm_child_failed", 500,
       true, "Summary: broken"},
      {out + "'{\"ok\": true, \"result\": []}'", "voxcpm_child_failed", 500, true,
       "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"code\": \"voice_unavailable\", \"suggestion\": null, "
             "\"status_code\": 400, \"retryable\": false}}'; exit 1",
       "voice_unavailable", 400, false, "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"code\": \"\", \"status_code\": \"503\"}}'",
       "voxcpm_child_failed", 503, true, "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"status_code\": 42, \"retryable\": null}}'",
       "voxcpm_child_failed", 500, false, "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"status_code\": 404.5, \"retryable\": \"false\"}}'",
       "voxcpm_child_failed", 404, true, "Inspect sidecar logs and retry."},
  };
  for (const Row& row : rows) {
    VoxCPMSubprocessTTSAdapter adapter({}, scripted(row.script));
    const OndaraError error = test::raised_error([&] { adapter.generate(voxcpm_request("Hi")); });
    EXPECT_EQ(error.code(), row.code) << row.script;
    EXPECT_EQ(error.status_code(), row.status) << row.script;
    EXPECT_EQ(error.retryable(), row.retryable) << row.script;
    EXPECT_EQ(error.suggestion(), row.suggestion) << row.script;
  }
  // Audio travels as hex digits of either case: "00Ff10" is three bytes. The expected string needs
  // its explicit length because its first byte is zero.
  VoxCPMSubprocessTTSAdapter ok(
      {},
      scripted(out +
               "'{\"ok\": true, \"result\": {\"audio_bytes\": \"00Ff10\", \"extension\": null}}'"));
  EXPECT_EQ(ok.generate(voxcpm_request("Hi")),
            TTSResult(std::string("\x00\xff\x10", 3), "audio/wav", "wav"));
  // Three digits do not make whole bytes.
  VoxCPMSubprocessTTSAdapter odd(
      {}, scripted(out + "'{\"ok\": true, \"result\": {\"audio_bytes\": \"001\"}}'"));
  EXPECT_EQ(test::raised_error([&] { odd.generate(voxcpm_request("Hi")); }).message(),
            "VoxCPM worker returned malformed audio bytes.");
  // The script would sleep 30 seconds, so the limit of 1 must end the wait.
  VoxCPMSubprocessTTSAdapter slow({}, scripted("sleep 30", 1.0));
  EXPECT_EQ(test::raised_error([&] { slow.generate(voxcpm_request("Hi")); }).message(),
            "VoxCPM worker did not finish within 1 seconds.");
}

TEST(VoxCPMClientTest, RequestPayload) {
  const TTSRequestOptions options{
      .model_ref = "m", .voice_clone_prompt = std::make_shared<const std::any>(1), .steps = 4};
  const ordered_json payload = voxcpm_request_payload(voxcpm_request("Grüße", options));
  // Unset options are sent as null, as "pace" shows, so the count does not depend on the request.
  // A new payload key changes it.
  EXPECT_EQ(payload.size(), 18u);
  // The prompt is a std::any, which has no JSON form, so it stays out of the payload.
  EXPECT_FALSE(payload.contains("voice_clone_prompt"));
  EXPECT_EQ(payload.at("response_format"), "wav");
  EXPECT_EQ(payload.at("steps"), 4);
  EXPECT_EQ(payload.at("pace"), nullptr);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
