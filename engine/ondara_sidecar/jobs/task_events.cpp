/*
 * Numbers job events, keeps the latest in a bounded buffer and hands them to subscribers through
 * their own event loops. A publish holds the bus's mutex while it thins progress, assigns the
 * number, buffers the event and posts one closure per matching subscriber; the thread that runs
 * the loop later executes the closure, which fills the subscriber's queue. The bus's mutex is
 * taken before a loop's, and a loop runs its calls with its own mutex released, so a call may use
 * the bus or post again. A reader catches up by subscribing first and then replaying up to the
 * subscription's start number.
 */
#include "ondara_sidecar/jobs/task_events.hpp"

#include <algorithm>
#include <chrono>

namespace ondara::sidecar::task_events {
namespace {

using nlohmann::ordered_json;

// Above this many jobs in the time table a prune is considered...
constexpr std::size_t PROGRESS_THROTTLE_PRUNE_THRESHOLD = 4096;
// ...at most once per window, and it drops the jobs silent for longer than the window.
constexpr double PROGRESS_THROTTLE_PRUNE_WINDOW_SECONDS = 300.0;

// An absent text becomes JSON null, while an empty text stays "", so clients can tell the two
// apart.
ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// The test comes before the cast because a negative value would wrap to a huge size: -5 and 0 both
// give 1, 256 stays 256.
std::size_t at_least_one(std::int64_t value) {
  return value < 1 ? 1 : static_cast<std::size_t>(value);
}

}  // namespace

bool is_terminal(std::string_view status) {
  return std::find(TERMINAL_STATUSES.begin(), TERMINAL_STATUSES.end(), status) !=
         TERMINAL_STATUSES.end();
}

ordered_json job_state_payload(const JobStateArgs& args) {
  ordered_json payload = ordered_json::object();
  payload["job_id"] = args.job_id;
  payload["task"] = args.task;
  payload["status"] = args.status;
  payload["progress"] = args.progress;
  // Derived from the status text, so an unknown status counts as not terminal.
  payload["terminal"] = is_terminal(args.status);
  payload["has_result"] = args.has_result;
  payload["error"] = args.error;
  payload["created_at"] = args.created_at;
  payload["updated_at"] = args.updated_at;
  return payload;
}

ordered_json JobEvent::payload() const {
  ordered_json payload = ordered_json::object();
  payload["event_id"] = seq;
  payload["kind"] = kind;
  payload["previous_status"] = optional_text(previous_status);
  const ordered_json state = job_state_payload({.job_id = job_id,
                                                .task = task,
                                                .status = status,
                                                .progress = progress,
                                                .error = error,
                                                .has_result = has_result,
                                                .created_at = created_at,
                                                .updated_at = updated_at});
  // The state's keys do not overlap the three set above, so this only appends them, in their own
  // order.
  for (const auto& [key, value] : state.items()) payload[key] = value;
  return payload;
}

bool JobEventFilter::matches(std::string_view event_job_id, std::string_view event_task) const {
  if (job_id && *job_id != event_job_id) return false;
  if (task && *task != event_task) return false;
  return true;
}

ordered_json JobEventFilter::as_payload() const {
  // nlohmann reads a list of pairs that each begin with a text as an object, not as an array of
  // arrays.
  return {{"job_id", optional_text(job_id)}, {"task", optional_text(task)}};
}

bool EventLoop::post(Call call) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    was_empty = pending_.empty();
    pending_.push_back(std::move(call));
  }
  // A runner only sleeps on an empty loop, so only the first call needs to wake it.
  if (was_empty) wake_.notify_one();
  return true;
}

// Takes the whole batch under the lock and runs it without the lock, so a call can post to this
// loop without deadlock; what it posts waits for the next run. A close during the batch does not
// stop the calls already taken.
std::size_t EventLoop::run_pending() {
  std::deque<Call> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
  }
  for (auto& call : batch) call();
  return batch.size();
}

std::size_t EventLoop::run_for(double timeout_seconds) {
  {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and anything that happened before the wait began. A
    // negative timeout counts as 0, and a closed loop returns at once.
    wake_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeout_seconds)),
                   [this] { return closed_ || woken_ || !pending_.empty(); });
    woken_ = false;
  }
  return run_pending();
}

