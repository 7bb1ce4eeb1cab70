// The media tool runner: `ffmpeg -version` through run_media_tool on the plain and the
// cancellable road, beside a bare posix_spawn and wait of the same command (the floor). Then the
// pass-through of normalize_media_bytes_to_wav for a 1 MB and a 256 MB 16-bit PCM WAV, which
// must cost a header read and no copy whatever the length. Prints figures; asserts nothing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_timing.hpp"
#include "ondara_sidecar/media_intake.hpp"

extern char** environ;

namespace {

using namespace ondara::sidecar;

const char* kFfmpeg = "/usr/bin/ffmpeg";

void BM_BareSpawn(benchmark::State& state) {
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(kFfmpeg), const_cast<char*>("-version"), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kFfmpeg, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("ffmpeg could not be started");
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

void BM_PlainRoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto result = media_intake::run_media_tool({kFfmpeg, "-version"});
    benchmark::DoNotOptimize(result.stdout_bytes.data());
  }
}

void BM_CancellableRoad(benchmark::State& state) {
  media_intake::MediaToolOptions options;
  options.cancellation_checker = [] { return false; };
  for (auto _ : state) {
    const auto result = media_intake::run_media_tool({kFfmpeg, "-version"}, options);
    benchmark::DoNotOptimize(result.stdout_bytes.data());
  }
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

BENCHMARK(BM_BareSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancellableRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassThrough)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& timing) {
    const auto floor = timing.seconds_per_iteration("BM_BareSpawn");
    const auto plain = timing.seconds_per_iteration("BM_PlainRoad");
    const auto cancellable = timing.seconds_per_iteration("BM_CancellableRoad");
    if (floor && plain) {
      std::printf("plain road: %.2f ms over the bare spawn (aim: within 2 ms)\n",
                  (*plain - *floor) * 1000);
    }
    if (floor && cancellable) {
      std::printf("cancellable road: %.2f ms over the bare spawn (aim: within 5 ms)\n",
                  (*cancellable - *floor) * 1000);
    }
  });
}
