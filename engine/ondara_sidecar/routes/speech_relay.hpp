#pragma once
// The streamed speech routes.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/routes/speech_common.hpp"

namespace ondara::sidecar::routes {

// Serves no route yet.
void register_streaming_speech_routes(http::Application& app, const SpeechRouteDependencies& deps);

}  // namespace ondara::sidecar::routes
