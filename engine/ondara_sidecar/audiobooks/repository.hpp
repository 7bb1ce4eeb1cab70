#pragma once
// The audiobook repository's process-wide maintenance lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "ondara_sidecar/store_contract.hpp"

namespace ondara::sidecar::persistence {
class StateStore;
}

namespace ondara::sidecar::audiobooks {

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

// Held by every artifact writer from its first file write until its rows are committed or its
// files removed, and by every clean-up for its whole decision and deletion. Take it before the
// state store's lock and before any write transaction.
extern MaintenanceLock AUDIOBOOK_MAINTENANCE_LOCK;

// The audiobook tables over the state store.
class AudiobookRepository {
 public:
  explicit AudiobookRepository(persistence::StateStore& store);
  persistence::StateStore& store() const { return *store_; }
  // A connection of the store (its schema in place), given back when the scope ends. The caller
  // may open its own transaction on it.
  persistence::ConnectionScope _connection() const;

 private:
  persistence::StateStore* store_;
};

}  // namespace ondara::sidecar::audiobooks
