/*
 * Runs GPU-backed work one piece at a time under MLX_RUNTIME_LOCK and reports who holds it. The
 * guarded path waits for the lock inside a trace span, trims resident models, registers the
 * holder, then runs the body; a scope guard undoes this and sweeps once the lock is free.
 * Snapshots join the lock state, the holder record and the job store's in-flight GPU jobs, and the
 * synchronous check turns a busy snapshot into a retryable 409 error. Replaceable trim and sweep
 * hooks are shared behind their own mutex.
 */
#include "ondara_sidecar/inference/runtime_latch.hpp"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_lock.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::runtime_latch {

// Decides which jobs a snapshot can list as queued; the guarded path does not consult it.
// GPU_TASK_FILTER copies this set during static initialisation, so this definition must stay above
// that one.
const std::set<std::string> MLX_GPU_TASKS = {
    "tts.speech",     "tts.speech_generation",      "tts.audiobook",   "tts.voice_design",
    "stt.transcribe", "stt.diagnostics.real_model", "audio.voice_swap"};

namespace {

using nlohmann::ordered_json;

// Length of one timed try for the lock. A waiter with a cancel event looks at the event and its
// job between tries, so it notices a stop after roughly 50 ms at most.
constexpr double kWaitRoundSeconds = 0.05;

// The filters in the form list_jobs takes, so that a snapshot copies none.
using Filter = std::optional<std::set<std::string>>;
const Filter GPU_TASK_FILTER = MLX_GPU_TASKS;
const Filter IN_FLIGHT_GPU_JOB_STATUSES =
    std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING};

std::mutex& hooks_lock() {
  static std::mutex lock;
  return lock;
}

// Returns the slot by reference, so callers must hold hooks_lock() for as long as they read or
// replace it. Null means no hooks are installed.
std::shared_ptr<const detail::ResidencyHooks>& hooks_slot() {
  static std::shared_ptr<const detail::ResidencyHooks> hooks;
  return hooks;
}

// The copied pointer keeps the hooks alive after the mutex is released, so a hook runs outside the
// mutex even if the slot is replaced meanwhile.
std::shared_ptr<const detail::ResidencyHooks> current_hooks() {
  std::lock_guard lock(hooks_lock());
  return hooks_slot();
}

// Must run with the runtime lock held. A failing trim is logged and swallowed, so the body still
// runs. Hooks without a trim function fall back to the default keeper.
void boundary_trim() {
  const std::shared_ptr<const detail::ResidencyHooks> hooks = current_hooks();
  try {
    if (hooks && hooks->trim) {
      hooks->trim();
    } else {
      model_keeper::default_model_keeper().trim_locked();
    }
  } catch (const std::exception& error) {
    log::get()->error("model_keeper.boundary_trim_failed error={}", error.what());
  } catch (...) {
    log::get()->error("model_keeper.boundary_trim_failed error=unknown");
  }
}

// The sweep logs its own failures; one that still escapes must not leave a destructor.
void boundary_sweep() noexcept {
  try {
    const std::shared_ptr<const detail::ResidencyHooks> hooks = current_hooks();
    if (hooks && hooks->sweep) {
      hooks->sweep();
    } else {
      model_keeper::default_model_keeper().sweep();
    }
  } catch (const std::exception& error) {
    log::get()->error("model_keeper.sweep_failed error={}", error.what());
  } catch (...) {
    log::get()->error("model_keeper.sweep_failed error=unknown");
  }
}

OndaraError job_canceled(const char* message) {
  OndaraErrorArgs args;
  args.code = "job_canceled";
  args.message = message;
  args.status_code = 409;
  return OndaraError(std::move(args));
}

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// One round's look at the job: true when it is gone or finished.
bool job_stopped(const RuntimeExecution& execution) {
  // Work without a job id has no store entry to watch, so only the cancel event can stop its wait.
  if (!non_empty(execution.job_id)) return false;
  jobs::JobManager& manager =
      execution.job_manager ? *execution.job_manager : jobs::default_job_manager();
  const std::optional<jobs::Job> job = manager.get_job(*execution.job_id);
  // A job missing from the store counts as stopped, just like one with a terminal status.
  return !job || jobs::is_terminal_status(job->status);
}

