#include "ondara_sidecar/support/sync.hpp"

#include <algorithm>
#include <chrono>

namespace ondara::sidecar::sync {
namespace {

std::chrono::duration<double> bounded(double seconds) {
  return std::chrono::duration<double>(std::max(0.0, seconds));
}

}  // namespace

void PlainLock::acquire() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return !held_; });
  held_ = true;
}

bool PlainLock::try_acquire() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

bool PlainLock::try_acquire_for(double seconds) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, bounded(seconds), [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

void PlainLock::release() {
  {
    std::lock_guard lock(mutex_);
    if (!held_) return;
    held_ = false;
  }
  cv_.notify_one();
}

bool PlainLock::locked() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// A waiter counts itself under the lock before it tests the flag, and the flag is set before the
// count is read (both sequentially consistent): either the waiter sees the flag, or the setter
// sees the waiter and passes through the lock, which the waiter holds until it sleeps. A set that
// nobody waits for takes no lock and wakes nobody.
void Event::set() {
  set_.store(true);
  if (waiters_.load() == 0) return;
  { const std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

void Event::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const { return set_.load(std::memory_order_acquire); }

bool Event::wait_for(double seconds) const {
  if (is_set()) return true;
  std::unique_lock lock(mutex_);
  const Waiting waiting(waiters_);
  return cv_.wait_for(lock, bounded(seconds), [this] { return set_.load(); });
}

void Event::wait() const {
  if (is_set()) return;
  std::unique_lock lock(mutex_);
  const Waiting waiting(waiters_);
  cv_.wait(lock, [this] { return set_.load(); });
}

void Completion::complete() { event_.set(); }
bool Completion::done() const { return event_.is_set(); }
bool Completion::wait_for(double seconds) const { return event_.wait_for(seconds); }
void Completion::wait() const { event_.wait(); }

}  // namespace ondara::sidecar::sync
