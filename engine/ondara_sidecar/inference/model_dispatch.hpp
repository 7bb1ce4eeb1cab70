#pragma once
// Bounded ordinary inference execution; SQLite remains the job state source.
//
// The dispatcher keeps no job state: it only knows which job ids wait, which one runs and how many
// queue places are promised. The job record, read through the job manager, holds the outcome.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::http {
class Application;
}

namespace ondara::sidecar::jobs {
class JobManager;
}

namespace ondara::sidecar::model_dispatch {

namespace detail {
struct DispatchState;
}

// FIFO pending callables, one private worker, no ordinary API thread tokens. Completion handles
// never own the payload; removing a pending entry frees its input references at once; a completed
// handle acknowledges execution or drain, not state.
class ModelDispatcher {
 public:
  // Reserve a queue slot before committing a new durable job/key. Entry refuses like `submit`
  // (closed or full); exit gives the place back unless a submission in the scope took it over.
  // The scope's token is the calling thread's execution-context admission while it lives.
  class AdmissionScope {
   public:
    ~AdmissionScope();
    AdmissionScope(const AdmissionScope&) = delete;
    AdmissionScope& operator=(const AdmissionScope&) = delete;

   private:
    friend class ModelDispatcher;
    explicit AdmissionScope(std::shared_ptr<detail::DispatchState> state);

    std::shared_ptr<detail::DispatchState> state_;
    std::shared_ptr<Admission> token_;
    std::shared_ptr<Admission> previous_;
  };

  // At most `max_pending` items wait or are promised by admission scopes (the running one is not
  // counted); below 1 raises std::invalid_argument("max_pending must be positive"). The job
  // manager defaults to jobs::default_job_manager().
  explicit ModelDispatcher(int max_pending = 64,
                           std::shared_ptr<jobs::JobManager> job_manager = nullptr);
  // Closes the dispatcher when that has not happened yet, then waits at most 5 s for a running
  // item; one that will not end is left running (it owns what it touches).
  ~ModelDispatcher();
  ModelDispatcher(const ModelDispatcher&) = delete;
  ModelDispatcher& operator=(const ModelDispatcher&) = delete;

  // The background tasks of one answer (the HTTP layer keeps no such list). A route adds them
  // while it answers; they start, in the order added, when the list is dropped as the route
  // returns, and run one after another on the dispatcher's background thread "ondara-bg-1",
  // where waiting for an item to end holds up no other work.
  class BackgroundTasks {
   public:
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    void add_task(std::function<void()> task);

   private:
    friend class ModelDispatcher;
    explicit BackgroundTasks(std::shared_ptr<detail::DispatchState> state);

    std::shared_ptr<detail::DispatchState> state_;
    std::vector<std::function<void()>> tasks_;
  };

  [[nodiscard]] AdmissionScope admission();
  [[nodiscard]] BackgroundTasks background_tasks();

  // Queues `call` for the worker "ondara-inference", inside a snapshot of the caller's execution
  // context. Takes over the reservation of the caller's admission scope of this dispatcher when
  // there is one, else refuses with OndaraError "engine_stopping" (closed) or
  // "inference_queue_full" (503, retryable). A job id that waits or runs raises
  // std::invalid_argument("job already scheduled"). The returned handle completes once the item
  // has ended (ran, failed, skipped, cancelled or interrupted); it holds nothing of the item.
  // `release_input` is called once when the item ends, never when `submit` fails.
  std::shared_ptr<sync::Completion> submit(const std::string& job_id, std::function<void()> call,
                                           std::function<void()> release_input = {});

  // True when the job's item was waiting and is now removed and ended (its status is the
  // caller's to write); false otherwise, after setting the running item's cancel event when the
  // job is the one running.
  bool cancel(const std::string& job_id);

  // No new work; every waiting job is failed with "job_interrupted" in queue order and ended; the
  // running item's cancel event is set. Does not wait for the running item.
  void close();

 private:
  friend void schedule_inference(http::Application&, BackgroundTasks&, const std::string&,
                                 std::function<void()>, std::function<void()>);

  std::shared_ptr<detail::DispatchState> state_;
};

// The cancel event of the dispatcher item running in the caller's execution context, or null.
std::shared_ptr<sync::Event> inference_cancel_event();

// The application's dispatcher (state "model_dispatcher"); std::logic_error when it has none.
ModelDispatcher& dispatcher_of(http::Application& app);

// Submits a job's work to the application's dispatcher (state "model_dispatcher"); `function`
// carries the job's arguments. A refused submission is recorded on the job (fallback code
// "inference_admission_failed") and raised again unchanged, and no task is added. Otherwise the
// background task "drain" is added to `background_tasks`: it waits, through
// await_inference_completion, until the dispatcher has ended the item.
void schedule_inference(http::Application& app, ModelDispatcher::BackgroundTasks& background_tasks,
                        const std::string& job_id, std::function<void()> function,
                        std::function<void()> release_input = {});

// Returns once the dispatcher has ended the item of `future` (ran, failed, skipped, cancelled
// or interrupted). Waiting changes nothing of the item: it stays queued or running, and the
// dispatcher ends it whether anyone waits or not.
void await_inference_completion(const std::shared_ptr<sync::Completion>& future);

}  // namespace ondara::sidecar::model_dispatch
