#include "ondara_sidecar/routes/sketch_routes.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_transcript_draft_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
