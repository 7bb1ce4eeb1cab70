// The OmniVoice worker client's generate of a 200-character sentence (a fresh
// `ondara-sidecar --worker` per call) beside the in-process adapter on the same snapshot (the
// floor); aim: at most floor + 150 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_summary.hpp"
#include "bench_timing.hpp"
#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

// Times the same generate call through two OmniVoice adapters, one that works through a worker and
// one in this process. Both benchmarks call prepare, which builds the scratch folders once and
// sets the environment before an adapter is constructed, then hand their call to run, which
// silences stdout around it. After the runs, main turns the two times into milliseconds and prints
// and reports the comparison.
const std::string kSentence =
    "The quiet harbour lights were glowing softly over the calm water while the last ferry of "
    "the evening turned slowly toward the pier, and a few late travellers waited on the stones.";

// mkdtemp swaps the X's for a unique suffix inside the buffer it is given, so the path is built as
// a mutable string and turned into a path only afterwards.
const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "od-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(scratch()); });
    return fs::path(name);
  }();
  return folder;
}

// The "tts-omnivoice" layer made from the package source, and a snapshot.
std::string prepare() {
  // The static initialiser runs once per process, so both benchmarks get the same snapshot and
  // copy the packages only once. A second copy into the same folders would throw, as fs::copy does
  // not overwrite existing files by default.
  static const std::string snapshot = [] {
    const fs::path layer = scratch() / "runtime" / "omnivoice" / "site-packages";
    fs::create_directories(layer);
    for (const char* package : {"omnivoice", "torch", "torchaudio"}) {
      fs::copy(paths::executable_dir() / "assets" / "runtime-packages" / package, layer / package,
               fs::copy_options::recursive);
    }
    ::setenv("ONDARA_RUNTIME_DIR", (scratch() / "runtime").c_str(), 1);
    ::setenv("ONDARA_MODEL_CACHE_ROOT", (scratch() / "cache").c_str(), 1);
    const fs::path folder = scratch() / "omnivoice-snapshot";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << R"({"family": "omnivoice", "sample_rate": 24000})";
    // Filler bytes, not real weights. Each temporary stream closes at the end of its statement, so
    // the files are complete before the path is returned.
    std::ofstream(folder / "model.safetensors") << std::string(4096, '\1');
    return folder.string();
  }();
  return snapshot;
}

adapters::TTSRequest request() {
  return adapters::TTSRequest(kSentence, "omnivoice", "default", "wav", 1.0, {.language = "en"});
}

template <class Call>
void run(benchmark::State& state, Call call) {
  // The in-process adapter's event lines go to /dev/null while it runs.
  std::fflush(stdout);
  // Keeps the real stdout under a second descriptor so that it can be put back. The flush before
  // it sends text already buffered to the real stdout, not to /dev/null.
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  // An exception must not leave this function, or stdout would stay on /dev/null and the later
  // results would vanish.
  try {
    // One untimed call first, so that first-use costs stay out of the measured loop.
    call();
    for (auto _ : state) call();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  // Flushed before the switch back; otherwise event lines still in the buffer would appear on the
  // real stdout.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
}

void BM_OmniVoiceClient(benchmark::State& state) {
  adapters::OmniVoiceSubprocessTTSAdapter client({.model = prepare()});
  run(state, [&] { benchmark::DoNotOptimize(client.generate(request())); });
}
BENCHMARK(BM_OmniVoiceClient)->Unit(benchmark::kMillisecond);

void BM_OmniVoiceInProcess(benchmark::State& state) {
  adapters::OmniVoiceSpeechAdapter adapter({.model = prepare()});
  run(state, [&] { benchmark::DoNotOptimize(adapter.generate(request())); });
}
BENCHMARK(BM_OmniVoiceInProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto client = runs.seconds_per_iteration("BM_OmniVoiceClient");
    const auto floor = runs.seconds_per_iteration("BM_OmniVoiceInProcess");
    // Without both figures there is nothing to compare, so no row is reported.
    if (!client || !floor) return;
    const double ours_ms = *client * 1e3;
    const double floor_ms = *floor * 1e3;
    std::printf("OmniVoice worker client %.2f ms, in-process adapter %.2f ms (aim: <= %.2f ms)\n",
                ours_ms, floor_ms, floor_ms + 150.0);
    // The aim is an added allowance, so the ratio does not decide it: with a floor of 40 ms, 180
    // ms meets the aim (at most 190 ms) although the ratio is 4.5.
    ondara::bench::report_row({"omnivoice worker generate (ms)", ours_ms, floor_ms,
                               ours_ms / floor_ms, "<= floor + 150 ms",
                               ours_ms <= floor_ms + 150.0});
  });
}
