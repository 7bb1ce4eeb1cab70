#include "ondara_sidecar/adapters/chatterbox_swap.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"

namespace ondara::sidecar::adapters {

std::string ChatterboxSwapConfig::to_text() const {
  return record_text("ChatterboxSwapConfig", {{"model", quoted_text(model)}});
}

ChatterboxSwapAdapter::ChatterboxSwapAdapter(ChatterboxSwapConfig config)
    : VoiceSwapAdapter(CHATTERBOX_SWAP_MODEL_ID), config_(std::move(config)) {}

VoiceSwapResult ChatterboxSwapAdapter::convert(const VoiceSwapRequest&) {
  raise_engine_unavailable("Chatterbox voice conversion", "audio.voice_swap");
}

}  // namespace ondara::sidecar::adapters
