// One audiobook retention pass on the process's store in a temporary engine home: purged
// books, reclaimed artifacts, expired plans and recycled voice snapshots.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "ondara_sidecar/audiobooks/gc.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/audiobook_clock.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using namespace detail;

// Works on the process-wide store, which outlives each test, so SetUp empties what the tests
// write. Some tests call SetUp again inside a loop to give each case a clean start.
class RetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::process_home();
    store_ = &persistence::get_default_state_store();
    store_->ensure_schema();
    auto scope = store_->_connect();
    // Goes first: a trigger left by an earlier test would abort the deletes below.
    scope.connection().execute("DROP TRIGGER IF EXISTS test_fail");
    // voice_assets is not in this list, so a test that adds a voice has to remove it itself.
    // Artifact files also stay on disk; only the snapshot folder is cleared.
    for (const char* table :
         {"audiobook_projects", "audiobook_nodes", "audiobook_chapter_revisions",
          "audiobook_blocks", "audiobook_plans", "audiobook_plan_items", "audiobook_runs",
          "audiobook_run_items", "audiobook_generations", "audiobook_segment_selections",
          "audiobook_exports", "jobs", "artifacts"}) {
      scope.connection().execute(std::string("DELETE FROM ") + table);
    }
    scope.close();
    fs::remove_all(snapshots());
  }
  // Takes a connection for one statement and gives it back, so the helper holds none while a pass
  // runs.
  void sql(const std::string& statement, std::vector<sqlite::Value> params = {}) {
    auto scope = store_->_connect();
    scope.connection().execute(statement, std::move(params));
    scope.close();
  }
  // A table name cannot be bound as a parameter, so it is joined into the text; callers pass fixed
  // names.
  std::int64_t count(const std::string& table) {
    auto scope = store_->_connect();
    const auto n =
        scope.connection().execute("SELECT COUNT(*) FROM " + table).fetchone()->integer(0);
    scope.close();
    return n;
  }
  fs::path snapshots() { return test::process_home().state_dir() / "audiobook-inputs"; }
  // A trashed book `age` seconds ago with one run (its job), one take and its artifact file.
  void trashed_book(const std::string& id, double age, const std::string& job_status = "completed",
                    int active = 0) {
    // trashed_at is stored as ISO text, computed back from the current time, so an age close to
    // the limit has to leave room for the test's own running time.
    sql("INSERT INTO audiobook_projects (id, title, status, trashed_at) VALUES (?, 't', "
        "'trashed', ?)",
        {id, timefmt::isoformat_utc(wall_clock_seconds() - age)});
    // No column list, so the values depend on the column order of the jobs table. The third is the
    // status, which decides whether the book is still busy.
    sql("INSERT INTO jobs VALUES (?, 'tts.audiobook', ?, 0, NULL, NULL, 1, 1)",
        {"job_" + id, job_status});
    // The run ties the book to its job, which is how a purge can find the job to delete.
    sql("INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, idempotency_key, active) "
        "VALUES (?, ?, 'p', ?, ?, ?)",
        {"run_" + id, id, "job_" + id, "k_" + id, active});
    const fs::path file =
        test::process_home().artifact_dir() / "audiobooks" / ("art_" + id + ".wav");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "audio";
    sql("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 5, 1.0, 't', ?)",
        {"art_" + id, file.string(), "job_" + id});
    // The take names the artifact by id, so purging the book has to collect that id before this
    // row goes.
    sql("INSERT INTO audiobook_generations (id, project_id, artifact_id) VALUES (?, ?, ?)",
        {"gen_" + id, id, "art_" + id});
  }
  // A file of the snapshot folder (or of `folder`) last written `age` seconds ago.
  void snapshot_file(const std::string& name, double age, fs::path folder = {}) {
    if (folder.empty()) folder = snapshots();
    fs::create_directories(folder);
    const fs::path file = folder / name;
    std::ofstream(file) << "x";
    // utime takes whole seconds, so the fraction is cut off and the file may look up to a second
    // older than asked.
    const double when = wall_clock_seconds() - age;
    struct utimbuf times {
      static_cast<time_t>(when), static_cast<time_t>(when)
    };
    ::utime(file.c_str(), &times);
  }
  void live_plan(const std::string& id, const Record& identity) {
    // Ten minutes ahead keeps the plan live for the whole test. The identity is wrapped into the
    // snapshot shape the retention code reads.
    plan_row(id, Record{{"identity", identity}}.dump(), wall_clock_seconds() + 600);
  }
  // A plan row whose snapshot is this text (NULL when absent).
  void plan_row(const std::string& id, const std::optional<std::string>& snapshot_json,
                double expires_at) {
    sql("INSERT INTO audiobook_plans (id, project_id, project_revision, snapshot_json, "
        "created_at, expires_at) VALUES (?, 'b', 1, ?, 1, ?)",
        {id, snapshot_json, expires_at});
  }
  // An artifact row of no job with its file under the audiobook artifacts.
  fs::path artifact(const std::string& id) {
    const fs::path file = test::process_home().artifact_dir() / "audiobooks" / (id + ".wav");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "audio";
    // The job column is NULL, so deleting a job can't be what removes this artifact.
    sql("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 5, 1.0, 't', NULL)", {id, file.string()});
    return file;
  }
  std::set<std::string> ids_of(const std::string& table) {
    auto scope = store_->_connect();
    std::set<std::string> ids;
    for (const auto& row : scope.connection().execute("SELECT id FROM " + table).fetchall()) {
      ids.insert(row.text(0));
    }
    scope.close();
    return ids;
  }
  // The trigger "test_fail" (dropped again by SetUp): `when` on `table` aborts the statement.
  void fail_on_delete(const std::string& table, const std::string& when) {
    // ABORT undoes the refused statement but leaves an open transaction open, so taking back the
    // earlier statements is left to the code under test. `when` may read the row as OLD.
    sql("CREATE TRIGGER test_fail BEFORE DELETE ON " + table + " WHEN " + when +
        " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  // Zero-padded to 64 hex digits, the length of a snapshot name, so names sort like their numbers:
  // 255 gives 62 zeros and then ff. The buffer has one more byte for the terminator.
  static std::string hash_name(int i) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", i);
    return text;
  }
  persistence::StateStore* store_ = nullptr;
};

