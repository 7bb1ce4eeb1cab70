/*
 * Carries job changes through the state store and announces them on the event bus. Creating and
 * updating hold one mutex across both the store write and the publish, so events follow the order
 * of the writes made through this manager. Changes committed to the store by another route are
 * announced afterwards through the announce_ methods, which take the same mutex and read the store
 * again. Methods ending in _unlocked take no lock themselves and rely on their caller holding it.
 */
#include "ondara_sidecar/jobs/jobs.hpp"

#include <array>
#include <string_view>

#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;
using persistence::PersistedJobUpdate;

// Tasks whose own recovery decides what becomes of an interrupted job.
constexpr std::array<std::string_view, 4> kReconcileExemptTasks = {
    "models.download", "runtime.install", "tts.audiobook", "audio.audiobook.export"};

// Compares the whole task name, so a longer name that merely begins with an exempt one is not
// exempt.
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

// A JSON null counts as absent, as in the store.
bool given(const std::optional<ordered_json>& value) { return value && !value->is_null(); }

// Absent result and error become JSON null, which lets the rest of the code treat both as plain
// JSON. Status texts are taken over without a check.
Job job_from_record(const PersistedJobRecord& record) {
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

// JSON null turns back into an absent field. This matters for events too, where has_result is read
// from the record's optional.
PersistedJobRecord record_from_job(const Job& job) {
  PersistedJobRecord record;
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

// Two clock readings: a new job's updated_at may lie a little after its created_at.
Job new_queued_job(const std::string& task) {
  // Nothing is stored or announced yet; both are left to the caller. Progress, result and error
  // keep the defaults of Job.
  Job job;
  job.id = ids::new_job_id();
  job.task = task;
  job.status = JobStatus::QUEUED;
  job.created_at = timefmt::unix_now();
  job.updated_at = timefmt::unix_now();
  return job;
}

// The kind of event a stored change deserves, or null for none.
const char* update_event_kind(const PersistedJobUpdate& outcome, const JobChange& requested) {
  // Both states are needed for a comparison; with either one missing there is nothing to announce.
  if (!outcome.previous || !outcome.current) return nullptr;
  // Tested before `applied`, so a status difference is announced even when the requested change
  // itself was not applied.
  if (outcome.previous->status != outcome.current->status) return task_events::EVENT_KIND_STATUS;
  if (!outcome.applied) return nullptr;
  // A result or error counts by being requested, not by differing from the old one. Progress 0.4
  // to 0.4 with a result gives a progress event; 0.4 to 0.4 with neither gives none.
  if (outcome.previous->progress != outcome.current->progress || given(requested.result) ||
      given(requested.error)) {
    return task_events::EVENT_KIND_PROGRESS;
  }
  return nullptr;
}

}  // namespace

// The string_view makes each comparison one of text, not of pointers. Paused and unknown texts are
// not terminal.
bool is_terminal_status(const std::string& status) {
  const std::string_view text = status;
  return text == JobStatus::COMPLETED || text == JobStatus::FAILED || text == JobStatus::CANCELED;
}

// Drops the top-level keys that start with an underscore: {"url": "a", "_tmp": 1} is shown as
// {"url": "a"}. Nested objects are copied whole, including such keys, and a result that is not an
// object passes unchanged.
ordered_json public_result(const ordered_json& result) {
  if (!result.is_object()) return result;
  ordered_json shown = ordered_json::object();
  for (auto it = result.begin(); it != result.end(); ++it) {
    if (!it.key().starts_with('_')) shown[it.key()] = it.value();
  }
  return shown;
}

// Only the result is filtered, and only in this copy; the Job and its stored record keep the
// underscore keys. Times stay numbers of seconds.
ordered_json Job::to_json() const {
  return {{"id", id},
          {"task", task},
          {"status", status},
          {"progress", progress},
          {"result", public_result(result)},
          {"error", error},
          {"created_at", created_at},
          {"updated_at", updated_at}};
}

JobManager::JobManager() = default;

// The store is kept by address and must outlive the manager. Events go to the default bus, since
// none is given here.
JobManager::JobManager(persistence::StateStore& store) : store_(&store) {}

JobManager::JobManager(persistence::StateStore& store, task_events::JobEventBus& event_bus)
    : store_(&store), event_bus_(&event_bus) {}

JobManager::~JobManager() = default;

// A manager without its own store asks for the default one at each use, not at construction.
persistence::StateStore& JobManager::store() const {
  return store_ ? *store_ : persistence::get_default_state_store();
}

task_events::JobEventBus& JobManager::event_bus() const {
  return event_bus_ ? *event_bus_ : task_events::default_job_event_bus();
}

// Replaces or inserts the whole record without checking the stored status, so it suits new jobs;
// changes to existing ones go through update_job. The caller holds mutex_.
void JobManager::persist_job_unlocked(const Job& job) { store().upsert_job(record_from_job(job)); }

// The event says only whether a result exists, not what it is, so a listener that wants it must
// fetch the job. Creation passes no previous status.
void JobManager::publish_event_unlocked(const PersistedJobRecord& job, const char* kind,
                                        const std::optional<std::string>& previous_status) {
  event_bus().publish({.job_id = job.id,
                       .task = job.task,
                       .kind = kind,
                       .status = job.status,
                       .previous_status = previous_status,
                       .progress = job.progress,
                       .error = job.error.value_or(nullptr),
                       .has_result = job.result.has_value(),
                       .created_at = job.created_at,
                       .updated_at = job.updated_at});
}

void JobManager::publish_update_unlocked(const PersistedJobUpdate& outcome,
                                         const JobChange& requested) {
  const char* kind = update_event_kind(outcome, requested);
  // The dereferences hold because a non-null kind is returned only when both the previous and the
  // current record are present.
  if (kind) publish_event_unlocked(*outcome.current, kind, outcome.previous->status);
}

Job JobManager::create_job(const std::string& task) {
  auto job = new_queued_job(task);
  std::lock_guard guard(mutex_);
  // Stored before announced: if the store throws, no event goes out for a job that does not exist.
  persist_job_unlocked(job);
  publish_event_unlocked(record_from_job(job), task_events::EVENT_KIND_CREATED, std::nullopt);
  return job;
}

// For a job already in the store. The record is read again under the lock, so the event carries
// the state stored now, which may be later than queued; a missing job is passed over silently.
void JobManager::announce_created(const std::string& job_id) {
  std::lock_guard guard(mutex_);
  const auto record = store().get_job(job_id);
  if (record) publish_event_unlocked(*record, task_events::EVENT_KIND_CREATED, std::nullopt);
}

std::optional<Job> JobManager::find_submission(const std::string& operation, const std::string& key,
                                               const std::string& fingerprint) {
  // Runs without mutex_, so it may see a job whose creation event has not been published yet.
  const auto record = store().find_job_submission(operation, key, fingerprint);
  if (!record) return std::nullopt;
  return job_from_record(*record);
}

std::pair<Job, bool> JobManager::create_submission(const std::string& task,
                                                   const std::string& operation,
                                                   const std::string& key,
                                                   const std::string& fingerprint) {
  const auto job = new_queued_job(task);
  std::lock_guard guard(mutex_);
  const auto [record, created] =
      store().create_job_submission(record_from_job(job), operation, key, fingerprint);
  // A repeated submission returns the earlier job, whose creation is not announced a second time.
  if (created) publish_event_unlocked(record, task_events::EVENT_KIND_CREATED, std::nullopt);
  return {job_from_record(record), created};
}

std::optional<Job> JobManager::update_job(const std::string& job_id, const JobChange& change) {
  std::lock_guard guard(mutex_);
  if (change.only_if_status) {
    const auto stored = store().get_job(job_id);
    if (!stored) return std::nullopt;
    // A refusal returns the stored job unchanged, not an absent value. With only_if_status
    // {"queued"} and a stored "processing", the caller gets the processing job back and must look
    // at its status to learn that nothing was written.
    if (!change.only_if_status->contains(stored->status)) return job_from_record(*stored);
  }
  // Positional values: their order must match the store's update type. Absent fields are handed
  // over as absent.
  const auto outcome = store().update_active_job(
      job_id, {change.status, change.progress, change.result, change.error, timefmt::unix_now()});
  publish_update_unlocked(outcome, change);
  // Absent means that the store gave no current record. An update that was not applied still
  // returns the job as it stands.
  if (!outcome.current) return std::nullopt;
  return job_from_record(*outcome.current);
}

void JobManager::announce_committed_update(const PersistedJobUpdate& outcome) {
  if (!outcome.previous || !outcome.current) return;
  std::lock_guard guard(mutex_);
  // A change committed after this one has been (or will be) announced by its own writer; this
  // older state must not follow it. Any other updated_at means such a change: its writer may
  // have read its clock before this one's commit and still committed after it.
  const auto stored = store().get_job(outcome.current->id);
  // Compared for exact equality: if this change wrote 100.0, a stored 100.5 and a stored 99.9 both
  // silence it. A job no longer in the store does not stop the event.
  if (stored && stored->updated_at != outcome.current->updated_at) return;
  // The empty request means that only a difference in status or progress leads to an event here.
  publish_update_unlocked(outcome, {});
}

std::optional<Job> JobManager::get_job(const std::string& job_id) {
  std::lock_guard guard(mutex_);
  const auto record = store().get_job(job_id);
  if (!record) return std::nullopt;
  return job_from_record(*record);
}

std::vector<Job> JobManager::list_jobs(const std::optional<std::set<std::string>>& tasks,
                                       const std::optional<std::set<std::string>>& statuses) {
  // Read under the lock, like every update, so no list shows a committed change whose event has
  // not been published yet; the records become jobs after it is released.
  persistence::JobMap records;
  {
    std::lock_guard guard(mutex_);
    records = store().load_filtered_jobs(tasks, statuses);
  }
  std::vector<Job> jobs;
  jobs.reserve(records.size());
  for (const auto& record : records) jobs.push_back(job_from_record(record));
  return jobs;
}

// The list is a snapshot and each update locks for itself, so mutex_ is not held across the loop.
// Each job failed this way also gets its status event. Paused jobs are not listed and keep their
// status.
void JobManager::reconcile_interrupted_jobs() {
  const auto interrupted =
      list_jobs(std::nullopt, std::set<std::string>{JobStatus::QUEUED, JobStatus::PROCESSING});
  for (const auto& job : interrupted) {
    if (reconcile_exempt(job.task)) continue;
    JobChange change;
    change.status = JobStatus::FAILED;
    change.error = interrupted_error();
    update_job(job.id, change);
  }
}

// Created on first use, with initialization that is thread-safe in C++. It names no store or bus,
// so both are looked up when needed.
JobManager& default_job_manager() {
  static JobManager manager;
  return manager;
}

// Does not return: it ends in a throw on every path, so callers need no fallback value after it.
void raise_job_not_found(const std::string& job_id) {
  OndaraErrorArgs error;
  error.code = "job_not_found";
  error.message = "Job '" + job_id + "' was not found.";
  error.status_code = 404;
  error.suggestion = "Check the job id, or list the jobs and try again.";
  throw OndaraError(std::move(error));
}

}  // namespace ondara::sidecar::jobs
