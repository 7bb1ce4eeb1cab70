#include "ondara_sidecar/persistence.hpp"

#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/timefmt.hpp"

namespace ondara::sidecar::persistence {
namespace {

// Idle connections kept for reuse: as many as the HTTP workers that may read side by side, so a
// busy moment does not open (and prepare statements on) connections that are closed right
// after. Only connections a moment needed exist; their page caches share SQLite's one heap
// limit. Keeping one open also spares every scope the checkpoint and WAL removal that closing
// the last connection costs.
constexpr std::size_t kIdleConnections = 64;

constexpr const char* kBaseSchema[] = {
    "CREATE TABLE IF NOT EXISTS jobs (id TEXT PRIMARY KEY NOT NULL, task TEXT NOT NULL, status "
    "TEXT NOT NULL, progress REAL, result_json TEXT, error_json TEXT, created_at REAL, "
    "updated_at REAL)",
    "CREATE TABLE IF NOT EXISTS artifacts (id TEXT PRIMARY KEY NOT NULL, path TEXT NOT NULL, "
    "media_type TEXT NOT NULL, size_bytes INTEGER NOT NULL, duration_seconds REAL, created_at "
    "TEXT NOT NULL, originating_job_id TEXT)",
    "CREATE TABLE IF NOT EXISTS job_submission_receipts (operation TEXT NOT NULL, request_key "
    "TEXT NOT NULL, fingerprint TEXT NOT NULL, job_id TEXT NOT NULL, PRIMARY KEY(operation, "
    "request_key))",
    "CREATE TABLE IF NOT EXISTS request_audit_logs (request_id TEXT PRIMARY KEY NOT NULL, method "
    "TEXT NOT NULL, path TEXT NOT NULL, status_code INTEGER NOT NULL, client_host TEXT, "
    "user_agent TEXT, duration_ms REAL NOT NULL, started_at TEXT NOT NULL, completed_at TEXT NOT "
    "NULL, capability_id TEXT, caller TEXT, input_summary_json TEXT, output_artifact_ids_json "
    "TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS voice_assets (id TEXT PRIMARY KEY NOT NULL, source_type TEXT, "
    "created_at TEXT, updated_at TEXT, payload_json TEXT NOT NULL)",
    // The project tables hold only what maintenance reads of them so far.
    "CREATE TABLE IF NOT EXISTS audiobook_generations (id TEXT PRIMARY KEY NOT NULL, artifact_id "
    "TEXT)",
    "CREATE TABLE IF NOT EXISTS audiobook_exports (id TEXT PRIMARY KEY NOT NULL, "
    "audio_artifact_id TEXT, manifest_artifact_id TEXT)",
    "CREATE TABLE IF NOT EXISTS dialogue_takes (id TEXT PRIMARY KEY NOT NULL, artifact_id TEXT)",
    "CREATE TABLE IF NOT EXISTS dialogue_exports (id TEXT PRIMARY KEY NOT NULL, "
    "audio_artifact_id TEXT, manifest_artifact_id TEXT)",
    // Until the dialogue store exists: what the voice library's in-use check reads.
    "CREATE TABLE IF NOT EXISTS dialogue_revisions (id TEXT PRIMARY KEY NOT NULL, payload_json "
    "TEXT)",
    "CREATE TABLE IF NOT EXISTS transcript_edit_drafts (transcription_job_id TEXT PRIMARY KEY NOT "
    "NULL, revision INTEGER NOT NULL, schema_version INTEGER NOT NULL, payload_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS voice_import_receipts (request_key TEXT PRIMARY KEY NOT NULL, "
    "fingerprint TEXT NOT NULL, voice_id TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT)",
    // One receipt per saved voice-design candidate; it outlives the voice.
    "CREATE TABLE IF NOT EXISTS voice_design_selections (candidate_id TEXT PRIMARY KEY NOT NULL, "
    "fingerprint TEXT NOT NULL, voice_id TEXT NOT NULL)",
};

// Clears the transaction mark of the calling thread on every way out of transaction().
class TransactionMark {
 public:
  explicit TransactionMark(std::atomic<std::thread::id>& mark) : mark_(mark) {
    mark_.store(std::this_thread::get_id());
  }
  ~TransactionMark() {
    auto self = std::this_thread::get_id();
    mark_.compare_exchange_strong(self, std::thread::id{});
  }
  TransactionMark(const TransactionMark&) = delete;
  TransactionMark& operator=(const TransactionMark&) = delete;

 private:
  std::atomic<std::thread::id>& mark_;
};

}  // namespace

std::filesystem::path state_root() { return paths::state_root(); }

std::string current_timestamp_iso() { return timefmt::iso_utc_now(); }

StateStore::StateStore(std::filesystem::path path) : path_(std::move(path)) {}

void StateStore::ensure_schema() {
  if (schema_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard guard(schema_mutex_);
  if (schema_ready_.load(std::memory_order_relaxed)) return;
  auto scope = connect();
  auto& connection = scope.connection();
  connection.execute("BEGIN IMMEDIATE");
  for (const char* statement : kBaseSchema) connection.execute(statement);
  connection.commit();
  _ensure_history_schema(connection);
  scope.close();
  schema_ready_.store(true, std::memory_order_release);
}

ConnectionScope StateStore::connect() {
  return ConnectionScope(take_connection(), [this](sqlite::Connection connection) {
    give_back(std::move(connection));
  });
}

void StateStore::compact_database_files() {
  auto guard = lock_store();
  auto scope = connect();
  scope.connection().execute("VACUUM");
  scope.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall();
  scope.close();
}

void StateStore::transaction(const std::function<void(sqlite::Connection&)>& fn) {
  ensure_schema();
  auto scope = connect();
  scope.connection().execute("BEGIN IMMEDIATE");
  {
    TransactionMark mark(transaction_thread_);
    fn(scope.connection());
  }
  scope.close();
}

std::unique_lock<std::mutex> StateStore::lock_store() {
  // The thread inside transaction() holds the database's write lock; waiting here for a
  // thread that waits for that write lock would stall both.
  if (transaction_thread_.load() == std::this_thread::get_id()) {
    return std::unique_lock<std::mutex>(lock_, std::defer_lock);
  }
  return std::unique_lock<std::mutex>(lock_);
}

sqlite::Connection StateStore::take_connection() {
  {
    std::lock_guard guard(pool_mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  if (!path_.parent_path().empty()) std::filesystem::create_directories(path_.parent_path());
  return sqlite::Connection::open(path_);
}

void StateStore::give_back(sqlite::Connection connection) {
  std::lock_guard guard(pool_mutex_);
  if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

StateStore& get_default_state_store() {
  static StateStore store(state_root() / "ondara.sqlite3");
  return store;
}

}  // namespace ondara::sidecar::persistence
