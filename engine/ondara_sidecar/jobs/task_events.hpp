#pragma once
// Job events: the records that announce every change of a job, and the bus that numbers them,
// keeps the most recent ones for replay, thins out progress and feeds live subscribers.
//
// A subscriber owns an EventLoop that runs on its own thread (an SSE connection's handler). The
// publisher posts a delivery of the one shared event to each matching subscriber's loop and
// never waits for a reader; the delivery puts the event into the subscriber's bounded queue on
// that loop, so the queue is only touched there. A delivery that runs after the subscription
// ended puts nothing; one that finds the queue full drops the event and marks the subscriber
// overflowed.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ondara::sidecar::task_events {

inline constexpr const char* EVENT_KIND_CREATED = "created";
inline constexpr const char* EVENT_KIND_STATUS = "status";
inline constexpr const char* EVENT_KIND_PROGRESS = "progress";

inline constexpr std::array<std::string_view, 3> TERMINAL_STATUSES = {"completed", "failed",
                                                                      "canceled"};
inline constexpr std::array<std::string_view, 3> ACTIVE_STATUSES = {"queued", "processing",
                                                                    "paused"};

// Exact text membership in TERMINAL_STATUSES.
bool is_terminal(std::string_view status);

inline constexpr std::int64_t DEFAULT_EVENT_BUFFER_CAPACITY = 1024;
inline constexpr std::int64_t DEFAULT_SUBSCRIBER_QUEUE_SIZE = 256;
inline constexpr double DEFAULT_PROGRESS_EVENT_INTERVAL_SECONDS = 0.5;

// The job-state part of an event payload; also the shape for any description of a job's state.
struct JobStateArgs {
  std::string job_id;
  std::string task;
  std::string status;
  double progress = 0.0;
  nlohmann::ordered_json error = nullptr;  // object or null
  bool has_result = false;
  double created_at = 0.0;
  double updated_at = 0.0;
};

// {"job_id", "task", "status", "progress", "terminal", "has_result", "error", "created_at",
// "updated_at"}, in that order; values as given.
nlohmann::ordered_json job_state_payload(const JobStateArgs& args);

// A text made once, on first use, and shared by every reader of the object that holds it. A
// copy starts empty; it never takes part in a comparison.
class TextMemo {
 public:
  TextMemo() = default;
  TextMemo(const TextMemo&) {}
  TextMemo& operator=(const TextMemo&) { return *this; }
  bool operator==(const TextMemo&) const { return true; }

  template <class Make>
  const std::string& get(Make&& make) const {
    std::call_once(once_, [&] { text_ = make(); });
    return text_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::string text_;
};

// One published event. The result itself is never carried, only whether there is one.
struct JobEvent {
  const std::int64_t seq;
  const std::string job_id;
  const std::string task;
  const std::string kind;
  const std::string status;
  const std::optional<std::string> previous_status;
  const double progress;
  const nlohmann::ordered_json error;  // object or null
  const bool has_result;
  const double created_at;
  const double updated_at;
  // The event as its stream frame, serialised once for every stream that sends it.
  const TextMemo stream_frame{};

  bool terminal() const { return is_terminal(status); }
  // The twelve client keys: "event_id", "kind", "previous_status", then job_state_payload's.
  nlohmann::ordered_json payload() const;

  bool operator==(const JobEvent&) const = default;
};

// The bus and every queue share one immutable event.
using JobEventPtr = std::shared_ptr<const JobEvent>;

// Narrows a subscription or a replay to one job and/or one task; an absent field lets all pass.
// The empty text is a set field (it matches only the empty text).
struct JobEventFilter {
  const std::optional<std::string> job_id = std::nullopt;
  const std::optional<std::string> task = std::nullopt;

  bool matches(std::string_view event_job_id, std::string_view event_task) const;
  // {"job_id", "task"}, null for an absent field.
  nlohmann::ordered_json as_payload() const;

  bool operator==(const JobEventFilter&) const = default;
};

// A first-in-first-out queue of fixed capacity. Not synchronised: it belongs to one event loop
// and is only touched on that loop's thread.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool full() const { return items_.size() >= capacity_; }

  // Never waits; false (and `value` dropped) when the queue holds its capacity.
  bool try_push(T value) {
    if (full()) return false;
    items_.push_back(std::move(value));
    return true;
  }

  std::optional<T> try_pop() {
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

 private:
  std::size_t capacity_;
  std::deque<T> items_;
};

// Runs posted calls in posting order on the one thread that runs it. Any thread may post; a
// post never waits for the loop. Once closed, posts fail and calls not yet taken are dropped.
// A wake-up without a call ends a wait as a post does.
class EventLoop {
 public:
  using Call = std::function<void()>;

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Schedules `call`; false when the loop is closed.
  bool post(Call call);
  // Runs the calls posted so far; returns how many ran.
  std::size_t run_pending();
  // Waits at most `timeout_seconds` for a call, a wake-up (or the close), then runs the pending
  // calls.
  std::size_t run_for(double timeout_seconds);
  // Ends the runner's current or next wait; nothing when the loop is closed.
  void wake();
  void close();
  bool is_closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> pending_;
  bool woken_ = false;
  bool closed_ = false;
};

// One live subscriber. Identity is the object itself: the bus holds subscriptions by pointer.
class JobEventSubscription {
 public:
  JobEventSubscription(JobEventFilter event_filter, std::int64_t start_seq,
                       BoundedQueue<JobEventPtr> queue, std::weak_ptr<EventLoop> loop);
  JobEventSubscription(const JobEventSubscription&) = delete;
  JobEventSubscription& operator=(const JobEventSubscription&) = delete;

