/*
 * Implements the re-entrant lock as a recursive mutex plus an owner token and a depth counter, so
 * that a thread can ask who holds it. Both are changed only while the mutex is held.
 */
#include "ondara_sidecar/store/maintenance_lock.hpp"

#include <exception>

namespace ondara::sidecar::maintenance_lock {

std::uintptr_t current_thread_token() {
  // Live threads each have their own copy of this variable, so its address tells them apart.
  thread_local const char token = 0;
  return reinterpret_cast<std::uintptr_t>(&token);
}

constinit MaintenanceLock AUDIOBOOK_MAINTENANCE_LOCK;

void MaintenanceLock::lock() {
  mutex_.lock();
  take_ownership();
}

bool MaintenanceLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  take_ownership();
  return true;
}

void MaintenanceLock::unlock() {
  // Releasing a recursive_mutex from a thread that does not own it is undefined behaviour.
  if (!held_by_current_thread()) std::terminate();
  // The owner is cleared before the mutex is released; afterwards it could wipe the next owner's
  // token. Going from depth 2 to 1 keeps the owner.
  if (--depth_ == 0) owner_.store(0, std::memory_order_release);
  mutex_.unlock();
}

bool MaintenanceLock::is_held() const { return owner_.load(std::memory_order_acquire) != 0; }

bool MaintenanceLock::held_by_current_thread() const {
  return owner_.load(std::memory_order_acquire) == current_thread_token();
}

std::size_t MaintenanceLock::depth_of_current_thread() const {
  return held_by_current_thread() ? depth_ : 0;
}

void MaintenanceLock::take_ownership() {
  ++depth_;
  owner_.store(current_thread_token(), std::memory_order_release);
}

}  // namespace ondara::sidecar::maintenance_lock
