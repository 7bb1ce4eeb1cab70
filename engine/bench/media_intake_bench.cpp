// The media tool runner: `ffmpeg -version` through run_media_tool on the plain and the
// cancellable road, beside a bare posix_spawn and wait of the same command (the floor). Then the
// pass-through of normalize_media_bytes_to_wav for a 1 MB and a 256 MB 16-bit PCM WAV, which
// must cost a header read and no copy whatever the length. Prints figures; asserts nothing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_timing.hpp"
#include "ondara_sidecar/media/media_intake.hpp"

extern char** environ;

namespace {

using namespace ondara::sidecar;

const char* kFfmpeg = "/usr/bin/ffmpeg";

void bare_spawn() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(kFfmpeg), const_cast<char*>("-version"), nullptr};
  pid_t pid = -1;
  const int failure = posix_spawn(&pid, kFfmpeg, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failure == 0) waitpid(pid, &status, 0);
}

void plain_road() {
  const auto result = media_intake::run_media_tool({kFfmpeg, "-version"});
  benchmark::DoNotOptimize(result.stdout_bytes.data());
}

void cancellable_road() {
  media_intake::MediaToolOptions options;
  options.cancellation_checker = [] { return false; };
  const auto result = media_intake::run_media_tool({kFfmpeg, "-version"}, options);
  benchmark::DoNotOptimize(result.stdout_bytes.data());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The three runs in turn each round, so that a changing machine load touches all alike; the
// counters are the medians in milliseconds.
void BM_ToolRuns(benchmark::State& state) {
  std::vector<double> bare, plain, cancellable;
  const auto timed = [](void (*run)(), std::vector<double>& into) {
    const auto start = std::chrono::steady_clock::now();
    run();
    into.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  };
  for (auto _ : state) {
    timed(bare_spawn, bare);
    timed(plain_road, plain);
    timed(cancellable_road, cancellable);
  }
  state.counters["bare_ms"] = median(bare);
  state.counters["plain_ms"] = median(plain);
  state.counters["cancellable_ms"] = median(cancellable);
  std::printf(
      "ffmpeg -version, medians of %zu rounds: bare spawn %.2f ms, plain road %.2f ms "
      "(+%.2f, aim within 2), cancellable road %.2f ms (+%.2f, aim within 5)\n",
      bare.size(), median(bare), median(plain), median(plain) - median(bare), median(cancellable),
      median(cancellable) - median(bare));
}

std::string pcm16_wav(std::size_t data_bytes) {
  std::string wav(44 + data_bytes, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  wav.replace(0, 4, "RIFF");
  put32(4, static_cast<std::uint32_t>(36 + data_bytes));
  wav.replace(8, 8, "WAVEfmt ");
  put32(16, 16);
  wav[20] = 1;  // PCM
  wav[22] = 1;  // mono
  put32(24, 24000);
  put32(28, 48000);
  wav[32] = 2;
  wav[34] = 16;
  wav.replace(36, 4, "data");
  put32(40, static_cast<std::uint32_t>(data_bytes));
  return wav;
}

// One WAV handed in and taken back each round: the timed part is the call alone.
void BM_PassThrough(benchmark::State& state) {
  std::string wav = pcm16_wav(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    wav = media_intake::normalize_media_bytes_to_wav(std::move(wav));
    benchmark::DoNotOptimize(wav.data());
  }
  state.SetLabel(std::to_string(state.range(0) >> 20) + " MiB");
}

BENCHMARK(BM_ToolRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(BM_PassThrough)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
