/*
 * Keeps the process-wide lock on the model runtime, with a record of who holds it, and reports
 * both together with the jobs in flight. A RuntimeHold tries the lock once without waiting, and on
 * success records its holder until it is destroyed. The flag and the record have separate mutexes,
 * each held only for a moment, so a snapshot can be taken while a model runs.
 */
#include "ondara_sidecar/runtime_latch.hpp"

#include <set>

#include "ondara_sidecar/jobs.hpp"

namespace ondara::sidecar::runtime_latch {
namespace {

using nlohmann::ordered_json;

// Kept in the form list_jobs takes, so that a snapshot copies no filter.
using Filter = std::optional<std::set<std::string>>;

// The tasks whose jobs need the model runtime.
const Filter& mlx_gpu_tasks() {
  static const Filter tasks = std::set<std::string>{
      "tts.speech",     "tts.speech_generation",      "tts.audiobook",   "tts.voice_design",
      "stt.transcribe", "stt.diagnostics.real_model", "audio.voice_swap"};
  return tasks;
}

const Filter& in_flight_statuses() {
  static const Filter statuses =
      std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING};
  return statuses;
}

ordered_json job_entry(const jobs::Job& job) {
  ordered_json entry = ordered_json::object();
  entry["id"] = job.id;
  entry["task"] = job.task;
  entry["status"] = job.status;
  entry["progress"] = job.progress;
  return entry;
}

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

bool RuntimeLock::try_lock() {
  std::lock_guard lock(state_mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

// Clears the flag whoever calls, so only the caller whose try_lock returned true may call it.
void RuntimeLock::unlock() {
  std::lock_guard lock(state_mutex_);
  held_ = false;
}

bool RuntimeLock::locked() const {
  std::lock_guard lock(state_mutex_);
  return held_;
}

void RuntimeLock::set_holder(RuntimeHolder holder) {
  std::lock_guard lock(holder_mutex_);
  holder_ = std::move(holder);
}

void RuntimeLock::clear_holder() {
  std::lock_guard lock(holder_mutex_);
  holder_ = RuntimeHolder{};
}

RuntimeHolder RuntimeLock::holder() const {
  std::lock_guard lock(holder_mutex_);
  return holder_;
}

RuntimeLock& mlx_runtime_lock() {
  static RuntimeLock lock;
  return lock;
}

RuntimeHold::RuntimeHold(RuntimeHolder holder, RuntimeLock& lock)
    : lock_(lock), held_(lock.try_lock()) {
  if (held_) lock_.set_holder(std::move(holder));
}

// The record is cleared before the lock is released. In the other order a new holder could take
// the lock and write its record in between, and this destructor would then erase it.
RuntimeHold::~RuntimeHold() {
  if (!held_) return;
  lock_.clear_holder();
  lock_.unlock();
}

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

// Flag, record and job list are read one after another, not as one atomic state. A snapshot taken
// between a holder's try_lock and set_holder shows mlx_busy true with every active field null.
MLXRuntimeSnapshot mlx_runtime_snapshot() {
  MLXRuntimeSnapshot snapshot;
  const RuntimeLock& lock = mlx_runtime_lock();
  snapshot.mlx_busy = lock.locked();
  RuntimeHolder holder = lock.holder();
  snapshot.active_job_id = std::move(holder.job_id);
  snapshot.active_task = std::move(holder.task);
  snapshot.active_capability_id = std::move(holder.capability_id);
  snapshot.holder_mode = std::move(holder.mode);

  for (const jobs::Job& job :
       jobs::default_job_manager().list_jobs(mlx_gpu_tasks(), in_flight_statuses())) {
    snapshot.queued_gpu_jobs.push_back(job_entry(job));
  }
  return snapshot;
}

bool owns_mlx_runtime_lock() { return false; }

}  // namespace ondara::sidecar::runtime_latch
