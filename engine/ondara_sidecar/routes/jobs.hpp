#pragma once
// The job routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /v1/jobs/{job_id}: the job as the API returns it, or 404 "job_not_found".
void register_job_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
