#pragma once
// The storage management routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_storage_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
