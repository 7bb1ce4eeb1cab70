/*
 * Runs the progress pump against a job held in memory, then against the real job manager. Starting
 * a pump writes progress 1 from the calling thread; a background thread then reads the job at each
 * interval, closes part of the distance to a ceiling of 95 and writes back only while the job is
 * queued or processing. The tests wait for a number of writes or for the thread to end, then
 * compare writes and status. Pumps that would not end by themselves are stopped and joined before
 * their job goes out of scope.
 */
#include "ondara_sidecar/entry/app_progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/threads.hpp"
#include "support/eventually.hpp"
#include "support/layered_app.hpp"

namespace ondara::sidecar::app_progress {
namespace {

using jobs::Job;
using jobs::JobChange;

// A job held in memory with the manager's rules: updates apply while the job is active and, with
// a status condition, only while its status meets it. `before_write` runs inside every update
// before the condition is checked, as another writer committing at that moment would.
class FakeJobs {
 public:
  explicit FakeJobs(std::string status = jobs::JobStatus::QUEUED, double progress = 0.0) {
    job_.id = "job_0123456789abcdef0123456789abcdef";
    job_.status = std::move(status);
    job_.progress = progress;
  }

  // Both closures point at this object, so the pump thread has to end before it is destroyed.
  detail::JobAccess access() {
    return {[this](const std::string& id) { return get(id); },
            [this](const std::string& id, const JobChange& change) { return update(id, change); }};
  }

  // Bypasses the rules of `update`: it can change an ended job, runs no hook and leaves no entry
  // in `writes_`.
  void set(const std::string& status, std::optional<double> progress = std::nullopt) {
    std::lock_guard lock(mutex_);
    job_.status = status;
    if (progress) job_.progress = *progress;
  }
  Job job() {
    std::lock_guard lock(mutex_);
    return job_;
  }
  std::vector<double> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // Waits until `count` writes were applied (at most 10 s).
  bool wait_for_writes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return writes_.size() >= count; });
  }
  // From the next update on, this value replaces the job's progress after each applied update,
  // while `writes_` keeps what the pump asked for.
  void keep_runner_progress(double progress) {
    std::lock_guard lock(mutex_);
    runner_progress_ = progress;
  }
  void set_before_write(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    before_write_ = std::move(hook);
  }

 private:
  std::optional<Job> get(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (id != job_.id) return std::nullopt;
    return job_;
  }

  std::optional<Job> update(const std::string& id, const JobChange& change) {
    std::function<void()> hook;
    {
      // The hook is copied under the lock but called without it: it may call `set`, which takes
      // the same non-recursive mutex and would deadlock.
      std::lock_guard lock(mutex_);
      hook = before_write_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    // An unknown id, an ended job and an unmet condition look alike to the caller: nullopt, with
    // nothing written.
    if (id != job_.id || jobs::is_terminal_status(job_.status)) return std::nullopt;
    if (change.only_if_status && !change.only_if_status->contains(job_.status)) {
      return std::nullopt;
    }
    if (change.status) job_.status = *change.status;
    if (change.progress) {
      job_.progress = *change.progress;
      writes_.push_back(*change.progress);
    }
    if (runner_progress_) job_.progress = *runner_progress_;
    written_.notify_all();
    return job_;
  }

  std::mutex mutex_;
  std::condition_variable written_;
  Job job_;
  std::vector<double> writes_;
  std::optional<double> runner_progress_;
  std::function<void()> before_write_;
};

constexpr progress::PumpOptions kFast{.interval_seconds = 0.001};

TEST(ProgressPump, DefaultStepsCloseTwelvePercentAndReachTheCeilingAtTheTwentyEighthTick) {
  FakeJobs jobs;
  auto [stop, thread] = detail::start_pump(jobs.access(), jobs.job().id, kFast);
  ASSERT_TRUE(jobs.wait_for_writes(31));
  progress::stop_progress_thread(stop, thread);
  const std::vector<double> writes = jobs.writes();
  // Write 0 is the start value, so write n belongs to tick n: 1 + 12 % of 94 = 12.28, then 12.28 +
  // 12 % of 82.72 = 22.2064.
  const double expected[] = {1.0, 12.28, 22.2064, 30.941632, 38.62863616};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_DOUBLE_EQ(writes[i], expected[i]) << "write " << i;
  }
  // After 19 ticks about 8.29 points remain and 12 % of that is under one, so the one-point
  // minimum takes over: tick 27 leaves about 0.29 and tick 28 is cut off at exactly 95. Later
  // ticks go on writing 95.
  EXPECT_LT(writes[27], 95.0);
  EXPECT_EQ(writes[28], 95.0);
  EXPECT_EQ(writes[29], 95.0);
  EXPECT_EQ(writes[30], 95.0);
  EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
  EXPECT_EQ(jobs.job().status, jobs::JobStatus::PROCESSING);
}

