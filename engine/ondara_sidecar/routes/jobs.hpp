#pragma once
// The job routes.

#include <string>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /v1/jobs/activity: {"queued", "processing", "paused", "active"} counts.
// GET /v1/jobs/{job_id}: the job, or 404 "job_not_found".
// POST /v1/jobs/{job_id}/cancel: the job marked canceled (a finished job unchanged), or 404.
void register_job_routes(http::Application& app);

namespace detail {

// The 404 of a job id that names no job.
[[noreturn]] void raise_job_not_found(const std::string& job_id);

}  // namespace detail
}  // namespace ondara::sidecar::routes
