/*
 * Keeps the engine's SQLite state store: the declared tables, the migration that brings a database
 * file to them, a pool of idle connections and the write transaction entry point. ensure_schema
 * migrates once per store and is then a single flag test; transaction calls it first, while
 * _connect does not. A connection goes from take_connection into a ConnectionScope and comes back
 * through give_back. schema_mutex_ guards the migration, pool_mutex_ the idle list, and lock_ is
 * what _lock hands to store operations, except on the thread inside transaction.
 */
#include "ondara_sidecar/store/persistence.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "ondara_sidecar/store/dialogue_schema.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::persistence {
namespace {

// Idle connections kept for reuse: as many as the HTTP workers that may read side by side, so a
// busy moment does not open (and prepare statements on) connections that are closed right
// after. Only connections a moment needed exist; their page caches share SQLite's one heap
// limit. Keeping one open also spares every scope the checkpoint and WAL removal that closing
// the last connection costs.
constexpr std::size_t kIdleConnections = 64;

// The declaration is the SQL that follows the column name. It is also searched as text by addable,
// so its keywords have to be written in upper case with single blanks.
struct Column {
  const char* name;
  const char* declaration;
};

// One table of the state database: its columns in order and any table constraint.
struct Table {
  const char* name;
  std::vector<Column> columns;
  const char* constraint = nullptr;
};

// New columns belong at the end of a table's list: migrate_table can then add them in place. A
// column inserted in the middle, renamed or moved makes it copy the whole table instead.
const std::vector<Table>& schema_tables() {
  static const std::vector<Table> tables{
      {"jobs",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"task", "TEXT NOT NULL"},
        {"status", "TEXT NOT NULL"},
        {"progress", "REAL"},
        {"result_json", "TEXT"},
        {"error_json", "TEXT"},
        {"created_at", "REAL"},
        {"updated_at", "REAL"}}},
      {"artifacts",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"path", "TEXT NOT NULL"},
        {"media_type", "TEXT NOT NULL"},
        {"size_bytes", "INTEGER NOT NULL"},
        {"duration_seconds", "REAL"},
        {"created_at", "TEXT NOT NULL"},
        {"originating_job_id", "TEXT"}}},
      {"job_submission_receipts",
       {{"operation", "TEXT NOT NULL"},
        {"request_key", "TEXT NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"job_id", "TEXT NOT NULL"}},
       "PRIMARY KEY(operation, request_key)"},
      // AUTOINCREMENT: an id is never reused, so a page cursor never skips or repeats rows.
      {"request_audit_logs",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"request_id", "TEXT NOT NULL UNIQUE"},
        {"method", "TEXT NOT NULL"},
        {"path", "TEXT NOT NULL"},
        {"status_code", "INTEGER NOT NULL"},
        {"client_host", "TEXT"},
        {"user_agent", "TEXT"},
        {"duration_ms", "REAL NOT NULL"},
        {"started_at", "TEXT NOT NULL"},
        {"completed_at", "TEXT NOT NULL"},
        {"capability_id", "TEXT"},
        {"caller", "TEXT"},
        {"input_summary_json", "TEXT"},
        {"output_artifact_ids_json", "TEXT"}}},
      {"voice_assets",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"source_type", "TEXT"},
        {"created_at", "TEXT"},
        {"updated_at", "TEXT"},
        {"payload_json", "TEXT NOT NULL"}}},
      // The audiobook tables: books, chapters and their texts, plans, runs, takes, exports.
      {"audiobook_projects",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"title", "TEXT NOT NULL DEFAULT ''"},
        {"status", "TEXT NOT NULL DEFAULT 'active'"},
        {"revision", "INTEGER NOT NULL DEFAULT 1"},
        {"structure_revision", "INTEGER NOT NULL DEFAULT 1"},
        {"default_settings_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"created_at", "TEXT"},
        {"updated_at", "TEXT"},
        {"trashed_at", "TEXT"}}},
      {"audiobook_nodes",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT NOT NULL"},
        {"title", "TEXT NOT NULL"},
        {"status", "TEXT NOT NULL DEFAULT 'active'"},
        {"included", "INTEGER NOT NULL DEFAULT 1"},
        {"position", "INTEGER NOT NULL"},
        {"revision", "INTEGER NOT NULL DEFAULT 1"},
        {"text_revision", "INTEGER NOT NULL DEFAULT 1"},
        {"scalar_count", "INTEGER NOT NULL DEFAULT 0"},
        {"created_at", "TEXT"},
        {"updated_at", "TEXT"}}},
      {"audiobook_chapter_revisions",
       {{"chapter_id", "TEXT NOT NULL"},
        {"revision", "INTEGER NOT NULL"},
        {"text", "TEXT NOT NULL"},
        {"created_at", "TEXT"}},
       "PRIMARY KEY(chapter_id, revision)"},
      {"audiobook_blocks",
       {{"chapter_id", "TEXT NOT NULL"},
        {"chapter_revision", "INTEGER NOT NULL"},
        {"position", "INTEGER NOT NULL"},
        {"id", "TEXT NOT NULL"},
        {"text", "TEXT NOT NULL"}},
       "PRIMARY KEY(chapter_id, chapter_revision, position)"},
      {"audiobook_plans",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT NOT NULL"},
        {"project_revision", "INTEGER NOT NULL"},
        {"settings_json", "TEXT"},
        {"snapshot_json", "TEXT"},
        {"force_regenerate", "INTEGER NOT NULL DEFAULT 0"},
        {"created_at", "REAL NOT NULL"},
        {"expires_at", "REAL NOT NULL"}}},
      {"audiobook_plan_items",
       {{"plan_id", "TEXT NOT NULL"},
        {"ordinal", "INTEGER NOT NULL"},
        {"chapter_id", "TEXT NOT NULL"},
        {"chapter_revision", "INTEGER NOT NULL"},
        {"segment_id", "TEXT NOT NULL"},
        {"start_scalar", "INTEGER NOT NULL"},
        {"end_scalar", "INTEGER NOT NULL"},
        {"text", "TEXT NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"hard_split", "INTEGER NOT NULL DEFAULT 0"}},
       "PRIMARY KEY(plan_id, ordinal)"},
      {"audiobook_runs",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"plan_id", "TEXT"},
        {"job_id", "TEXT"},
        {"idempotency_key", "TEXT UNIQUE"},
        {"parent_run_id", "TEXT"},
        {"created_at", "REAL"},
        {"active", "INTEGER NOT NULL DEFAULT 1"},
        {"control", "TEXT NOT NULL DEFAULT 'run'"},
        {"lease_owner", "TEXT DEFAULT NULL"},
        {"lease_expires_at", "REAL DEFAULT NULL"}}},
      {"audiobook_run_items",
       {{"run_id", "TEXT NOT NULL"},
        {"ordinal", "INTEGER NOT NULL"},
        {"state", "TEXT NOT NULL"},
        {"generation_id", "TEXT DEFAULT NULL"},
        {"error_json", "TEXT DEFAULT NULL"}},
       "PRIMARY KEY(run_id, ordinal)"},
      {"audiobook_generations",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"run_id", "TEXT"},
        {"segment_id", "TEXT"},
        {"fingerprint", "TEXT"},
        {"artifact_id", "TEXT"},
        {"audio_sha256", "TEXT"},
        {"created_at", "REAL"}}},
      {"audiobook_segment_selections",
       {{"project_id", "TEXT NOT NULL"},
        {"chapter_id", "TEXT NOT NULL"},
        {"chapter_revision", "INTEGER NOT NULL"},
        {"segment_id", "TEXT NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"generation_id", "TEXT NOT NULL"},
        {"updated_at", "REAL NOT NULL"}},
       "UNIQUE(project_id, chapter_id, chapter_revision, segment_id, fingerprint)"},
      {"audiobook_exports",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"run_id", "TEXT"},
        {"job_id", "TEXT"},
        {"idempotency_key", "TEXT UNIQUE"},
        {"format", "TEXT"},
        {"project_revision", "INTEGER"},
        {"created_at", "REAL"},
        {"lease_owner", "TEXT DEFAULT NULL"},
        {"lease_expires_at", "REAL DEFAULT NULL"},
        {"audio_artifact_id", "TEXT DEFAULT NULL"},
        {"manifest_artifact_id", "TEXT DEFAULT NULL"},
        {"completed_at", "REAL DEFAULT NULL"}}},
      {"transcript_edit_drafts",
       {{"transcription_job_id", "TEXT PRIMARY KEY NOT NULL"},
        {"revision", "INTEGER NOT NULL"},
        {"schema_version", "INTEGER NOT NULL"},
        {"payload_json", "TEXT NOT NULL"},
        {"created_at", "TEXT NOT NULL"},
        {"updated_at", "TEXT NOT NULL"}}},
      {"voice_import_receipts",
       {{"request_key", "TEXT PRIMARY KEY NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"voice_id", "TEXT NOT NULL"}}},
      {"metadata", {{"key", "TEXT PRIMARY KEY"}, {"value", "TEXT"}}},
      // One row counting the committed changes of voice_assets, kept by its triggers.
      {"voice_assets_revision",
       {{"id", "INTEGER PRIMARY KEY CHECK (id = 1)"}, {"revision", "INTEGER NOT NULL DEFAULT 0"}}},
      // One receipt per saved voice-design candidate; it outlives the voice.
      {"voice_design_selections",
       {{"candidate_id", "TEXT PRIMARY KEY NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"voice_id", "TEXT NOT NULL"}}},
      {"model_download_snapshots",
       {{"model_ref", "TEXT PRIMARY KEY NOT NULL"},
        {"model_id", "TEXT"},
        {"job_id", "TEXT"},
        {"status", "TEXT"},
        {"progress", "REAL"},
        {"started_at", "REAL"},
        {"updated_at", "REAL"},
        {"local_path", "TEXT"},
        {"error_code", "TEXT"},
        {"error_message", "TEXT"},
        {"downloaded_bytes", "INTEGER"},
        {"total_bytes", "INTEGER"},
        {"speed_bytes_per_second", "REAL"},
        {"eta_seconds", "REAL"},
        {"current_file", "TEXT"}}},
  };
  return tables;
}

// Besides indexes, this list seeds the single voice_assets_revision row and creates the triggers
// that count on it. It runs on every migration, so each statement has to be harmless when
// repeated, hence IF NOT EXISTS and OR IGNORE. It also has to run after the tables are migrated,
// because a rebuild drops the old table together with its indexes and triggers.
constexpr const char* kIndexes[] = {
    // The in-flight jobs (the runtime snapshot of /health and of every synchronous request) are
    // found without reading every job ever stored.
    "CREATE INDEX IF NOT EXISTS jobs_status ON jobs (status)",
    "CREATE INDEX IF NOT EXISTS request_audit_logs_completed_at ON request_audit_logs "
    "(completed_at)",
    "CREATE INDEX IF NOT EXISTS model_download_snapshots_status ON model_download_snapshots "
    "(status)",
    "CREATE INDEX IF NOT EXISTS audiobook_nodes_project ON audiobook_nodes (project_id, position)",
    "CREATE INDEX IF NOT EXISTS audiobook_generations_segment ON audiobook_generations "
    "(project_id, segment_id, fingerprint)",
    "CREATE INDEX IF NOT EXISTS audiobook_runs_project ON audiobook_runs (project_id, active)",
    "CREATE INDEX IF NOT EXISTS audiobook_exports_project ON audiobook_exports (project_id)",
    "INSERT OR IGNORE INTO voice_assets_revision (id, revision) VALUES (1, 0)",
    "CREATE TRIGGER IF NOT EXISTS voice_assets_revision_insert AFTER INSERT ON voice_assets "
    "BEGIN UPDATE voice_assets_revision SET revision = revision + 1 WHERE id = 1; END",
    "CREATE TRIGGER IF NOT EXISTS voice_assets_revision_update AFTER UPDATE ON voice_assets "
    "BEGIN UPDATE voice_assets_revision SET revision = revision + 1 WHERE id = 1; END",
    "CREATE TRIGGER IF NOT EXISTS voice_assets_revision_delete AFTER DELETE ON voice_assets "
    "BEGIN UPDATE voice_assets_revision SET revision = revision + 1 WHERE id = 1; END",
};

// The name is passed apart from the table so that migrate_table can create the same layout under a
// temporary name.
std::string create_statement(const Table& table, const std::string& name) {
  std::string sql = "CREATE TABLE " + name + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += std::string(table.columns[i].name) + " " + table.columns[i].declaration;
  }
  if (table.constraint) sql += std::string(", ") + table.constraint;
  return sql + ")";
}

// A column ALTER TABLE can add to a table that has rows.
bool addable(const Column& column) {
  // SQLite's ADD COLUMN refuses PRIMARY KEY and UNIQUE columns, and refuses NOT NULL without a
  // default because existing rows would have no value. So "INTEGER NOT NULL DEFAULT 1" and "TEXT
  // DEFAULT NULL" can be added, while "TEXT NOT NULL" and "TEXT UNIQUE" cannot.
  const std::string_view declaration = column.declaration;
  if (declaration.find("PRIMARY KEY") != std::string_view::npos ||
      declaration.find("UNIQUE") != std::string_view::npos) {
    return false;
  }
  return declaration.find("NOT NULL") == std::string_view::npos ||
         declaration.find("DEFAULT") != std::string_view::npos;
}

// The names in stored order, which migrate_table compares by position. A table that does not exist
// gives an empty list.
std::vector<std::string> existing_columns(sqlite::Connection& connection, const char* table) {
  std::vector<std::string> names;
  for (const auto& row :
       connection.execute("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})
           .fetchall()) {
    names.push_back(row.text("name"));
  }
  return names;
}

// Brings one table to its declared columns on the caller's open transaction: created when
// missing, missing trailing columns added, any other difference rebuilt with the rows copied
// by column name in their stored order.
void migrate_table(sqlite::Connection& connection, const Table& table) {
  const auto present = existing_columns(connection, table.name);
  if (present.empty()) {
    connection.execute(create_statement(table, table.name));
    return;
  }
  const auto& wanted = table.columns;
  // True when the stored columns are exactly the first ones declared. For jobs, a stored (id,
  // task, status) is a prefix and only lacks trailing columns; (id, status) is not, since the
  // second name differs. A table with more columns than declared fails at once.
  bool prefix = present.size() <= wanted.size();
  for (std::size_t i = 0; prefix && i < present.size(); ++i) {
    prefix = present[i] == wanted[i].name;
  }
  if (prefix) {
    // All missing columns are checked before the first ALTER, so a table is either extended
    // completely or rebuilt completely. When nothing is missing both loops are empty and the table
    // is left untouched; changed declarations of existing columns are not noticed.
    bool can_add = true;
    for (std::size_t i = present.size(); i < wanted.size(); ++i) can_add &= addable(wanted[i]);
    if (can_add) {
      for (std::size_t i = present.size(); i < wanted.size(); ++i) {
        connection.execute("ALTER TABLE " + std::string(table.name) + " ADD COLUMN " +
                           wanted[i].name + " " + wanted[i].declaration);
      }
      return;
    }
  }
  const std::string rebuilt = std::string(table.name) + "__rebuilt";
  connection.execute(create_statement(table, rebuilt));
  std::string shared;
  for (const auto& column : wanted) {
    // A stored column that is no longer declared is skipped, and its data goes with the old table.
    // A declared column that was not stored is left out of the INSERT and takes its default or
    // NULL.
    if (std::find(present.begin(), present.end(), column.name) == present.end()) continue;
    shared += (shared.empty() ? "" : ", ") + std::string(column.name);
  }
  if (!shared.empty()) {
    // This is a plain INSERT, unlike the OR IGNORE used for the dialogue tables: a row that breaks
    // a constraint of the new layout makes the statement fail instead of being left out. Tables
    // without an integer key get new rowids, and the ORDER BY keeps those in the old order.
    connection.execute("INSERT INTO " + rebuilt + " (" + shared + ") SELECT " + shared + " FROM " +
                       table.name + " ORDER BY rowid");
  }
  // The old table is dropped first because the rename needs its name. Everything here is on the
  // caller's transaction, so other connections do not see the moment without the table.
  connection.execute("DROP TABLE " + std::string(table.name));
  connection.execute("ALTER TABLE " + rebuilt + " RENAME TO " + table.name);
}

// Clears the transaction mark of the calling thread on every way out of transaction().
class TransactionMark {
 public:
  // One slot is enough for the whole store: the mark is set inside the write transaction, and
  // SQLite admits one writer at a time.
  explicit TransactionMark(std::atomic<std::thread::id>& mark) : mark_(mark) {
    mark_.store(std::this_thread::get_id());
  }
  ~TransactionMark() {
    auto self = std::this_thread::get_id();
    // Clears the slot only if it still names this thread, so a mark set by another thread is never
    // erased.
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

// Only remembers the path; the folder and the file are touched when the first connection is taken.
StateStore::StateStore(std::filesystem::path path) : path_(std::move(path)) {}

void StateStore::ensure_schema() {
  // The fast path for every call after the first success. The acquire pairs with the release store
  // at the end, so a thread that sees the flag also sees what the migrating thread did before
  // setting it.
  if (schema_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard guard(schema_mutex_);
  // A second look for threads that waited on the mutex while another one migrated. The mutex
  // already orders the accesses, so relaxed is enough.
  if (schema_ready_.load(std::memory_order_relaxed)) return;
  // Foreign keys off around the migration (SQLite's table-rebuild procedure): a rebuilt table's
  // DROP would otherwise cascade into the rows that refer to it. On again before the pool.
  ConnectionScope scope(take_connection(), [this](sqlite::Connection connection) {
    connection.execute("PRAGMA foreign_keys=ON");
    give_back(std::move(connection));
  });
  // This has to come before the write transaction begins: SQLite ignores a change of foreign_keys
  // inside a transaction.
  scope.connection().execute("PRAGMA foreign_keys=OFF");
  WriteTransaction schema(std::move(scope));
  auto& connection = schema.connection();
  // Tables first, then the indexes and triggers that name them, then the dialogue tables, which
  // bring their own indexes.
  for (const auto& table : schema_tables()) migrate_table(connection, table);
  for (const char* statement : kIndexes) connection.execute(statement);
  dialogues::ensure_schema(connection);
  // With enforcement off, this check is what finds rows whose parent is missing; it returns one
  // row per violation. It stands before the commit, so a broken result is not committed.
  if (connection.execute("PRAGMA foreign_key_check").fetchone()) {
    throw std::runtime_error("state store migration broke a foreign key");
  }
  connection.commit();
  // The history tables in a write transaction of their own on the same connection.
  _ensure_history_schema(connection);
  schema.commit();
  // Set last: an exception anywhere above leaves the flag false, and the next call tries the
  // migration again.
  schema_ready_.store(true, std::memory_order_release);
}

// Hands out a pooled or new connection without checking the schema. The callback holds a pointer
// to this store, so the store has to outlive every scope it gives out.
ConnectionScope StateStore::_connect() {
  return ConnectionScope(take_connection(), [this](sqlite::Connection connection) {
    give_back(std::move(connection));
  });
}

// VACUUM cannot run inside a transaction, so this uses a connection of its own and opens none.
void StateStore::_compact_database_files() {
  auto guard = _lock();
  auto scope = _connect();
  scope.connection().execute("VACUUM");
  // In WAL mode the compacted pages are written to the log first. The checkpoint moves them into
  // the main file and cuts the log to zero length, so the space on disk is freed only after this
  // step.
  scope.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall();
  scope.close();
}

void StateStore::transaction(const std::function<void(sqlite::Connection&)>& fn) {
  // Done before the transaction starts: the migration writes on another connection and would
  // otherwise wait for the write lock held by this very thread.
  ensure_schema();
  WriteTransaction::run(_connect(), [&](sqlite::Connection& connection) {
    // Lives inside the callback, so the thread is marked just while fn runs and is unmarked when
    // fn throws as well.
    TransactionMark mark(transaction_thread_);
    fn(connection);
  });
}

// A label for where table sizes come from; it changes only through hide_table_statistics.
std::string StateStore::_table_statistics_source() const {
  return statistics_hidden_.load() ? "dbstat_unavailable" : "dbstat";
}

std::unique_lock<std::mutex> StateStore::_lock() {
  // The thread inside transaction() holds the database's write lock; waiting here for a
  // thread that waits for that write lock would stall both.
  if (transaction_thread_.load() == std::this_thread::get_id()) {
    // Returned without being locked, so owns_lock() is false and the operation goes on without the
    // store lock. Callers must not take the returned object as proof that they hold it. Other
    // threads still get the locked form below.
    return std::unique_lock<std::mutex>(lock_, std::defer_lock);
  }
  return std::unique_lock<std::mutex>(lock_);
}

sqlite::Connection StateStore::take_connection() {
  {
    // The pool mutex covers only the look at the idle list; creating the folder and opening the
    // file happen outside it, so a slow open does not hold up threads that return or reuse
    // connections. The connection returned last is reused first.
    std::lock_guard guard(pool_mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  // A bare file name has an empty parent path, and then there is no folder to create.
  if (!path_.parent_path().empty()) std::filesystem::create_directories(path_.parent_path());
  return sqlite::Connection::open(path_);
}

void StateStore::give_back(sqlite::Connection connection) {
  std::lock_guard guard(pool_mutex_);
  // With 64 connections already idle the test fails and this one is not kept; the limit bounds the
  // idle ones, not how many may be in use at once.
  if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

StateStore& get_default_state_store() {
  // Created on the first call, once even when several threads call together. The state root is
  // read at that moment, so a later change of it does not move the store.
  static StateStore store(state_root() / "ondara.sqlite3");
  return store;
}

}  // namespace ondara::sidecar::persistence
