/*
 * Exercises the booking that ties a streamed speech job to the audio it delivers. Each part goes
 * to a temporary file and into the delivery list stored in the job's result; finishing registers
 * the prepared final artifacts and completes the job; closing removes prepared files that were
 * never registered. The tests seed a job, drive a booking on it, then read back the job, the files
 * and the artifact rows. The maintenance lock is held once a final artifact is prepared and is
 * given up by close or destruction.
 */
#include "ondara_sidecar/speech/flow_booking.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::flow_booking {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::seed_job;
using test::stored_job;

// Has the same name as the namespace it comes from. Both stay usable, because a name in front of
// `::` is looked up only among namespaces and types.
const auto& maintenance_lock = maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK;

class FlowBookingTest : public ::testing::Test {
 protected:
  // Jobs, rows or files left by an earlier test would upset the exact counts checked below.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
  }

  static std::vector<fs::path> temporary_files() {
    return test::files_below(test::temporary_folder());
  }

  // A final artifact of the stream, saved unregistered into the booking's prepared list.
  static artifacts::Artifact prepare_final(FlowBooking& booking) {
    artifacts::SaveOptions options;
    options.media_type = "audio/wav";
    options.extension = "wav";
    options.originating_job_id = booking.job_id();
    // The deferred target makes the save write the file without an artifact row; the row is added
    // by `finish()`. From here on the calling thread holds the maintenance lock.
    options.deferred = booking.prepared().save_target();
    return artifacts::save_audio_artifact(test::pcm_wav(480), options);
  }

  // Changes the job through the manager and not through the booking, which is not told. The
  // booking finds out at its next `part()` or `finish()`.
  static void cancel(const std::string& job_id) {
    jobs::JobChange change;
    change.status = jobs::JobStatus::CANCELED;
    jobs::default_job_manager().update_job(job_id, change);
  }
};

// The message tells a stopped delivery from a stopped finalization, since both share the code and
// the status 409. An exception of another type is not caught and fails the test.
void expect_job_canceled(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.status_code(), 409);
  }
}

TEST_F(FlowBookingTest, PartWithoutResultStoresOnlyTheDeliveryKeys) {
  // Starts as queued to show that the first part also moves the job to processing.
  const std::string job_id = seed_job("queued");
  FlowBooking booking(job_id);

  booking.part(test::pcm_wav(240));

  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "processing");
  EXPECT_EQ(job->progress, 90.0);
  ASSERT_EQ(booking.parts().size(), 1u);
  // ordered_json compares objects in key order, so this fixes the order of the keys as well as
  // their values.
  EXPECT_EQ(job->result,
            (ordered_json{{"_stream_deliveries", ordered_json::array({booking.parts()[0]})},
                          {"_skip_history", true},
                          {"delivery_mode", "streaming_preview"}}));
  const auto files = temporary_files();
  ASSERT_EQ(files.size(), 1u);
  // With position 0, `rfind` can match only at the start of the name, so this is a prefix test.
  EXPECT_EQ(files[0].filename().string().rfind("speech-stream-delivery-", 0), 0u);
  EXPECT_EQ(booking.parts()[0]["path"], files[0].string());
  EXPECT_EQ(booking.parts()[0]["media_type"], "audio/wav");
  // 240 samples in 0.01 seconds, which is 24000 samples per second.
  EXPECT_EQ(booking.parts()[0]["duration"], 0.01);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

TEST_F(FlowBookingTest, PartKeepsTheCallersSkipHistoryAndReplacesTheOtherKeys) {
  // Only `_skip_history` is the caller's to decide, and it becomes true when not given. The
  // booking overwrites the delivery mode and the delivery list whatever the caller put there.
  const struct {
    const char* name;
    ordered_json given;
    ordered_json skip_history;
  } cases[] = {
      {"skip history false kept", {{"text", "a"}, {"_skip_history", false}}, false},
      {"other mode replaced", {{"delivery_mode", "final"}}, true},
      {"own deliveries replaced", {{"_stream_deliveries", {1, 2, 3}}}, true},
      {"empty result", ordered_json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job_id = seed_job("processing");
    FlowBooking booking(job_id);

    booking.part(test::pcm_wav(24), [&] { return c.given; });

    const auto result = *stored_job(job_id)->result;
    EXPECT_EQ(result["_skip_history"], c.skip_history);
    EXPECT_EQ(result["delivery_mode"], "streaming_preview");
    EXPECT_EQ(result["_stream_deliveries"], ordered_json::array({booking.parts()[0]}));
    for (const auto& [key, value] : c.given.items()) {
      // Leaves out the keys the booking sets itself. Of the cases above, only "text" reaches the
      // comparison.
      if (key.front() != '_' && key != "delivery_mode") {
        EXPECT_EQ(result[key], value);
      }
    }
  }
}

TEST_F(FlowBookingTest, SecondPartStoresBothPayloadsInOrderAndFillsTheTarget) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  ordered_json target = {{"kept", 1}};

  booking.part(test::pcm_wav(24));
  booking.part(
      test::pcm_wav(48),
      [] {
        return ordered_json{{"text", "two"}};
      },
      &target);

  ASSERT_EQ(booking.parts().size(), 2u);
  const auto result = *stored_job(job_id)->result;
  // The result is replaced by the second call's, yet the list still holds both deliveries, because
  // it comes from the booking and not from the earlier result.
  EXPECT_EQ(result["_stream_deliveries"], ordered_json(booking.parts()));
  EXPECT_EQ(result["text"], "two");
  EXPECT_EQ(target["artifact"], booking.parts()[1]);
  EXPECT_EQ(target["kept"], 1);
  EXPECT_NE(booking.parts()[0]["id"], booking.parts()[1]["id"]);
}

