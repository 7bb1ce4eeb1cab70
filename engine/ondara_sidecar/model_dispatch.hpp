#pragma once
// The inference dispatcher: one worker thread runs model work, first in first out. The job
// record in the state store stays the source of truth; the dispatcher only knows which job ids
// wait and which one runs.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::http {
class Application;
}

namespace ondara::sidecar::model_dispatch {

namespace detail {
struct DispatchState;
}

class ModelDispatcher {
 public:
  // At most `max_pending` jobs wait (the running one is not counted); 0 raises
  // std::invalid_argument("max_pending must be positive"). Starts the worker "ondara-inference".
  explicit ModelDispatcher(std::size_t max_pending = 64);
  // Stops the worker: waits at most 5 s for a running job, then leaves it to end by itself.
  ~ModelDispatcher();
  ModelDispatcher(const ModelDispatcher&) = delete;
  ModelDispatcher& operator=(const ModelDispatcher&) = delete;

  // Queues the job's work. Refuses with OndaraError "engine_stopping" once closed and
  // "inference_queue_full" when max_pending jobs wait (both 503, retryable), and with
  // std::invalid_argument("job already scheduled") for a job id that waits or runs.
  // The worker skips the work when the job is missing or terminal by then, or its cancel event is
  // set; a failure of the work fails the job ("inference_execution_failed" unless the error is an
  // OndaraError). `work` must own what it uses: it may outlive the dispatcher (see above).
  void submit(const std::string& job_id, std::function<void()> work);
  // Marks the dispatcher closed, fails every pending job with {"code": "job_interrupted",
  // "message": "The vezuv evezir is stopping."}, sets the running job's cancel event and tells the
  // worker to stop without waiting for the running job.
  void close();

 private:
  std::shared_ptr<detail::DispatchState> state_;
  threads::NamedThread worker_;
};

// The cancel event of the dispatcher work running on the calling thread, or null outside it.
std::shared_ptr<threads::StopEvent> inference_cancel_event();

// Submits the job's work to the application's dispatcher (state "model_dispatcher"). A refused
// submission fails the job (its OndaraError's code, otherwise "inference_admission_failed") and
// is raised again unchanged.
void schedule_inference(http::Application& app, const std::string& job_id,
                        std::function<void()> work);

}  // namespace ondara::sidecar::model_dispatch
