/*
 * Runs queued tasks on threads that are started as demand grows, up to a fixed number. Submitting,
 * working, stopping and draining share the queue, the running count and the stopped flag under one
 * mutex. Stopping is final: tasks still queued are dropped and later submissions are refused.
 */
#include "ondara_sidecar/support/task_pool.hpp"

#include <exception>
#include <string>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::support {

TaskPool::TaskPool(std::size_t threads) : size_(threads == 0 ? 1 : threads) {}

TaskPool::~TaskPool() { stop(); }

bool TaskPool::submit(std::function<void()> task) {
  std::lock_guard guard(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(task));
  // The new task is already in the queue here, so a thread is added only when queued and running
  // tasks outnumber the threads: one idle thread and one queued task give 1 < 1 and start none.
  if (threads_.size() < size_ && threads_.size() < queue_.size() + running_) {
    threads_.emplace_back("ondara-bg-" + std::to_string(threads_.size() + 1), [this] { work(); });
  }
  wake_.notify_one();
  return true;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      log::get()->error("task_pool.task_failed error={}", error.what());
    } catch (...) {
      log::get()->error("task_pool.task_failed error=unknown");
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

void TaskPool::stop(double seconds) {
  std::vector<threads::NamedThread> threads;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
    queue_.clear();
    // Moved out so that the joins below run without the mutex, which workers need in order to
    // finish.
    threads = std::move(threads_);
  }
  wake_.notify_all();
  idle_.notify_all();
  for (auto& thread : threads) {
    // A thread that will not end in time is left to finish on its own.
    if (!thread.join_for(seconds)) thread.detach();
  }
}

void TaskPool::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return stopped_ || (queue_.empty() && running_ == 0); });
}

TaskPool& default_task_pool() {
  // Never destroyed: a task still running at exit never meets a freed pool.
  static TaskPool* pool = new TaskPool(2);
  return *pool;
}

}  // namespace ondara::sidecar::support
