// Peak resident memory of the engine for one 200 MiB 16 kHz mono WAV upload: POST
// /v1/audio/transcriptions (ours) beside POST /v1/jobs/audio/transcriptions run to its end (the
// floor, which streams its upload into the staging), each in a fresh engine, in alternating
// rounds. The stand-in recogniser is told to fail at once ("out_of_memory"), so the figure is
// the upload's way to the recogniser without two hours of recognition. Prints figures; asserts
// nothing.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "bench_summary.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace {

using nlohmann::json;

constexpr std::size_t kUploadBytes = 200u << 20;
constexpr std::uint32_t kRate = 16000;
constexpr int kRounds = 3;
constexpr double kAimRatio = 1.1;

// A 16-bit mono WAV of exactly kUploadBytes: a quiet sawtooth at kRate.
std::string upload_wav() {
  std::string wav = "RIFF....WAVEfmt ";
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  const std::size_t samples = (kUploadBytes - wav.size() - 4) / 2;
  put(static_cast<std::uint32_t>(samples * 2), 4);
  for (int i = 0; i < 4; ++i)
    wav[4 + i] = static_cast<char>(((kUploadBytes - 8) >> (8 * i)) & 0xFF);
  wav.resize(kUploadBytes);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>((i % 160) * 8 - 640));
    wav[44 + 2 * i] = static_cast<char>(sample & 0xFF);
    wav[45 + 2 * i] = static_cast<char>(sample >> 8);
  }
  return wav;
}

// "VmHWM" (peak resident memory) of a process in MiB; -1 when unreadable.
double peak_rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// The peak of a fresh engine that took `wav` through one route; absent when the route did not
// answer as the failing recogniser makes it.
std::optional<double> peak_of(const std::string& wav, bool job_route) {
  ondara::test::TempEngineHome home;
  ondara::test::write_whisper_snapshot(home.root() / "model-cache", ondara::test::kWhisperRepo,
                                       {{"out_of_memory", true}});
  auto environment = home.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = (home.root() / "model-cache").string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "the engine did not start:\n%s\n", engine.output().c_str());
    return std::nullopt;
  }
  ondara::test::EngineClient client(engine.port(), home.token_file());
  const std::string path = job_route ? "/v1/jobs/audio/transcriptions?model=whisper"
                                     : "/v1/audio/transcriptions?model=whisper";
  const auto answer = client.post(path, wav, "audio/wav");
  bool ended = false;
  if (!job_route) {
    ended = ondara::test::status_of(answer) == 503;
  } else if (ondara::test::status_of(answer) == 202) {
    const std::string id = json::parse(answer->body).value("id", "");
    for (int i = 0; i < 6000 && !ended; ++i) {
      const auto job = client.get("/v1/jobs/" + id);
      if (ondara::test::status_of(job) != 200) break;
      const std::string status = json::parse(job->body).value("status", "");
      if (status == "failed") ended = true;
      if (status == "completed" || status == "canceled") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!ended) {
    std::fprintf(stderr, "%s did not end as expected (%d): %s\n", path.c_str(),
                 ondara::test::status_of(answer), answer ? answer->body.c_str() : "");
    engine.stop();
    return std::nullopt;
  }
  const double peak = peak_rss_mib(engine.pid());
  engine.stop();
  return peak;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string wav = upload_wav();
  bool failed = false;
  const auto measure = [&](bool job_route) {
    const auto peak = peak_of(wav, job_route);
    if (!peak) failed = true;
    std::printf("%s: peak RSS %.1f MiB\n", job_route ? "job route" : "synchronous route",
                peak.value_or(0));
    return peak.value_or(0);
  };
  const auto figures = ondara::bench::alternate(
      kRounds, [&] { return measure(false); }, [&] { return measure(true); });
  if (failed) return 1;
  std::printf(
      "synchronous route, 200 MiB WAV: peak RSS %.1f MiB; job route floor %.1f MiB; ratio %.3f "
      "(medians of %d alternating rounds, a fresh engine each)\n",
      figures.ours, figures.floor, figures.ratio, kRounds);
  ondara::bench::report_row({"Peak RSS MiB, POST /v1/audio/transcriptions, 200 MiB WAV",
                             figures.ours, figures.floor, figures.ratio, "<= 1.1 x floor",
                             figures.ratio <= kAimRatio});
  return 0;
}
