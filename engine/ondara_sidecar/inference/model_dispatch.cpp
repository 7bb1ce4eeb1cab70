#include "ondara_sidecar/inference/model_dispatch.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/jobs/job_failure.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/task_pool.hpp"
#include "ondara_sidecar/support/threads.hpp"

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
  std::size_t job_key = 0;  // hash of job_id: the queue compares it before the text
  std::function<void()> call;
  exec_context::Context context;
  // The item's completion handle and cancel event, and a reference to that event that the run
  // borrows for its context. An ended item's node keeps both until the node's next submission,
  // so the submitting thread, which made them, also frees them; the worker only reads and sets
  // the two flags.
  std::shared_ptr<ItemHandles> handles;
  std::shared_ptr<sync::Event> canceled;
  std::function<void()> release_input;
  Work* next_spare = nullptr;  // the next kept node while this one is kept
};

// An item outside the queue: being submitted, running, ending or taken out.
using WorkPtr = std::unique_ptr<Work>;

// The look-up key of a job id.
std::size_t job_key(std::string_view job_id) { return std::hash<std::string_view>{}(job_id); }

bool is_job(const Work& work, std::string_view job_id, std::size_t key) {
  return work.job_key == key && work.job_id == job_id;
}

// Pending items in submission order. At most the dispatcher's capacity waits (64 in the engine),
// so a look-up by job id walks the queue; the keys sit beside the item pointers, so a walk reads
// one array and opens an item only when its key matches. Taken items leave a gap at the front
// that closes when the queue runs empty or the gap outgrows the items, so the array's storage
// is kept. The array holds plain pointers, so taking the front item only reads it and moving
// the items down is a copy. The nodes of ended items are kept for the next submissions; there
// are never more of them than items that were in the dispatcher at once.
class PendingQueue {
 public:
  PendingQueue() = default;
  ~PendingQueue() {
    for (std::size_t i = head_; i < items_.size(); ++i) delete items_[i].work;
    while (spare_ != nullptr) delete std::exchange(spare_, spare_->next_spare);
  }
  PendingQueue(const PendingQueue&) = delete;
  PendingQueue& operator=(const PendingQueue&) = delete;

  bool contains(std::string_view job_id, std::size_t key) const {
    return find(job_id, key) != items_.size();
  }
  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }

  // A kept node, or empty when none is kept.
  WorkPtr spare() {
    if (spare_ == nullptr) return nullptr;
    return WorkPtr(std::exchange(spare_, spare_->next_spare));
  }
  // Keeps the node of an ended item (its callables and context already emptied) for a later
  // submission. The kept nodes are linked through themselves, so keeping and taking one touch
  // only the node and the list's head.
  void recycle(WorkPtr work) {
    work->next_spare = spare_;
    spare_ = work.release();
  }

  void push_back(WorkPtr work) {
    const std::size_t key = work->job_key;
    items_.push_back({key, nullptr});
    items_.back().work = work.release();
  }
  WorkPtr pop_front() {
    if (empty()) return nullptr;
    WorkPtr work(items_[head_].work);
    ++head_;
    close_gap();
    return work;
  }
  // The item of `job_id`, taken out; empty when none waits.
  WorkPtr take(std::string_view job_id, std::size_t key) {
    const std::size_t at = find(job_id, key);
    if (at == items_.size()) return nullptr;
    WorkPtr work(items_[at].work);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    close_gap();
    return work;
  }
  // Every waiting item, in queue order.
  std::vector<WorkPtr> take_all() {
    std::vector<WorkPtr> all;
    all.reserve(size());
    for (std::size_t i = head_; i < items_.size(); ++i) all.emplace_back(items_[i].work);
    items_.clear();
    head_ = 0;
    return all;
  }

 private:
  struct Entry {
    std::size_t key;
    Work* work;  // owned by the queue
  };

  // The index of the item of `job_id`, or items_.size().
  std::size_t find(std::string_view job_id, std::size_t key) const {
    for (std::size_t i = head_; i < items_.size(); ++i) {
      if (items_[i].key == key && items_[i].work->job_id == job_id) return i;
    }
    return items_.size();
  }
  void close_gap() {
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    } else if (head_ >= 32 && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  std::vector<Entry> items_;
  std::size_t head_ = 0;   // items_[0, head_) were taken
  Work* spare_ = nullptr;  // the kept nodes, owned by the queue
};

