// render_export of an hour of 24 kHz mono fragments (360 takes of 10 s in 12 chapters) to m4b,
// beside its floor: ffmpeg encoding the already joined WAV with the same chapter file and codec
// arguments. Alternating rounds; prints figures and asserts nothing.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/audiobooks/export_render.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

// Builds one synthetic hour of audio in a temporary home, then times two routes from it to an m4b:
// render_export over the separate fragments, and a single ffmpeg run over a WAV joined beforehand.
// Fragments, digests, joined WAV and chapter file are made before the first round, so neither
// clock counts them. Each timed lambda deletes what it rendered after reading its clock, which
// starts the rounds alike. The constants are tied together: 360 fragments of 10 s give 3600 s, and
// 12 chapters take 30 fragments each.
constexpr std::uint32_t kRate = 24000;
constexpr int kFragments = 360;
constexpr int kFragmentSeconds = 10;
constexpr int kChapters = 12;
constexpr int kRounds = 3;

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  ondara::test::Environment environment = home.environment();
  environment["TMPDIR"] = (home.root() / "tmp").string();
  ondara::test::ScopedEnvironment scoped(environment);
  fs::create_directories(home.root() / "tmp");

  // One take's samples, reused for every fragment file.
  std::vector<std::int16_t> samples(kRate * kFragmentSeconds);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The 220 Hz tone completes 2200 whole periods in 10 s, so a take ends where the next begins
    // and the joins make no jump. The peak of 9000 stays well inside the 16-bit range.
    samples[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 220.0 * i / kRate));
  }
  const std::string take = ondara::test::pcm16_wav_bytes(samples, kRate);
  std::vector<audiobooks::ExportItem> items;
  const fs::path takes = home.artifact_dir() / "audiobooks";
  fs::create_directories(takes);
  std::string joined_samples;
  for (int i = 0; i < kFragments; ++i) {
    const fs::path path = takes / ("take" + std::to_string(i) + ".wav");
    ondara::test::write_text(path, take);
    // Multiplying before dividing spreads the fragments evenly: i = 29 gives 348 / 360 = 0, i = 30
    // gives 1 and i = 359 gives 11. Ids count from 0, titles from 1.
    const int chapter = i * kChapters / kFragments;
    // The digest is read back from the file, so the take must be written first. The bytes are the
    // same for each item; path, ordinal and generation id differ.
    items.push_back({.ordinal = i,
                     .chapter_id = "chapter_" + std::to_string(chapter),
                     .chapter_revision = 1,
                     .chapter_title = "Chapter " + std::to_string(chapter + 1),
                     .generation_id = "gen_" + std::to_string(i),
                     .path = path.string(),
                     .audio_sha256 = audiobooks::file_sha256(path)});
  }
  audiobooks::ExportClaim claim;
  claim.id = "aexp_bench";
  claim.project_id = "book_bench";
  claim.project_revision = 1;
  claim.run_id = "run_bench";
  claim.format = "m4b";
  claim.title = "Bench";
  claim.settings_json = "{}";

  // The floor's inputs: the joined WAV and the chapter file, made once.
  const fs::path floor_wav = home.root() / "tmp" / "joined.wav";
  {
    support::WavStreamWriter writer(floor_wav, 1, 2, kRate);
    // Drops the 44 bytes of a plain PCM WAV header, so that only samples are joined. Each take
    // leaves 240,000 samples of 2 bytes, 480,000 bytes, and the joined data comes to 172,800,000
    // bytes.
    const std::string_view data = std::string_view(take).substr(44);
    for (int i = 0; i < kFragments; ++i) writer.write(data);
    writer.close();
  }
  const fs::path floor_metadata = home.root() / "tmp" / "chapters.ffmetadata";
  std::string metadata = ";FFMETADATA1\ntitle=Bench\nalbum=Ondara Audiobook\n";
  // Chapter length in milliseconds, matching the 1/1000 time base: 360 / 12 * 10 * 1000 = 300,000.
  // The division is exact only while kChapters divides kFragments.
  const int per_chapter = kFragments / kChapters * kFragmentSeconds * 1000;
  for (int c = 0; c < kChapters; ++c) {
    // Each chapter ends where the next starts; the last runs from 3,300,000 to 3,600,000, the end
    // of the audio.
    metadata += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(c * per_chapter) +
                "\nEND=" + std::to_string((c + 1) * per_chapter) + "\ntitle=Chapter " +
                std::to_string(c + 1) + "\n";
  }
  ondara::test::write_text(floor_metadata, metadata);
  const fs::path floor_output = home.root() / "tmp" / "floor.m4b";
  std::vector<std::string> command{media_intake::find_media_tool("ffmpeg")->string(), "-nostdin",
                                   "-y", "-v", "error"};
  for (auto& a : media_intake::media_input_arguments(floor_wav)) command.push_back(a);
  auto metadata_input = media_intake::media_input_arguments(floor_metadata);
  // This edit goes by position: the fourth argument must hold the comma-separated list that
  // ffmetadata is to join, so reordering what media_input_arguments returns breaks it.
  metadata_input[3] += ",ffmetadata";
  for (auto& a : metadata_input) command.push_back(a);
  // The numbers refer to input order: audio comes from input 0, the WAV, and tags and chapters
  // from input 1, the metadata file. Swapping the two inputs above would need these swapped too.
  for (const char* a :
       {"-map", "0:a", "-map_metadata", "1", "-map_chapters", "1", "-c:a", "aac", "-b:a", "192k"}) {
    command.emplace_back(a);
  }
  command.push_back(floor_output.string());

  const auto ours = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto rendered = audiobooks::render_export(claim, items);
    // The clock is read before the audio and the manifest are removed, so the clean-up is not
    // counted.
    const double ms = ondara::bench::ms_since(start);
    fs::remove(rendered.audio.path);
    fs::remove(rendered.manifest.path);
    return ms;
  };
  const auto floor = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto result = media_intake::run_media_tool(command, {.timeout_seconds = 3600});
    const double ms = ondara::bench::ms_since(start);
    if (result.returncode != 0) std::fprintf(stderr, "%s\n", result.stderr_bytes.c_str());
    fs::remove(floor_output);
    return ms;
  };
  const auto figures = ondara::bench::alternate(kRounds, ours, floor);
  std::printf(
      "render_export of 1 h of 24 kHz fragments to m4b: %.0f ms; ffmpeg on the joined "
      "WAV: %.0f ms (x%.3f)\n",
      figures.ours, figures.floor, figures.ratio);
  // The aim's text and the comparison each spell out 1.15, so change them together. A missed aim
  // shows only in this row; the exit status stays 0.
  ondara::bench::report_row({.figure = "audiobook export 1 h 24 kHz to m4b vs ffmpeg alone (ms)",
                             .ours = figures.ours,
                             .floor = figures.floor,
                             .ratio = figures.ratio,
                             .aim = "<= 1.15",
                             .met = figures.ratio <= 1.15});
  return 0;
}
