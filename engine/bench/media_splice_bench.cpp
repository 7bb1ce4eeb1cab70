// Twenty cuts applied to a 10-minute 16-bit PCM WAV with apply_media_splice (resolution, two
// probes, the render, the artifact saves and the documents), beside the same tool commands run
// directly, in alternating rounds: the ffmpeg render alone, and the render with the two ffprobe
// runs of the source and the output (each ffprobe start costs about as much as a short render).
// Prints figures; asserts nothing.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

constexpr int kRate = 16000;
constexpr double kMinutes = 10;
constexpr int kCuts = 20;

// Puts each cut's start at the middle of one of 20 equal slots. With 600 s the slots are 30 s
// long, so the cuts start at 15, 45 and so on up to 585 s. Each lasts 2 s, so they never overlap
// and the last ends at 587 s, inside the recording.
schemas::MediaApplyEditsRequest twenty_cuts(const fs::path& source) {
  schemas::MediaApplyEditsRequest request;
  request.source_media.path = source.string();
  const double duration = kMinutes * 60;
  for (int i = 0; i < kCuts; ++i) {
    schemas::MediaEditOperationRequest cut;
    cut.start = duration * (i + 0.5) / kCuts;
    cut.end = cut.start + 2.0;
    request.operations.push_back(cut);
  }
  return request;
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  ondara::test::Environment environment = home.environment();
  environment["TMPDIR"] = (home.root() / "tmp").string();
  // Has to be in place before the first engine call below, and holds until main returns.
  ondara::test::ScopedEnvironment scoped(environment);
  const fs::path source = home.root() / "long.wav";
  // 16,000 x 600 gives 9,600,000 samples, about 19 MB once written as 16-bit PCM.
  std::vector<float> samples(static_cast<std::size_t>(kRate * kMinutes * 60));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / kRate));
  ondara::test::write_pcm16_wav(source, samples, kRate);
  const auto request = twenty_cuts(source);

  // The floor's command comes from the splice module's own helpers, given the same operations and
  // duration. It is built once, outside the timing, so the floor pays for running the tools and
  // not for planning the cuts.
  const double duration = media_splice::_media_duration(source);
  const auto clips = media_splice::_composition_clips(
      media_splice::_normalized_timeline_operations(request.operations, duration, true), duration);
  const fs::path floor_output = home.root() / "tmp" / "floor.wav";
  const auto command = media_splice::_render_media_command(*media_intake::find_media_tool("ffmpeg"),
                                                           source, floor_output, clips, false);

  const fs::path ffprobe = *media_intake::find_media_tool("ffprobe");
  const auto source_probe = media_splice::_probe_command(ffprobe, source);
  // Only the command line is made here; the file it names exists only between a render and its
  // removal in tools.
  const auto output_probe = media_splice::_probe_command(ffprobe, floor_output);

  // Counts on through both comparisons, so each splice runs under a job id not used before:
  // job_bench_1, job_bench_2 and so on.
  int job = 0;
  const auto splice = [&] {
    const auto start = std::chrono::steady_clock::now();
    media_splice::apply_media_splice(request, "job_bench_" + std::to_string(++job), true);
    return ondara::bench::ms_since(start);
  };
  const auto tools = [&](bool with_probes) {
    const auto start = std::chrono::steady_clock::now();
    if (with_probes) media_intake::run_media_tool(source_probe);
    media_intake::run_media_tool(command);
    // Must follow the render, which writes the file this probe reads.
    if (with_probes) media_intake::run_media_tool(output_probe);
    const double ms = ondara::bench::ms_since(start);
    // The clock has been read by now, so the removal is not timed, and the next render starts
    // without an old output in its way.
    fs::remove(floor_output);
    return ms;
  };
  // Each floor gets its own 7 rounds with its own splice timings, so a ratio compares runs made
  // under the same machine load. This is why the two results carry separate figures for the
  // splice.
  const auto render_only = ondara::bench::alternate(7, splice, [&] { return tools(false); });
  const auto with_probes = ondara::bench::alternate(7, splice, [&] { return tools(true); });
  std::printf(
      "apply_media_splice, %d cuts of a %.0f-minute WAV: %.1f ms; the render alone %.1f ms "
      "(x%.2f); the render and the two probes run directly %.1f ms (x%.2f)\n",
      kCuts, kMinutes, with_probes.ours, render_only.floor, render_only.ratio, with_probes.floor,
      with_probes.ratio);
  // This is the row with a limit: a ratio of 1.25 is met, 1.35 is not.
  ondara::bench::report_row({.figure = "media splice 20 cuts / 10 min WAV vs render+probes (ms)",
                             .ours = with_probes.ours,
                             .floor = with_probes.floor,
                             .ratio = with_probes.ratio,
                             .aim = "<= 1.3",
                             .met = with_probes.ratio <= 1.3});
  // Has no limit to meet, so met is fixed at true and the row only informs.
  ondara::bench::report_row({.figure = "media splice 20 cuts / 10 min WAV vs render alone (ms)",
                             .ours = render_only.ours,
                             .floor = render_only.floor,
                             .ratio = render_only.ratio,
                             .aim = "report",
                             .met = true});
  return 0;
}
