#pragma once
// A job's failure as its stored error object.

#include <exception>
#include <string>

#include "ondara_sidecar/jobs/jobs.hpp"

namespace ondara::sidecar::jobs {

// Marks the job failed with the error object of `error`: an OndaraError gives its code, message
// and suggestion (null when it has none) and, with details, "details", "type", "retryable",
// "status_code"; any other failure `fallback_code` with a generic message, its own text going
// only to the engine log. A cancelled job stays cancelled. Failures of the job manager propagate.
void update_job_error(const std::string& job_id, const std::exception_ptr& error,
                      const std::string& fallback_code = "internal_error",
                      JobManager& manager = default_job_manager());

}  // namespace ondara::sidecar::jobs
