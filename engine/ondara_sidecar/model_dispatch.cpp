#include "ondara_sidecar/model_dispatch.hpp"

#include <condition_variable>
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
#include <vector>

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

using WorkList = std::list<Work>;

// One item in a list node of its own: taken out of the queue and handed on by splicing, without
// a copy or an allocation.
class WorkPtr {
 public:
  WorkPtr() = default;
  Work* operator->() { return &node_.front(); }
  Work& operator*() { return node_.front(); }
  const Work* get() const { return node_.empty() ? nullptr : &node_.front(); }
  explicit operator bool() const { return !node_.empty(); }
  void reset() { node_.clear(); }
  // Moves the node at `at` out of `from` into this (empty) handle.
  void take_node(WorkList& from, WorkList::iterator at) { node_.splice(node_.begin(), from, at); }
  // Moves this handle's node to the end of `to`.
  void give_node(WorkList& to) { to.splice(to.end(), node_); }

 private:
  WorkList node_;
};

// Pending items in submission order, found by job id in constant time (the index keys view the
// job ids inside the items, whose nodes never move while queued). The list and index nodes of
// ended items are kept for the next submissions; there are never more of them than items that
// waited at once.
class PendingQueue {
  using Index = std::unordered_map<std::string_view, WorkList::iterator>;

 public:
  explicit PendingQueue(int max_pending) {
    index_.reserve(static_cast<std::size_t>(max_pending) + 1);
  }

  bool contains(const std::string& job_id) const { return index_.count(job_id) != 0; }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  void push_back(const std::string& job_id, std::function<void()> call,
                 exec_context::Context context, std::shared_ptr<sync::Completion> done,
                 std::shared_ptr<sync::Event> canceled, std::function<void()> release_input) {
    if (spare_items_.empty()) spare_items_.emplace_back();
    Work& work = spare_items_.front();
    work.job_id = job_id;
    work.call = std::move(call);
    work.context = std::move(context);
    work.done = std::move(done);
    work.canceled = std::move(canceled);
    work.release_input = std::move(release_input);
    items_.splice(items_.end(), spare_items_, spare_items_.begin());
    const auto at = std::prev(items_.end());
    if (spare_keys_.empty()) {
      index_.emplace(at->job_id, at);
    } else {
      Index::node_type key = std::move(spare_keys_.back());
      spare_keys_.pop_back();
      key.key() = at->job_id;
      key.mapped() = at;
      index_.insert(std::move(key));
    }
  }
  WorkPtr pop_front() { return take_at(items_.begin()); }
  // The item of `job_id`, taken out; empty when none waits.
  WorkPtr take(const std::string& job_id) {
    const auto found = index_.find(job_id);
    if (found == index_.end()) return {};
    return take_at(found->second);
  }
  WorkList take_all() {
    index_.clear();
    return std::exchange(items_, {});
  }
  // Keeps the node of an ended item (its fields already emptied) for a later submission.
  void recycle(WorkPtr work) {
    work->canceled.reset();
    work.give_node(spare_items_);
  }

 private:
  WorkPtr take_at(WorkList::iterator at) {
    spare_keys_.push_back(index_.extract(at->job_id));
    WorkPtr work;
    work.take_node(items_, at);
    return work;
  }

  WorkList items_;
  Index index_;
  WorkList spare_items_;
  std::vector<Index::node_type> spare_keys_;
};

// Everything the worker touches, owned jointly by the dispatcher and the worker thread, so a
// worker left running after the dispatcher went still finds it alive.
struct DispatchState {
  DispatchState(int limit, std::shared_ptr<jobs::JobManager> manager)
      : max_pending(limit), jobs(std::move(manager)), pending(limit) {}

