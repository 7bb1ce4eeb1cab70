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

#include "ondara_sidecar/sqlite.hpp"
#include "ondara_sidecar/store_audit.hpp"
#include "ondara_sidecar/store_contract.hpp"
#include "ondara_sidecar/store_drafts.hpp"
#include "ondara_sidecar/store_records.hpp"
#include "ondara_sidecar/store_tasks.hpp"

namespace ondara::sidecar::persistence {

// The engine's state folder (it may not exist yet).
std::filesystem::path state_root();
// The current UTC time as ISO 8601 text.
std::string current_timestamp_iso();

// Stored voice assets: the decoded payload objects, and the ids of rows whose payload is not
// the text of a JSON object (left out of `assets`).
struct VoiceAssets {
  std::vector<nlohmann::ordered_json> assets;
  std::vector<std::string> undecodable_ids;
};

class StateStore final : public SQLiteJobsArtifactsMixin,
                         public SQLiteRequestAuditMixin,
                         public SQLiteSketchRoutesMixin {
 public:
  // A store on that database file; its folder is created on first use.
  explicit StateStore(std::filesystem::path path);
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  const std::filesystem::path& path() const override { return path_; }
  void ensure_schema() override;
  ConnectionScope connect() override;
  void compact_database_files() override;

  // Runs `fn` inside "BEGIN IMMEDIATE" on a connection of its own: committed when `fn`
  // returns, rolled back when it throws (the exception passes on). The store lock is not held
  // across `fn`: store operations called from `fn` on this thread run beside it on their own
  // connections and see the last committed state. A store write from `fn` waits for this
  // transaction (and fails after the busy time-out): write on the given connection instead.
  void transaction(const std::function<void(sqlite::Connection&)>& fn);

  // Every voice asset (only those of `source_type` when given), ordered by created_at (else
  // updated_at), then id. An undecodable payload is logged and listed, never a failure.
  VoiceAssets load_voice_assets(const std::optional<std::string>& source_type = std::nullopt);

 protected:
  std::unique_lock<std::mutex> lock_store() override;

 private:
  sqlite::Connection take_connection();
  void give_back(sqlite::Connection connection);

  std::filesystem::path path_;
  std::mutex lock_;
  std::mutex schema_mutex_;
  std::atomic<bool> schema_ready_{false};
  // The thread inside transaction(), which holds the database's write lock.
  std::atomic<std::thread::id> transaction_thread_{};
  std::mutex pool_mutex_;
  std::vector<sqlite::Connection> idle_;
};

// The process's one store, on state_root()/"ondara.sqlite3".
StateStore& get_default_state_store();

}  // namespace ondara::sidecar::persistence
