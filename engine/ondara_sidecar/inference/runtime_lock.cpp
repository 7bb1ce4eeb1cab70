#include "ondara_sidecar/inference/runtime_lock.hpp"

#include <mutex>
#include <utility>

namespace ondara::sidecar::runtime_latch {
namespace {

std::mutex& holder_lock() {
  static std::mutex lock;
  return lock;
}

HolderRecord& holder() {
  static HolderRecord record;
  return record;
}

}  // namespace

sync::PlainLock MLX_RUNTIME_LOCK;

bool owns_mlx_runtime_lock() {
  std::lock_guard lock(holder_lock());
  return holder().owner == std::this_thread::get_id();
}

HolderRecord read_holder() {
  std::lock_guard lock(holder_lock());
  return holder();
}

void register_holder(HolderRecord record) {
  std::lock_guard lock(holder_lock());
  holder() = std::move(record);
}

void clear_holder() {
  std::lock_guard lock(holder_lock());
  holder() = HolderRecord{};
}

}  // namespace ondara::sidecar::runtime_latch