TEST_F(RetentionTest, BooksTrashedLongerThanThirtyDaysGoWithTheirRowsJobsAndFiles) {
  // One second past thirty days is enough to go, while the next book is an hour short of it.
  trashed_book("book_old", 30 * 86400.0 + 1);
  trashed_book("book_young", 30 * 86400.0 - 3600);
  // Old enough, but its job is processing and its run is active.
  trashed_book("book_busy", 40 * 86400.0, "processing", 1);
  // Without a trashing time there is no age to measure, so this book stays.
  sql("INSERT INTO audiobook_projects (id, title, status) VALUES ('book_null', 't', 'trashed')");
  const Record result = run_retention_gc();
  EXPECT_EQ(result["object"], "audiobook.retention_gc.result");
  EXPECT_EQ(result["purged_projects"], 1);
  EXPECT_EQ(result["deleted_artifact_records"], 1);
  EXPECT_EQ(result["deleted_artifact_files"], 1);
  // Four books less one. The book without a time has neither run nor job, hence two of each below.
  EXPECT_EQ(count("audiobook_projects"), 3);
  EXPECT_EQ(count("audiobook_runs"), 2);
  EXPECT_EQ(count("jobs"), 2);
  EXPECT_FALSE(fs::exists(test::process_home().artifact_dir() / "audiobooks" / "art_book_old.wav"));
  EXPECT_TRUE(
      fs::exists(test::process_home().artifact_dir() / "audiobooks" / "art_book_young.wav"));
}

// Four books of the same age differ just in the status of their export job. Their own runs are
// finished, so nothing else can hold them back.
TEST_F(RetentionTest, AQueuedOrProcessingExportKeepsATrashedBook) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"queued", true}, {"processing", true}, {"paused", false}, {"completed", false}};
  for (const auto& [status, kept] : cases) {
    const std::string id = "book_" + status;
    trashed_book(id, 31 * 86400.0);
    sql("INSERT INTO jobs VALUES (?, 'audio.audiobook.export', ?, 0, NULL, NULL, 1, 1)",
        {"job_e_" + id, status});
    sql("INSERT INTO audiobook_exports (id, project_id, job_id, audio_artifact_id, "
        "manifest_artifact_id) VALUES (?, ?, ?, ?, NULL)",
        {"aexp_" + id, id, "job_e_" + id, "art_" + id});
  }
  // The paused and completed exports do not hold their books, so two of four go.
  EXPECT_EQ(run_retention_gc()["purged_projects"], 2);
  for (const auto& [status, kept] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(fs::exists(test::process_home().artifact_dir() / "audiobooks" /
                         ("art_book_" + status + ".wav")),
              kept);
  }
  EXPECT_EQ(count("audiobook_exports"), 2);
  // Each kept book has two jobs, one from its run and one from its export; both jobs of each
  // purged book are gone.
  EXPECT_EQ(count("jobs"), 4);
}

// Every export artifact of a purged book is reclaimed; a NULL one names nothing.
TEST_F(RetentionTest, APurgedBookReclaimsTheAudioAndManifestOfEachExport) {
  trashed_book("book_x", 31 * 86400.0);
  struct Export {
    std::string id;
    std::optional<std::string> audio, manifest;
  };
  // Covers each combination of present and NULL artifact ids, so a NULL in one column must not
  // hide the id in the other.
  const std::vector<Export> exports{{"both", "art_a1", "art_m1"},
                                    {"null_manifest", "art_a2", std::nullopt},
                                    {"null_audio", std::nullopt, "art_m3"},
                                    {"both_null", std::nullopt, std::nullopt}};
  // Starts with the take's artifact and grows to five ids: this one, a1, m1, a2 and m3. The record
  // and file counts below have to match that.
  std::set<std::string> named{"art_book_x"};
  for (const auto& e : exports) {
    sql("INSERT INTO jobs VALUES (?, 'audio.audiobook.export', 'completed', 0, NULL, NULL, 1, 1)",
        {"job_e_" + e.id});
    sql("INSERT INTO audiobook_exports (id, project_id, job_id, audio_artifact_id, "
        "manifest_artifact_id) VALUES (?, 'book_x', ?, ?, ?)",
        {"aexp_" + e.id, "job_e_" + e.id, e.audio, e.manifest});
    for (const auto& id : {e.audio, e.manifest}) {
      if (id) named.insert(*id);
    }
  }
  std::vector<fs::path> files;
  for (const auto& id : named) {
    // trashed_book has already written the row and the file for this id.
    if (id != "art_book_x") files.push_back(artifact(id));
  }
  // No book, export or voice names this artifact, yet it stays: the pass reclaims what purged
  // books named, not everything unreferenced.
  const fs::path untouched = artifact("art_elsewhere");
  const Record result = run_retention_gc();
  EXPECT_EQ(result["purged_projects"], 1);
  EXPECT_EQ(result["deleted_artifact_records"], 5);
  EXPECT_EQ(result["deleted_artifact_files"], 5);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(ids_of("artifacts"), std::set<std::string>{"art_elsewhere"});
  EXPECT_TRUE(fs::exists(untouched));
  EXPECT_EQ(count("audiobook_exports"), 0);
  // The run's job and the four export jobs are deleted with the book.
  EXPECT_EQ(count("jobs"), 0);
}

