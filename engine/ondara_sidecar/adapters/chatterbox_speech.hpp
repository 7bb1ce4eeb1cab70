#pragma once
// The Chatterbox speech engines on the model runtime: Turbo (English only) and Multilingual.
// Both accept only the voice "default" and imitate a speaker through a reference clip.

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/adapters/_runtime_tts_base.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char CHATTERBOX_TURBO_MODEL_ID[] = "chatterbox-turbo";
inline constexpr char CHATTERBOX_MULTILINGUAL_MODEL_ID[] = "chatterbox-multilingual";
inline constexpr char DEFAULT_CHATTERBOX_TURBO_MODEL[] = "mlx-community/chatterbox-turbo-8bit";
inline constexpr char DEFAULT_CHATTERBOX_MULTILINGUAL_MODEL[] = "mlx-community/chatterbox-8bit";

// The languages each engine accepts, as the shared language table lists them for its model id.
extern const std::vector<std::string>& CHATTERBOX_TURBO_LANGUAGES;
extern const std::vector<std::string>& CHATTERBOX_MULTILINGUAL_LANGUAGES;

struct ChatterboxTurboConfig {
  std::string model = DEFAULT_CHATTERBOX_TURBO_MODEL;
  std::string language = "en";  // used when a request gives none or asks for "auto"

  std::string to_text() const;
  bool operator==(const ChatterboxTurboConfig&) const = default;
};

struct ChatterboxMultilingualConfig {
  std::string model = DEFAULT_CHATTERBOX_MULTILINGUAL_MODEL;
  std::string language = "en";

  std::string to_text() const;
  bool operator==(const ChatterboxMultilingualConfig&) const = default;
};

// The runtime base whose models are also the model keeper's: the keeper drops entries with the
// adapter's own lock held, so a model never goes while a look-up or load runs.
class ResidentRuntimeTTSAdapter : public BaseRuntimeTTSAdapter<model_runtime::SpeechModel>,
                                  public model_keeper::ResidentOwner {
 public:
  // The engine id (TTSAdapter::id()), as the keeper records the adapter.
  std::optional<std::string> id() const override { return TTSAdapter::id(); }
  sync::PlainLock* own_lock() override { return &lock_; }
  std::optional<std::vector<std::string>> model_map_keys() const override;
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 protected:
  explicit ResidentRuntimeTTSAdapter(std::string id) : BaseRuntimeTTSAdapter(std::move(id)) {}
};

// How an adapter reaches the runtime's Chatterbox loader; empty when the runtime lacks it.
using ChatterboxLoaderBinding = std::function<model_runtime::SpeechLoader()>;

// What the two engines share. Generation checks instructions, voice and language before any
// model is loaded.
class MLXChatterboxSpeechAdapter : public ResidentRuntimeTTSAdapter {
 public:
  const std::string& model_id() const { return TTSAdapter::id(); }
  const std::vector<std::string>& language_codes() const { return language_codes_; }

  // Runs inside a residency lease of the adapter (which must be owned by a shared_ptr).
  TTSResult generate(const TTSRequest& request) override;
  // The loaded model for `model_ref` (absent or empty: the configured model), from the cache
  // or loaded now, inside a residency lease.
  Model _load_model(const std::optional<std::string>& model_ref = std::nullopt);

  // The code to generate in, one of language_codes(); OndaraError "unsupported_language" (400)
  // otherwise.
  std::string _resolve_language(const std::optional<std::string>& language) const;
  // "default", the only voice; OndaraError "unsupported_voice" (400) for any other.
  std::string _resolve_voice(const std::string& voice) const;
  // "Chatterbox Turbo" or "Chatterbox Multilingual".
  std::string _display_name() const;
  // The request's sampling options that the model's generate declares; pace (as cfg_weight)
  // and exaggeration only on the multilingual engine.
  model_runtime::SamplingOptions _sampling_kwargs(const model_runtime::SpeechModel& model,
                                                  const TTSRequest& request) const;

