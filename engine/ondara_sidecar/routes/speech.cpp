#include "ondara_sidecar/routes/speech.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_speech_routes(http::Application&, const SpeechRouteDependencies&) {}

}  // namespace ondara::sidecar::routes