// The purge is one transaction: a statement refused after the first book is gone takes every
// book of the pass back, and no later step runs.
TEST_F(RetentionTest, APurgeThatFailsPartWayKeepsEveryBookAndRunsNoLaterStep) {
  // The first condition holds when exactly one of the two books is left, so the first book's row
  // can go and the second is refused. The second condition refuses the delete of any job.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases{
      {"second book's row",
       {"audiobook_projects",
        "(SELECT COUNT(*) FROM audiobook_projects WHERE id IN ('book_a','book_b')) = 1"}},
      {"the jobs of both books", {"jobs", "1"}},
  };
  const std::string old_snapshot(64, 'b');
  for (const auto& [label, failure] : cases) {
    SCOPED_TRACE(label);
    // Brings back empty tables and drops the trigger of the previous case.
    SetUp();
    trashed_book("book_a", 31 * 86400.0);
    trashed_book("book_b", 32 * 86400.0);
    // This plan is long expired and unused, and the snapshot below is two days old. Later steps of
    // the pass would remove both, so their survival shows that those steps never ran.
    sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
        "VALUES ('plan_old', 'c', 1, 1, 5)");
    snapshot_file(old_snapshot + ".wav", 2 * 86400.0);
    fail_on_delete(failure.first, failure.second);
    EXPECT_ANY_THROW(run_retention_gc());
    // Every table the purge touches is compared by id, because a matching row count could hide a
    // swapped or half-removed book.
    EXPECT_EQ(ids_of("audiobook_projects"), (std::set<std::string>{"book_a", "book_b"}));
    EXPECT_EQ(ids_of("audiobook_runs"), (std::set<std::string>{"run_book_a", "run_book_b"}));
    EXPECT_EQ(ids_of("audiobook_generations"), (std::set<std::string>{"gen_book_a", "gen_book_b"}));
    EXPECT_EQ(ids_of("jobs"), (std::set<std::string>{"job_book_a", "job_book_b"}));
    EXPECT_EQ(ids_of("artifacts"), (std::set<std::string>{"art_book_a", "art_book_b"}));
    // Files can't be rolled back with the transaction, so they must still be there when the purge
    // has failed.
    for (const char* id : {"art_book_a", "art_book_b"}) {
      EXPECT_TRUE(fs::exists(test::process_home().artifact_dir() / "audiobooks" /
                             (std::string(id) + ".wav")));
    }
    EXPECT_EQ(count("audiobook_plans"), 1);
    EXPECT_TRUE(fs::exists(snapshots() / (old_snapshot + ".wav")));
    sql("DROP TRIGGER test_fail");
    // The same data goes through once the trigger is dropped, so the failure left nothing behind
    // that blocks a later pass.
    const Record result = run_retention_gc();
    EXPECT_EQ(result["purged_projects"], 2);
    EXPECT_EQ(result["deleted_artifact_records"], 2);
    EXPECT_EQ(result["purged_unused_plans"], 1);
    EXPECT_EQ(result["recycled_voice_snapshots"], 1);
  }
}

// Binds at most `values` parameters per statement on every pooled connection of `store` and
// records how many ids each finished job delete bound; the connections get their old limit
// back at the end.
class BoundValuesLimit {
 public:
  BoundValuesLimit(persistence::StateStore& store, int values) : store_(store) {
    for_pooled([&](sqlite3* handle) {
      // sqlite3_limit returns the value it replaces. One field keeps it for all the connections,
      // so they have to share the same limit beforehand.
      previous_ = sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, values);
      // The profile event arrives as a statement finishes. It carries the address of job_deletes_,
      // so this object has to stay where it is while the trace is set.
      sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, record_job_delete, &job_deletes_);
    });
  }
  // The pooled connections outlive this object. A trace left on them would write into a vector
  // that no longer exists.
  ~BoundValuesLimit() {
    for_pooled([&](sqlite3* handle) {
      sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, previous_);
      sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    });
  }
  // A copy would restore the limits twice and leave the trace pointing into the first object.
  // Deleting the copy also leaves the class without a move.
  BoundValuesLimit(const BoundValuesLimit&) = delete;
  BoundValuesLimit& operator=(const BoundValuesLimit&) = delete;
  const std::vector<int>& job_deletes() const { return job_deletes_; }

 private:
  // More connections than the pass ever holds at once, so it takes only these.
  void for_pooled(const std::function<void(sqlite3*)>& fn) {
    std::vector<persistence::ConnectionScope> scopes;
    // All eight are held at once, which makes the pool hand out different connections. Taking and
    // returning them one at a time could give the same one again and again.
    for (int i = 0; i < 8; ++i) scopes.push_back(store_._connect());
    for (auto& scope : scopes) fn(scope.connection().handle());
    for (auto& scope : scopes) scope.close();
  }
  // Called once per finished statement (its trigger programs report nothing here).
  static int record_job_delete(unsigned, void* deletes, void* statement, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    // sqlite3_sql gives the text with its placeholders, not the bound values, so the prefix test
    // works for any ids. The parameter count is then the number of ids in that statement.
    if (std::string_view(sqlite3_sql(stmt)).starts_with("DELETE FROM jobs WHERE")) {
      static_cast<std::vector<int>*>(deletes)->push_back(sqlite3_bind_parameter_count(stmt));
    }
    return 0;
  }
  persistence::StateStore& store_;
  int previous_ = 0;
  std::vector<int> job_deletes_;
};

