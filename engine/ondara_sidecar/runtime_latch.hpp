#pragma once
// The model-runtime lock: one model runs at a time.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ondara::sidecar::runtime_latch {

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

// Reads the lock's state without waiting for it.
MLXRuntimeSnapshot mlx_runtime_snapshot();

}  // namespace ondara::sidecar::runtime_latch
