#include "ondara_sidecar/routes/diagnostics.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_diagnostic_routes(http::Application&, app_providers::CurrentConfig) {}

}  // namespace ondara::sidecar::routes