// With the connection binding at most 500 values, the 1201 job ids of one book go in three
// statements (500, 500, 201): one statement would be refused and keep every job.
TEST_F(RetentionTest, EveryJobOfAPurgedBookWithManyRunsIsDeleted) {
  // Brings one run and job of its own, which makes 1201 with the 1200 added below.
  trashed_book("book_many", 31 * 86400.0);
  for (int i = 0; i < 1200; ++i) {
    const std::string id = "job_x" + std::to_string(i);
    sql("INSERT INTO jobs VALUES (?, 'tts.audiobook', 'completed', 0, NULL, NULL, 1, 1)", {id});
    sql("INSERT INTO audiobook_runs (id, project_id, job_id, idempotency_key, active) VALUES (?, "
        "'book_many', ?, ?, 0)",
        {"run_x" + std::to_string(i), id, "k" + std::to_string(i)});
  }
  // Set up after the inserts and before the pass, so the connections are limited and traced by the
  // time the pass takes them.
  const BoundValuesLimit limit(*store_, 500);
  EXPECT_EQ(run_retention_gc(store_)["purged_projects"], 1);
  EXPECT_EQ(count("jobs"), 0);
  // Checking the sizes, and not just that the jobs are gone, shows that the ids were split to fit
  // the limit.
  EXPECT_EQ(limit.job_deletes(), (std::vector<int>{500, 500, 201}));
}

// The plans expire between 10 and 29 seconds after the epoch, so they are long past by the real
// clock.
TEST_F(RetentionTest, ExpiredPlansThatNoRunUsesArePurged) {
  for (int i = 0; i < 20; ++i) {
    sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
        "VALUES (?, 'b', 1, 1, ?)",
        {"plan_" + std::to_string(i), 10.0 + i});
    sql("INSERT INTO audiobook_plan_items (plan_id, ordinal, chapter_id, chapter_revision, "
        "segment_id, start_scalar, end_scalar, text, fingerprint) VALUES (?, 0, 'c', 1, 's', 0, "
        "1, 't', 'f')",
        {"plan_" + std::to_string(i)});
  }
  // Expired earlier than all the others, but a run still refers to it. That run is inactive, which
  // is enough to keep the plan.
  sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
      "VALUES ('plan_used', 'b', 1, 1, 5)");
  sql("INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, idempotency_key, active) "
      "VALUES ('run_done', 'b', 'plan_used', 'j', 'k', 0)");
  // Counts plans, not rows: the twenty plan items go with their plans but are not added.
  EXPECT_EQ(_purge_expired_unused_plans(*store_), 20);
  EXPECT_EQ(count("audiobook_plans"), 1);
  EXPECT_EQ(count("audiobook_plan_items"), 0);
}

// Plans go earliest expiry first, eight to a committed transaction; one expiring at the very
// moment of the purge stays. Ids run against the expiry order.
TEST_F(RetentionTest, ExpiredPlansGoEightToATransactionEarliestFirst) {
  const double now = 2'000'000'000.0;
  // Fixes the time the purge compares with, so a plan can expire at exactly that moment.
  test::ScopedRunsClock clock([now] { return now; });
  std::vector<std::string> by_expiry;
  for (int i = 0; i < 20; ++i) {
    // Index 0 gives plan_t and index 19 gives plan_a, so a purge that went by id would take the
    // plans in the wrong order.
    by_expiry.push_back(std::string("plan_") + static_cast<char>('t' - i));
    // Expiries run from twenty seconds before the moment up to one second before it.
    sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
        "VALUES (?, 'b', 1, 1, ?)",
        {by_expiry.back(), now - 20 + i});
  }
  // Expires exactly at the fixed time. Only an expiry strictly earlier counts as past.
  sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
      "VALUES ('plan_now', 'b', 1, 1, ?)",
      {now});
  // The thirteenth to expire is refused: its batch, the second, is taken back whole.
  fail_on_delete("audiobook_plans", "OLD.id = '" + by_expiry[12] + "'");
  EXPECT_ANY_THROW(_purge_expired_unused_plans(*store_));
  // The first eight were committed. Entries 8 to 11 had gone before the refusal at 12, but they
  // return with their batch, so twelve are left.
  std::set<std::string> left(by_expiry.begin() + 8, by_expiry.end());
  left.insert("plan_now");
  EXPECT_EQ(ids_of("audiobook_plans"), left);
  sql("DROP TRIGGER test_fail");
  // The remaining twelve go in one batch of eight and one of four.
  EXPECT_EQ(_purge_expired_unused_plans(*store_), 12);
  EXPECT_EQ(ids_of("audiobook_plans"), std::set<std::string>{"plan_now"});
}

