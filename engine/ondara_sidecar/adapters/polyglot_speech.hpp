#pragma once
// The MLX multilingual speech engines, OmniVoice and VoxCPM, on one shared base: a model map
// "_models" keyed by model reference under a re-entrant lock, model loading with its failure
// mapping, request checks, the audio check and WAV encoding, and the generation failures. They
// are registered under the ids of the torch-runtime modules (omnivoice_speech, voxcpm_speech).

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/model_defaults.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

// The model references VoxCPM and OmniVoice load when neither the request nor the configuration
// names another.
using model_defaults::DEFAULT_MLX_OMNIVOICE_MODEL;
using model_defaults::DEFAULT_MLX_VOXCPM_MODEL;

struct MLXOmniVoiceConfig {
  std::string model = DEFAULT_MLX_OMNIVOICE_MODEL;
  std::string language = "en";

  std::string to_text() const;
  bool operator==(const MLXOmniVoiceConfig&) const = default;
};

struct MLXVoxCPMConfig {
  std::string model = DEFAULT_MLX_VOXCPM_MODEL;
  std::string default_voice = "default";

  std::string to_text() const;
  bool operator==(const MLXVoxCPMConfig&) const = default;
};

// How an adapter reaches the runtime's loader of its family, asked at every load; an empty
// loader means the runtime is not installed. The second argument is the loader's strict option
// (the adapters load with it on: a weight that no parameter takes is refused).
template <class M>
using MLXLoader = std::function<std::shared_ptr<M>(const std::filesystem::path&, bool strict)>;
template <class M>
using MLXLoaderBinding = std::function<MLXLoader<M>()>;

// What VoxCPM and OmniVoice share. `M` is the runtime's model type of the family.
template <class M>
class SharedMLXTTSAdapter : public TTSAdapter, public model_keeper::ResidentOwner {
 public:
  using Model = std::shared_ptr<M>;

  // The model for `model_ref`, from the map or loaded now, inside a residency loading lease and
  // a "model_load" span (attribute cache_hit). Call with lock() held.
  Model load_model(const std::string& model_ref);
  // Refuses a voice other than "default" and a reference clip without a transcript.
  virtual void validate_request(const TTSRequest& request) const;
  // One WAV file of the chunks at the first chunk's rate, each sped up by `speed`; throws
  // std::invalid_argument for no chunks or a chunk that is empty, silent or not finite.
  static TTSResult encode_result(const std::vector<model_runtime::GenerationResult>& results,
                                 double speed = 1.0);
  // Logs the failure ("<id> MLX generation failed") and builds the error that replaces it;
  // throws "metal_unavailable" itself for a Metal device failure.
  OndaraError generation_error(std::exception_ptr failure) const;
  // The effective model reference of a request.
  std::string model_ref_of(const TTSRequest& request) const;

  sync::RecursiveLock& lock() { return lock_; }

  // Model residency.
  std::optional<std::string> id() const override { return TTSAdapter::id(); }
  sync::OwnerLock* own_lock() override { return &lock_; }
  std::optional<std::vector<std::string>> model_map_keys() const override;
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 protected:
  SharedMLXTTSAdapter(std::string id, std::string default_model, MLXLoaderBinding<M> loader);

  // The generation sequence: the request checked, then with lock() held its model loaded and
  // `body(model)` guarded.
  template <class Body>
  TTSResult generate_with_model(const TTSRequest& request, Body&& body) {
    validate_request(request);
    const std::lock_guard guard(lock_);
    const Model model = load_model(model_ref_of(request));
    return guarded([&] { return body(*model); });
  }
  // `body()`; an OndaraError passes, any other failure becomes generation_error.
  template <class Body>
  auto guarded(Body&& body) const {
    try {
      return body();
    } catch (const OndaraError&) {
      throw;
    } catch (...) {
      throw generation_error(std::current_exception());
    }
  }

 private:
  Model load_model_now(const std::string& model_ref);

  std::string default_model_;
  MLXLoaderBinding<M> loader_;
  sync::RecursiveLock lock_;  // held by a generation while it loads and uses a model
  ModelMap<M> models_;
};

// The residency keys of a call: ("_models", effective model reference) per request, in order.
template <class M>
std::vector<model_keeper::Key> _requested_model_keys(const SharedMLXTTSAdapter<M>& adapter,
                                                     const std::vector<TTSRequest>& requests);

class MLXVoxCPMSpeechAdapter final : public SharedMLXTTSAdapter<model_runtime::VoxCPMModel> {
 public:
  explicit MLXVoxCPMSpeechAdapter(MLXVoxCPMConfig config,
                                  MLXLoaderBinding<model_runtime::VoxCPMModel> loader = {});

  const MLXVoxCPMConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

  // The model's arguments for a request.
  static model_runtime::VoxCPMOptions generation_options(const TTSRequest& request);

 private:
  TTSResult generate_now(const TTSRequest& request);

  MLXVoxCPMConfig config_;
};

// (reference clip, transcript) -> its clone prompt, for one batch.
using ReferenceTokens = std::map<std::pair<std::string, std::optional<std::string>>,
                                 std::shared_ptr<const model_runtime::VoiceClonePrompt>>;

class MLXOmniVoiceSpeechAdapter final : public SharedMLXTTSAdapter<model_runtime::OmniVoiceModel> {
 public:
  explicit MLXOmniVoiceSpeechAdapter(MLXOmniVoiceConfig config,
                                     MLXLoaderBinding<model_runtime::OmniVoiceModel> loader = {});

  const MLXOmniVoiceConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }

  // Also refuses a description outside the voice-description grammar.
  void validate_request(const TTSRequest& request) const override;
  TTSResult generate(const TTSRequest& request) override;
  // One batch call of the model; execution "native". Two model references, or unequal steps
  // or CFG, are NativeSegmentsRefusal before anything loads.
  bool supports_segments() const override { return true; }
  TTSSegmentResult generate_segments(const std::vector<TTSRequest>& requests) override;

  // The model's arguments for a request; clone prompts come from (and go into) `reference_tokens`
  // when given.
  model_runtime::OmniVoiceOptions generation_options(
      const TTSRequest& request, const model_runtime::OmniVoiceModel& model,
      ReferenceTokens* reference_tokens = nullptr) const;

 private:
  TTSResult generate_now(const TTSRequest& request);
  TTSSegmentResult generate_segments_now(const std::vector<TTSRequest>& requests);

  MLXOmniVoiceConfig config_;
};

}  // namespace ondara::sidecar::adapters