  using LogField = adapters::LogField;

  // Writes "<model id with '_' for '-'>.<event> name=value ..." as one flushed line to the
  // engine's standard output.
  void _emit_runtime_log(std::string_view event, std::initializer_list<LogField> fields) const;

 protected:
  MLXChatterboxSpeechAdapter(std::string model_id, std::string default_model,
                             std::string default_language,
                             const std::vector<std::string>& language_codes,
                             ChatterboxLoaderBinding loader);

 private:
  TTSResult generate_now(const TTSRequest& request);
  std::vector<model_runtime::GenerationResult> run_generation(model_runtime::SpeechModel& model,
                                                              const TTSRequest& request,
                                                              const std::string& lang_code) const;
  OndaraError insufficient_memory(std::exception_ptr cause) const;
  Model load_model_now(const std::optional<std::string>& model_ref);
  Model run_load(const model_runtime::SpeechLoader& loader, const std::string& model_ref,
                 const std::string& path) const;
  OndaraError load_error(std::exception_ptr failure, const std::string& model_ref) const;

  std::string default_model_;
  std::string default_language_;
  const std::vector<std::string>& language_codes_;
  ChatterboxLoaderBinding loader_;
};

class ChatterboxTurboTTSAdapter final : public MLXChatterboxSpeechAdapter {
 public:
  explicit ChatterboxTurboTTSAdapter(ChatterboxTurboConfig config,
                                     ChatterboxLoaderBinding loader = {});

  const ChatterboxTurboConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }

 private:
  ChatterboxTurboConfig config_;
};

class ChatterboxMultilingualTTSAdapter final : public MLXChatterboxSpeechAdapter {
 public:
  explicit ChatterboxMultilingualTTSAdapter(ChatterboxMultilingualConfig config,
                                            ChatterboxLoaderBinding loader = {});

  const ChatterboxMultilingualConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }

 private:
  ChatterboxMultilingualConfig config_;
};

namespace detail {

// The single-file download `hub_download` made cache-only: always `local_files_only`, the
// managed cache unless the call names one. When the download fails, a file lying directly in
// the cache folder under the call's named `filename` answers instead (logged); otherwise the
// failure passes on.
std::string cache_only_hub(const hub_client::HubOperation& hub_download,
                           const std::string& managed_cache_dir, const hub_client::HubCall& call);
// The snapshot download made cache-only: a snapshot of the repository (named `repo_id`, else the
// first positional argument) found in the managed cache answers without calling
// `snapshot_download`; otherwise it is called with `local_files_only` and the managed cache
// unless the call names one.
std::string cache_only_snapshot(const hub_client::HubOperation& snapshot_download,
                                const std::string& managed_cache_dir,
                                const hub_client::HubCall& call);

// Once per process, at the first Chatterbox load: makes the hub client answer from the managed
// model cache only and wraps the runtime's Chatterbox post-load hook in safe_hook. Gives
// "patched" the first time and "already_patched" ever after, also when the first attempt
// failed halfway.
std::string patch_s3tokenizer_fast_fail();
bool s3tokenizer_patched();
// Runs `previous`; when it fails, logs a warning and keeps `model` as it is.
std::shared_ptr<model_runtime::SpeechModel> safe_hook(
    const model_runtime::chatterbox::PostLoadHook& previous,
    std::shared_ptr<model_runtime::SpeechModel> model, const std::filesystem::path& path);

// The rate of a generation (`results` non-empty): the first result's rate when present and
// non-zero, else the model's `sample_rate` (which may be absent or 0), else 24000.
std::int64_t _sample_rate_for_results(const std::vector<model_runtime::GenerationResult>& results,
                                      const model_runtime::SpeechModel& model);

// The text of a runtime log line (without the line break).
std::string runtime_log_line(std::string_view model_id, std::string_view event,
                             std::initializer_list<MLXChatterboxSpeechAdapter::LogField> fields);

}  // namespace detail
}  // namespace ondara::sidecar::adapters