TEST_F(RetentionTest, ReclaimedArtifactsAreOnlyThoseStillRecordedAndHeldByNothingElse) {
  // An empty set is valid input and reports zero records and zero files.
  EXPECT_EQ(_reclaim_artifacts(*store_, {}), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  const fs::path folder = test::process_home().artifact_dir() / "audiobooks";
  fs::create_directories(folder);
  const auto add = [&](const std::string& id) {
    const fs::path file = folder / (id + ".wav");
    std::ofstream(file) << "audio";
    sql("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 5, 1.0, 't', NULL)", {id, file.string()});
    return file;
  };
  // More than two slices of ids, one id whose row is gone, and two artifacts something else
  // still holds: another book's take and a voice's reference audio.
  std::set<std::string> ids{"art_gone"};
  // Starting at 1000 keeps the ids at four digits, so their text order is their numeric order.
  // With the three extra ids the set holds 303, in slices of 128, 128 and 47.
  for (int i = 0; i < 300; ++i) {
    const std::string id = "art_" + std::to_string(1000 + i);
    add(id);
    ids.insert(id);
  }
  const fs::path other_book = add("art_other_book");
  const fs::path voice = add("art_voice");
  ids.insert({"art_other_book", "art_voice"});
  sql("INSERT INTO audiobook_generations (id, project_id, artifact_id) VALUES ('gen_o', "
      "'book_other', 'art_other_book')");
  // The voice holds the artifact by file path inside its JSON, not by id, so a check of ids alone
  // would delete audio that is still used.
  sql("INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) VALUES "
      "('voice_keep', 'clone', 't', 't', ?)",
      {Record{{"id", "voice_keep"}, {"reference_audio_path", voice.string()}}.dump()});
  const auto [records, files] = _reclaim_artifacts(*store_, ids);
  // SetUp does not empty voice_assets, so the row is removed here before later tests can see it.
  sql("DELETE FROM voice_assets WHERE id='voice_keep'");
  // art_gone has no row, so it adds to neither count, and it doesn't stop the rest of its slice.
  EXPECT_EQ(records, 300);
  EXPECT_EQ(files, 300);
  EXPECT_EQ(count("artifacts"), 2);
  EXPECT_TRUE(fs::exists(other_book));
  EXPECT_TRUE(fs::exists(voice));
  EXPECT_FALSE(fs::exists(folder / "art_1000.wav"));
  EXPECT_FALSE(fs::exists(folder / "art_1299.wav"));
}

// Ids go in ascending slices of 128, each finished before the next: a failure in the second
// slice keeps the first slice's work and leaves the third untouched.
TEST_F(RetentionTest, AReclamationFailingInTheSecondSliceKeepsTheFirstAndNeverReachesTheThird) {
  std::set<std::string> ids;
  // Rows are inserted from the highest id down, so their insertion order can't pass for the
  // ascending order being tested.
  for (int i = 299; i >= 0; --i) {
    ids.insert("art_" + std::to_string(1000 + i));
    artifact("art_" + std::to_string(1000 + i));
  }
  // art_1200 is at index 200, inside the second slice, which covers 128 to 255.
  fail_on_delete("artifacts", "OLD.id = 'art_1200'");
  EXPECT_ANY_THROW(_reclaim_artifacts(*store_, ids));
  std::set<std::string> left;
  // The second slice comes back whole, including the ids before 1200, so everything from index 128
  // on still has its row.
  for (int i = 128; i < 300; ++i) left.insert("art_" + std::to_string(1000 + i));
  EXPECT_EQ(ids_of("artifacts"), left);
  const fs::path folder = test::process_home().artifact_dir() / "audiobooks";
  // The last id of the first slice is gone. The two checks below take the first and last ids of
  // the third.
  EXPECT_FALSE(fs::exists(folder / "art_1127.wav"));
  EXPECT_TRUE(fs::exists(folder / "art_1256.wav"));
  EXPECT_TRUE(fs::exists(folder / "art_1299.wav"));
}

TEST_F(RetentionTest, SnapshotsNoLivePlanNamesAreRecycledOnceADayOld) {
  const std::string kept(64, 'a');
  const std::string gone(64, 'b');
  const std::string young(64, 'c');
  // The plan names the snapshot by its bare hash, without the .wav of the file.
  live_plan("plan_live", {{"reference_audio_path", kept}});
  // A null reference is a readable plan that uses no snapshot. It must not be taken for a broken
  // one.
  live_plan("plan_none", {{"reference_audio_path", nullptr}});
  snapshot_file(kept + ".wav", 2 * 86400.0);
  snapshot_file(gone + ".wav", 2 * 86400.0);
  snapshot_file(young + ".wav", 3600);
  // Names that don't fit the snapshot pattern stay however old they are: upper-case digits here, a
  // double suffix and an overlong one below.
  snapshot_file(std::string(64, 'D') + ".wav", 2 * 86400.0);
  snapshot_file(gone + ".tar.gz", 2 * 86400.0);
  snapshot_file(gone + ".abcdefghijk", 2 * 86400.0);
  // A leftover temporary file goes by age alone. That a live plan names the finished file with the
  // same hash does not protect it, while the young one in the next line stays.
  snapshot_file("." + kept + ".wav." + std::string(32, 'e') + ".tmp", 2 * 86400.0);
  snapshot_file("." + kept + ".wav." + std::string(32, 'f') + ".tmp", 3600);
  // Has the name of a snapshot but is a directory, and the link below is no regular file either;
  // neither may be counted.
  fs::create_directories(snapshots() / (std::string(64, '9') + ".wav"));
  fs::create_symlink(snapshots() / (gone + ".tar.gz"), snapshots() / (std::string(64, '8')));
  // The two are the unreferenced day-old snapshot and the old temporary file.
  EXPECT_EQ(_recycle_voice_snapshots(*store_, snapshots()), 2);
  EXPECT_TRUE(fs::exists(snapshots() / (kept + ".wav")));
  EXPECT_FALSE(fs::exists(snapshots() / (gone + ".wav")));
  EXPECT_TRUE(fs::exists(snapshots() / (young + ".wav")));
  EXPECT_TRUE(fs::exists(snapshots() / (gone + ".tar.gz")));
  EXPECT_TRUE(fs::is_symlink(snapshots() / std::string(64, '8')));
  // A folder that does not exist means nothing to recycle, not an error.
  EXPECT_EQ(_recycle_voice_snapshots(*store_, test::process_home().state_dir() / "missing"), 0);
}

// A link in place of the folder may lead out of the state folder: nothing behind it goes.
TEST_F(RetentionTest, ASnapshotFolderThatIsALinkRecyclesNothing) {
  const fs::path target = test::process_home().state_dir() / "link-target";
  const fs::path link = test::process_home().state_dir() / "linked-inputs";
  // The process home is shared between tests and runs of them, so leftovers go first. fs::remove
  // on the link deletes the link, not what it points to.
  fs::remove_all(target);
  fs::remove(link);
  const std::string gone(64, 'b');
  snapshot_file(gone + ".wav", 2 * 86400.0, target);
  snapshot_file("." + gone + ".wav." + std::string(32, 'e') + ".tmp", 2 * 86400.0, target);
  fs::create_directory_symlink(target, link);
  EXPECT_EQ(_recycle_voice_snapshots(*store_, link), 0);
  EXPECT_TRUE(fs::exists(target / (gone + ".wav")));
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2);
  // The same two files are recycled when the folder is given by its real path, so the link alone
  // was what held them back.
  EXPECT_EQ(_recycle_voice_snapshots(*store_, target), 2);
}

