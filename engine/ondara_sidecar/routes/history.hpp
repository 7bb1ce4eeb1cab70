#pragma once
// The operation history routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_history_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
