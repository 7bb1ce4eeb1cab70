#pragma once
// The request audit routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_audit_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
