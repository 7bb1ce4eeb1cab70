// Requests per second of the engine binary for GET /health and the authorised GET /v1/models and
// GET /agent/manifest?view=slim (warm folder-size cache), at 1 and 32 keep-alive clients, beside a
// bare cpp-httplib server in this process that answers the same body with the same pool size,
// keep-alive and TCP_NODELAY (the floor), and for the catalogue at 32 clients also beside one
// that sends the engine's headers too (the same-bytes floor); the time from process start to a
// healthy /health; and a cold catalogue folder size of 2,000 files beside `du -sb` of the same
// folder. Prints figures; asserts nothing.
//
// /health lists the queued and processing jobs of the model tasks at every call, and that list
// reads the job store each time (no cache), under one lock. Its floor therefore does the same
// work: the same filtered read of the same state file, under one lock, before it answers. The
// bare floor without that read is printed beside it for reference.

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/http/server.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "support/support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ondara::test::EngineProcess;
using ondara::test::TempEngineHome;

constexpr double kSecondsPerRun = 1.5;
// Engine and floor runs alternate this often per figure; the medians are printed, with the
// rounds' lowest and highest ratio, since other work on the machine shifts single runs.
constexpr int kRounds = 5;
constexpr int kStartRuns = 5;
// The layers may cost at most this share of the floor's /health throughput.
constexpr double kHealthBudget = 0.2;
// Requests per connection before the engine's transport closes it.
constexpr std::size_t kKeepAliveMaxCount = 100;

struct Answer {
  std::string body;
  std::string content_type;
  // The engine's own headers (its request id), without those of the framing.
  httplib::Headers headers;
};

