// The after-answer task pool: order, thread names, failures and stopping.

#include "ondara_sidecar/support/task_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace ondara::sidecar::support {
namespace {

std::string current_thread_name() {
  // Linux limits thread names to 16 bytes including the terminator, so the buffer holds any of
  // them.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(TaskPool, RunsTasksInOrderOnNamedThreadsAndSurvivesAFailingTask) {
  TaskPool pool(1);
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.submit([&, i] {
      std::lock_guard guard(mutex);
      order.push_back(i);
      names.insert(current_thread_name());
      // Thrown after the push, so 3 still counts in the order. Unwinding frees the mutex, and the
      // only worker must go on to tasks 4 to 19.
      if (i == 3) throw std::runtime_error("task failure");
    }));
  }
  pool.drain();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(names, (std::set<std::string>{"ondara-bg-1"}));
}

TEST(TaskPool, StopDropsQueuedTasksLetsTheRunningOneEndAndRefusesNewOnes) {
  TaskPool pool(1);
  std::promise<void> started, release;
  auto release_future = release.get_future().share();
  std::atomic<bool> later_ran{false};
  ASSERT_TRUE(pool.submit([&started, release_future] {
    started.set_value();
    release_future.wait();
  }));
  ASSERT_TRUE(pool.submit([&] { later_ran = true; }));
  // Makes sure the first task is running and not merely queued when the stop begins, as a queued
  // one would be dropped.
  started.get_future().wait();
  // Stopping waits for the running task, which is held until the release below, so it needs a
  // thread of its own.
  auto stopping = std::async(std::launch::async, [&] { pool.stop(60); });
  // Tasks offered until the pool refuses them are dropped with the queue.
  EXPECT_TRUE(test::eventually([&] { return !pool.submit([&] { later_ran = true; }); }, 60,
                               std::chrono::milliseconds(1)));
  // Only now, with the pool already refusing work, may the worker become free; earlier it could
  // have picked up the queued task.
  release.set_value();
  stopping.get();
  EXPECT_FALSE(later_ran);
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(TaskPool, SeveralThreadsShareTheWork) {
  TaskPool pool(2);
  std::promise<void> both;
  std::atomic<int> arrived{0};
  auto all_here = both.get_future().share();
  std::mutex mutex;
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    pool.submit([&, all_here] {
      {
        // The lock ends before the wait; held across it, it would keep the other task from ever
        // arriving.
        std::lock_guard guard(mutex);
        names.insert(current_thread_name());
      }
      // Exactly one task sees the count reach 2, so the promise is set once.
      if (++arrived == 2) both.set_value();
      all_here.wait();  // both tasks run at once
    });
  }
  pool.drain();
  EXPECT_EQ(names, (std::set<std::string>{"ondara-bg-1", "ondara-bg-2"}));
}

}  // namespace
}  // namespace ondara::sidecar::support
