#pragma once
// The settings routes: GET and POST "/v1/settings/speech-generation", the stored defaults of
// automatic speech segmentation.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_settings_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
