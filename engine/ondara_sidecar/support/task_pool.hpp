#pragma once
// The pool that runs work handed off after an HTTP answer: a few threads "ondara-bg-1",
// "ondara-bg-2", ... taking tasks in the order they were submitted.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::support {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 2);
  ~TaskPool();  // stops
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task; the threads start with the first one. False (the task dropped) once the
  // pool has stopped. A task's exception is logged and does not end its thread.
  bool submit(std::function<void()> task);
  // Drops the tasks not yet begun, lets the running ones end (waiting up to `seconds` for each
  // thread) and refuses new ones. A second call does nothing.
  void stop(double seconds = 5);
  // Waits until no task is queued or running (tests).
  void drain();

 private:
  void work();

  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopped_ = false;
  std::vector<threads::NamedThread> threads_;
};

// The process's pool; stopped at shut-down.
TaskPool& default_task_pool();

}  // namespace ondara::sidecar::support
