#include "ondara_sidecar/model_dispatch.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/log.hpp"

namespace ondara::sidecar::model_dispatch {

namespace detail {

struct DispatchState {
  struct Work {
    std::string job_id;
    std::function<void()> call;
    std::shared_ptr<threads::StopEvent> canceled;
  };

  explicit DispatchState(std::size_t limit) : max_pending(limit) {}

  const std::size_t max_pending;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Work> pending;  // oldest first
  std::optional<std::string> active_job_id;
  std::shared_ptr<threads::StopEvent> active_canceled;
  bool closed = false;
  bool shutdown = false;  // the worker ends once its running job returns
};

}  // namespace detail

namespace {

using nlohmann::ordered_json;
using Work = detail::DispatchState::Work;

constexpr double kWorkerStopWaitSeconds = 5.0;
constexpr const char* kGenericFailureMessage = "Unexpected Ondara service error.";

thread_local std::shared_ptr<threads::StopEvent> current_cancel_event;

OndaraError queue_refusal(bool closed) {
  OndaraErrorArgs args;
  args.code = closed ? "engine_stopping" : "inference_queue_full";
  args.message = "The local inference queue cannot accept more work.";
  args.status_code = 503;
  args.retryable = true;
  args.suggestion = "Wait for active jobs to finish, then submit a new request.";
  return OndaraError(std::move(args));
}

void fail_job(const std::string& job_id, ordered_json error) {
  jobs::JobChange change;
  change.status = jobs::JobStatus::FAILED;
  change.error = std::move(error);
  jobs::default_job_manager().update_job(job_id, change);
}

ordered_json engine_error_object(const OndaraError& error) {
  ordered_json object = {
      {"code", error.code()},
      {"message", error.message()},
      {"suggestion",
       error.suggestion().empty() ? ordered_json(nullptr) : ordered_json(error.suggestion())}};
  if (!error.details().is_null()) {
    object["details"] = error.details();
    object["type"] = error.type();
    object["retryable"] = error.retryable();
    object["status_code"] = error.status_code();
  }
  return object;
}

// Fails the job with the error (an OndaraError keeps its own code; anything else becomes
// `fallback_code` with a generic message, its text going to the log only). A job that is no
// longer active keeps its state.
void record_job_failure(const std::string& job_id, std::exception_ptr failure,
                        const std::string& fallback_code) {
  ordered_json error;
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError& engine_error) {
    log::get()->error("job.failed job_id={} code={} message={} suggestion={}", job_id,
                      engine_error.code(), engine_error.message(),
                      engine_error.suggestion().empty() ? "-" : engine_error.suggestion());
    error = engine_error_object(engine_error);
  } catch (const std::exception& other) {
    log::get()->error("job.failed job_id={} code={} message={}", job_id, fallback_code,
                      other.what());
    error = {{"code", fallback_code},
             {"message", kGenericFailureMessage},
             {"suggestion", "Check sidecar logs."}};
  }
  fail_job(job_id, std::move(error));
}

std::string error_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

// Makes the work's cancel event visible to inference_cancel_event() for the length of a run.
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<threads::StopEvent> event)
      : previous_(std::exchange(current_cancel_event, std::move(event))) {}
  ~CancelScope() { current_cancel_event = std::move(previous_); }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<threads::StopEvent> previous_;
};

// Runs the work unless its job is gone, already terminal or canceled; a failure is recorded on
// the job and never leaves the worker.
void execute(const Work& work) {
  CancelScope scope(work.canceled);
  try {
    const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(work.job_id);
    if (!job || jobs::is_terminal_status(job->status) || work.canceled->is_set()) return;
    work.call();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    log::get()->error("inference.dispatch_failed job_id={} error={}", work.job_id,
                      error_text(failure));
    try {
      record_job_failure(work.job_id, failure, "inference_execution_failed");
    } catch (...) {
      log::get()->error("inference.error_record_failed job_id={} error={}", work.job_id,
                        error_text(std::current_exception()));
    }
  }
}

void drain(const std::shared_ptr<detail::DispatchState>& state) {
  for (;;) {
    Work work;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->shutdown || !state->pending.empty(); });
      if (state->shutdown) return;
      work = std::move(state->pending.front());
      state->pending.pop_front();
      state->active_job_id = work.job_id;
      state->active_canceled = work.canceled;
    }
    execute(work);
    std::lock_guard lock(state->mutex);
    state->active_job_id.reset();
    state->active_canceled.reset();
  }
}

// Tells the worker to stop once its running job returns; runs on every way out of close().
class ShutdownOnExit {
 public:
  explicit ShutdownOnExit(detail::DispatchState& state) : state_(state) {}
  ~ShutdownOnExit() {
    {
      std::lock_guard lock(state_.mutex);
      state_.shutdown = true;
    }
    state_.wake.notify_all();
  }
  ShutdownOnExit(const ShutdownOnExit&) = delete;
  ShutdownOnExit& operator=(const ShutdownOnExit&) = delete;

 private:
  detail::DispatchState& state_;
};

void interrupt(const Work& work) {
  try {
    fail_job(work.job_id,
             {{"code", "job_interrupted"}, {"message", "The vezuv evezir is stopping."}});
  } catch (const std::exception& error) {
    log::get()->error("inference.stop_record_failed job_id={} error={}", work.job_id, error.what());
  }
}

}  // namespace

ModelDispatcher::ModelDispatcher(std::size_t max_pending) {
  if (max_pending < 1) throw std::invalid_argument("max_pending must be positive");
  state_ = std::make_shared<detail::DispatchState>(max_pending);
  worker_ = threads::NamedThread("ondara-inference", [state = state_] { drain(state); });
}

ModelDispatcher::~ModelDispatcher() {
  {
    std::lock_guard lock(state_->mutex);
    state_->shutdown = true;
    if (state_->active_canceled) state_->active_canceled->set();
  }
  state_->wake.notify_all();
  if (worker_.join_for(kWorkerStopWaitSeconds)) return;
  log::get()->warn("inference.worker_left_running job_id={}", state_->active_job_id.value_or("-"));
  worker_.detach();
}

void ModelDispatcher::submit(const std::string& job_id, std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed || state_->pending.size() >= state_->max_pending) {
      throw queue_refusal(state_->closed);
    }
    const bool waiting = std::any_of(state_->pending.begin(), state_->pending.end(),
                                     [&](const Work& item) { return item.job_id == job_id; });
    if (waiting || state_->active_job_id == job_id) {
      throw std::invalid_argument("job already scheduled");
    }
    state_->pending.push_back(
        Work{job_id, std::move(work), std::make_shared<threads::StopEvent>()});
  }
  state_->wake.notify_all();
}

void ModelDispatcher::close() {
  ShutdownOnExit shutdown(*state_);
  std::deque<Work> taken;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    taken.swap(state_->pending);
    if (state_->active_canceled) state_->active_canceled->set();
  }
  for (const Work& work : taken) interrupt(work);
}

std::shared_ptr<threads::StopEvent> inference_cancel_event() { return current_cancel_event; }

void schedule_inference(http::Application& app, const std::string& job_id,
                        std::function<void()> work) {
  const std::shared_ptr<ModelDispatcher> dispatcher =
      app.state<ModelDispatcher>("model_dispatcher");
  if (!dispatcher) throw std::logic_error("the application has no model_dispatcher");
  try {
    dispatcher->submit(job_id, std::move(work));
  } catch (const std::exception&) {
    record_job_failure(job_id, std::current_exception(), "inference_admission_failed");
    throw;
  }
}

}  // namespace ondara::sidecar::model_dispatch
