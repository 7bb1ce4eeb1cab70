#include "ondara_sidecar/routes/languages.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_language_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
