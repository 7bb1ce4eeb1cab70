/*
 * Exercises the publication of a job's result, where a caller's callback runs inside a database
 * transaction, may save artifacts there and returns the JSON object to store. The job row is then
 * updated on condition that the job is still active, and the change is announced on the event bus
 * after the commit. Tests seed a job, run a checkpoint or completion, and read back the row, the
 * artifact files and rows, the bus's number and the maintenance lock. The store and the bus are
 * shared by all tests, so state is cleared before each one and bus numbers are compared with a
 * reading taken beforehand.
 */
#include "ondara_sidecar/jobs/task_finisher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::task_finisher {
namespace {

using nlohmann::ordered_json;
using test::artifact_row_count;
using test::files_below;
using test::seed_job;
using test::stored_job;

const auto& lock = maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK;

class TaskFinisherTest : public ::testing::Test {
 protected:
  // Clearing comes before each test, because several tests expect no artifact files and a row
  // count of exactly zero, which leftovers would break.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
  }

  std::vector<std::filesystem::path> artifact_files() const {
    return files_below(test::publication_home().artifact_dir());
  }
};

// Saves `count` registered artifacts in the publication's transaction.
void save_registered(sqlite::Connection& connection, PublicationList& published,
                     const std::string& job_id, int count) {
  for (int i = 0; i < count; ++i) {
    artifacts::SaveOptions options;
    options.media_type = "application/octet-stream";
    options.extension = "bin";
    options.originating_job_id = job_id;
    // Writing through the caller's connection puts the artifact row in the same transaction as the
    // job update, so a rollback removes both.
    options.connection = &connection;
    // A rollback cannot undo a file on disk. Listing the artifact here is what lets a failed
    // publication remove its file as well.
    published.push_back(artifacts::save_artifact("payload " + std::to_string(i), options));
  }
}

// The job's status is checked before the callback, so a refused publication does no work: the row,
// the event number and the lock are all as before. A missing job is treated like an inactive one
// and gives false, not an error.
TEST_F(TaskFinisherTest, InactiveOrMissingJobsGetNothingAndTheCallbackNeverRuns) {
  for (const std::string status : {"paused", "completed", "failed", "canceled", "missing"}) {
    SCOPED_TRACE(status);
    const std::string job_id = status == "missing" ? "job_missing" : seed_job(status);
    const auto before = stored_job(job_id);
    const auto seq_before = task_events::default_job_event_bus().current_seq();
    bool called = false;

    const bool published = checkpoint_result_job(
        job_id,
        [&](sqlite::Connection&, PublicationList&) {
          called = true;
          return ordered_json::object();
        },
        50.0, true);

    EXPECT_FALSE(published);
    EXPECT_FALSE(called);
    EXPECT_EQ(stored_job(job_id), before);
    EXPECT_EQ(task_events::default_job_event_bus().current_seq(), seq_before);
    EXPECT_FALSE(lock.is_held());
  }
}

// A queued job is accepted too, and the checkpoint moves it to "processing" instead of leaving its
// status alone.
TEST_F(TaskFinisherTest, CheckpointStoresTheResultAndLeavesTheJobProcessing) {
  const std::string job_id = seed_job("queued");

  ASSERT_TRUE(checkpoint_result_job(
      job_id,
      [](sqlite::Connection&, PublicationList&) {
        return ordered_json{{"partial", 1}};
      },
      142.5));

  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "processing");
  EXPECT_EQ(job->progress, 142.5);  // stored as passed, not clamped
  EXPECT_EQ(job->result, (ordered_json{{"partial", 1}}));
  EXPECT_TRUE(artifact_files().empty());
}

