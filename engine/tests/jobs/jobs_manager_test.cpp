/*
 * Runs the job manager against a real SQLite store in a temporary home folder and an event bus
 * that outlives no single test. Most tests write rows straight into the store, which announces
 * nothing, then act through the manager and compare what it returns, what the store now holds and
 * how far the bus's sequence number moved. Jobs made by the manager itself do announce, so those
 * tests take the sequence number first and look at the difference or count from zero. The last
 * test needs none of this and checks only which statuses are terminal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;

// Both times are fixed at 100.0, far in the past, so a write that stamps the current time shows as
// updated_at above 100.0. Progress 40.0 and the partial result are there to reveal a change that
// overwrites more than it was given. The error stays unset.
PersistedJobRecord seeded(const std::string& id, const std::string& task,
                          const std::string& status) {
  PersistedJobRecord record;
  record.id = id;
  record.task = task;
  record.status = status;
  record.progress = 40.0;
  record.result = ordered_json{{"partial", true}};
  record.created_at = 100.0;
  record.updated_at = 100.0;
  return record;
}

// Only the status is set; the change's other fields stay absent, which update_job takes as "leave
// as stored".
JobChange status_change(const char* status) {
  JobChange change;
  change.status = status;
  return change;
}

// Members are built in the order they are declared, whatever the initializer list says: the home
// folder first because the store opens its database file, then the store and the bus because the
// manager is built from both. Destruction runs the other way, so the manager goes first. Moving a
// member breaks one of these dependencies. GoogleTest makes a new fixture for each test, so rows
// and sequence numbers do not carry over.
class JobManagerTest : public ::testing::Test {
 protected:
  JobManagerTest() : store_(home_.database_file()), manager_(store_, bus_) {}

  // Serves as an event count: a new bus stands at 0 and each announced change in these tests moves
  // it by one.
  std::int64_t events() const { return bus_.current_seq(); }

  test::TempEngineHome home_;
  persistence::StateStore store_;
  task_events::JobEventBus bus_{{.progress_interval_seconds = 0.0}};
  JobManager manager_;
};

TEST_F(JobManagerTest, ReconcileFailsInterruptedJobsExceptExemptPausedAndTerminal) {
  // The last column says whether reconciling must fail the job. Queued and processing jobs fail,
  // except for the four tasks models.download, runtime.install, tts.audiobook and
  // audio.audiobook.export. Paused and finished jobs stay, and so does a status the manager does
  // not know, such as "parked".
  const struct {
    const char* id;
    const char* task;
    const char* status;
    bool failed;
  } cases[] = {
      {"job_speech", "tts.speech_generation", "processing", true},
      {"job_queued", "stt.transcribe", "queued", true},
      {"job_download", "models.download", "queued", false},
      {"job_install", "runtime.install", "processing", false},
      {"job_book", "tts.audiobook", "processing", false},
      {"job_export", "audio.audiobook.export", "queued", false},
      {"job_paused", "tts.speech_generation", "paused", false},
      {"job_done", "tts.speech_generation", "completed", false},
      {"job_canceled", "stt.transcribe", "canceled", false},
      {"job_odd", "stt.transcribe", "parked", false},
  };
  for (const auto& c : cases) store_.upsert_job(seeded(c.id, c.task, c.status));

  manager_.reconcile_interrupted_jobs();

  const ordered_json interrupted = {
      {"code", "job_interrupted"},
      {"message", "The vezuv evezir stopped before this job finished."},
      {"retryable", true},
      {"suggestion", "Submit the task again to retry."}};
  for (const auto& c : cases) {
    const auto before = seeded(c.id, c.task, c.status);
    const auto after = store_.get_job(c.id);
    ASSERT_TRUE(after) << c.id;
    if (!c.failed) {
      // Whole records are compared, so even a rewrite that moved only updated_at away from 100.0
      // would fail here.
      EXPECT_EQ(*after, before) << c.id;
      continue;
    }
    EXPECT_EQ(after->status, "failed") << c.id;
    EXPECT_EQ(after->error, interrupted) << c.id;
    EXPECT_EQ(after->error->dump(), interrupted.dump()) << c.id;  // member order too
    EXPECT_DOUBLE_EQ(after->progress, 40.0) << c.id;
    EXPECT_EQ(after->result, before.result) << c.id;
    EXPECT_GT(after->updated_at, 100.0) << c.id;
  }
  // One status event per failed job, from its old status, in the listing's order.
  std::map<std::string, std::string> previous;
  for (const auto& event : bus_.replay(0, {}).events) {
    EXPECT_EQ(event->kind, task_events::EVENT_KIND_STATUS) << event->job_id;
    EXPECT_EQ(event->status, "failed") << event->job_id;
    EXPECT_EQ(event->error, interrupted) << event->job_id;
    // A missing previous status becomes an empty string, which matches no expected entry, so the
    // comparison below reports it.
    previous[event->job_id] = event->previous_status.value_or("");
  }
  // The maps must be equal, not merely overlap, so an event for one of the eight untouched jobs
  // would also fail the test.
  EXPECT_EQ(previous, (std::map<std::string, std::string>{{"job_speech", "processing"},
                                                          {"job_queued", "queued"}}));
}

TEST_F(JobManagerTest, TerminalJobsComeBackUnchangedAndMissingOnesAbsent) {
  for (const char* status : {"completed", "failed", "canceled"}) {
    const std::string id = std::string("job_") + status;
    store_.upsert_job(seeded(id, "stt.transcribe", status));
    // The change carries a status, a progress and an error together, because a finished job must
    // refuse all of them and not just the move back to processing.
    JobChange change = status_change(JobStatus::PROCESSING);
    change.progress = 5.0;
    change.error = ordered_json{{"code", "late"}};
    const auto returned = manager_.update_job(id, change);
    ASSERT_TRUE(returned) << status;
    EXPECT_EQ(returned->status, status);
    // Equality with a new seed also covers updated_at: a refused update does not touch the time.
    EXPECT_EQ(store_.get_job(id), seeded(id, "stt.transcribe", status));
  }
  // An unknown id gives no job and creates none, which is why the store still holds three rows
  // afterwards.
  EXPECT_EQ(manager_.update_job("job_missing", status_change(JobStatus::FAILED)), std::nullopt);
  EXPECT_EQ(store_.load_jobs().size(), 3u);
  EXPECT_EQ(events(), 0);
}

TEST_F(JobManagerTest, OnlyIfStatusLeavesAJobInAnotherStatusAsItIs) {
  const auto job = manager_.create_job("tts.speech_generation");
  ASSERT_TRUE(manager_.update_job(job.id, status_change(JobStatus::PROCESSING)));
  ASSERT_TRUE(manager_.update_job(job.id, status_change(JobStatus::PAUSED)));
  const std::int64_t before = events();

  // A progress tick that saw "processing" must not undo the pause.
  JobChange tick = status_change(JobStatus::PROCESSING);
  tick.progress = 30.0;
  tick.only_if_status = std::set<std::string>{JobStatus::PROCESSING};
  // Taken after the pause, so the comparison below covers every stored field, including
  // updated_at.
  const auto paused = store_.get_job(job.id);
  // A refusal returns the job as stored rather than nothing. The caller can thus tell a job in
  // another status from one that does not exist, and must read the returned status to learn
  // whether its change went in.
  const auto refused = manager_.update_job(job.id, tick);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, JobStatus::PAUSED);
  EXPECT_EQ(store_.get_job(job.id), paused);
  EXPECT_EQ(events(), before);

  // The guard is a set and one match is enough. With "paused" added, the same tick goes through:
  // the status turns from paused to processing and progress from 0 to 30.
  tick.only_if_status = std::set<std::string>{JobStatus::PROCESSING, JobStatus::PAUSED};
  const auto updated = manager_.update_job(job.id, tick);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->status, JobStatus::PROCESSING);
  EXPECT_DOUBLE_EQ(updated->progress, 30.0);
  EXPECT_EQ(manager_.update_job("job_missing", tick), std::nullopt);
}

TEST_F(JobManagerTest, UpdatesChangeOnlyTheGivenFieldsAndNeverRemoveAResultOrError) {
  store_.upsert_job(seeded("job_a", "stt.transcribe", "processing"));
  store_.upsert_job([] {
    auto record = seeded("job_b", "stt.transcribe", "processing");
    record.error = ordered_json{{"code", "kept"}};
    return record;
  }());

  // An update without a change still writes the current time to updated_at. That time cannot be
  // known beforehand, so it is copied into the expected record, and all other fields must equal
  // the seed.
  const auto touched = manager_.update_job("job_a");
  ASSERT_TRUE(touched);
  auto expected = seeded("job_a", "stt.transcribe", "processing");
  expected.updated_at = touched->updated_at;
  EXPECT_GT(touched->updated_at, 100.0);
  EXPECT_EQ(store_.get_job("job_a"), expected);

  // A JSON null is a present value, unlike a field left unset, yet the manager keeps the stored
  // result and error for both. Progress moves from 40 to 41 to show that the rest of the same
  // change was applied.
  JobChange nulls;
  nulls.result = ordered_json(nullptr);
  nulls.error = ordered_json(nullptr);
  nulls.progress = 41.0;
  const auto kept = manager_.update_job("job_b", nulls);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->result, (ordered_json{{"partial", true}}));
  EXPECT_EQ(kept->error, (ordered_json{{"code", "kept"}}));
  EXPECT_DOUBLE_EQ(kept->progress, 41.0);
}

TEST_F(JobManagerTest, AFailedStoreWriteReachesTheCallerAnnouncesNothingAndFreesTheLock) {
  const auto job = manager_.create_job("stt.transcribe");
  const std::int64_t before = events();
  JobChange bad;
  // NaN has no form in JSON, so the result cannot be written and the update throws in the middle
  // of its work.
  bad.result = ordered_json{{"score", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_ANY_THROW(manager_.update_job(job.id, bad));
  EXPECT_EQ(events(), before);
  EXPECT_EQ(manager_.get_job(job.id)->result, nullptr);
  // This call needs the same lock as the failed one. If the exception had left it held, the update
  // could not go through.
  EXPECT_EQ(manager_.update_job(job.id, status_change(JobStatus::PROCESSING))->status,
            JobStatus::PROCESSING);
}

TEST_F(JobManagerTest, CreatedJobsAreQueuedPersistedAndListed) {
  const auto job = manager_.create_job("stt.transcribe");
  // regex_match covers the whole string: the prefix and exactly 32 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(job.id, std::regex("job_[0-9a-f]{32}")));
  EXPECT_EQ(job.status, JobStatus::QUEUED);
  EXPECT_DOUBLE_EQ(job.progress, 0.0);
  // The two times may be equal, so the check allows that.
  EXPECT_LE(job.created_at, job.updated_at);
  const auto read = manager_.get_job(job.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, job);
  const auto other = manager_.create_job("stt.transcribe");
  EXPECT_NE(other.id, job.id);

  EXPECT_EQ(manager_.list_jobs().size(), 2u);
  EXPECT_EQ(manager_.get_job("job_missing"), std::nullopt);
  // The row is removed through the store, behind the manager's back, so a remembered copy would
  // show in the next read.
  ASSERT_TRUE(store_.delete_job(job.id));
  EXPECT_EQ(manager_.get_job(job.id), std::nullopt);  // nothing is cached
}

TEST_F(JobManagerTest, ListFiltersByTaskAndStatusAndEmptySetsFilterNothing) {
  store_.upsert_job(seeded("job_q", "stt.transcribe", "queued"));
  store_.upsert_job(seeded("job_p", "stt.transcribe", "processing"));
  store_.upsert_job(seeded("job_f", "tts.speech_generation", "failed"));
  store_.upsert_job(seeded("job_x", "tts.speech_generation", "parked"));
  // Collects into a set because the order of the list is not what this test is about.
  const auto ids = [](const std::vector<Job>& jobs) {
    std::set<std::string> found;
    for (const auto& job : jobs) found.insert(job.id);
    return found;
  };
  using Ids = std::set<std::string>;
  const std::set<std::string> none;
  EXPECT_EQ(ids(manager_.list_jobs()), (Ids{"job_q", "job_p", "job_f", "job_x"}));
  // An empty set means the same as no filter; it does not mean "match nothing".
  EXPECT_EQ(ids(manager_.list_jobs(none, none)), (Ids{"job_q", "job_p", "job_f", "job_x"}));
  EXPECT_EQ(ids(manager_.list_jobs(std::nullopt, Ids{JobStatus::FAILED})), (Ids{"job_f"}));
  EXPECT_EQ(ids(manager_.list_jobs(std::nullopt, Ids{"queued", JobStatus::PROCESSING})),
            (Ids{"job_q", "job_p"}));
  // Both filters must match. job_q is queued but has the other task, job_x has the right task but
  // is "parked", so only job_f is left.
  EXPECT_EQ(ids(manager_.list_jobs(Ids{"tts.speech_generation"}, Ids{"failed", "queued"})),
            (Ids{"job_f"}));
  EXPECT_EQ(manager_.get_job("job_x")->status, "parked");  // an unknown status is kept
}

// Every list reads the store: a commit by a writer the manager does not know (another store on
// the same file, as another process, or a plain SQLite connection after which the files' times
// are put back) and a deletion show at the next list.
TEST_F(JobManagerTest, ListsShowEveryCommitToTheDatabaseAtOnce) {
  using Ids = std::set<std::string>;
  // The status filter makes changes visible as well as insertions: a job that completes or fails
  // drops out of the answer.
  const auto ids = [this] {
    Ids found;
    for (const auto& job : manager_.list_jobs(std::nullopt, Ids{"queued", "processing"})) {
      found.insert(job.id);
    }
    return found;
  };
  persistence::StateStore other(home_.database_file());
  // Listing twice gives a cache the chance to form, so the writes that follow would expose a stale
  // answer.
  EXPECT_EQ(ids(), Ids{});
  EXPECT_EQ(ids(), Ids{});

  other.upsert_job(seeded("job_a", "stt.transcribe", "queued"));
  EXPECT_EQ(ids(), Ids{"job_a"});
  EXPECT_EQ(ids(), Ids{"job_a"});
  manager_.update_job("job_a", status_change(JobStatus::COMPLETED));
  EXPECT_EQ(ids(), Ids{});
  other.upsert_job(seeded("job_b", "stt.transcribe", "processing"));
  EXPECT_EQ(ids(), Ids{"job_b"});
  ASSERT_TRUE(other.delete_job("job_b"));
  EXPECT_EQ(ids(), Ids{});

  other.upsert_job(seeded("job_c", "stt.transcribe", "queued"));
  EXPECT_EQ(ids(), Ids{"job_c"});
  // SQLite in write-ahead mode puts commits in the "-wal" file beside the database, so the times
  // of both have to be put back.
  const std::filesystem::path files[] = {
      home_.database_file(), std::filesystem::path(home_.database_file().native() + "-wal")};
  std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> times;
  for (const auto& file : files) {
    // The log file need not exist, and last_write_time throws for a missing path.
    if (!std::filesystem::exists(file)) continue;
    times.emplace_back(file, std::filesystem::last_write_time(file));
  }
  {
    // The block closes the connection before the times are restored, since closing it can still
    // write to the files.
    auto raw = sqlite::Connection::open(home_.database_file());
    raw.execute("UPDATE jobs SET status = 'failed' WHERE id = 'job_c'");
    raw.commit();
  }
  // With the old times back, a check based on modification times would see no change, yet job_c
  // must leave the list.
  for (const auto& [file, time] : times) std::filesystem::last_write_time(file, time);
  EXPECT_EQ(ids(), Ids{});
  EXPECT_EQ(manager_.get_job("job_c")->status, JobStatus::FAILED);
}

TEST_F(JobManagerTest, JobJsonHasTheApiKeysAndTimesInSeconds) {
  Job job;
  job.id = "job_1";
  job.task = "stt.transcribe";
  job.status = JobStatus::FAILED;
  job.progress = 12.5;
  job.error = ordered_json{{"code", "x"}};
  job.created_at = 0.0;
  job.updated_at = 1.25;
  // Comparing the text pins what a JSON comparison would miss or blur: the order of the keys, null
  // for the unset result and 0.0 written with its decimal point.
  EXPECT_EQ(job.to_json().dump(),
            R"({"id":"job_1","task":"stt.transcribe","status":"failed","progress":12.5,)"
            R"("result":null,"error":{"code":"x"},"created_at":0.0,"updated_at":1.25})");
}

TEST_F(JobManagerTest, SubmissionsReplayTheFirstJobAndRefuseReusedKeys) {
  EXPECT_EQ(manager_.find_submission("tts.speech", "key", "fp"), std::nullopt);
  const auto [first, created] =
      manager_.create_submission("tts.speech_generation", "tts.speech", "key", "fp");
  EXPECT_TRUE(created);
  EXPECT_EQ(first.status, JobStatus::QUEUED);
  EXPECT_EQ(events(), 1);
  manager_.update_job(first.id, status_change(JobStatus::COMPLETED));

  // The same scope, key and fingerprint lead back to the first job, whose current state is
  // returned, and the second value turns false.
  const auto [again, created_again] =
      manager_.create_submission("tts.speech_generation", "tts.speech", "key", "fp");
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.status, JobStatus::COMPLETED);  // as stored now
  EXPECT_EQ(manager_.find_submission("tts.speech", "key", "fp")->id, first.id);
  EXPECT_EQ(events(), 2);  // the replay announced nothing

  // Returns the code of the error thrown, or "none" when the call goes through, so a missing
  // refusal shows as a plain text mismatch. Every refusal must also be a 409 that is not
  // retryable.
  const auto refusal = [&](auto call) -> std::string {
    try {
      call();
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.status_code(), 409);
      EXPECT_FALSE(error.retryable());
      return error.code();
    }
    return "none";
  };
  EXPECT_EQ(refusal([&] { manager_.find_submission("tts.speech", "key", "other"); }),
            "idempotency_conflict");
  EXPECT_EQ(refusal([&] {
              manager_.create_submission("tts.speech_generation", "tts.speech", "key", "other");
            }),
            "idempotency_conflict");

  // Keys count per scope: the same key and fingerprint under another scope start a job of their
  // own.
  const auto [separate, created_separate] =
      manager_.create_submission("tts.speech_generation", "tts.speech_segments", "key", "fp");
  EXPECT_TRUE(created_separate);
  EXPECT_NE(separate.id, first.id);

  // Deleting the job does not free its key. The submission is still remembered, so both calls
  // refuse instead of quietly starting the work a second time.
  ASSERT_TRUE(store_.delete_job(first.id));
  EXPECT_EQ(refusal([&] { manager_.find_submission("tts.speech", "key", "fp"); }),
            "idempotency_result_missing");
  EXPECT_EQ(refusal([&] {
              manager_.create_submission("tts.speech_generation", "tts.speech", "key", "fp");
            }),
            "idempotency_result_missing");
  EXPECT_EQ(manager_.list_jobs().size(), 1u);
  // One event each for the first creation, its completion and the separate job; replays and
  // refusals add none.
  EXPECT_EQ(events(), 3);
}

TEST(JobStatusTest, TerminalStatuses) {
  for (const char* status : {"completed", "failed", "canceled"}) {
    EXPECT_TRUE(is_terminal_status(status)) << status;
  }
  // A status the code does not know counts as not terminal.
  for (const char* status : {"queued", "processing", "paused", "unknown"}) {
    EXPECT_FALSE(is_terminal_status(status)) << status;
  }
}

}  // namespace
}  // namespace ondara::sidecar::jobs
