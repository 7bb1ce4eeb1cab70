/*
 * Checks how jobs are created, changed, listed and recovered, by driving the job manager and
 * reading the same database through the store beneath it. Records that the manager would not
 * create itself, such as finished or half-done ones, are written straight to the store, and
 * results are read back from there to see what was really persisted. Each fixture test has its own
 * temporary home, so counts of jobs start from zero. The last test needs no database and checks
 * the rule for which statuses are final.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/persistence.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;

// Progress 40, a partial result and both times at 100.0 give every field a recognizable value, so
// a changed field shows up in a whole-record comparison and a fresh write shows up as an
// updated_at above 100.0.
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

class JobManagerTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order of this list: home_ must
  // come first because store_ takes its path, and manager_ last because it takes store_.
  // Destruction runs the other way round, so the directory outlives the store.
  JobManagerTest() : store_(home_.database_file()), manager_(store_) {}

  test::TempEngineHome home_;
  persistence::StateStore store_;
  JobManager manager_;
};

TEST_F(JobManagerTest, ReconcileFailsInterruptedJobsExceptExemptPausedAndTerminal) {
  // The task decides as well as the status: a queued stt.transcribe fails while a queued
  // models.download stays, and a processing tts.speech_generation fails while a processing
  // tts.audiobook stays. Paused and finished rows use tasks that are not exempt, so there it is
  // the status alone that spares them.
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
  };
  // Writing through the store gives fixed ids and statuses, where create_job would pick its own id
  // and start every job as queued.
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
      // The whole record is compared, so a spared job must not even get a new updated_at; it stays
      // at 100.0.
      EXPECT_EQ(*after, before) << c.id;
      continue;
    }
    EXPECT_EQ(after->status, "failed") << c.id;
    EXPECT_EQ(after->error, interrupted) << c.id;
    EXPECT_EQ(after->error->dump(), interrupted.dump()) << c.id;  // member order too
    // Failing a job keeps the progress and the partial result it had reached; the status, the
    // error and the time change.
    EXPECT_DOUBLE_EQ(after->progress, 40.0) << c.id;
    EXPECT_EQ(after->result, before.result) << c.id;
    EXPECT_GT(after->updated_at, 100.0) << c.id;
  }
}

// The change asks for a legal status and progress, so the refusal can only come from the job being
// completed or unknown.
TEST_F(JobManagerTest, UpdateOfATerminalOrMissingJobIsAbsentAndWritesNothing) {
  store_.upsert_job(seeded("job_done", "stt.transcribe", "completed"));
  JobChange change;
  change.status = JobStatus::PROCESSING;
  change.progress = 5.0;
  EXPECT_EQ(manager_.update_job("job_done", change), std::nullopt);
  EXPECT_EQ(manager_.update_job("job_missing", change), std::nullopt);
  EXPECT_EQ(store_.get_job("job_done"), seeded("job_done", "stt.transcribe", "completed"));
  // Still one row: updating job_missing did not insert it.
  EXPECT_TRUE(store_.load_jobs().size() == 1);
}

TEST_F(JobManagerTest, UpdateOnlyWhileInTheExpectedStatus) {
  const auto job = manager_.create_job("tts.speech_generation");
  JobChange start;
  // Each update touches the fields that are set in its JobChange, so a start or a pause can leave
  // progress out.
  start.status = JobStatus::PROCESSING;
  ASSERT_TRUE(manager_.update_job(job.id, start));
  JobChange pause;
  pause.status = JobStatus::PAUSED;
  ASSERT_TRUE(manager_.update_job(job.id, pause));

  // A progress tick that saw "processing" must not undo the pause.
  JobChange tick;
  tick.status = JobStatus::PROCESSING;
  tick.progress = 30.0;
  // The guard names the status the sender believes the job has. The job is paused by now, so the
  // update is refused as a whole and progress 30 is not stored either.
  tick.only_if_status = std::set<std::string>{JobStatus::PROCESSING};
  const auto paused = store_.get_job(job.id);
  EXPECT_EQ(manager_.update_job(job.id, tick), std::nullopt);
  EXPECT_EQ(store_.get_job(job.id), paused);

  // The same change passes once PAUSED is in the set, which shows that the guard alone caused the
  // refusal above.
  tick.only_if_status = std::set<std::string>{JobStatus::PROCESSING, JobStatus::PAUSED};
  const auto updated = manager_.update_job(job.id, tick);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->status, JobStatus::PROCESSING);
  EXPECT_DOUBLE_EQ(updated->progress, 30.0);
  tick.only_if_status = std::set<std::string>{JobStatus::PROCESSING};
  EXPECT_EQ(manager_.update_job("job_missing", tick), std::nullopt);
}

TEST_F(JobManagerTest, CreatedJobsAreQueuedPersistedAndListed) {
  const auto job = manager_.create_job("stt.transcribe");
  EXPECT_TRUE(std::regex_match(job.id, std::regex("job_[0-9a-f]{32}")));
  EXPECT_EQ(job.status, JobStatus::QUEUED);
  EXPECT_EQ(job.created_at, job.updated_at);
  const auto read = manager_.get_job(job.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->to_json(), job.to_json());
  // Both jobs are queued, so in the filtered listing below it is the task filter that leaves this
  // one out.
  manager_.create_job("tts.speech_generation");

  EXPECT_EQ(manager_.list_jobs().size(), 2u);
  const auto listed = manager_.list_jobs(std::set<std::string>{"stt.transcribe"},
                                         std::set<std::string>{JobStatus::QUEUED});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, job.id);
  EXPECT_EQ(manager_.get_job("job_missing"), std::nullopt);
}

TEST_F(JobManagerTest, JobJsonHasTheApiKeysAndIsoTimes) {
  Job job;
  job.id = "job_1";
  job.task = "stt.transcribe";
  job.status = JobStatus::FAILED;
  job.progress = 12.5;
  job.error = ordered_json{{"code", "x"}};
  // Time 0.0 is printed without a fraction and 1.25 with six digits, as 01.250000; the two values
  // cover both forms.
  job.created_at = 0.0;
  job.updated_at = 1.25;
  // Comparing the dumped text fixes the key order too, and shows that the unset result is written
  // as null rather than left out.
  EXPECT_EQ(job.to_json().dump(),
            R"({"id":"job_1","task":"stt.transcribe","status":"failed","progress":12.5,)"
            R"("result":null,"error":{"code":"x"},"created_at":"1970-01-01T00:00:00+00:00",)"
            R"("updated_at":"1970-01-01T00:00:01.250000+00:00"})");
}

TEST_F(JobManagerTest, SubmissionsGiveTheFirstJobBack) {
  // Looking up does not create anything: with no earlier submission the answer is empty, and the
  // create call that follows still reports a new job.
  EXPECT_EQ(manager_.find_submission("tts.speech", "key", "fp"), std::nullopt);
  const auto [first, created] =
      manager_.create_submission("tts.speech_generation", "tts.speech", "key", "fp");
  EXPECT_TRUE(created);
  EXPECT_EQ(first.status, JobStatus::QUEUED);
  // Repeating the same scope, key and last argument returns the first job with the flag false, so
  // a client that sends its request twice does not start the work twice.
  const auto [again, created_again] =
      manager_.create_submission("tts.speech_generation", "tts.speech", "key", "fp");
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(manager_.find_submission("tts.speech", "key", "fp")->id, first.id);
  // The same scope and key with a different last argument is a conflict and throws, rather than
  // returning a job made for another request.
  EXPECT_THROW(manager_.find_submission("tts.speech", "key", "other"), OndaraError);
  EXPECT_EQ(manager_.list_jobs().size(), 1u);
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
