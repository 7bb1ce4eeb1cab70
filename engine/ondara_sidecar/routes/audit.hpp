#pragma once
// The request audit routes: GET /v1/audit/requests (a page, newest first), /v1/audit/callers,
// /v1/audit/summary, and POST /v1/audit/purge.

#include <cstdint>
#include <optional>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/store/store_audit.hpp"

namespace ondara::sidecar::routes {

struct AuditPageQuery {
  std::int64_t limit = 50;
  persistence::RequestAuditFilter filter{};
};

// The query of a listing: limit 1..200 (default 50), the filters, meaningful_only as a boolean
// word. Anything else raises http::ValidationError (422).
AuditPageQuery _audit_page_query(const http::Request& request);

// The purge body's retention_days (0..3650); absent for an empty body, a missing member or
// null. Anything else raises http::ValidationError (422).
std::optional<std::int64_t> _requested_retention_days(http::Request& request);

void register_audit_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
