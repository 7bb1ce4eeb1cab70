// Inference dispatcher: jobs per second through submit -> execute -> finish with an empty model
// call (an in-memory job manager answers the status check), beside the same empty calls on a
// plain one-thread queue (the floor: mutex, condition variable, deque of callables). Then the
// same with items that do work: the job manager is a real one on a SQLite file and each item
// writes its job's progress once, on both sides. Each batch is submitted at once and waited for
// by its last item. For the empty calls the two sides take turns batch by batch and each
// side's figure is its median batch; with work, ours and the floor alternate in rounds of many
// batches. The medians of the rounds are printed.
//
// Both sides run as in the engine: with its allocator settings, the submitting thread on one CPU
// and both workers on another, the two idlest when the bench starts. Left to the scheduler, the two
// threads of a side sometimes shared one CPU (a hand-off then costs no wake-up, and the ratio is
// the plain CPU cost per item) and sometimes not, so one run's ratio swung between 0.12 and 1.24 of
// the floor. The pair still decides the empty-call figure: on a virtual machine two CPUs may or
// may not share a cache on the host, and that changes from run to run. Where they share one, a
// hand-off is quick on both sides and the ratio is 0.9 or more; where not, every cache line
// that passes between the two threads costs more, and the dispatcher, which passes more of them
// per item than the plain queue (the item's node and its completion and cancel handles), lands
// at about 0.7 to 0.8. Both sides always run on the same pair, printed with the figures.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_scratch.hpp"
#include "bench_summary.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/process_memory.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace {

using namespace ondara::sidecar;
namespace bench = ondara::bench;

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;
constexpr int kBatches = 500;
constexpr int kWorkingBatches = 40;
constexpr int kRounds = 11;
constexpr double kAim = 0.7;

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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of one batch through the dispatcher.
double dispatcher_batch_seconds(model_dispatch::ModelDispatcher& dispatcher,
                                const std::vector<std::string>& ids) {
  const auto start = Clock::now();
  std::shared_ptr<sync::Completion> last;
  for (const std::string& id : ids) last = dispatcher.submit(id, [] {});
  last->wait();
  return seconds_since(start);
}

// Seconds of one batch through the plain queue.
double plain_batch_seconds(PlainQueue& queue) {
  const auto start = Clock::now();
  auto last = std::make_shared<sync::Completion>();
  for (int i = 1; i < kBatch; ++i) queue.push([] {});
  queue.push([last] { last->complete(); });
  last->wait();
  return seconds_since(start);
}

// Jobs per second of one round: batches of the two sides taken in turn (each pair starting with
// the other side), each side's figure from its median batch. A batch the machine's other work
// interrupts is a few microseconds' sample among hundreds, so it moves neither median, and the
// two sides see the same moments of the machine.
struct RoundFigures {
  double ours = 0;
  double floor = 0;
};
RoundFigures interleaved_round(model_dispatch::ModelDispatcher& dispatcher,
                               const std::vector<std::string>& ids, PlainQueue& queue) {
  std::vector<double> ours, floor;
  for (int batch = 0; batch < kBatches; ++batch) {
    if (batch % 2 == 0) {
      ours.push_back(dispatcher_batch_seconds(dispatcher, ids));
      floor.push_back(plain_batch_seconds(queue));
    } else {
      floor.push_back(plain_batch_seconds(queue));
      ours.push_back(dispatcher_batch_seconds(dispatcher, ids));
    }
  }
  return {kBatch / bench::median(ours), kBatch / bench::median(floor)};
}

// Each item writes its job's progress once through a job manager on a SQLite file.
class WorkingJobs {
 public:
  WorkingJobs()
      : store_(database_.file()), jobs_(std::make_shared<jobs::JobManager>(store_, bus_)) {
    for (int i = 0; i < kBatch; ++i) ids_.push_back(jobs_->create_job("tts.speech").id);
  }

  const std::shared_ptr<jobs::JobManager>& manager() const { return jobs_; }
  const std::vector<std::string>& ids() const { return ids_; }

  void write(const std::string& id) {
    jobs_->update_job(id, {.status = jobs::JobStatus::PROCESSING, .progress = next_progress()});
  }

 private:
  double next_progress() { return static_cast<double>(++writes_ % 100); }

  bench::ScratchDatabase database_{"ondara-dispatch-bench-"};
  persistence::StateStore store_;
  task_events::JobEventBus bus_;
  std::shared_ptr<jobs::JobManager> jobs_;
  std::vector<std::string> ids_;
  long long writes_ = 0;  // touched by one worker at a time
};

