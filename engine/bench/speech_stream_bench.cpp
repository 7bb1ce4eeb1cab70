// POST /v1/audio/speech/stream on the engine binary for a 400-character text: the time to the
// first audio_chunk frame and to the completed frame, beside the stand-in runtime's own time to
// its first streamed record, called directly in this process (the floor: for the first
// auto-segmentation chunk, which the engine speaks first, and for the whole text). Prints the
// ratios and whether the first chunk arrives within the floor + 50 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bench_timing.hpp"
#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/speech/speech_chunker.hpp"
#include "support/raw_http.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirstChunkRun = "BM_StreamFirstChunk";
constexpr const char* kCompletedRun = "BM_StreamCompleted";
constexpr const char* kFloorRun = "BM_RuntimeFirstChunk";
constexpr const char* kWholeTextRun = "BM_RuntimeFirstChunkWholeText";
constexpr double kFirstChunkAllowanceSeconds = 0.050;

const std::string kText =
    "The harbour lights were glowing softly over the calm water while the last ferry of the "
    "evening slipped past the breakwater and the town settled into a quiet, unhurried night. A "
    "lone gull called twice above the empty quay, and somewhere up the hill a door closed. The "
    "fishermen had long since gone home, their boats rocking gently at the moorings, nets folded "
    "and lamps put out for the long night now.";

const nlohmann::ordered_json kSnapshotConfig = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One engine for the whole run, over one fixture snapshot.
class BenchEngine {
 public:
  BenchEngine()
      : snapshot_(ondara::test::write_snapshot(home_.root() / "model-cache",
                                               ondara::test::kQwen3BaseRepo, kSnapshotConfig)) {
    auto environment = home_.engine_environment();
    environment["ONDARA_MODEL_CACHE_ROOT"] = (home_.root() / "model-cache").string();
    engine_ =
        std::make_unique<ondara::test::EngineProcess>(environment, home_.output_file("engine"));
    healthy_ = static_cast<bool>(engine_->wait_healthy());
    port_ = engine_->port();
  }
  ~BenchEngine() { engine_->stop(); }

  bool healthy() const { return healthy_; }
  const fs::path& snapshot() const { return snapshot_; }

  // Opens a stream; the connection stands after the request was sent.
  std::unique_ptr<ondara::test::RawConnection> post_stream() {
    const std::string body = nlohmann::json{{"input", kText}, {"preview_only", true}}.dump();
    ondara::test::EngineClient client(port_, home_.token_file());
    const ondara::test::HeaderList headers = {{"Host", ondara::test::loopback_host(port_)},
                                              {"X-Ondara-Token", *client.current_token()},
                                              {"Content-Type", "application/json"},
                                              {"Content-Length", std::to_string(body.size())}};
    auto connection = std::make_unique<ondara::test::RawConnection>(port_);
    connection->send(ondara::test::build_request("POST", "/v1/audio/speech/stream", headers, body));
    return connection;
  }

 private:
  ondara::test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  fs::path snapshot_;
  std::unique_ptr<ondara::test::EngineProcess> engine_;
  bool healthy_ = false;
};

BenchEngine& engine() {
  static BenchEngine instance;
  return instance;
}

// Times from sending the request to the first "audio_chunk" frame and to "completed".
struct StreamTimes {
  double first_chunk = 0.0;
  double completed = 0.0;
};

std::optional<StreamTimes> time_stream() {
  const auto start = Clock::now();
  auto connection = engine().post_stream();
  if (connection->read_head().status != 200) return std::nullopt;
  StreamTimes times;
  std::string buffer;
  while (auto chunk = connection->read_chunk()) {
    buffer += *chunk;
    if (times.first_chunk == 0.0 && buffer.find("event: audio_chunk\n") != std::string::npos) {
      times.first_chunk = seconds_since(start);
    }
    if (buffer.find("event: completed\n") != std::string::npos) {
      times.completed = seconds_since(start);
      return times;
    }
    if (buffer.find("event: error\n") != std::string::npos) return std::nullopt;
    // Keep only what may hold the start of a frame not yet seen whole.
    if (buffer.size() > 64) buffer.erase(0, buffer.size() - 64);
  }
  return std::nullopt;
}

void run_stream_bench(benchmark::State& state, double StreamTimes::*measure) {
  if (!engine().healthy()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  for (auto _ : state) {
    const auto times = time_stream();
    if (!times) {
      state.SkipWithError("a stream failed");
      return;
    }
    state.SetIterationTime((*times).*measure);
  }
}

void BM_StreamFirstChunk(benchmark::State& state) {
  run_stream_bench(state, &StreamTimes::first_chunk);
}

void BM_StreamCompleted(benchmark::State& state) {
  run_stream_bench(state, &StreamTimes::completed);
}

// The runtime's streamed generation of `text` up to its first record.
void runtime_first_chunk(benchmark::State& state, const std::string& text) {
  auto model = ondara::model_runtime::load_speech_model("qwen3_tts", engine().snapshot());
  for (auto _ : state) {
    const auto start = Clock::now();
    ondara::model_runtime::SpeechOptions options;
    options.text = text;
    options.lang_code = "auto";  // what the Qwen3-TTS adapter passes without a language
    options.stream = true;
    auto stream = model->generate(ondara::model_runtime::SpeechOperation::generate, options);
    benchmark::DoNotOptimize(stream.next());
    state.SetIterationTime(seconds_since(start));
  }
}

// The floor: the engine splits the text at the stored chunk length (200 characters by default)
// and streams the first chunk's model run first, so the floor is the runtime's first record for
// that chunk.
void BM_RuntimeFirstChunk(benchmark::State& state) {
  const auto chunks = ondara::sidecar::speech_chunker::split_speech_long_text(
      kText, ondara::sidecar::speech_chunker::SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS);
  runtime_first_chunk(state, chunks.front());
}

// For comparison: the whole text in one model run.
void BM_RuntimeFirstChunkWholeText(benchmark::State& state) { runtime_first_chunk(state, kText); }

BENCHMARK(BM_StreamFirstChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamCompleted)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RuntimeFirstChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RuntimeFirstChunkWholeText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto first = runs.seconds_per_iteration(kFirstChunkRun);
    const auto completed = runs.seconds_per_iteration(kCompletedRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    const auto whole = runs.seconds_per_iteration(kWholeTextRun);
    if (!first || !completed || !floor) return;
    std::printf(
        "%zu-character stream: first audio_chunk %.2f ms, completed %.2f ms; runtime first "
        "chunk (floor, first segment) %.2f ms\n",
        kText.size(), *first * 1e3, *completed * 1e3, *floor * 1e3);
    if (whole) std::printf("runtime first chunk for the whole text: %.2f ms\n", *whole * 1e3);
    std::printf("ratio first chunk / floor %.2f, completed / floor %.2f\n", *first / *floor,
                *completed / *floor);
    const double budget = *floor + kFirstChunkAllowanceSeconds;
    std::printf("target floor + 50 ms = %.2f ms: %s\n", budget * 1e3,
                *first <= budget ? "within" : "OVER");
  });
}
