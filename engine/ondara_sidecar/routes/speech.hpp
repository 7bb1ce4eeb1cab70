#pragma once
// The speech routes: synchronous, job and streamed speech, voice conversion jobs and dialogue
// projects.

#include <functional>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"

namespace ondara::sidecar::routes {

// Builds one bundle of `dependencies` and registers with it, in this order, the synchronous
// speech route, the speech job routes, the streamed speech routes, the voice-conversion route and
// the dialogue project routes; their handlers hold that bundle. A failing registrar ends the call
// with its failure; later ones do not run.
void register_speech_routes(http::Application& app,
                            const speech_common::SpeechRouteDependencies& dependencies);

namespace detail {

using SpeechRegistrar =
    std::function<void(http::Application&, const speech_common::SharedSpeechRouteDependencies&)>;

// The five registrars register_speech_routes runs, in order.
std::vector<SpeechRegistrar> speech_registrars();

// Runs `registrars` in order, each with `app` and `dependencies`.
void register_speech_route_groups(http::Application& app,
                                  const speech_common::SharedSpeechRouteDependencies& dependencies,
                                  const std::vector<SpeechRegistrar>& registrars);

}  // namespace detail
}  // namespace ondara::sidecar::routes