// Waits for the runtime lock; with a cancel event, in rounds that watch the event and the job.
void acquire_runtime(const RuntimeExecution& execution) {
  sync::PlainLock& lock = MLX_RUNTIME_LOCK;
  const std::shared_ptr<sync::Event> cancel = model_dispatch::inference_cancel_event();
  if (!cancel) {
    // Without a cancel event this blocks until the lock is free, and the job's status is never
    // looked at.
    lock.acquire();
    return;
  }
  for (;;) {
    const bool stopped = job_stopped(execution);
    if (cancel->is_set() || stopped) {
      throw job_canceled("Inference stopped before acquiring the GPU.");
    }
    if (lock.try_acquire_for(kWaitRoundSeconds)) break;
  }
  // Only the event is read here: a store read while the lock is held could leave with it.
  if (cancel->is_set()) {
    // The event may have been set during the last timed try. No HeldRuntime exists yet at this
    // point, so the lock has to be released by hand before the throw.
    lock.release();
    throw job_canceled("Inference was canceled before execution.");
  }
}

// Owns the acquired runtime lock: on every way out clears the holder, releases the lock and
// lets the residency sweep.
class HeldRuntime {
 public:
  // Takes over a lock the thread has already acquired; constructing one without it would release a
  // lock it does not own.
  HeldRuntime() = default;
  ~HeldRuntime() {
    // The holder is cleared while the lock is still held; after the release, this could erase the
    // record of the next holder.
    clear_holder();
    MLX_RUNTIME_LOCK.release();
    boundary_sweep();
  }
  HeldRuntime(const HeldRuntime&) = delete;
  HeldRuntime& operator=(const HeldRuntime&) = delete;
};

// A job status as its text. Both the jobs::JobStatus constants and a job's status are texts
// already, so the text comes back unchanged.
std::string _status_str(std::string_view status) { return std::string(status); }

ordered_json job_entry(const jobs::Job& job) {
  ordered_json entry = ordered_json::object();
  entry["id"] = job.id;
  entry["task"] = job.task;
  entry["status"] = _status_str(job.status);
  entry["progress"] = job.progress;
  return entry;
}

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The job a busy client is told to wait for: the holder's, else the first queued one.
std::string busy_job_reference(const MLXRuntimeSnapshot& snapshot) {
  // An empty holder id is skipped like an absent one. With no holder id and an empty queue, the
  // client reads "wait for job (none listed) to complete".
  if (non_empty(snapshot.active_job_id)) return *snapshot.active_job_id;
  if (!snapshot.queued_gpu_jobs.empty()) {
    return snapshot.queued_gpu_jobs.front()["id"].get<std::string>();
  }
  return "(none listed)";
}

OndaraError _runtime_busy_error(const MLXRuntimeSnapshot& snapshot,
                                const std::string& fallback_capability) {
  OndaraErrorArgs args;
  args.code = "runtime_busy";
  args.message =
      "Ondara MLX runtime is busy with another speech, transcription, or voice conversion task.";
  args.type = "service_unavailable";
  args.status_code = 409;
  args.retryable = true;
  args.suggestion = "Poll GET /health until runtime.mlx_busy is false, or wait for job " +
                    busy_job_reference(snapshot) +
                    " to complete. Submit only one GPU-backed job at a time.";
  args.fallback_capability = fallback_capability;
  return OndaraError(std::move(args));
}

}  // namespace

