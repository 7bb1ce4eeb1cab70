#include "ondara_sidecar/routes/speech_relay.hpp"

namespace ondara::sidecar::routes {

void register_streaming_speech_routes(http::Application&, const SpeechRouteDependencies&) {}

}  // namespace ondara::sidecar::routes
