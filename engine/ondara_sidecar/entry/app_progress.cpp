/*
 * Moves a job's progress forward on a timer while nothing measures it. start_pump makes the first
 * write on the caller's thread and then starts a thread that runs pump, which calls tick once per
 * interval until the stop event is set or tick reports that the job has left the running states.
 * The job record is reached only through JobAccess, and the handle returned to the caller shares
 * the stop event with the thread.
 */
#include "ondara_sidecar/entry/app_progress.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::app_progress {
namespace {

constexpr double kStepFraction = 0.12;
constexpr double kMinimumStep = 1.0;
constexpr const char* kThreadPrefix = "ondara-job-progress-";

// A job still queued counts as running, so a tick can move it to processing.
bool is_running(const std::string& status) {
  return status == jobs::JobStatus::QUEUED || status == jobs::JobStatus::PROCESSING;
}

// One tick: false when the pump should end. The write applies only while the job is still
// queued or processing when it is made, so a pause or an end committed after the read stays.
bool tick(const detail::JobAccess& access, const std::string& job_id, double& progress,
          double max_progress) {
  const std::optional<jobs::Job> job = access.get_job(job_id);
  if (!job || !is_running(job->status)) return false;
  // The job's own report wins when it is higher: with 20 kept here and 50 in the job, the next
  // step starts from 50.
  progress = next_progress(std::max(progress, job->progress), max_progress);
  jobs::JobChange change;
  change.status = jobs::JobStatus::PROCESSING;
  change.progress = progress;
  change.only_if_status =
      std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING};
  const std::optional<jobs::Job> written = access.update_job(job_id, change);
  // A refused write is recognised by the status that comes back, and it ends the pump.
  return written && written->status == jobs::JobStatus::PROCESSING;
}

// The wait comes before the tick, since start_pump has already written the initial value. An error
// from a tick ends the pump with a warning and leaves the job as it stands.
void pump(const detail::JobAccess& access, const std::string& job_id,
          const progress::PumpOptions& options, const threads::StopEvent& stop) {
  double progress = options.initial_progress;
  try {
    while (!stop.wait_for(options.interval_seconds)) {
      if (!tick(access, job_id, progress, options.max_progress)) return;
    }
  } catch (const std::exception& error) {
    log::get()->warn("job_progress.pump_failed job_id={} error={}", job_id, error.what());
  }
}

}  // namespace

double next_progress(double progress, double max_progress) {
  if (progress >= max_progress) return progress;
  // With a ceiling of 90, 0 goes to 10.8 and then to 20.304. From 85 the 12 % would be 0.6, so the
  // minimum applies and gives 86; from 89.5 the result is cut to 90.
  const double step = std::max(kMinimumStep, (max_progress - progress) * kStepFraction);
  return std::min(max_progress, progress + step);
}

progress::PumpHandle start_indeterminate_job_progress(const std::string& job_id,
                                                      const progress::PumpOptions& options) {
  return detail::start_pump(detail::manager_access(jobs::default_job_manager()), job_id, options);
}

namespace detail {

// Both functions hold a reference to the manager, so it must outlive every pump started with them.
JobAccess manager_access(jobs::JobManager& manager) {
  return {[&manager](const std::string& id) { return manager.get_job(id); },
          [&manager](const std::string& id, const jobs::JobChange& change) {
            return manager.update_job(id, change);
          }};
}

progress::PumpHandle start_pump(JobAccess access, const std::string& job_id,
                                const progress::PumpOptions& options) {
  jobs::JobChange start;
  start.status = jobs::JobStatus::PROCESSING;
  start.progress = options.initial_progress;
  access.update_job(job_id, start);
  auto stop = std::make_shared<threads::StopEvent>();
  // The thread outlives this call, so it owns its copies of the access functions, id and options,
  // and a share of the stop event. An id shorter than 8 characters is used whole in the name.
  auto thread = std::make_shared<threads::NamedThread>(
      kThreadPrefix + job_id.substr(0, 8), [access = std::move(access), job_id, options, stop] {
        pump(access, job_id, options, *stop);
      });
  return {std::move(stop), std::move(thread)};
}

}  // namespace detail
}  // namespace ondara::sidecar::app_progress
