#pragma once
// The process-wide maintenance lock: held by every artifact write and every clean-up, so that no
// clean-up removes a file whose rows are not yet committed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ondara::sidecar::maintenance_lock {

// A re-entrant lock owned by the thread that takes it: that thread may take it again without
// blocking and must release it as often as it took it. It can be asked who holds it. Use it
// through std::lock_guard / std::unique_lock / std::scoped_lock.
class MaintenanceLock {
 public:
  constexpr MaintenanceLock() noexcept = default;
  MaintenanceLock(const MaintenanceLock&) = delete;
  MaintenanceLock& operator=(const MaintenanceLock&) = delete;

  void lock();
  bool try_lock();
  // Only the owning thread may release; a release by any other thread ends the process.
  void unlock();

  // True while any thread holds it.
  bool is_held() const;
  bool held_by_current_thread() const;
  // How often the calling thread holds it (0 when it does not own it).
  std::size_t depth_of_current_thread() const;

 private:
  void take_ownership();

  std::recursive_mutex mutex_;
  std::atomic<std::uintptr_t> owner_{0};  // a token of the owning thread; 0 when free
  std::size_t depth_ = 0;                 // touched by the owner only
};

// A value unique to the calling thread while it lives, never 0. (std::thread::id cannot be
// made at compile time, and the lock must exist before any dynamic initialisation runs.)
std::uintptr_t current_thread_token();

// Held by every artifact writer from its first file write until its rows are committed or its
// files removed, and by every clean-up for its whole decision and deletion. Take it before the
// state store's lock and before any write transaction.
extern MaintenanceLock AUDIOBOOK_MAINTENANCE_LOCK;

}  // namespace ondara::sidecar::maintenance_lock
