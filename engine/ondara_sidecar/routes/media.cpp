/*
 * Accepts two kinds of media edit as jobs and runs each on a thread of its own. A handler parses
 * the body, settles everything that depends on the request, creates the job, starts the thread and
 * answers 202 with the job as created. The thread then moves the job through processing to
 * completed, or records the error and cleans up. The thread list is shared by both handlers and
 * the application state, and its destructor waits for jobs still running.
 */
#include "ondara_sidecar/routes/media.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The threads of running media jobs; ended ones are joined when the next starts, the rest when
// the application goes.
class MediaJobThreads {
 public:
  // Blocks until the work of every remaining job has returned. The lock is held while joining, so
  // a job body must never call start(): it would wait for the lock while this waits for the
  // thread.
  ~MediaJobThreads() {
    std::lock_guard guard(mutex_);
    for (auto& thread : threads_) thread.join();
  }

  void start(std::string name, std::function<void()> body) {
    std::lock_guard guard(mutex_);
    // Only threads that have already ended are joined here, so a new request does not wait for
    // another job's work.
    std::erase_if(threads_, [](threads::NamedThread& thread) {
      if (thread.alive()) return false;
      thread.join();
      return true;
    });
    threads_.emplace_back(std::move(name), std::move(body));
  }

 private:
  std::mutex mutex_;
  std::vector<threads::NamedThread> threads_;
};

// Runs the job's work: processing, then the returned mapping as its result; on failure the
// error and the removal of whatever it saved.
void run_media_job(const std::string& job_id, const char* fallback_code,
                   const std::function<ordered_json()>& work) {
  auto& manager = jobs::default_job_manager();
  try {
    manager.update_job(job_id, {.status = jobs::JobStatus::PROCESSING, .progress = 1.0});
    ordered_json result = work();
    // Still inside the try: if recording the completion throws, the job takes the failure path and
    // its saved artifacts are removed too.
    manager.update_job(
        job_id,
        {.status = jobs::JobStatus::COMPLETED, .progress = 100.0, .result = std::move(result)});
  } catch (...) {
    // Captured before the nested try, so the error that gets recorded is the one from the work.
    const auto error = std::current_exception();
    // A failure to record the error is only logged, so the cleanup below still runs.
    try {
      service::update_job_error(job_id, error, fallback_code);
    } catch (const std::exception& failure) {
      log::get()->error("media.job.error_not_recorded job_id={} error={}", job_id, failure.what());
    }
    artifact_cleanup::cleanup_unpublished_job_artifacts(job_id);
  }
}

bool raw_paths_permitted(const http::Request& request) {
  return local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER));
}

http::Response accepted(const jobs::Job& job) { return http::Response::json(job.to_json(), 202); }

}  // namespace

void register_media_routes(http::Application& app, app_providers::CurrentConfig current_config,
                           app_providers::CurrentTTSAdapters current_tts_adapters,
                           app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters,
                           app_providers::CurrentSpeechModelIds,
                           app_providers::CurrentVoicesByModel,
                           app_providers::CurrentModelRefsByModel,
                           progress::StartIndeterminateJobProgress) {
  auto threads = std::make_shared<MediaJobThreads>();
  app.set_state("media_job_threads", threads);
  app.post("/v1/jobs/media/apply-edits", [threads](http::Request& request) {
    const auto payload = schemas::MediaApplyEditsRequest::from_json(request.json_body());
    // Decided now and passed on as a plain bool, because the thread may run after the request is
    // gone.
    const bool raw_path_permitted = raw_paths_permitted(request);
    const jobs::Job job = jobs::default_job_manager().create_job(MEDIA_APPLY_EDITS_TASK);
    // The thread's closure owns copies, since the handler returns before the work is done. The
    // inner lambda may capture by reference because run_media_job calls it before returning.
    threads->start("media-edit", [job_id = job.id, payload, raw_path_permitted] {
      run_media_job(job_id, "media_edit_failed", [&] {
        return media_splice::apply_media_splice(payload, job_id, raw_path_permitted);
      });
    });
    return accepted(job);
  });
  app.post("/v1/jobs/media/repair-synthesis", [threads, current_config, current_tts_adapters,
                                               current_voice_swap_adapters](
                                                  http::Request& request) {
    const auto payload = schemas::MediaRepairSynthesisRequest::from_json(request.json_body());
    const bool raw_path_permitted = raw_paths_permitted(request);
    const config::SidecarConfig config = current_config();
    const auto speech_adapters = current_tts_adapters(config);
    // Stays null when there are no adapters or the model is not among them; the job is created all
    // the same and the repair receives the null pointer.
    std::shared_ptr<adapters::TTSAdapter> tts_adapter;
    if (speech_adapters) {
      const auto found = speech_adapters->find(payload.model);
      if (found != speech_adapters->end()) tts_adapter = found->second;
    }
    const auto voice_swap_adapters = current_voice_swap_adapters(config);
    // Created after the configuration and adapters are resolved, so an exception there leaves no
    // job behind without a thread.
    const jobs::Job job = jobs::default_job_manager().create_job(MEDIA_REPAIR_SYNTHESIS_TASK);
    // The repair gets raw adapter pointers; the shared pointers captured here keep them valid
    // until the work ends.
    threads->start("media-repair", [job_id = job.id, payload, raw_path_permitted, tts_adapter,
                                    speech_adapters, voice_swap_adapters] {
      run_media_job(job_id, "media_repair_failed", [&] {
        // The repair runs its model steps through this wrapper, so the runtime latch is entered
        // per step and not for the whole job.
        const media_splice::ModelStep locked = [&job_id](const std::function<void()>& step) {
          runtime_latch::mlx_runtime_execution({.job_id = job_id,
                                                .task = MEDIA_REPAIR_SYNTHESIS_TASK,
                                                .capability_id = media_splice::REPAIR_CAPABILITY},
                                               step);
        };
        return media_splice::repair_media_by_synthesis(
            payload,
            {.job_id = job_id,
             .tts_adapter = tts_adapter.get(),
             .voice_swap_adapters = voice_swap_adapters.get(),
             .model_step = locked},
            raw_path_permitted);
      });
    });
    return accepted(job);
  });
}

}  // namespace ondara::sidecar::routes
