#pragma once
// The job event stream route.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_job_event_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
