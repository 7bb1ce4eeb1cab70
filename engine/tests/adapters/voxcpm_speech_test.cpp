// The VoxCPM adapters without a worker process: control instructions, the generation keywords
// and their log line, voices, the module-origin test and the conflict it raises, and the worker
// client's answers to a scripted command.

#include "ondara_sidecar/adapters/voxcpm_speech.hpp"

#include <gtest/gtest.h>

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

TTSRequest voxcpm_request(std::string text, TTSRequestOptions options = {},
                          std::string voice = "default") {
  return TTSRequest(std::move(text), "voxcpm", std::move(voice), "wav", 1.0, std::move(options));
}

TEST(VoxCPMSpeechTest, ControlInstructionsAreCleaned) {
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

TEST(VoxCPMSpeechTest, GenerationKeywordsAndTheirLogLine) {
  VoxCPMLocalTTSAdapter adapter({});
  struct Row {
    TTSRequestOptions options;
    ordered_json kwargs;
    std::string log_part;
  };
  const ordered_json base{{"text", "Hi"},
                          {"cfg_value", 2.0},
                          {"inference_timesteps", 10},
                          {"normalize", true},
                          {"denoise", true}};
  const auto with = [&](ordered_json extra) {
    ordered_json kwargs = base;
    for (const auto& [name, value] : extra.items()) kwargs[name] = value;
    return kwargs;
  };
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
    EXPECT_EQ(kwargs.dump(), row.kwargs.dump());
    const std::string line = voxcpm::generation_request_line(req, kwargs);
    EXPECT_TRUE(line.starts_with("voxcpm.generate.request has_instructions=")) << line;
    EXPECT_NE(line.find(row.log_part), std::string::npos) << line;
  }
  const std::string long_instruction(200, 'w');
  const TTSRequest req = voxcpm_request("Hi", {.instructions = long_instruction});
  const std::string line = voxcpm::generation_request_line(req, adapter.build_generate_kwargs(req));
  EXPECT_NE(line.find("instruction_length=200 instruction_preview='" + std::string(80, 'w') + "'"),
            std::string::npos);
  EXPECT_TRUE(line.ends_with("final_text_length=204"));
}

TEST(VoxCPMSpeechTest, VoicesBeforeAnyLoad) {
  VoxCPMLocalTTSAdapter adapter({});
  for (const char* voice : {"", "default", " default ", "   "}) {
    EXPECT_EQ(adapter.resolve_voice(voice), "default") << voice;
  }
  for (const char* voice : {"Default", "alice"}) {
    const OndaraError error =
        test::raised_error([&] { adapter.generate(voxcpm_request("Hi", {}, voice)); });
    EXPECT_EQ(error.code(), "voice_unavailable");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.message(), std::string("Voice '") + voice + "' is not available for VoxCPM.");
  }
  VoxCPMLocalTTSAdapter other({.default_voice = "narrator"});
  EXPECT_EQ(test::raised_error([&] { other.resolve_voice(""); }).message(),
            "Voice 'narrator' is not available for VoxCPM.");
  EXPECT_TRUE(adapter.loaded_references().empty());
}

TEST(VoxCPMSpeechTest, OriginTest) {
  test::TempEngineHome home;
  const fs::path root = home.root() / "layer" / "site-packages";
  fs::create_directories(root / "torch");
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
  EXPECT_FALSE(voxcpm::module_is_loaded_from_runtime(module({.file = r + "/torch"}), {}));
  EXPECT_EQ(voxcpm::declared_module_paths(
                module({.file = "/f",
                        .search_path = std::string("/p"),
                        .spec_locations = std::vector<std::string>{"/s", "/s"}})),
            (std::vector<std::string>{"/f", "/p", "/s", "/s"}));
  for (const char* name : {"torch", "torch.nn", "torchaudio", "transformers.x", "voxcpm"}) {
    EXPECT_TRUE(voxcpm::module_uses_runtime_family(name)) << name;
  }
  for (const char* name : {"torchx", "transformersx", "vox", ""}) {
    EXPECT_FALSE(voxcpm::module_uses_runtime_family(name)) << name;
  }
}

