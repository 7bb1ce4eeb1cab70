#pragma once
// The job manager: the process's one view of jobs. Jobs live only in the state store (every read
// goes there and nothing read is kept); every change is committed first and then announced on
// the job event bus, both under the manager's one lock, so a job's events leave in the order of
// its stored changes. Lock order: the manager's lock, then the store's, then the bus's.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/store/store_records.hpp"

namespace ondara::sidecar::persistence {
class StateStore;
}  // namespace ondara::sidecar::persistence

namespace ondara::sidecar::task_events {
class JobEventBus;
}  // namespace ondara::sidecar::task_events

namespace ondara::sidecar::jobs {

// Status texts. Unknown texts read from the database are kept as they are.
namespace JobStatus {
inline constexpr const char* QUEUED = "queued";
inline constexpr const char* PROCESSING = "processing";
inline constexpr const char* PAUSED = "paused";
inline constexpr const char* COMPLETED = "completed";
inline constexpr const char* FAILED = "failed";
inline constexpr const char* CANCELED = "canceled";
}  // namespace JobStatus

bool is_terminal_status(const std::string& status);  // completed, failed, canceled

// A job result as clients see it: without the engine's own markers, the top-level keys that
// begin with "_" ("_skip_history", "_artifact_dependencies", "_stream_deliveries"), which stay
// in the stored result for the engine to read. Deeper values are kept as they are: they hold
// the caller's own metadata, whose keys may begin with "_" too. Anything but an object is
// returned unchanged.
nlohmann::ordered_json public_result(const nlohmann::ordered_json& result);

struct Job {
  std::string id;
  std::string task;
  std::string status;
  double progress = 0.0;
  nlohmann::ordered_json result = nullptr;  // object or null
  nlohmann::ordered_json error = nullptr;   // object or null
  double created_at = 0.0;                  // seconds since the epoch
  double updated_at = 0.0;

  // The job as the API returns it: {"id", "task", "status", "progress", "result", "error",
  // "created_at", "updated_at"}, times in seconds since the epoch, the result as public_result
  // gives it.
  nlohmann::ordered_json to_json() const;

  bool operator==(const Job&) const = default;
};

// Named optional fields of an update; absent (or a JSON null) leaves the stored value unchanged,
// so a result or an error can be replaced but never removed.
struct JobChange {
  std::optional<std::string> status = std::nullopt;
  std::optional<double> progress = std::nullopt;
  std::optional<nlohmann::ordered_json> result = std::nullopt;
  std::optional<nlohmann::ordered_json> error = std::nullopt;
  // When set, the change applies only while the stored status is one of these (checked under
  // the manager's lock), so a writer never overwrites a status change it has not seen.
  std::optional<std::set<std::string>> only_if_status = std::nullopt;
};

// The public operations are virtual so tests can stand a fake in for the process's manager.
class JobManager {
 public:
  // A manager over the process's state store, announcing on default_job_event_bus().
  JobManager();
  explicit JobManager(persistence::StateStore& store);
  JobManager(persistence::StateStore& store, task_events::JobEventBus& event_bus);
  virtual ~JobManager();
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  // A new queued job, persisted and announced as "created".
  Job create_job(const std::string& task);
  // Announces the creation of a job whose row the caller committed itself, as stored; nothing
  // when there is no such row.
  void announce_created(const std::string& job_id);

  // The job of a keyed submission, without the manager's lock; the store's 409 refusals
  // ("idempotency_conflict", "idempotency_result_missing") pass.
  std::optional<Job> find_submission(const std::string& operation, const std::string& key,
                                     const std::string& fingerprint);
  // A new queued job with its receipt, announced as "created", or the job of the pair's receipt
  // as stored now (nothing announced): (job, created flag). Same refusals.
  std::pair<Job, bool> create_submission(const std::string& task, const std::string& operation,
                                         const std::string& key, const std::string& fingerprint);

  // Applies the change while the job is active (and, with `only_if_status`, in one of those
  // statuses) and announces it. Returns the job as stored afterwards: unchanged when the change
  // was refused (terminal job, other status); absent when there is no such job.
  virtual std::optional<Job> update_job(const std::string& job_id, const JobChange& change = {});
  // Announces a change the caller committed in its own transaction. Nothing is announced when
  // the stored row has changed since (its updated_at differs from the outcome's), so a late
  // announcement never overtakes a newer state.
  void announce_committed_update(const persistence::PersistedJobUpdate& outcome);

  virtual std::optional<Job> get_job(const std::string& job_id);
  // Every stored job that passes both filters (absent or empty: no filter), in no set order.
  // Read under the manager's lock, like every update, so a list never shows a change whose event
  // is still to come; the records become jobs after the lock is released.
  virtual std::vector<Job> list_jobs(
      const std::optional<std::set<std::string>>& tasks = std::nullopt,
      const std::optional<std::set<std::string>>& statuses = std::nullopt);
  // Fails the queued and processing jobs a previous run left behind with the "job_interrupted"
  // error object, except the jobs of "models.download", "runtime.install", "tts.audiobook" and
  // "audio.audiobook.export" (their own recovery handles them); progress and result stay.
  void reconcile_interrupted_jobs();

 private:
  persistence::StateStore& store() const;
  task_events::JobEventBus& event_bus() const;
  void persist_job_unlocked(const Job& job);
  void publish_event_unlocked(const persistence::PersistedJobRecord& job, const char* kind,
                              const std::optional<std::string>& previous_status);
  void publish_update_unlocked(const persistence::PersistedJobUpdate& outcome,
                               const JobChange& requested);

  persistence::StateStore* store_ = nullptr;       // null: the process's store, fetched per call
  task_events::JobEventBus* event_bus_ = nullptr;  // null: default_job_event_bus()
  std::mutex mutex_;
};

// The process's one job manager.
JobManager& default_job_manager();

// The 404 of a job id that names no job.
[[noreturn]] void raise_job_not_found(const std::string& job_id);

}  // namespace ondara::sidecar::jobs