  const int max_pending;
  const std::shared_ptr<jobs::JobManager> jobs;
  std::mutex lock;               // a leaf: bookkeeping only
  std::condition_variable wake;  // the idle worker waits here for work or for close
  PendingQueue pending;
  const Work* active = nullptr;  // the running item; its job id and cancel event stay put
  bool worker_idle = false;
  bool closed = false;
  int reserved = 0;
  std::thread::id worker_id;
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
// completes, so a holder of the handle never finds the payload still alive. The job id and the
// node stay for the caller to drop or reuse.
void end_item(Work& work) {
  const std::shared_ptr<sync::Completion> done = std::move(work.done);
  std::function<void()> release_input = std::move(work.release_input);
  work.call = nullptr;
  work.context = {};
  if (release_input) {
    try {
      release_input();
    } catch (...) {
      log::get()->error("inference.input_release_failed job_id={} error={}", work.job_id,
                        error_text(std::current_exception()));
    }
  }
  release_input = nullptr;
  done->complete();
}

void finish(WorkPtr work) { end_item(*work); }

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

// The worker's loop, with one lock hand-off per item: the item that ran stops being active and
// the next one is taken in the same critical section; the one that ran is ended after it, and its
// node goes back to the queue at the next hand-off. The worker sleeps only when nothing waits and
// returns once closed with nothing left.
void work_loop(DispatchState& state) {
  {
    std::lock_guard lock(state.lock);
    state.worker_id = std::this_thread::get_id();
  }
  WorkPtr ran;
  WorkPtr ended;
  for (;;) {
    WorkPtr work;
    bool stop = false;
    {
      std::unique_lock lock(state.lock);
      state.active = nullptr;
      if (ended) state.pending.recycle(std::exchange(ended, {}));
      while (!ran && state.pending.empty() && !state.closed) {
        state.worker_idle = true;
        state.wake.wait(lock);
        state.worker_idle = false;
      }
      if (!state.pending.empty()) {
        work = state.pending.pop_front();
        state.active = work.get();
      } else {
        stop = state.closed;
      }
    }
    if (ran) {
      end_item(*ran);
      ended = std::exchange(ran, {});
    }
    if (!work) {
      if (stop) return;
      continue;
    }
    run_item(state, *work);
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
      threads::NamedThread("ondara-inference", [state = state_] { work_loop(*state); });
}

ModelDispatcher::~ModelDispatcher() {
  try {
    close();
  } catch (...) {
    log::get()->error("inference.close_failed error={}", error_text(std::current_exception()));
  }
  const bool on_worker = [&] {
    std::lock_guard lock(state_->lock);
    return state_->worker_id == std::this_thread::get_id();
  }();
  if (!on_worker && state_->worker.join_for(kWorkerStopWaitSeconds)) return;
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
  exec_context::Context context = exec_context::snapshot();
  bool wake = false;
  {
    std::lock_guard lock(state_->lock);
    const std::shared_ptr<Admission>& token = exec_context::current().admission;
    if (token && granted_by(*token, state_) && !token->consumed && !state_->closed) {
      --state_->reserved;
      token->consumed = true;
    } else {
      check_capacity(*state_);
    }
    if (state_->pending.contains(job_id) || (state_->active && state_->active->job_id == job_id)) {
      throw std::invalid_argument("job already scheduled");
    }
    state_->pending.push_back(job_id, std::move(call), std::move(context), done,
                              std::shared_ptr<sync::Event>(handles, &handles->canceled),
                              std::move(release_input));
    // A sleeping worker is woken once; a busy one finds the item when it takes the next.
    wake = std::exchange(state_->worker_idle, false);
  }
  if (wake) state_->wake.notify_one();
  return done;
}

bool ModelDispatcher::cancel(const std::string& job_id) {
  WorkPtr work;
  {
    std::lock_guard lock(state_->lock);
    work = state_->pending.take(job_id);
    if (!work) {
      if (state_->active && state_->active->job_id == job_id) state_->active->canceled->set();
      return false;
    }
  }
  work->canceled->set();
  { const auto marker = performance::performance_span("model_dispatch_canceled", job_id); }
  finish(std::move(work));
  return true;
}

void ModelDispatcher::close() {
  detail::WorkList taken;
  {
    std::lock_guard lock(state_->lock);
    state_->closed = true;
    taken = state_->pending.take_all();
    if (state_->active) state_->active->canceled->set();
  }
  state_->wake.notify_all();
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
