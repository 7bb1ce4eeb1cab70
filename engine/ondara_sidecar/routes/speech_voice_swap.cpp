#include "ondara_sidecar/routes/speech_voice_swap.hpp"

namespace ondara::sidecar::routes {

void register_voice_swap_routes(http::Application&, const SpeechRouteDependencies&) {}

}  // namespace ondara::sidecar::routes
