#pragma once
// The model download and runtime install job routes.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::model_fetch_routes {

void register_model_fetch_routes(http::Application& app,
                                 app_providers::CurrentConfig current_config,
                                 app_providers::CurrentModels current_models);

}  // namespace ondara::sidecar::model_fetch_routes
