#pragma once
// The process's one model-runtime lock and the record of who holds it. The runtime latch takes
// it around guarded work; the model residency takes it to trim or sweep outside such work.

#include <optional>
#include <string>

#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::runtime_latch {

// The process's one model-runtime lock. Held by the one guarded execution that may use the
// runtime, or by the model residency while it trims or sweeps.
extern sync::PlainLock MLX_RUNTIME_LOCK;

// True exactly when the calling thread runs inside the body of a guarded execution. Never
// waits for the runtime lock.
bool owns_mlx_runtime_lock();

// Who holds the runtime; every field is absent while the runtime is idle.
struct HolderRecord {
  std::optional<std::string> job_id;
  std::optional<std::string> task;
  std::optional<std::string> capability_id;
  std::optional<std::string> mode;
};

HolderRecord read_holder();
// Records `record` as the holder and the calling thread as the one running its body, in one
// step; clear_holder() empties both in one step. Only while the runtime lock is held.
void register_holder(HolderRecord record);
void clear_holder();

}  // namespace ondara::sidecar::runtime_latch
