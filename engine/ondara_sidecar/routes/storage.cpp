#include "ondara_sidecar/routes/storage.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_storage_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
