#pragma once
// The job progress pump: while a model runs without measured progress, a thread marks the job
// processing and raises its progress in shrinking steps toward a ceiling, never lowering what the
// job reports itself. It ends when its stop event is set or the job leaves queued/processing.

#include <functional>
#include <optional>
#include <string>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/progress.hpp"

namespace ondara::sidecar::app_progress {

// Starts a pump for the job through default_job_manager(): the thread
// "ondara-job-progress-<first 8 characters of the id>". The initial write's error reaches the
// caller, and no thread is started then.
progress::PumpHandle start_indeterminate_job_progress(const std::string& job_id,
                                                      const progress::PumpOptions& options = {});

// The step after `progress`: 12 % of the distance to the ceiling, at least 1.0, never past it;
// a value at or above the ceiling stays as it is.
double next_progress(double progress, double max_progress);

namespace detail {

// The job operations the pump uses; tests put their own in.
struct JobAccess {
  std::function<std::optional<jobs::Job>(const std::string&)> get_job;
  std::function<std::optional<jobs::Job>(const std::string&, const jobs::JobChange&)> update_job;
};

JobAccess manager_access(jobs::JobManager& manager);

progress::PumpHandle start_pump(JobAccess access, const std::string& job_id,
                                const progress::PumpOptions& options);

}  // namespace detail
}  // namespace ondara::sidecar::app_progress
