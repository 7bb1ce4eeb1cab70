#pragma once
// The model-runtime lock: one model-backed task uses the runtime at a time.
//
// Lock order: the runtime lock before the holder record's own lock (which callers never see).
// The runtime lock is not re-entrant: code that may run inside a guarded body asks
// owns_mlx_runtime_lock() instead of taking it.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "ondara_sidecar/inference/runtime_lock.hpp"

namespace ondara::sidecar::jobs {
class JobManager;
}

namespace ondara::sidecar::runtime_latch {

// The tasks whose jobs need the model runtime.
extern const std::set<std::string> MLX_GPU_TASKS;

// What a guarded execution records as the runtime's holder.
struct RuntimeExecution {
  std::optional<std::string> job_id = std::nullopt;
  std::optional<std::string> task = std::nullopt;
  // When absent or empty, derived from `task` ("tts.speech_generation" counts as "tts.speech").
  std::optional<std::string> capability_id = std::nullopt;
  std::string mode = "job";  // "job" or "sync"
  // Where the job is watched while waiting; null means jobs::default_job_manager().
  jobs::JobManager* job_manager = nullptr;
};

namespace detail {
void run_guarded(const RuntimeExecution& execution, const std::function<void()>& body);

// The holder's capability when the caller gave none.
std::optional<std::string> _capability_for_task(const std::optional<std::string>& task);

// The residency's steps at a task boundary; an empty step is the default keeper's.
struct ResidencyHooks {
  std::function<void()> trim;
  std::function<void()> sweep;
};

// Replaces the boundary steps for its lifetime (tests only; install before guarded executions
// start and end it after they are done).
class ScopedResidencyHooks {
 public:
  ScopedResidencyHooks(std::function<void()> trim, std::function<void()> sweep);
  ~ScopedResidencyHooks();
  ScopedResidencyHooks(const ScopedResidencyHooks&) = delete;
  ScopedResidencyHooks& operator=(const ScopedResidencyHooks&) = delete;

 private:
  std::shared_ptr<const ResidencyHooks> previous_;
};
}  // namespace detail

// Runs `body` on the calling thread with the runtime to itself and returns its result:
//   auto audio = mlx_runtime_execution({.task = "tts.speech", .mode = "sync"}, [&] { ... });
// Waits for the runtime lock. Work running as a dispatched inference item waits in 0.05 s
// rounds and stops with OndaraError "job_canceled" (409) when its cancel event is set or its
// job is gone or finished. With the lock: trims the model residency to its budget, records the
// holder, runs the body; then, also when the body fails, clears the holder, releases the lock
// and lets the residency sweep. The body's failure reaches the caller unchanged. Never call it
// from inside another guarded body on the same thread.
template <typename Body>
std::invoke_result_t<Body&> mlx_runtime_execution(const RuntimeExecution& execution, Body&& body) {
  using Result = std::invoke_result_t<Body&>;
  if constexpr (std::is_void_v<Result>) {
    detail::run_guarded(execution, [&body] { body(); });
  } else {
    std::optional<Result> result;
    detail::run_guarded(execution, [&body, &result] { result.emplace(body()); });
    return std::move(*result);
  }
}

struct MLXRuntimeSnapshot {
  bool mlx_busy = false;
  std::optional<std::string> active_job_id;
  std::optional<std::string> active_task;
  std::optional<std::string> active_capability_id;
  std::optional<std::string> holder_mode;
  // {"id", "task", "status", "progress"} of each queued or processing job of a model task,
  // other than the holder's job, in the job manager's order.
  nlohmann::ordered_json queued_gpu_jobs = nlohmann::ordered_json::array();

  // Keys in this order: mlx_busy, active_job_id, active_task, active_capability_id, holder_mode,
  // queued_gpu_jobs.
  nlohmann::ordered_json as_dict() const;

  bool operator==(const MLXRuntimeSnapshot&) const = default;
};

// Reads the lock's state without waiting for it, then the holder, then the in-flight jobs of
// the model tasks. Failures of the job store pass.
MLXRuntimeSnapshot mlx_runtime_snapshot();
MLXRuntimeSnapshot mlx_runtime_snapshot(jobs::JobManager& job_manager);

// Refuses synchronous model work while the runtime lock is held: OndaraError "runtime_busy"
// (409, retryable, type "service_unavailable", fallback capability `capability_id`). Jobs that
// merely wait for the runtime never cause a refusal.
void ensure_mlx_available_for_sync(const std::string& capability_id);
void ensure_mlx_available_for_sync(const std::string& capability_id, jobs::JobManager& job_manager);

// Jobs are always admitted: they wait for the runtime inside their guarded execution. The job
// manager is not read.
void ensure_mlx_available_for_async_job(const std::string& task,
                                        const std::optional<std::string>& capability_id = {});
void ensure_mlx_available_for_async_job(const std::string& task,
                                        const std::optional<std::string>& capability_id,
                                        jobs::JobManager& job_manager);

}  // namespace ondara::sidecar::runtime_latch
