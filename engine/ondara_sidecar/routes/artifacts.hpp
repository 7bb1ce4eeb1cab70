#pragma once
// The artifact routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_artifact_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
