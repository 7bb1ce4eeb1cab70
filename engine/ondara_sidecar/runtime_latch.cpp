#include "ondara_sidecar/runtime_latch.hpp"

#include <set>

#include "ondara_sidecar/jobs.hpp"

namespace ondara::sidecar::runtime_latch {
namespace {

using nlohmann::ordered_json;

// The tasks whose jobs need the model runtime.
const std::set<std::string>& mlx_gpu_tasks() {
  static const std::set<std::string> tasks = {
      "tts.speech",     "tts.speech_generation",      "tts.audiobook",   "tts.voice_design",
      "stt.transcribe", "stt.diagnostics.real_model", "audio.voice_swap"};
  return tasks;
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

RuntimeHold::~RuntimeHold() {
  if (!held_) return;
  lock_.clear_holder();
  lock_.unlock();
}

ordered_json MLXRuntimeSnapshot::as_dict() const {
  return {{"mlx_busy", mlx_busy},
          {"active_job_id", optional_text(active_job_id)},
          {"active_task", optional_text(active_task)},
          {"active_capability_id", optional_text(active_capability_id)},
          {"holder_mode", optional_text(holder_mode)},
          {"queued_gpu_jobs", queued_gpu_jobs}};
}

MLXRuntimeSnapshot mlx_runtime_snapshot() {
  MLXRuntimeSnapshot snapshot;
  const RuntimeLock& lock = mlx_runtime_lock();
  snapshot.mlx_busy = lock.locked();
  RuntimeHolder holder = lock.holder();
  snapshot.active_job_id = std::move(holder.job_id);
  snapshot.active_task = std::move(holder.task);
  snapshot.active_capability_id = std::move(holder.capability_id);
  snapshot.holder_mode = std::move(holder.mode);

  const std::set<std::string> in_flight = {jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING};
  for (const jobs::Job& job : jobs::default_job_manager().list_jobs(mlx_gpu_tasks(), in_flight)) {
    snapshot.queued_gpu_jobs.push_back(
        {{"id", job.id}, {"task", job.task}, {"status", job.status}, {"progress", job.progress}});
  }
  return snapshot;
}

}  // namespace ondara::sidecar::runtime_latch
