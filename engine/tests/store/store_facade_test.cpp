/*
 * Exercises a StateStore over a real SQLite file in a temporary home, from schema setup and row
 * reading to transactions, request audits and compaction. The fixture builds a new home and store
 * for each of its tests, so nothing carries over between them. Several tests write through the
 * store and read the tables back over a separate connection, which shows what was committed. Raw
 * SQL needs the schema in place first, through ensure_schema() or an earlier store write, which
 * sets it up too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "ondara_sidecar/store/persistence.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

static_assert(std::is_abstract_v<SQLitePersistenceHost>);
static_assert(std::is_abstract_v<SQLiteJobsArtifactsMixin>);
static_assert(!std::is_abstract_v<StateStore>);

// Fixed times keep records independent of the clock. Progress stays at the record's default, and
// the blocked-writer test relies on that being 0.0.
PersistedJobRecord transcribe_job(const std::string& id, const std::string& status) {
  PersistedJobRecord record;
  record.id = id;
  record.task = "stt.transcribe";
  record.status = status;
  record.created_at = 1.0;
  record.updated_at = 1.0;
  return record;
}

class StoreFacadeTest : public ::testing::Test {
 protected:
  StoreFacadeTest() : store_(home_.database_file()) {}

  // Uses a connection of its own, so it sees committed data and the settings a new connection
  // gets. Rows are fetched in full before close(), as callers read them afterwards.
  std::vector<sqlite::Row> rows(const std::string& sql) {
    auto scope = store_._connect();
    auto result = scope.connection().execute(sql).fetchall();
    scope.close();
    return result;
  }

  // Must stay declared before store_, whose constructor argument comes from it; members are built
  // in declaration order and destroyed in reverse.
  test::TempEngineHome home_;
  StateStore store_;
};

// The second store runs schema setup over a file that already holds the schema and a job, so setup
// must be repeatable without losing job_a.
TEST_F(StoreFacadeTest, SchemaHoldsEveryTableOnceAndUsesWal) {
  store_.ensure_schema();
  store_.upsert_job(transcribe_job("job_a", "queued"));
  StateStore again(home_.database_file());
  again.ensure_schema();
  std::set<std::string> names;
  // The filter drops SQLite's own objects, such as automatic indexes. Tables, indexes and triggers
  // all remain, so a new object of these kinds must be added to the names below.
  for (const auto& row : rows("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
    names.insert(row.text("name"));
  }
  EXPECT_EQ(names, (std::set<std::string>{"jobs",
                                          "artifacts",
                                          "job_submission_receipts",
                                          "request_audit_logs",
                                          "job_history",
                                          "job_history_task_page",
                                          "job_history_source_page",
                                          "jobs_status",
                                          "jobs_history_insert",
                                          "jobs_history_update",
                                          "jobs_history_timestamp",
                                          "jobs_history_delete",
                                          "voice_assets",
                                          "audiobook_generations",
                                          "audiobook_exports",
                                          "audiobook_projects",
                                          "audiobook_nodes",
                                          "audiobook_chapter_revisions",
                                          "audiobook_plans",
                                          "audiobook_blocks",
                                          "audiobook_plan_items",
                                          "audiobook_runs",
                                          "audiobook_run_items",
                                          "audiobook_segment_selections",
                                          "dialogue_takes",
                                          "dialogue_exports",
                                          "dialogue_revisions",
                                          "dialogue_run_items",
                                          "dialogue_selections",
                                          "dialogue_runs",
                                          "dialogue_receipts",
                                          "dialogue_projects",
                                          "dialogue_takes_cue",
                                          "dialogue_runs_project",
                                          "dialogue_exports_project",
                                          "transcript_edit_drafts",
                                          "voice_import_receipts",
                                          "metadata",
                                          "voice_assets_revision",
                                          "voice_assets_revision_insert",
                                          "voice_assets_revision_update",
                                          "voice_assets_revision_delete",
                                          "voice_design_selections",
                                          "model_download_snapshots",
                                          "request_audit_logs_completed_at",
                                          "model_download_snapshots_status",
                                          "audiobook_nodes_project",
                                          "audiobook_generations_segment",
                                          "audiobook_runs_project",
                                          "audiobook_exports_project"}));
  // WAL mode is stored in the database file, but foreign-key enforcement belongs to a connection,
  // so the second check depends on what _connect() hands out.
  EXPECT_EQ(rows("PRAGMA journal_mode")[0].text(0), "wal");
  EXPECT_EQ(rows("PRAGMA foreign_keys")[0].integer(0), 1);
  EXPECT_TRUE(again.get_job("job_a"));
}

TEST_F(StoreFacadeTest, ConnectionFilesAreCloseOnExec) {
  store_.ensure_schema();
  auto scope = store_._connect();
  // In WAL mode SQLite opens the log and shared-memory files on first access, so this query puts
  // them among the descriptors to check.
  scope.connection().execute("SELECT COUNT(*) FROM jobs").fetchall();
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    // Matching the start of the path also takes in the -wal and -shm files beside the database. A
    // link that cannot be read is skipped.
    if (error || target.string().find(home_.database_file().string()) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    ++checked;
  }
  // Without this the test would pass when no path matched.
  EXPECT_GE(checked, 1);
  scope.close();
}

TEST_F(StoreFacadeTest, RowsReadByNameOrPositionWithExplicitNulls) {
  store_.ensure_schema();
  const auto row = rows("SELECT 7 AS n, 2.5 AS r, 'x' AS t, NULL AS z")[0];
  EXPECT_EQ(row.integer("n"), 7);
  EXPECT_EQ(row.text("n"), "7");
  EXPECT_EQ(row.text(1), "2.5");
  EXPECT_DOUBLE_EQ(row.real("n"), 7.0);
  EXPECT_EQ(row.text("t"), "x");
  EXPECT_TRUE(row.is_null("z"));
  // The same NULL gives nullopt here but an error from the plain readers. Position 3 below is this
  // column z, not one past the end.
  EXPECT_EQ(row.optional_real("z"), std::nullopt);
  EXPECT_THROW(row.real("z"), sqlite::Error);
  EXPECT_THROW(row.text(3), sqlite::Error);
  EXPECT_THROW(row.integer("t"), sqlite::Error);
  EXPECT_THROW(row.value("missing"), sqlite::Error);
  // A text reads as a number with the engine's Unicode white space around it.
  const auto texts = rows("SELECT ' 2.5\u00a0' AS r, '\u3000-7\n' AS n, '\u00a0' AS b")[0];
  EXPECT_DOUBLE_EQ(texts.real("r"), 2.5);
  EXPECT_EQ(texts.integer("n"), -7);
  // Stripping the no-break space leaves nothing, and a blank text is an error instead of zero.
  EXPECT_THROW(texts.integer("b"), sqlite::Error);
}

TEST_F(StoreFacadeTest, ExecuteRunsExactlyOneStatementWithMatchingParameters) {
  store_.ensure_schema();
  auto scope = store_._connect();
  auto& connection = scope.connection();
  EXPECT_THROW(connection.execute("DELETE FROM jobs; DROP TABLE jobs"), sqlite::Error);
  EXPECT_THROW(connection.execute("SELECT ?", {}), sqlite::Error);
  // A closing semicolon and trailing spaces do not count as a second statement.
  EXPECT_EQ(connection.execute("SELECT ? ;  ", {1}).fetchone()->integer(0), 1);
  scope.close();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'jobs'")[0].integer(0), 1);
}

TEST_F(StoreFacadeTest, ScopeLeftWithoutCloseRollsBack) {
  store_.ensure_schema();
  {
    // BEGIN IMMEDIATE takes the write lock at once. The block ends without close(), so leaving the
    // scope must both undo the insert and release that lock.
    auto scope = store_._connect();
    scope.connection().execute("BEGIN IMMEDIATE");
    scope.connection().execute(
        "INSERT INTO jobs VALUES ('job_a', 't', 'queued', 0, NULL, NULL, 1, 1)");
  }
  EXPECT_EQ(store_.get_job("job_a"), std::nullopt);
  // The write lock was given back: the next write goes through at once.
  store_.upsert_job(transcribe_job("job_b", "queued"));
  EXPECT_TRUE(store_.get_job("job_b"));
}

TEST_F(StoreFacadeTest, TransactionCommitsAndAllowsStoreReadsInside) {
  store_.upsert_job(transcribe_job("job_a", "processing"));
  // Expectations in a callback that never ran would go unnoticed, so this flag proves that it did.
  bool inside = false;
  store_.transaction([&](sqlite::Connection& connection) {
    EXPECT_TRUE(connection.in_transaction());
    connection.execute("UPDATE jobs SET status = 'completed' WHERE id = 'job_a'");
    // Store reads on this thread run on their own connection and see the committed state.
    EXPECT_EQ(store_.get_job("job_a")->status, "processing");
    EXPECT_EQ(store_.load_jobs().size(), 1u);
    inside = true;
  });
  EXPECT_TRUE(inside);
  EXPECT_EQ(store_.get_job("job_a")->status, "completed");
}

TEST_F(StoreFacadeTest, TransactionRollsBackAndRethrows) {
  store_.upsert_job(transcribe_job("job_a", "processing"));
  EXPECT_THROW(store_.transaction([&](sqlite::Connection& connection) {
    connection.execute("UPDATE jobs SET status = 'completed' WHERE id = 'job_a'");
    throw std::runtime_error("callback failed");
  }),
               std::runtime_error);
  EXPECT_EQ(store_.get_job("job_a")->status, "processing");
  // A second transaction on the same store shows that the failed one left no open transaction or
  // write lock behind.
  store_.transaction([](sqlite::Connection& connection) {
    connection.execute("UPDATE jobs SET progress = 5 WHERE id = 'job_a'");
  });
  EXPECT_DOUBLE_EQ(store_.get_job("job_a")->progress, 5.0);
}

// A writer on another thread holds the store lock while it waits for the transaction's write
// lock; a store read inside the transaction must not wait for that writer.
TEST_F(StoreFacadeTest, StoreReadInsideTransactionDoesNotWaitForABlockedWriter) {
  store_.upsert_job(transcribe_job("job_a", "processing"));
  std::atomic<bool> writer_started = false;
  // Declared outside the callback because the join must follow the commit: the writer waits for
  // the lock this transaction holds, so joining inside would block until the writer's busy
  // time-out.
  std::thread writer;
  bool applied = false;
  store_.transaction([&](sqlite::Connection& connection) {
    connection.execute("UPDATE jobs SET progress = 50 WHERE id = 'job_a'");
    writer = std::thread([&] {
      writer_started = true;
      ActiveJobChange change;
      change.progress = 60.0;
      change.updated_at = 2.0;
      // An exception leaving a thread function ends the process, so a time-out is reported through
      // applied instead.
      try {
        applied = store_.update_active_job("job_a", change).applied;
      } catch (const sqlite::Error&) {
        applied = false;  // the busy time-out ran out
      }
    });
    EXPECT_TRUE(
        test::eventually([&] { return writer_started.load(); }, 60, std::chrono::milliseconds(1)));
    // A fixed while for the writer to reach its wait for the write lock, which the read below must
    // not wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Progress goes 0, 50, 60: the 50 is not committed yet and the writer's 60 is still waiting,
    // so the read gives 0.0.
    EXPECT_DOUBLE_EQ(store_.get_job("job_a")->progress, 0.0);
  });
  // The commit has released the lock, so 60 can replace 50. join() also orders the write to the
  // plain bool applied before the read below.
  writer.join();
  EXPECT_TRUE(applied);
  EXPECT_DOUBLE_EQ(store_.get_job("job_a")->progress, 60.0);
}

TEST_F(StoreFacadeTest, RequestAuditIsAnUpsertByRequestId) {
  PersistedRequestAuditRecord record;
  record.request_id = "req_1";
  record.method = "POST";
  record.path = "/v1/x";
  record.status_code = 202;
  record.duration_ms = 1.5;
  record.started_at = "2026-01-01T00:00:00+00:00";
  record.completed_at = "2026-01-01T00:00:01+00:00";
  record.input_summary = ordered_json{{"text_chars", 5}};
  record.output_artifact_ids = std::vector<std::string>{"art_é", "art_2"};
  store_.record_request_audit(record);

  // The same request_id, so the row is overwritten. Clearing fields checks that old values do not
  // survive: a null summary becomes SQL NULL, while absent artifact ids become the text [].
  record.status_code = 500;
  record.caller = "agent";
  record.client_host = "127.0.0.1";
  record.input_summary = nullptr;
  record.output_artifact_ids.reset();
  store_.record_request_audit(record);

  const auto all = rows("SELECT * FROM request_audit_logs");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].integer("status_code"), 500);
  EXPECT_EQ(all[0].text("caller"), "agent");
  EXPECT_EQ(all[0].text("client_host"), "127.0.0.1");
  EXPECT_TRUE(all[0].is_null("user_agent"));
  EXPECT_TRUE(all[0].is_null("input_summary_json"));
  EXPECT_EQ(all[0].text("output_artifact_ids_json"), "[]");
}

TEST_F(StoreFacadeTest, AuditArtifactIdsAreAsciiEscapedJson) {
  PersistedRequestAuditRecord record;
  record.request_id = "req_1";
  record.method = "POST";
  record.path = "/v1/x";
  record.output_artifact_ids = std::vector<std::string>{"art_é", "art_2"};
  record.input_summary = ordered_json{{"b", "é"}, {"a", 1}};
  store_.record_request_audit(record);
  const auto row = rows("SELECT * FROM request_audit_logs")[0];
  EXPECT_EQ(row.text("output_artifact_ids_json"), R"(["art_\u00e9", "art_2"])");
  EXPECT_EQ(row.text("input_summary_json"), R"({"b": "é", "a": 1})");
}

TEST_F(StoreFacadeTest, CompactionKeepsTheData) {
  store_.upsert_job(transcribe_job("job_a", "queued"));
  store_.compact_database_files();
  EXPECT_TRUE(store_.get_job("job_a"));
}

TEST(StateStoreDefaults, TimestampIsIsoUtc) {
  const auto stamp = current_timestamp_iso();
  // The offset takes the last six characters, and T sits at index 10, right after a ten-character
  // date such as 2026-01-01.
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00");
  EXPECT_EQ(stamp[10], 'T');
}

}  // namespace
}  // namespace ondara::sidecar::persistence
