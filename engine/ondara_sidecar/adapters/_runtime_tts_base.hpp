#pragma once
// The base of the in-process runtime speech adapters: the loaded models by model reference, the
// lock held around every look-up and load, and the WAV result of generated samples.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

// `M` is the runtime's model type. Entries stay for the adapter's life unless a subclass hands
// them to the model keeper. There is no waveform conversion step: the runtimes hand back samples
// as host float vectors already, with nothing to detach or copy off a device.
template <class M>
class BaseRuntimeTTSAdapter : public TTSAdapter {
 public:
  using Model = std::shared_ptr<M>;

 protected:
  explicit BaseRuntimeTTSAdapter(std::string id) : TTSAdapter(std::move(id)) {}

  // Null when `model_ref` is not loaded.
  Model cached_model(const std::string& model_ref) const { return models_.find(model_ref); }
  void store_model(const std::string& model_ref, Model model) {
    models_.store(model_ref, std::move(model));
  }
  // One WAV file ("audio/wav", "wav") holding the audio of every result in order.
  static TTSResult _make_result(const std::vector<model_runtime::GenerationResult>& results,
                                std::int64_t sample_rate) {
    return TTSResult(encode_wav(results, static_cast<int>(sample_rate)), "audio/wav", "wav");
  }

  sync::PlainLock lock_;  // held around every look-up and load of models_
  ModelMap<M> models_;
};

}  // namespace ondara::sidecar::adapters
