// The Qwen3-ASR window road on a 250 s recording: the adapter's own work (slicing, staging,
// mapping, repair, merging) beside the stand-in runtime's decoding, recognition and alignment
// in the same run; and the unit repair for 2,000 and 20,000 units.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "support/engine_home.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

using namespace ondara::sidecar;
using adapters::Qwen3ListenAdapter;
using adapters::TranscriptSegment;
using Clock = std::chrono::steady_clock;

// The library appends a slash and the argument to the function's name, so these strings must
// change together with the Arg values at the registration.
constexpr const char* kRepair2k = "BM_RepairUnits/2000";
constexpr const char* kRepair20k = "BM_RepairUnits/20000";

// Filled by the wrappers and the benchmark, read by main after the runs. Either one still at 0
// means there is no complete measurement, and main leaves that line out.
double runtime_seconds = 0.0;  // time spent inside the runtime during the window road
double road_seconds = 0.0;

// A model that times the runtime's own work.
class TimedModel final : public ondara::model_runtime::stt::Qwen3Model {
 public:
  explicit TimedModel(adapters::Qwen3ModelPtr inner) : inner_(std::move(inner)) {}
  std::string family() const override { return inner_->family(); }
  // Passes the call through unchanged and adds its duration to the shared total. If the inner
  // model throws, nothing is added and the exception goes on to the caller.
  ondara::model_runtime::LooseValue generate(
      const ondara::model_runtime::stt::Waveform& audio,
      const ondara::model_runtime::stt::GenerateOptions& options) override {
    const auto start = Clock::now();
    auto result = inner_->generate(audio, options);
    runtime_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  }

 private:
  adapters::Qwen3ModelPtr inner_;
};

adapters::Qwen3Runtime timed_runtime() {
  adapters::Qwen3Runtime runtime = adapters::stand_in_qwen3_runtime();
  auto load = runtime.load_model;
  runtime.load_model = [load](const std::string& source) -> adapters::Qwen3ModelPtr {
    return std::make_shared<TimedModel>(load(source));
  };
  auto decode = runtime.load_audio;
  runtime.load_audio = [decode](const std::string& path) {
    const auto start = Clock::now();
    auto waveform = decode(path);
    runtime_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return waveform;
  };
  return runtime;
}

// About 250 s of speech: sentences with a quiet pause after each.
std::string recording() {
  const std::vector<std::string> sentences = {
      "Hello world. Open the door and turn on the light.",
      "The morning train left the station on time.",
      "Many people were reading the news on their phones.",
      "Outside the window the fields were green and wide.",
      "After an hour the train stopped in a quiet town.",
  };
  std::vector<std::string> story;
  // Each of the five sentences comes 11 times.
  for (std::size_t i = 0; i < 55; ++i) story.push_back(sentences[i % sentences.size()]);
  return ondara::test::spoken_sentences_wav(story, 1.0);
}

void BM_WindowRoad250s(benchmark::State& state) {
  ondara::test::TempEngineHome home;
  ondara::test::ScopedEnvironment environment(home.environment());
  const auto snapshot = [&](const char* name, const char* family) {
    const auto folder = home.root() / name;
    ondara::test::write_whisper_snapshot({}, folder.string(), {{"family", family}});
    return folder.string();
  };
  // Installed before the adapter is created and loads its models, so that those loads go through
  // the timing wrappers.
  const adapters::ScopedQwen3Runtime runtime(timed_runtime());
  auto adapter = std::make_shared<Qwen3ListenAdapter>(
      snapshot("asr", "qwen3_asr"), snapshot("aligner", "qwen3_aligner"),
      Qwen3ListenAdapter::DEFAULT_ALIGNMENT_WINDOW_SECONDS);
  const adapters::STTRequest request(recording(), "qwen3-asr");
  // Both models are loaded ahead of the loop to keep loading out of the road's time.
  adapter->_load_model();
  adapter->_load_aligner_model();
  for (auto _ : state) {
    // Cleared at the start of the pass so that the runtime's total and the road's time cover the
    // same work.
    runtime_seconds = 0;
    const auto start = Clock::now();
    try {
      benchmark::DoNotOptimize(adapter->transcribe(request));
    } catch (const std::exception& error) {
      // Returning here leaves road_seconds unset, so main prints no share for a failed run.
      state.SkipWithError(error.what());
      return;
    }
    road_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
}
// One pass is enough, as the runtime and the adapter are compared within the same run.
BENCHMARK(BM_WindowRoad250s)->Unit(benchmark::kSecond)->Iterations(1);

// `count` words of text, every fifth left out by the units.
void BM_RepairUnits(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> words = {"open", "the", "door,", "turn", "on", "light."};
  std::string text;
  std::vector<TranscriptSegment> units;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& word = words[i % words.size()];
    text += (i > 0 ? " " : "") + word;
    // Skips the unit but not the word: 2,000 words give 1,600 units. The six words and the step of
    // five do not line up, so the missing word varies: first "on", then "turn", then "door,".
    if (i % 5 == 4) continue;
    // Each word has a 0.3 s slot and fills 0.25 s of it. A skipped word leaves its slot open: word
    // 3 ends at 1.15 s, word 4 is missing and word 5 starts at 1.5 s.
    const double start = 0.3 * static_cast<double>(i);
    units.emplace_back(
        static_cast<std::int64_t>(i), start, start + 0.25,
        Qwen3ListenAdapter::_normalized_match_text(word),
        adapters::TranscriptSegmentOptions{.timing_origin = adapters::TimingOrigin::model});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Qwen3ListenAdapter::_repair_units_against_original_text(
        units, text, 0.3 * static_cast<double>(count)));
  }
}
BENCHMARK(BM_RepairUnits)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    if (road_seconds > 0 && runtime_seconds > 0) {
      // The runtime's calls happen inside the road's time, so the rest is the adapter's. A road of
      // 10.4 s with 10.0 s in the runtime leaves 0.4 s, printed as 4.00%.
      const double own = road_seconds - runtime_seconds;
      std::printf(
          "window road, 250 s: runtime %.2f s, adapter's own work %.3f s = %.2f%% of the "
          "runtime's (target: below 5%%)\n",
          runtime_seconds, own, 100.0 * own / runtime_seconds);
    }
    const auto small = runs.seconds_per_iteration(kRepair2k);
    const auto large = runs.seconds_per_iteration(kRepair20k);
    // Ten times the units should take about ten times as long if the repair is linear; quadratic
    // work would come near 100, far over the limit of 12. Both timings are needed, so a run
    // filtered to one size prints nothing.
    if (small && large) {
      std::printf(
          "repair: 2,000 units %.3f ms, 20,000 units %.3f ms, ratio %.1f (target: at "
          "most 12)\n",
          *small * 1000, *large * 1000, *large / *small);
    }
  });
}
