// POST /v1/audio/transcriptions on the engine binary (upload, validation, job, runtime lock,
// Whisper adapter, publication of the transcript and its source) for a 10 s English recording,
// beside the stand-in recogniser decoding the same file in this process (the floor), in
// alternating rounds. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "model_runtime/recognition.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compares a full HTTP transcription with a direct decode of the same audio. main writes one
// Whisper snapshot and one WAV, starts an engine whose model cache holds that snapshot, and loads
// the same snapshot here. The route gets the WAV as a request body, the floor reads it from disk
// by path. After one untimed pass of each, the alternating medians are set against a budget made
// of a share of the floor plus a fixed allowance.
constexpr int kRounds = 3;
constexpr int kRunsPerRound = 3;
constexpr double kShareBudget = 1.1;
constexpr double kFixedBudgetMs = 30.0;
constexpr char kRepo[] = "mlx-community/whisper-large-v3-turbo";

const char* const kText =
    "The harbour lights were glowing softly over the calm water while the last ferry of the "
    "evening slipped past the breakwater. The town settled into a quiet night and a lone gull "
    "called twice above the empty market square.";

using ondara::bench::ms_since;

// The spoken text, cut or padded with silence to 10 s at its own rate.
std::string ten_second_wav() {
  const std::string spoken = ondara::test::spoken_wav(kText);
  // Bytes 24 to 26 of the header hold the low three bytes of the sample rate, lowest first: C0 5D
  // 00 gives 192 + 93 * 256 = 24000. The unsigned casts stop a byte such as C0 from being
  // sign-extended and spoiling the higher bits.
  const std::uint32_t rate = static_cast<unsigned char>(spoken[24]) |
                             static_cast<unsigned char>(spoken[25]) << 8 |
                             static_cast<unsigned char>(spoken[26]) << 16;
  // Assumes the plain 44-byte header with the samples right after it; an extra chunk before the
  // data would be taken for sound.
  std::string pcm = spoken.substr(44);
  // Two bytes a sample, one channel, ten seconds: at 24000 Hz that is 480,000 bytes. Zero bytes
  // are silence in signed 16-bit PCM.
  pcm.resize(static_cast<std::size_t>(rate) * 2 * 10, '\0');
  std::string wav = spoken.substr(0, 44);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Both length fields must follow the new size. The RIFF length leaves out the first 8 bytes of
  // the file, so 480,000 data bytes give 480,036 here and 480,000 at offset 40.
  put32(4, static_cast<std::uint32_t>(36 + pcm.size()));
  put32(40, static_cast<std::uint32_t>(pcm.size()));
  return wav + pcm;
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const fs::path snapshot =
      ondara::test::write_whisper_snapshot(home.root() / "model-cache", kRepo);
  const std::string wav = ten_second_wav();
  const fs::path wav_file = home.root() / "ten-seconds.wav";
  std::ofstream(wav_file, std::ios::binary) << wav;

  auto environment = home.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = (home.root() / "model-cache").string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  const auto transcribe = [&] {
    const auto result = client.post("/v1/audio/transcriptions?model=whisper", wav, "audio/wav");
    return result && result->status == 200;
  };
  // Loaded once, ahead of the timer, so the floor holds recognition but no model loading.
  const auto model = ondara::model_runtime::load_whisper(snapshot);
  const auto decode_ms = [&] {
    const auto start = Clock::now();
    model->generate(wav_file.string(), {});
    return ms_since(start);
  };
  if (!transcribe()) {  // warm-up of both
    std::fprintf(stderr, "a transcription request failed:\n%s\n", engine.output().c_str());
    return 1;
  }
  decode_ms();
  const auto timed = ondara::bench::alternating_medians(
      kRounds, kRunsPerRound,
      [&]() -> std::optional<double> {
        const auto start = Clock::now();
        // A failed request yields no time at all, so a quick error answer cannot pass for a fast
        // transcription.
        if (!transcribe()) return std::nullopt;
        return ms_since(start);
      },
      [&] { return decode_ms(); });
  if (!timed) {
    std::fprintf(stderr, "a transcription request failed\n");
    return 1;
  }
  const double route = timed->ours;
  const double floor = timed->floor;
  // With a floor of 200 ms the budget is 1.1 * 200 + 30 = 250 ms. The fixed part matters most when
  // the floor is small.
  const double budget = kShareBudget * floor + kFixedBudgetMs;
  std::printf(
      "transcription route (10 s WAV): %.2f ms median; recogniser decode floor: %.2f ms; ratio "
      "%.3f (medians of %d alternating rounds of %d)\n",
      route, floor, route / floor, kRounds, kRunsPerRound);
  std::printf("budget 1.1 x floor + 30 ms = %.2f ms: %s\n", budget,
              route <= budget ? "within" : "OVER");
  // Success is judged on the budget, not the ratio: 135 ms over a floor of 100 ms is a ratio of
  // 1.35, yet within 140 ms.
  ondara::bench::report_row({"POST /v1/audio/transcriptions ms, 10 s WAV", route, floor,
                             route / floor, "<= 1.1 x floor + 30 ms", route <= budget});
  engine.stop();
  return 0;
}
