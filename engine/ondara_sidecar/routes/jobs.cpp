#include "ondara_sidecar/routes/jobs.hpp"

#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/jobs.hpp"

namespace ondara::sidecar::routes {
namespace {

http::Response get_job(http::Request& request) {
  const std::string job_id = request.path_param("job_id");
  const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job) {
    OndaraErrorArgs error;
    error.code = "job_not_found";
    error.message = "Job '" + job_id + "' was not found.";
    error.status_code = 404;
    error.suggestion = "Check the job id, or list the jobs and try again.";
    throw OndaraError(std::move(error));
  }
  return http::Response::json(job->to_json());
}

}  // namespace

void register_job_routes(http::Application& app) { app.get("/v1/jobs/{job_id}", get_job); }

}  // namespace ondara::sidecar::routes
