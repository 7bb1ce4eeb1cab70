#pragma once
// The speech routes: synchronous, job and streamed speech, voice conversion jobs and dialogue
// projects.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/routes/speech_common.hpp"

namespace ondara::sidecar::routes {

void register_speech_routes(http::Application& app, const SpeechRouteDependencies& dependencies);

}  // namespace ondara::sidecar::routes
