// Kokoro, VoxCPM and OmniVoice: each adapter's generate on a 200-character sentence beside the
// stand-in model's own call on it (the floor; aim: at most 1.05 x floor + 5 ms), then a first and
// a second Japanese dictionary preparation (the second hashes nothing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_timing.hpp"
#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/kanji_lexicon.hpp"
#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/adapters/polyglot_speech.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;
namespace runtime = ondara::model_runtime;

const std::string kSentence =
    "The quiet harbour lights were glowing softly over the calm water while the last ferry of "
    "the evening turned slowly toward the pier, and a few late travellers waited on the stones.";

// A temporary folder for the run, removed at exit.
const fs::path& scratch() {
  static const fs::path folder = [] {
    // mkdtemp fills in the six X in place, so it needs this writable buffer. The lambda runs once,
    // on the first call, and later calls get the same folder.
    std::string name = (fs::temp_directory_path() / "od-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(scratch()); });
    return fs::path(name);
  }();
  return folder;
}

// A stand-in snapshot of `family` in the scratch folder.
fs::path snapshot(const std::string& family) {
  // The adapter and the model benchmark of a family both come here, and the library may call each
  // more than once. An existing folder is accepted and the files are rewritten with the same
  // contents, so both sides load the same snapshot.
  const fs::path folder = scratch() / family;
  fs::create_directories(folder / "voices");
  std::ofstream(folder / "config.json")
      << R"({"family": ")" << family << R"(", "sample_rate": 24000})";
  std::ofstream(folder / "model.safetensors") << std::string(4096, '\1');
  std::ofstream(folder / "voices" / "af_heart.safetensors") << "voice";
  return folder;
}

adapters::TTSRequest request() {
  return adapters::TTSRequest(kSentence, "x", "default", "wav", 1.0, {.language = "en"});
}

template <class Call>
void run(benchmark::State& state, Call call) {
  // One call before the timed loop keeps first-use work out of the figure, and an exception from
  // it becomes a skipped benchmark instead of ending the program.
  try {
    call();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) call();
}

void BM_KokoroAdapter(benchmark::State& state) {
  auto adapter = std::make_shared<adapters::MLXAudioKokoroTTSAdapter>(adapters::KokoroConfig{
      .model = snapshot("kokoro").string(), .voice = "af_heart", .lang_code = "a"});
  // The adapter's event lines go to /dev/null while it runs, so they do not drown the report.
  std::fflush(stdout);
  // The flush above sends earlier report text to the real stdout. This copy of the descriptor is
  // the way back once dup2 has replaced it.
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  // A first call that throws is caught inside run, so control still reaches the lines that restore
  // stdout.
  run(state, [&] { benchmark::DoNotOptimize(adapter->generate(request())); });
  // Flushed while stdout still points at /dev/null; text left in the buffer would come out in the
  // report after the switch back.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
}
BENCHMARK(BM_KokoroAdapter)->Unit(benchmark::kMillisecond);

void BM_KokoroModel(benchmark::State& state) {
  auto model = runtime::load_kokoro_model(snapshot("kokoro"));
  // Voice and language code repeat the adapter's configuration above, so the two figures are for
  // the same synthesis.
  run(state, [&] { benchmark::DoNotOptimize(model->generate({kSentence, "af_heart", 1.0, "a"})); });
}
BENCHMARK(BM_KokoroModel)->Unit(benchmark::kMillisecond);

void BM_VoxCPMAdapter(benchmark::State& state) {
  auto adapter = std::make_shared<adapters::MLXVoxCPMSpeechAdapter>(
      adapters::MLXVoxCPMConfig{.model = snapshot("voxcpm").string()});
  run(state, [&] { benchmark::DoNotOptimize(adapter->generate(request())); });
}
BENCHMARK(BM_VoxCPMAdapter)->Unit(benchmark::kMillisecond);

void BM_VoxCPMModel(benchmark::State& state) {
  auto model = runtime::load_voxcpm_model(snapshot("voxcpm"));
  // Filled once, outside the timed loop, while the adapter side builds a new request on each call;
  // that cost counts towards the adapter.
  runtime::VoxCPMOptions options;
  options.text = kSentence;
  run(state, [&] { benchmark::DoNotOptimize(model->generate(options)); });
}
BENCHMARK(BM_VoxCPMModel)->Unit(benchmark::kMillisecond);

void BM_OmniVoiceAdapter(benchmark::State& state) {
  auto adapter = std::make_shared<adapters::MLXOmniVoiceSpeechAdapter>(
      adapters::MLXOmniVoiceConfig{.model = snapshot("omnivoice").string()});
  run(state, [&] { benchmark::DoNotOptimize(adapter->generate(request())); });
}
BENCHMARK(BM_OmniVoiceAdapter)->Unit(benchmark::kMillisecond);

void BM_OmniVoiceModel(benchmark::State& state) {
  auto model = runtime::load_omnivoice_model(snapshot("omnivoice"));
  runtime::OmniVoiceOptions options;
  options.text = kSentence;
  options.language = "en";
  options.instruct = "None";
  run(state, [&] { benchmark::DoNotOptimize(model->generate(options)); });
}
BENCHMARK(BM_OmniVoiceModel)->Unit(benchmark::kMillisecond);

// Two preparations of the packed dictionary in a fresh cache folder.
void print_kanji_lexicon() {
  ::setenv("ONDARA_CACHE_DIR", (scratch() / "cache").c_str(), 1);
  ::unsetenv("ONDARA_KANJI_LEXICON_DIR");
  // The rounds share one cache folder, so the second finds what the first left. digests_computed
  // is a running total, so each round prints the difference: 3 before and 10 after would print 7.
  for (const char* round : {"first", "second"}) {
    const std::int64_t hashed = adapters::detail::digests_computed();
    const auto start = std::chrono::steady_clock::now();
    try {
      adapters::prepare_kanji_lexicon();
    } catch (const ondara::sidecar::OndaraError& error) {
      std::printf("prepare_kanji_lexicon failed: %s\n", error.message().c_str());
      return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s prepare_kanji_lexicon: %.1f ms, %lld files hashed\n", round, ms,
                static_cast<long long>(adapters::detail::digests_computed() - hashed));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    for (const char* family : {"Kokoro", "VoxCPM", "OmniVoice"}) {
      // These names must match the benchmark functions, such as BM_KokoroAdapter. A missing time,
      // as after a rename, drops the family's line without a message.
      const auto adapter = runs.seconds_per_iteration(std::string("BM_") + family + "Adapter");
      const auto model = runs.seconds_per_iteration(std::string("BM_") + family + "Model");
      if (!adapter || !model) continue;
      // In seconds: a 100 ms model allows 105 + 5 = 110 ms, a 2 ms model 7.1 ms. A fast model can
      // therefore show 3.000x and still be ok.
      const double budget = *model * 1.05 + 0.005;
      std::printf("%s: adapter %.2f ms, model %.2f ms, %.3fx (aim: <= %.2f ms) %s\n", family,
                  *adapter * 1e3, *model * 1e3, *adapter / *model, budget * 1e3,
                  *adapter <= budget ? "ok" : "over");
    }
    print_kanji_lexicon();
  });
}
