#include "ondara_sidecar/adapters/kokoro_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/model_places.hpp"
#include "ondara_sidecar/registry.hpp"
#include "ondara_sidecar/runtime_features.hpp"

namespace ondara::sidecar::adapters {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::pair<const char*, const char*>, 21> kLanguageAliases = {{
    {"en", "a"},         {"en-us", "a"}, {"english", "a"},  {"en-gb", "b"},  {"es", "e"},
    {"spanish", "e"},    {"fr-fr", "f"}, {"fr", "f"},       {"french", "f"}, {"hi", "h"},
    {"hindi", "h"},      {"it", "i"},    {"italian", "i"},  {"pt-br", "p"},  {"pt", "p"},
    {"portuguese", "p"}, {"ja", "j"},    {"japanese", "j"}, {"zh", "z"},     {"chinese", "z"},
    {"mandarin", "z"},
}};

constexpr char kRestoreSuggestion[] =
    "Restore the bundled-mlx-audio and bundled-tts-text dependency groups, then restart Ondara.";
constexpr char kRuntimeMissing[] = "kokoro_runtime_dependency_missing";
constexpr char kLanguageMissing[] = "kokoro_language_dependency_missing";

std::vector<KokoroDependencyIssue> common_issues() {
  std::vector<KokoroDependencyIssue> issues;
  for (const char* module : {"espeakng_loader", "phonemizer"}) {
    if (python_module_is_installed(module)) continue;
    issues.push_back(
        {kRuntimeMissing,
         std::string("Kokoro generation requires the Python package '") + module + "'.",
         kRestoreSuggestion, module, "runtime"});
  }
  return issues;
}

std::vector<KokoroDependencyIssue> english_issues() {
  std::vector<KokoroDependencyIssue> issues;
  if (!python_module_is_installed("spacy")) {
    issues.push_back({kLanguageMissing, "Kokoro English generation requires spaCy.",
                      kRestoreSuggestion, "spacy", "language:en"});
    return issues;
  }
  if (!spacy_model_is_installed("en_core_web_sm")) {
    issues.push_back(
        {kLanguageMissing, "Kokoro English generation requires the en_core_web_sm spaCy model.",
         "Install the en_core_web_sm spaCy model in the sidecar environment, then restart Ondara.",
         "en_core_web_sm", "language:en"});
  }
  if (!python_module_is_installed("num2words")) {
    issues.push_back({kLanguageMissing,
                      "Kokoro English generation requires the Python package 'num2words'.",
                      kRestoreSuggestion, "num2words", "language:en"});
  }
  return issues;
}

std::vector<KokoroDependencyIssue> chinese_issues() {
  constexpr std::array<std::pair<const char*, const char*>, 5> kPackages = {{
      {"cn2an", "cn2an"},
      {"jieba", "jieba"},
      {"ordered-set", "ordered_set"},
      {"pypinyin", "pypinyin"},
      {"pypinyin-dict", "pypinyin_dict"},
  }};
  std::vector<KokoroDependencyIssue> issues;
  for (const auto& [package, module] : kPackages) {
    if (python_module_is_installed(module)) continue;
    issues.push_back(
        {kLanguageMissing,
         std::string("Kokoro Chinese generation requires the Python package '") + package + "'.",
         kRestoreSuggestion, package, "language:zh"});
  }
  return issues;
}

}  // namespace

std::string KokoroConfig::to_text() const {
  return record_text("KokoroConfig", {{"model", quoted_text(model)},
                                      {"voice", quoted_text(voice)},
                                      {"lang_code", quoted_text(lang_code)}});
}

MLXAudioKokoroTTSAdapter::MLXAudioKokoroTTSAdapter(KokoroConfig config)
    : TTSAdapter(KOKORO_MODEL_ID), config_(std::move(config)) {}

TTSResult MLXAudioKokoroTTSAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("Kokoro speech", "tts.speech");
}

const std::set<std::string>& kokoro_fallback_supported_voices() {
  static const std::set<std::string> voices = {"default", "af_heart"};
  return voices;
}

std::set<std::string> kokoro_supported_voices(const std::string& model_ref_or_path) {
  std::set<std::string> voices = kokoro_fallback_supported_voices();
  const fs::path folder =
      fs::path(model_places::resolve_runtime_model_source(model_ref_or_path).path) / "voices";
  std::error_code missing;
  if (!fs::is_directory(folder, missing)) return voices;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".safetensors") {
      voices.insert(entry.path().stem().string());
    }
  }
  return voices;
}

std::string normalize_kokoro_language_code(const std::string& lang_code) {
  std::string key = lang_code;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [alias, code] : kLanguageAliases) {
    if (key == alias) return code;
  }
  return key;
}