TEST(ProgressPump, StepRule) {
  const struct {
    double progress, max, next;
  } cases[] = {
      {50.0, 95.0, 55.4},  // 12 % of the distance
      {90.0, 95.0, 91.0},  // at least one point
      {94.5, 95.0, 95.0},  // never past the ceiling
      {97.0, 95.0, 97.0},  // at or above the ceiling: unchanged
      {95.0, 95.0, 95.0},
  };
  // From 90, 12 % of 5 is 0.6 and is raised to 1; from 94.5 the same minimum would give 95.5 and
  // is cut to 95.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(next_progress(c.progress, c.max), c.next);
}

TEST(ProgressPump, RunnerProgressWinsWhenHigher) {
  FakeJobs runner_ahead;
  runner_ahead.keep_runner_progress(50.0);
  auto [stop, thread] = detail::start_pump(runner_ahead.access(), runner_ahead.job().id, kFast);
  ASSERT_TRUE(runner_ahead.wait_for_writes(3));
  progress::stop_progress_thread(stop, thread);
  // The fake puts progress back to 50 after each write. Tick 1 reads 50 and writes 50 + 12 % of 45
  // = 55.4; tick 2 reads 50 again yet writes 60.152, so the pump goes on from the higher of its
  // own value and the one it read.
  EXPECT_DOUBLE_EQ(runner_ahead.writes()[1], 55.4);
  EXPECT_DOUBLE_EQ(runner_ahead.writes()[2], 55.4 + (95.0 - 55.4) * 0.12);  // never lowered

  FakeJobs above_ceiling;
  above_ceiling.keep_runner_progress(97.0);
  auto [stop2, thread2] = detail::start_pump(above_ceiling.access(), above_ceiling.job().id, kFast);
  ASSERT_TRUE(above_ceiling.wait_for_writes(4));
  progress::stop_progress_thread(stop2, thread2);
  const std::vector<double> writes = above_ceiling.writes();
  // Write 0 is skipped as it is the start value 1. Progress above the ceiling is written back as
  // it is, not pulled down to 95.
  EXPECT_EQ(std::vector<double>(writes.begin() + 1, writes.begin() + 4),
            (std::vector<double>{97.0, 97.0, 97.0}));
}

TEST(ProgressPump, EndsWithoutWritingOnceTheJobLeavesQueuedAndProcessing) {
  const char* statuses[] = {jobs::JobStatus::COMPLETED, jobs::JobStatus::PAUSED,
                            jobs::JobStatus::FAILED, jobs::JobStatus::CANCELED};
  for (const char* status : statuses) {
    FakeJobs jobs;
    auto [stop, thread] = detail::start_pump(jobs.access(), jobs.job().id, kFast);
    ASSERT_TRUE(jobs.wait_for_writes(2));
    jobs.set(status);
    const std::size_t written = jobs.writes().size();
    EXPECT_TRUE(thread->join_for(5.0)) << status;
    EXPECT_LE(jobs.writes().size(), written + 1) << status;  // at most the tick in flight
    EXPECT_EQ(jobs.job().status, status);
  }
}

TEST(ProgressPump, PauseCommittedBetweenReadAndWriteStaysPaused) {
  FakeJobs jobs;
  auto [stop, thread] = detail::start_pump(jobs.access(), jobs.job().id, kFast);
  ASSERT_TRUE(jobs.wait_for_writes(3));
  // The next tick has read "processing"; the pause commits just before its write.
  jobs.set_before_write([&jobs] { jobs.set(jobs::JobStatus::PAUSED); });
  // The fake runs the hook before it checks the condition, so the write is refused, and the pump
  // has to take that refusal as its end.
  EXPECT_TRUE(thread->join_for(5.0));
  EXPECT_EQ(jobs.job().status, jobs::JobStatus::PAUSED);
}

TEST(ProgressPump, StopEventEndsTheThreadAtOnce) {
  FakeJobs jobs;
  auto [stop, thread] =
      detail::start_pump(jobs.access(), jobs.job().id, {.interval_seconds = 3600});
  // With an hour between ticks, joining within a second shows that setting the event wakes the
  // wait.
  stop->set();
  EXPECT_TRUE(thread->join_for(1.0));
  EXPECT_EQ(jobs.writes(), std::vector<double>{1.0});
}

