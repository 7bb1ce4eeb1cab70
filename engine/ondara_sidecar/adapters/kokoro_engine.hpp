#pragma once
// The Kokoro speech engine: model id, record, adapter and the voices a Kokoro model offers.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_kokoro_components.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char KOKORO_MODEL_ID[] = "kokoro";

// Built whole and never changed.
struct KokoroConfig {
  const std::string model;
  const std::string voice;
  const std::string lang_code;

  std::string to_text() const;
  bool operator==(const KokoroConfig&) const = default;
};

// How the adapter reaches the runtime's Kokoro loader, asked at every load; an empty loader
// means the runtime is not installed.
using KokoroLoader =
    std::function<std::shared_ptr<model_runtime::KokoroModel>(const std::filesystem::path&)>;
using KokoroLoaderBinding = std::function<KokoroLoader()>;

// Kokoro on the model runtime: one model in the slot "_model", loaded at first use and kept until
// the keeper evicts it. Every step of interest is one "kokoro." line on standard output.
class MLXAudioKokoroTTSAdapter final : public TTSAdapter, public model_keeper::ResidentOwner {
 public:
  using Model = std::shared_ptr<model_runtime::KokoroModel>;
  static constexpr char kId[] = "mlx-audio-kokoro";

  // Loads nothing. Without a binding the runtime's Kokoro loader is used.
  explicit MLXAudioKokoroTTSAdapter(KokoroConfig config, KokoroLoaderBinding loader = {});

  const KokoroConfig& config() const { return config_; }
  // One WAV file; an ordinary model failure is retried once, a dependency failure never.
  // Runs inside a residency lease (the adapter must be owned by a shared_ptr).
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

  // The voice id handed to the model: "default" is the configured voice; any other must be the
  // configured one or one of the model's voices (OndaraError "unsupported_voice", 400).
  std::string _resolve_voice(const std::string& voice) const;

  // Model residency.
  std::optional<std::string> id() const override { return kId; }
  sync::PlainLock* own_lock() override { return &lock_; }
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 private:
  TTSResult generate_now(const TTSRequest& request);
  Model _load_model();
  Model load_model_now();
  std::vector<model_runtime::GenerationResult> run_guarded(
      model_runtime::KokoroModel& model, const model_runtime::KokoroOptions& options,
      const std::string& lang_code);
  void _emit_runtime_log(std::string_view event, std::initializer_list<LogField> fields) const;

  KokoroConfig config_;
  KokoroLoaderBinding loader_;
  sync::PlainLock lock_;           // held for the whole of every generation
  mutable std::mutex slot_mutex_;  // guards model_ for the keeper's reads
  Model model_;
};

// The voices every Kokoro model offers: "default" and "af_heart" (the module's own fallback set,
// not a copy).
extern const std::set<std::string>& KOKORO_SUPPORTED_VOICES;

// The fallback voices plus the stem of every regular "*.safetensors" file in the "voices"
// folder of the model's runtime source (resolve_runtime_model_source). Filesystem failures while
// listing the folder propagate.
std::set<std::string> kokoro_supported_voices(const std::string& model_ref_or_path);

// One missing Kokoro component: the five keys code, message, suggestion, requirement, scope.
struct KokoroDependencyIssue {
  std::string code;
  std::string message;
  std::string suggestion;
  std::string requirement;
  std::string scope;

  nlohmann::ordered_json to_json() const;
  bool operator==(const KokoroDependencyIssue&) const = default;
};

// The missing components for `languages` (none or empty: every language), common ones first,
// then English, then Chinese.
std::vector<KokoroDependencyIssue> collect_kokoro_runtime_dependency_issues(
    const std::optional<std::vector<std::string>>& languages = std::nullopt);

// A missing Kokoro component, as generation meets it.
class KokoroRuntimeDependencyError : public std::runtime_error {
 public:
  KokoroRuntimeDependencyError(std::string code, std::string message, std::string suggestion);
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& suggestion() const { return suggestion_; }

 private:
  std::string code_;
  std::string message_;
  std::string suggestion_;
};

// The cache-only stand-in for the Kokoro pipeline's voice downloads: the registry's cached path
// of the call's repository, else `real` asked with local_files_only. Any failure there throws
// KokoroRuntimeDependencyError "kokoro_voice_dependency_missing" with the failure nested.
std::string cache_only_snapshot_download(const hub_client::HubOperation& real,
                                         const hub_client::HubCall& call);

namespace detail {

// The pre-generation gate: the first missing component for `lang_code` as
// KokoroRuntimeDependencyError; for Japanese, then the dictionary is prepared.
void _ensure_kokoro_language_dependencies(const std::string& lang_code);

// The one-letter Kokoro code of a language code or name (lower-cased, not trimmed); a code
// outside the alias table comes back lower-cased.
std::string _normalize_kokoro_language_code(const std::string& lang_code);

// The replacement of spaCy's model download: always throws KokoroRuntimeDependencyError.
[[noreturn]] void _blocked_spacy_download(const std::string& name);

// The engine error of a dependency failure: its code, message and suggestion, type
// "dependency_error", 503, not retryable, fallback "tts.speech", `cause` attached.
OndaraError _kokoro_dependency_error(const KokoroRuntimeDependencyError& error,
                                     std::exception_ptr cause = nullptr);

// The first record's rate, else the model's (the runtime's Kokoro model names none), else 24000.
int _sample_rate_for_results(const std::vector<model_runtime::GenerationResult>& results,
                             std::optional<double> model_sample_rate);

// Once per process: blocks spaCy's model download and makes the Kokoro pipeline's voice
// downloads cache-only. "patched", "pipeline_module_missing" (no Kokoro model loaded yet), or
// "already_patched" on every later call. Never "huggingface_hub_missing": the hub client is
// built into the engine.
std::string _patch_kokoro_runtime_fast_fail();

}  // namespace detail
}  // namespace ondara::sidecar::adapters
