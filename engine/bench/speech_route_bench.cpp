// POST /v1/audio/speech on the engine binary (HTTP, validation, generation, WAV encoding, artifact
// registration) for a 200-character sentence, beside the stand-in runtime's generate called
// directly in this process on the same text (the floor); then the engine's resident memory after
// 200 requests. Prints figures; asserts nothing.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimedRuns = 15;
constexpr int kMemoryRequests = 200;
constexpr double kShareBudget = 1.05;
constexpr double kFixedBudgetMs = 5.0;

const std::string kText =
    "The harbour lights were glowing softly over the calm water while the last ferry of the "
    "evening slipped past the breakwater and the town settled into a quiet, unhurried night. A "
    "lone gull called twice.";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const nlohmann::ordered_json kSnapshotConfig = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// "VmHWM" / "VmRSS" of a process in KiB; -1 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double floor_ms(const fs::path& snapshot) {
  auto model = ondara::model_runtime::load_speech_model("qwen3_tts", snapshot);
  std::vector<double> runs;
  for (int i = 0; i < kTimedRuns + 2; ++i) {
    const auto start = Clock::now();
    ondara::model_runtime::SpeechOptions options;
    options.text = kText;
    auto stream = model->generate(ondara::model_runtime::SpeechOperation::generate, options);
    while (stream.next()) {
    }
    if (i >= 2) runs.push_back(ms_since(start));
  }
  return median(runs);
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const fs::path snapshot = ondara::test::write_snapshot(
      home.root() / "model-cache", ondara::test::kQwen3BaseRepo, kSnapshotConfig);
  const int port = ondara::test::free_loopback_port();
  auto environment = home.engine_environment(port);
  environment["ONDARA_MODEL_CACHE_ROOT"] = (home.root() / "model-cache").string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy(port)) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  ondara::test::EngineClient client(port, home.token_file());
  const std::string body = nlohmann::json{{"input", kText}}.dump();
  const auto speak = [&] {
    const auto result = client.post("/v1/audio/speech", body);
    return result && result->status == 200;
  };

  std::vector<double> route_runs;
  for (int i = 0; i < kTimedRuns + 2; ++i) {
    const auto start = Clock::now();
    if (!speak()) {
      std::fprintf(stderr, "a speech request failed\n");
      return 1;
    }
    if (i >= 2) route_runs.push_back(ms_since(start));
  }
  const double route = median(route_runs);
  const double floor = floor_ms(snapshot);
  const double budget = kShareBudget * floor + kFixedBudgetMs;
  std::printf("speech route (%zu chars): %.2f ms median; runtime generate floor: %.2f ms\n",
              kText.size(), route, floor);
  std::printf("budget 1.05 x floor + 5 ms = %.2f ms: %s\n", budget,
              route <= budget ? "within" : "OVER");

  std::printf("engine RSS after %d requests: %ld KiB\n", kTimedRuns + 2,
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
