#include "ondara_sidecar/routes/dialogues.hpp"

namespace ondara::sidecar::routes {

void register_dialogue_routes(http::Application&, const SpeechRouteDependencies&) {}

}  // namespace ondara::sidecar::routes