// An expired plan is live only while an active run uses it.
TEST_F(RetentionTest, AnExpiredPlanKeepsItsSnapshotOnlyWhileARunOfItIsActive) {
  struct Case {
    std::string plan;
    char hash;
    double expires_in;
    // No value means that the plan has no run at all; 0 and 1 are a finished and an active run.
    std::optional<int> run_active;
    bool live;
  };
  // The two decisive pairs: plan_running and plan_finished differ in the run's active flag,
  // plan_open and plan_expired in the expiry alone.
  const std::vector<Case> cases{
      {"plan_open", 'a', 600, std::nullopt, true},
      {"plan_running", 'b', -600, 1, true},
      {"plan_finished", 'c', -600, 0, false},
      {"plan_expired", 'd', -600, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::string hash(64, c.hash);
    plan_row(c.plan, Record{{"identity", {{"reference_audio_path", hash}}}}.dump(),
             wall_clock_seconds() + c.expires_in);
    if (c.run_active) {
      sql("INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, idempotency_key, active) "
          "VALUES (?, 'b', ?, ?, ?, ?)",
          {"run_" + c.plan, c.plan, "job_" + c.plan, "k_" + c.plan, *c.run_active});
    }
    // Each snapshot is old enough to go, so being named by a live plan is the one thing that can
    // keep it.
    snapshot_file(hash + ".wav", 2 * 86400.0);
  }
  std::set<std::string> live;
  for (const auto& c : cases) {
    if (c.live) live.insert(std::string(64, c.hash));
  }
  // The keep set holds bare hashes, and the plans that are no longer live add nothing to it.
  EXPECT_EQ(_voice_snapshot_keep_set(*store_), live);
  EXPECT_EQ(_recycle_voice_snapshots(*store_, snapshots()), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    EXPECT_EQ(fs::exists(snapshots() / (std::string(64, c.hash) + ".wav")), c.live);
  }
}

// One unreadable live plan makes the whole set unavailable, and the recycling stops.
TEST_F(RetentionTest, EveryUnreadableLivePlanMakesTheSnapshotReferencesUnavailable) {
  // A missing or null identity counts as unreadable, unlike a null reference inside a proper
  // identity. A reference has to be 64 lower-case hex digits, so a path, a number or upper-case
  // digits are refused as well.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"no identity", R"({"voice": {}})"},
      {"identity not an object", R"({"identity": "voice"})"},
      {"identity null", R"({"identity": null})"},
      {"reference a path", R"({"identity": {"reference_audio_path": "/a/b.wav"}})"},
      {"reference a number", R"({"identity": {"reference_audio_path": 7}})"},
      {"reference upper-case",
       "{\"identity\": {\"reference_audio_path\": \"" + std::string(64, 'A') + "\"}}"},
      {"snapshot a list", R"([{"identity": {}}])"},
      {"snapshot not JSON", "{broken"},
      {"snapshot NULL", std::nullopt},
  };
  const std::string gone(64, 'b');
  for (const auto& [label, snapshot] : cases) {
    SCOPED_TRACE(label);
    // The cases share one SetUp, so the plans of the previous case have to go before the same ids
    // are used again.
    sql("DELETE FROM audiobook_plans");
    // A readable plan beside the bad one shows that one failure is enough: the set is not returned
    // with the part that could be read.
    live_plan("plan_good", {{"reference_audio_path", std::string(64, 'a')}});
    plan_row("plan_bad", snapshot, wall_clock_seconds() + 600);
    snapshot_file(gone + ".wav", 2 * 86400.0);
    std::optional<OndaraError> failure;
    try {
      _voice_snapshot_keep_set(*store_);
    } catch (const OndaraError& error) {
      failure = error;
    }
    // Must stop the test here, because the checks below look inside the optional.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "snapshot_references_unavailable");
    EXPECT_EQ(failure->message(), "Live audiobook voice-snapshot references could not be read.");
    EXPECT_EQ(failure->status_code(), 409);
    // The error keeps the failure that led to it, so the log or the caller can still tell which
    // kind it was.
    EXPECT_TRUE(failure->cause());
    test::LogCapture capture;
    // The recycling does not pass the error on: it returns zero, keeps the old file and logs the
    // reason. The capture is new for each case, so the line can't come from an earlier one.
    EXPECT_EQ(_recycle_voice_snapshots(*store_, snapshots()), 0);
    EXPECT_TRUE(fs::exists(snapshots() / (gone + ".wav")));
    EXPECT_TRUE(capture.contains("audiobook.snapshot_references_unavailable"));
  }
}

