#include "ondara_sidecar/routes/artifacts.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_artifact_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
