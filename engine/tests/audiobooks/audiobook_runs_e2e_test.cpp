// Audiobook runs carried out by the real engine: books, plans and runs written through the
// library into the engine's database, then followed over HTTP.

#include <gtest/gtest.h>

#include <fstream>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/audiobook_snapshots.hpp"
#include "support/eventually.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/store_sql.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::default_voice_snapshot;
using test::parsed_body;

// Runs end within two minutes.
constexpr double kRunSeconds = 120;

// Each test seeds books, plans and runs, and where needed raw row changes, into the database file,
// starts the engine on the same home, and polls until the job or the rows reach the expected
// state. The fixture's store and the engine share that one file, so what one commits the other can
// see. The model snapshot has to be in the cache before the engine starts, which SetUp sees to.
// HTTP answers show what the engine reports, while the rows show what it wrote.
class AudiobookRunsE2E : public test::SpeechEngineTest {
 protected:
  void SetUp() override { write_model({}); }
  // Keys in extra are assigned after the defaults, so they add to the config or replace a default.
  // A test that needs another config calls this again before start_engine.
  void write_model(const ordered_json& extra) {
    ordered_json config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
    for (const auto& [key, value] : extra.items()) config[key] = value;
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo, config);
  }
  // The store is opened at the first use and then kept, so runs, sql and one work on the same
  // StateStore for the whole test.
  persistence::StateStore& store() {
    if (!store_) store_ = std::make_unique<persistence::StateStore>(home_.database_file());
    return *store_;
  }
  // Each call makes a new AudiobookRuns over the shared store, so what a test carries from one
  // call to the next lies in the database and not in this object.
  AudiobookRuns runs() { return AudiobookRuns(store()); }
  // A book of these chapters, planned with the default voice and started; its run view.
  Record started_book(const std::vector<std::string>& chapters, const std::string& key) {
    auto r = runs();
    const std::string id = r.create_project("Book")["id"];
    std::vector<ImportedChapter> imported;
    for (const auto& text : chapters) imported.push_back({"Chapter", text, true});
    // A new book is at revision 1 and the import raises it to 2. The plan request has to name that
    // 2, or planning is refused with a revision conflict.
    r.import_chapters(id, 1, imported);
    PlanRequest request;
    request.expected_revision = 2;
    request.snapshot = default_voice_snapshot();
    // The key makes the start idempotent across books: a second book started under a key already
    // in use would be refused, which is why tests with two books pass k1 and k2.
    return r.start(r.plan(id, request)["id"], key);
  }
  void sql(const std::string& statement, std::vector<sqlite::Value> params = {}) {
    test::run_sql(store(), statement, std::move(params));
  }
  // Answers nothing when no row matches, so tests also use it with SELECT 1 to ask whether a row
  // exists.
  std::optional<sqlite::Row> one(const std::string& statement,
                                 std::vector<sqlite::Value> params = {}) {
    return test::first_row(store(), statement, std::move(params));
  }
  ordered_json job(const std::string& job_id) {
    return parsed_body(client().get("/v1/jobs/" + job_id));
  }

  std::unique_ptr<persistence::StateStore> store_;
};

