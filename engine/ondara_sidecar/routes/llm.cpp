#include "ondara_sidecar/routes/llm.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_llm_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
