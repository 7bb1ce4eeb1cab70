/*
 * Turns a caught exception into a job's stored error object and moves the job to failed. The
 * exception is rethrown locally so that the catch clauses can sort it by type: an OndaraError
 * keeps its own fields, while other failures are reduced to a fixed message. Both paths log before
 * the job manager is asked to write.
 */
#include "ondara_sidecar/jobs/job_failure.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;

// Without details the object ends after three keys, so its readers cannot count on "type",
// "retryable" or "status_code".
ordered_json engine_error_object(const OndaraError& error) {
  ordered_json object = {{"code", error.code()}, {"message", error.message()}};
  object["suggestion"] =
      error.suggestion().empty() ? ordered_json() : ordered_json(error.suggestion());
  if (error.details().is_null()) return object;
  // Details are stored as an array in either case: a single {"field": "x"} becomes [{"field":
  // "x"}].
  object["details"] =
      error.details().is_array() ? error.details() : ordered_json::array({error.details()});
  object["type"] = error.type();
  object["retryable"] = error.retryable();
  object["status_code"] = error.status_code();
  return object;
}

// The null test must come first, since rethrowing a null exception_ptr is undefined behavior.
std::string failure_text(const std::exception_ptr& error) {
  if (!error) return "no failure was given";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void update_job_error(const std::string& job_id, const std::exception_ptr& error,
                      const std::string& fallback_code, JobManager& manager) {
  const auto job = manager.get_job(job_id);
  // A failure arriving after cancellation is often just its consequence, so it is logged as
  // information and not stored. A missing job does not stop here and goes on to the update.
  if (job && job->status == JobStatus::CANCELED) {
    log::get()->info("job.error_ignored_after_cancel job_id={} code={}", job_id, fallback_code);
    return;
  }
  ordered_json object;
  try {
    // A null pointer is turned into an ordinary exception, which lands in the catch-all below and
    // gets the fallback code.
    if (!error) throw std::logic_error("no failure was given");
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    log::get()->error("job.failed job_id={} code={} message={} suggestion={}", job_id,
                      failure.code(), failure.message(),
                      failure.suggestion().empty() ? "-" : failure.suggestion());
    object = engine_error_object(failure);
  } catch (...) {
    // The failure's own text may hold paths or library messages: it stays in the log.
    log::get()->error("job.failed job_id={} code={} message={}", job_id, fallback_code,
                      failure_text(error));
    object = {{"code", fallback_code},
              {"message", "Unexpected Ondara service error."},
              {"suggestion", "Check sidecar logs."}};
  }
  manager.update_job(job_id, {.status = JobStatus::FAILED, .error = std::move(object)});
}

}  // namespace ondara::sidecar::jobs