TEST_F(AudiobookRunsE2E, ARunOfTwoChaptersCompletesWithItsTakesInTheArtifactFolder) {
  // The run is queued before the engine exists, so the engine has to find it in the database by
  // itself; nothing tells it over HTTP.
  const Record view = started_book({"The first chapter.", "The second. It has two."}, "k1");
  start_engine();
  const std::string job_id = view["job_id"];
  ASSERT_TRUE(
      test::eventually([&] { return job(job_id).value("status", "") == "completed"; }, kRunSeconds))
      << job(job_id).dump();
  EXPECT_EQ(job(job_id)["progress"], 100.0);
  const Record done = runs().run(view["id"]);
  EXPECT_EQ(done["active"], 0);
  for (const auto& item : done["items"]) {
    const std::string generation = item["selected_generation_id"];
    // The digest stored with the take is compared with the hash of the file on disk, so a file cut
    // short or replaced after it was recorded would show.
    const auto take =
        one("SELECT audio_sha256 FROM audiobook_generations WHERE id=?", {generation});
    const fs::path path = item["audio_path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), home_.artifact_dir() / "audiobooks");
    EXPECT_EQ(file_sha256(path), take->text(0));
  }
}

TEST_F(AudiobookRunsE2E, AnExpiredLeaseEndsItsRunAndARunBetweenFragmentsRunsOn) {
  // Two paragraphs make two items, ordinals 0 and 1, so the run can stop inside the first while
  // the second has not begun.
  const Record stale = started_book({"Interrupted here.\n\nAnd here."}, "k1");
  // Together with the next two updates this leaves the rows as a runner that died in the middle of
  // a fragment would: a lease 60 seconds past its end, item 0 running and the job processing.
  sql("UPDATE audiobook_runs SET lease_owner='runner_gone', lease_expires_at=? WHERE id=?",
      {wall_clock_seconds() - 60, stale["id"].get<std::string>()});
  sql("UPDATE audiobook_run_items SET state='running' WHERE run_id=? AND ordinal=0",
      {stale["id"].get<std::string>()});
  sql("UPDATE jobs SET status='processing' WHERE id=?", {stale["job_id"].get<std::string>()});
  // The second run holds no lease and its job is still queued, so it must not be taken for an
  // interrupted one: the engine goes on with item 1 and completes it.
  const Record between = started_book({"Done already.\n\nStill to say."}, "k2");
  sql("UPDATE audiobook_run_items SET state='completed' WHERE run_id=? AND ordinal=0",
      {between["id"].get<std::string>()});
  start_engine();
  ASSERT_TRUE(test::eventually([&] { return job(stale["job_id"]).value("status", "") == "failed"; },
                               kRunSeconds));
  EXPECT_EQ(job(stale["job_id"])["error"]["code"], "job_interrupted");
  ASSERT_TRUE(test::eventually(
      [&] { return job(between["job_id"]).value("status", "") == "completed"; }, kRunSeconds));
  // Ending the stale run fails the item that was running and leaves item 1 pending, hence a count
  // of 1.
  EXPECT_EQ(runs().run(stale["id"])["counts"]["pending"], 1);
}

TEST_F(AudiobookRunsE2E, CancellingAPausedRunsJobFreesTheBook) {
  const Record view = started_book({"Paused before it began."}, "k1");
  // Pausing before the engine starts means the run is never leased, so no runner is at work that
  // could free the book when the cancel arrives.
  runs().control(view["id"], "pause");
  start_engine();
  const auto cancel =
      client().post("/v1/jobs/" + view["job_id"].get<std::string>() + "/cancel", "");
  ASSERT_EQ(test::status_of(cancel), 200);
  // The wait is needed because a book with an active run refuses another start; the engine has to
  // clear active first.
  ASSERT_TRUE(test::eventually([&] { return runs().run(view["id"])["active"] == 0; }, 10));
  auto r = runs();
  PlanRequest request;
  request.expected_revision = r.get_project(view["project_id"])["revision"];
  request.snapshot = default_voice_snapshot();
  // The new run names the cancelled one as its parent and uses a fresh key, since k1 belongs to
  // the first plan and would be refused for this one.
  const Record again =
      r.start(r.plan(view["project_id"], request)["id"], "k2", view["id"].get<std::string>());
  EXPECT_EQ(again["active"], 1);
  ASSERT_TRUE(test::eventually(
      [&] { return job(again["job_id"]).value("status", "") == "completed"; }, kRunSeconds))
      << job(again["job_id"]).dump() << "\n"
      << runs().run(again["id"]).dump() << "\n"
      << engine_log();
}

TEST_F(AudiobookRunsE2E, TheFirstRetentionPassPurgesBooksTrashedMoreThanThirtyDaysAgo) {
  const Record old_book = started_book({"Old."}, "k1");
  const Record young_book = started_book({"Young."}, "k2");
  // Both runs are cancelled first, so neither book has an active run when the retention pass looks
  // at it.
  for (const auto& view : {old_book, young_book}) runs().control(view["id"], "cancel");
  const double now = wall_clock_seconds();
  // One second past 30 days is just old enough to be purged. The other book, at 29 days and 23
  // hours, is an hour short, which leaves room for the time the test itself takes.
  sql("UPDATE audiobook_projects SET status='trashed', trashed_at=? WHERE id=?",
      {timefmt::isoformat_utc(now - 30 * 86400.0 - 1), old_book["project_id"].get<std::string>()});
  sql("UPDATE audiobook_projects SET status='trashed', trashed_at=? WHERE id=?",
      {timefmt::isoformat_utc(now - 29 * 86400.0 - 23 * 3600.0),
       young_book["project_id"].get<std::string>()});
  start_engine();
  ASSERT_TRUE(test::eventually(
      [&] {
        return !one("SELECT 1 FROM audiobook_projects WHERE id=?",
                    {old_book["project_id"].get<std::string>()});
      },
      kRunSeconds));
  // The purge takes the run and its job along with the book, so the job endpoint no longer knows
  // the id.
  EXPECT_EQ(test::status_of(client().get("/v1/jobs/" + old_book["job_id"].get<std::string>())),
            404);
  EXPECT_FALSE(one("SELECT 1 FROM audiobook_runs WHERE project_id=?",
                   {old_book["project_id"].get<std::string>()}));
  // This is checked after the old book has gone, so the pass has already run and passed over the
  // younger one.
  EXPECT_TRUE(one("SELECT 1 FROM audiobook_projects WHERE id=?",
                  {young_book["project_id"].get<std::string>()}));
}

TEST_F(AudiobookRunsE2E, ACorruptDesktopProjectListFailsThePassAndTheEngineServesOn) {
  const Record old_book = started_book({"Old."}, "k1");
  runs().control(old_book["id"], "cancel");
  const std::string project_id = old_book["project_id"];
  sql("UPDATE audiobook_projects SET status='trashed', trashed_at=? WHERE id=?",
      {timefmt::isoformat_utc(wall_clock_seconds() - 31 * 86400.0), project_id});
  fs::create_directories(home_.root() / "audiobooks");
  // The temporary stream closes at the end of the statement, so the broken file is complete on
  // disk before the engine starts.
  std::ofstream(home_.root() / "audiobooks" / "projects.json") << "{not json";
  start_engine();
  ASSERT_TRUE(test::eventually(
      [&] { return engine_log().find("audiobook.retention_gc_failed") != std::string::npos; },
      kRunSeconds));
  EXPECT_NE(engine_log().find("project_references_unavailable"), std::string::npos);
  // A failed pass must not take the process down or stop it from answering requests.
  EXPECT_EQ(test::status_of(client().get("/health")), 200);
  // The failed pass removed nothing of the book it would have purged.
  EXPECT_TRUE(one("SELECT 1 FROM audiobook_projects WHERE id=?", {project_id}));
  EXPECT_TRUE(one("SELECT 1 FROM audiobook_runs WHERE project_id=?", {project_id}));
  EXPECT_EQ(test::status_of(client().get("/v1/jobs/" + old_book["job_id"].get<std::string>())),
            200);
}

TEST_F(AudiobookRunsE2E, SigtermDuringASlowFragmentEndsTheEngineCleanly) {
  // Four seconds per generation keep the fragment unfinished while the poll sees processing and
  // stop is called. The config is written before start_engine so that the engine loads it.
  write_model({{"generate_delay_ms", 4000}});
  const Record view = started_book({"A slow sentence to speak."}, "k1");
  start_engine();
  ASSERT_TRUE(test::eventually(
      [&] { return job(view["job_id"]).value("status", "") == "processing"; }, kRunSeconds));
  // A result of 0 means the engine ended in an orderly way although a fragment was under way; its
  // output is printed otherwise.
  EXPECT_EQ(engine_->stop(), 0) << engine_->output();
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
