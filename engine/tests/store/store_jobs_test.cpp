/*
 * Runs the job, artifact and submission-receipt parts of StateStore against a real SQLite file in
 * a temporary home. Tests seed rows through the store or with raw SQL, call one store method, then
 * compare what it returned with a fresh read or a row count. Raw SQL is used where the store could
 * not write the wanted state itself, such as broken JSON, or where seeding thousands of rows one
 * by one would be slow. The small builders fix progress and times, so that whole records can be
 * compared and a changed timestamp shows that a write took place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// An artifact object is enough for a completed job to get a job_history row, even when the object
// is empty; the deletion and rollback tests rely on that.
const ordered_json kWithArtifact = {{"artifact", ordered_json::object()}};

// Both times are 100.0, while change_of() writes 200.0, so updated_at tells a row that was written
// from one that was left alone.
PersistedJobRecord job(const std::string& id, const std::string& task, const std::string& status,
                       std::optional<ordered_json> result = std::nullopt) {
  PersistedJobRecord record;
  record.id = id;
  record.task = task;
  record.status = status;
  record.progress = 10.0;
  record.result = std::move(result);
  record.created_at = 100.0;
  record.updated_at = 100.0;
  return record;
}

// GoogleTest builds a new fixture for each test, so no row passes from one test to the next.
class StoreJobsTest : public ::testing::Test {
 protected:
  StoreJobsTest() : store_(home_.database_file()) {}

  // The SQL must give at least one row, since the result of fetchone() is dereferenced unchecked;
  // SELECT COUNT(*) does so even on an empty table. The schema is not created here, so an earlier
  // store call must have done it.
  std::int64_t count(const std::string& sql) {
    auto scope = store_._connect();
    const auto value = scope.connection().execute(sql).fetchone()->integer(0);
    scope.close();
    return value;
  }

  // Ensures the schema first, so a test may begin with raw SQL before any store method has run.
  void execute(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    store_.ensure_schema();
    auto scope = store_._connect();
    scope.connection().execute(sql, params);
    scope.close();
  }

  // Declared before store_ because members are built in this order and destroyed in reverse: the
  // store needs the path at construction, and the directory must outlive it.
  test::TempEngineHome home_;
  StateStore store_;
};

// --- reads and filters ---

TEST_F(StoreJobsTest, ReadsAgreeWithTheRowConversion) {
  EXPECT_TRUE(store_.load_jobs().empty());
  EXPECT_EQ(store_.get_job("job_missing"), std::nullopt);

  // The non-ASCII key and the fraction show that the result survives the trip through its JSON
  // text unchanged.
  store_.upsert_job(job("job_a", "stt.transcribe", "completed", ordered_json{{"ü", 1.5}}));
  const auto stored = store_.get_job("job_a");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->result, (ordered_json{{"ü", 1.5}}));
  EXPECT_EQ(stored->error, std::nullopt);
  EXPECT_FALSE(stored->result_undecodable);
  const auto jobs = store_.load_jobs();
  ASSERT_TRUE(jobs.find("job_a"));
  // The bulk load and the single read must convert a row alike, so the whole records are compared.
  EXPECT_EQ(*jobs.find("job_a"), *stored);
}

TEST_F(StoreJobsTest, FiltersByTaskAndStatusSets) {
  store_.upsert_job(job("j1", "a", "completed"));
  store_.upsert_job(job("j2", "b", "completed"));
  store_.upsert_job(job("j3", "b", "queued"));
  store_.upsert_job(job("j4", "c", "completed"));
  const auto ids = [](const JobMap& jobs) {
    std::set<std::string> found;
    for (const auto& record : jobs) found.insert(record.id);
    return found;
  };
  using Set = std::set<std::string>;
  // An empty set restricts nothing, just as nullopt does: the queued j3 comes back along with the
  // completed rows.
  EXPECT_EQ(ids(store_.load_filtered_jobs(Set{}, std::nullopt)), (Set{"j1", "j2", "j3", "j4"}));
  // Values within a set are alternatives, while the two sets must both match: j3 fails on status
  // and j4 on task, which leaves j1 and j2.
  EXPECT_EQ(ids(store_.load_filtered_jobs(Set{"b", "a"}, Set{"completed"})), (Set{"j1", "j2"}));
  EXPECT_EQ(ids(store_.load_filtered_jobs(std::nullopt, Set{"queued", "paused"})), (Set{"j3"}));
  EXPECT_TRUE(store_.load_filtered_jobs(std::nullopt, Set{"nothing"}).empty());
}

TEST_F(StoreJobsTest, FilteredJobsHoldEveryRowOfEachListedStatus) {
  store_.upsert_job(job("j1", "a", "queued"));
  store_.upsert_job(job("j2", "a", "processing"));
  store_.upsert_job(job("j3", "b", "completed"));
  store_.upsert_job(job("j4", "a", "queued"));
  std::set<std::string> found;
  for (const auto& record :
       store_.load_filtered_jobs(std::nullopt, std::set<std::string>{"queued", "processing"})) {
    // The second member is false when the id is already in the set, so a row returned twice is
    // caught here; the set comparison below could not show it.
    EXPECT_TRUE(found.insert(record.id).second) << record.id;
  }
  EXPECT_EQ(found, (std::set<std::string>{"j1", "j2", "j4"}));
}

TEST_F(StoreJobsTest, CountsActiveStatusesOnly) {
  store_.upsert_job(job("j1", "a", "completed"));
  store_.upsert_job(job("j2", "a", "canceled"));
  // Terminal jobs add to none of the three counts, and a status without rows is written as 0
  // rather than left out. The dump also pins the key order.
  EXPECT_EQ(store_.active_job_counts().to_json().dump(),
            R"({"queued":0,"processing":0,"paused":0})");
  store_.upsert_job(job("j3", "a", "queued"));
  store_.upsert_job(job("j4", "a", "queued"));
  store_.upsert_job(job("j5", "a", "paused"));
  const auto counts = store_.active_job_counts();
  EXPECT_EQ(counts.queued, 2);
  EXPECT_EQ(counts.processing, 0);
  EXPECT_EQ(counts.paused, 1);
}

// An undecodable result or error must not break reads for everyone.
TEST_F(StoreJobsTest, UndecodableJsonReadsAsAbsentFlaggedAndLogged) {
  store_.upsert_job(job("job_ok", "stt.transcribe", "completed", kWithArtifact));
  // Raw SQL, because the values go in by column position: progress, result, error, created,
  // updated. The error '[1, 2]' is valid JSON but no object, and that is enough for it to be
  // flagged as undecodable.
  execute(
      "INSERT INTO jobs VALUES ('job_bad', 'stt.transcribe', 'completed', 100.0, "
      "'{not json', '[1, 2]', 1.0, 2.0)");
  // Created before the read, as the log line is written while the rows are being converted.
  test::LogCapture log;

  const auto jobs = store_.load_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  const auto* bad = jobs.find("job_bad");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->result, std::nullopt);
  EXPECT_EQ(bad->error, std::nullopt);
  EXPECT_TRUE(bad->result_undecodable);
  EXPECT_TRUE(bad->error_undecodable);
  EXPECT_FALSE(jobs.find("job_ok")->result_undecodable);
  EXPECT_TRUE(log.contains("store.job_json_undecodable job_id=job_bad"));

  EXPECT_TRUE(store_.get_job("job_bad")->result_undecodable);
  EXPECT_EQ(store_.load_filtered_jobs(std::set<std::string>{"stt.transcribe"}).size(), 2u);
  // The history page leaves job_bad out, although the filtered load above still counts it.
  const auto page = store_.load_history_page({"stt.transcribe"}, 10);
  ASSERT_EQ(page.records.size(), 1u);
  EXPECT_EQ(page.records[0].id, "job_ok");
}

TEST_F(StoreJobsTest, NullOrNonNumericTimesFailTheConversion) {
  struct Case {
    const char* column;
    const char* value;
  } cases[] = {
      {"progress", "NULL"}, {"created_at", "NULL"}, {"updated_at", "NULL"}, {"progress", "'fast'"}};
  for (const auto& c : cases) {
    // Every round starts from a fresh valid row, so that a value spoiled in the round before
    // cannot cause the throw.
    execute("DELETE FROM jobs");
    execute("INSERT INTO jobs VALUES ('job_x', 't', 'queued', 1.0, NULL, NULL, 1.0, 2.0)");
    // SQLite binds values, not column names, so the column is joined into the text. The value is
    // joined too, since it is an SQL literal: NULL or a quoted string.
    execute(std::string("UPDATE jobs SET ") + c.column + " = " + c.value);
    EXPECT_THROW(store_.get_job("job_x"), sqlite::Error) << c.column << "=" << c.value;
  }
  // Text that spells a number is accepted where 'fast' was refused. The update replaces the 'fast'
  // left by the last round.
  execute("UPDATE jobs SET progress = '42.5'");
  EXPECT_DOUBLE_EQ(store_.get_job("job_x")->progress, 42.5);
}

// --- writes ---

TEST_F(StoreJobsTest, UpsertOverwritesEveryColumnOfATerminalRow) {
  store_.upsert_job(job("job_a", "t", "completed", ordered_json{{"a", 1}}));
  // The upsert has no guard for finished jobs, unlike update_active_job: completed goes back to
  // queued, created_at moves from 100 to 5, and the old result disappears because the replacement
  // carries none.
  auto replacement = job("job_a", "t2", "queued");
  replacement.created_at = 5.0;
  replacement.error = ordered_json{{"code", "x"}};
  store_.upsert_job(replacement);
  EXPECT_EQ(store_.get_job("job_a"), replacement);
}

// One row of the update table: the seeded state, the change, and the state expected afterwards.
// For a refused change the expected state repeats the seeded one.
struct UpdateCase {
  const char* name;
  const char* stored_status;
  std::optional<ordered_json> stored_result;
  ActiveJobChange change;
  bool applied;
  const char* status_after;
  std::optional<ordered_json> result_after;
};

// An empty optional means "leave this field alone", not "clear it". The fixed 200.0 is the new
// updated_at.
ActiveJobChange change_of(std::optional<std::string> status, std::optional<double> progress,
                          std::optional<ordered_json> result,
                          std::optional<ordered_json> error = std::nullopt) {
  return {std::move(status), progress, std::move(result), std::move(error), 200.0};
}

std::vector<UpdateCase> update_cases() {
  // The inner braces hold a single string, which the JSON library reads as the array ["art_1"].
  const ordered_json with_deps = {{"x", 0}, {"_artifact_dependencies", {"art_1"}}};
  const ordered_json empty_deps = {{"x", 0}, {"_artifact_dependencies", ordered_json::array()}};
  // Names another artifact than with_deps, so a result shows whose dependency list it ended up
  // with.
  const ordered_json fresh = {{"x", 1}, {"_artifact_dependencies", {"art_other"}}};
  // The rules by example: a completed, failed or canceled row refuses the change. A new result on
  // a job that stays active takes over the stored non-empty dependency list, so x=1 with art_other
  // is stored as x=1 with art_1. An empty stored list is not added to a result that has none. A
  // result that arrives with the completed status is stored exactly as given. A failure without a
  // result keeps the stored one.
  return {
      {"completed_refused", "completed", with_deps, change_of("processing", 50.0, fresh), false,
       "completed", with_deps},
      {"failed_refused", "failed", std::nullopt, change_of(std::nullopt, 50.0, std::nullopt), false,
       "failed", std::nullopt},
      {"canceled_refused", "canceled", std::nullopt, change_of("queued", std::nullopt, fresh),
       false, "canceled", std::nullopt},
      {"nothing_but_time", "processing", with_deps,
       change_of(std::nullopt, std::nullopt, std::nullopt), true, "processing", with_deps},
      {"progress_keeps_result", "processing", with_deps,
       change_of(std::nullopt, 70.0, std::nullopt), true, "processing", with_deps},
      {"dependencies_carried", "processing", with_deps, change_of(std::nullopt, 70.0, fresh), true,
       "processing", ordered_json{{"x", 1}, {"_artifact_dependencies", {"art_1"}}}},
      {"empty_dependencies_not_carried", "processing", empty_deps,
       change_of(std::nullopt, 70.0, ordered_json{{"x", 2}}), true, "processing",
       ordered_json{{"x", 2}}},
      {"terminal_result_as_given", "processing", with_deps,
       change_of("completed", 100.0, ordered_json{{"final", true}}), true, "completed",
       ordered_json{{"final", true}}},
      {"pause_applies", "processing", std::nullopt, change_of("paused", std::nullopt, std::nullopt),
       true, "paused", std::nullopt},
      {"status_absent_keeps_paused", "paused", std::nullopt,
       change_of(std::nullopt, 30.0, std::nullopt), true, "paused", std::nullopt},
      {"fail_keeps_result", "processing", with_deps,
       change_of("failed", std::nullopt, std::nullopt, ordered_json{{"code", "boom"}}), true,
       "failed", with_deps},
  };
}

TEST_F(StoreJobsTest, ActiveUpdateOutcomes) {
  for (const auto& c : update_cases()) {
    // The case name serves as the job id, so the cases share one database without touching each
    // other's rows.
    const auto seeded = job(c.name, "t", c.stored_status, c.stored_result);
    store_.upsert_job(seeded);
    const auto outcome = store_.update_active_job(c.name, c.change);
    const auto after = store_.get_job(c.name);
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(outcome.applied, c.applied) << c.name;
    // The outcome carries the row as it was before the call and as it is after it; for a refused
    // change the two are equal.
    EXPECT_EQ(outcome.previous, seeded) << c.name;
    EXPECT_EQ(outcome.current, after) << c.name;
    EXPECT_EQ(after->status, c.status_after) << c.name;
    EXPECT_EQ(after->result, c.result_after) << c.name;
    EXPECT_DOUBLE_EQ(after->updated_at, c.applied ? 200.0 : 100.0) << c.name;
    if (!c.applied) {
      EXPECT_EQ(*after, seeded) << c.name;
    }
  }
}

TEST_F(StoreJobsTest, ActiveUpdateOfAMissingJobWritesNothing) {
  // The braces given for the result make an empty optional, not an empty JSON object.
  const auto outcome = store_.update_active_job("job_missing", change_of("failed", 1.0, {}));
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(outcome.previous, std::nullopt);
  EXPECT_EQ(outcome.current, std::nullopt);
  // An update must not create the row it failed to find.
  EXPECT_TRUE(store_.load_jobs().empty());
}

TEST_F(StoreJobsTest, ActiveUpdateOfNothingChangesOnlyTheTime) {
  store_.upsert_job(job("job_a", "t", "queued", ordered_json{{"a", 1}}));
  const auto outcome = store_.update_active_job("job_a", change_of({}, {}, {}));
  ASSERT_TRUE(outcome.applied);
  // Built from the previous row with the time alone moved on, so an accidental change to another
  // field breaks the comparison.
  auto expected = *outcome.previous;
  expected.updated_at = 200.0;
  EXPECT_EQ(outcome.current, expected);
}

TEST_F(StoreJobsTest, NanInAResultFailsTheUpdateAndKeepsTheRow) {
  const auto seeded = job("job_a", "t", "processing");
  store_.upsert_job(seeded);
  // NaN has no JSON form, so writing the result out throws. The row must not be left half updated.
  const auto change = change_of({}, {}, ordered_json{{"x", std::nan("")}});
  EXPECT_THROW(store_.update_active_job("job_a", change), json_text::NonFiniteNumber);
  EXPECT_EQ(store_.get_job("job_a"), seeded);
  // The store lock was released on the error path.
  EXPECT_TRUE(store_.update_active_job("job_a", change_of({}, 20.0, {})).applied);
}

// --- deletion ---

TEST_F(StoreJobsTest, DeletesRemoveHistoryButNotReceiptsOrArtifacts) {
  store_.upsert_job(job("job_a", "stt.transcribe", "completed", kWithArtifact));
  store_.upsert_job(job("job_b", "stt.transcribe", "completed", kWithArtifact));
  execute("INSERT INTO job_submission_receipts VALUES ('op', 'k', 'f', 'job_a')");
  // The artifact names job_a as its job, yet it has to outlive that job.
  PersistedArtifactRecord artifact{"art_1", "/x.wav", "audio/wav", 3, std::nullopt, "t", "job_a"};
  store_.record_artifact(artifact);

  EXPECT_TRUE(store_.delete_job("job_a"));
  // The return value tells whether a row was removed, so repeating the deletion gives false rather
  // than an error.
  EXPECT_FALSE(store_.delete_job("job_a"));
  // Counts removed rows, not ids: the repeated job_b counts once and the unknown id not at all.
  EXPECT_EQ(store_.delete_jobs({"job_b", "job_b", "job_missing"}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_history"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts"), 1);
  EXPECT_EQ(store_.get_artifact("art_1"), artifact);
}

TEST_F(StoreJobsTest, EmptyDeletionsTouchNoDatabase) {
  EXPECT_EQ(store_.delete_jobs({}), 0);
  EXPECT_EQ(store_.delete_artifacts({}), 0);
  // Building the store does not create the database file, and an empty list must return before
  // anything opens it.
  EXPECT_FALSE(std::filesystem::exists(home_.database_file()));
}

TEST_F(StoreJobsTest, DeletesMoreIdsThanOneStatementCanBind) {
  // More than 32,766, SQLite's default limit for bound parameters in one statement, so the
  // deletion has to split its ids into batches.
  constexpr int kJobs = 40'500;
  std::vector<std::string> ids;
  store_.ensure_schema();
  {
    auto scope = store_._connect();
    // The recursive query counts i from 0 to 40,499: the row after i is made while i + 1 is below
    // the bound limit. That fills the table in a single statement instead of 40,500 store calls.
    scope.connection().execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO jobs SELECT 'job_' || i, 'stt.transcribe', 'completed', 100.0, "
        "'{\"artifact\": {}}', NULL, 1.0, 2.0 FROM n",
        {kJobs});
    scope.close();
  }
  for (int i = 0; i < kJobs; ++i) ids.push_back("job_" + std::to_string(i));
  // The insert above names only the jobs table, yet there is a history row for every job.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_history"), kJobs);
  ids.push_back("job_missing");
  // A repeat far from its first occurrence can fall into another batch, where its row is already
  // gone; 40,502 ids must still count as 40,500.
  ids.push_back("job_7");
  EXPECT_EQ(store_.delete_jobs(ids), kJobs);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_history"), 0);
}

// --- artifacts ---

TEST_F(StoreJobsTest, ArtifactRowsRoundTripAndUpsert) {
  EXPECT_TRUE(store_.load_artifacts().empty());
  EXPECT_EQ(store_.get_artifact("art_missing"), std::nullopt);
  PersistedArtifactRecord first{
      "art_1", "/a.wav", "audio/wav", 10, 0.0, "2026-01-01T00:00:00+00:00", std::nullopt};
  store_.record_artifact(first);
  EXPECT_EQ(store_.get_artifact("art_1"), first);  // a duration of 0 stays 0

  // Same id with every other field changed, including a duration that goes back to absent, so a
  // column missed by the upsert would show.
  PersistedArtifactRecord second{
      "art_1", "/b.mp3", "audio/mpeg", 20, std::nullopt, "2026-02-01T00:00:00+00:00", "job_a"};
  store_.record_artifact(second);
  EXPECT_EQ(store_.load_artifacts(), std::vector<PersistedArtifactRecord>{second});

  execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 1200) "
      "INSERT INTO artifacts SELECT 'art_n' || i, '/n.wav', 'audio/wav', 1, NULL, 't', NULL "
      "FROM n");
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("art_n" + std::to_string(i));
  ids.push_back("art_1");
  ids.push_back("art_1");
  // 1,202 ids are passed, but art_1 appears twice, so 1,200 + 1 rows are removed.
  EXPECT_EQ(store_.delete_artifacts(ids), 1201);
  EXPECT_TRUE(store_.load_artifacts().empty());
}

// --- submission receipts ---

// The two refusals of a receipt and their texts, as clients show them.
void expect_refusal(const std::function<void()>& call, const std::string& code) {
  // Keyed by error code. A change to these texts in the store has to be repeated here.
  const std::map<std::string, std::pair<std::string, std::string>> texts = {
      {"idempotency_conflict",
       {"This key was used with different input.",
        "Replay the original input, or use a new key for changed work."}},
      {"idempotency_result_missing",
       {"The original job was removed.", "Use a new key only if you intend to create a new job."}},
  };
  try {
    // An exception of another type is not caught here and fails the calling test.
    call();
    ADD_FAILURE() << "no refusal, expected " << code;
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_FALSE(error.retryable());
    // Guards the at() calls below, which would throw for a code that has no entry.
    ASSERT_TRUE(texts.contains(code)) << code;
    EXPECT_EQ(error.message(), texts.at(code).first);
    EXPECT_EQ(error.suggestion(), texts.at(code).second);
  }
}

TEST_F(StoreJobsTest, ReceiptsGiveTheFirstJobBackOrRefuse) {
  const auto first = job("job_1", "tts.speech_generation", "queued");
  EXPECT_EQ(store_.find_job_submission("tts.speech", "key", "fp"), std::nullopt);
  // Looking a key up must not reserve it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts"), 0);

  auto [record, created] = store_.create_job_submission(first, "tts.speech", "key", "fp");
  EXPECT_TRUE(created);
  EXPECT_EQ(record, first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts WHERE operation = 'tts.speech' "
                  "AND request_key = 'key' AND fingerprint = 'fp' AND job_id = 'job_1'"),
            1);

  // The job moves on between the two submissions, so the replay can be seen to return its present
  // state rather than the one first submitted.
  store_.update_active_job("job_1", change_of("completed", 100.0, ordered_json{{"done", 1}}));
  // Assigns the second answer to the variables of the first. The key and fingerprint match, so the
  // offered job_2 is dropped and job_1 is returned.
  std::tie(record, created) =
      store_.create_job_submission(job("job_2", "x", "queued"), "tts.speech", "key", "fp");
  EXPECT_FALSE(created);
  EXPECT_EQ(record.id, "job_1");
  EXPECT_EQ(record.status, "completed");
  EXPECT_EQ(record.result, (ordered_json{{"done", 1}}));
  EXPECT_EQ(store_.find_job_submission("tts.speech", "key", "fp"), record);
  EXPECT_EQ(store_.get_job("job_2"), std::nullopt);

  // Fingerprints are compared exactly: a difference in case already counts as different input.
  expect_refusal([&] { store_.find_job_submission("tts.speech", "key", "FP"); },
                 "idempotency_conflict");
  expect_refusal(
      [&] { store_.create_job_submission(job("job_3", "x", "queued"), "tts.speech", "key", "f2"); },
      "idempotency_conflict");

  // The operation is part of the receipt's identity, so the same key under "stt" is free.
  const auto other = store_.create_job_submission(job("job_4", "x", "queued"), "stt", "key", "f9");
  EXPECT_TRUE(other.second);

  // Deleting the job leaves its receipt behind. The key stays used, and repeating the request must
  // not quietly create a second job.
  store_.delete_job("job_1");
  expect_refusal([&] { store_.find_job_submission("tts.speech", "key", "fp"); },
                 "idempotency_result_missing");
  expect_refusal(
      [&] { store_.create_job_submission(job("job_5", "x", "queued"), "tts.speech", "key", "fp"); },
      "idempotency_result_missing");
  // The fingerprint is checked before the job is looked for: with job_1 gone, a different input is
  // still reported as a conflict.
  expect_refusal(
      [&] { store_.create_job_submission(job("job_6", "x", "queued"), "tts.speech", "key", "f3"); },
      "idempotency_conflict");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);  // job_4 only
  // One receipt for each operation; the refused submissions added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts"), 2);
}

TEST_F(StoreJobsTest, JobAndReceiptCommitTogether) {
  // Makes the receipt insert fail inside the database, so the job written in the same submission
  // has to be rolled back with it.
  execute(
      "CREATE TRIGGER refuse_receipt BEFORE INSERT ON job_submission_receipts BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END");
  // Completed and with an artifact, so that a job which survived the failure would leave a history
  // row as well.
  const auto record = job("job_1", "stt.transcribe", "completed", kWithArtifact);
  EXPECT_THROW(store_.create_job_submission(record, "stt", "key", "fp"), sqlite::Error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_history"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts"), 0);
}

}  // namespace
}  // namespace ondara::sidecar::persistence
