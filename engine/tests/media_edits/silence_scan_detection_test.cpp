// The boundaries of silence_scan on hand-made recordings: the energy threshold of both analyses,
// the diagnostics record of a whole detection, the runs of one signal and the two roads of the
// long-unit pause scan.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/vad_library.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {
namespace boundaries {

using Pcm = std::vector<std::int16_t>;

// `seconds` of the constant `value` at `rate` appended to `samples`.
Pcm& hold(Pcm& samples, double seconds, std::int16_t value, int rate) {
  // Rounded, not truncated: the product of a decimal such as 0.3 and the rate may land just under
  // a whole number as a double, and a lost sample would shift each later boundary off the
  // 200-sample frame grid that the tests count on.
  samples.insert(samples.end(), static_cast<std::size_t>(std::lround(seconds * rate)), value);
  return samples;
}

// The level the analysis gives a frame of the constant 256 (-42.14 dBFS).
double level_of_256(int rate, std::int64_t frame_size) {
  // Measured by the analysis itself on one full frame, so the tests hold the very double that the
  // detection compares. 20 * log10(256 / 32768) is about -42.144, and a rounded literal would fall
  // to one side of it.
  return frame_windows(Pcm(static_cast<std::size_t>(frame_size), 256), rate, frame_size)[0].rms_db;
}

// The next double under `value`. A frame at `value` exceeds this threshold by the smallest
// possible step, so the pair of `level` and `below(level)` tells "more than" from "at least" with
// nothing in between.
double below(double value) {
  return std::nextafter(value, -std::numeric_limits<double>::infinity());
}

// The middle half second lies exactly at the first threshold and one double above the second. At
// the first it counts as silence and splits the recording in three; at the second it counts as
// speech and the whole 1.5 s is one region.
TEST(SilenceScanThreshold, SpeechNeedsMoreThanTheThresholdSilenceTakesItsEqual) {
  // 8000 Hz with 25 ms frames: the detector declines the frame length, so energy alone decides.
  constexpr int kRate = 8000;
  Pcm samples;
  // `hold` returns its argument, so the innermost call runs first: loud up to 0.5 s, 256 up to 1.0
  // s, loud up to 1.5 s. With 200 samples in a frame the edges fall after frames 20 and 40, so no
  // frame mixes two levels.
  hold(hold(hold(samples, 0.5, 8000, kRate), 0.5, 256, kRate), 0.5, 8000, kRate);
  // 200 samples are 25 ms at 8000 Hz. The number belongs together with `frame_duration_ms` below,
  // so that the level comes from a frame of the length the detection cuts.
  const double level = level_of_256(kRate, 200);
  struct Case {
    double threshold;
    std::vector<std::string> kinds;
  };
  for (const Case& c :
       {Case{level, {"speech", "non_speech", "speech"}}, Case{below(level), {"speech"}}}) {
    SCOPED_TRACE(c.threshold);
    // Each half-second stretch is longer than the 150 ms speech minimum and the 200 ms gap
    // minimum, and the padding is 0. Smoothing therefore can't swallow the hole or move its edges,
    // and the threshold alone changes the result.
    const auto [regions, signals] = detect_speech_activity_regions({.samples = samples,
                                                                    .sample_rate = kRate,
                                                                    .threshold_db = c.threshold,
                                                                    .frame_duration_ms = 25,
                                                                    .padding_ms = 0,
                                                                    .minimum_speech_ms = 150,
                                                                    .minimum_gap_ms = 200,
                                                                    .transcript = nullptr,
                                                                    .duration = 1.5});
    // Confirms the premise of the test: had the detector accepted the frames, its labels could
    // have decided the regions instead of the energy.
    EXPECT_EQ(signals["vad"]["reason"], "unsupported_frame_duration");
    std::vector<std::string> kinds;
    for (const Json& region : regions) kinds.push_back(region["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds) << regions.dump();
    // The hole exists in the first case only; the guard also keeps index 1 from being read when
    // the list of kinds has already failed to match.
    if (kinds.size() == 3) {
      EXPECT_DOUBLE_EQ(regions[1]["raw_start"].get<double>(), 0.5);
      EXPECT_DOUBLE_EQ(regions[1]["raw_end"].get<double>(), 1.0);
    }
  }
}

// In recording time the first hole is 1.0 to 3.5 s, the stretch at the threshold 4.0 to 4.3 s and
// the second hole 6.0 to 7.5 s. Against the 2 s minimum only the first is long enough, so one
// record shows a kept candidate next to discarded runs.
TEST(SilenceScanDetectionRecord, EveryCountAndLineOfAnEnergyOnlyAnalysis) {
  // 8.5 s at 8000 Hz, 25 ms frames (no detector labels): a 2.5 s hole between two timed units,
  // 0.3 s exactly at the threshold, and a 1.5 s hole inside the 3 s unit "um".
  constexpr int kRate = 8000;
  Pcm samples;
  hold(samples, 1.0, 8000, kRate);
  hold(samples, 2.5, 0, kRate);
  hold(samples, 0.5, 8000, kRate);
  hold(samples, 0.3, 256, kRate);
  hold(samples, 1.7, 8000, kRate);
  hold(samples, 1.5, 0, kRate);
  hold(samples, 1.0, 8000, kRate);
  // The space between units 1 and 2 is exactly the first hole, 1.0 to 3.5 s. The 0.1 s between
  // units 2 and 3 is far under the minimum, which is why one transcript gap is expected and not
  // two.
  const Json transcript{{"timing_units",
                         {{{"id", 1}, {"start", 0.0}, {"end", 1.0}, {"text", "open the door"}},
                          {{"id", 2}, {"start", 3.5}, {"end", 4.9}, {"text", "close it"}},
                          {{"id", 3}, {"start", 5.0}, {"end", 8.0}, {"text", "um"}}}}};
  const double level = level_of_256(kRate, 200);
  struct Case {
    double threshold;
    std::size_t low_windows;
    std::vector<std::string> discarded;
  };
  // Windows last 25 ms, so the 2.5 s hole gives 100 low ones, the 1.5 s hole 60 and the 0.3 s
  // stretch 12. That makes 172 when a level equal to the threshold is low, and 160 one double
  // lower, where the 4.000-4.300 run also leaves the discarded list.
  const std::vector<Case> cases = {
      {level, 172, {"energy:4.000-4.300:too_short:0.300s", "energy:6.000-7.500:too_short:1.500s"}},
      {below(level), 160, {"energy:6.000-7.500:too_short:1.500s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const auto [candidates, diagnostics] = detect_silence_windows({.samples = samples,
                                                                   .sample_rate = kRate,
                                                                   .threshold_db = c.threshold,
                                                                   .frame_duration_ms = 25,
                                                                   .minimum_duration_ms = 2000,
                                                                   .padding_ms = 200,
                                                                   .transcript = &transcript,
                                                                   .duration = 8.5});
    // The gap and the energy run fuse; the unit's 1.1 s padded pause falls to the minimum after
    // being counted.
    const Json expected{
        {"vad_available", true},
        {"vad_used", false},
        {"vad_reason", "unsupported_frame_duration"},
        {"vad_backend", "webrtcvad"},
        {"fallback_mode", "parallel_fusion"},
        {"candidate_count", 1},
        {"direct_window_candidates", 2},
        {"vad_window_candidates", 0},
        {"energy_window_candidates", 2},
        {"transcript_gap_candidates", 1},
        {"forced_gap_candidates", 0},
        {"vad_aggressiveness", 3},
        {"raw_vad_non_speech_windows", 0},
        {"smoothed_non_speech_windows", 0},
        {"speech_interruptions_merged", 0},
        {"short_non_speech_dropped", 0},
        {"energy_override_windows", c.low_windows},
        {"candidate_details",
         {"energy+transcript_gap:1.200-3.300:Transcript timing gap confirmed by low audio "
          "energy."}},
        {"discarded_runs", c.discarded},
        {"rejected_gap_details", Json::array()}};
    // The record is compared as a whole, so a field added, removed or renamed in the diagnostics
    // fails here just as a wrong count does.
    EXPECT_EQ(diagnostics, expected) << diagnostics.dump(1);
    ASSERT_EQ(candidates.size(), 1u);
    // The raw bounds are the hole itself; the 1.200-3.300 in the detail line is the same hole with
    // the 200 ms padding taken off each end.
    EXPECT_DOUBLE_EQ(candidates[0]["raw_start"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(candidates[0]["raw_end"].get<double>(), 3.5);
  }
}

// A voiced buzz: 29 harmonics of 120 Hz swelling at 4 Hz, which the detector takes for speech.
Pcm& buzz(Pcm& samples, double seconds, int rate) {
  const auto count = static_cast<std::size_t>(std::lround(seconds * rate));
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    double value = 0.0;
    // The highest harmonic is 29 * 120 = 3480 Hz, below half of the 16000 Hz rate used here. The
    // sum stays under 1.86, so with the envelope at its peak of 1.0 and the factor 5000 a sample
    // stays under 9300 and the 16-bit cast can't overflow.
    for (int h = 1; h < 30; ++h) value += std::sin(2 * M_PI * 120 * h * t) / h;
    // The envelope moves between 0.2 and 1.0 and so does not reach zero. A buzz that faded out
    // would add low-energy windows of its own to those of the holes.
    value *= 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);
    samples.push_back(static_cast<std::int16_t>(5000 * value));
  }
  return samples;
}

// Both half-second holes are far below the 2 s minimum, so no candidate survives and each signal
// reports each hole as a discarded run: four lines, with the detector's two first.
TEST(SilenceScanDetectionRecord, DetectorRunsAreListedBeforeEnergyRuns) {
  ASSERT_TRUE(vad_library::available()) << "libwebrtc-audio-processing1 is a test dependency";
  constexpr int kRate = 16000;
  Pcm samples;
  buzz(samples, 1.0, kRate);
  hold(samples, 0.5, 0, kRate);
  buzz(samples, 1.0, kRate);
  hold(samples, 0.5, 0, kRate);
  buzz(samples, 1.0, kRate);
  const auto [candidates, diagnostics] = detect_silence_windows({.samples = samples,
                                                                 .sample_rate = kRate,
                                                                 .threshold_db = -42.0,
                                                                 .frame_duration_ms = 20,
                                                                 .minimum_duration_ms = 2000,
                                                                 .padding_ms = 200,
                                                                 .transcript = nullptr,
                                                                 .duration = 4.0});
  EXPECT_TRUE(candidates.empty());
  EXPECT_EQ(diagnostics["vad_used"], true);
  EXPECT_TRUE(diagnostics["vad_reason"].is_null());
  EXPECT_EQ(diagnostics["fallback_mode"], "parallel_fusion");
  // Two holes of 0.5 s hold 25 windows of 20 ms each. The count is exact because the buzz stays
  // above -42 dBFS throughout, while the detector's own count is only required to be positive.
  EXPECT_EQ(diagnostics["energy_override_windows"], 50);
  EXPECT_GT(diagnostics["raw_vad_non_speech_windows"].get<int>(), 0);
  const Json& runs = diagnostics["discarded_runs"];
  ASSERT_EQ(runs.size(), 4u) << diagnostics.dump(1);
  // The detector's runs end where the holes end; its hang-over may start them a little later.
  for (std::size_t i : {0u, 1u}) {
    const std::string line = runs[i].get<std::string>();
    // `rfind` with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_EQ(line.rfind("vad:", 0), 0u) << line;
    EXPECT_NE(line.find(i == 0 ? "-1.500:too_short:" : "-3.000:too_short:"), std::string::npos)
        << line;
  }
  EXPECT_EQ(runs[2], "energy:1.000-1.500:too_short:0.500s");
  EXPECT_EQ(runs[3], "energy:2.500-3.000:too_short:0.500s");
}

// Windows from explicit bounds, one level each.
Windows windows_between(const std::vector<double>& bounds, const std::vector<double>& levels) {
  Windows windows;
  // Window i spans bounds i and i + 1, so `levels` needs one entry fewer than `bounds`. Writing
  // the test as i + 1 < size also keeps an empty `bounds` from wrapping around.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    windows.push_back({bounds[i], bounds[i + 1], levels[i]});
  }
  return windows;
}

TEST(SilenceScanSignalRuns, TheLastRunClosesAtTheEndWithItsLoudestFrame) {
  // A loud first second, then a run of two windows rising from -70 to -50 dBFS that reaches
  // the last window; the threshold -42 dBFS is only the idle peak.
  struct Case {
    const char* signal;
    Labels labels;
    double length;  // of the run, in seconds
    bool kept;
    std::vector<std::string> discarded;
  };
  // The minimum is 1.0 s. A run short of it by 5e-10 s is kept and one short by 1e-6 s is
  // discarded, although both print as 1.000s. The fourth case starts its run at 1.5 s and has only
  // 0.5 s; the last has no run, so nothing is listed as discarded either.
  const std::vector<Case> cases = {
      {"energy", {false, true, true}, 1.0, true, {}},
      {"vad", {false, true, true}, 1.0 - 5e-10, true, {}},
      {"vad", {false, true, true}, 1.0 - 1e-6, false, {"vad:1.000-2.000:too_short:1.000s"}},
      {"energy", {false, false, true}, 1.0, false, {"energy:1.500-2.000:too_short:0.500s"}},
      {"energy", {false, false, false}, 1.0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " " + std::to_string(c.length));
    const Windows windows = windows_between({0.0, 1.0, 1.5, 1.0 + c.length}, {-20.0, -70.0, -50.0});
    const auto [candidates, discarded] = signal_silence_candidates({.source_signal = c.signal,
                                                                    .source_labels = c.labels,
                                                                    .windows = windows,
                                                                    .duration = 2.0,
                                                                    .minimum_duration = 1.0,
                                                                    .padding = 0.2,
                                                                    .threshold_db = -42.0,
                                                                    .transcript = nullptr});
    EXPECT_EQ(discarded, c.discarded);
    ASSERT_EQ(candidates.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const Json& run = candidates[0];
    EXPECT_EQ(run["id"], "silence_0001");
    // The louder of the run's two windows, -70 and -50. The -20 of the first second stays out
    // because that window's label is false.
    EXPECT_EQ(run["peak_db"], -50.0);
    EXPECT_DOUBLE_EQ(run["raw_start"].get<double>(), 1.0);
    // Exactly 2.0 also for the run whose last window ends 5e-10 s earlier, a difference much
    // larger than the few units in the last place that EXPECT_DOUBLE_EQ forgives.
    EXPECT_DOUBLE_EQ(run["raw_end"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(run["start"].get<double>(), 1.2);
    EXPECT_DOUBLE_EQ(run["end"].get<double>(), 1.8);
    EXPECT_EQ(run["source_signals"], Json({c.signal}));
  }
}

TEST(SilenceScanUnitRoads, RelativeEnergyWinsOnlyByMoreThanEightyMilliseconds) {
  // 20 ms windows over 4 s: speech at -20 dBFS, a pause at -35 dBFS (above the -42 threshold)
  // from 0.8 to 3.6 s, of which the detector calls 0.8 to 3.2 s non-speech. The relative scan
  // finds the pause up to the unit's end; the plain run stops at 3.2 s.
  std::vector<double> bounds;
  std::vector<double> levels;
  // 201 bounds make 200 windows. Dividing anew each time gives the double nearest to each decimal,
  // such as 40 / 50.0 = 0.8, where adding up 0.02 would drift.
  for (int i = 0; i <= 200; ++i) bounds.push_back(i / 50.0);
  Labels vad(200, false);
  // No window is low by the fixed threshold, as -35 lies above -42. A plain run can therefore come
  // only from the detector's labels.
  const Labels energy(200, false);
  for (int i = 0; i < 200; ++i) {
    levels.push_back(i >= 40 && i < 180 ? -35.0 : -20.0);
    vad[i] = i >= 40 && i < 160;
  }
  const Windows windows = windows_between(bounds, levels);
  // The range of 15.00 is the distance from -20 to -35 dBFS. The threshold of -32.80 lies between
  // the two levels, so the relative scan takes the pause for low although the fixed threshold
  // doesn't.
  const std::vector<std::string> relative = {"relative_energy_scan",
                                             "relative_energy_threshold_db:-32.80",
                                             "relative_energy_dynamic_range_db:15.00"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    Json unit;
    bool detector;
    double raw_end;  // 0 when no candidate
    std::vector<std::string> signals;
    std::vector<std::string> diagnostics;
  };
  // A relative run 0.08 s longer, as written in decimals, leaves the plain run chosen.
  const std::vector<Case> cases = {
      {"longer by 0.08 s",
       {{"start", 0.5}, {"end", 3.28}},
       true,
       3.2,
       {"vad"},
       {"embedded_unit_scan", "unit_span:0.500-3.280"}},
      {"longer by 0.1 s",
       {{"start", 0.5}, {"end", 3.3}},
       true,
       3.3,
       {"vad", "energy"},
       with({"embedded_unit_scan", "unit_span:0.500-3.300"}, relative)},
      {"no plain run",
       {{"start", 0.5}, {"end", 3.28}},
       false,
       3.28,
       {"energy"},
       with({"embedded_unit_scan", "unit_span:0.500-3.280"}, relative)},
      {"start absent, context from 0.0 s",
       {{"end", 3.3}},
       true,
       3.3,
       {"vad", "energy"},
       with({"embedded_unit_scan", "unit_span:0.000-3.300"}, relative)},
      {"start and end absent", Json::object(), true, 0.0, {}, {}},
      {"end equal to start", {{"start", 1.0}, {"end", 1.0}}, true, 0.0, {}, {}},
      {"numeric texts",
       {{"start", "0.5"}, {"end", "3.3"}},
       true,
       3.3,
       {"vad", "energy"},
       with({"embedded_unit_scan", "unit_span:0.500-3.300"}, relative)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json unit = c.unit;
    unit["text"] = "um";
    const Json transcript{{"timing_units", {unit}}};
    // Without the detector's labels both plain sources are empty, and the relative scan supplies
    // the candidate even for the unit that ends at 3.28 s.
    const Candidates found =
        embedded_unit_silence_candidates({.transcript = &transcript,
                                          .windows = windows,
                                          .vad_non_speech_labels = c.detector ? &vad : nullptr,
                                          .energy_non_speech_labels = energy,
                                          .minimum_duration_ms = 2000,
                                          .padding = 0.1,
                                          .duration = 4.0});
    ASSERT_EQ(found.size(), c.raw_end > 0 ? 1u : 0u);
    if (found.empty()) continue;
    const Json& pause = found[0];
    EXPECT_DOUBLE_EQ(pause["raw_start"].get<double>(), 0.8);
    EXPECT_DOUBLE_EQ(pause["raw_end"].get<double>(), c.raw_end);
    EXPECT_DOUBLE_EQ(pause["end"].get<double>(), c.raw_end - 0.1);
    // A relative run that wins while the detector's labels are present names both signals; the
    // plain run names "vad" alone and carries no relative_energy lines.
    EXPECT_EQ(pause["source_signals"], Json(c.signals));
    EXPECT_EQ(pause["diagnostics"], Json(c.diagnostics));
    EXPECT_EQ(pause["reason"], "A long timed unit contains an internal non-speech region.");
    EXPECT_EQ(pause["needs_review"], false);
  }
  // A start that is present but null is an error, unlike an absent one, which the case above reads
  // as 0.0.
  const Json null_start{{"timing_units", {{{"start", nullptr}, {"end", 3.3}, {"text", "um"}}}}};
  EXPECT_THROW(embedded_unit_silence_candidates({.transcript = &null_start,
                                                 .windows = windows,
                                                 .vad_non_speech_labels = &vad,
                                                 .energy_non_speech_labels = energy,
                                                 .minimum_duration_ms = 2000,
                                                 .padding = 0.1,
                                                 .duration = 4.0}),
               std::runtime_error);
}

}  // namespace boundaries
}  // namespace
}  // namespace ondara::sidecar::silence_scan::detail
