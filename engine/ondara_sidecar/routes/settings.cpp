#include "ondara_sidecar/routes/settings.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_settings_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