TEST(ProgressPump, ThreadIsNamedAfterTheFirstEightCharactersOfTheJobId) {
  const struct {
    std::string job_id;
    std::string name;
  } cases[] = {
      {"job_0123456789abcdef0123456789abcdef", "ondara-job-progress-job_0123"},
      {"abc", "ondara-job-progress-abc"},
  };
  for (const auto& c : cases) {
    FakeJobs jobs;
    // The hour-long wait keeps the thread alive while its name is looked up. "abc" is not the
    // fake's job, so its first write is refused, yet the pump still starts.
    auto [stop, thread] = detail::start_pump(jobs.access(), c.job_id, {.interval_seconds = 3600});
    EXPECT_EQ(thread->name(), c.name);
    EXPECT_TRUE(test::eventually([&] {
      const auto names = threads::live_thread_names();
      return std::find(names.begin(), names.end(), c.name) != names.end();
    })) << c.name;
    progress::stop_progress_thread(stop, thread);
  }
}

TEST(ProgressPump, AnErrorInTheLoopEndsOnlyThePump) {
  FakeJobs jobs;
  detail::JobAccess access = jobs.access();
  // Only the read fails, so the start value is still written. An exception that left a thread
  // function would call std::terminate, so the loop has to catch it.
  access.get_job = [](const std::string&) -> std::optional<Job> {
    throw std::runtime_error("database is locked");
  };
  auto [stop, thread] = detail::start_pump(access, jobs.job().id, kFast);
  EXPECT_TRUE(thread->join_for(5.0));
  EXPECT_EQ(jobs.writes(), std::vector<double>{1.0});
}

TEST(ProgressPump, InitialWriteErrorReachesTheCallerAndStartsNoThread) {
  detail::JobAccess failing{[](const std::string&) { return std::optional<Job>(); },
                            [](const std::string&, const JobChange&) -> std::optional<Job> {
                              throw std::runtime_error("disk full");
                            }};
  EXPECT_THROW(detail::start_pump(failing, "job_x", kFast), std::runtime_error);
}

// The real job manager on the test process's state database.
class PumpOnJobManager : public testing::Test {
 protected:
  void SetUp() override { test::layers_home(); }
  jobs::JobManager& manager = jobs::default_job_manager();
};

TEST_F(PumpOnJobManager, MarksProcessingRaisesProgressAndEndsWhenTheJobCompletes) {
  const Job job = manager.create_job("tts.speech");
  auto [stop, thread] = start_indeterminate_job_progress(job.id, kFast);
  EXPECT_TRUE(test::eventually([&] { return manager.get_job(job.id)->progress >= 12.0; }));
  const Job running = *manager.get_job(job.id);
  EXPECT_EQ(running.status, jobs::JobStatus::PROCESSING);
  EXPECT_GE(running.progress, 12.28 - 1e-9);
  JobChange done;
  done.status = jobs::JobStatus::COMPLETED;
  done.progress = 100.0;
  manager.update_job(job.id, done);
  EXPECT_TRUE(thread->join_for(5.0));
  // A late tick must not replace the final 100 with a value at or below its ceiling.
  EXPECT_EQ(manager.get_job(job.id)->progress, 100.0);
}

TEST_F(PumpOnJobManager, APauseBetweenTicksStaysPaused) {
  const Job job = manager.create_job("tts.speech");
  auto [stop, thread] = start_indeterminate_job_progress(job.id, kFast);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  JobChange pause;
  pause.status = jobs::JobStatus::PAUSED;
  ASSERT_TRUE(manager.update_job(job.id, pause));
  EXPECT_TRUE(thread->join_for(5.0));
  EXPECT_EQ(manager.get_job(job.id)->status, jobs::JobStatus::PAUSED);
}

TEST_F(PumpOnJobManager, UnknownJobEndsAtTheFirstTick) {
  // Starting does not fail for an id the manager lacks; the pump ends once a tick finds no job,
  // and none is created.
  auto [stop, thread] = start_indeterminate_job_progress("job_unknown", kFast);
  EXPECT_TRUE(thread->join_for(5.0));
  EXPECT_FALSE(manager.get_job("job_unknown"));
}

}  // namespace
}  // namespace ondara::sidecar::app_progress