nlohmann::ordered_json KokoroDependencyIssue::to_json() const {
  return {{"code", code},
          {"message", message},
          {"suggestion", suggestion},
          {"requirement", requirement},
          {"scope", scope}};
}

bool python_module_is_installed(const std::string& module_name) {
  if (module_name == "mlx_audio" && model_runtime::kokoro_pipeline::loaded()) return true;
  return runtime_features::module_search_path().find_module(module_name);
}

bool spacy_model_is_installed(const std::string& model_name) {
  return python_module_is_installed(model_name);
}

std::vector<KokoroDependencyIssue> collect_kokoro_runtime_dependency_issues(
    const std::optional<std::vector<std::string>>& languages) {
  std::set<std::string> codes;
  if (languages) {
    for (const std::string& language : *languages) {
      codes.insert(normalize_kokoro_language_code(language));
    }
  }
  if (codes.empty()) {
    for (const auto& alias : kLanguageAliases) codes.insert(alias.second);
  }
  std::vector<KokoroDependencyIssue> issues = common_issues();
  if (codes.count("a") > 0 || codes.count("b") > 0) {
    for (auto& issue : english_issues()) issues.push_back(std::move(issue));
  }
  if (codes.count("z") > 0) {
    for (auto& issue : chinese_issues()) issues.push_back(std::move(issue));
  }
  return issues;
}

KokoroRuntimeDependencyError::KokoroRuntimeDependencyError(std::string code, std::string message,
                                                           std::string suggestion)
    : std::runtime_error(message),
      code_(std::move(code)),
      message_(std::move(message)),
      suggestion_(std::move(suggestion)) {}

void blocked_spacy_download(const std::string& name) {
  throw KokoroRuntimeDependencyError(
      kLanguageMissing, "Kokoro tried to install the spaCy model '" + name + "' during generation.",
      "Install the required spaCy model in the sidecar environment before starting a Kokoro "
      "generation job.");
}

OndaraError kokoro_dependency_error(const KokoroRuntimeDependencyError& error,
                                    std::exception_ptr cause) {
  return OndaraError({
      .code = error.code(),
      .message = error.message(),
      .type = "dependency_error",
      .status_code = 503,
      .retryable = false,
      .suggestion = error.suggestion(),
      .fallback_capability = "tts.speech",
      .cause = std::move(cause),
  });
}

std::string cache_only_snapshot_download(const hub_client::HubOperation& real,
                                         const hub_client::HubCall& call) {
  std::optional<std::string> repo_id = call.repo_id;
  if (!repo_id && !call.args.empty()) repo_id = call.args.front();
  if (repo_id) {
    if (const auto cached = registry::resolve_cached_model_path(*repo_id)) return cached->string();
  }
  try {
    hub_client::HubCall local = call;
    local.local_files_only = true;
    const hub_client::HubAnswer answer = real(local);
    if (!answer)
      throw std::runtime_error("Model runtime download helpers must return a cached file path");
    return *answer;
  } catch (...) {
    std::throw_with_nested(KokoroRuntimeDependencyError(
        "kokoro_voice_dependency_missing",
        "Kokoro voice assets for '" + repo_id.value_or("None") + "' are not available locally.",
        "Use Model Library to download the Kokoro model again, or pre-cache the requested Kokoro "
        "voice files, then retry."));
  }
}

std::string patch_kokoro_runtime_fast_fail() {
  static std::atomic_flag patched = ATOMIC_FLAG_INIT;
  if (patched.test_and_set()) return "already_patched";
  if (python_module_is_installed("spacy")) {
    model_runtime::spacy_cli::set_download(
        [](const std::string& name) { blocked_spacy_download(name); });
  }
  const hub_client::HubOperation real = hub_client::hub_client().snapshot_download();
  if (!model_runtime::kokoro_pipeline::loaded()) return "pipeline_module_missing";
  model_runtime::kokoro_pipeline::set_snapshot_download([real](const std::string& repo_id) {
    hub_client::HubCall call;
    call.repo_id = repo_id;
    return std::filesystem::path(cache_only_snapshot_download(real, call));
  });
  return "patched";
}

int sample_rate_for_results(const std::vector<model_runtime::GenerationResult>& results,
                            std::optional<double> model_sample_rate) {
  if (!results.empty() && results.front().sample_rate.value_or(0) != 0) {
    return *results.front().sample_rate;
  }
  if (model_sample_rate) return static_cast<int>(*model_sample_rate);
  return 24000;
}

}  // namespace ondara::sidecar::adapters
