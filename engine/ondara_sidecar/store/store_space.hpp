#pragma once
// Storage accounting of the state database (file, state, audit and free-page bytes), the rows
// the purge of stale jobs deletes, and compaction on request.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/store/store_contract.hpp"
#include "ondara_sidecar/store/store_records.hpp"

namespace ondara::sidecar::persistence {

struct DatabaseUsage {
  std::string path;
  std::int64_t file_bytes = 0;
  std::int64_t main_file_bytes = 0;
  std::int64_t wal_bytes = 0;
  std::int64_t shm_bytes = 0;
  std::int64_t state_bytes = 0;
  std::int64_t audit_bytes = 0;
  std::int64_t freelist_bytes = 0;
  std::int64_t audit_row_count = 0;
  std::string modified_at;

  // The ten keys in this order.
  nlohmann::ordered_json to_json() const;
};

struct StaleJobPurge {
  std::int64_t model_download_jobs = 0;
  std::int64_t skipped_history_jobs = 0;
  std::int64_t failed_jobs = 0;

  bool operator==(const StaleJobPurge&) const = default;
  nlohmann::ordered_json to_json() const;
};

class SQLiteStorageMixin;

namespace detail {
// Bytes per table and index name from SQLite's dbstat; empty when the statistics cannot be
// read (any database error while reading them).
std::map<std::string, std::int64_t> _sqlite_table_byte_sizes(SQLiteStorageMixin& store);
}  // namespace detail

class SQLiteStorageMixin : public virtual SQLitePersistenceHost {
  friend std::map<std::string, std::int64_t> detail::_sqlite_table_byte_sizes(
      SQLiteStorageMixin& store);

 public:
  // Supplied by the composed store.
  virtual JobMap load_jobs() = 0;
  virtual std::int64_t delete_jobs(const std::vector<std::string>& job_ids) = 0;
  virtual std::vector<PersistedArtifactRecord> load_artifacts() = 0;
  virtual std::int64_t _estimate_request_audit_bytes(sqlite::Connection& connection) = 0;

  DatabaseUsage measure_database_usage();
  // The rows of the stale-job purge: the jobs, their transcript drafts and the dialogue exports
  // no job holds any more; then the database is compacted. The purge itself selects the jobs and
  // removes their artifacts through the artifact clean-up, which builds on this store, so it
  // lives above it (stale_job_purge) rather than in this mixin.
  void delete_stale_job_rows(const std::vector<std::string>& job_ids);
  // Compacts the database files on request (the host's compaction; no lock is taken here).
  void compact_database_files();
};

}  // namespace ondara::sidecar::persistence
