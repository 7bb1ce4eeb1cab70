/*
 * Exercises a SQLite-backed store through two concerns: which old job rows a purge removes along
 * with what hangs on them, and how database size is split into state, audit and free bytes. The
 * fixture empties the tables before each test, and its helpers insert rows of a chosen age.
 * Statement counts come from a trace callback installed on the pooled connections, with the bind
 * limit lowered on those same connections to force splitting. Trace, limit and hidden statistics
 * are connection or store settings rather than rows, so teardown puts them back even when a test
 * stops early.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/artifacts/stale_job_purge.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::persistence {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Seconds in a day, kept as a double so that fractions of a day work: 0.5 * kDay is 43200 seconds,
// twelve hours.
constexpr double kDay = 86400.0;
// SQLite's own limit on the values one statement binds.
constexpr int kSqliteBoundValues = 32766;

// Wall-clock seconds since the epoch, with the fraction kept. Job timestamps use this scale, so an
// age is subtracted from it directly.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class StoreSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    // Tests compare whole sets of job ids and exact row counts, so a row left by an earlier test
    // would break them.
    for (const char* table : {"transcript_edit_drafts", "request_audit_logs", "dialogue_exports",
                              "jobs", "artifacts"}) {
      test::execute_sql(std::string("DELETE FROM ") + table);
    }
    store().hide_table_statistics(false);
  }
  // A tally is a local variable of its test, so a trace still installed after the test body would
  // point at a dead object. Clearing it here covers tests that leave early.
  void TearDown() override {
    store().hide_table_statistics(false);
    trace_pooled_connections(nullptr);
    limit_pooled_connections(kSqliteBoundValues);
  }

  static StateStore& store() { return test::managed_store(); }

  // Every connection the store pools (more than one operation ever holds at once) binds at
  // most `values` parameters per statement.
  static void limit_pooled_connections(int values) {
    // All eight scopes are opened before the first one is changed. Opening and closing them one at
    // a time could hand back the same connection each time and leave the others with the old
    // limit.
    std::vector<ConnectionScope> scopes;
    for (int i = 0; i < 8; ++i) scopes.push_back(store()._connect());
    for (auto& scope : scopes) {
      sqlite3_limit(scope.connection().handle(), SQLITE_LIMIT_VARIABLE_NUMBER, values);
    }
    for (auto& scope : scopes) scope.close();
  }

  // The statements begun on the store's pooled connections whose text starts with `prefix`.
  struct StatementTally {
    std::string prefix;
    int count = 0;
  };
  // Trace callback for SQLite. For a statement event the fourth argument is the SQL text as
  // written, with its placeholders unexpanded, so a prefix is enough to recognise a statement. The
  // match is case-sensitive and anchored at the start.
  static int count_statement(unsigned, void* tally, void*, void* sql) {
    auto& counted = *static_cast<StatementTally*>(tally);
    if (std::string_view(static_cast<const char*>(sql)).starts_with(counted.prefix)) {
      ++counted.count;
    }
    return 0;
  }
  // Every pooled connection counts into `tally`; null stops the counting.
  static void trace_pooled_connections(StatementTally* tally) {
    // A connection holds a single trace callback, so a second call replaces the first tally
    // instead of adding to it. As with the bind limit, all scopes are held together to reach
    // different connections. The tally must outlive the trace.
    std::vector<ConnectionScope> scopes;
    for (int i = 0; i < 8; ++i) scopes.push_back(store()._connect());
    for (auto& scope : scopes) {
      sqlite3_trace_v2(scope.connection().handle(), tally ? SQLITE_TRACE_STMT : 0,
                       tally ? count_statement : nullptr, tally);
    }
    for (auto& scope : scopes) scope.close();
  }

  // Stores a job last updated `age_seconds` ago. Without `result` the record carries no result at
  // all, which is a different case from an empty object.
  static void job(const std::string& id, const std::string& task, const std::string& status,
                  double age_seconds, std::optional<ordered_json> result = std::nullopt) {
    PersistedJobRecord record;
    record.id = id;
    record.task = task;
    record.status = status;
    record.result = std::move(result);
    record.created_at = now_seconds() - age_seconds;
    record.updated_at = record.created_at;
    store().upsert_job(record);
  }

  // Saves with an expected revision of 0. Callers use it only for a job that has no draft at that
  // moment; the loops below delete the drafts before saving the same ids again.
  static void draft(const std::string& job_id) {
    store().save_transcript_edit_draft({.transcription_job_id = job_id,
                                        .expected_revision = 0,
                                        .schema_version = 1,
                                        .payload = ordered_json{{"k", 1}}});
  }

  static std::set<std::string> job_ids() {
    std::set<std::string> ids;
    for (const auto& record : store().load_jobs()) ids.insert(record.id);
    return ids;
  }

  // The 200-character summary gives the row some weight for the byte measurements.
  static void audit_row(const std::string& request_id) {
    PersistedRequestAuditRecord record;
    record.request_id = request_id;
    record.method = "POST";
    record.path = "/v1/x";
    record.started_at = timefmt::iso_utc_now();
    record.completed_at = record.started_at;
    record.input_summary = ordered_json{{"text", std::string(200, 'x')}};
    store().record_request_audit(record);
  }
};

TEST_F(StoreSpaceTest, NothingToPurgeDeletesNothing) {
  StatementTally vacuums{.prefix = "VACUUM"};
  trace_pooled_connections(&vacuums);
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()), StaleJobPurge{});
  // Ten days old but still processing: age alone does not select a download. The completed speech
  // job stays too, although it is thirty days old, because its result is not marked as hidden.
  job("job_run", "models.download", "processing", 10 * kDay);
  job("job_done", "tts.speech_generation", "completed", 30 * kDay, ordered_json{{"x", 1}});
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()), StaleJobPurge{});
  EXPECT_EQ(job_ids(), (std::set<std::string>{"job_run", "job_done"}));
  // An empty selection leaves the files as they are: no compaction.
  EXPECT_EQ(vacuums.count, 0);
  // The tally sees the compaction a selection runs.
  job("dl_done", "models.download", "completed", 60);
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()).model_download_jobs, 1);
  trace_pooled_connections(nullptr);
  EXPECT_EQ(vacuums.count, 1);
}

// Eleven jobs, of which seven go: two downloads, four skipped-history jobs and one canceled
// generation past the grace period. Each is counted under one rule only, so the three counters add
// up to the rows removed.
TEST_F(StoreSpaceTest, SelectsByTheFirstRuleThatMatches) {
  const double grace = 7 * kDay;
  // A finished download goes whatever its age: this one is a minute old, the next a hundred days.
  job("dl_failed", "models.download", "failed", 60);
  job("dl_old", "models.download", "canceled", 100 * kDay);
  job("gen_canceled_8d", "tts.speech_generation", "canceled", 8 * kDay);
  job("gen_failed_6d", "tts.speech_generation", "failed", 6 * kDay);
  // A hundred days old and failed, yet kept: the failure rule covers only certain tasks, and this
  // is not one of them.
  job("other_failed", "voice.import", "failed", 100 * kDay);
  // Hidden jobs with an output get the full seven days, those without only one. The 100-second
  // margins on either side of a limit keep the time spent running the test from changing the
  // outcome.
  job("hidden_with_output", "tts.speech_generation", "completed", grace - 100,
      ordered_json{{"_skip_history", true}, {"artifact", {{"id", "art_x"}}}});
  job("hidden_with_output_old", "tts.speech_generation", "completed", grace + 100,
      ordered_json{{"_skip_history", true}, {"artifact", {{"id", "art_y"}}}});
  job("hidden_bare", "tts.speech_generation", "completed", kDay + 100,
      ordered_json{{"_skip_history", true}});
  // A transcription with no delivered `artifact` counts as skipped history after a day, even if it
  // has other outputs or no result. The thirty-day-old `stt_delivered` has one and stays.
  job("internal_stt", "stt.transcribe", "completed", kDay + 100,
      ordered_json{{"segments_artifact", {{"id", "art_z"}}}});
  job("stt_not_object", "stt.transcribe", "completed", kDay + 100, std::nullopt);
  job("stt_delivered", "stt.transcribe", "completed", 30 * kDay,
      ordered_json{{"artifact", {{"id", "art_t"}}}});
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()),
            (StaleJobPurge{.model_download_jobs = 2, .skipped_history_jobs = 4, .failed_jobs = 1}));
  EXPECT_EQ(job_ids(), (std::set<std::string>{"gen_failed_6d", "other_failed", "hidden_with_output",
                                              "stt_delivered"}));
}

TEST_F(StoreSpaceTest, AgeLimitBelowOneDayCountsAsOneDay) {
  job("gen_12h", "audio.voice_swap", "failed", 0.5 * kDay);
  job("gen_30h", "audio.voice_swap", "failed", 1.25 * kDay);
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store(), 0).failed_jobs, 1);
  // The first call already removed the 30-hour job, so the remaining calls are about the 12-hour
  // one alone.
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store(), -5).failed_jobs, 0);
  EXPECT_EQ(job_ids(), std::set<std::string>{"gen_12h"});
  // A quarter of a day is six hours, which the 12-hour job exceeds. It survives because the limit
  // is raised to a full day.
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store(), 0.25).failed_jobs, 0);
}

TEST_F(StoreSpaceTest, LimitIsStrict) {
  // One clock reading serves both the row and the purge, so the age is exactly 604800 seconds in
  // the first call and 604801 in the second. Reading the clock again would make the boundary
  // unreachable.
  const double now = now_seconds();
  PersistedJobRecord record;
  record.id = "gen_edge";
  record.task = "media.apply_edits";
  record.status = "failed";
  record.updated_at = now - 7 * kDay;
  store().upsert_job(record);
  EXPECT_EQ(stale_job_purge::purge_stale_jobs_locked(store(), 7, now).failed_jobs, 0);
  EXPECT_EQ(stale_job_purge::purge_stale_jobs_locked(store(), 7, now + 1).failed_jobs, 1);
}

TEST_F(StoreSpaceTest, PurgedJobsTakeTheirArtifactsDraftsAndOrphanedExports) {
  const fs::path file = test::managed_home().artifact_dir() / "owned.wav";
  test::add_artifact("art_owned", file, "audio", "gen_old");
  job("gen_old", "tts.speech_generation", "failed", 30 * kDay);
  job("gen_keep", "tts.speech_generation", "completed", 30 * kDay);
  draft("gen_old");
  draft("gen_keep");
  // Three exports: one with neither artifact nor existing job, one whose job survives, and one
  // whose job is gone but which names an audio artifact. Only the first is an orphan; a non-null
  // artifact id is enough to keep the last, though no `art_a` was added here.
  test::execute_sql(
      "INSERT INTO dialogue_exports (id, audio_artifact_id, manifest_artifact_id, job_id) VALUES "
      "('exp_orphan', NULL, NULL, 'job_gone'), ('exp_live', NULL, NULL, 'gen_keep'), "
      "('exp_audio', 'art_a', NULL, 'job_gone')");
  EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()).failed_jobs, 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(store().get_artifact("art_owned"));
  EXPECT_EQ(store().transcript_edit_draft_job_ids({"gen_old", "gen_keep"}),
            std::set<std::string>{"gen_keep"});
  std::set<std::string> exports;
  auto scope = store()._connect();
  for (const auto& row : scope.connection().execute("SELECT id FROM dialogue_exports").fetchall()) {
    exports.insert(row.text("id"));
  }
  scope.close();
  EXPECT_EQ(exports, (std::set<std::string>{"exp_live", "exp_audio"}));
}

// The drafts of all purged jobs go in one statement; only more jobs than a statement binds
// split it.
TEST_F(StoreSpaceTest, PurgeOfMoreJobsThanOneStatementBindsClearsAllDrafts) {
  constexpr int kJobs = 700;
  // With 700 jobs, a limit of 600 splits the ids into 600 and 100, hence two statements. Each
  // round ends with no jobs or drafts, so the next can reuse the ids.
  const struct {
    int bound_values;
    int statements;
  } cases[] = {{kSqliteBoundValues, 1}, {600, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound_values);
    std::vector<std::string> ids;
    for (int i = 0; i < kJobs; ++i) {
      ids.push_back("gen_" + std::to_string(i));
      job(ids.back(), "stt.transcribe", "failed", 30 * kDay);
      draft(ids.back());
    }
    limit_pooled_connections(c.bound_values);
    StatementTally deletions{.prefix = "DELETE FROM transcript_edit_drafts"};
    trace_pooled_connections(&deletions);
    EXPECT_EQ(stale_job_purge::purge_stale_jobs(store()).failed_jobs, kJobs);
    trace_pooled_connections(nullptr);
    EXPECT_EQ(deletions.count, c.statements);
    EXPECT_TRUE(job_ids().empty());
    EXPECT_TRUE(store().transcript_edit_draft_job_ids(ids).empty());
    limit_pooled_connections(kSqliteBoundValues);
  }
}

// Listing and deleting drafts take every id in one statement, split only past the number of
// values a statement binds.
TEST_F(StoreSpaceTest, DraftListsAndDeletionsUseOneStatementUpToTheBindLimit) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("job_" + std::to_string(i));
  // A limit of exactly 1200 still takes all ids at once. At 600 they split evenly into two, and at
  // 500 into 500, 500 and 200.
  const struct {
    int bound_values;
    int statements;
  } cases[] = {{kSqliteBoundValues, 1}, {1200, 1}, {600, 2}, {500, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound_values);
    // Only every hundredth id gets a draft, twelve in all, so ids without a draft must neither be
    // listed nor add to the deletion count.
    for (int i = 0; i < 1200; i += 100) draft(ids[i]);
    limit_pooled_connections(c.bound_values);
    StatementTally listings{.prefix = "SELECT transcription_job_id FROM transcript_edit_drafts"};
    trace_pooled_connections(&listings);
    EXPECT_EQ(store().transcript_edit_draft_job_ids(ids).size(), 12u);
    EXPECT_EQ(listings.count, c.statements);
    StatementTally deletions{.prefix = "DELETE FROM transcript_edit_drafts"};
    trace_pooled_connections(&deletions);
    EXPECT_EQ(store().delete_transcript_edit_drafts(ids), 12);
    trace_pooled_connections(nullptr);
    EXPECT_EQ(deletions.count, c.statements);
    EXPECT_TRUE(store().transcript_edit_draft_job_ids(ids).empty());
    limit_pooled_connections(kSqliteBoundValues);
  }
}

TEST_F(StoreSpaceTest, UsageWithAndWithoutTableStatistics) {
  job("job_a", "tts.speech_generation", "completed", 1);
  audit_row("req_1");
  audit_row("req_2");
  const auto with = store().measure_database_usage();
  const auto keys = with.to_json();
  std::vector<std::string> names;
  // The JSON type keeps insertion order, so this checks the order of the keys as well as their
  // names.
  for (const auto& [key, value] : keys.items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"path", "file_bytes", "main_file_bytes", "wal_bytes",
                                             "shm_bytes", "state_bytes", "audit_bytes",
                                             "freelist_bytes", "audit_row_count", "modified_at"}));
  EXPECT_EQ(with.audit_row_count, 2);
  EXPECT_GT(with.audit_bytes, 0);
  EXPECT_GT(with.state_bytes, 0);
  EXPECT_EQ(with.file_bytes, with.main_file_bytes + with.wal_bytes + with.shm_bytes);
  EXPECT_EQ(with.path, store().path().string());
  EXPECT_TRUE(with.modified_at.ends_with("+00:00"));

  // From here on the sizes per table are unavailable: audit bytes come from an estimate, and state
  // bytes are what the main file has left after the estimate and the free pages, never below zero.
  store().hide_table_statistics(true);
  EXPECT_TRUE(detail::_sqlite_table_byte_sizes(store()).empty());
  const auto without = store().measure_database_usage();
  auto scope = store()._connect();
  const auto estimate = SQLiteAuditMixin::_estimate_request_audit_bytes_on(scope.connection());
  scope.close();
  EXPECT_EQ(without.audit_bytes, estimate);
  EXPECT_EQ(without.state_bytes,
            std::max<std::int64_t>(without.main_file_bytes - estimate - without.freelist_bytes, 0));

  // Without rows the estimate is zero. Free pages are still subtracted, so space released by the
  // deletion is not reported as state.
  test::execute_sql("DELETE FROM request_audit_logs");
  const auto empty_audit = store().measure_database_usage();
  EXPECT_EQ(empty_audit.audit_bytes, 0);
  EXPECT_EQ(empty_audit.state_bytes,
            std::max<std::int64_t>(empty_audit.main_file_bytes - empty_audit.freelist_bytes, 0));
}

// The state bytes are the six state tables and every table or index named "audiobook_..." or
// "dialogue_...": the indexes of the six tables and the audit log are left out.
TEST_F(StoreSpaceTest, StateBytesCountTheStateTablesAndTheAudiobookAndDialogueObjects) {
  job("job_a", "tts.speech_generation", "completed", 1);
  audit_row("req_1");
  const auto usage = store().measure_database_usage();
  auto scope = store()._connect();
  // Adds up the page sizes that SQLite's `dbstat` table reports for the matching tables and
  // indexes; no match gives 0 instead of null. The lambda borrows `scope`, so every call must come
  // before the scope is closed.
  const auto bytes = [&](const std::string& where) {
    return scope.connection()
        .execute("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE " + where)
        .fetchone()
        ->integer(0);
  };
  const std::int64_t counted = bytes(
      "name IN ('jobs', 'artifacts', 'voice_assets', 'voice_import_receipts', "
      "'model_download_snapshots', 'metadata') OR substr(name, 1, 10) = 'audiobook_' OR "
      "substr(name, 1, 9) = 'dialogue_'");
  // The objects that tell the rule apart are there and take pages.
  const std::int64_t state_index =
      bytes("name IN ('jobs_status', 'model_download_snapshots_status')");
  const std::int64_t audiobook_index = bytes("name = 'audiobook_nodes_project'");
  const std::int64_t dialogue = bytes("substr(name, 1, 9) = 'dialogue_'");
  scope.close();
  // Each group must hold pages, or the equality below would pass whether or not that group was
  // counted.
  EXPECT_GT(state_index, 0);
  EXPECT_GT(audiobook_index, 0);
  EXPECT_GT(dialogue, 0);
  EXPECT_EQ(usage.state_bytes, counted);
}

// Without the statistics, an audit estimate as large as the main file leaves no room for state.
TEST_F(StoreSpaceTest, WithoutStatisticsAnEstimateAsLargeAsTheFileLeavesNoStateBytes) {
  store().hide_table_statistics(true);
  // The recursive query numbers the rows 1 to 40000, giving distinct request ids from `r1` on.
  // Nearly empty columns keep the real rows small compared with their estimate.
  test::execute_sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO request_audit_logs (request_id, method, path, status_code, duration_ms, "
      "started_at, completed_at) SELECT 'r' || i, 'GET', '/', 200, 0, '', '' FROM n");
  const auto usage = store().measure_database_usage();
  EXPECT_EQ(usage.audit_row_count, 40000);
  // The precondition of the test: were the estimate smaller than the file, zero state bytes would
  // not be the expected result, so the test stops here.
  ASSERT_GE(usage.audit_bytes, usage.main_file_bytes);
  EXPECT_EQ(usage.state_bytes, 0);
}

}  // namespace
}  // namespace ondara::sidecar::persistence
