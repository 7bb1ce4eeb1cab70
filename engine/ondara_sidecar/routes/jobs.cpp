#include "ondara_sidecar/routes/jobs.hpp"

#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::routes {
namespace {

jobs::Job existing_job(const std::string& job_id) {
  std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job) jobs::raise_job_not_found(job_id);
  return std::move(*job);
}

http::Response get_activity(http::Request&) {
  const auto counts = persistence::get_default_state_store().active_job_counts();
  nlohmann::ordered_json body = counts.to_json();
  body["active"] = counts.queued + counts.processing + counts.paused;
  return http::Response::json(body);
}

constexpr const char* kDownloadTask = "models.download";

// A model download job carries its live download snapshot.
http::Response get_job(http::Request& request) {
  const jobs::Job job = existing_job(request.path_param("job_id"));
  nlohmann::ordered_json body = job.to_json();
  if (job.task == kDownloadTask) {
    if (auto snapshot =
            model_downloads::default_model_download_manager().snapshot_for_job(job.id)) {
      body["download"] = std::move(*snapshot);
    }
  }
  return http::Response::json(body);
}

// A finished job stays as it is; the store refuses the change, so nothing is announced.
http::Response cancel_job(http::Request& request) {
  const std::string job_id = request.path_param("job_id");
  const jobs::Job job = existing_job(job_id);
  if (jobs::is_terminal_status(job.status)) return http::Response::json(job.to_json());
  if (job.task == kDownloadTask) {
    // The download's child is stopped and its partial files go with it.
    model_downloads::default_model_download_manager().cancel_download(job_id);
    return http::Response::json(existing_job(job_id).to_json());
  }
  jobs::JobChange change;
  change.status = jobs::JobStatus::CANCELED;
  const std::optional<jobs::Job> canceled = jobs::default_job_manager().update_job(job_id, change);
  if (!canceled) jobs::raise_job_not_found(job_id);
  // Waiting work leaves the inference queue; running work is told to stop.
  if (request.app) {
    const auto dispatcher = request.app->state<model_dispatch::ModelDispatcher>("model_dispatcher");
    if (dispatcher) dispatcher->cancel(job_id);
  }
  return http::Response::json(canceled->to_json());
}

}  // namespace

void register_job_routes(http::Application& app) {
  app.get("/v1/jobs/activity", get_activity);
  app.get("/v1/jobs/{job_id}", get_job);
  app.post("/v1/jobs/{job_id}/cancel", cancel_job);
}

}  // namespace ondara::sidecar::routes
