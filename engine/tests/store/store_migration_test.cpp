/*
 * Covers the opening of databases with an older table layout, then the store's transcript drafts,
 * metadata, download snapshots and voices. The migration tests write a file by hand, run
 * ensure_schema() and check that rows, their order and their references survive, or that a failure
 * leaves the file as it was. The remaining tests share a fixture with one store on a temporary
 * file. They check the rules callers depend on: revisions that detect concurrent saves, receipts
 * that make a repeated save return the first result, unique voice names, and transactions that
 * keep everything or nothing. Extra threads and connections show what other users of the same file
 * would see.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ondara_sidecar/artifacts/stale_job_purge.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// The tables as an earlier build created them: the audit log keyed by its request id alone and
// the dialogue exports without their job.
constexpr const char* kEarlierSchema[] = {
    "CREATE TABLE jobs (id TEXT PRIMARY KEY NOT NULL, task TEXT NOT NULL, status TEXT NOT NULL, "
    "progress REAL, result_json TEXT, error_json TEXT, created_at REAL, updated_at REAL)",
    "CREATE TABLE request_audit_logs (request_id TEXT PRIMARY KEY NOT NULL, method TEXT NOT NULL, "
    "path TEXT NOT NULL, status_code INTEGER NOT NULL, client_host TEXT, user_agent TEXT, "
    "duration_ms REAL NOT NULL, started_at TEXT NOT NULL, completed_at TEXT NOT NULL, "
    "capability_id TEXT, caller TEXT, input_summary_json TEXT, output_artifact_ids_json TEXT NOT "
    "NULL)",
    "CREATE TABLE dialogue_exports (id TEXT PRIMARY KEY NOT NULL, audio_artifact_id TEXT, "
    "manifest_artifact_id TEXT)",
    "CREATE TABLE dialogue_takes (id TEXT PRIMARY KEY NOT NULL, artifact_id TEXT)",
    "CREATE TABLE dialogue_revisions (id TEXT PRIMARY KEY NOT NULL, payload_json TEXT)",
    "CREATE TABLE voice_import_receipts (request_key TEXT PRIMARY KEY NOT NULL, fingerprint TEXT "
    "NOT NULL, voice_id TEXT NOT NULL)",
    "CREATE TABLE transcript_edit_drafts (transcription_job_id TEXT PRIMARY KEY NOT NULL, revision "
    "INTEGER NOT NULL, schema_version INTEGER NOT NULL, payload_json TEXT NOT NULL, created_at "
    "TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT)",
};

// Uses a plain connection, as a StateStore would create today's layout. The directory is made
// first because SQLite creates a missing file but not its folders. The connection goes out of
// scope on return, before a store opens the file.
void build_earlier_database(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  auto connection = sqlite::Connection::open(file);
  for (const char* statement : kEarlierSchema) connection.execute(statement);
  // Inserted out of key order: the migration keeps the insertion order.
  for (const char* id : {"req_c", "req_a", "req_b"}) {
    connection.execute(
        "INSERT INTO request_audit_logs VALUES (?, 'POST', '/v1/x', 200, '127.0.0.1', 'ua', 1.0, "
        "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:01+00:00', NULL, 'Ondara App', NULL, "
        "'[]')",
        {id});
  }
  // Columns which the new layout adds have no value in this row, so it shows whether a row
  // survives being moved into a wider table.
  connection.execute("INSERT INTO dialogue_exports VALUES ('exp_1', NULL, NULL)");
  connection.execute("INSERT INTO voice_import_receipts VALUES ('key_1', 'fp', 'voice_1')");
  connection.execute(
      "INSERT INTO transcript_edit_drafts VALUES ('job_t', 3, 1, '{\"a\": 1}', "
      "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
  connection.execute("INSERT INTO metadata VALUES ('settings.x', 'kept')");
}

std::vector<std::string> columns(StateStore& store, const char* table) {
  auto scope = store._connect();
  std::vector<std::string> names;
  for (const auto& row :
       scope.connection().execute("SELECT name FROM pragma_table_info(?)", {table}).fetchall()) {
    names.push_back(row.text("name"));
  }
  scope.close();
  return names;
}

TEST(StoreMigration, AnEarlierDatabaseKeepsEveryRowInTheNewLayout) {
  // The purge below reads the project holders from the default store: bind it to a temp home.
  test::process_home();
  test::TempEngineHome home;
  build_earlier_database(home.database_file());
  StateStore store(home.database_file());
  // The migration happens here; building the store has not touched the tables yet.
  store.ensure_schema();

  EXPECT_EQ(columns(store, "request_audit_logs").front(), "id");
  EXPECT_EQ(columns(store, "dialogue_exports"),
            (std::vector<std::string>{"id", "project_id", "job_id", "format", "revision",
                                      "selection_revision", "audio_artifact_id",
                                      "manifest_artifact_id", "created_at"}));
  EXPECT_EQ(columns(store, "dialogue_revisions"),
            (std::vector<std::string>{"project_id", "revision", "payload_json", "created_at"}));
  // The earlier table had two columns. dialogue_receipts, checked next, did not exist at all.
  EXPECT_EQ(columns(store, "dialogue_takes").size(), 9u);
  EXPECT_EQ(columns(store, "dialogue_receipts").size(), 5u);
  {
    auto scope = store._connect();
    EXPECT_TRUE(scope.connection()
                    .execute("SELECT 1 FROM dialogue_exports WHERE id='exp_1'")
                    .fetchone()
                    .has_value());
    scope.close();
  }
  EXPECT_EQ(columns(store, "model_download_snapshots").size(), 15u);

  // Pages run from the newest row to the oldest. The rows were inserted as c, a, b, so the first
  // page of two holds b and a. Sorting by request id during the copy would have given c and b.
  const auto page = store.load_request_audits(2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].request_id, "req_b");
  EXPECT_EQ(page[1].request_id, "req_a");
  // The cursor is the row id of the last entry already seen, and the next page continues with
  // older rows, which leaves req_c.
  const auto rest = store.load_request_audits(2, {.cursor = std::to_string(page[1].row_id)});
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].request_id, "req_c");
  EXPECT_EQ(rest[0].caller, "Ondara App");

  EXPECT_EQ(store.get_metadata("settings.x"), "kept");
  EXPECT_EQ(store.load_transcript_edit_draft("job_t")->revision, 3);
  try {
    // This refusal proves that the receipt was copied: a lost one would make the lookup return
    // nothing. The voice is missing because the earlier database had no voice table.
    store.find_voice_import("key_1", "fp");
    FAIL() << "the receipt's voice is gone";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "idempotency_result_missing");
  }

  // New rows continue after the copied ones; a purge reaches the exports' job column.
  PersistedRequestAuditRecord record;
  record.request_id = "req_new";
  record.method = "POST";
  record.path = "/v1/x";
  record.started_at = record.completed_at = "2026-01-02T00:00:00+00:00";
  store.record_request_audit(record);
  // The new row must get a higher id than the copied ones, or it would not be listed first.
  EXPECT_EQ(store.load_request_audits(1)[0].request_id, "req_new");
  PersistedJobRecord job;
  job.id = "job_old";
  job.task = "models.download";
  job.status = "completed";
  store.upsert_job(job);
  // Counted as a model download because of the job's task.
  EXPECT_EQ(stale_job_purge::purge_stale_jobs_locked(store, 7, 2e9).model_download_jobs, 1);

  // A second opening changes nothing.
  StateStore again(home.database_file());
  again.ensure_schema();
  // Three copied audits and req_new. A second copy would change the number.
  EXPECT_EQ(again.load_request_audits().size(), 4u);
}

TEST(StoreMigration, AFailingMigrationLeavesTheEarlierDatabase) {
  test::TempEngineHome home;
  build_earlier_database(home.database_file());
  {
    // A row the new audit table cannot take (NULL method) stops the copy.
    auto connection = sqlite::Connection::open(home.database_file());
    // Replaces the audit table with one that allows a NULL method. Two columns are enough, as the
    // copy is meant to fail.
    connection.execute("DROP TABLE request_audit_logs");
    connection.execute(
        "CREATE TABLE request_audit_logs (request_id TEXT PRIMARY KEY NOT NULL, method TEXT)");
    connection.execute("INSERT INTO request_audit_logs VALUES ('req_x', NULL)");
  }
  StateStore store(home.database_file());
  EXPECT_ANY_THROW(store.ensure_schema());
  // Looks at the file through a plain connection, since going through the store could start the
  // migration again.
  auto connection = sqlite::Connection::open(home.database_file());
  EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM request_audit_logs").fetchone()->integer(0),
            1);
  // Neither a table that is new in this layout nor the temporary copy of the audit table may
  // remain. SQLite rolls back table creation together with row changes, provided they share a
  // transaction.
  EXPECT_FALSE(connection
                   .execute("SELECT 1 FROM sqlite_master WHERE name IN ('artifacts', "
                            "'request_audit_logs__rebuilt')")
                   .fetchone());
}

// A jobs table whose layout needs a rebuild keeps the history rows that refer to it, and the
// store's connections keep their foreign keys.
TEST(StoreMigration, RebuildingTheJobsTableKeepsItsHistory) {
  test::TempEngineHome home;
  {
    // The inner block ends the store's life before the table is altered from outside.
    StateStore store(home.database_file());
    for (const char* id : {"job_a", "job_b"}) {
      PersistedJobRecord job;
      job.id = id;
      job.task = "tts.speech_generation";
      job.status = "completed";
      // The artifact in a completed job's result is what gives the job its history row; the ids
      // become art_job_a and art_job_b.
      job.result = ordered_json{{"artifact", {{"id", std::string("art_") + id}}}};
      store.upsert_job(job);
    }
  }
  // Opens its own connection on each call and bypasses the store, so counting the rows cannot
  // trigger the rebuild it is meant to observe.
  const auto history_rows = [&] {
    auto connection = sqlite::Connection::open(home.database_file());
    return connection.execute("SELECT COUNT(*) FROM job_history").fetchone()->integer(0);
  };
  const std::int64_t before = history_rows();
  // Without rows at this point, the comparison after the rebuild would prove nothing.
  ASSERT_EQ(before, 2);
  {
    auto connection = sqlite::Connection::open(home.database_file());
    // A column the store does not know makes the layout differ from the expected one. Its absence
    // later shows that the table really was rebuilt.
    connection.execute("ALTER TABLE jobs ADD COLUMN retired_flag TEXT");
  }
  StateStore store(home.database_file());
  store.ensure_schema();
  const std::vector<std::string> layout = columns(store, "jobs");
  EXPECT_EQ(std::count(layout.begin(), layout.end(), "retired_flag"), 0);
  // With foreign keys on, SQLite's DROP TABLE deletes the table's rows first, and a cascading
  // reference would take the history with them. The rebuild has to avoid that.
  EXPECT_EQ(history_rows(), before);
  EXPECT_EQ(store.load_jobs().size(), 2u);
  auto scope = store._connect();
  // This setting belongs to a connection, not to the file, so it is read through the store's own
  // connection; 1 means that enforcement is on.
  EXPECT_EQ(scope.connection().execute("PRAGMA foreign_keys").fetchone()->integer(0), 1);
  scope.close();
}

// home_ stands before store_ so that the directory exists when the store is built and is removed
// after the store is gone.
class StoreStateTest : public ::testing::Test {
 protected:
  StoreStateTest() : store_(home_.database_file()) {}
  test::TempEngineHome home_;
  StateStore store_;
};

// A save names all four fields: one that leaves any out does not compile.
template <typename Save>
concept SaveWithoutPayload = requires {
  Save{.transcription_job_id = "j", .expected_revision = 0, .schema_version = 1};
};
// The type is a template parameter so that an initialization which does not compile makes the
// concept false. Written with the concrete type, it would stop the build instead.
template <typename Save>
concept SaveWithoutRevision = requires {
  Save{.transcription_job_id = "j", .schema_version = 1, .payload = ordered_json::object()};
};
// The counterpart to the two concepts above: if a field were renamed, they would be false for the
// wrong reason, and this one would then fail.
template <typename Save>
concept SaveWithEveryField = requires {
  Save{.transcription_job_id = "j",
       .expected_revision = 0,
       .schema_version = 1,
       .payload = ordered_json::object()};
};
static_assert(!SaveWithoutPayload<DraftSave>);
static_assert(!SaveWithoutRevision<DraftSave>);
// Rules out the detour of creating an empty save and filling in its fields one by one.
static_assert(!std::is_default_constructible_v<DraftSave>);
static_assert(SaveWithEveryField<DraftSave>);

TEST_F(StoreStateTest, TwoThreadsSavingOneRevisionGetOneConflict) {
  // An expected revision of 0 means that no draft exists yet. The first save is stored as revision
  // 1, which both threads then expect.
  store_.save_transcript_edit_draft({.transcription_job_id = "job_1",
                                     .expected_revision = 0,
                                     .schema_version = 0,
                                     .payload = ordered_json{{"v", 0}}});
  // Sized beforehand and written by index, one slot per thread, so the threads need no lock for
  // it.
  std::vector<std::string> outcomes(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      try {
        const auto saved = store_.save_transcript_edit_draft({.transcription_job_id = "job_1",
                                                              .expected_revision = 1,
                                                              .schema_version = 0,
                                                              .payload = ordered_json{{"v", i}}});
        outcomes[i] = "saved " + std::to_string(saved.revision);
      } catch (const OndaraError& error) {
        outcomes[i] = error.code() + ": " + error.message();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Either thread may win. Sorting puts "revision_conflict" before "saved", whichever slot it was
  // in.
  std::sort(outcomes.begin(), outcomes.end());
  // The loser finds revision 2, written by the winner. If the check and the write were not one
  // step, both threads could report "saved 2".
  EXPECT_EQ(outcomes[0],
            "revision_conflict: Draft for transcription job 'job_1' changed on disk (expected "
            "revision 1, found 2).");
  EXPECT_EQ(outcomes[1], "saved 2");
}

// The revision is decided before the payload is written out: a save that conflicts reports the
// conflict even for a payload that has no JSON text, and one that does not conflict fails on
// the payload and keeps the stored draft.
TEST_F(StoreStateTest, ARevisionConflictIsReportedBeforeThePayloadIsWritten) {
  store_.save_transcript_edit_draft({.transcription_job_id = "job_1",
                                     .expected_revision = 0,
                                     .schema_version = 0,
                                     .payload = ordered_json{{"v", 0}}});
  // NaN has no JSON text, so a save fails as soon as it tries to write this payload out.
  const ordered_json unwritable{{"v", std::numeric_limits<double>::quiet_NaN()}};
  // The first two cases expect a wrong revision and must report the conflict. The last two expect
  // the right one, 1 for the stored draft and 0 for the absent one, and so get as far as the
  // payload.
  const struct {
    const char* job_id;
    std::int64_t expected_revision;
    const char* outcome;
  } cases[] = {
      {"job_2", 2,
       "revision_conflict: Draft for transcription job 'job_2' changed on disk "
       "(expected revision 2, found missing)."},
      {"job_1", 3,
       "revision_conflict: Draft for transcription job 'job_1' changed on disk "
       "(expected revision 3, found 1)."},
      {"job_1", 1, "Out of range float values are not JSON compliant"},
      {"job_2", 0, "Out of range float values are not JSON compliant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job_id + std::string(" expecting ") + std::to_string(c.expected_revision));
    // Stays as it is if the save does not throw, so an unexpected success appears in the
    // comparison.
    std::string outcome = "saved";
    try {
      store_.save_transcript_edit_draft({.transcription_job_id = c.job_id,
                                         .expected_revision = c.expected_revision,
                                         .schema_version = 0,
                                         .payload = unwritable});
    } catch (const OndaraError& error) {
      outcome = error.code() + ": " + error.message();
    } catch (const std::exception& error) {
      // The JSON error has no code of its own, so its text alone is compared.
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
  EXPECT_EQ(store_.load_transcript_edit_draft("job_1")->revision, 1);
  EXPECT_EQ(store_.load_transcript_edit_draft("job_1")->payload, (ordered_json{{"v", 0}}));
  // The failed first save of job_2 must not leave an empty draft behind.
  EXPECT_FALSE(store_.load_transcript_edit_draft("job_2"));
}

// The batches of one deletion share one transaction: a later batch that fails keeps the
// drafts of the earlier ones.
TEST_F(StoreStateTest, ADraftDeletionThatFailsInALaterBatchDeletesNothing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("job_" + std::to_string(i));
  // Drafts 0 and 100 have to fall into the first batch and 700 into a later one. That holds for
  // batch sizes from 101 to 700; outside that range the indexes must be chosen anew.
  for (int i : {0, 100, 700}) {
    store_.save_transcript_edit_draft({.transcription_job_id = ids[i],
                                       .expected_revision = 0,
                                       .schema_version = 0,
                                       .payload = ordered_json{{"i", i}}});
  }
  {
    auto connection = sqlite::Connection::open(home_.database_file());
    // Refuses the deletion of job_700 alone, so the deletions before it succeed and have to be
    // undone.
    connection.execute(
        "CREATE TRIGGER refuse_700 BEFORE DELETE ON transcript_edit_drafts WHEN "
        "OLD.transcription_job_id = 'job_700' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_ANY_THROW(store_.delete_transcript_edit_drafts(ids));
  // job_0 and job_100 are the proof of the rollback; job_700 would still be there in any case.
  EXPECT_EQ(store_.transcript_edit_draft_job_ids(ids),
            (std::set<std::string>{"job_0", "job_100", "job_700"}));
}

TEST_F(StoreStateTest, DraftListsAndDeletionsTakeAnyNumberOfIds) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("job_" + std::to_string(i));
  // Every hundredth id gets a draft, from 0 to 1,100, which makes 12. The other 1,188 ids are
  // asked for without having one and must neither fail nor count.
  for (int i = 0; i < 1200; i += 100) {
    store_.save_transcript_edit_draft({.transcription_job_id = ids[i],
                                       .expected_revision = 0,
                                       .schema_version = 0,
                                       .payload = ordered_json{{"i", i}}});
  }
  // An empty list means no ids, not all drafts.
  EXPECT_TRUE(store_.transcript_edit_draft_job_ids({}).empty());
  EXPECT_EQ(store_.delete_transcript_edit_drafts({}), 0);
  EXPECT_EQ(store_.transcript_edit_draft_job_ids(ids).size(), 12u);
  EXPECT_EQ(store_.delete_transcript_edit_drafts(ids), 12);
  EXPECT_TRUE(store_.transcript_edit_draft_job_ids(ids).empty());
}

// A stored payload that is not a JSON object (null included) loads as no draft.
TEST_F(StoreStateTest, AStoredPayloadThatIsNotAnObjectLoadsAsNoDraft) {
  store_.save_transcript_edit_draft({.transcription_job_id = "job_1",
                                     .expected_revision = 0,
                                     .schema_version = 1,
                                     .payload = ordered_json{{"v", 0}}});
  // Shows that the draft loads before it is damaged, so the failures below come from the stored
  // payload.
  ASSERT_TRUE(store_.load_transcript_edit_draft("job_1"));
  auto connection = sqlite::Connection::open(home_.database_file());
  // The first four are valid JSON of the wrong kind; the last is cut off and does not parse.
  for (const char* stored : {"null", "[1, 2]", "\"text\"", "3", "{\"v\": "}) {
    SCOPED_TRACE(stored);
    connection.execute("UPDATE transcript_edit_drafts SET payload_json = ?", {stored});
    EXPECT_FALSE(store_.load_transcript_edit_draft("job_1"));
  }
}

// An update keeps the draft's creation time; after a deletion the next save creates the draft
// afresh, created when it is saved.
TEST_F(StoreStateTest, ADraftCreatedAgainAfterADeletionGetsANewCreationTime) {
  // The argument is the revision the caller believes to be stored: 0 to create, otherwise the one
  // last seen.
  const auto save = [&](std::int64_t expected_revision) {
    return store_.save_transcript_edit_draft({.transcription_job_id = "job_1",
                                              .expected_revision = expected_revision,
                                              .schema_version = 1,
                                              .payload = ordered_json::object()});
  };
  // Far enough in the past that it cannot equal the time of a save made by the running test.
  const std::string long_ago = "2001-02-03T04:05:06+00:00";
  save(0);
  auto connection = sqlite::Connection::open(home_.database_file());
  // Needs no WHERE clause, because the table holds a single draft.
  connection.execute("UPDATE transcript_edit_drafts SET created_at = ?", {long_ago});
  const auto updated = save(1);
  EXPECT_EQ(updated.revision, 2);
  // The value returned by the save and the stored row, read next, must both carry the old time;
  // either could go wrong alone.
  EXPECT_EQ(updated.created_at, long_ago);
  EXPECT_EQ(store_.load_transcript_edit_draft("job_1")->created_at, long_ago);

  EXPECT_EQ(store_.delete_transcript_edit_drafts({"job_1"}), 1);
  const auto created = save(0);
  // Deleting the draft also forgets its revision: the count starts over at 1 instead of going on
  // to 3.
  EXPECT_EQ(created.revision, 1);
  EXPECT_NE(created.created_at, long_ago);
  // A new draft has one time for both fields, so the two can be compared for equality.
  EXPECT_EQ(created.created_at, created.updated_at);
  EXPECT_EQ(store_.load_transcript_edit_draft("job_1"), created);
}

TEST_F(StoreStateTest, MetadataEntriesAreWrittenTogetherAndKeptAsGiven) {
  EXPECT_EQ(store_.get_metadata("k"), std::nullopt);
  store_.set_metadata("k", "x");
  // Overwrites the first value. The spaces and the capital must come back untouched, as metadata
  // is neither trimmed nor folded.
  store_.set_metadata("k", " Y ");
  EXPECT_EQ(store_.get_metadata("k"), " Y ");
  // An empty list is accepted and is not an error.
  store_.set_metadata_entries({});
  store_.set_metadata_entries({{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(store_.get_metadata("a"), "1");
  EXPECT_EQ(store_.get_metadata("b"), "2");
}

// A snapshot write names all fifteen fields, the absent ones too: one that leaves any out does
// not compile.
template <typename Snapshot>
concept SnapshotWithoutCurrentFile = requires {
  Snapshot{.model_ref = "m",
           .model_id = "a",
           .job_id = "j",
           .status = "paused",
           .progress = 0.0,
           .started_at = 0.0,
           .updated_at = 0.0,
           .local_path = std::nullopt,
           .error_code = std::nullopt,
           .error_message = std::nullopt,
           .downloaded_bytes = 0,
           .total_bytes = 0,
           .speed_bytes_per_second = std::nullopt,
           .eta_seconds = std::nullopt};
};
// Leaves out a plain number on purpose. In an ordinary struct a missing number would silently
// become 0 and be stored as if it were real.
template <typename Snapshot>
concept SnapshotWithoutStartedAt = requires {
  Snapshot{.model_ref = "m",
           .model_id = "a",
           .job_id = "j",
           .status = "paused",
           .progress = 0.0,
           .updated_at = 0.0,
           .local_path = std::nullopt,
           .error_code = std::nullopt,
           .error_message = std::nullopt,
           .downloaded_bytes = 0,
           .total_bytes = 0,
           .speed_bytes_per_second = std::nullopt,
           .eta_seconds = std::nullopt,
           .current_file = std::nullopt};
};
// Names the complete list, so that the two negative concepts cannot be false merely because of a
// misspelt or renamed field.
template <typename Snapshot>
concept SnapshotWithEveryField = requires {
  Snapshot{.model_ref = "m",
           .model_id = "a",
           .job_id = "j",
           .status = "paused",
           .progress = 0.0,
           .started_at = 0.0,
           .updated_at = 0.0,
           .local_path = std::nullopt,
           .error_code = std::nullopt,
           .error_message = std::nullopt,
           .downloaded_bytes = 0,
           .total_bytes = 0,
           .speed_bytes_per_second = std::nullopt,
           .eta_seconds = std::nullopt,
           .current_file = std::nullopt};
};
static_assert(!SnapshotWithoutCurrentFile<ModelDownloadSnapshot>);
static_assert(!SnapshotWithoutStartedAt<ModelDownloadSnapshot>);
// Closes the other way to an incomplete snapshot, which is to create an empty one and assign its
// fields afterwards.
static_assert(!std::is_default_constructible_v<ModelDownloadSnapshot>);
static_assert(SnapshotWithEveryField<ModelDownloadSnapshot>);

TEST_F(StoreStateTest, DownloadSnapshotsAreReplacedWholeAndDeletedByStatus) {
  EXPECT_TRUE(store_.load_model_download_snapshots().empty());
  // Sets an error code, a speed and a current file, all of which the second snapshot leaves
  // absent. If the write merged the two, these values would still be there.
  ModelDownloadSnapshot first{.model_ref = "m/a",
                              .model_id = "a",
                              .job_id = "job_1",
                              .status = "downloading",
                              .progress = 0.5,
                              .started_at = 10.0,
                              .updated_at = 11.0,
                              .local_path = std::nullopt,
                              .error_code = "net",
                              .error_message = std::nullopt,
                              .downloaded_bytes = 5,
                              .total_bytes = 10,
                              .speed_bytes_per_second = 2.0,
                              .eta_seconds = std::nullopt,
                              .current_file = "w.bin"};
  store_.upsert_model_download_snapshot(first);
  ModelDownloadSnapshot second{.model_ref = "m/a",
                               .model_id = "a",
                               .job_id = "job_2",
                               .status = "completed",
                               .progress = 1.0,
                               .started_at = 20.0,
                               .updated_at = 21.0,
                               .local_path = "/models/a",
                               .error_code = std::nullopt,
                               .error_message = std::nullopt,
                               .downloaded_bytes = 10,
                               .total_bytes = 10,
                               .speed_bytes_per_second = std::nullopt,
                               .eta_seconds = std::nullopt,
                               .current_file = std::nullopt};
  store_.upsert_model_download_snapshot(second);
  auto loaded = store_.load_model_download_snapshots();
  // Rows are identified by model_ref: a new job for the same model replaces the row instead of
  // adding one.
  ASSERT_EQ(loaded.size(), 1u);
  // The type read back does allow fields to be left out, and those count as absent. Here they are
  // the error fields, the speed, the remaining time and the current file.
  EXPECT_EQ(loaded[0], (StoredDownloadSnapshot{.model_ref = "m/a",
                                               .model_id = "a",
                                               .job_id = "job_2",
                                               .status = "completed",
                                               .progress = 1.0,
                                               .started_at = 20.0,
                                               .updated_at = 21.0,
                                               .local_path = "/models/a",
                                               .downloaded_bytes = 10,
                                               .total_bytes = 10}));
  // Absent values still have their key in the JSON, so the size is the full fifteen.
  EXPECT_EQ(second.to_json().size(), 15u);

  // NULLs written by another hand load as absent values, not as "" or 0.
  store_.transaction([](sqlite::Connection& connection) {
    // Leaves model_ref and local_path alone, which is why the expected record below names just
    // these two.
    connection.execute(
        "UPDATE model_download_snapshots SET model_id = NULL, job_id = NULL, status = NULL, "
        "progress = NULL, started_at = NULL, updated_at = NULL, downloaded_bytes = NULL, "
        "total_bytes = NULL");
  });
  EXPECT_EQ(store_.load_model_download_snapshots(),
            (std::vector<StoredDownloadSnapshot>{{.model_ref = "m/a", .local_path = "/models/a"}}));
  // Puts the complete row back, because the deletions below select by status and the update has
  // cleared it.
  store_.upsert_model_download_snapshot(second);

  // Gives three completed rows together with m/a; the failed m/d has to survive the deletion by
  // status.
  for (const char* ref : {"m/b", "m/c"}) {
    auto other = second;
    other.model_ref = ref;
    store_.upsert_model_download_snapshot(other);
  }
  auto failed = second;
  failed.model_ref = "m/d";
  failed.status = "failed";
  store_.upsert_model_download_snapshot(failed);
  // A status without rows gives an empty list and removes nothing.
  EXPECT_TRUE(store_.delete_model_download_snapshots_by_status("paused").empty());
  auto removed = store_.delete_model_download_snapshots_by_status("completed");
  // The order of the returned refs is not part of what is checked, so they are sorted before the
  // comparison.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"m/a", "m/b", "m/c"}));
  // Deleting an unknown ref is no error and leaves the remaining row in place.
  store_.delete_model_download_snapshot("m/none");
  ASSERT_EQ(store_.load_model_download_snapshots().size(), 1u);
  store_.delete_model_download_snapshot("m/d");
  EXPECT_TRUE(store_.load_model_download_snapshots().empty());
}

// Holds the id, creation time and name that a save reads from a built voice. The failing-insert
// test below passes an id alone and expects an exception.
ordered_json voice(const std::string& id, const std::string& name) {
  return {{"id", id}, {"created_at", "2026-01-01T00:00:00+00:00"}, {"display_name", name}};
}

// Puts code, message and suggestion into one string, so that a test compares all three at once;
// "-" stands for no suggestion. Exceptions of other types pass through and fail the test.
std::string code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const OndaraError& error) {
    return error.code() + ": " + error.message() + " / " +
           (error.suggestion().empty() ? std::string("-") : error.suggestion());
  }
  return "ok";
}

TEST_F(StoreStateTest, ImportsReplayConflictAndKeepNamesUnique) {
  // Counts how often a builder runs. A replay or a refusal has to be decided without building a
  // voice.
  int built = 0;
  const auto build = [&](const std::string& id, const std::string& name) {
    // Copies the id and the name because this inner function outlives the call that made it. The
    // counter is shared by reference.
    return [&built, id, name] {
      ++built;
      return voice(id, name);
    };
  };
  EXPECT_EQ(store_.find_voice_import("key", "fp"), std::nullopt);
  // The requested name and the one in the built voice differ in case, and the voice is returned as
  // it was built.
  const auto first = store_.save_voice_import("key", "fp", "Alice", build("voice_1", "ALICE"));
  EXPECT_EQ(first["id"], "voice_1");
  // Same key and same fingerprint: the first voice comes back, and the different builder passed
  // here is not run.
  EXPECT_EQ(store_.save_voice_import("key", "fp", "Alice", build("voice_x", "x")), first);
  EXPECT_EQ(built, 1);
  // The name Bob is free, so it is the changed fingerprint under a used key that causes the
  // refusal.
  EXPECT_EQ(code_of([&] { store_.save_voice_import("key", "other", "Bob", build("v", "Bob")); }),
            "idempotency_conflict: Key was used with different audio or metadata. / -");
  // A new key, but a taken name: spaces around it and its case do not make it a different one.
  EXPECT_EQ(code_of([&] { store_.save_voice_import("key2", "fp", " Alice ", build("v", "a")); }),
            "voice_duplicate_name: Voice name already exists. / -");
  // Designed and imported voices share one set of names. The code is the same, but the message and
  // suggestion differ between the two methods.
  EXPECT_EQ(code_of([&] { store_.save_design_selection("cand", "fp", "alice", build("v", "a")); }),
            "voice_duplicate_name: Voice name already exists in Voice Library. / Choose a "
            "different voice name.");
  // Comparing these names takes full Unicode case folding, which turns both "Straße" and "STRASSE"
  // into "strasse". Plain lower-casing would keep the ß and miss the clash.
  store_.save_voice_import("key3", "fp", "Straße", build("voice_3", "Straße"));
  EXPECT_EQ(
      code_of([&] { store_.save_design_selection("cand", "fp", "STRASSE", build("v", "s")); }),
      "voice_duplicate_name: Voice name already exists in Voice Library. / Choose a "
      "different voice name.");

  // Deletes the voice but not its receipt, which is what the next three calls run into.
  ASSERT_TRUE(store_.delete_voice_asset("voice_1"));
  EXPECT_FALSE(store_.delete_voice_asset("voice_1"));
  const std::string missing =
      "idempotency_result_missing: The previously imported voice was deleted. / Use a new key "
      "to explicitly create a new voice.";
  EXPECT_EQ(code_of([&] { store_.save_voice_import("key", "fp", "A", build("v", "A")); }), missing);
  EXPECT_EQ(code_of([&] { store_.find_voice_import("key", "fp"); }), missing);
  // The fingerprint is compared before the voice is looked for, so different input is a conflict
  // even after the deletion. The 20 characters are the length of that code.
  EXPECT_EQ(code_of([&] { store_.find_voice_import("key", "other"); }).substr(0, 20),
            "idempotency_conflict");
}

TEST_F(StoreStateTest, StoredNamesThatAreNoTextCompareByTheirTextForm) {
  const std::string taken = "voice_duplicate_name: Voice name already exists. / -";
  const auto build = [](const char* id) { return [id] { return voice(id, id); }; };
  struct Case {
    ordered_json payload;
    const char* requested;
  };
  // True and None as Python writes them; a payload that is no mapping reads as an empty one.
  for (const Case& c :
       {Case{{{"display_name", true}}, "true"}, Case{{{"display_name", 12}}, "12"},
        Case{{{"display_name", nullptr}}, " none "}, Case{ordered_json::array({1}), "  "}}) {
    // Reuses one id, so each round replaces the stored voice and exactly one name is taken at a
    // time.
    store_.upsert_voice_asset("stored", "cloned", c.payload, std::nullopt, "2026-01-01");
    // Key "k" can be used in every round, because a refused import leaves no receipt.
    EXPECT_EQ(code_of([&] { store_.save_voice_import("k", "fp", c.requested, build("v")); }), taken)
        << c.payload.dump();
  }
  store_.upsert_voice_asset("stored", "cloned", {{"display_name", true}}, std::nullopt,
                            "2026-01-01");
  // The stored true counts as the text "True", not as the number 1, so the name "1" is free.
  EXPECT_EQ(store_.save_voice_import("k", "fp", "1", build("v1"))["id"], "v1");
}

TEST_F(StoreStateTest, DesignSavesReplayAndConflictByCandidate) {
  // The candidate plays the part that the key plays for an import: it identifies the save when it
  // is repeated.
  const auto saved =
      store_.save_design_selection("cand", "fp", "Nova", [] { return voice("voice_d", "Nova"); });
  // The builder throws, so an equal result can only have come from the stored voice.
  EXPECT_EQ(store_.save_design_selection("cand", "fp", "Nova",
                                         []() -> ordered_json { throw std::logic_error("built"); }),
            saved);
  // Same candidate with another fingerprint. The code differs from the one an import gives in this
  // situation, and callers can tell the two apart by it.
  EXPECT_EQ(code_of([&] {
              store_.save_design_selection("cand", "fp2", "N", [] { return voice("v", "N"); });
            }),
            "candidate_save_conflict: Candidate was saved with different metadata. / Query the "
            "saved voice; edit its metadata separately.");
  store_.delete_voice_asset("voice_d");
  // After the deletion the matching fingerprint no longer helps. A design save reports
  // voice_not_found here, where an import reports idempotency_result_missing.
  EXPECT_EQ(code_of([&] {
              store_.save_design_selection("cand", "fp", "N", [] { return voice("v", "N"); });
            }),
            "voice_not_found: The previously saved voice was deleted. / Design a new candidate to "
            "create a new voice.");
}

TEST_F(StoreStateTest, AFailingBuildOrInsertLeavesNoVoiceAndNoReceipt) {
  // The table name is joined into the text because SQLite cannot bind identifiers; it must come
  // from the test itself.
  const auto count = [&](const char* table) {
    auto scope = store_._connect();
    const auto n = scope.connection()
                       .execute(std::string("SELECT COUNT(*) FROM ") + table)
                       .fetchone()
                       ->integer(0);
    scope.close();
    return n;
  };
  // The builder fails after the replay check, before there is a voice to insert.
  EXPECT_ANY_THROW(store_.save_voice_import(
      "key", "fp", "A", []() -> ordered_json { throw std::runtime_error("disk full"); }));
  // Occupies the id that the next import will build. Its name "Other" does not clash, so the
  // import gets past the name check and fails at the insert.
  store_.upsert_voice_asset("voice_taken", "cloned", voice("voice_taken", "Other"), std::nullopt,
                            "2026-01-01T00:00:00+00:00");
  // The built id exists already: the insert fails and the receipt is never written.
  EXPECT_ANY_THROW(
      store_.save_voice_import("key", "fp", "A", [] { return voice("voice_taken", "A"); }));
  EXPECT_ANY_THROW(store_.save_design_selection("cand", "fp", "A", [] {
    // Has neither a creation time nor a name, so the save cannot complete.
    return ordered_json{{"id", "v"}};
  }));
  // The single voice is the one stored directly above. A receipt without its voice would make
  // every later retry look as if the voice had been deleted.
  EXPECT_EQ(count("voice_assets"), 1);
  EXPECT_EQ(count("voice_import_receipts"), 0);
  EXPECT_EQ(count("voice_design_selections"), 0);
}

// An import holds the store lock from its replay check to its commit. Voice reads on other
// threads wait for it and then see the committed voice, never the state before it.
TEST_F(StoreStateTest, VoiceReadsWaitForAnImportInProgress) {
  std::promise<void> release;
  // Lets the test decide when the import may go on: the builder blocks on this future until the
  // promise is set.
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> building = false;
  std::thread writer([&] {
    store_.save_voice_import("key", "fp", "Ann", [&] {
      // Set inside the builder, which runs while the import holds the store lock. From here on the
      // readers are known to start during the import.
      building = true;
      released.wait();
      return voice("voice_1", "Ann");
    });
  });
  ASSERT_TRUE(test::eventually([&] { return building.load(); }));
  std::atomic<int> ended = 0;
  std::optional<ordered_json> fetched;
  std::vector<ordered_json> listed;
  std::vector<ordered_json> cloned;
  std::vector<std::thread> readers;
  readers.emplace_back([&] {
    // The results are plain variables: each is written by one reader and looked at only after that
    // thread has been joined.
    fetched = store_.get_voice_asset("voice_1");
    ++ended;
  });
  readers.emplace_back([&] {
    listed = store_.load_voice_assets().assets;
    ++ended;
  });
  readers.emplace_back([&] {
    cloned = store_.load_voice_assets("cloned").assets;
    ++ended;
  });
  // A while for a read that does not wait to end before the import commits; one that waits
  // cannot end before the release.
  EXPECT_FALSE(
      test::eventually([&] { return ended.load() > 0; }, 0.5, std::chrono::milliseconds(5)));
  // Wakes the builder, so that the import can commit and give up the lock the readers are waiting
  // for.
  release.set_value();
  writer.join();
  for (auto& reader : readers) reader.join();
  // A read that had seen the state before the import would have found no voice here.
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)["display_name"], "Ann");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "voice_1");
  // The filtered list equals the full one, because an import is stored with the source type
  // "cloned".
  EXPECT_EQ(cloned, listed);
}

TEST_F(StoreStateTest, ImportsWriteOneClonedRowAndReceiptAndReplayWhatIsStored) {
  // Serves queries and updates alike. The rows are fetched completely before the connection scope
  // is closed.
  const auto sql = [&](const std::string& statement) {
    auto scope = store_._connect();
    auto rows = scope.connection().execute(statement).fetchall();
    scope.close();
    return rows;
  };
  const auto built = voice("voice_1", "Ann");
  EXPECT_EQ(store_.save_voice_import("key", "fp", "Ann", [&] { return built; }), built);
  const auto rows = sql("SELECT * FROM voice_assets");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("id"), "voice_1");
  EXPECT_EQ(rows[0].text("source_type"), "cloned");
  // Both times come from the built voice's created_at, not from the clock.
  EXPECT_EQ(rows[0].text("created_at"), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(rows[0].text("updated_at"), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(ordered_json::parse(rows[0].text("payload_json")), built);
  const auto receipts = sql("SELECT * FROM voice_import_receipts");
  ASSERT_EQ(receipts.size(), 1u);
  // Read by position, which also fixes the column order: key, fingerprint, voice id.
  EXPECT_EQ(receipts[0].text(0), "key");
  EXPECT_EQ(receipts[0].text(1), "fp");
  EXPECT_EQ(receipts[0].text(2), "voice_1");

  // An import clashes with a designed voice as a design save does with a cloned one.
  store_.save_design_selection("cand", "fp", "Bea", [] { return voice("voice_d", "Bea"); });
  // The clash runs in this direction too: the designed "Bea" blocks the import of "BEA".
  EXPECT_EQ(code_of([&] {
              store_.save_voice_import("key2", "fp", "BEA", [] { return voice("v", "BEA"); });
            }),
            "voice_duplicate_name: Voice name already exists. / -");

  // Payloads that decode to null or false replay as empty mappings.
  sql("UPDATE voice_assets SET payload_json = 'null' WHERE id = 'voice_1'");
  sql("UPDATE voice_assets SET payload_json = 'false' WHERE id = 'voice_d'");
  // Throws if it is called, which proves that the replays below do not build.
  const auto fail = []() -> ordered_json { throw std::logic_error("built"); };
  // The row still exists, so this is a replay with an empty mapping and not the refusal for a
  // deleted voice.
  EXPECT_EQ(store_.find_voice_import("key", "fp"), ordered_json::object());
  EXPECT_EQ(store_.save_voice_import("key", "fp", "Ann", fail), ordered_json::object());
  EXPECT_EQ(store_.save_design_selection("cand", "fp", "Bea", fail), ordered_json::object());
}

TEST_F(StoreStateTest, AStoredVoiceWithoutANameClashesWithABlankRequestedName) {
  const std::string taken = "voice_duplicate_name: Voice name already exists. / -";
  // The raw insert below would otherwise find no table, as no store method has run yet in this
  // test.
  store_.ensure_schema();
  // No display_name, and a payload that is no JSON at all: both are named with the empty text.
  for (const char* stored : {R"({"other": 1})", "{broken"}) {
    {
      // Written past the store because the payload is put in as raw text, which for "{broken" is
      // no JSON.
      auto scope = store_._connect();
      scope.connection().execute("DELETE FROM voice_assets");
      scope.connection().execute(
          "INSERT INTO voice_assets VALUES ('stored', 'designed', NULL, NULL, ?)", {stored});
      scope.close();
    }
    // Tab, ideographic space and blank are all trimmed, so the requested name becomes empty and
    // equals that of the unnamed voice.
    EXPECT_EQ(code_of([&] {
                store_.save_voice_import("k", "fp", "\t\u3000 ", [] { return voice("v", ""); });
              }),
              taken)
        << stored;
    // A real name is still accepted, so an unreadable stored voice does not block imports as a
    // whole.
    EXPECT_EQ(store_.save_voice_import("k", "fp", "x", [] { return voice("v", "x"); })["id"], "v");
    store_.delete_voice_asset("v");
    {
      auto scope = store_._connect();
      // The receipt for "k" outlives the deleted voice. Left in place, it would make the next
      // round end in a refusal about the key instead of the name clash.
      scope.connection().execute("DELETE FROM voice_import_receipts");
      scope.close();
    }
  }
}

TEST_F(StoreStateTest, VoiceRevisionCountsEveryCommittedVoiceChangeOfAnyConnection) {
  // Revisions are compared by size alone: how far one change moves the number is left open.
  const std::int64_t start = store_.voice_assets_revision();
  store_.upsert_voice_asset("a", "cloned", {{"n", 1}}, std::nullopt, "2026-02-01");
  const std::int64_t inserted = store_.voice_assets_revision();
  EXPECT_GT(inserted, start);
  store_.upsert_voice_asset("a", "cloned", {{"n", 2}}, std::nullopt, "2026-02-02");
  const std::int64_t updated = store_.voice_assets_revision();
  EXPECT_GT(updated, inserted);
  StateStore other(home_.database_file());  // another connection, as another process has
  {
    auto scope = other._connect();
    // The row is deleted with raw SQL on another store's connection, and the first store must
    // still notice it. A counter kept in the memory of one store could not do that.
    scope.connection().execute("DELETE FROM voice_assets WHERE id = 'a'");
    scope.close();
  }
  const std::int64_t deleted = store_.voice_assets_revision();
  EXPECT_GT(deleted, updated);
  EXPECT_ANY_THROW(store_.transaction([](sqlite::Connection& connection) {
    connection.execute("INSERT INTO voice_assets VALUES ('b', 'cloned', NULL, NULL, '{}')");
    throw std::runtime_error("rolled back");
  }));
  // The insert was rolled back, and the revision has to go back with it; otherwise readers would
  // see a change that did not happen.
  EXPECT_EQ(store_.voice_assets_revision(), deleted);
  PersistedJobRecord job;
  job.id = "job";
  job.task = "tts.speech";
  job.status = "queued";
  store_.upsert_job(job);
  // Writes to other tables do not count, so a cache tied to this number stays valid while jobs
  // change.
  EXPECT_EQ(store_.voice_assets_revision(), deleted);
}

TEST_F(StoreStateTest, VoiceAssetsListOldestFirstAndKeepTheirCreationTime) {
  // b and a share one creation time and are inserted in reverse, so their place in the list shows
  // how ties are settled: by id.
  store_.upsert_voice_asset("b", "cloned", {{"n", 1}}, "2026-02-01", "2026-02-01");
  store_.upsert_voice_asset("a", "cloned", {{"n", 2}}, "2026-02-01", "2026-02-01");
  // Without a creation time the voice takes its update time, 2026-01-15, which puts it before a
  // and b.
  store_.upsert_voice_asset("c", "designed", {{"n", 3}}, std::nullopt, "2026-01-15");
  store_.upsert_voice_asset("d", "", {{"n", 4}}, std::nullopt, "2026-03-01");
  {
    auto scope = store_._connect();
    // e has no times at all, and f has a payload that is an array; the store would write neither.
    scope.connection().execute(
        "INSERT INTO voice_assets VALUES ('e', 'cloned', NULL, NULL, '{\"n\": 5}'), "
        "('f', 'cloned', '2020', '2020', '[1]')");
    scope.close();
  }
  std::vector<int> order;
  for (const auto& asset : store_.load_voice_assets().assets) order.push_back(asset["n"]);
  // As ids: e, c, a, b, d. The missing time sorts first, equal times go by id, and f is left out
  // because its payload is no object.
  EXPECT_EQ(order, (std::vector<int>{5, 3, 2, 1, 4}));
  // An empty source type is a filter like any other and matches d alone; leaving the argument out
  // is what lists everything.
  EXPECT_EQ(store_.load_voice_assets("").assets.size(), 1u);
  // These are a, b and e; f is cloned too but is skipped here as well.
  EXPECT_EQ(store_.load_voice_assets("cloned").assets.size(), 3u);
  EXPECT_EQ(store_.get_voice_asset("f"), std::nullopt);

  // Gives a later creation time than the stored one, and the next line an earlier one. The earlier
  // of the two dates is kept: b stays at 2026-02-01, while c moves from 2026-01-15 to 2026-01-10.
  store_.upsert_voice_asset("b", "designed", {{"only", true}}, "2030-01-01", "2026-04-01");
  store_.upsert_voice_asset("c", "designed", {{"n", 3}}, "2026-01-10", "2026-04-01");
  auto scope = store_._connect();
  const auto b = scope.connection().execute("SELECT * FROM voice_assets WHERE id = 'b'").fetchone();
  const auto c =
      scope.connection().execute("SELECT created_at FROM voice_assets WHERE id = 'c'").fetchone();
  scope.close();
  EXPECT_EQ(b->text("created_at"), "2026-02-01");
  EXPECT_EQ(b->text("source_type"), "designed");
  // The payload is replaced, not merged, so the old n is gone. The comparison is by text and
  // includes the space after the colon.
  EXPECT_EQ(b->text("payload_json"), R"({"only": true})");
  EXPECT_EQ(c->text("created_at"), "2026-01-10");
}

}  // namespace
}  // namespace ondara::sidecar::persistence
