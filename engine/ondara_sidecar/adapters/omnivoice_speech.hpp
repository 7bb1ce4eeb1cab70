#pragma once
// The OmniVoice torch-runtime engine: its model id and settings, the in-process adapter that
// loads the model on the runtime of "tts-omnivoice" and generates one request or a list of
// segments in one model call, and the client adapter that runs every call in a fresh
// `ondara_sidecar.omnivoice_child` worker.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/torch_facet.hpp"
#include "ondara_sidecar/adapters/_runtime_tts_base.hpp"
#include "ondara_sidecar/adapters/_worker_exchange.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char OMNIVOICE_MODEL_ID[] = "omnivoice";
inline constexpr char DEFAULT_OMNIVOICE_MODEL[] = "k2-fsa/OmniVoice";
inline constexpr double OMNIVOICE_CHILD_BASE_TIMEOUT_SECONDS = 300.0;
inline constexpr double OMNIVOICE_CHILD_PER_REQUEST_TIMEOUT_SECONDS = 60.0;
inline constexpr double OMNIVOICE_CHILD_MAX_TIMEOUT_SECONDS = 3600.0;
// "auto", ten language codes, "600+".
extern const std::vector<std::string> OMNIVOICE_LANGUAGE_HINTS;

struct OmniVoiceConfig {
  std::string model = DEFAULT_OMNIVOICE_MODEL;
  std::string language = "en";

  std::string to_text() const;
  bool operator==(const OmniVoiceConfig&) const = default;
};

namespace omnivoice {

using Model = std::shared_ptr<model_runtime::torch_facet::OmniVoiceModel>;

// The torch runtime as the adapter reaches it (tests script it).
struct TorchFacet {
  std::function<bool()> torch_importable;
  std::function<bool()> cuda_is_available;
  // Absent: `backends.mps` or its `is_available` is missing.
  std::function<std::optional<bool>()> mps_is_available;
  std::function<Model(const std::string& source, const std::string& device_map,
                      std::optional<model_runtime::torch_facet::DType> dtype)>
      from_pretrained;
};
// The runtime stand-in; `torch` through the module table.
TorchFacet default_facet();

// "cuda", "mps" or "cpu".
std::string detect_device(const TorchFacet& facet);
// "cuda" -> "cuda:0"; anything else unchanged.
std::string omnivoice_device_map(const std::string& device);
// from_pretrained with device_map and dtype (float16 on CUDA, float32 elsewhere, none without
// torch) inside the model-load environment; once more without dtype on ArgumentTypeError.
Model load_omnivoice_model(const TorchFacet& facet, const std::string& resolved_model_path);

// "omnivoice.<event> name=value ...", line breaks in values written as \n and \r.
std::string runtime_log_line(std::string_view event, std::initializer_list<LogField> fields);

// min(300 + 60 n, 3600) seconds, n the count of `requests` when it is a non-empty array, else 1.
double child_timeout_seconds(const nlohmann::ordered_json& payload);

}  // namespace omnivoice

// Not a model-keeper resident: a loaded model stays for the adapter's life.
class OmniVoiceSpeechAdapter
    : public BaseRuntimeTTSAdapter<model_runtime::torch_facet::OmniVoiceModel> {
 public:
  explicit OmniVoiceSpeechAdapter(OmniVoiceConfig config,
                                  omnivoice::TorchFacet facet = omnivoice::default_facet());

  const OmniVoiceConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }
  bool supports_segments() const override { return true; }

  TTSResult generate(const TTSRequest& request) override;
  TTSSegmentResult generate_segments(const std::vector<TTSRequest>& requests) override;

  // The model of `model_ref` (absent or empty: the configured model), loaded on first use.
  omnivoice::Model load_model(const std::optional<std::string>& model_ref = std::nullopt);
  std::optional<std::string> resolve_language(const std::optional<std::string>& language) const;
  // The voice when it is exactly "default"; otherwise OndaraError "unsupported_voice".
  const std::string& resolve_voice(const std::string& voice) const;
  // The references loaded so far, in load order.
  std::vector<std::string> loaded_references() const { return models_.keys(); }

 private:
  std::string effective_reference(const TTSRequest& request) const;
  int sample_rate_of(const omnivoice::Model& model) const;

  OmniVoiceConfig config_;
  omnivoice::TorchFacet facet_;
};

// The worker request object of one request (17 members; response_format and the clone prompt
// are not sent).
nlohmann::ordered_json omnivoice_request_payload(const TTSRequest& request);
// The audio of a worker result; OndaraError "omnivoice_child_invalid_response".
std::string omnivoice_required_worker_audio_bytes(const nlohmann::ordered_json& payload);

// What the client's worker runs use; tests replace them.
struct OmniVoiceWorkerSeams {
  worker_exchange::CommandBuilder command = worker_exchange::default_command_builder();
  std::function<double(const nlohmann::ordered_json& payload)> timeout_seconds =
      omnivoice::child_timeout_seconds;
  std::size_t max_output_bytes = std::size_t{512} << 20;
};

// Runs one worker in `mode` and returns its `result` object, or raises OndaraError.
nlohmann::ordered_json run_omnivoice_child(const std::string& mode,
                                           const nlohmann::ordered_json& payload,
                                           const OmniVoiceWorkerSeams& seams = {});

class OmniVoiceSubprocessTTSAdapter : public TTSAdapter {
 public:
  explicit OmniVoiceSubprocessTTSAdapter(OmniVoiceConfig config, OmniVoiceWorkerSeams seams = {});

  const OmniVoiceConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }
  bool supports_segments() const override { return true; }

  TTSResult generate(const TTSRequest& request) override;
  TTSSegmentResult generate_segments(const std::vector<TTSRequest>& requests) override;

 private:
  nlohmann::ordered_json config_payload() const;

  OmniVoiceConfig config_;
  OmniVoiceWorkerSeams seams_;
};

}  // namespace ondara::sidecar::adapters