double dispatcher_working_jobs_per_second(model_dispatch::ModelDispatcher& dispatcher,
                                          WorkingJobs& work) {
  const auto start = Clock::now();
  for (int batch = 0; batch < kWorkingBatches; ++batch) {
    std::shared_ptr<sync::Completion> last;
    for (const std::string& id : work.ids()) {
      last = dispatcher.submit(id, [&work, &id] { work.write(id); });
    }
    last->wait();
  }
  return kWorkingBatches * kBatch / seconds_since(start);
}

double plain_working_jobs_per_second(PlainQueue& queue, WorkingJobs& work) {
  const auto start = Clock::now();
  for (int batch = 0; batch < kWorkingBatches; ++batch) {
    auto last = std::make_shared<sync::Completion>();
    for (const std::string& id : work.ids()) {
      // The floor reads the status as the dispatcher does before it runs an item.
      queue.push([&work, &id] {
        if (work.manager()->get_job(id)) work.write(id);
      });
    }
    queue.push([last] { last->complete(); });
    last->wait();
  }
  return kWorkingBatches * kBatch / seconds_since(start);
}

// The calling thread (and the threads it starts from now on) runs on `cpu` only.
void run_on(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Idle ticks per CPU from /proc/stat (empty when it cannot be read).
std::map<int, long long> idle_ticks() {
  std::map<int, long long> idle;
  std::ifstream stat("/proc/stat");
  std::string line;
  while (std::getline(stat, line)) {
    int cpu = 0;
    long long user = 0, nice = 0, system = 0, idle_now = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld", &cpu, &user, &nice, &system,
                    &idle_now) == 5) {
      idle[cpu] = idle_now;
    }
  }
  return idle;
}

// The two CPUs of the process's set that were idlest over a short look (other work on the
// machine would otherwise share one of them with a worker); absent when it has fewer than two.
std::optional<std::pair<int, int>> two_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const std::map<int, long long> before = idle_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::map<int, long long> after = idle_ticks();
  std::vector<std::pair<long long, int>> cpus;  // (idle ticks, cpu)
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    const auto was = before.find(cpu);
    const auto is = after.find(cpu);
    const long long idle = was != before.end() && is != after.end() ? is->second - was->second : 0;
    cpus.emplace_back(idle, cpu);
  }
  if (cpus.size() < 2) return std::nullopt;
  std::stable_sort(cpus.begin(), cpus.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return std::pair{cpus[0].second, cpus[1].second};
}

}  // namespace

int main() {
  process_memory::configure_allocator();
  const auto cpus = two_cpus();
  if (cpus) run_on(cpus->second);  // the workers, started below
  model_dispatch::ModelDispatcher dispatcher(kBatch, std::make_shared<QueuedJobs>());
  PlainQueue queue;
  WorkingJobs work;
  model_dispatch::ModelDispatcher working(kBatch, work.manager());
  if (cpus) run_on(cpus->first);  // the submitter
  if (cpus) std::printf("submitter on CPU %d, workers on CPU %d\n", cpus->first, cpus->second);
  const std::vector<std::string> ids = job_ids();
  interleaved_round(dispatcher, ids, queue);  // warm-up
  std::vector<double> ours, floor, ratios;
  for (int round = 0; round < kRounds; ++round) {
    const RoundFigures figures = interleaved_round(dispatcher, ids, queue);
    ours.push_back(figures.ours);
    floor.push_back(figures.floor);
    ratios.push_back(figures.ours / figures.floor);
  }
  const bench::Alternated figures{bench::median(ours), bench::median(floor), bench::median(ratios)};
  std::printf(
      "dispatcher %.0f jobs/s, plain queue %.0f jobs/s, ratio %.2f (medians of %d rounds of %d "
      "batches of %d jobs, the two sides in turn)\n",
      figures.ours, figures.floor, figures.ratio, kRounds, kBatches, kBatch);
  bench::report_row({"dispatcher jobs/s", figures.ours, figures.floor, figures.ratio, ">= 0.7",
                     figures.ratio >= kAim});

  dispatcher_working_jobs_per_second(working, work);  // warm-up
  plain_working_jobs_per_second(queue, work);
  const auto written = bench::alternate(
      kRounds, [&] { return dispatcher_working_jobs_per_second(working, work); },
      [&] { return plain_working_jobs_per_second(queue, work); });
  std::printf(
      "with one job write per item: dispatcher %.0f jobs/s, plain queue %.0f jobs/s, ratio %.2f "
      "(medians of %d alternating rounds of %d jobs)\n",
      written.ours, written.floor, written.ratio, kRounds, kWorkingBatches * kBatch);
  bench::report_row({"dispatcher jobs/s, one job write each", written.ours, written.floor,
                     written.ratio, ">= 0.7", written.ratio >= kAim});
  return 0;
}