namespace detail {

// Maps "tts.speech_generation" to "tts.speech"; other tasks, such as "stt.transcribe", serve as
// their own capability id. An absent or empty task gives none.
std::optional<std::string> _capability_for_task(const std::optional<std::string>& task) {
  if (!non_empty(task)) return std::nullopt;
  if (*task == "tts.speech_generation") return "tts.speech";
  return task;
}

ScopedResidencyHooks::ScopedResidencyHooks(std::function<void()> trim,
                                           std::function<void()> sweep) {
  auto hooks = std::make_shared<const ResidencyHooks>(
      ResidencyHooks{.trim = std::move(trim), .sweep = std::move(sweep)});
  std::lock_guard lock(hooks_lock());
  previous_ = std::exchange(hooks_slot(), std::move(hooks));
}

// Scopes must end in reverse order. If A and then B are installed and A ends first, the slot
// becomes what preceded A, and B's end later puts A's hooks back.
ScopedResidencyHooks::~ScopedResidencyHooks() {
  std::lock_guard lock(hooks_lock());
  hooks_slot() = std::move(previous_);
}

void run_guarded(const RuntimeExecution& execution, const std::function<void()>& body) {
  {
    // This span closes before the guard is built, so it measures waiting alone. If the wait
    // throws, no guard exists and nothing is released twice.
    performance::Span wait_span("runtime_lock_wait", execution.job_id, true);
    performance::traced(wait_span, [&execution] { acquire_runtime(execution); });
  }
  HeldRuntime held;
  boundary_trim();
  register_holder({.job_id = execution.job_id,
                   .task = execution.task,
                   .capability_id = non_empty(execution.capability_id)
                                        ? execution.capability_id
                                        : _capability_for_task(execution.task),
                   .mode = execution.mode});
  // Declared after the guard, so it ends first and its record is written while the lock is still
  // held. It installs no context, so annotations made in the body go to the enclosing span.
  performance::Span body_span("runtime_execution", execution.job_id, false);
  performance::traced(body_span, body);
}

}  // namespace detail

ordered_json MLXRuntimeSnapshot::as_dict() const {
  ordered_json dict = ordered_json::object();
  dict["mlx_busy"] = mlx_busy;
  dict["active_job_id"] = optional_text(active_job_id);
  dict["active_task"] = optional_text(active_task);
  dict["active_capability_id"] = optional_text(active_capability_id);
  dict["holder_mode"] = optional_text(holder_mode);
  dict["queued_gpu_jobs"] = queued_gpu_jobs;
  return dict;
}

MLXRuntimeSnapshot mlx_runtime_snapshot() {
  return mlx_runtime_snapshot(jobs::default_job_manager());
}

MLXRuntimeSnapshot mlx_runtime_snapshot(jobs::JobManager& job_manager) {
  MLXRuntimeSnapshot snapshot;
  // The lock and the holder are read separately, so busy with no active job is a normal result,
  // for instance while the trim runs before registration.
  snapshot.mlx_busy = MLX_RUNTIME_LOCK.locked();
  HolderRecord record = read_holder();
  snapshot.active_job_id = std::move(record.job_id);
  snapshot.active_task = std::move(record.task);
  snapshot.active_capability_id = std::move(record.capability_id);
  snapshot.holder_mode = std::move(record.mode);

  for (const jobs::Job& job : job_manager.list_jobs(GPU_TASK_FILTER, IN_FLIGHT_GPU_JOB_STATUSES)) {
    // The holder's own job can match the in-flight filter too; skipping it keeps it from being
    // listed as waiting behind itself.
    if (snapshot.active_job_id && job.id == *snapshot.active_job_id) continue;
    snapshot.queued_gpu_jobs.push_back(job_entry(job));
  }
  return snapshot;
}

void ensure_mlx_available_for_sync(const std::string& capability_id) {
  ensure_mlx_available_for_sync(capability_id, jobs::default_job_manager());
}

void ensure_mlx_available_for_sync(const std::string& capability_id,
                                   jobs::JobManager& job_manager) {
  const MLXRuntimeSnapshot snapshot = mlx_runtime_snapshot(job_manager);
  // Only a held lock refuses the call; queued jobs alone do not. Nothing is reserved, so another
  // thread may take the lock right after this check passes.
  if (snapshot.mlx_busy) throw _runtime_busy_error(snapshot, capability_id);
}

// Neither overload checks or throws, so a busy runtime does not turn an async job away here.
void ensure_mlx_available_for_async_job(const std::string&, const std::optional<std::string>&) {}

void ensure_mlx_available_for_async_job(const std::string&, const std::optional<std::string>&,
                                        jobs::JobManager&) {}

}  // namespace ondara::sidecar::runtime_latch
