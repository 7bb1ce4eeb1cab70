/*
 * Checks the locks, events and completions of sync, and the threads and context values built on
 * them. Where two threads meet, an event, a completion or a join orders them instead of a sleep,
 * so the 30 second limits are reached only when something fails. Results written by another thread
 * are read after joining it.
 */
#include "ondara_sidecar/support/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar {
namespace {

TEST(PlainLock, TryFailsForItsOwnHolderAndReportsHeld) {
  sync::PlainLock lock;
  EXPECT_FALSE(lock.locked());
  ASSERT_TRUE(lock.try_acquire());
  EXPECT_TRUE(lock.locked());
  // The holder itself gets a plain false, with no wait, a zero wait or a short one. With
  // std::mutex, a try by the owning thread would be undefined behaviour.
  EXPECT_FALSE(lock.try_acquire());
  EXPECT_FALSE(lock.try_acquire_for(0.0));
  EXPECT_FALSE(lock.try_acquire_for(0.01));
  lock.release();
  EXPECT_FALSE(lock.locked());
  EXPECT_TRUE(lock.try_acquire_for(0.0));
  lock.release();
  lock.release();  // releasing a free lock changes nothing
  EXPECT_FALSE(lock.locked());
}

TEST(PlainLock, TimedTryGetsTheLockOnceAnotherThreadReleasesIt) {
  sync::PlainLock lock;
  lock.acquire();
  sync::Event trying;
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    // Set just before the timed try, so the release below may come before the try or during its
    // wait. The try has to succeed in both orders.
    trying.set();
    got = lock.try_acquire_for(30.0);
    if (got) lock.release();
  });
  trying.wait();
  lock.release();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(PlainLock, ExcludesUnderContention) {
  sync::PlainLock lock;
  int counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The counter is a plain int, so this lock alone keeps the increments apart: 4 threads
        // times 2000 rounds must give 8000, and a lost update would leave less.
        std::lock_guard guard(lock);
        ++counter;
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(counter, 8000);
}

TEST(Event, SetClearAndWaits) {
  sync::Event event;
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait_for(0.0));
  event.set();
  // A second set adds nothing: the single clear below undoes both. The waits in between do not use
  // the event up either.
  event.set();
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait_for(0.0));
  event.wait();
  event.clear();
  EXPECT_FALSE(event.is_set());
  // The set may land before or after the wait begins; since the event stays set, the wait returns
  // either way.
  std::thread setter([&] { event.set(); });
  event.wait();
  setter.join();
  EXPECT_TRUE(event.is_set());
}

TEST(Completion, CompletesOnceAndReleasesEveryWaiter) {
  sync::Completion completion;
  EXPECT_FALSE(completion.done());
  EXPECT_FALSE(completion.wait_for(0.0));
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      completion.wait();
      ++woken;
    });
  // Some waiters may not have reached their wait yet. The completion stays done, so late ones pass
  // too, and completing it again is harmless.
  completion.complete();
  completion.complete();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 3);
  EXPECT_TRUE(completion.done());
}

TEST(NamedThread, StopAndJoinForTellsTheThreadToStopAndBoundsTheWait) {
  threads::StopEvent stop;
  threads::NamedThread worker("ondara-test-stop", [&] { stop.wait(); });
  EXPECT_TRUE(worker.stop_and_join_for(stop, 30.0));
  EXPECT_FALSE(worker.joinable());

  threads::StopEvent ignored;
  sync::Event release;
  threads::NamedThread stubborn("ondara-test-stubborn", [&] { release.wait(); });
  // This body waits for another event, so the stop is signalled but the join gives up after 0.01
  // seconds and the thread stays joinable.
  EXPECT_FALSE(stubborn.stop_and_join_for(ignored, 0.01));
  EXPECT_TRUE(ignored.is_set());
  // Must come before the join, which has no limit and would otherwise hang.
  release.set();
  stubborn.join();
}

TEST(NamedThread, AFailingBodyEndsOnlyItsThread) {
  // An exception leaving a bare std::thread body would end the whole process, so getting past the
  // join shows that it was contained.
  threads::NamedThread failing("ondara-test-fail", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(failing.join_for(30.0));
}

TEST(ExecContext, ScopedValuesRestoreInReverseOrderAndSnapshotsTravel) {
  auto outer = std::make_shared<sync::Event>();
  auto inner = std::make_shared<sync::Event>();
  ASSERT_EQ(exec_context::current().cancel, nullptr);
  {
    exec_context::ScopedValue<std::shared_ptr<sync::Event>> first(&exec_context::Context::cancel,
                                                                  outer);
    exec_context::ScopedValue<std::optional<std::string>> job(&exec_context::Context::perf_job,
                                                              std::string("job-1"));
    {
      exec_context::ScopedValue<std::shared_ptr<sync::Event>> second(&exec_context::Context::cancel,
                                                                     inner);
      EXPECT_EQ(exec_context::current().cancel, inner);
    }
    EXPECT_EQ(exec_context::current().cancel, outer);

    // Taken while outer and job-1 are in force. A new thread starts with an empty context and sees
    // these values only once it installs the copy.
    const auto copy = exec_context::snapshot();
    std::shared_ptr<sync::Event> seen_bare, seen_installed;
    std::optional<std::string> seen_job;
    std::thread elsewhere([&] {
      seen_bare = exec_context::current().cancel;
      exec_context::Install install(copy);
      seen_installed = exec_context::current().cancel;
      seen_job = exec_context::current().perf_job;
    });
    elsewhere.join();
    EXPECT_EQ(seen_bare, nullptr);
    EXPECT_EQ(seen_installed, outer);
    EXPECT_EQ(seen_job, "job-1");
  }
  EXPECT_EQ(exec_context::current().cancel, nullptr);
  EXPECT_FALSE(exec_context::current().perf_job.has_value());
}

}  // namespace
}  // namespace ondara::sidecar
