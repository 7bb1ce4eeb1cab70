#pragma once
// The process's one model-runtime lock and the record of who holds it. The runtime latch takes
// it around guarded work; the model residency takes it to trim or sweep outside such work.

#include <optional>
#include <string>
#include <thread>

#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::runtime_latch {

// The process's one model-runtime lock. Held by the one guarded execution that may use the
// runtime, or by the model residency while it trims or sweeps.
extern sync::PlainLock MLX_RUNTIME_LOCK;

// True exactly when the calling thread runs inside the body of a guarded execution. Never
// waits for the runtime lock.
bool owns_mlx_runtime_lock();

// Who holds the runtime, and the thread that runs the holder's body. All five fields are
// written together and cleared together.
struct HolderRecord {
  std::optional<std::thread::id> owner;
  std::optional<std::string> job_id;
  std::optional<std::string> task;
  std::optional<std::string> capability_id;
  std::optional<std::string> mode;
};

HolderRecord read_holder();
void register_holder(HolderRecord record);
void clear_holder();

}  // namespace ondara::sidecar::runtime_latch