// The snapshots are written under the state folder whatever store the pass is given.
TEST_F(RetentionTest, APassOnAnotherStoreRecyclesTheStateFolderSnapshots) {
  const std::string gone(64, 'b');
  snapshot_file(gone + ".wav", 2 * 86400.0);
  test::TempEngineHome elsewhere;
  // The same file is placed beside the other store's database. If the pass took the folder from
  // the store's path, this copy would go instead.
  const fs::path beside_store = elsewhere.state_dir() / "audiobook-inputs";
  snapshot_file(gone + ".wav", 2 * 86400.0, beside_store);
  persistence::StateStore other(elsewhere.database_file());
  other.ensure_schema();
  // The other store has no plans, so nothing keeps the snapshot. The count of one shows that just
  // one of the two folders was visited.
  EXPECT_EQ(run_retention_gc(&other)["recycled_voice_snapshots"], 1);
  EXPECT_FALSE(fs::exists(snapshots() / (gone + ".wav")));
  EXPECT_TRUE(fs::exists(beside_store / (gone + ".wav")));
}

// 300 entries are three slices of 128, 128 and 44, and the live plans are read anew for each:
// a plan that cannot be read, written between the first two, stops the recycling with the
// first slice's count.
TEST_F(RetentionTest, TheLivePlansAreReadAgainForEachSliceOfTheFolder) {
  struct Case {
    std::string label;
    std::string identity;  // snapshot of the plan written before the second slice
    std::int64_t recycled;
    std::size_t left;
  };
  const std::vector<Case> cases{
      {"no plan written", "", 300, 0},
      {"unreadable plan", R"({"identity": "voice"})", 128, 172},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    for (int i = 0; i < 300; ++i) snapshot_file(hash_name(i) + ".wav", 2 * 86400.0);
    // The recycling reads this clock as it starts each slice, so the second reading falls between
    // the first slice's removals and the second slice's look at the plans.
    int reads = 0;
    test::ScopedRunsClock clock([&] {
      if (++reads == 2 && !c.identity.empty()) {
        // Writes through a connection of its own, because this runs in the middle of the
        // recycling, on a store that is in use.
        auto writer = sqlite::Connection::open(store_->path());
        writer.execute(
            "INSERT INTO audiobook_plans (id, project_id, project_revision, snapshot_json, "
            "created_at, expires_at) VALUES ('plan_late', 'b', 1, ?, 1, ?)",
            {c.identity, wall_clock_seconds() + 600});
      }
      // Returns the real time, so the files keep their age of two days and the late plan is still
      // live.
      return wall_clock_seconds();
    });
    test::LogCapture capture;
    // In the unreadable case the first 128 removals stay done and are reported; the other 172
    // files are untouched.
    EXPECT_EQ(_recycle_voice_snapshots(*store_, snapshots()), c.recycled);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(snapshots()),
                                                     fs::directory_iterator())),
              c.left);
    // The log line belongs to the stopped case alone; a full run of 300 must not write it.
    EXPECT_EQ(capture.contains("audiobook.snapshot_references_unavailable"), c.recycled != 300);
  }
}

TEST_F(RetentionTest, AnUnreadableLivePlanStopsTheRecyclingWithALogLine) {
  const std::string gone(64, 'b');
  snapshot_file(gone + ".wav", 2 * 86400.0);
  live_plan("plan_bad", {{"reference_audio_path", "/some/file.wav"}});
  // Called directly, the reading of the references throws. The pass below handles the same failure
  // itself and still returns a result.
  EXPECT_THROW(_voice_snapshot_keep_set(*store_), OndaraError);
  test::LogCapture capture;
  EXPECT_EQ(run_retention_gc()["recycled_voice_snapshots"], 0);
  EXPECT_TRUE(fs::exists(snapshots() / (gone + ".wav")));
  EXPECT_TRUE(capture.contains("audiobook.snapshot_references_unavailable"));
}

// A query that fails is no unreadable snapshot: it passes as the database's own failure.
TEST_F(RetentionTest, AFailingLivePlanQueryIsNotASnapshotFailure) {
  auto connection = sqlite::Connection::open(store_->path());
  // Renaming the table makes the live plan query fail in the database, before any snapshot text is
  // looked at.
  connection.execute("ALTER TABLE audiobook_runs RENAME TO audiobook_runs_away");
  bool snapshot_failure = false;
  bool failed = false;
  try {
    _voice_snapshot_keep_set(*store_);
  } catch (const OndaraError& error) {
    snapshot_failure = error.code() == "snapshot_references_unavailable";
    failed = true;
  } catch (const std::exception&) {
    // Any other exception type is accepted: the test asks that the call fails, and that it is not
    // reported as unreadable references.
    failed = true;
  }
  // Comes before the checks and after both handlers, so the shared store has its table back for
  // later tests whatever the outcome.
  connection.execute("ALTER TABLE audiobook_runs_away RENAME TO audiobook_runs");
  EXPECT_TRUE(failed);
  EXPECT_FALSE(snapshot_failure);
}

