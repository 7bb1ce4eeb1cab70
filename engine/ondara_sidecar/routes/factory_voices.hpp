#pragma once
// The factory voice routes.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_factory_voice_routes(http::Application& app,
                                   app_providers::CurrentConfig current_config,
                                   app_providers::CurrentTTSAdapters current_tts_adapters);

}  // namespace ondara::sidecar::routes