void EventLoop::wake() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The flag makes a wake-up that arrives while nobody waits end the next wait instead of being
    // lost.
    woken_ = true;
  }
  wake_.notify_one();
}

void EventLoop::close() {
  // Dropped calls may hold the last reference to a subscription or an event, and destroying them
  // outside the lock keeps their destructors from running under this mutex.
  std::deque<Call> dropped;  // destroyed after the lock is released
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(pending_);
  }
  wake_.notify_all();
}

bool EventLoop::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

JobEventSubscription::JobEventSubscription(JobEventFilter event_filter, std::int64_t start_seq,
                                           BoundedQueue<JobEventPtr> queue,
                                           std::weak_ptr<EventLoop> loop)
    : event_filter_(std::move(event_filter)),
      start_seq_(start_seq),
      queue_(std::move(queue)),
      loop_(std::move(loop)) {}

// Runs on the loop's thread. After an overflow later events can still enter once the reader makes
// room, so the queue may hide a gap: with capacity 2 and no pop, the third event is lost, and only
// the flag tells of it.
void JobEventSubscription::enqueue(const JobEventPtr& event) {
  if (closed()) return;  // posted before an unsubscribe, run after it
  if (!queue_.try_push(event)) overflowed_.store(true);
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

JobEventBus::JobEventBus(JobEventBusSettings settings)
    : capacity_(at_least_one(settings.capacity)),
      subscriber_queue_size_(at_least_one(settings.subscriber_queue_size)),
      progress_interval_seconds_(std::max(0.0, settings.progress_interval_seconds)),
      clock_(settings.clock ? std::move(settings.clock) : MonotonicClock(steady_seconds)) {}

JobEventPtr JobEventBus::publish(const JobEventArgs& args) {
  // Read before locking, so a supplied clock never runs with the bus's mutex held.
  const double now = clock_();
  std::lock_guard lock(mutex_);
  // Thinned progress returns before it takes a number or touches the time table, so the sequence
  // has no holes and the interval still counts from the last published event.
  if (args.kind == EVENT_KIND_PROGRESS && !progress_due_unlocked(args.job_id, now)) return nullptr;
  auto event = std::make_shared<const JobEvent>(JobEvent{.seq = seq_ + 1,
                                                         .job_id = args.job_id,
                                                         .task = args.task,
                                                         .kind = args.kind,
                                                         .status = args.status,
                                                         .previous_status = args.previous_status,
                                                         .progress = args.progress,
                                                         .error = args.error,
                                                         .has_result = args.has_result,
                                                         .created_at = args.created_at,
                                                         .updated_at = args.updated_at});
  ++seq_;
  buffer_.push_back(event);
  // The capacity is at least 1, so the event just added is never the one removed. Subscribers that
  // hold the removed event keep it alive.
  if (buffer_.size() > capacity_) buffer_.pop_front();
  record_activity_unlocked(args.job_id, now);
  dispatch_unlocked(event);
  return event;
}

// Measured from the job's last published event of any kind. With an interval of 0.5 and an event
// at 10.0, progress at 10.3 is dropped and at 10.5 passes; a job without an entry passes at once.
bool JobEventBus::progress_due_unlocked(const std::string& job_id, double now) const {
  if (progress_interval_seconds_ <= 0.0) return true;
  const auto entry = last_event_at_.find(job_id);
  if (entry == last_event_at_.end()) return true;
  return now - entry->second >= progress_interval_seconds_;
}

void JobEventBus::record_activity_unlocked(const std::string& job_id, double now) {
  // Every published event, a terminal one too: an ended job keeps its entry until a prune.
  last_event_at_[job_id] = now;
  if (last_event_at_.size() <= PROGRESS_THROTTLE_PRUNE_THRESHOLD) return;
  if (now - last_prune_at_ < PROGRESS_THROTTLE_PRUNE_WINDOW_SECONDS) return;
  // Set even when nothing gets erased, so a table full of busy jobs is not scanned again on each
  // event. With 4097 jobs at 1000.0 and the last prune at 500.0, entries older than 700.0 go.
  last_prune_at_ = now;
  const double cutoff = now - PROGRESS_THROTTLE_PRUNE_WINDOW_SECONDS;
  std::erase_if(last_event_at_, [cutoff](const auto& entry) { return entry.second < cutoff; });
}

void JobEventBus::dispatch_unlocked(const JobEventPtr& event) {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    const SubscriptionPtr& subscription = *it;
    if (subscription->closed() ||
        !subscription->event_filter().matches(event->job_id, event->task)) {
      ++it;
      continue;
    }
    // The post only schedules the delivery; a loop that is closed or gone ends the subscription.
    const auto loop = subscription->loop().lock();
    // The closure copies both pointers, so the subscription and the event outlive their removal
    // from the bus until the call has run or is dropped.
    if (!loop || !loop->post([subscription, event] { subscription->enqueue(event); })) {
      // Must come before the erase, which destroys the set element that this reference names.
      end_unlocked(subscription);
      it = subscribers_.erase(it);
      continue;
    }
    ++it;
  }
}

