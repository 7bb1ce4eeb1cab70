#include "ondara_sidecar/routes/job_events.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_job_event_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
