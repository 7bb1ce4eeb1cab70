#pragma once
// The settings routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_settings_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
