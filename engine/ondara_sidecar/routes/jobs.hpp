#pragma once
// The job routes.

#include <string>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /v1/jobs/activity: {"queued", "processing", "paused", "active"} counts.
// GET /v1/jobs/{job_id}: the job, or 404 "job_not_found".
// POST /v1/jobs/{job_id}/cancel: the job marked canceled (a finished job unchanged), or 404.
void register_job_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
