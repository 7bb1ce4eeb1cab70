// Inference dispatcher: jobs per second through submit -> execute -> finish with an empty model
// call (an in-memory job manager answers the status check), beside the same empty calls on a
// plain one-thread queue (the floor: mutex, condition variable, deque of callables). Each round
// submits a batch and waits for its last item. Prints the ratio at the end.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/model_dispatch.hpp"
#include "ondara_sidecar/support/sync.hpp"

#include "bench_timing.hpp"

namespace {

using namespace ondara::sidecar;

constexpr int kBatch = 64;
constexpr const char* kDispatcherRun = "BM_DispatcherJobs";
constexpr const char* kFloorRun = "BM_PlainQueueJobs";

// Every job exists and is queued; nothing is stored.
class QueuedJobs : public jobs::JobManager {
 public:
  std::optional<jobs::Job> get_job(const std::string& id) override {
    return jobs::Job{id, "tts.speech", jobs::JobStatus::QUEUED};
  }
  std::optional<jobs::Job> update_job(const std::string& id, const jobs::JobChange&) override {
    return get_job(id);
  }
  std::vector<jobs::Job> list_jobs(const std::optional<std::set<std::string>>&,
                                   const std::optional<std::set<std::string>>&) override {
    return {};
  }
};

std::vector<std::string> job_ids() {
  std::vector<std::string> ids;
  for (int i = 0; i < kBatch; ++i) ids.push_back("job_" + std::to_string(i));
  return ids;
}

void BM_DispatcherJobs(benchmark::State& state) {
  model_dispatch::ModelDispatcher dispatcher(kBatch, std::make_shared<QueuedJobs>());
  const std::vector<std::string> ids = job_ids();
  for (auto _ : state) {
    std::shared_ptr<sync::Completion> last;
    for (const std::string& id : ids) last = dispatcher.submit(id, [] {});
    last->wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The floor: one worker thread taking callables off a locked deque.
class PlainQueue {
 public:
  PlainQueue() : worker_([this] { run(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }
  PlainQueue(const PlainQueue&) = delete;
  PlainQueue& operator=(const PlainQueue&) = delete;

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

void BM_PlainQueueJobs(benchmark::State& state) {
  PlainQueue queue;
  for (auto _ : state) {
    auto last = std::make_shared<sync::Completion>();
    for (int i = 1; i < kBatch; ++i) queue.push([] {});
    queue.push([last] { last->complete(); });
    last->wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_DispatcherJobs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQueueJobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto dispatcher = runs.seconds_per_iteration(kDispatcherRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    if (!dispatcher || !floor) return;
    const double dispatcher_jobs = kBatch / *dispatcher;
    const double floor_jobs = kBatch / *floor;
    std::printf("dispatcher %.0f jobs/s, plain queue %.0f jobs/s, ratio %.2f\n", dispatcher_jobs,
                floor_jobs, dispatcher_jobs / floor_jobs);
  });
}