bool is_framing_header(const std::string& name) {
  for (const char* framing :
       {"Content-Type", "Content-Length", "Connection", "Keep-Alive", "Transfer-Encoding"}) {
    if (strcasecmp(framing, name.c_str()) == 0) return true;
  }
  return false;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<httplib::Client> keep_alive_client(int port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_tcp_nodelay(true);
  client->set_keep_alive(true);
  client->set_read_timeout(10, 0);
  return client;
}

// Requests per second that `clients` keep-alive connections achieve together.
double requests_per_second(int port, const std::string& path, const httplib::Headers& headers,
                           int clients) {
  std::atomic<long> answered{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    workers.emplace_back([&] {
      auto client = keep_alive_client(port);
      while (seconds_since(start) < kSecondsPerRun) {
        const auto result = client->Get(path, headers);
        if (!result || result->status != 200) {
          failed = true;
          return;
        }
        ++answered;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double elapsed = seconds_since(start);
  if (failed) std::fprintf(stderr, "warning: a request to %s failed\n", path.c_str());
  return static_cast<double>(answered.load()) / elapsed;
}

Answer fetch(int port, const std::string& path, const httplib::Headers& headers) {
  const auto result = keep_alive_client(port)->Get(path, headers);
  if (!result || result->status != 200) return {};
  Answer answer{result->body, result->get_header_value("Content-Type"), {}};
  for (const auto& header : result->headers) {
    if (!is_framing_header(header.first)) answer.headers.insert(header);
  }
  return answer;
}

// The floor: cpp-httplib alone, configured like the engine's transport, answering each path
// (its query aside) with the engine's body; with `same_headers` also with the engine's own
// headers (one request id for every answer), so that it sends the bytes the engine sends.
// With `health_work`, /health runs it before it answers.
class BareServer {
 public:
  BareServer(const std::vector<std::pair<std::string, Answer>>& answers, bool same_headers,
             std::function<void()> health_work = nullptr) {
    const ondara::sidecar::http::ServerOptions options;
    const auto threads = static_cast<std::size_t>(options.thread_count);
    // cpp-httplib takes ownership of the task queue it is handed.
    server_.new_task_queue = [threads] {
      return std::make_unique<httplib::ThreadPool>(threads).release();
    };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(kKeepAliveMaxCount);
    server_.set_keep_alive_timeout(options.keep_alive_timeout_seconds);
    for (const auto& [path, answer] : answers) {
      const std::string route = path.substr(0, path.find('?'));
      std::function<void()> work = route == "/health" ? health_work : nullptr;
      server_.Get(route, [answer, same_headers, work](const httplib::Request&,
                                                      httplib::Response& response) {
        if (work) work();
        if (same_headers) response.headers = answer.headers;
        response.set_content(answer.body, answer.content_type.c_str());
      });
    }
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens once bound: connections wait in its backlog until the loop accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// What /health reads of the job store: the queued and processing jobs of the model tasks, read
// under one lock as the job manager reads them.
class HealthJobRead {
 public:
  explicit HealthJobRead(const std::filesystem::path& database) : store_(database) {}
  void operator()() {
    static const std::optional<std::set<std::string>> tasks = std::set<std::string>{
        "tts.speech",     "tts.speech_generation",      "tts.audiobook",   "tts.voice_design",
        "stt.transcribe", "stt.diagnostics.real_model", "audio.voice_swap"};
    static const std::optional<std::set<std::string>> statuses = std::set<std::string>{
        ondara::sidecar::jobs::JobStatus::QUEUED, ondara::sidecar::jobs::JobStatus::PROCESSING};
    ondara::sidecar::persistence::JobMap records;
    {
      std::lock_guard guard(mutex_);
      records = store_.load_filtered_jobs(tasks, statuses);
    }
  }

 private:
  ondara::sidecar::persistence::StateStore store_;
  std::mutex mutex_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  std::vector<double> engine;
  std::vector<double> floor;
  std::vector<double> ratio;
};

// Rounds of one engine run and one floor run, each round starting with the other of the two.
Figures measure(int engine_port, int floor_port, const std::string& path,
                const httplib::Headers& headers, int clients) {
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    double ours = 0;
    double floor = 0;
    if (round % 2 == 0) {
      ours = requests_per_second(engine_port, path, headers, clients);
      floor = requests_per_second(floor_port, path, headers, clients);
    } else {
      floor = requests_per_second(floor_port, path, headers, clients);
      ours = requests_per_second(engine_port, path, headers, clients);
    }
    figures.engine.push_back(ours);
    figures.floor.push_back(floor);
    figures.ratio.push_back(floor > 0 ? ours / floor : 0.0);
  }
  return figures;
}

void report_start_time(TempEngineHome& home) {
  std::vector<double> times;
  for (int run = 0; run < kStartRuns; ++run) {
    const auto start = Clock::now();
    EngineProcess engine(home.engine_environment(), home.output_file("start"));
    if (!engine.wait_healthy()) {
      std::fprintf(stderr, "engine did not become healthy:\n%s\n", engine.output().c_str());
      return;
    }
    times.push_back(seconds_since(start) * 1000.0);
    engine.stop();
  }
  std::printf("start to healthy /health: median %.1f ms over %d starts (min %.1f, max %.1f)\n",
              median(times), kStartRuns, *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
}

// A cold catalogue folder size (its kept sizes dropped before each run) of kSizedFiles files in
// nested folders, beside `du -sb` of the same folder.
constexpr int kSizedFiles = 2000;

void report_cold_directory_size(const std::filesystem::path& folder) {
  for (int n = 0; n < kSizedFiles; ++n) {
    const auto file =
        folder / ("shard-" + std::to_string(n % 20)) / ("part-" + std::to_string(n) + ".bin");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(64 + n % 512, 'w');
  }
  std::int64_t bytes = 0;
  const auto sized = ondara::bench::alternate(
      kRounds * 3,
      [&] {
        ondara::sidecar::catalog::invalidate_directory_size_cache();
        const auto start = Clock::now();
        bytes = ondara::sidecar::catalog::_directory_size(folder);
        return ondara::bench::ms_since(start);
      },
      [&] {
        const std::string command = "du -sb '" + folder.string() + "' >/dev/null 2>&1";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "du failed\n");
        return ondara::bench::ms_since(start);
      });
  std::printf("cold folder size of %d files (%lld bytes): %.2f ms, du -sb %.2f ms, ratio %.2f\n",
              kSizedFiles, static_cast<long long>(bytes), sized.ours, sized.floor, sized.ratio);
  ondara::bench::report_row({"cold folder size / du -sb, 2,000 files", sized.ours, sized.floor,
                             sized.ratio, "<= 1.5", sized.ratio <= 1.5});
}

}  // namespace

int main() {
  TempEngineHome home;
  if (std::getenv("ONDARA_BENCH_LOAD") == nullptr) report_start_time(home);

  EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not become healthy:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  const ondara::test::EngineClient token_reader(port, home.token_file());
  const httplib::Headers authorised = {
      {"X-Ondara-Token", token_reader.current_token().value_or("")}};
  const std::vector<std::pair<std::string, httplib::Headers>> paths = {
      {"/health", {}}, {"/v1/models", authorised}, {"/agent/manifest?view=slim", authorised}};
  std::vector<std::pair<std::string, Answer>> answers;
  // The first answers warm the engine's folder-size cache.
  for (const auto& [path, headers] : paths) answers.emplace_back(path, fetch(port, path, headers));
  BareServer bare(answers, false);
  BareServer same_bytes(answers, true);
  HealthJobRead health_read(home.database_file());
  BareServer health_floor(answers, false, [&health_read] { health_read(); });

  // ONDARA_BENCH_LOAD="<path> <clients> <seconds>" only loads the engine, for a profiler.
  if (const char* load = std::getenv("ONDARA_BENCH_LOAD")) {
    char path[256] = {};
    int clients = 1;
    double seconds = 10;
    if (std::sscanf(load, "%255s %d %lf", path, &clients, &seconds) >= 1) {
      std::printf("pid %d\n", engine.pid());
      std::fflush(stdout);
      const httplib::Headers headers =
          std::string(path) == "/health" ? httplib::Headers{} : authorised;
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      while (Clock::now() < end) {
        std::printf("%s %d clients: %.0f rps\n", path, clients,
                    requests_per_second(port, path, headers, clients));
      }
    }
    engine.stop();
    return 0;
  }

  std::printf("%-26s %7s %12s %12s %7s  (medians of %d alternating rounds; ratio range)\n", "path",
              "clients", "engine rps", "floor rps", "ratio", kRounds);
  for (const auto& [path, headers] : paths) {
    for (int clients : {1, 32}) {
      const bool health = path == "/health";
      if (health) {
        const Figures plain = measure(port, bare.port(), path, headers, clients);
        std::printf("%-26s %7d %12.0f %12.0f %7.2f  (bare floor, no job store read)\n",
                    path.c_str(), clients, median(plain.engine), median(plain.floor),
                    median(plain.ratio));
      }
      const Figures figures =
          measure(port, health ? health_floor.port() : bare.port(), path, headers, clients);
      const double ours = median(figures.engine);
      const double floor = median(figures.floor);
      const double ratio = median(figures.ratio);
      const auto [lowest, highest] =
          std::minmax_element(figures.ratio.begin(), figures.ratio.end());
      std::printf("%-26s %7d %12.0f %12.0f %7.2f (%.2f-%.2f)", path.c_str(), clients, ours, floor,
                  ratio, *lowest, *highest);
      if (path == "/health") {
        std::printf("  layers cost %.0f %% (budget %.0f %%)%s", (1.0 - ratio) * 100.0,
                    kHealthBudget * 100.0, 1.0 - ratio <= kHealthBudget ? "" : "  OVER BUDGET");
      }
      std::printf("\n");
      char figure[64];
      std::snprintf(figure, sizeof figure, "GET %s rps, %d client%s", path.c_str(), clients,
                    clients == 1 ? "" : "s");
      // The catalogue and the manifest are built anew at every request, folder walks included,
      // so a server that only sends their bytes sets them no aim; their rows are figures.
      if (health) {
        ondara::bench::report_row({figure, ours, floor, ratio, ">= 0.8", ratio >= 0.8});
      } else {
        ondara::bench::report_row({figure, ours, floor, ratio, "none (built per request)", true});
      }
      if (path == "/v1/models" && clients == 32) {
        const Figures exact = measure(port, same_bytes.port(), path, headers, clients);
        const double exact_ratio = median(exact.ratio);
        std::printf("%-26s %7d %12.0f %12.0f %7.2f  (floor sends the engine's headers too)\n",
                    path.c_str(), clients, median(exact.engine), median(exact.floor), exact_ratio);
        ondara::bench::report_row({std::string(figure) + ", same-bytes floor", median(exact.engine),
                                   median(exact.floor), exact_ratio, "none (built per request)",
                                   true});
      }
    }
  }
  engine.stop();
  report_cold_directory_size(home.root() / "size-bench");
  return 0;
}