TEST(VoxCPMSpeechTest, ATorchFromOutsideTheLayerConflictsAndForeignFamiliesArePurged) {
  test::TempEngineHome home;
  const fs::path runtime = home.root() / "runtime";
  for (const char* module : {"torch", "torchaudio", "transformers", "voxcpm/model/utils"}) {
    fs::create_directories(runtime / "voxcpm" / "site-packages" / module);
  }
  test::ScopedEnvironment variables({{"ONDARA_RUNTIME_DIR", runtime.string()}});
  auto& table = runtime_features::module_table();
  const auto foreign =
      std::make_shared<ModuleRecord>(ModuleRecord{.file = "/elsewhere/torch/__init__.py"});
  table.insert("torch", foreign);
  table.insert("transformers", foreign);
  table.insert("transformers.models", foreign);
  VoxCPMLocalTTSAdapter adapter({.model = (home.root() / "none").string()});
  const OndaraError error = test::raised_error([&] { adapter.load_model("any/model"); });
  EXPECT_EQ(error.code(), "runtime_dependency_conflict");
  EXPECT_EQ(error.message(), "VoxCPM loaded 'torch' from a different Python runtime.");
  EXPECT_EQ(error.status_code(), 503);
  EXPECT_TRUE(error.retryable());
  // The foreign transformers family was dropped and loaded again from the layer.
  EXPECT_EQ(table.find("transformers.models"), nullptr);
  EXPECT_NE(table.find("transformers"), foreign);
  EXPECT_EQ(table.find("torch"), foreign);
  table.erase("torch");
  // Now every family comes from the layer; the missing snapshot fails the load itself.
  EXPECT_EQ(test::raised_error([&] { adapter.load_model("any/model"); }).code(),
            "model_load_failed");
  for (const auto& [name, module] : table.snapshot()) {
    if (voxcpm::module_uses_runtime_family(name)) table.erase(name);
  }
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
  const std::string out = "printf '%s\\n' ";
  struct Row {
    std::string script, code;
    int status;
    bool retryable;
    std::string suggestion;
  };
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
  VoxCPMSubprocessTTSAdapter ok(
      {},
      scripted(out +
               "'{\"ok\": true, \"result\": {\"audio_bytes\": \"00Ff10\", \"extension\": null}}'"));
  EXPECT_EQ(ok.generate(voxcpm_request("Hi")),
            TTSResult(std::string("\x00\xff\x10", 3), "audio/wav", "wav"));
  VoxCPMSubprocessTTSAdapter odd(
      {}, scripted(out + "'{\"ok\": true, \"result\": {\"audio_bytes\": \"001\"}}'"));
  EXPECT_EQ(test::raised_error([&] { odd.generate(voxcpm_request("Hi")); }).message(),
            "VoxCPM worker returned malformed audio bytes.");
  VoxCPMSubprocessTTSAdapter slow({}, scripted("sleep 30", 1.0));
  EXPECT_EQ(test::raised_error([&] { slow.generate(voxcpm_request("Hi")); }).message(),
            "VoxCPM worker did not finish within 1 seconds.");
}

TEST(VoxCPMClientTest, RequestPayload) {
  const TTSRequestOptions options{
      .model_ref = "m", .voice_clone_prompt = std::make_shared<const std::any>(1), .steps = 4};
  const ordered_json payload = voxcpm_request_payload(voxcpm_request("Grüße", options));
  EXPECT_EQ(payload.size(), 18u);
  EXPECT_FALSE(payload.contains("voice_clone_prompt"));
  EXPECT_EQ(payload.at("response_format"), "wav");
  EXPECT_EQ(payload.at("steps"), 4);
  EXPECT_EQ(payload.at("pace"), nullptr);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
