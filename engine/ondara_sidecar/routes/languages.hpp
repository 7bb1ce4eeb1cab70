#pragma once
// The language routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_language_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
