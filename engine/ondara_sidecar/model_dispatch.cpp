#include "ondara_sidecar/model_dispatch.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/performance.hpp"
#include "ondara_sidecar/service.hpp"
#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::model_dispatch {

// An admission scope's token. `consumed` is guarded by the granting dispatcher's lock.
struct Admission {
  std::weak_ptr<detail::DispatchState> dispatcher;
  bool consumed = false;
};

namespace detail {

struct ItemHandles {
  sync::Completion done;
  sync::Event canceled;
};

struct Work {
  std::string job_id;
  std::function<void()> call;
  exec_context::Context context;
  std::shared_ptr<sync::Completion> done;
  std::shared_ptr<sync::Event> canceled;
  std::function<void()> release_input;
};

// One worker thread running handed-over tasks in order. Shutting down refuses new tasks; tasks
// already handed over still run.
class Executor {
 public:
  void hand_over(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (shut_down_) throw std::runtime_error("cannot schedule new work after shutdown");
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void shut_down() {
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
    }
    wake_.notify_all();
  }

  // The worker thread's loop; returns once shut down with no task left.
  void run() {
    {
      std::lock_guard lock(mutex_);
      worker_id_ = std::this_thread::get_id();
    }
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return shut_down_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  bool on_worker_thread() const {
    std::lock_guard lock(mutex_);
    return worker_id_ == std::this_thread::get_id();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool shut_down_ = false;
  std::thread::id worker_id_;
};

// One item in a list node of its own: taken out of the queue and handed on by splicing, without
// a copy or an allocation.
class WorkPtr {
 public:
  WorkPtr() = default;
  Work* operator->() { return &node_.front(); }
  Work& operator*() { return node_.front(); }
  explicit operator bool() const { return !node_.empty(); }
  void reset() { node_.clear(); }
  // Moves the node at `at` out of `from` into this (empty) handle.
  void take_node(std::list<Work>& from, std::list<Work>::iterator at) {
    node_.splice(node_.begin(), from, at);
  }

 private:
  std::list<Work> node_;
};

// Pending items in submission order, found by job id in constant time (the index keys view the
// job ids inside the items, whose nodes never move while queued).
class PendingQueue {
 public:
  bool contains(const std::string& job_id) const { return index_.count(job_id) != 0; }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  void push_back(Work work) {
    items_.push_back(std::move(work));
    index_.emplace(items_.back().job_id, std::prev(items_.end()));
  }
  WorkPtr pop_front() {
    index_.erase(items_.front().job_id);
    WorkPtr work;
    work.take_node(items_, items_.begin());
    return work;
  }
  // The item of `job_id`, taken out; empty when none waits.
  WorkPtr take(const std::string& job_id) {
    const auto found = index_.find(job_id);
    if (found == index_.end()) return {};
    const auto at = found->second;
    index_.erase(found);
    WorkPtr work;
    work.take_node(items_, at);
    return work;
  }
  std::list<Work> take_all() {
    index_.clear();
    return std::exchange(items_, {});
  }

 private:
  std::list<Work> items_;
  std::unordered_map<std::string_view, std::list<Work>::iterator> index_;
};

// Everything the worker touches, owned jointly by the dispatcher and the worker thread, so a
// worker left running after the dispatcher went still finds it alive.
struct DispatchState {
  DispatchState(int limit, std::shared_ptr<jobs::JobManager> manager)
      : max_pending(limit), jobs(std::move(manager)) {}

  const int max_pending;
  const std::shared_ptr<jobs::JobManager> jobs;
  std::mutex lock;  // a leaf: bookkeeping only
  PendingQueue pending;
  std::optional<std::string> active_job_id;
  std::shared_ptr<sync::Event> active_canceled;
  bool draining = false;
  bool closed = false;
  int reserved = 0;
  std::shared_ptr<Executor> executor = std::make_shared<Executor>();
  threads::NamedThread worker;
};

}  // namespace detail

namespace {

using detail::DispatchState;
using detail::Work;
using detail::WorkPtr;

constexpr double kWorkerStopWaitSeconds = 5.0;

std::string error_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

// Caller holds `state.lock`.
void check_capacity(const DispatchState& state) {
  const auto used = static_cast<long long>(state.pending.size()) + state.reserved;
  if (!state.closed && used < state.max_pending) return;
  OndaraErrorArgs args;
  args.code = state.closed ? "engine_stopping" : "inference_queue_full";
  args.message = "The local inference queue cannot accept more work.";
  args.status_code = 503;
  args.retryable = true;
  args.suggestion = "Wait for active jobs to finish, then submit a new request.";
  throw OndaraError(std::move(args));
}

bool granted_by(const Admission& token, const std::shared_ptr<DispatchState>& state) {
  return !token.dispatcher.owner_before(state) && !state.owner_before(token.dispatcher);
}

// Ends an item: its callable and context go first, then its input is released, then its handle
// completes, so a holder of the handle never finds the payload still alive.
void finish(WorkPtr work) {
  const std::shared_ptr<sync::Completion> done = std::move(work->done);
  std::function<void()> release_input = std::move(work->release_input);
  const std::string job_id = std::move(work->job_id);
  work.reset();
  if (release_input) {
    try {
      release_input();
    } catch (...) {
      log::get()->error("inference.input_release_failed job_id={} error={}", job_id,
                        error_text(std::current_exception()));
    }
  }
  release_input = nullptr;
  done->complete();
}

// Runs the item unless its job is gone or terminal, or the item was cancelled once taken.
void execute(const DispatchState& state, const Work& work) {
  const exec_context::ScopedValue<std::shared_ptr<sync::Event>> cancel(
      &exec_context::Context::cancel, work.canceled);
  auto span = performance::performance_span("model_dispatch_execute", work.job_id);
  performance::traced(span, [&] {
    const std::optional<jobs::Job> job = state.jobs->get_job(work.job_id);
    // Attributes are built only for a span that records them.
    if (span.recording()) {
      performance::annotate_performance(
          {{"executed", false},
           {"observed_status", job ? nlohmann::ordered_json(job->status) : nullptr}});
    }
    if (!job || jobs::is_terminal_status(job->status)) return;
    if (work.canceled->is_set()) return;
    if (span.recording()) performance::annotate_performance({{"executed", true}});
    work.call();
  });
}

// Runs the item inside its submitter's context (moved out: the item runs once); a failure is
// recorded on the job and never leaves the worker.
void run_item(const DispatchState& state, Work& work) {
  try {
    const exec_context::Install context(std::move(work.context));
    execute(state, work);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    log::get()->error("inference.dispatch_failed job_id={} error={}", work.job_id,
                      error_text(failure));
    try {
      service::update_job_error(work.job_id, failure, "inference_execution_failed", *state.jobs);
    } catch (...) {
      log::get()->error("inference.error_record_failed job_id={} error={}", work.job_id,
                        error_text(std::current_exception()));
    }
  }
}

// One lock hand-off per item: the item that ran stops being active and the next one is taken
// in the same critical section; the one that ran is finished after it.
void drain(const std::shared_ptr<DispatchState>& state) {
  WorkPtr ran;
  for (;;) {
    WorkPtr work;
    {
      std::lock_guard lock(state->lock);
      state->active_job_id.reset();
      state->active_canceled.reset();
      if (state->pending.empty()) {
        state->draining = false;
      } else {
        work = state->pending.pop_front();
        state->active_job_id = work->job_id;
        state->active_canceled = work->canceled;
      }
    }
    if (ran) finish(std::exchange(ran, {}));
    if (!work) return;
    run_item(*state, *work);
    ran = std::move(work);
  }
}

void interrupt(const DispatchState& state, WorkPtr work) {
  try {
    jobs::JobChange change;
    change.status = jobs::JobStatus::FAILED;
    change.error = nlohmann::ordered_json{{"code", "job_interrupted"},
                                          {"message", "The vezuv evezir is stopping."}};
    state.jobs->update_job(work->job_id, change);
  } catch (...) {
    log::get()->error("inference.stop_record_failed job_id={} error={}", work->job_id,
                      error_text(std::current_exception()));
  }
  finish(std::move(work));
}

// Shuts the executor down on every way out of close().
class ShutDownOnExit {
 public:
  explicit ShutDownOnExit(detail::Executor& executor) : executor_(executor) {}
  ~ShutDownOnExit() { executor_.shut_down(); }
  ShutDownOnExit(const ShutDownOnExit&) = delete;
  ShutDownOnExit& operator=(const ShutDownOnExit&) = delete;

