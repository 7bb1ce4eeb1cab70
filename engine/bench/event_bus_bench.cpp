// Job event bus: events published per second with 1, 16 and 64 subscribers that keep up, and the
// same with one more subscriber that reads one event per millisecond. The publisher must not slow
// down for the slow one: it loses events (its overflow flag) instead. A subscriber that keeps up
// costs the publisher about one wake-up of the subscriber's thread per event.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ondara_sidecar/task_events.hpp"

namespace {

using namespace ondara::sidecar::task_events;

// A subscriber on its own thread, as an SSE connection's handler would run it.
class Reader {
 public:
  Reader(JobEventBus& bus, std::chrono::microseconds per_event)
      : loop_(std::make_shared<EventLoop>()),
        subscription_(bus, bus.subscribe({}, loop_)),
        thread_([this, per_event](std::stop_token stop) { run(stop, per_event); }) {}

  bool overflowed() const { return subscription_->overflowed(); }

 private:
  void run(const std::stop_token& stop, std::chrono::microseconds per_event) {
    while (!stop.stop_requested()) {
      loop_->run_for(0.01);
      while (auto event = subscription_->queue().try_pop()) {
        benchmark::DoNotOptimize(event);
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

void publish_events(benchmark::State& state, bool with_slow_reader) {
  JobEventBus bus;
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < state.range(0); ++i) {
    readers.push_back(std::make_unique<Reader>(bus, std::chrono::microseconds(0)));
  }
  std::unique_ptr<Reader> slow;
  if (with_slow_reader) slow = std::make_unique<Reader>(bus, std::chrono::milliseconds(1));

  const JobEventArgs change{.job_id = "job_00000000000000000000000000000001",
                            .task = "tts.speech_generation",
                            .kind = EVENT_KIND_STATUS,
                            .status = "processing",
                            .previous_status = "queued",
                            .progress = 10.0,
                            .error = nullptr,
                            .has_result = false,
                            .created_at = 1.0,
                            .updated_at = 2.0};
  for (auto _ : state) benchmark::DoNotOptimize(bus.publish(change));
  state.SetItemsProcessed(state.iterations());
  if (slow) state.counters["slow_overflowed"] = slow->overflowed() ? 1 : 0;
}

void BM_Publish(benchmark::State& state) { publish_events(state, false); }
void BM_PublishWithSlowSubscriber(benchmark::State& state) { publish_events(state, true); }

BENCHMARK(BM_Publish)->ArgName("subscribers")->Arg(1)->Arg(16)->Arg(64)->UseRealTime();
BENCHMARK(BM_PublishWithSlowSubscriber)
    ->ArgName("subscribers")
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
