/*
 * Gives the two optional speech operations their default bodies: both throw std::logic_error
 * naming the engine's id, and an engine that supports an operation overrides it.
 */
#include "ondara_sidecar/adapters/tts.hpp"

#include <stdexcept>

namespace ondara::sidecar::adapters {

TTSSegmentResult TTSAdapter::generate_segments(const std::vector<TTSRequest>&) {
  throw std::logic_error("speech adapter " + id_ + " has no segment generation");
}

support::Stream<TTSStreamChunk> TTSAdapter::generate_stream(const TTSRequest&) {
  throw std::logic_error("speech adapter " + id_ + " has no stream generation");
}

}  // namespace ondara::sidecar::adapters
