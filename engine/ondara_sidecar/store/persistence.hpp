#pragma once
// The state store: the one SQLite database of the engine and every persistence operation on it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/store/store_assets.hpp"
#include "ondara_sidecar/store/store_audit.hpp"
#include "ondara_sidecar/store/store_contract.hpp"
#include "ondara_sidecar/store/store_drafts.hpp"
#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/store/store_space.hpp"
#include "ondara_sidecar/store/store_tasks.hpp"

namespace ondara::sidecar::persistence {

// The engine's state folder (it may not exist yet).
std::filesystem::path state_root();
// The current UTC time as ISO 8601 text.
std::string current_timestamp_iso();

class StateStore final : public SQLiteAuditMixin,
                         public SQLiteJobsArtifactsMixin,
                         public SQLiteStorageMixin,
                         public SQLiteAssetsMetadataMixin,
                         public SQLiteSketchRoutesMixin {
 public:
  // A store on that database file; its folder is created on first use.
  explicit StateStore(std::filesystem::path path);
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  const std::filesystem::path& path() const override { return path_; }
  void ensure_schema() override;
  ConnectionScope _connect() override;
  void _compact_database_files() override;
  std::string _table_statistics_source() const override;

  // The storage accounting's needs, from the jobs and the audit mixins.
  JobMap load_jobs() override { return SQLiteJobsArtifactsMixin::load_jobs(); }
  std::int64_t delete_jobs(const std::vector<std::string>& job_ids) override {
    return SQLiteJobsArtifactsMixin::delete_jobs(job_ids);
  }
  std::vector<PersistedArtifactRecord> load_artifacts() override {
    return SQLiteJobsArtifactsMixin::load_artifacts();
  }
  std::int64_t _estimate_request_audit_bytes(sqlite::Connection& connection) override {
    return SQLiteAuditMixin::_estimate_request_audit_bytes_on(connection);
  }

  // Test seam: with `hidden`, storage accounting acts as if SQLite had no dbstat table.
  void hide_table_statistics(bool hidden) { statistics_hidden_.store(hidden); }

  // Runs `fn` inside "BEGIN IMMEDIATE" on a connection of its own: committed when `fn`
  // returns, rolled back when it throws (the exception passes on). The store lock is not held
  // across `fn`: store operations called from `fn` on this thread run beside it on their own
  // connections and see the last committed state. A store write from `fn` waits for this
  // transaction (and fails after the busy time-out): write on the given connection instead.
  void transaction(const std::function<void(sqlite::Connection&)>& fn);

 protected:
  std::unique_lock<std::mutex> _lock() override;

 private:
  sqlite::Connection take_connection();
  void give_back(sqlite::Connection connection);

  std::filesystem::path path_;
  std::mutex lock_;
  std::mutex schema_mutex_;
  std::atomic<bool> schema_ready_{false};
  std::atomic<bool> statistics_hidden_{false};
  // The thread inside transaction(), which holds the database's write lock.
  std::atomic<std::thread::id> transaction_thread_{};
  std::mutex pool_mutex_;
  std::vector<sqlite::Connection> idle_;
};

// The process's one store, on state_root()/"ondara.sqlite3".
StateStore& get_default_state_store();

}  // namespace ondara::sidecar::persistence
