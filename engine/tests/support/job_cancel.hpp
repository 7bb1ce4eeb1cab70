#pragma once
// Cancelling a job from a test, as a client's cancel request would: through the job manager.

#include <string>

#include "ondara_sidecar/jobs/jobs.hpp"

namespace ondara::test {

// Sets the job's status to "canceled" through the job manager.
inline void cancel_job(const std::string& job_id) {
  sidecar::jobs::JobChange change;
  change.status = sidecar::jobs::JobStatus::CANCELED;
  sidecar::jobs::default_job_manager().update_job(job_id, change);
}

}  // namespace ondara::test