void JobEventBus::end_unlocked(const SubscriptionPtr& subscription) {
  // Atomic because the loop's thread reads it without the bus's mutex.
  subscription->closed_.store(true);
}

SubscriptionPtr JobEventBus::subscribe(JobEventFilter event_filter,
                                       const std::shared_ptr<EventLoop>& loop,
                                       std::optional<std::int64_t> queue_size) {
  const std::int64_t requested = queue_size.value_or(0);
  // Zero has to be caught before the clamp, which would turn it into 1: 0 gives the default, -3
  // gives 1.
  const std::size_t size = requested == 0 ? subscriber_queue_size_ : at_least_one(requested);
  BoundedQueue<JobEventPtr> queue(size);
  std::lock_guard lock(mutex_);
  // Reading the sequence number and joining the set under one lock splits events exactly: those up
  // to start_seq are left to replay, later ones arrive live. Passing start_seq as before_seq to
  // replay therefore neither repeats nor skips an event at the join. The loop is held weakly, so
  // the subscription does not keep it alive.
  auto subscription = std::make_shared<JobEventSubscription>(std::move(event_filter), seq_,
                                                             std::move(queue), loop);
  subscribers_.insert(subscription);
  return subscription;
}

void JobEventBus::unsubscribe(const SubscriptionPtr& subscription) {
  if (!subscription) return;
  std::lock_guard lock(mutex_);
  end_unlocked(subscription);
  subscribers_.erase(subscription);
}

JobEventReplay JobEventBus::replay(std::int64_t after_seq, const JobEventFilter& event_filter,
                                   std::optional<std::int64_t> before_seq) const {
  JobEventReplay result;
  std::lock_guard lock(mutex_);
  for (const auto& event : buffer_) {
    if (event->seq <= after_seq) continue;
    if (before_seq && event->seq > *before_seq) continue;
    if (!event_filter.matches(event->job_id, event->task)) continue;
    result.events.push_back(event);
  }
  // With events 5 to 9 buffered, after_seq 4 is complete (4 >= 4) but 3 is not, since event 4 is
  // gone. The filter plays no part, so the flag can be false even if the lost events would not
  // have matched. An empty buffer means nothing was published since construction or reset, and the
  // flag stays true.
  if (!buffer_.empty()) result.complete = after_seq >= buffer_.front()->seq - 1;
  return result;
}

std::int64_t JobEventBus::current_seq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

std::size_t JobEventBus::throttled_job_count() const {
  std::lock_guard lock(mutex_);
  return last_event_at_.size();
}

std::size_t JobEventBus::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void JobEventBus::reset_for_tests() {
  std::lock_guard lock(mutex_);
  // Readers may still hold these subscriptions after the set is cleared, and the closed mark is
  // how they learn of the end.
  for (const auto& subscription : subscribers_) end_unlocked(subscription);
  subscribers_.clear();
  seq_ = 0;
  buffer_.clear();
  last_event_at_.clear();
  last_prune_at_ = 0.0;
}

JobEventBus& default_job_event_bus() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static JobEventBus bus;
  return bus;
}

}  // namespace ondara::sidecar::task_events