// Everything the worker touches, owned jointly by the dispatcher and the worker thread, so a
// worker left running after the dispatcher went still finds it alive.
struct DispatchState {
  DispatchState(int limit, std::shared_ptr<jobs::JobManager> manager)
      : max_pending(limit), jobs(std::move(manager)) {
    // The submitter and the worker take the lock for a few instructions each: a waiter spins
    // briefly before it sleeps, so a hand-off rarely costs a futex sleep and wake.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(lock.native_handle(), &attributes);
    pthread_mutexattr_destroy(&attributes);
  }

  const int max_pending;
  const std::shared_ptr<jobs::JobManager> jobs;
  std::mutex lock;               // a leaf: bookkeeping only
  std::condition_variable wake;  // the idle worker waits here for work or for close
  PendingQueue pending;
  const Work* active = nullptr;  // the running item; its job id and cancel event stay put
  bool worker_idle = false;
  bool closed = false;
  // Submissions so far; written under the lock, read without it by the worker's brief look.
  std::atomic<unsigned long long> submissions{0};
  int reserved = 0;
  std::thread::id worker_id;
  threads::NamedThread worker;
  // Runs the answers' background tasks (they wait for items to end); its thread starts with the
  // first task. It goes with the state, so a worker left running still ends the task that waits
  // for its item before the pool is stopped and joined.
  support::TaskPool background{1};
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
void _check_capacity(const DispatchState& state) {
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

// Completes the item's handle; completing it again changes nothing.
void _acknowledge(Work& work) { work.handles->done.complete(); }

// Ends an item: its callable and context go first, then its input is released, then its handle
// completes, so a holder of the handle never finds the payload still alive. The job id, the
// handles and the node stay for the caller to drop or reuse.
void _finish(Work& work) {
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
  _acknowledge(work);
}

// Lends the item's cancel event to the calling thread's context for its lifetime, then takes it
// back and restores the value it replaced (a swap each way: no reference count changes).
class LentCancelEvent {
 public:
  explicit LentCancelEvent(std::shared_ptr<sync::Event>& event) : event_(event) {
    std::swap(exec_context::current().cancel, event_);
  }
  ~LentCancelEvent() { std::swap(exec_context::current().cancel, event_); }
  LentCancelEvent(const LentCancelEvent&) = delete;
  LentCancelEvent& operator=(const LentCancelEvent&) = delete;

 private:
  std::shared_ptr<sync::Event>& event_;
};

// Runs the item unless its job is gone or terminal, or the item was cancelled once taken.
void _execute(const DispatchState& state, Work& work) {
  const LentCancelEvent cancel(work.canceled);
  performance::Span span("model_dispatch_execute", std::string_view(work.job_id));
  performance::traced(span, [&] {
    const std::optional<jobs::Job> job = state.jobs->get_job(work.job_id);
    // Attributes are built only for a span that records them.
    if (span.recording()) {
      performance::annotate_performance(
          {{"executed", false},
           {"observed_status", job ? nlohmann::ordered_json(job->status) : nullptr}});
    }
    if (!job || jobs::is_terminal_status(job->status)) return;
    if (work.handles->canceled.is_set()) return;
    if (span.recording()) performance::annotate_performance({{"executed", true}});
    work.call();
  });
}

// Runs the item inside its submitter's context (moved out: the item runs once); a failure is
// recorded on the job and never leaves the worker.
void run_item(const DispatchState& state, Work& work) {
  try {
    const exec_context::Install context(std::move(work.context));
    _execute(state, work);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    log::get()->error("inference.dispatch_failed job_id={} error={}", work.job_id,
                      error_text(failure));
    try {
      jobs::update_job_error(work.job_id, failure, "inference_execution_failed", *state.jobs);
    } catch (...) {
      log::get()->error("inference.error_record_failed job_id={} error={}", work.job_id,
                        error_text(std::current_exception()));
    }
  }
}

// How long the worker keeps looking for a new item once the queue ran empty before it sleeps.
// Submissions that follow each other come a microsecond or so apart, and a submitter that
// waited for its last item comes back after its own wake-up, some tens of microseconds on a
// virtual machine; a worker that slept meanwhile would cost the submitter a wake-up (a system
// call, and the worker's rescheduling) on top.
constexpr auto kIdleLook = std::chrono::microseconds(50);

// Returns once a submission after `seen` happened or kIdleLook passed; takes no lock.
void look_for_work(const DispatchState& state, unsigned long long seen) {
  const auto until = std::chrono::steady_clock::now() + kIdleLook;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (state.submissions.load(std::memory_order_relaxed) != seen) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// The worker's loop. The item that ran stops being active and is ended before the next one is
// taken, so while it ends the next item still waits in the queue (a cancel removes it, a close
// interrupts it). Its node goes back to the queue at the next take. The worker sleeps only when
// nothing waited for a short look and returns once closed with nothing left.
void _drain(DispatchState& state) {
  {
    std::lock_guard lock(state.lock);
    state.worker_id = std::this_thread::get_id();
  }
  WorkPtr ended;
  for (;;) {
    WorkPtr work;
    bool stop = false;
    {
      std::unique_lock lock(state.lock);
      if (ended) state.pending.recycle(std::move(ended));
      bool looked = false;
      while (state.pending.empty() && !state.closed) {
        if (!looked) {
          looked = true;
          const unsigned long long seen = state.submissions.load(std::memory_order_relaxed);
          lock.unlock();
          look_for_work(state, seen);
          lock.lock();
          continue;
        }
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
    if (!work) {
      if (stop) return;
      continue;
    }
    run_item(state, *work);
    {
      std::lock_guard lock(state.lock);
      state.active = nullptr;
    }
    _finish(*work);
    ended = std::move(work);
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
  _finish(*work);
}

std::shared_ptr<jobs::JobManager> default_manager() {
  return std::shared_ptr<jobs::JobManager>(&jobs::default_job_manager(), [](jobs::JobManager*) {});
}

}  // namespace

ModelDispatcher::AdmissionScope::AdmissionScope(std::shared_ptr<DispatchState> state)
    : state_(std::move(state)) {
  {
    std::lock_guard lock(state_->lock);
    _check_capacity(*state_);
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
  state_->worker = threads::NamedThread("ondara-inference", [state = state_] { _drain(*state); });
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

ModelDispatcher::BackgroundTasks::BackgroundTasks(std::shared_ptr<DispatchState> state)
    : state_(std::move(state)) {}

ModelDispatcher::BackgroundTasks::~BackgroundTasks() {
  try {
    for (auto& task : tasks_) state_->background.submit(std::move(task));
  } catch (...) {
    log::get()->error("inference.background_task_failed error={}",
                      error_text(std::current_exception()));
  }
}

void ModelDispatcher::BackgroundTasks::add_task(std::function<void()> task) {
  tasks_.push_back(std::move(task));
}

ModelDispatcher::BackgroundTasks ModelDispatcher::background_tasks() {
  return BackgroundTasks(state_);
}

std::shared_ptr<sync::Completion> ModelDispatcher::submit(const std::string& job_id,
                                                          std::function<void()> call,
                                                          std::function<void()> release_input) {
  // The item is built before the lock is taken, in a node this thread took from the kept ones
  // at its previous submission (a new one the first time), so the locked section below only
  // checks and links it. The handles the node still holds from its previous item are dropped
  // here, on a submitting thread rather than on the worker (kept nodes pass between submitting
  // threads, so not always the thread that made them).
  thread_local WorkPtr kept_node;
  WorkPtr work = kept_node ? std::move(kept_node) : std::make_unique<Work>();
  auto handles = std::make_shared<detail::ItemHandles>();
  std::shared_ptr<sync::Completion> done(handles, &handles->done);
  const std::size_t key = detail::job_key(job_id);
  work->job_id = job_id;
  work->job_key = key;
  work->call = std::move(call);
  work->context = exec_context::snapshot();
  const std::shared_ptr<sync::Event> previous_canceled =
      std::exchange(work->canceled, std::shared_ptr<sync::Event>(handles, &handles->canceled));
  const std::shared_ptr<detail::ItemHandles> previous =
      std::exchange(work->handles, std::move(handles));
  work->release_input = std::move(release_input);
  bool wake = false;
  {
    std::lock_guard lock(state_->lock);
    const std::shared_ptr<Admission>& token = exec_context::current().admission;
    if (token && granted_by(*token, state_) && !token->consumed && !state_->closed) {
      --state_->reserved;
      token->consumed = true;
    } else {
      _check_capacity(*state_);
    }
    if (state_->pending.contains(job_id, key) ||
        (state_->active && detail::is_job(*state_->active, job_id, key))) {
      throw std::invalid_argument("job already scheduled");
    }
    state_->pending.push_back(std::move(work));
    kept_node = state_->pending.spare();
    state_->submissions.store(state_->submissions.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
    // A sleeping worker is woken once; a busy one finds the item when it takes the next.
    wake = std::exchange(state_->worker_idle, false);
  }
  if (wake) state_->wake.notify_one();
  return done;
}

bool ModelDispatcher::cancel(const std::string& job_id) {
  WorkPtr work;
  const std::size_t key = detail::job_key(job_id);
  {
    std::lock_guard lock(state_->lock);
    work = state_->pending.take(job_id, key);
    if (!work) {
      if (state_->active && detail::is_job(*state_->active, job_id, key)) {
        state_->active->handles->canceled.set();
      }
      return false;
    }
  }
  work->handles->canceled.set();
  { const auto marker = performance::performance_span("model_dispatch_canceled", job_id); }
  _finish(*work);
  return true;
}

void ModelDispatcher::close() {
  std::vector<WorkPtr> taken;
  {
    std::lock_guard lock(state_->lock);
    state_->closed = true;
    taken = state_->pending.take_all();
    if (state_->active) state_->active->handles->canceled.set();
  }
  state_->wake.notify_all();
  for (WorkPtr& work : taken) interrupt(*state_, std::move(work));
}

std::shared_ptr<sync::Event> inference_cancel_event() { return exec_context::current().cancel; }

ModelDispatcher& dispatcher_of(http::Application& app) {
  const auto dispatcher = app.state<ModelDispatcher>("model_dispatcher");
  if (!dispatcher) throw std::logic_error("the application has no model_dispatcher");
  return *dispatcher;
}

void schedule_inference(http::Application& app, ModelDispatcher::BackgroundTasks& background_tasks,
                        const std::string& job_id, std::function<void()> function,
                        std::function<void()> release_input) {
  const auto dispatcher = app.state<ModelDispatcher>("model_dispatcher");
  if (!dispatcher) throw std::logic_error("the application has no model_dispatcher");
  std::shared_ptr<sync::Completion> future;
  try {
    future = dispatcher->submit(job_id, std::move(function), std::move(release_input));
  } catch (...) {
    jobs::update_job_error(job_id, std::current_exception(), "inference_admission_failed",
                           *dispatcher->state_->jobs);
    throw;
  }
  auto drain = [future = std::move(future)] { await_inference_completion(future); };
  background_tasks.add_task(std::move(drain));
}

void await_inference_completion(const std::shared_ptr<sync::Completion>& future) { future->wait(); }

}  // namespace ondara::sidecar::model_dispatch
