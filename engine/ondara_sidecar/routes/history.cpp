#include "ondara_sidecar/routes/history.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_history_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
