#pragma once
// The request audit routes: GET /v1/audit/requests (a page, newest first), /v1/audit/callers,
// /v1/audit/summary, and POST /v1/audit/purge.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_audit_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
