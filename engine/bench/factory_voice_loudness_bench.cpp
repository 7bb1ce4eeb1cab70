// The loudness audit of 50 three-second MP3 voices through `ondara-sidecar --factory-voice-audit
// loudness`, beside its floor in the same run: ffmpeg decoding each file and measuring it with
// its EBU R128 filter, one file after another. Prints figures; asserts nothing.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

// The audit's reported count is checked against this number for both the reported aim and the exit
// status.
constexpr int kVoices = 50;
constexpr int kRate = 24000;
constexpr double kSeconds = 3.0;

// Syllable-like bursts of a gliding tone with pauses, at a level of its own per voice.
std::vector<std::int16_t> voice_samples(int index) {
  // Peak level steps from 6 to 17 dB below full scale and repeats every 12 voices: index 13 gives
  // 13 % 12 = 1, so -7 dB and a gain of about 0.447.
  const double gain = std::pow(10.0, -(6.0 + (index % 12)) / 20.0);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate * kSeconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Each 0.4 s period holds a 0.28 s half-sine swell, then 0.12 s of silence. At t = 0.54 the
    // remainder is 0.14, the middle of the swell, so the envelope is 1.
    const double envelope =
        std::fmod(t, 0.4) < 0.28 ? std::sin(M_PI * std::fmod(t, 0.4) / 0.28) : 0.0;
    // The 9 Hz step keeps voices of equal gain distinct: voices 0 and 12 share a level but lie 108
    // Hz apart.
    const double pitch = 140.0 + 9.0 * index + 30.0 * std::sin(t * 5.0);
    // The largest gain is about 0.501, so samples stay within about ±16423 and the narrowing
    // cannot overflow.
    samples[i] = static_cast<std::int16_t>(
        std::lround(32767.0 * gain * envelope * std::sin(2 * M_PI * pitch * t)));
  }
  return samples;
}

}  // namespace

// Builds the MP3 files and their manifest before any timing, so encoding counts towards neither
// figure, then times the audit and the ffmpeg loop over the same files.
int main() {
  const auto ffmpeg = media_intake::find_media_tool("ffmpeg");
  if (!ffmpeg) {
    std::printf("factory voice loudness benchmark: ffmpeg is missing\n");
    return 1;
  }
  ondara::test::TempEngineHome home;
  // The directory has to exist before TMPDIR points to it.
  fs::create_directories(home.root() / "tmp");
  ondara::test::ScopedEnvironment env(
      ondara::test::Environment{{"TMPDIR", (home.root() / "tmp").string()}});
  const fs::path folder = home.root() / "voices";
  fs::create_directories(folder / "audio");
  nlohmann::json voices = nlohmann::json::array();
  std::vector<fs::path> files;
  for (int i = 0; i < kVoices; ++i) {
    const std::string id = "voice-" + std::to_string(i);
    const fs::path file = folder / "audio" / (id + ".mp3");
    stock_voice_encoding::save_stock_voice_encoding(
        file, ondara::test::pcm16_wav_bytes(voice_samples(i), kRate));
    files.push_back(file);
    // The audio path is relative to the folder that also receives the manifest, so the two must
    // stay together.
    voices.push_back({{"id", id},
                      {"display_name", "Voice " + std::to_string(i)},
                      {"primary_language", i % 2 ? "English" : "German"},
                      {"reference_audio_path", "audio/" + id + ".mp3"},
                      {"reference_text", "Hello."}});
  }
  const fs::path manifest = folder / "manifest.json";
  ondara::test::write_text(manifest, nlohmann::json{{"voices", voices}}.dump());

  child_process::ChildRequest request;
  request.argv = {ONDARA_SIDECAR_BIN, "--factory-voice-audit", "loudness", "--json",
                  manifest.string()};
  request.environment = child_process::inherited_environment();
  request.environment.emplace_back("TMPDIR", (home.root() / "tmp").string());
  // Stays -1 if no audit run exits with 0, which can never equal kVoices.
  int analyzed = -1;
  // The time covers the whole child process but not the parsing of its JSON. A nonzero exit still
  // yields a time and leaves the count unchanged.
  const auto ours = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto result = child_process::run(request);
    const double ms = ondara::bench::ms_since(start);
    if (result.exit_status == 0) {
      analyzed = nlohmann::json::parse(result.standard_output)["analyzed_count"].get<int>();
    }
    return ms;
  };
  // Starts one ffmpeg process per file, so 50 process starts are part of this figure; the null
  // muxer discards the decoded audio.
  const auto floor = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& file : files) {
      (void)media_intake::run_media_tool({ffmpeg->string(), "-hide_banner", "-nostats", "-i",
                                          file.string(), "-af", "ebur128", "-f", "null", "-"});
    }
    return ondara::bench::ms_since(start);
  };
  const auto result = ondara::bench::alternate(5, ours, floor);
  std::printf(
      "loudness audit of %d %.0f-second MP3 voices (%d analyzed): %.1f ms; ffmpeg decoding and "
      "EBU R128 measuring the same files: %.1f ms (x%.2f)\n",
      kVoices, kSeconds, analyzed, result.ours, result.floor, result.ratio);
  // Speed alone does not meet the aim: a ratio of 1.2 with 49 voices analyzed counts as not met.
  ondara::bench::report_row({.figure = "factory voice loudness audit 50 MP3 vs ffmpeg ebur128 (ms)",
                             .ours = result.ours,
                             .floor = result.floor,
                             .ratio = result.ratio,
                             .aim = "<= 1.3",
                             .met = analyzed == kVoices && result.ratio <= 1.3});
  // The ratio has no say here: a slow audit that analyzed all voices still exits with 0.
  return analyzed == kVoices ? 0 : 1;
}
