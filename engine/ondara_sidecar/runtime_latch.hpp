#pragma once
// The model-runtime lock: one model runs at a time.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ondara::sidecar::runtime_latch {

// Who holds the runtime. Every field may be absent.
struct RuntimeHolder {
  std::optional<std::string> job_id;
  std::optional<std::string> task;
  std::optional<std::string> capability_id;
  std::optional<std::string> mode;  // "job" or "sync" as the holder's caller passes it
};

// A plain (not re-entrant) lock that can say whether it is held without waiting for it, with
// the record of its current holder beside it (guarded by a short lock of its own).
class RuntimeLock {
 public:
  RuntimeLock() = default;
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;

  bool try_lock();
  void unlock();
  bool locked() const;

  void set_holder(RuntimeHolder holder);
  void clear_holder();
  RuntimeHolder holder() const;

 private:
  mutable std::mutex state_mutex_;
  bool held_ = false;
  mutable std::mutex holder_mutex_;
  RuntimeHolder holder_;
};

// The process's one model-runtime lock.
RuntimeLock& mlx_runtime_lock();

// True exactly when the calling thread runs inside the body of a guarded runtime execution.
bool owns_mlx_runtime_lock();

// Holds the runtime lock with a holder record for its lifetime: `held()` is false when the lock
// was taken by someone else, and then nothing is recorded.
class RuntimeHold {
 public:
  explicit RuntimeHold(RuntimeHolder holder, RuntimeLock& lock = mlx_runtime_lock());
  ~RuntimeHold();
  RuntimeHold(const RuntimeHold&) = delete;
  RuntimeHold& operator=(const RuntimeHold&) = delete;

  bool held() const { return held_; }

 private:
  RuntimeLock& lock_;
  bool held_;
};

struct MLXRuntimeSnapshot {
  bool mlx_busy = false;
  std::optional<std::string> active_job_id;
  std::optional<std::string> active_task;
  std::optional<std::string> active_capability_id;
  std::optional<std::string> holder_mode;
  nlohmann::ordered_json queued_gpu_jobs = nlohmann::ordered_json::array();

  // Keys in this order: mlx_busy, active_job_id, active_task, active_capability_id, holder_mode,
  // queued_gpu_jobs.
  nlohmann::ordered_json as_dict() const;
};

// Reads the lock's state without waiting for it, then lists the queued and processing jobs of
// the tasks that run models ({"id", "task", "status", "progress"} each, in the job manager's
// order).
MLXRuntimeSnapshot mlx_runtime_snapshot();

}  // namespace ondara::sidecar::runtime_latch
