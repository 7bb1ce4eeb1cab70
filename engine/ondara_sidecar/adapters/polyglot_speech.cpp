#include "ondara_sidecar/adapters/polyglot_speech.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"

namespace ondara::sidecar::adapters {

std::string MLXOmniVoiceConfig::to_text() const {
  return record_text("MLXOmniVoiceConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

std::string MLXVoxCPMConfig::to_text() const {
  return record_text("MLXVoxCPMConfig", {{"model", quoted_text(model)},
                                         {"default_voice", quoted_text(default_voice)}});
}

MLXOmniVoiceSpeechAdapter::MLXOmniVoiceSpeechAdapter(MLXOmniVoiceConfig config)
    : TTSAdapter(OMNIVOICE_MODEL_ID), config_(std::move(config)) {}

TTSResult MLXOmniVoiceSpeechAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("OmniVoice speech", "tts.speech");
}

MLXVoxCPMSpeechAdapter::MLXVoxCPMSpeechAdapter(MLXVoxCPMConfig config)
    : TTSAdapter(VOXCPM_MODEL_ID), config_(std::move(config)) {}

TTSResult MLXVoxCPMSpeechAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("VoxCPM speech", "tts.speech");
}

}  // namespace ondara::sidecar::adapters