// The new result replaces the stored one whole; nothing is merged, so "kept" disappears along with
// "old". The second call finds a job that is no longer active, returns false and leaves every
// field of the row untouched.
TEST_F(TaskFinisherTest, CompletionEndsTheJobOnceAndReplacesTheResult) {
  const std::string job_id =
      seed_job("processing", "tts.speech_generation", ordered_json{{"old", true}, {"kept", "no"}});
  const auto publish = [](sqlite::Connection&, PublicationList&) {
    return ordered_json{{"final", true}};
  };

  EXPECT_TRUE(complete_result_job(job_id, publish));
  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "completed");
  EXPECT_EQ(job->progress, 100.0);
  EXPECT_EQ(job->result, (ordered_json{{"final", true}}));

  EXPECT_FALSE(complete_result_job(job_id, publish));
  EXPECT_EQ(stored_job(job_id), job);
}

TEST_F(TaskFinisherTest, ResultTextKeepsOrderAndNonAsciiCharacters) {
  const std::string job_id = seed_job("processing");

  ASSERT_TRUE(complete_result_job(job_id, [](sqlite::Connection&, PublicationList&) {
    return ordered_json{{"zeta", "café"}, {"alpha", "日本語"}, {"n", 1.0}};
  }));

  // The stored text has a space after each comma and colon, keeps characters unescaped and writes
  // 1.0 with its decimal, so the comparison is on the exact text and not on parsed JSON.
  EXPECT_EQ(test::stored_result_text(job_id), R"({"zeta": "café", "alpha": "日本語", "n": 1.0})");
}

