#pragma once
// The job manager: the process's one view of jobs, persisted through the state store.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ondara::sidecar::persistence {
class StateStore;
}  // namespace ondara::sidecar::persistence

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

struct Job {
  std::string id;
  std::string task;
  std::string status;
  double progress = 0.0;
  nlohmann::ordered_json result = nullptr;  // object or null
  nlohmann::ordered_json error = nullptr;   // object or null
  double created_at = 0.0;                  // seconds since the epoch
  double updated_at = 0.0;

  // The job as the API returns it.
  nlohmann::ordered_json to_json() const;
};

// Named optional fields of an update; absent leaves the stored value unchanged.
struct JobChange {
  std::optional<std::string> status;
  std::optional<double> progress;
  std::optional<nlohmann::ordered_json> result;
  std::optional<nlohmann::ordered_json> error;
  // When set, the change applies only while the stored status is one of these (checked under
  // the manager's lock), so a writer never overwrites a status change it has not seen.
  std::optional<std::set<std::string>> only_if_status;
};

class JobManager {
 public:
  // A manager over the process's state store.
  JobManager();
  explicit JobManager(persistence::StateStore& store);
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  // A new queued job, persisted.
  Job create_job(const std::string& task);
  std::optional<Job> get_job(const std::string& job_id);
  // Applies the change while the job is active; absent when the job is missing or terminal
  // (or, with `only_if_status`, in another status), and then nothing is written.
  std::optional<Job> update_job(const std::string& job_id, const JobChange& change);
  std::vector<Job> list_jobs(const std::optional<std::set<std::string>>& tasks = std::nullopt,
                             const std::optional<std::set<std::string>>& statuses = std::nullopt);
  // Fails the queued and processing jobs a previous run left behind with the "job_interrupted"
  // error object, except the jobs of "models.download", "runtime.install", "tts.audiobook" and
  // "audio.audiobook.export" (their own recovery handles them); progress and result stay.
  void reconcile_interrupted_jobs();

  // The job of a keyed submission, without the manager's lock; the store's 409 refusals pass.
  std::optional<Job> find_submission(const std::string& operation, const std::string& key,
                                     const std::string& fingerprint);
  // A new queued job with its receipt, or the job of the pair's receipt: (job, created flag).
  std::pair<Job, bool> create_submission(const std::string& task, const std::string& operation,
                                         const std::string& key, const std::string& fingerprint);

 private:
  persistence::StateStore& store_;
  std::mutex mutex_;
};

// The process's one job manager.
JobManager& default_job_manager();

}  // namespace ondara::sidecar::jobs
