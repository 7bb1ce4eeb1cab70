#include "ondara_sidecar/jobs/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ondara_sidecar/entry/app_progress.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/sync.hpp"
#include "support/eventually.hpp"
#include "support/layered_app.hpp"

namespace ondara::sidecar::progress {
namespace {

using Thread = std::shared_ptr<threads::NamedThread>;
using Stop = std::shared_ptr<threads::StopEvent>;

TEST(StopProgressThread, SecondCallForAnEndedPumpSetsTheEventAndReturns) {
  const Stop stop = std::make_shared<threads::StopEvent>();
  const Thread pump = std::make_shared<threads::NamedThread>("ondara-job-progress-job_once",
                                                             [stop] { stop->wait(); });
  stop_progress_thread(stop, pump);
  EXPECT_FALSE(pump->alive());
  stop->clear();
  stop_progress_thread(stop, pump);
  EXPECT_TRUE(stop->is_set());
}

// A pump stuck outside its event wait (a job-manager call that does not come back): the stop
// gives up after its two bounded waits and leaves the thread running, detached, so that dropping
// the handle does not wait for it either.
TEST(StopProgressThread, LeavesAStuckPumpRunningAndTheHandleFreeToDrop) {
  const Stop stop = std::make_shared<threads::StopEvent>();
  const auto release = std::make_shared<sync::Event>();
  const auto ended = std::make_shared<sync::Completion>();
  Thread pump =
      std::make_shared<threads::NamedThread>("ondara-job-progress-job_stuck", [release, ended] {
        release->wait_for(60);
        ended->complete();
      });
  stop_progress_thread(stop, pump);
  EXPECT_TRUE(stop->is_set());
  EXPECT_TRUE(pump->alive());
  EXPECT_FALSE(pump->joinable());

  sync::Completion dropped;
  std::thread dropper([&pump, &dropped] {
    pump.reset();
    dropped.complete();
  });
  const bool dropped_without_waiting = dropped.wait_for(30);
  release->set();
  dropper.join();
  EXPECT_TRUE(dropped_without_waiting);
  EXPECT_TRUE(ended->wait_for(30));
}

TEST(PumpStart, WithOnlyTheJobIdWritesProcessingAtOnePercentBeforeItReturns) {
  std::vector<jobs::JobChange> changes;
  std::mutex mutex;
  app_progress::detail::JobAccess access{
      [](const std::string&) { return std::optional<jobs::Job>(); },
      [&](const std::string&, const jobs::JobChange& change) {
        std::lock_guard lock(mutex);
        changes.push_back(change);
        return std::optional<jobs::Job>();
      }};
  const PumpOptions defaults;
  EXPECT_EQ(defaults.max_progress, 95.0);
  EXPECT_EQ(defaults.interval_seconds, 0.5);
  const auto [stop, thread] = app_progress::detail::start_pump(access, "job_defaults", defaults);
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].status, jobs::JobStatus::PROCESSING);
    EXPECT_EQ(changes[0].progress, 1.0);
  }
  stop_progress_thread(stop, thread);
  EXPECT_FALSE(thread->alive());
}

// The application's starter on the real job manager: the pump keeps the runner's own progress
// when it is ahead, stops at the ceiling, and ends by itself once the job is completed.
class Starter : public testing::Test {
 protected:
  void SetUp() override { test::layers_home(); }

  double progress_of(const std::string& id) { return manager.get_job(id)->progress; }

  jobs::JobManager& manager = jobs::default_job_manager();
  const StartIndeterminateJobProgress start = [](const std::string& job_id,
                                                 const PumpOptions& options) {
    return app_progress::start_indeterminate_job_progress(job_id, options);
  };
};

TEST_F(Starter, NeverLowersTheRunnersProgressAndHoldsAtTheCeiling) {
  const jobs::Job job = manager.create_job("tts.speech");
  const auto [stop, thread] = start(job.id, {.interval_seconds = 0.005});
  jobs::JobChange runner;
  runner.progress = 94.5;
  manager.update_job(job.id, runner);
  std::vector<double> seen;
  test::eventually(
      [&] {
        seen.push_back(progress_of(job.id));
        return seen.back() >= 95.0;
      },
      60, std::chrono::milliseconds(2));
  ASSERT_EQ(seen.back(), 95.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.front(), 94.5);

  jobs::JobChange done;
  done.status = jobs::JobStatus::COMPLETED;
  done.progress = 100.0;
  manager.update_job(job.id, done);
  EXPECT_TRUE(thread->join_for(10.0));  // ended at its next step, nobody stopped it
  EXPECT_FALSE(stop->is_set());
  EXPECT_EQ(progress_of(job.id), 100.0);
}

}  // namespace
}  // namespace ondara::sidecar::progress
