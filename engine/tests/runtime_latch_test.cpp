// The model-runtime lock, its holder record and the runtime snapshot over the real job store.

#include "ondara_sidecar/runtime_latch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ondara_sidecar/jobs.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::runtime_latch {
namespace {

using nlohmann::ordered_json;

class RuntimeLatchTest : public ::testing::Test {
 protected:
  // Runs once for the suite and nothing is cleared between tests, so jobs made by one test can
  // still be in the store during another.
  static void SetUpTestSuite() {
    // The default store stays on its first state folder, so the whole program shares one.
    static const test::TempEngineHome home;
    // Declared after home because it is built from it; as function statics, the two are destroyed
    // in reverse order at program exit.
    static const test::ScopedEnvironment env(home.environment());
  }

  // Creates the job, then moves it to the wanted status through an ordinary update, so the
  // snapshot reads it from the store like any other job.
  static std::string job_in(const std::string& task, const char* status, double progress = 0) {
    const std::string id = jobs::default_job_manager().create_job(task).id;
    jobs::JobChange change;
    change.status = status;
    change.progress = progress;
    jobs::default_job_manager().update_job(id, change);
    return id;
  }
};

// ordered_json iterates in insertion order, so comparing this list checks the order of the members
// as well as their names.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(RuntimeLatchTest, IdleRuntimeReportsNoHolder) {
  const ordered_json runtime = mlx_runtime_snapshot().as_dict();

  EXPECT_EQ(keys_of(runtime),
            (std::vector<std::string>{"mlx_busy", "active_job_id", "active_task",
                                      "active_capability_id", "holder_mode", "queued_gpu_jobs"}));
  EXPECT_EQ(runtime["mlx_busy"], false);
  for (const char* key : {"active_job_id", "active_task", "active_capability_id", "holder_mode"}) {
    EXPECT_TRUE(runtime[key].is_null()) << key;
  }
  // Checks the type and not emptiness, since the shared store may hold jobs from other tests.
  EXPECT_TRUE(runtime["queued_gpu_jobs"].is_array());
}

TEST_F(RuntimeLatchTest, BusyWhileHeldWithTheHolderFields) {
  {
    // The hold lasts until the inner block closes; the checks after the block depend on that
    // release.
    const RuntimeHold hold({"job_1", "tts.speech_generation", "tts.speech", "job"});
    ASSERT_TRUE(hold.held());
    // Tried from the same thread with different values, so a refused hold that overwrote the
    // record would show up in the fields below.
    const RuntimeHold second({"job_2", "stt.transcribe", "stt.transcribe", "sync"});
    EXPECT_FALSE(second.held());  // the lock is not re-entrant and keeps its first holder

    const ordered_json runtime = mlx_runtime_snapshot().as_dict();
    EXPECT_EQ(runtime["mlx_busy"], true);
    EXPECT_EQ(runtime["active_job_id"], "job_1");
    EXPECT_EQ(runtime["active_task"], "tts.speech_generation");
    EXPECT_EQ(runtime["active_capability_id"], "tts.speech");
    EXPECT_EQ(runtime["holder_mode"], "job");
  }
  const MLXRuntimeSnapshot after = mlx_runtime_snapshot();
  EXPECT_FALSE(after.mlx_busy);
  EXPECT_FALSE(after.active_job_id.has_value());
  EXPECT_FALSE(after.holder_mode.has_value());
}

TEST_F(RuntimeLatchTest, BusyWithAnIdleHolderWhenTheLockIsTakenWithoutOne) {
  // Takes the lock directly, without a RuntimeHold, so nothing fills in the holder record: busy
  // must come from the lock itself.
  RuntimeLock& lock = mlx_runtime_lock();
  ASSERT_TRUE(lock.try_lock());
  const MLXRuntimeSnapshot snapshot = mlx_runtime_snapshot();
  // The snapshot is a value taken while the lock was held, so it still says busy after this.
  lock.unlock();

  EXPECT_TRUE(snapshot.mlx_busy);
  EXPECT_FALSE(snapshot.active_job_id.has_value());
  EXPECT_FALSE(mlx_runtime_lock().locked());
}

TEST_F(RuntimeLatchTest, QueuedGpuJobsAreTheInFlightJobsOfModelTasks) {
  // Maps each new job id to whether it should be listed. Both conditions matter: the paused,
  // completed and failed jobs have model tasks but are not in flight, while models.download and
  // voice.clone are in flight but are not listed tasks.
  const std::map<std::string, bool> listed = {
      {job_in("tts.speech", "queued"), true},
      {job_in("stt.transcribe", "processing", 42.5), true},
      {job_in("stt.diagnostics.real_model", "queued"), true},
      {job_in("audio.voice_swap", "processing"), true},
      {job_in("tts.voice_design", "paused"), false},
      {job_in("tts.audiobook", "completed"), false},
      {job_in("tts.speech_generation", "failed"), false},
      {job_in("models.download", "queued"), false},
      {job_in("voice.clone", "processing"), false},
  };

  const ordered_json queued = mlx_runtime_snapshot().as_dict()["queued_gpu_jobs"];

  std::map<std::string, ordered_json> by_id;
  for (const ordered_json& entry : queued) {
    EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"id", "task", "status", "progress"}));
    EXPECT_TRUE(entry["status"] == "queued" || entry["status"] == "processing") << entry.dump();
    by_id[entry["id"]] = entry;
  }
  // Compares id by id instead of by total, so jobs left by other tests do not disturb the result.
  for (const auto& [id, expected] : listed) EXPECT_EQ(by_id.count(id) == 1, expected) << id;
  for (const auto& [id, entry] : by_id) {
    // The listed check skips transcription jobs that this test did not create, whose progress need
    // not be 42.5.
    if (entry["task"] == "stt.transcribe" && listed.count(id)) {
      EXPECT_EQ(entry["progress"], 42.5);
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar::runtime_latch