 private:
  detail::Executor& executor_;
};

std::shared_ptr<jobs::JobManager> default_manager() {
  return std::shared_ptr<jobs::JobManager>(&jobs::default_job_manager(), [](jobs::JobManager*) {});
}

}  // namespace

ModelDispatcher::AdmissionScope::AdmissionScope(std::shared_ptr<DispatchState> state)
    : state_(std::move(state)) {
  {
    std::lock_guard lock(state_->lock);
    check_capacity(*state_);
    ++state_->reserved;
  }
  token_ = std::make_shared<Admission>(Admission{state_, false});
  previous_ = std::exchange(exec_context::current().admission, token_);
}

ModelDispatcher::AdmissionScope::~AdmissionScope() {
  exec_context::current().admission = std::move(previous_);
  std::lock_guard lock(state_->lock);
  if (!token_->consumed) --state_->reserved;
}

ModelDispatcher::ModelDispatcher(int max_pending, std::shared_ptr<jobs::JobManager> job_manager) {
  if (max_pending < 1) throw std::invalid_argument("max_pending must be positive");
  state_ = std::make_shared<DispatchState>(
      max_pending, job_manager ? std::move(job_manager) : default_manager());
  state_->worker =
      threads::NamedThread("ondara-inference", [executor = state_->executor] { executor->run(); });
}

ModelDispatcher::~ModelDispatcher() {
  try {
    close();
  } catch (...) {
    log::get()->error("inference.close_failed error={}", error_text(std::current_exception()));
  }
  if (!state_->executor->on_worker_thread() && state_->worker.join_for(kWorkerStopWaitSeconds)) {
    return;
  }
  log::get()->warn("inference.worker_left_running");
  state_->worker.detach();
}

ModelDispatcher::AdmissionScope ModelDispatcher::admission() { return AdmissionScope(state_); }

std::shared_ptr<sync::Completion> ModelDispatcher::submit(const std::string& job_id,
                                                          std::function<void()> call,
                                                          std::function<void()> release_input) {
  // The item's handle and cancel event in one allocation.
  const auto handles = std::make_shared<detail::ItemHandles>();
  std::shared_ptr<sync::Completion> done(handles, &handles->done);
  std::lock_guard lock(state_->lock);
  const std::shared_ptr<Admission>& token = exec_context::current().admission;
  if (token && granted_by(*token, state_) && !token->consumed && !state_->closed) {
    --state_->reserved;
    token->consumed = true;
  } else {
    check_capacity(*state_);
  }
  if (state_->pending.contains(job_id) || state_->active_job_id == job_id) {
    throw std::invalid_argument("job already scheduled");
  }
  state_->pending.push_back(Work{job_id, std::move(call), exec_context::snapshot(), done,
                                 std::shared_ptr<sync::Event>(handles, &handles->canceled),
                                 std::move(release_input)});
  if (!state_->draining) {
    state_->draining = true;
    try {
      state_->executor->hand_over([state = state_] { drain(state); });
    } catch (...) {
      state_->pending.take(job_id);
      state_->draining = false;
      throw;
    }
  }
  return done;
}

bool ModelDispatcher::cancel(const std::string& job_id) {
  WorkPtr work;
  {
    std::lock_guard lock(state_->lock);
    work = state_->pending.take(job_id);
    if (!work) {
      if (state_->active_job_id == job_id) state_->active_canceled->set();
      return false;
    }
  }
  work->canceled->set();
  { const auto marker = performance::performance_span("model_dispatch_canceled", job_id); }
  finish(std::move(work));
  return true;
}

void ModelDispatcher::close() {
  const ShutDownOnExit shut_down(*state_->executor);
  std::list<Work> taken;
  {
    std::lock_guard lock(state_->lock);
    state_->closed = true;
    taken = state_->pending.take_all();
    if (state_->active_canceled) state_->active_canceled->set();
  }
  while (!taken.empty()) {
    WorkPtr work;
    work.take_node(taken, taken.begin());
    interrupt(*state_, std::move(work));
  }
}

std::shared_ptr<sync::Event> inference_cancel_event() { return exec_context::current().cancel; }

std::shared_ptr<sync::Completion> schedule_inference(http::Application& app,
                                                     const std::string& job_id,
                                                     std::function<void()> function,
                                                     std::function<void()> release_input) {
  const auto dispatcher = app.state<ModelDispatcher>("model_dispatcher");
  if (!dispatcher) throw std::logic_error("the application has no model_dispatcher");
  try {
    return dispatcher->submit(job_id, std::move(function), std::move(release_input));
  } catch (...) {
    service::update_job_error(job_id, std::current_exception(), "inference_admission_failed",
                              *dispatcher->state_->jobs);
    throw;
  }
}

}  // namespace ondara::sidecar::model_dispatch
