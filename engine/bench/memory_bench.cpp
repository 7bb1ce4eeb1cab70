// The engine's resident memory as work goes by: after 100, 1,000 and 10,000 synchronous speech
// requests and after 100, 1,000 and 10,000 speech jobs (short texts, so the count is reached in
// reasonable time), each series in a fresh engine after a warm-up. The aim: no growth that
// scales with the count, at most 2 MiB from 100 to 1,000 requests and from 100 to 10,000 jobs.
// Prints figures; asserts nothing.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Units run before the first figure (ONDARA_BENCH_WARMUP overrides it): long enough for SQLite's
// page caches, which fill as the database grows up to their shared soft heap limit, and the
// allocator's arenas to reach their working size.
int warm_up() {
  const char* given = std::getenv("ONDARA_BENCH_WARMUP");
  return given ? std::atoi(given) : 3000;
}
constexpr int kJobBatch = 32;
constexpr double kAimKib = 2048;
const std::vector<int> kCounts = {100, 1000, 10000};

// "VmRSS" of a process in KiB; -1 when unreadable.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class Engine {
 public:
  Engine() {
    ondara::test::write_snapshot(home_.root() / "model-cache", ondara::test::kQwen3BaseRepo,
                                 {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    auto environment = home_.engine_environment();
    environment["ONDARA_MODEL_CACHE_ROOT"] = (home_.root() / "model-cache").string();
    // The allocator's settings reach the engine, to tell its arenas' share of the growth.
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"))
      environment["GLIBC_TUNABLES"] = tunables;
    engine_ = std::make_unique<ondara::test::EngineProcess>(environment, home_.output_file("e"));
    healthy_ = engine_->wait_healthy();
    port_ = engine_->port();
  }
  ~Engine() { engine_->stop(); }

  bool healthy() const { return healthy_; }
  long rss() const { return rss_kib(engine_->pid()); }
  ondara::test::EngineClient client() const {
    return ondara::test::EngineClient(port_, home_.token_file());
  }

 private:
  ondara::test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<ondara::test::EngineProcess> engine_;
  bool healthy_ = false;
};

bool speak(ondara::test::EngineClient& client) {
  const auto result = client.post("/v1/audio/speech", R"({"input": "Hi."})");
  return result && result->status == 200;
}

// Submits kJobBatch jobs and waits until the last one (they run in order) has ended.
bool run_job_batch(ondara::test::EngineClient& client) {
  std::string last;
  for (int i = 0; i < kJobBatch; ++i) {
    const auto result = client.post("/v1/jobs/audio/speech", R"({"input": "Hi."})");
    if (!result || result->status != 202) return false;
    last = ordered_json::parse(result->body).value("id", "");
  }
  for (;;) {
    const auto result = client.get("/v1/jobs/" + last);
    if (!result || result->status != 200) return false;
    const std::string status = ordered_json::parse(result->body).value("status", "");
    if (status == "completed") return true;
    if (status == "failed" || status == "canceled") return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// RSS after each count of units (one unit: `step` once, `per_step` units each); empty on failure.
std::vector<long> series(const char* what, int per_step,
                         const std::function<bool(ondara::test::EngineClient&)>& step) {
  Engine engine;
  if (!engine.healthy()) {
    std::fprintf(stderr, "the engine did not start\n");
    return {};
  }
  auto client = engine.client();
  const int warm = warm_up();
  for (int done = 0; done < warm; done += per_step) {
    if (!step(client)) return {};
  }
  std::printf("%s: RSS %ld KiB after a warm-up of %d\n", what, engine.rss(), warm);
  std::vector<long> figures;
  int done = 0;
  for (const int count : kCounts) {
    for (; done < count; done += per_step) {
      if (!step(client)) {
        std::fprintf(stderr, "%s: a request failed after %d\n", what, done);
        return {};
      }
    }
    figures.push_back(engine.rss());
    std::printf("%s: RSS %ld KiB after %d\n", what, figures.back(), count);
  }
  return figures;
}

void report_growth(const char* figure, const std::vector<long>& figures, std::size_t to) {
  if (figures.size() <= to) return;
  const double growth = static_cast<double>(figures[to] - figures[0]);
  ondara::bench::report_row(
      {figure, growth, 0, growth / kAimKib, "<= 2048 KiB", growth <= kAimKib});
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // ONDARA_BENCH_SERIES=requests or =jobs runs that series alone.
  const std::string only =
      std::getenv("ONDARA_BENCH_SERIES") ? std::getenv("ONDARA_BENCH_SERIES") : "";
  const auto requests = only.empty() || only == "requests" ? series("speech requests", 1, speak)
                                                           : std::vector<long>{};
  const auto jobs = only.empty() || only == "jobs" ? series("speech jobs", kJobBatch, run_job_batch)
                                                   : std::vector<long>{};
  report_growth("RSS growth KiB, 100 -> 1,000 speech requests", requests, 1);
  report_growth("RSS growth KiB, 100 -> 10,000 speech jobs", jobs, 2);
  return 0;
}
