#pragma once
// Small synchronisation types the standard library lacks: a lock that can be asked whether it is
// held and whose try-acquire fails for its own holder, a resettable event, and a one-shot
// completion without a value.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ondara::sidecar::sync {

// The lock an owner hands out for others to try: PlainLock or RecursiveLock. Meets Lockable.
class OwnerLock {
 public:
  virtual ~OwnerLock() = default;
  virtual void acquire() = 0;
  virtual bool try_acquire() = 0;
  virtual void release() = 0;

  void lock() { acquire(); }
  bool try_lock() { return try_acquire(); }
  void unlock() { release(); }
};

// A non-reentrant lock. Unlike std::mutex, trying it from the thread that holds it is defined
// (it fails), and `locked()` answers without waiting. Meets Lockable, so std::unique_lock and
// std::lock_guard work with it.
class PlainLock final : public OwnerLock {
 public:
  PlainLock() = default;
  PlainLock(const PlainLock&) = delete;
  PlainLock& operator=(const PlainLock&) = delete;

  void acquire() override;
  // False when the lock is held, by any thread, the caller included.
  bool try_acquire() override;
  // Waits at most `seconds` (<= 0: a single try).
  bool try_acquire_for(double seconds);
  // Releasing a free lock is a caller error and does nothing.
  void release() override;
  bool locked() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
};

// A re-entrant lock: its holder may take it again (and must release it as often), and trying it
// succeeds for the holder, fails for every other thread while it is held.
class RecursiveLock final : public OwnerLock {
 public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void acquire() override { mutex_.lock(); }
  bool try_acquire() override { return mutex_.try_lock(); }
  void release() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// A flag with waiting, safe to set and clear from any thread.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void clear();
  bool is_set() const;
  // Waits at most `seconds`; true when the event is set (before or during the wait).
  bool wait_for(double seconds) const;
  void wait() const;

 private:
  // Counts a waiter for its lifetime.
  class Waiting {
   public:
    explicit Waiting(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~Waiting() { count_.fetch_sub(1); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    std::atomic<int>& count_;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::atomic<bool> set_{false};
  mutable std::atomic<int> waiters_{0};  // threads inside wait or wait_for
};

// Completes once, carries no value; waiting after completion returns at once.
class Completion {
 public:
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Later calls do nothing.
  void complete();
  bool done() const;
  bool wait_for(double seconds) const;
  void wait() const;

 private:
  Event event_;
};

}  // namespace ondara::sidecar::sync
