#include "ondara_sidecar/adapters/chatterbox_speech.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"

namespace ondara::sidecar::adapters {

std::string ChatterboxTurboConfig::to_text() const {
  return record_text("ChatterboxTurboConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

std::string ChatterboxMultilingualConfig::to_text() const {
  return record_text("ChatterboxMultilingualConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

ChatterboxTurboTTSAdapter::ChatterboxTurboTTSAdapter(ChatterboxTurboConfig config)
    : TTSAdapter(CHATTERBOX_TURBO_MODEL_ID), config_(std::move(config)) {}

TTSResult ChatterboxTurboTTSAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("Chatterbox Turbo speech", "tts.speech");
}

ChatterboxMultilingualTTSAdapter::ChatterboxMultilingualTTSAdapter(
    ChatterboxMultilingualConfig config)
    : TTSAdapter(CHATTERBOX_MULTILINGUAL_MODEL_ID), config_(std::move(config)) {}

TTSResult ChatterboxMultilingualTTSAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("Chatterbox Multilingual speech", "tts.speech");
}

}  // namespace ondara::sidecar::adapters
