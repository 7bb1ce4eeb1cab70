// Job event bus: events published per second with 1, 16 and 64 subscribers that keep up, and the
// same with one more subscriber that reads one event per millisecond (the publisher must not
// slow down for it: it loses events, its overflow flag, instead). Beside it the floor: one shared
// event pointer pushed into as many plain mutex-and-condition-variable queues of the same bound,
// read by the same kind of threads. Ours and the floor alternate in rounds; medians are printed.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"

namespace {

using namespace ondara::sidecar::task_events;
using Clock = std::chrono::steady_clock;

// Events per round: fewer where each one wakes many threads, so a round stays near a second.
int events_per_round(int subscribers) {
  return subscribers >= 64 ? 2000 : subscribers >= 16 ? 5000 : 20000;
}
constexpr int kRounds = 5;
constexpr double kAim = 0.7;

const JobEventArgs kChange{.job_id = "job_00000000000000000000000000000001",
                           .task = "tts.speech_generation",
                           .kind = EVENT_KIND_STATUS,
                           .status = "processing",
                           .previous_status = "queued",
                           .progress = 10.0,
                           .error = nullptr,
                           .has_result = false,
                           .created_at = 1.0,
                           .updated_at = 2.0};

// A subscriber on its own thread, as an SSE connection's handler runs it.
class BusReader {
 public:
  BusReader(JobEventBus& bus, std::chrono::microseconds per_event)
      : loop_(std::make_shared<EventLoop>()),
        subscription_(bus, bus.subscribe({}, loop_)),
        thread_([this, per_event](std::stop_token stop) { run(stop, per_event); }) {}
  ~BusReader() { loop_->close(); }

  bool overflowed() const { return subscription_->overflowed(); }

 private:
  void run(const std::stop_token& stop, std::chrono::microseconds per_event) {
    while (!stop.stop_requested()) {
      loop_->run_for(0.01);
      while (auto event = subscription_->queue().try_pop()) {
        if (per_event.count() > 0) {
          std::this_thread::sleep_for(per_event);
          break;
        }
      }
    }
  }

  std::shared_ptr<EventLoop> loop_;
  ScopedSubscription subscription_;
  std::jthread thread_;  // declared last: joined before the subscription ends
};

// The floor's subscriber: a bounded deque under a mutex, a condition variable, a thread.
class PlainReader {
 public:
  explicit PlainReader(std::chrono::microseconds per_event)
      : thread_([this, per_event](std::stop_token stop) { run(stop, per_event); }) {}
  ~PlainReader() {
    thread_.request_stop();
    wake_.notify_one();
  }

  void push(const JobEventPtr& event) {
    {
      std::lock_guard lock(mutex_);
      if (items_.size() >= DEFAULT_SUBSCRIBER_QUEUE_SIZE) return;
      items_.push_back(event);
    }
    wake_.notify_one();
  }

 private:
  void run(const std::stop_token& stop, std::chrono::microseconds per_event) {
    while (!stop.stop_requested()) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(10),
                     [&] { return stop.stop_requested() || !items_.empty(); });
      while (!items_.empty()) {
        JobEventPtr event = std::move(items_.front());
        items_.pop_front();
        if (per_event.count() > 0) {
          lock.unlock();
          std::this_thread::sleep_for(per_event);
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<JobEventPtr> items_;
  std::jthread thread_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double bus_events_per_second(int subscribers, bool slow) {
  JobEventBus bus;
  std::vector<std::unique_ptr<BusReader>> readers;
  for (int i = 0; i < subscribers; ++i) {
    readers.push_back(std::make_unique<BusReader>(bus, std::chrono::microseconds(0)));
  }
  if (slow) readers.push_back(std::make_unique<BusReader>(bus, std::chrono::milliseconds(1)));
  const int events = events_per_round(subscribers);
  const auto start = Clock::now();
  for (int i = 0; i < events; ++i) bus.publish(kChange);
  return events / seconds_since(start);
}

double plain_events_per_second(int subscribers, bool slow) {
  std::vector<std::unique_ptr<PlainReader>> readers;
  for (int i = 0; i < subscribers; ++i) {
    readers.push_back(std::make_unique<PlainReader>(std::chrono::microseconds(0)));
  }
  if (slow) readers.push_back(std::make_unique<PlainReader>(std::chrono::milliseconds(1)));
  std::int64_t seq = 0;
  const int events = events_per_round(subscribers);
  const auto start = Clock::now();
  for (int i = 0; i < events; ++i) {
    // What publish makes once per event: the shared immutable event.
    const auto event =
        std::make_shared<const JobEvent>(JobEvent{.seq = ++seq,
                                                  .job_id = kChange.job_id,
                                                  .task = kChange.task,
                                                  .kind = kChange.kind,
                                                  .status = kChange.status,
                                                  .previous_status = kChange.previous_status,
                                                  .progress = kChange.progress,
                                                  .error = kChange.error,
                                                  .has_result = false,
                                                  .created_at = 1.0,
                                                  .updated_at = 2.0});
    for (const auto& reader : readers) reader->push(event);
  }
  return events / seconds_since(start);
}

}  // namespace

int main() {
  std::printf("%-12s %5s %14s %14s %7s  (medians of %d alternating rounds)\n", "subscribers",
              "slow", "bus events/s", "floor events/s", "ratio", kRounds);
  for (const bool slow : {false, true}) {
    for (const int subscribers : {1, 16, 64}) {
      const auto figures = ondara::bench::alternate(
          kRounds, [&] { return bus_events_per_second(subscribers, slow); },
          [&] { return plain_events_per_second(subscribers, slow); });
      std::printf("%-12d %5s %14.0f %14.0f %7.2f\n", subscribers, slow ? "+1" : "", figures.ours,
                  figures.floor, figures.ratio);
      if (subscribers == 64 && !slow) {
        ondara::bench::report_row({"event bus events/s, 64 subscribers", figures.ours,
                                   figures.floor, figures.ratio, ">= 0.7", figures.ratio >= kAim});
      }
    }
  }
  return 0;
}