  const JobEventFilter& event_filter() const { return event_filter_; }
  // The bus's current_seq when subscribed: live events all have a greater seq.
  std::int64_t start_seq() const { return start_seq_; }
  // The inbox, filled and emptied only on the loop's thread.
  BoundedQueue<JobEventPtr>& queue() { return queue_; }
  const std::weak_ptr<EventLoop>& loop() const { return loop_; }
  // Set, and never cleared, when a matching event was lost because the queue was full.
  bool overflowed() const { return overflowed_.load(); }
  // Set when the subscription ended; a closed subscription receives nothing more.
  bool closed() const { return closed_.load(); }

 private:
  friend class JobEventBus;
  // The posted delivery, run on the loop: nothing once closed, else queued or lost to overflow.
  void enqueue(const JobEventPtr& event);

  const JobEventFilter event_filter_;
  const std::int64_t start_seq_;
  BoundedQueue<JobEventPtr> queue_;
  const std::weak_ptr<EventLoop> loop_;
  std::atomic<bool> overflowed_{false};
  std::atomic<bool> closed_{false};
};

using SubscriptionPtr = std::shared_ptr<JobEventSubscription>;

// Seconds on a clock that never goes backwards.
using MonotonicClock = std::function<double()>;
// The steady clock in seconds.
double steady_seconds();

// Settings below their minimum are raised: capacities to 1, the interval to 0.0 (no thinning).
struct JobEventBusSettings {
  std::int64_t capacity = DEFAULT_EVENT_BUFFER_CAPACITY;
  std::int64_t subscriber_queue_size = DEFAULT_SUBSCRIBER_QUEUE_SIZE;
  double progress_interval_seconds = DEFAULT_PROGRESS_EVENT_INTERVAL_SECONDS;
  MonotonicClock clock = steady_seconds;
};

// The ten values of a change; `publish` adds the sequence number.
struct JobEventArgs {
  std::string job_id;
  std::string task;
  std::string kind;
  std::string status;
  std::optional<std::string> previous_status;
  double progress = 0.0;
  nlohmann::ordered_json error = nullptr;
  bool has_result = false;
  double created_at = 0.0;
  double updated_at = 0.0;
};

struct JobEventReplay {
  std::vector<JobEventPtr> events;  // oldest first
  // False when events after `after_seq` have left the buffer (the list starts after a gap).
  bool complete = true;
};

class JobEventBus {
 public:
  explicit JobEventBus(JobEventBusSettings settings = {});
  JobEventBus(const JobEventBus&) = delete;
  JobEventBus& operator=(const JobEventBus&) = delete;

  // Numbers, buffers and offers the change to every matching subscriber. Null when a progress
  // event comes sooner than the interval after the job's previous published event. Any thread.
  JobEventPtr publish(const JobEventArgs& args);

  // A new subscription that receives live the matching events published from now on. A queue
  // size that is absent or 0 takes the bus's default; the size is raised to at least 1.
  SubscriptionPtr subscribe(JobEventFilter event_filter, const std::shared_ptr<EventLoop>& loop,
                            std::optional<std::int64_t> queue_size = std::nullopt);
  // Ends the subscription; events already in its queue stay. No effect when it has already
  // ended.
  void unsubscribe(const SubscriptionPtr& subscription);

  // The buffered matching events with after_seq < seq (<= before_seq when given).
  JobEventReplay replay(std::int64_t after_seq, const JobEventFilter& event_filter,
                        std::optional<std::int64_t> before_seq = std::nullopt) const;

  std::int64_t current_seq() const;
  std::size_t subscriber_count() const;
  // Jobs whose last event time the progress thinning keeps: every job that published an event,
  // ended ones too; above 4096 of them the ones silent for over 300 s are dropped (at most once
  // per 300 s).
  std::size_t throttled_job_count() const;

  // Back to the state after construction (settings kept); every subscription ends.
  void reset_for_tests();

 private:
  bool progress_due_unlocked(const std::string& job_id, double now) const;
  void record_activity_unlocked(const std::string& job_id, double now);
  // Posts the event's delivery to every matching subscriber's loop; a subscription whose loop
  // is closed or gone ends.
  void dispatch_unlocked(const JobEventPtr& event);
  // Marks the subscription ended; its queue keeps what it holds for its reader, and deliveries
  // still posted put nothing (the caller takes it out of the set).
  static void end_unlocked(const SubscriptionPtr& subscription);

  const std::size_t capacity_;
  const std::size_t subscriber_queue_size_;
  const double progress_interval_seconds_;
  const MonotonicClock clock_;

  mutable std::mutex mutex_;
  std::deque<JobEventPtr> buffer_;
  std::unordered_set<SubscriptionPtr> subscribers_;
  std::int64_t seq_ = 0;
  std::unordered_map<std::string, double> last_event_at_;
  double last_prune_at_ = 0.0;
};

// Ends its subscription when it leaves scope.
class ScopedSubscription {
 public:
  ScopedSubscription(JobEventBus& bus, SubscriptionPtr subscription)
      : bus_(bus), subscription_(std::move(subscription)) {}
  ScopedSubscription(const ScopedSubscription&) = delete;
  ScopedSubscription& operator=(const ScopedSubscription&) = delete;
  ~ScopedSubscription() { bus_.unsubscribe(subscription_); }

  JobEventSubscription& operator*() const { return *subscription_; }
  JobEventSubscription* operator->() const { return subscription_.get(); }
  const SubscriptionPtr& get() const { return subscription_; }

 private:
  JobEventBus& bus_;
  SubscriptionPtr subscription_;
};

// The process's one bus, with the default settings.
JobEventBus& default_job_event_bus();

}  // namespace ondara::sidecar::task_events