// The four cases fail at different points: inside the callback, or afterwards on a result that
// cannot be stored. All must undo the two artifacts already saved.
TEST_F(TaskFinisherTest, FailedPublicationLeavesNoFileNoRowAndAnUnchangedJob) {
  // Not derived from std::exception, so cleanup that depended on catching that type would miss it.
  struct CallbackFailure {};
  const struct {
    const char* name;
    std::function<ordered_json()> finish;
  } cases[] = {
      {"callback raises", []() -> ordered_json { throw CallbackFailure{}; }},
      {"NaN",
       [] {
         return ordered_json{{"value", std::nan("")}};
       }},
      {"infinity",
       [] {
         return ordered_json{{"value", std::numeric_limits<double>::infinity()}};
       }},
      {"not an object",
       [] {
         return ordered_json::array({1, 2});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job_id = seed_job("processing");
    const auto before = stored_job(job_id);
    const auto seq_before = task_events::default_job_event_bus().current_seq();
    std::size_t saved_inside = 0;

    const auto publish = [&](sqlite::Connection& connection, PublicationList& published) {
      save_registered(connection, published, job_id, 2);
      // Counted while the transaction is still open, to prove that files existed. Without it the
      // later check for no files would also pass if nothing had been saved.
      saved_inside = artifact_files().size();
      return c.finish();
    };

    EXPECT_ANY_THROW(complete_result_job(job_id, publish));
    EXPECT_EQ(saved_inside, 2u);
    EXPECT_TRUE(artifact_files().empty());
    EXPECT_EQ(artifact_row_count(), 0);
    EXPECT_EQ(stored_job(job_id), before);
    EXPECT_EQ(task_events::default_job_event_bus().current_seq(), seq_before);
    EXPECT_FALSE(lock.is_held());
  }
}

TEST_F(TaskFinisherTest, GuardedUpdateRollsBackWhenTheJobLeftTheActiveStatuses) {
  const std::string job_id = seed_job("processing");
  const auto before = stored_job(job_id);

  // A status change inside the transaction stands for a writer the transaction did not keep
  // out: the update's own status condition then refuses the publication.
  const bool published =
      complete_result_job(job_id, [&](sqlite::Connection& connection, PublicationList& published) {
        save_registered(connection, published, job_id, 1);
        // It uses the publication's own connection, so the rollback undoes this change too and the
        // job reads "processing" again afterwards. The refusal shows as a false return, not an
        // exception.
        connection.execute("UPDATE jobs SET status='canceled' WHERE id=?", {job_id});
        return ordered_json{{"done", true}};
      });

  EXPECT_FALSE(published);
  EXPECT_EQ(stored_job(job_id), before);
  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(artifact_row_count(), 0);
  EXPECT_FALSE(lock.is_held());
}

TEST_F(TaskFinisherTest, CallbackErrorReachesTheCallerUnchanged) {
  const std::string job_id = seed_job("processing");
  try {
    complete_result_job(job_id, [](sqlite::Connection&, PublicationList&) -> ordered_json {
      throw std::out_of_range("callback's own failure");
    });
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "callback's own failure");
  }
  try {
    // Here the callback itself succeeds and the error arises when its result is turned into text;
    // it must reach the caller with its own type as well.
    complete_result_job(job_id, [](sqlite::Connection&, PublicationList&) {
      return ordered_json{{"value", std::nan("")}};
    });
    FAIL() << "no error";
  } catch (const json_text::NonFiniteNumber&) {
  }
}

// The flags are recorded inside the callback, since both the transaction and the lock are over by
// the time the call returns.
TEST_F(TaskFinisherTest, CallbackRunsInTheTransactionUnderTheMaintenanceLock) {
  const std::string job_id = seed_job("queued");
  bool in_transaction = false;
  bool locked = false;

  ASSERT_TRUE(complete_result_job(job_id, [&](sqlite::Connection& connection, PublicationList&) {
    in_transaction = connection.in_transaction();
    locked = lock.held_by_current_thread();
    return ordered_json::object();
  }));

  EXPECT_TRUE(in_transaction);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(lock.is_held());
}

TEST_F(TaskFinisherTest, CompletionIsAnnouncedAfterCommitWithBothRecords) {
  const std::string job_id = seed_job("processing");
  auto& bus = task_events::default_job_event_bus();
  const auto seq_before = bus.current_seq();

  ASSERT_TRUE(complete_result_job(job_id, [](sqlite::Connection&, PublicationList&) {
    return ordered_json{{"done", true}};
  }));

  // Replaying from the number read beforehand leaves out events of earlier tests on the shared
  // bus, and the job filter narrows it to this job. Exactly one event must remain.
  const auto replay = bus.replay(seq_before, task_events::JobEventFilter{job_id});
  ASSERT_EQ(replay.events.size(), 1u);
  const auto& event = *replay.events.front();
  EXPECT_EQ(event.kind, "status");
  EXPECT_EQ(event.previous_status, "processing");
  EXPECT_EQ(event.status, "completed");
  EXPECT_EQ(event.progress, 100.0);
  EXPECT_TRUE(event.has_result);
  // The announced time has to equal the stored one, so a reader can match an event to the row it
  // describes.
  EXPECT_EQ(event.updated_at, stored_job(job_id)->updated_at);
}

TEST_F(TaskFinisherTest, CompleteAudioJobRegistersTheAudioInTheSameTransaction) {
  const std::string job_id = seed_job("processing", "audio.voice_swap");
  const std::string audio = test::pcm_wav(2400);

  ASSERT_TRUE(complete_audio_job(job_id, audio, "audio/wav", "wav",
                                 [](const artifacts::Artifact& artifact) {
                                   return ordered_json{{"artifact_id", artifact.id}};
                                 }));

  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "completed");
  // The callback receives the artifact already saved, which is how its id can become part of the
  // result stored with it.
  const std::string artifact_id = job->result->at("artifact_id");
  const auto row = persistence::get_default_state_store().get_artifact(artifact_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->originating_job_id, job_id);
  EXPECT_EQ(row->media_type, "audio/wav");
  EXPECT_EQ(row->duration_seconds, 0.1);
  EXPECT_EQ(test::read_text(row->path), audio);
}

// The status check comes before the audio is saved, so a canceled job leaves no file to clean up
// and the callback is never asked for a result.
TEST_F(TaskFinisherTest, CompleteAudioJobOnACanceledJobWritesNothing) {
  const std::string job_id = seed_job("canceled", "audio.voice_swap");
  bool called = false;

  EXPECT_FALSE(complete_audio_job(job_id, test::pcm_wav(10), "audio/wav", "wav",
                                  [&](const artifacts::Artifact&) {
                                    called = true;
                                    return ordered_json::object();
                                  }));

  EXPECT_FALSE(called);
  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(artifact_row_count(), 0);
}

}  // namespace
}  // namespace ondara::sidecar::task_finisher
