#include "ondara_sidecar/adapters/qwen3_speak.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"

namespace ondara::sidecar::adapters {
namespace {

std::string model_id_of(const std::string& mode) {
  if (mode == "custom_voice") return QWEN3_TTS_CUSTOM_VOICE_MODEL_ID;
  if (mode == "voice_design") return QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
  return QWEN3_TTS_MODEL_ID;
}

}  // namespace

std::string Qwen3TTSConfig::to_text() const {
  return record_text("Qwen3TTSConfig", {{"model", quoted_text(model)},
                                        {"mode", quoted_text(mode)},
                                        {"default_voice", quoted_text(default_voice)},
                                        {"lang_code", quoted_text(lang_code)}});
}

MLXAudioQwen3TTSAdapter::MLXAudioQwen3TTSAdapter(Qwen3TTSConfig config)
    : TTSAdapter(model_id_of(config.mode)), config_(std::move(config)) {}

TTSResult MLXAudioQwen3TTSAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("Qwen3-TTS speech", "tts.speech");
}

support::Stream<TTSStreamChunk> MLXAudioQwen3TTSAdapter::generate_stream(const TTSRequest&) {
  raise_engine_unavailable("Qwen3-TTS speech", "tts.speech");
}

}  // namespace ondara::sidecar::adapters
