#pragma once
// The SQLite operations on jobs, artifacts, the job history projection and the submission
// receipts. Every operation runs the host's frame (schema, store lock, one connection scope);
// none calls another while holding the lock.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/store/store_contract.hpp"
#include "ondara_sidecar/store/store_records.hpp"

namespace ondara::sidecar::persistence {

struct HistoryPageOptions {
  std::int64_t offset = 0;  // ignored with a cursor
  // (updated_at, job id) of the last entry seen: the page starts after it.
  std::optional<std::pair<double, std::string>> cursor;
  std::string source_mode = "all";  // "all", "single" or "script"
};

struct HistoryPage {
  std::vector<PersistedJobRecord> records;
  std::int64_t total = 0;  // entries matching the tasks and source mode
  bool has_more = false;
};

// Counts of the active statuses.
struct ActiveJobCounts {
  std::int64_t queued = 0;
  std::int64_t processing = 0;
  std::int64_t paused = 0;

  // {"queued", "processing", "paused"} in that order.
  nlohmann::ordered_json to_json() const;
};

// A partial change of a job row; absent members leave their column unchanged.
struct ActiveJobChange {
  std::optional<std::string> status;
  std::optional<double> progress;
  std::optional<nlohmann::ordered_json> result;  // null counts as absent
  std::optional<nlohmann::ordered_json> error;   // null counts as absent
  double updated_at = 0.0;                       // always written
};

class SQLiteJobsArtifactsMixin : public virtual SQLitePersistenceHost {
 protected:
  // Creates job_history, its indexes and triggers in one write transaction, projecting the
  // existing jobs when the table is new. `connection` has no transaction open.
  void _ensure_history_schema(sqlite::Connection& connection);
  // Classifies the "unresolved" entries of `tasks` inside the caller's transaction; when there
  // are any, it replaces that transaction by a write transaction that it leaves open.
  static void _resolve_history_exceptions(sqlite::Connection& connection,
                                          const std::set<std::string>& tasks);

 public:
  // Job history: one page of finished history jobs of `tasks`, newest first (ties by job id,
  // descending). "unresolved" entries of those tasks are classified first.
  HistoryPage load_history_page(const std::set<std::string>& tasks, std::int64_t limit,
                                const HistoryPageOptions& options = {});

  // Submission receipts. Both raise OndaraError "idempotency_conflict" (another fingerprint
  // under the pair) and "idempotency_result_missing" (the receipt's job is gone), status 409.
  std::optional<PersistedJobRecord> find_job_submission(const std::string& operation,
                                                        const std::string& request_key,
                                                        const std::string& fingerprint);
  // The same look-up on a connection the caller holds: no lock, no schema, no transaction.
  std::optional<PersistedJobRecord> _find_job_submission(sqlite::Connection& connection,
                                                         const std::string& operation,
                                                         const std::string& request_key,
                                                         const std::string& fingerprint);
  // Inserts the job and its receipt in one write transaction, or returns the job of the
  // pair's receipt: (record, created).
  std::pair<PersistedJobRecord, bool> create_job_submission(const PersistedJobRecord& record,
                                                            const std::string& operation,
                                                            const std::string& request_key,
                                                            const std::string& fingerprint);

  // Job reads. A stored result or error that is not a JSON object reads as absent, flagged on
  // the record and logged; it never fails a read.
  JobMap load_jobs();
  ActiveJobCounts active_job_counts();
  // Absent and empty filters do not restrict.
  JobMap load_filtered_jobs(const std::optional<std::set<std::string>>& tasks = std::nullopt,
                            const std::optional<std::set<std::string>>& statuses = std::nullopt);
  // Converts one jobs row (columns by name). A NULL or non-numeric progress, created_at or
  // updated_at throws sqlite::Error.
  static PersistedJobRecord _job_record_from_row(const sqlite::Row& row);

  // Job writes.
  // Inserts the row, or overwrites every column of the row with that id.
  void upsert_job(const PersistedJobRecord& record);
  std::optional<PersistedJobRecord> get_job(const std::string& job_id);
  // Applies the change only while the stored status is active (queued, processing, paused).
  // A new non-terminal result keeps the stored "_artifact_dependencies".
  PersistedJobUpdate update_active_job(const std::string& job_id, const ActiveJobChange& change);
  bool delete_job(const std::string& job_id);
  // Any number of ids, in one transaction; the number of rows deleted.
  std::int64_t delete_jobs(const std::vector<std::string>& job_ids);

  // Artifact rows.
  // Inserts the row, or overwrites every column of the row with that id.
  void record_artifact(const PersistedArtifactRecord& record);
  std::optional<PersistedArtifactRecord> get_artifact(const std::string& artifact_id);
  std::vector<PersistedArtifactRecord> load_artifacts();
  // Every row with only its id, path and originating_job_id read; the other fields are left
  // at their defaults. For the unreferenced-artifact scan, which touches only those fields, as
  // do the readers of its records (the clearing deletes them by id and path).
  std::vector<PersistedArtifactRecord> load_artifact_paths();
  std::int64_t delete_artifacts(const std::vector<std::string>& artifact_ids);

  // The rows whose originating_job_id is `job_id`. A job's own clean-up runs at the end of every
  // request: reading every stored artifact there (load_artifacts) would slow each request as the
  // history grows (a fault fixed).
  std::vector<PersistedArtifactRecord> load_job_artifacts(const std::string& job_id);
};

namespace detail {

// SQL that is 1 when the member at `path` of the JSON object text `document` is truthy.
std::string _json_truthy_sql(const std::string& document, const std::string& path);
// The SELECT that projects the jobs row `row` ("NEW" in triggers, "existing" in the backfill)
// into its history entry.
std::string _history_projection_sql(const std::string& row);
// "single", "script" or absent (no entry) for a parsed result.
std::optional<std::string> _exception_history_source(
    const std::string& task, const std::optional<nlohmann::ordered_json>& result);

}  // namespace detail

}  // namespace ondara::sidecar::persistence