// While the desktop project list is unreadable every pass fails and says so in the log.
class RetentionThreadTest : public RetentionTest {
 protected:
  // The base SetUp comes first for the empty tables; then the broken list makes each pass fail,
  // which turns the log into a count of passes.
  void SetUp() override {
    RetentionTest::SetUp();
    fs::create_directories(test::process_home().root() / "audiobooks");
    std::ofstream(test::process_home().root() / "audiobooks" / "projects.json") << "{broken";
  }
  // The list sits in the shared process home, so leaving it would make the passes of later tests
  // fail too.
  void TearDown() override { fs::remove_all(test::process_home().root() / "audiobooks"); }
  static std::size_t failed_passes(const test::LogCapture& capture) {
    std::size_t n = 0;
    for (const auto& message : capture.messages()) {
      // Adds one for each message that contains the marker, since the comparison yields 0 or 1.
      n += message.find("audiobook.retention_gc_failed") != std::string::npos;
    }
    return n;
  }
};

TEST_F(RetentionThreadTest, StartingTwiceRunsOnePassAndAFailedPassIsLogged) {
  test::LogCapture capture;
  // A direct call throws to its caller and logs no failed pass: the count at the end is one, from
  // the thread.
  EXPECT_THROW(run_retention_gc(), OndaraError);
  RetentionGCThread thread;
  thread.start();
  // The second start must have no effect; another worker would add a second failed pass to the
  // log.
  thread.start();
  EXPECT_TRUE(test::eventually([&] { return failed_passes(capture) != 0; }));
  thread.stop();
  // Checked after stop, so a second worker's pass has had its chance to appear.
  EXPECT_EQ(failed_passes(capture), 1u);
}

// The references are checked before anything is removed.
TEST_F(RetentionThreadTest, AFailedReferenceCheckLeavesEveryBookPlanAndFileInPlace) {
  // One book that is due, one expired plan and one old snapshot give every step of the pass
  // something to remove.
  trashed_book("book_old", 31 * 86400.0);
  sql("INSERT INTO audiobook_plans (id, project_id, project_revision, created_at, expires_at) "
      "VALUES ('plan_old', 'b', 1, 1, 5)");
  const std::string gone(64, 'b');
  snapshot_file(gone + ".wav", 2 * 86400.0);
  // Stays empty if the pass throws nothing, and then the comparison below fails.
  std::string code;
  try {
    run_retention_gc();
  } catch (const OndaraError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, "project_references_unavailable");
  for (const char* table : {"audiobook_projects", "audiobook_runs", "audiobook_generations", "jobs",
                            "artifacts", "audiobook_plans"}) {
    EXPECT_EQ(count(table), 1) << table;
  }
  EXPECT_TRUE(fs::exists(test::process_home().artifact_dir() / "audiobooks" / "art_book_old.wav"));
  EXPECT_TRUE(fs::exists(snapshots() / (gone + ".wav")));
}

TEST_F(RetentionThreadTest, AFailedPassIsRetriedAfterTheInterval) {
  test::LogCapture capture;
  // A short interval lets a second pass come within the test's waiting time. The failure of the
  // first must not end the thread.
  RetentionGCThread thread(0.5);
  thread.start();
  EXPECT_TRUE(test::eventually([&] { return failed_passes(capture) >= 2; }));
  thread.stop();
}

// The project list is a pipe, so the pass waits in its reading until the test writes it.
TEST_F(RetentionThreadTest, StopDuringALongPassReturnsAndNoFurtherPassFollows) {
  const fs::path list = test::process_home().root() / "audiobooks" / "projects.json";
  // The broken regular file from SetUp has to go before a pipe can take its name.
  fs::remove(list);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  test::LogCapture capture;
  RetentionGCThread thread(0.5);
  thread.start();
  int writer = -1;
  ASSERT_TRUE(test::eventually([&] {
    // Opening a pipe for writing without blocking fails until someone has it open for reading.
    // Success therefore proves that the pass is inside its reading and not merely about to begin.
    writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  }));
  thread.stop();  // returns once its wait is over, with the pass still reading
  // The pass has neither failed nor finished, so stop returned without waiting for it.
  EXPECT_EQ(failed_passes(capture), 0u);
  const std::string broken = "{broken";
  // The text and then the close let the reader reach the end of its input, fail on the broken list
  // and finish the pass.
  EXPECT_EQ(::write(writer, broken.data(), broken.size()), static_cast<ssize_t>(broken.size()));
  ::close(writer);
  const auto worker_alive = [] {
    const auto names = threads::live_thread_names();
    return std::find(names.begin(), names.end(), "ondara-audiobook-retention-gc") != names.end();
  };
  // Waits for the worker to be gone as well as for the failure, because while it lives it could
  // still begin another pass.
  EXPECT_TRUE(test::eventually([&] { return failed_passes(capture) == 1 && !worker_alive(); }));
  EXPECT_EQ(failed_passes(capture), 1u);
}

// A stop that comes before the start is remembered, so the later start runs nothing. The broken
// list would put any pass that ran into the log, so a count of zero means there was none.
TEST_F(RetentionThreadTest, AThreadStoppedBeforeItStartsRunsNoPass) {
  test::LogCapture capture;
  RetentionGCThread thread(0.5);
  thread.stop();
  thread.start();
  thread.stop();
  EXPECT_EQ(failed_passes(capture), 0u);
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
