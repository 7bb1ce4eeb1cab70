#include "ondara_sidecar/routes/audit.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_audit_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
