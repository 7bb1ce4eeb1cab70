// The boundaries of silence_scan on hand-made recordings: the energy threshold of both analyses,
// the diagnostics record of a whole detection, the runs of one signal and the two roads of the
// long-unit pause scan.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {
namespace boundaries {

using Pcm = std::vector<std::int16_t>;

// `seconds` of the constant `value` at `rate` appended to `samples`.
Pcm& hold(Pcm& samples, double seconds, std::int16_t value, int rate) {
  samples.insert(samples.end(), static_cast<std::size_t>(std::lround(seconds * rate)), value);
  return samples;
}

// The level the analysis gives a frame of the constant 256 (-42.14 dBFS).
double level_of_256(int rate, std::int64_t frame_size) {
  return frame_windows(Pcm(static_cast<std::size_t>(frame_size), 256), rate, frame_size)[0].rms_db;
}

double below(double value) {
  return std::nextafter(value, -std::numeric_limits<double>::infinity());
}

TEST(SilenceScanThreshold, SpeechNeedsMoreThanTheThresholdSilenceTakesItsEqual) {
  // 8000 Hz with 25 ms frames: the detector declines the frame length, so energy alone decides.
  constexpr int kRate = 8000;
  Pcm samples;
  hold(hold(hold(samples, 0.5, 8000, kRate), 0.5, 256, kRate), 0.5, 8000, kRate);
  const double level = level_of_256(kRate, 200);
  struct Case {
    double threshold;
    std::vector<std::string> kinds;
  };
  for (const Case& c :
       {Case{level, {"speech", "non_speech", "speech"}}, Case{below(level), {"speech"}}}) {
    SCOPED_TRACE(c.threshold);
    const auto [regions, signals] = detect_speech_activity_regions({.samples = samples,
                                                                    .sample_rate = kRate,
                                                                    .threshold_db = c.threshold,
                                                                    .frame_duration_ms = 25,
                                                                    .padding_ms = 0,
                                                                    .minimum_speech_ms = 150,
                                                                    .minimum_gap_ms = 200,
                                                                    .transcript = nullptr,
                                                                    .duration = 1.5});
    EXPECT_EQ(signals["vad"]["reason"], "unsupported_frame_duration");
    std::vector<std::string> kinds;
    for (const Json& region : regions) kinds.push_back(region["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds) << regions.dump();
    if (kinds.size() == 3) {
      EXPECT_DOUBLE_EQ(regions[1]["raw_start"].get<double>(), 0.5);
      EXPECT_DOUBLE_EQ(regions[1]["raw_end"].get<double>(), 1.0);
    }
  }
}


}  // namespace boundaries
}  // namespace
}  // namespace ondara::sidecar::silence_scan::detail
