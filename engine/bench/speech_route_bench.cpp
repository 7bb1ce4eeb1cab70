// POST /v1/audio/speech on the engine binary (HTTP, validation, generation, WAV encoding, durable
// artifact publication and registration) for a 200-character sentence, beside the floor: the
// stand-in runtime's generate called directly in this process on the same text, followed by one
// durable publication of the answer's bytes on the artifact disk (written, fsynced, renamed,
// folder fsynced), in alternating rounds; then the engine's resident memory after 200 requests.
// Prints figures; asserts nothing.

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "model_runtime/model_runtime.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Enough rounds that a figure met in one run is met in the next on a shared machine.
constexpr int kRounds = 12;
constexpr int kRunsPerRound = 5;
constexpr int kMemoryRequests = 200;
constexpr double kShareBudget = 1.05;
constexpr double kFixedBudgetMs = 5.0;

const std::string kText =
    "The harbour lights were glowing softly over the calm water while the last ferry of the "
    "evening slipped past the breakwater and the town settled into a quiet, unhurried night. A "
    "lone gull called twice.";

using ondara::bench::ms_since;

const nlohmann::ordered_json kSnapshotConfig = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};

// "VmHWM" / "VmRSS" of a process in KiB; -1 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double generate_ms(ondara::model_runtime::SpeechModel& model) {
  const auto start = Clock::now();
  ondara::model_runtime::SpeechOptions options;
  options.text = kText;
  auto stream = model.generate(ondara::model_runtime::SpeechOperation::generate, options);
  while (stream.next()) {
  }
  return ms_since(start);
}

// The disk's own cost of publishing an artifact of `size` bytes in `folder` durably, as an atomic
// write must: a new temporary file written and fsynced, renamed to its name, then the folder
// fsynced for the name. One run, in ms; absent when a step fails.
std::optional<double> publication_sync_ms(const fs::path& folder, std::size_t size, int run) {
  const std::string bytes(size, 'x');
  const fs::path temporary = folder / (".fsync-probe-" + std::to_string(run) + ".tmp");
  const fs::path file = folder / ("fsync-probe-" + std::to_string(run));
  const auto start = Clock::now();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
  ::close(fd);
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool published = written && ::rename(temporary.c_str(), file.c_str()) == 0 &&
                         folder_fd >= 0 && ::fsync(folder_fd) == 0;
  if (folder_fd >= 0) ::close(folder_fd);
  const double ms = ms_since(start);
  std::error_code ignored;
  fs::remove(temporary, ignored);
  fs::remove(file, ignored);
  if (!published) return std::nullopt;
  return ms;
}

// The value a quarter of the way up, for the spread beside a median.
double quartile(std::vector<double> values, int which) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() * static_cast<std::size_t>(which) / 4];
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const fs::path snapshot = ondara::test::write_snapshot(
      home.root() / "model-cache", ondara::test::kQwen3BaseRepo, kSnapshotConfig);
  auto environment = home.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = (home.root() / "model-cache").string();
  // The allocator's settings reach the engine, to tell its share of the route's cost.
  if (const char* tunables = std::getenv("GLIBC_TUNABLES")) {
    environment["GLIBC_TUNABLES"] = tunables;
  }
  // The engine's timed stages, to tell where the route's time beyond the floor goes.
  if (const char* trace = std::getenv("ONDARA_PERFORMANCE_TRACE")) {
    environment["ONDARA_PERFORMANCE_TRACE"] = trace;
  }
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  const std::string body = nlohmann::json{{"input", kText}}.dump();
  std::size_t artifact_bytes = 0;
  const auto speak = [&] {
    const auto result = client.post("/v1/audio/speech", body);
    if (!result || result->status != 200) return false;
    artifact_bytes = result->body.size();
    return true;
  };

  auto model = ondara::model_runtime::load_speech_model("qwen3_tts", snapshot);
  for (int i = 0; i < 2; ++i) {  // warm-up of both
    if (!speak()) {
      std::fprintf(stderr, "a speech request failed\n");
      return 1;
    }
    generate_ms(*model);
  }
  std::vector<double> generations, syncs;
  int probe = 0;
  const auto timed = ondara::bench::alternating_medians(
      kRounds, kRunsPerRound,
      [&]() -> std::optional<double> {
        const auto start = Clock::now();
        if (!speak()) return std::nullopt;
        return ms_since(start);
      },
      [&] {
        const double generation = generate_ms(*model);
        const auto sync = publication_sync_ms(home.artifact_dir(), artifact_bytes, ++probe);
        generations.push_back(generation);
        if (sync) syncs.push_back(*sync);
        return generation + sync.value_or(0.0);
      });
  if (!timed) {
    std::fprintf(stderr, "a speech request failed\n");
    return 1;
  }
  const double route = timed->ours;
  const double floor = timed->floor;
  const double sync = ondara::bench::median(syncs);
  const double generation = ondara::bench::median(generations);
  const auto budget_for = [](double floor_ms) { return kShareBudget * floor_ms + kFixedBudgetMs; };
  const double budget = budget_for(floor);
  // The aim is judged round by round (route beside its own round's floor), then the median of
  // the rounds: a shift of load between rounds moves both figures of a round together.
  std::vector<double> ratios, margins;
  for (std::size_t r = 0; r < timed->round_ours.size(); ++r) {
    ratios.push_back(timed->round_ours[r] / timed->round_floor[r]);
    margins.push_back(budget_for(timed->round_floor[r]) - timed->round_ours[r]);
  }
  const double ratio = ondara::bench::median(ratios);
  const double margin = ondara::bench::median(margins);
  std::printf(
      "speech route (%zu chars): %.2f ms median (quartiles %.2f-%.2f); floor (generate + one "
      "durable write): %.2f ms (%.2f-%.2f); medians of %d alternating rounds of %d\n",
      kText.size(), route, quartile(timed->ours_runs, 1), quartile(timed->ours_runs, 3), floor,
      quartile(timed->floor_runs, 1), quartile(timed->floor_runs, 3), kRounds, kRunsPerRound);
  std::printf(
      "floor parts: runtime generate %.2f ms median (%.2f-%.2f); a %zu-byte file published on the "
      "artifact disk (written, fsynced, renamed, folder fsynced) %.2f ms median (%.2f-%.2f)\n",
      generation, quartile(generations, 1), quartile(generations, 3), artifact_bytes, sync,
      quartile(syncs, 1), quartile(syncs, 3));
  std::printf(
      "budget 1.05 x floor + 5 ms = %.2f ms at the median floor; round by round: ratio %.2f "
      "(quartiles %.2f-%.2f), %.2f ms to spare (quartiles %.2f-%.2f): %s\n",
      budget, ratio, quartile(ratios, 1), quartile(ratios, 3), margin, quartile(margins, 1),
      quartile(margins, 3), margin >= 0 ? "within" : "OVER");
  ondara::bench::report_row({"POST /v1/audio/speech ms, 200 chars", route, floor, ratio,
                             "<= 1.05 x floor + 5 ms", margin >= 0});

  std::printf("engine RSS after %d requests: %ld KiB\n", kRounds * kRunsPerRound + 2,
              status_kib(engine.pid(), "VmRSS"));
  for (int i = 1; i <= kMemoryRequests; ++i) {
    if (!speak()) {
      std::fprintf(stderr, "a speech request failed\n");
      return 1;
    }
    if (i % 50 == 0) {
      std::printf("  after %d more: RSS %ld KiB, peak %ld KiB\n", i,
                  status_kib(engine.pid(), "VmRSS"), status_kib(engine.pid(), "VmHWM"));
    }
  }
  engine.stop();
  return 0;
}
