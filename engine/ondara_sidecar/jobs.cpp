/*
 * Turns job requests into reads and writes of the state store and rebuilds Job values from the
 * records that come back. One mutex is held around each store call except the one in
 * find_submission, so a check and the write that depends on it cannot be split by another caller
 * of the same manager. Nothing is cached: the store is the only state besides that mutex.
 * Reconciliation goes through the public list and update calls, which lock for themselves.
 */
#include "ondara_sidecar/jobs.hpp"

#include <array>
#include <string_view>

#include "ondara_sidecar/ids.hpp"
#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/timefmt.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;

// Tasks whose own recovery decides what becomes of an interrupted job.
constexpr std::array<std::string_view, 4> kReconcileExemptTasks = {
    "models.download", "runtime.install", "tts.audiobook", "audio.audiobook.export"};

// Whole-text match: "tts.audiobook" is exempt, while "tts.audiobook.part" would not be.
bool reconcile_exempt(const std::string& task) {
  for (const auto exempt : kReconcileExemptTasks) {
    if (task == exempt) return true;
  }
  return false;
}

ordered_json interrupted_error() {
  return {{"code", "job_interrupted"},
          {"message", "The vezuv evezir stopped before this job finished."},
          {"retryable", true},
          {"suggestion", "Submit the task again to retry."}};
}

// An absent result or error becomes JSON null, so readers of a Job test is_null() and never an
// optional. The status text is copied unchecked.
Job job_from_record(const persistence::PersistedJobRecord& record) {
  Job job;
  job.id = record.id;
  job.task = record.task;
  job.status = record.status;
  job.progress = record.progress;
  job.result = record.result.value_or(nullptr);
  job.error = record.error.value_or(nullptr);
  job.created_at = record.created_at;
  job.updated_at = record.updated_at;
  return job;
}

// The reverse mapping: JSON null becomes absent again. An empty object is not null and is stored
// as a value.
persistence::PersistedJobRecord record_from_job(const Job& job) {
  persistence::PersistedJobRecord record;
  record.id = job.id;
  record.task = job.task;
  record.status = job.status;
  record.progress = job.progress;
  if (!job.result.is_null()) record.result = job.result;
  if (!job.error.is_null()) record.error = job.error;
  record.created_at = job.created_at;
  record.updated_at = job.updated_at;
  return record;
}

// Builds the job in memory only; the caller stores it. Progress 0.0 and the null result and error
// come from Job's defaults, and one clock reading serves both times, so they start equal.
Job new_queued_job(const std::string& task) {
  Job job;
  job.id = ids::new_job_id();
  job.task = task;
  job.status = JobStatus::QUEUED;
  job.created_at = timefmt::unix_now();
  job.updated_at = job.created_at;
  return job;
}

}  // namespace

// Paused is not terminal, and neither is a status text this code does not know.
bool is_terminal_status(const std::string& status) {
  return status == JobStatus::COMPLETED || status == JobStatus::FAILED ||
         status == JobStatus::CANCELED;
}

// Result and error are given whole, as null when absent; the two times leave as text, not as the
// stored seconds.
ordered_json Job::to_json() const {
  return {{"id", id},
          {"task", task},
          {"status", status},
          {"progress", progress},
          {"result", result},
          {"error", error},
          {"created_at", timefmt::isoformat_utc(created_at)},
          {"updated_at", timefmt::isoformat_utc(updated_at)}};
}

// The default store is fetched once, at construction, and kept for the manager's lifetime.
JobManager::JobManager() : JobManager(persistence::get_default_state_store()) {}

// Only a reference is kept, so the store must outlive the manager.
JobManager::JobManager(persistence::StateStore& store) : store_(store) {}

Job JobManager::create_job(const std::string& task) {
  auto job = new_queued_job(task);
  std::lock_guard guard(mutex_);
  store_.upsert_job(record_from_job(job));
  // The job event bus announces the creation here, under the lock.
  return job;
}

std::optional<Job> JobManager::get_job(const std::string& job_id) {
  std::lock_guard guard(mutex_);
  const auto record = store_.get_job(job_id);
  if (!record) return std::nullopt;
  return job_from_record(*record);
}

std::optional<Job> JobManager::update_job(const std::string& job_id, const JobChange& change) {
  std::lock_guard guard(mutex_);
  // The status is read under the same lock as the write below. With only_if_status {"queued"} and
  // a stored "processing", the caller gets an absent result and nothing is written.
  if (change.only_if_status) {
    const auto stored = store_.get_job(job_id);
    if (!stored || !change.only_if_status->contains(stored->status)) return std::nullopt;
  }
  // The values are matched by position, so their order must follow the store's update type. Absent
  // fields are passed on as absent, while the time is always given.
  const auto outcome = store_.update_active_job(
      job_id, {change.status, change.progress, change.result, change.error, timefmt::unix_now()});
  // The job event bus announces `outcome` here, under the lock.
  if (!outcome.applied) return std::nullopt;
  // Reached only for an applied change; the dereference relies on such an outcome carrying the
  // current record.
  return job_from_record(*outcome.current);
}

std::vector<Job> JobManager::list_jobs(const std::optional<std::set<std::string>>& tasks,
                                       const std::optional<std::set<std::string>>& statuses) {
  std::lock_guard guard(mutex_);
  const auto records = store_.load_filtered_jobs(tasks, statuses);
  std::vector<Job> jobs;
  jobs.reserve(records.size());
  for (const auto& record : records) jobs.push_back(job_from_record(record));
  return jobs;
}

// Works from a list taken once, then updates job by job. The lock is not held here because
// list_jobs and update_job each take it, and the mutex is not recursive. Paused jobs are outside
// the filter and stay paused.
void JobManager::reconcile_interrupted_jobs() {
  const auto interrupted =
      list_jobs(std::nullopt, std::set<std::string>{JobStatus::QUEUED, JobStatus::PROCESSING});
  for (const auto& job : interrupted) {
    if (reconcile_exempt(job.task)) continue;
    JobChange change;
    change.status = JobStatus::FAILED;
    change.error = interrupted_error();
    // The answer is dropped: a job that reached a terminal status since the list was read is
    // simply left as it is.
    update_job(job.id, change);
  }
}

std::optional<Job> JobManager::find_submission(const std::string& operation, const std::string& key,
                                               const std::string& fingerprint) {
  const auto record = store_.find_job_submission(operation, key, fingerprint);
  if (!record) return std::nullopt;
  return job_from_record(*record);
}

std::pair<Job, bool> JobManager::create_submission(const std::string& task,
                                                   const std::string& operation,
                                                   const std::string& key,
                                                   const std::string& fingerprint) {
  const auto job = new_queued_job(task);
  std::lock_guard guard(mutex_);
  // When the pair already has a receipt, the record returned is the earlier job's and the one
  // built above, with its new id, is discarded. Callers must use the returned job.
  const auto [record, created] =
      store_.create_job_submission(record_from_job(job), operation, key, fingerprint);
  // The job event bus announces the creation here, under the lock, only when `created`.
  return {job_from_record(record), created};
}

// Built on the first call; C++ makes that initialization happen once even when threads race to it.
JobManager& default_job_manager() {
  static JobManager manager;
  return manager;
}

}  // namespace ondara::sidecar::jobs
