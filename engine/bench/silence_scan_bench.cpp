// Silence analysis of a 10-minute 48 kHz WAV over HTTP on the engine binary, beside its floor in
// this process: the WAV read, 20 ms RMS windows and one WebRtcVad_Process per 20 ms frame, in
// alternating rounds. Prints figures; asserts nothing.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/vad_library.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "support/engine_client.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/pcm_wav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

constexpr int kRate = 48000;
constexpr double kMinutes = 10;

// Four seconds of a warbling tone, then three of digital silence, repeated.
std::vector<float> recording() {
  // 600 s at 48000 Hz come to 28,800,000 mono samples, all zero to begin with, so the loop writes
  // just the tone and leaves the silence as it is.
  std::vector<float> samples(static_cast<std::size_t>(kRate * kMinutes * 60));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // A 7 s cycle sounds while its remainder is under 4: t = 8 s gives 1 and gets tone, t = 5 s
    // stays silent. The 600 s end 5 s into a cycle, so the last silence lasts 1 s, not 3.
    if (std::fmod(t, 7.0) < 4.0) {
      samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * (180 + 40 * std::sin(t * 3)) * t));
    }
  }
  return samples;
}

double floor_run(const fs::path& source) {
  const auto start = std::chrono::steady_clock::now();
  const std::string wav = files::read_file(source);
  const auto [rate, samples] = silence_scan::detail::read_wav_mono_pcm16(wav);
  // A fiftieth of a second: 48000 / 50 = 960 samples, the 20 ms frame shared by the RMS window and
  // the detector.
  const std::size_t frame = static_cast<std::size_t>(rate) / 50;
  vad_library::Detector detector(silence_scan::SILENCE_REVIEW_VAD_AGGRESSIVENESS);
  double sink = 0;
  // A tail shorter than one frame is dropped, which keeps both reads below inside the buffer.
  for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
    double squares = 0;
    for (std::size_t i = at; i < at + frame; ++i) squares += double(samples[i]) * samples[i];
    sink += std::sqrt(squares / frame);
    sink += detector.is_speech(samples.data() + at, frame, static_cast<int>(rate)) ? 1 : 0;
  }
  const double ms = ondara::bench::ms_since(start);
  // Each term added to sink is zero or more, so ms is what comes back; the test makes the result
  // depend on the loop's work, which the optimiser could otherwise drop.
  return sink < 0 ? 0 : ms;
}

}  // namespace

int main() {
  if (!vad_library::available()) {
    std::printf("silence analysis benchmark: the WebRTC detector library is missing\n");
    return 1;
  }
  ondara::test::TempEngineHome home;
  const fs::path source = home.root() / "long.wav";
  ondara::test::write_pcm16_wav(source, recording(), kRate);
  ondara::test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::printf("the engine did not start\n");
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  // The request carries the path, not the audio, so the engine has to read the WAV itself, as
  // floor_run does.
  const std::string body = nlohmann::json{{"source_media", {{"path", source.string()}}}}.dump();
  std::size_t candidates = 0;
  const auto ours = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.post("/v1/audio/analyze/silence", body);
    // The clock stops before the answer is parsed, so reading the JSON here is not charged to the
    // engine.
    const double ms = ondara::bench::ms_since(start);
    if (answer && answer->status == 200) {
      candidates = nlohmann::json::parse(answer->body)["suggestions"].size();
    }
    return ms;
  };
  const auto result = ondara::bench::alternate(5, ours, [&] { return floor_run(source); });
  std::printf(
      "silence analysis of a %.0f-minute %d Hz WAV over HTTP: %.1f ms (%zu candidates); WAV read, "
      "20 ms RMS windows and one VAD call per frame: %.1f ms (x%.2f)\n",
      kMinutes, kRate, result.ours, candidates, result.floor, result.ratio);
  // The aim sets only the met flag: a ratio of 1.6 is reported as missed, and the exit status is
  // still 0.
  ondara::bench::report_row({.figure = "silence analysis 10 min 48 kHz WAV vs read+RMS+VAD (ms)",
                             .ours = result.ours,
                             .floor = result.floor,
                             .ratio = result.ratio,
                             .aim = "<= 1.5",
                             .met = result.ratio <= 1.5});
  engine.stop();
  return 0;
}