// A partial result that lists the target item stores it with the part's artifact, so the
// artifact counts as retained if the stream ends before its final result.
TEST_F(FlowBookingTest, StoredResultListsTheTargetWithItsArtifact) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  std::vector<ordered_json> items{{{"item_id", "seg_001"}}};

  // The callback reads `items` by reference while the target points at its last element. The
  // artifact shows up in the stored result only because the target is filled before the callback
  // runs. Growing `items` during the call could move the element and leave the pointer dangling.
  booking.part(
      test::pcm_wav(24),
      [&] {
        return ordered_json{{"items", items}};
      },
      &items.back());

  const auto result = *stored_job(job_id)->result;
  EXPECT_EQ(result["items"][0]["artifact"], booking.parts()[0]);
}

TEST_F(FlowBookingTest, PartOnACanceledJobFailsAndLeavesNoFile) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  booking.part(test::pcm_wav(24));
  cancel(job_id);
  ordered_json target = ordered_json::object();

  expect_job_canceled([&] { booking.part(test::pcm_wav(24), {}, &target); },
                      "Streaming delivery was stopped.");

  // The one part and the one file are from the first call. The refused part adds neither and
  // leaves the target empty.
  EXPECT_EQ(booking.parts().size(), 1u);
  EXPECT_EQ(temporary_files().size(), 1u);
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(stored_job(job_id)->status, "canceled");
}

TEST_F(FlowBookingTest, FinishWithoutPartsOrPreparedFilesCompletesTheJob) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);

  booking.finish(ordered_json{{"delivery_mode", "streaming"}});

  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "completed");
  EXPECT_EQ(job->progress, 100.0);
  // The delivery list is written even when it is empty, and after the caller's own keys. Unlike
  // `part()`, `finish()` adds no `_skip_history`.
  EXPECT_EQ(job->result, (ordered_json{{"delivery_mode", "streaming"},
                                       {"_stream_deliveries", ordered_json::array()}}));
  EXPECT_EQ(test::artifact_row_count(), 0);
}

TEST_F(FlowBookingTest, FinishRegistersPreparedFilesAndCloseKeepsThem) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  booking.part(test::pcm_wav(24));
  const auto first = prepare_final(booking);
  const auto second = prepare_final(booking);
  EXPECT_TRUE(maintenance_lock.held_by_current_thread());
  EXPECT_FALSE(test::has_artifact_row(first.id));

  booking.finish(ordered_json{{"final", true}});
  EXPECT_TRUE(maintenance_lock.held_by_current_thread());  // until close
  booking.close();

  EXPECT_FALSE(maintenance_lock.is_held());
  EXPECT_TRUE(test::has_artifact_row(first.id));
  EXPECT_TRUE(test::has_artifact_row(second.id));
  // Once registered, the files belong to the artifact store, so `close()` leaves them in place.
  EXPECT_TRUE(fs::exists(first.path));
  EXPECT_TRUE(fs::exists(second.path));
  const auto result = *stored_job(job_id)->result;
  EXPECT_EQ(result["_stream_deliveries"], ordered_json(booking.parts()));
  EXPECT_EQ(result["final"], true);
}

TEST_F(FlowBookingTest, FinishOnACanceledJobFailsAndCloseRemovesPreparedFiles) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  booking.part(test::pcm_wav(24));
  const auto prepared = prepare_final(booking);
  cancel(job_id);

  expect_job_canceled([&] { booking.finish(ordered_json::object()); },
                      "Streaming finalization was stopped.");
  // The prepared files and the lock are cleaned up here after the failed finish, so a caller has
  // to close the booking on the error path too.
  booking.close();

  EXPECT_FALSE(fs::exists(prepared.path));
  EXPECT_FALSE(test::has_artifact_row(prepared.id));
  EXPECT_EQ(temporary_files().size(), 1u);  // the published part stays
  EXPECT_FALSE(maintenance_lock.is_held());
}

TEST_F(FlowBookingTest, CloseWithoutFinishRemovesPreparedFilesAndKeepsParts) {
  const std::string job_id = seed_job("processing");
  FlowBooking booking(job_id);
  booking.part(test::pcm_wav(24));
  const auto kept = prepare_final(booking);
  const auto gone = prepare_final(booking);
  // One prepared file is already gone when the booking closes. That must not stop the removal of
  // the other or the release of the lock.
  fs::remove(gone.path);

  booking.close();
  booking.close();

  EXPECT_FALSE(fs::exists(kept.path));
  EXPECT_EQ(temporary_files().size(), 1u);
  EXPECT_FALSE(maintenance_lock.is_held());
  // Taking the lock from another thread shows that it is really free; the thread that held it
  // before might be let in again. The same thread unlocks it, as the owner must.
  std::thread other([] {
    EXPECT_TRUE(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.try_lock());
    maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.unlock();
  });
  other.join();
}

TEST_F(FlowBookingTest, DestructionReleasesTheLockAndRemovesPreparedFiles) {
  const std::string job_id = seed_job("processing");
  fs::path prepared;
  {
    // No `close()` is called, so the lock and the file are left to the destructor. The path is
    // copied out because the booking is gone by the time it is checked.
    FlowBooking booking(job_id);
    prepared = prepare_final(booking).path;
    EXPECT_TRUE(maintenance_lock.held_by_current_thread());
  }
  EXPECT_FALSE(maintenance_lock.is_held());
  EXPECT_FALSE(fs::exists(prepared));
}

}  // namespace
}  // namespace ondara::sidecar::flow_booking
