// POST /v1/jobs/audio/voice-conversion on the engine binary for a 60 s speech recording, from
// the upload to the job's completion (source artifact, decoding, the Chatterbox adapter on the
// stand-in runtime, publication), beside the floor in the same run: one ffmpeg decode of the
// recording plus the stand-in tokenizer and decoder called directly. Prints the ratio; asserts
// nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/adapters/chatterbox_swap.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;
using ondara::bench::ms_since;

// Sets a voice conversion job on the engine against its bare parts run here. main makes a source
// and a reference recording with ffmpeg, starts the engine and registers the reference as a cloned
// voice, whose id each job names. The convert lambda posts the source and polls until the job
// ends; floor_ms decodes the same file and calls the model directly with the same reference. One
// untimed pass of each comes before the alternating rounds, whose medians give the ratio.
constexpr int kRounds = 2;
constexpr int kRunsPerRound = 1;
constexpr double kAim = 1.25;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The command goes through the shell, so callers put paths in single quotes to keep spaces intact.
// True only when the command could be run and exited with 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// 60 s of spoken English at 24 kHz.
bool make_speech(const fs::path& folder, const fs::path& out) {
  const std::vector<std::string> sentences = {
      "The harbour was quiet before the storm arrived.",
      "Boats rocked gently against the old wooden pier.",
      "A lighthouse keeper watched the clouds gather in the west.",
      "Seagulls called to each other above the grey water."};
  std::vector<std::string> script;
  // Eight passes over the four sentences make a script of 32, spoken in the same order each time.
  for (int i = 0; i < 8; ++i) script.insert(script.end(), sentences.begin(), sentences.end());
  const fs::path raw = folder / "raw.wav";
  ondara::test::write_text(raw, ondara::test::spoken_sentences_wav(script, 0.4));
  // whole_len counts samples: 60 s * 24000 = 1,440,000. Padding lengthens a short recording and -t
  // 60 cuts a long one.
  return run("ffmpeg -nostdin -v error -y -i '" + raw.string() +
             "' -ar 24000 -ac 1 -af apad=whole_len=1440000 -t 60 -c:a pcm_s16le '" + out.string() +
             "'");
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const fs::path cache = home.root() / "model-cache";
  // The floor loads the model in this process from the same cache (set before any thread).
  setenv("ONDARA_MODEL_CACHE_ROOT", cache.c_str(), 1);
  const fs::path snapshot = ondara::test::write_voice_swap_snapshots(cache);
  const fs::path folder = home.root() / "work";
  fs::create_directories(folder);
  const fs::path source = folder / "source.wav";
  const fs::path reference = folder / "reference.wav";
  // The reference is made from the source, so || must keep this order: the second command runs
  // only once the source exists. Reading the samples at 1.26 times their rate raises the pitch by
  // about four semitones and speeds the speech up, then aresample brings the rate back to 24000.
  // As -t limits the output, its 10 s use up about 12.6 s of the source.
  if (!make_speech(folder, source) ||
      !run("ffmpeg -nostdin -v error -y -i '" + source.string() +
           "' -t 10 -af asetrate=24000*1.26,aresample=24000 -c:a pcm_s16le '" + reference.string() +
           "'")) {
    std::fprintf(stderr, "could not make the recordings\n");
    return 1;
  }
  // Read once up front, so the timed conversions send it from memory without reading the disk
  // here.
  const std::string upload = read_file(source);

  auto environment = home.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = cache.string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  // The clone request carries the path of the reference, not its bytes, so the file has to stay in
  // place for the engine to read.
  const ordered_json clone = {{"display_name", "Bench"},
                              {"reference_text", "The harbour was quiet."},
                              {"reference_audio_path", reference.string()},
                              {"summary", "bench"}};
  const auto cloned = client.post("/voices/clones", clone.dump());
  if (!cloned || cloned->status != 200) {
    std::fprintf(stderr, "the clone failed\n");
    return 1;
  }
  const std::string voice = ordered_json::parse(cloned->body).value("id", "");

  // A 202 only says that the job was accepted, so the clock runs on until the job reports
  // "completed". A refused upload, a lost answer, or a failed or canceled job gives no time; other
  // statuses mean another poll.
  const auto convert = [&]() -> std::optional<double> {
    const auto start = Clock::now();
    const auto created =
        client.post("/v1/jobs/audio/voice-conversion?voice_asset_id=" + voice, upload, "audio/wav");
    if (!created || created->status != 202) return std::nullopt;
    const std::string id = ordered_json::parse(created->body).value("id", "");
    for (;;) {
      const auto state = client.get("/v1/jobs/" + id);
      if (!state) return std::nullopt;
      const std::string status = ordered_json::parse(state->body).value("status", "");
      if (status == "completed") return ms_since(start);
      if (status == "failed" || status == "canceled") return std::nullopt;
      // The pause bounds the polling error: the end is noticed roughly 5 ms late at worst, plus
      // one request, which is 0.25% of a 2 s job.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  namespace swap = ondara::sidecar::adapters::chatterbox_swap;
  // Loading happens before the clock of floor_ms starts, so the floor holds only the decode and
  // the model's own work.
  const swap::SwapModel model = swap::_load_chatterbox_model(snapshot.string());
  const fs::path decoded = folder / "decoded.wav";
  const auto floor_ms = [&] {
    const auto start = Clock::now();
    // Each run writes to the same decoded file. -y is needed for that, because with -nostdin
    // ffmpeg cannot ask whether to overwrite and would refuse from the second run on.
    run("ffmpeg -nostdin -v error -y -i '" + source.string() + "' -c:a pcm_s16le '" +
        decoded.string() + "'");
    std::fflush(stdout);
    model->generate(decoded.string(), reference.string());
    return ms_since(start);
  };
  // The first conversion also proves that the whole route works; if it fails, the engine's own
  // output is printed to show why.
  if (!convert()) {  // warm-up of both
    std::fprintf(stderr, "a conversion failed:\n%s\n", engine.output().c_str());
    return 1;
  }
  floor_ms();
  const auto timed = ondara::bench::alternating_medians(kRounds, kRunsPerRound, convert, floor_ms);
  if (!timed) {
    std::fprintf(stderr, "a conversion failed\n");
    return 1;
  }
  // For example, 1000 ms over a floor of 850 ms is about 1.18 and within the aim; exactly 1.25
  // still counts as within.
  const double ratio = timed->ours / timed->floor;
  std::printf(
      "voice conversion (60 s WAV, POST to completed): %.1f ms median; ffmpeg decode + stand-in "
      "tokenizer and decoder floor: %.1f ms; ratio %.3f (aim <= %.2f): %s\n",
      timed->ours, timed->floor, ratio, kAim, ratio <= kAim ? "within" : "OVER");
  ondara::bench::report_row({"POST /v1/jobs/audio/voice-conversion ms, 60 s WAV", timed->ours,
                             timed->floor, ratio, "<= 1.25", ratio <= kAim});
  engine.stop();
  return 0;
}
