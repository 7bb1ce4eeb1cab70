#include "ondara_sidecar/inference/runtime_lock.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ondara::sidecar::runtime_latch {
namespace {

// Guards HOLDER and EXECUTION_OWNER, for a few reads or writes at a time; taken after the
// runtime lock where a thread holds both.
std::mutex HOLDER_LOCK;
// Who holds the runtime.
HolderRecord HOLDER;
// The thread running the holder's body.
std::optional<std::thread::id> EXECUTION_OWNER;

}  // namespace

sync::PlainLock MLX_RUNTIME_LOCK;

bool owns_mlx_runtime_lock() {
  std::lock_guard lock(HOLDER_LOCK);
  return EXECUTION_OWNER == std::this_thread::get_id();
}

HolderRecord read_holder() {
  std::lock_guard lock(HOLDER_LOCK);
  return HOLDER;
}

void register_holder(HolderRecord record) {
  std::lock_guard lock(HOLDER_LOCK);
  HOLDER = std::move(record);
  EXECUTION_OWNER = std::this_thread::get_id();
}

void clear_holder() {
  std::lock_guard lock(HOLDER_LOCK);
  HOLDER = HolderRecord{};
  EXECUTION_OWNER.reset();
}

}  // namespace ondara::sidecar::runtime_latch
