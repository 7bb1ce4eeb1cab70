// The analysis steps of silence_scan on small hand-made inputs: levels, windows, voice-activity
// labels and their smoothing, transcript ties, candidate records, gaps, signal runs, range
// evidence, long units, fusion and region coalescing.

#include "ondara_sidecar/media_edits/silence_scan.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "ondara_sidecar/media_edits/vad_library.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "support/engine_home.hpp"
#include "support/json_keys.hpp"
#include "support/silence_keys.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {

// Windows of `seconds` each, one per level.
Windows windows_of(const std::vector<double>& levels, double seconds) {
  // Bounds are multiples of seconds, not a running sum, so the end of window i and the start of
  // window i + 1 come from the same product and are bit-for-bit equal. Tests of touching ranges
  // depend on that. With seconds 0.01, window 1 is 0.01 to 0.02.
  Windows windows;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    windows.push_back(
        {static_cast<double>(i) * seconds, static_cast<double>(i + 1) * seconds, levels[i]});
  }
  return windows;
}

// `count` labels of `value` appended to `labels`.
Labels& add(Labels& labels, std::size_t count, bool value) {
  // Handing back the same list lets calls nest, and the innermost call runs first: add(add(labels,
  // 10, true), 10, false) gives ten true windows followed by ten false ones. The caller's list is
  // changed in place.
  labels.insert(labels.end(), count, value);
  return labels;
}

using test::keys_of;

// Builds a record through silence_candidate_payload, so fusion gets the real member set, and then
// overwrites the two members that the fusion tests vary. Raw and padded bounds are equal here. The
// end must lie after the start: an empty range yields no record, and the optional is dereferenced
// without a check.
Json candidate(double start, double end, std::vector<std::string> signals,
               bool needs_review = false, std::vector<std::string> diagnostics = {}) {
  auto record = silence_candidate_payload({.start = start,
                                           .end = end,
                                           .raw_start = start,
                                           .raw_end = end,
                                           .peak_db = -60.0,
                                           .transcript = nullptr,
                                           .index = 1,
                                           .reason = "r",
                                           .source_signals = std::move(signals)});
  (*record)["needs_review"] = needs_review;
  (*record)["diagnostics"] = diagnostics;
  return *record;
}

// Ties go to the even neighbour, in plain rounding, in rounding to decimals and in the frame sizes
// derived from a rate. Number reading is covered here too, since records may carry times as text.
TEST(SilenceScanNumbers, RoundsHalvesToEven) {
  EXPECT_EQ(round_to_int(2.5), 2);
  EXPECT_EQ(round_to_int(3.5), 4);
  EXPECT_EQ(round_to_int(-2.5), -2);
  // To three decimals -41.23456 is nearest to -41.235, and 1/48000, about 0.0000208, becomes
  // 0.000021 at six. Neither is a tie. 0.125 is exact in binary, so it is a true tie at two
  // decimals and goes to the even 0.12, where rounding halves up would give 0.13.
  EXPECT_DOUBLE_EQ(round_half_even(-41.23456, 3), -41.235);
  EXPECT_DOUBLE_EQ(round_half_even(1.0 / 48000, 6), 2.1e-05);
  EXPECT_DOUBLE_EQ(round_half_even(0.125, 2), 0.12);
  struct Case {
    std::int64_t rate, ms, size;
  };
  // The size is rate times milliseconds over 1000, rounded half to even: 11025 Hz at 20 ms is
  // 220.5 and gives 220, while 22050 Hz at 30 ms is 661.5 and gives 662. The last case is 0.1
  // samples, which would round to 0; a frame holds at least one sample, so windows can still
  // advance.
  for (const Case& c :
       {Case{16000, 30, 480}, Case{11025, 20, 220}, Case{22050, 30, 662}, Case{44100, 25, 1102},
        Case{22050, 10, 220}, Case{44100, 30, 1323}, Case{10, 10, 1}}) {
    EXPECT_EQ(frame_size_for(c.rate, c.ms), c.size) << c.rate << " Hz " << c.ms << " ms";
  }
  EXPECT_DOUBLE_EQ(to_real(Json("1.5")), 1.5);
  // Real numbers are truncated when an integer is wanted, so 7.9 becomes 7 and not 8.
  EXPECT_EQ(to_integer(Json(7.9)), 7);
  EXPECT_EQ(to_integer(Json("7")), 7);
  EXPECT_THROW(to_real(Json(nullptr)), std::runtime_error);
  EXPECT_THROW(to_real(Json("soon")), std::runtime_error);
  // Hexadecimal text is refused, although C's strtod would read it as 16. Decimal exponents, as in
  // the next line, are accepted.
  EXPECT_THROW(to_real(Json("0x10")), std::runtime_error);
  EXPECT_DOUBLE_EQ(to_real(Json(" 2.5e1 ")), 25.0);
  // Number texts lose the engine's Unicode white space around them.
  EXPECT_DOUBLE_EQ(to_real(Json("\u00a01.5\u3000")), 1.5);
  // The em space before and the control character 0x1f after the digits both count as white space
  // and are stripped; the sign belongs to the number and stays.
  EXPECT_EQ(to_integer(Json("\u2003-7\x1f")), -7);
  // Once the white space is gone nothing is left to parse, and that fails instead of reading as 0.
  EXPECT_THROW(to_real(Json("\u00a0")), std::runtime_error);
}

// Levels are 20 times the base-10 logarithm of the root mean square over 32768. No samples and
// digital silence, for which the logarithm has no finite value, both read -120.
TEST(SilenceScanLevels, FollowTheDbfsDefinition) {
  EXPECT_EQ(rms_dbfs({}), -120.0);
  const std::vector<std::int16_t> zeros(100, 0);
  EXPECT_EQ(rms_dbfs(zeros), -120.0);
  const std::vector<std::int16_t> loud(100, 32767);
  // Full positive scale is 32767 of 32768, so the level stays a hair below 0: 20 * log10(32767 /
  // 32768) is about -0.000265. The negative end reaches exactly 0.0 further down.
  EXPECT_NEAR(rms_dbfs(loud), -0.000265, 1e-6);
  std::vector<std::int16_t> alternating;
  for (int i = 0; i < 100; ++i) alternating.push_back(i % 2 ? -16384 : 16384);
  // Half of full scale with alternating sign: squaring removes the sign, the ratio is 0.5, and 20
  // * log10(0.5) is -6.0206.
  EXPECT_NEAR(rms_dbfs(alternating), -6.0206, 1e-4);
  const std::vector<std::int16_t> full(10, -32768);
  EXPECT_EQ(rms_dbfs(full), 0.0);
  // One sample of 1 among 1440 gives -90.31 dB for the amplitude and -31.58 dB for the averaging,
  // about -121.89 together. So -120 is the value for pure silence and not a lower clamp: faint
  // sound can read lower than silence.
  std::vector<std::int16_t> faint(1440, 0);
  faint[0] = 1;
  EXPECT_NEAR(rms_dbfs(faint), -121.89, 0.01);
}

// Window bounds are sample positions over the rate, and the last window ends at the last sample
// instead of being filled up. 100 samples in windows of 40 at 8000 Hz give 40, 40 and 20 samples,
// with the final end at 100 / 8000 = 0.0125 s.
TEST(SilenceScanWindows, CutTheSamplesIntoFixedWindows) {
  std::vector<std::int16_t> samples(100, 1000);
  const Windows windows = frame_windows(samples, 8000, 40);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_DOUBLE_EQ(windows[0].end, 0.005);
  EXPECT_DOUBLE_EQ(windows[1].start, 0.005);
  EXPECT_DOUBLE_EQ(windows[2].start, 0.01);
  EXPECT_DOUBLE_EQ(windows[2].end, 0.0125);
  EXPECT_TRUE(frame_windows({}, 8000, 40).empty());
  // A sample count that divides evenly must not add an empty window at the end: 80 samples in
  // windows of 40 make two.
  const Windows exact = frame_windows(std::vector<std::int16_t>(80, 0), 8000, 40);
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_DOUBLE_EQ(exact[1].end, 0.01);
  EXPECT_EQ(exact[1].rms_db, -120.0);
  const Windows one = frame_windows(std::vector<std::int16_t>(10, 1000), 8000, 40);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0].end, 10.0 / 8000);

  // Deterministic noise: 7919 is odd, so its multiples modulo 65536 visit each 16-bit value once
  // per 65536 samples. The subtraction wraps in unsigned arithmetic, and the cast to 16 bits
  // brings the result back into -32768 to 32767.
  std::vector<std::int16_t> noise(200003);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
  }
  // Checks frame_windows against scalar_frame_windows for a small window and for sizes on and just
  // past 65536. 200003 is a multiple of none of them, so a short last window is compared as well.
  // Bounds must be identical; levels may differ by 1e-9 dB.
  for (std::int64_t size : {480, 65536, 65537}) {
    const Windows block = frame_windows(noise, 48000, size);
    const Windows scalar = scalar_frame_windows(noise, 48000, size);
    // The loop below indexes both lists with one counter, so unequal sizes have to stop the test
    // here.
    ASSERT_EQ(block.size(), scalar.size()) << size;
    for (std::size_t i = 0; i < block.size(); ++i) {
      EXPECT_EQ(block[i].start, scalar[i].start);
      EXPECT_EQ(block[i].end, scalar[i].end);
      EXPECT_NEAR(block[i].rms_db, scalar[i].rms_db, 1e-9);
    }
  }
}

// An index range is a pair of the first window and one past the last. A window that merely touches
// the range is left out: for 0.01 to 0.02 the neighbours ending at 0.01 and starting at 0.02 do
// not count, which leaves {1, 2}. A NaN or infinite bound selects the whole list.
TEST(SilenceScanWindows, OverlapIsStrictAndNonFiniteMeansAll) {
  const Windows windows = windows_of({-50, -30, -45, -60}, 0.01);
  EXPECT_EQ(overlapping_window_indices(windows, 0.01, 0.02),
            (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(overlapping_window_indices(windows, NAN, 0.02),
            (std::pair<std::size_t, std::size_t>{0, 4}));
  EXPECT_EQ(overlapping_window_indices(windows, 0.0, INFINITY),
            (std::pair<std::size_t, std::size_t>{0, 4}));
  EXPECT_EQ(overlapping_window_indices({}, 0.0, 1.0), (std::pair<std::size_t, std::size_t>{0, 0}));

  const Windows peaks = windows_of({-50, -30, -45}, 0.03);
  // The exact range of the middle window sees just that window, while 0.02 to 0.07 reaches into
  // all three and takes the loudest. The recording ends at 0.09, so 0.10 to 0.20 meets no window
  // and there is no peak, which is distinct from a very low one.
  EXPECT_EQ(peak_db_for_range(peaks, 0.03, 0.06), -30.0);
  EXPECT_EQ(peak_db_for_range(peaks, 0.02, 0.07), -30.0);
  EXPECT_FALSE(peak_db_for_range(peaks, 0.10, 0.20));
  EXPECT_FALSE(peak_db_for_range({}, 0.0, 1.0));
}

TEST(SilenceScanVad, ResamplesWithTheExactLinearConverter) {
  struct Case {
    std::int64_t rate, nearest;
  };
  // The candidates that show up here are 8000, 16000, 32000 and 48000 Hz. Rates exactly halfway go
  // to the lower one: 12000 is 4000 from both 8000 and 16000 and gives 8000. Zero and negative
  // rates also land on 8000. 44100 is 3900 from 48000 and 12100 from 32000.
  for (const Case& c :
       {Case{12000, 8000}, Case{24000, 16000}, Case{40000, 32000}, Case{0, 8000}, Case{-5, 8000},
        Case{44100, 48000}, Case{22050, 16000}, Case{48000, 48000}}) {
    EXPECT_EQ(nearest_vad_sample_rate(c.rate), c.nearest) << c.rate;
  }
  // Linear interpolation between neighbours, rounded down towards minus infinity: halfway between
  // 0 and 1 gives 0, but halfway between 0 and -1 gives -1. Four samples have three intervals, so
  // doubling the rate gives 3 * 2 + 1 = 7 samples, not 8.
  const std::vector<std::int16_t> up{0, 1, 0, -1};
  EXPECT_EQ(resample_pcm16_mono(up, 8000, 16000),
            (std::vector<std::int16_t>{0, 0, 1, 0, 0, -1, -1}));
  const std::vector<std::int16_t> pair{100, -100};
  // The points between 100 and -100 are 33.33 and -33.33. Rounding down makes them 33 and -34,
  // where truncation would give -33.
  EXPECT_EQ(resample_pcm16_mono(pair, 8000, 24000),
            (std::vector<std::int16_t>{100, 33, -34, -100}));
  EXPECT_EQ(resample_pcm16_mono(pair, 8000, 8000), (std::vector<std::int16_t>{100, -100}));
  // Output stops at the last input sample instead of running past it: 44099 intervals times 48000
  // / 44100 is 47998.9, so the last output index is 47998 and there are 47999 samples, one less
  // than the rate suggests.
  EXPECT_EQ(resample_pcm16_mono(std::vector<std::int16_t>(44100, 5), 44100, 48000).size(), 47999u);
  EXPECT_TRUE(resample_pcm16_mono({}, 44100, 48000).empty());
}

// Labels are optional and the record next to them tells what happened. A reason is not a failure
// in itself: used is the member that tells whether the detector supplied the labels.
TEST(SilenceScanVad, ReportsWhyNoLabelsCame) {
  ASSERT_TRUE(vad_library::available()) << "libwebrtc-audio-processing1 is a test dependency";
  const std::vector<std::int16_t> samples(1000, 0);
  // 1000 samples in frames of 480 are two full frames and one of 40 samples; the short one is
  // labelled too, so three windows get three labels.
  const VadLabels three = vad_speech_labels(samples, 16000, 30, 480, 3, 2);
  ASSERT_TRUE(three.labels);
  EXPECT_EQ(three.labels->size(), 3u);
  EXPECT_EQ(keys_of(three.record),
            (std::vector<std::string>{"requested", "available", "used", "backend", "aggressiveness",
                                      "reason"}));
  EXPECT_EQ(three.record["used"], true);
  EXPECT_EQ(three.record["backend"], "webrtcvad");
  EXPECT_TRUE(three.record["reason"].is_null());
  const VadLabels four = vad_speech_labels(samples, 16000, 30, 480, 4, 2);
  const Labels& a = *three.labels;
  // Four windows over three detector frames: window i takes frame i * 3 / 4 in integer division,
  // that is 0, 0, 1 and 2. The first frame serves two windows.
  EXPECT_EQ(*four.labels, (Labels{a[0], a[0], a[1], a[2]}));

  // The WebRTC detector takes frames of 10, 20 or 30 ms. A 25 ms window therefore gives no labels,
  // yet the record still shows the library as available, since the request was at fault and not
  // the installation.
  const VadLabels odd = vad_speech_labels(samples, 16000, 25, 400, 3, 2);
  EXPECT_FALSE(odd.labels);
  EXPECT_EQ(odd.record["reason"], "unsupported_frame_duration");
  EXPECT_EQ(odd.record["available"], true);
  // 44100 Hz is not a rate of the detector, so the audio is converted first. Labels come back, and
  // the reason merely notes the conversion.
  const VadLabels resampled = vad_speech_labels(samples, 44100, 30, 1323, 1, 3);
  ASSERT_TRUE(resampled.labels);
  EXPECT_EQ(resampled.record["reason"], "resampled_from_44100");
  EXPECT_EQ(resampled.record["used"], true);
  EXPECT_EQ(vad_speech_labels({}, 16000, 30, 480, 0, 2).record["reason"], "empty_audio");
  // For empty audio at such a rate the conversion note takes the place of empty_audio. Code that
  // looks for empty_audio alone would miss this case; used is false in both.
  const VadLabels empty_odd_rate = vad_speech_labels({}, 44100, 30, 1323, 0, 2);
  EXPECT_EQ(empty_odd_rate.record["reason"], "resampled_from_44100");
  EXPECT_EQ(empty_odd_rate.record["used"], false);
}

TEST(SilenceScanVad, OtherWindowCountsTakeTheFrameAtTheirShareOfTheRecording) {
  ASSERT_TRUE(vad_library::available()) << "libwebrtc-audio-processing1 is a test dependency";
  // Speech, then a second of silence, at 16 kHz: one detector frame per 480 samples.
  const auto [spoken_rate, spoken] =
      read_wav_mono_pcm16(test::spoken_wav("Turn on the kitchen lights"));
  // The recording is brought to 16 kHz so that a 30 ms frame is 480 samples, and 16000 zeros then
  // add one second that the detector should not take for speech.
  std::vector<std::int16_t> samples = resample_pcm16_mono(spoken, spoken_rate, 16000);
  samples.insert(samples.end(), 16000, 0);
  // Rounds up, so a partial last frame counts as a window and the first call has exactly one
  // window per detector frame. Its labels then serve as the reference for the remapped calls.
  const std::size_t count = (samples.size() + 479) / 480;
  const VadLabels own = vad_speech_labels(samples, 16000, 30, 480, count, 2);
  ASSERT_TRUE(own.labels);
  const Labels frames = own.labels.value();
  ASSERT_EQ(frames.size(), count);
  // Both labels have to occur. With labels of one kind alone, any mapping from frames to windows
  // would pass the loop below.
  ASSERT_NE(std::count(frames.begin(), frames.end(), true), 0);
  ASSERT_NE(std::count(frames.begin(), frames.end(), false), 0);
  // More and fewer windows than frames, by a third, a quarter and a single one. Window i must take
  // frame i * count / windows; since i stays below windows, the index stays below count. With 100
  // frames and 133 windows, window 132 takes frame 99.
  for (std::size_t windows : {count * 4 / 3, count * 3 / 4, count + 1, count - 1}) {
    SCOPED_TRACE(windows);
    const VadLabels remapped = vad_speech_labels(samples, 16000, 30, 480, windows, 2);
    ASSERT_TRUE(remapped.labels);
    ASSERT_EQ(remapped.labels->size(), windows);
    for (std::size_t i = 0; i < windows; ++i) {
      ASSERT_EQ((*remapped.labels)[i], frames[i * count / windows]) << "window " << i;
    }
  }
}

// Labels are true for non-speech here. At 30 ms a speech blip of 7 windows (210 ms) between
// non-speech is absorbed and one of 8 (240 ms) is kept; a non-speech island of 4 windows (120 ms)
// inside speech is dropped and one of 5 (150 ms) is kept.
TEST(SilenceScanVad, SmoothingMergesBlipsThenDropsIslands) {
  struct Case {
    std::vector<std::pair<std::size_t, bool>> runs;
    std::size_t smoothed, merged, dropped;
  };
  // In the last two cases the short run sits at the edge of the recording and has a neighbour on
  // one side only. It is neither dropped nor merged: 2 leading non-speech windows stay 2, and 2
  // leading speech windows leave the count at 30.
  const std::vector<Case> cases = {
      {{{10, true}, {7, false}, {10, true}}, 27, 1, 0},
      {{{10, true}, {8, false}, {10, true}}, 20, 0, 0},
      {{{10, false}, {4, true}, {10, false}}, 0, 0, 1},
      {{{10, false}, {5, true}, {10, false}}, 5, 0, 0},
      {{{2, true}, {30, false}}, 2, 0, 0},
      {{{2, false}, {30, true}}, 30, 0, 0},
  };
  for (const Case& c : cases) {
    Labels labels;
    for (const auto& [count, value] : c.runs) add(labels, count, value);
    const SmoothedLabels result = smooth_vad_non_speech_labels({}, labels, 30);
    EXPECT_EQ(result.smoothing["smoothed_non_speech_windows"], c.smoothed);
    EXPECT_EQ(result.smoothing["speech_interruptions_merged"], c.merged);
    EXPECT_EQ(result.smoothing["short_non_speech_dropped"], c.dropped);
    // The raw count describes the input before smoothing, so a record shows how much the smoothing
    // changed.
    EXPECT_EQ(result.smoothing["raw_vad_non_speech_windows"],
              std::count(labels.begin(), labels.end(), true));
  }
  // Without detector labels there is nothing to invert or smooth, and the result has no labels
  // instead of a list of false ones.
  EXPECT_FALSE(vad_non_speech_labels({}, 30, nullptr).labels);
  // Runs are half open: the first covers windows 0 and 1 and is written as 0, 2. Adjacent runs
  // therefore share a number.
  EXPECT_EQ(label_runs({true, true, false, true}),
            (std::vector<LabelRun>{{0, 2, true}, {2, 3, false}, {3, 4, true}}));
  EXPECT_TRUE(label_runs({}).empty());
}

// A range takes the segments it overlaps; failing that, the nearest segment on each side, with the
// anchor gap. 2.0 to 3.0 touches both segments without overlapping and becomes a gap between 1 and
// 2. 6.0 to 7.0 has a neighbour on the left only and gets just 2.
TEST(SilenceScanTimeline, MatchesSegmentsOrTheirNeighbours) {
  const Json transcript{
      {"segments",
       {{{"id", 1}, {"start", 0.0}, {"end", 2.0}}, {{"id", 2}, {"start", 3.0}, {"end", 5.0}}}},
      {"timing_units",
       {{{"id", 10}, {"start", 0.9}, {"end", 1.0}}, {{"id", 11}, {"start", 0.9}, {"end", 1.01}}}}};
  struct Case {
    double start, end;
    Json segments;
    const char* anchor;
  };
  for (const Case& c : {Case{2.0, 3.0, {1, 2}, "gap"}, Case{1.5, 2.5, {1}, "segment_overlap"},
                        Case{6.0, 7.0, {2}, "gap"}, Case{1.0, 4.0, {1, 2}, "segment_overlap"}}) {
    const TimelineMatch match = timeline_matches(c.start, c.end, &transcript);
    EXPECT_EQ(match.segment_ids, c.segments) << c.start;
    EXPECT_EQ(match.timeline_anchor, c.anchor) << c.start;
  }
  // Unit 10 ends at exactly 1.0, where the range starts, and is not matched. Unit 11 reaches 0.01
  // s into the range and is.
  EXPECT_EQ(timeline_matches(1.0, 2.0, &transcript).matched_unit_ids, Json({11}));
  EXPECT_EQ(timeline_matches(1.0, 2.0, nullptr).timeline_anchor, "range");
  // Ids are compared across types: the number 4 before the range and the text "4" after it count
  // as one id, and the form met first is kept.
  const Json same_id{
      {"segments",
       {{{"id", 4}, {"start", 0.0}, {"end", 1.0}}, {{"id", "4"}, {"start", 3.0}, {"end", 4.0}}}}};
  EXPECT_EQ(timeline_matches(1.5, 2.0, &same_id).segment_ids, Json({4}));
  // A segment without an id still makes an overlap, but it cannot be named as a neighbour, so
  // beside a range it leaves the anchor at range.
  const Json without_ids{{"segments", {{{"start", 0.0}, {"end", 1.0}}}}};
  EXPECT_EQ(timeline_matches(0.5, 2.0, &without_ids).timeline_anchor, "segment_overlap");
  EXPECT_EQ(timeline_matches(1.5, 2.0, &without_ids).timeline_anchor, "range");
}

// Among segments that end, or start, at the same time, the one listed first is the neighbour. An
// item without an id can affect the anchor when it overlaps, but it adds nothing to the id lists.
TEST(SilenceScanTimeline, TiesKeepTheEarlierNeighbourAndIdlessUnitsAddNothing) {
  // All three units overlap 1.5 to 2.0. The middle one has no id, so the expected match in each
  // case is 20 and 21.
  const Json units = Json::array({{{"id", 20}, {"start", 1.5}, {"end", 1.7}},
                                  {{"start", 1.6}, {"end", 1.8}},
                                  {{"id", 21}, {"start", 1.7}, {"end", 1.9}}});
  struct Case {
    const char* name;
    Json segments;
    Json segment_ids;
    const char* anchor;
  };
  const Case cases[] = {
      {"equal ends before",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}, {{"id", 2}, {"start", 0.5}, {"end", 1.0}}},
       {1},
       "gap"},
      {"equal starts after",
       {{{"id", 3}, {"start", 3.0}, {"end", 4.0}}, {{"id", 4}, {"start", 3.0}, {"end", 5.0}}},
       {3},
       "gap"},
      {"both ties",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}},
        {{"id", 2}, {"start", 0.5}, {"end", 1.0}},
        {{"id", 3}, {"start", 3.0}, {"end", 4.0}},
        {{"id", 4}, {"start", 3.0}, {"end", 5.0}}},
       {1, 3},
       "gap"},
      {"idless overlap beside an id",
       {{{"start", 1.0}, {"end", 2.5}}, {{"id", 5}, {"start", 1.8}, {"end", 3.0}}},
       {5},
       "segment_overlap"},
      {"only idless neighbours",
       {{{"start", 0.0}, {"end", 1.0}}, {{"start", 3.0}, {"end", 4.0}}},
       Json::array(),
       "range"},
      {"no segments", Json::array(), Json::array(), "range"},
  };
  for (const Case& c : cases) {
    const Json transcript{{"timing_units", units}, {"segments", c.segments}};
    const TimelineMatch match = timeline_matches(1.5, 2.0, &transcript);
    EXPECT_EQ(match.matched_unit_ids, Json({20, 21})) << c.name;
    EXPECT_EQ(match.segment_ids, c.segment_ids) << c.name;
    EXPECT_EQ(match.timeline_anchor, c.anchor) << c.name;
  }
  // The anchor follows from the segments alone: matched units without segments still leave it at
  // range.
  const Json units_only{{"timing_units", units}};
  const TimelineMatch match = timeline_matches(1.5, 2.0, &units_only);
  EXPECT_EQ(match.matched_unit_ids, Json({20, 21}));
  EXPECT_EQ(match.timeline_anchor, "range");
}

TEST(SilenceScanTimeline, NullMembersFailWhereAbsentOnesDefault) {
  // An absent list is empty and an absent bound 0.0; a present null is neither.
  const Json null_list{{"segments", nullptr}};
  // The items with a null id span 0.0 to 2.0, so they overlap the tested range 1.0 to 1.5 and
  // their id is really read. The checks accept any standard exception, since the point is that
  // null is refused and not how.
  const Json null_unit_id{{"timing_units", {{{"id", nullptr}, {"start", 0.0}, {"end", 2.0}}}}};
  const Json null_segment_id{{"segments", {{{"id", nullptr}, {"start", 0.0}, {"end", 2.0}}}}};
  const Json null_bound{{"segments", {{{"id", 1}, {"start", nullptr}, {"end", 2.0}}}}};
  for (const Json* transcript : {&null_list, &null_unit_id, &null_segment_id, &null_bound}) {
    EXPECT_THROW(timeline_matches(1.0, 1.5, transcript), std::exception) << transcript->dump();
  }
  EXPECT_THROW(_sorted_timeline_intervals(Json::array({{{"start", nullptr}, {"end", 1.0}}})),
               std::exception);
  // A missing start counts as 0.0, which makes a usable interval from 0.0 to 1.0.
  EXPECT_EQ(_sorted_timeline_intervals(Json::array({{{"end", 1.0}}})).size(), 1u);
}

// The printed length is that of the padded range: 1.0 to 3.25 s gives 2250 ms, although the raw
// range is 2650 ms long. The member names and their order are checked against a list shared with
// other tests.
TEST(SilenceScanRecords, CandidateHasItsTwentyFourMembers) {
  const auto record = silence_candidate_payload({.start = 1.0,
                                                 .end = 3.25,
                                                 .raw_start = 0.8,
                                                 .raw_end = 3.45,
                                                 .peak_db = -41.23456,
                                                 .transcript = nullptr,
                                                 .index = 7});
  ASSERT_TRUE(record);
  EXPECT_EQ(keys_of(*record), ondara::test::silence_candidate_keys());
  // The number is filled to four digits. Longer numbers are not cut, as 12345 shows below.
  EXPECT_EQ((*record)["id"], "silence_0007");
  EXPECT_EQ((*record)["text"], "2250 ms silence");
  EXPECT_EQ((*record)["reason"], "Low audio energy for 2250 ms");
  EXPECT_EQ((*record)["peak_db"], -41.235);
  EXPECT_EQ(
      keys_of((*record)["deletion_candidates"][0]),
      (std::vector<std::string>{"start", "end", "text", "delete_text", "matched_unit_ids",
                                "diagnostics", "acceptable", "selected", "score", "result_text"}));
  auto label = [](double end) {
    return (*silence_candidate_payload({.start = 0.0,
                                        .end = end,
                                        .raw_start = 0.0,
                                        .raw_end = end,
                                        .peak_db = std::nullopt,
                                        .transcript = nullptr,
                                        .index = 12345}))["text"];
  };
  // Milliseconds are rounded half to even as well: 2.5 becomes 2 and 3.5 becomes 4.
  EXPECT_EQ(label(0.0025), "2 ms silence");
  EXPECT_EQ(label(0.0035), "4 ms silence");
  // A range without length gives no record, so callers have to check the optional before they use
  // it.
  EXPECT_FALSE(silence_candidate_payload({.start = 1.0,
                                          .end = 1.0,
                                          .raw_start = 1,
                                          .raw_end = 1,
                                          .peak_db = {},
                                          .transcript = nullptr,
                                          .index = 1}));
  const Json transcript{{"segments", {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}}}};
  const auto gap = silence_candidate_payload({.start = 2.0,
                                              .end = 3.0,
                                              .raw_start = 2.0,
                                              .raw_end = 3.0,
                                              .peak_db = std::nullopt,
                                              .transcript = &transcript,
                                              .index = 12345});
  EXPECT_EQ((*gap)["id"], "silence_12345");
  // The range lies after the segment and overlaps nothing, which the record notes as a diagnostic.
  // The deletion candidate inside it keeps its own, empty list.
  EXPECT_EQ((*gap)["diagnostics"], Json({"timeline_gap"}));
  EXPECT_EQ((*gap)["deletion_candidates"][0]["diagnostics"], Json::array());
  EXPECT_TRUE((*gap)["peak_db"].is_null());

  // Raw bounds come first, padded bounds stand in when raw ones are missing, and a record with
  // neither overlaps nothing. In both, the raw 0.5 to 1.5 meets the tested 1.0 to 2.0 although the
  // padded 3.0 to 4.0 does not. Touching at 2.0 is no overlap.
  const Candidates raw{Json{{"raw_start", 2.0}, {"raw_end", 3.0}}};
  const Candidates padded{Json{{"start", 1.5}, {"end", 2.5}}};
  const Candidates bare{Json::object()};
  const Candidates both{Json{{"raw_start", 0.5}, {"raw_end", 1.5}, {"start", 3.0}, {"end", 4.0}}};
  EXPECT_FALSE(overlaps_existing_candidate(1.0, 2.0, {&raw}));
  EXPECT_TRUE(overlaps_existing_candidate(1.0, 2.0, {&padded}));
  EXPECT_FALSE(overlaps_existing_candidate(1.0, 2.0, {&bare}));
  EXPECT_TRUE(overlaps_existing_candidate(1.0, 2.0, {&raw, &both}));
  EXPECT_FALSE(overlaps_existing_candidate(1.0, 2.0, {}));
  EXPECT_EQ(format_optional_float(std::nullopt), "none");
  EXPECT_EQ(format_optional_float(-42.0), "-42.0");
  EXPECT_EQ(format_optional_float(3.14159), "3.1");
  // The sign survives rounding to one decimal, so a small negative number prints as -0.0.
  EXPECT_EQ(format_optional_float(-0.04), "-0.0");
}

TEST(SilenceScanGaps, ProposeTheGapsBetweenTimedUnits) {
  const Windows windows = windows_of(std::vector<double>(1000, -80.0), 0.01);
  const Json units{
      {"timing_units",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}, {{"id", 2}, {"start", "1.3"}, {"end", "2.0"}}}}};
  const Candidates none;
  // Without the optional arguments there are no detector labels and no earlier candidates, so a
  // gap rests on the transcript alone.
  auto scan = [&](const Json& transcript, double minimum, double padding,
                  const Candidates& existing = {}, const Labels* vad = nullptr,
                  const Labels* non_speech = nullptr) {
    return _transcript_gap_candidates({.transcript = &transcript,
                                       .duration = 10.0,
                                       .minimum_duration = minimum,
                                       .padding = padding,
                                       .threshold_db = -42.0,
                                       .windows = windows,
                                       .non_speech_labels = non_speech,
                                       .vad_labels = vad,
                                       .existing_candidates = existing});
  };
  // The gap from 1.0 to 1.3 meets the minimum of 0.3 s with its raw length; after 0.05 s of
  // padding on each side 200 ms remain. Comparing the padded length would reject it. The unit
  // times given as text are read as numbers, and the stretch after the last unit is not proposed.
  auto [found, diagnostics] = scan(units, 0.3, 0.05);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(found[0]["start"].get<double>(), 1.05);
  EXPECT_DOUBLE_EQ(found[0]["end"].get<double>(), 1.25);
  EXPECT_EQ(found[0]["reason"],
            "Transcript timing gap confirmed by transcript alignment for 200 ms");
  EXPECT_EQ(found[0]["source_signals"], Json({"transcript_gap"}));
  EXPECT_EQ(diagnostics,
            (Json{{"forced_gap_candidates", 0}, {"rejected_gap_details", Json::array()}}));
  EXPECT_TRUE(scan(units, 0.31, 0.05).first.empty());

  // Items out of time order are sorted first; a last unit past the end of the recording gives a
  // gap that ends at the recording's end.
  const Json reversed{{"timing_units", {units["timing_units"][1], units["timing_units"][0]}}};
  const auto sorted = scan(reversed, 0.3, 0.05).first;
  ASSERT_EQ(sorted.size(), 1u);
  EXPECT_DOUBLE_EQ(sorted[0]["raw_start"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(sorted[0]["raw_end"].get<double>(), 1.3);
  const Json past_the_end{
      {"timing_units",
       {{{"id", 1}, {"start", 0.0}, {"end", 9.0}}, {{"id", 2}, {"start", 12.0}, {"end", 13.0}}}}};
  const auto clamped = scan(past_the_end, 0.3, 0.0).first;
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_DOUBLE_EQ(clamped[0]["raw_start"].get<double>(), 9.0);
  EXPECT_DOUBLE_EQ(clamped[0]["raw_end"].get<double>(), 10.0);

  // Padding of 0.05 s on both sides of an 80 ms gap would put the start, 1.05, after the end,
  // 1.03. In that case the padding is dropped and the whole gap is used.
  const Json short_gap{
      {"timing_units",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}, {{"id", 2}, {"start", 1.08}, {"end", 2.0}}}}};
  const auto whole = scan(short_gap, 0.05, 0.05).first;
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0]["reason"],
            "Transcript timing gap confirmed by transcript alignment for 80 ms");
  EXPECT_DOUBLE_EQ(whole[0]["start"].get<double>(), 1.0);

  // Items are taken in start order and each gap runs from the end of the item directly before it.
  // The pair 0 to 5 and 1 to 2 overlaps and gives none; the next pair gives 2 to 6.
  const Json nested{{"segments",
                     {{{"id", 1}, {"start", 0}, {"end", 5}},
                      {{"id", 2}, {"start", 1}, {"end", 2}},
                      {{"id", 3}, {"start", 6}, {"end", 7}}}}};
  const auto measured = scan(nested, 0.1, 0.0).first;
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_DOUBLE_EQ(measured[0]["raw_start"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(measured[0]["raw_end"].get<double>(), 6.0);

  // Two usable timing units win over the segments; with one usable unit the segments are taken.
  const Json units_and_segments{
      {"timing_units", units["timing_units"]},
      {"segments",
       {{{"id", 1}, {"start", 0.0}, {"end", 4.0}}, {{"id", 2}, {"start", 5.0}, {"end", 6.0}}}}};
  const auto from_units = scan(units_and_segments, 0.3, 0.0).first;
  ASSERT_EQ(from_units.size(), 1u);
  EXPECT_DOUBLE_EQ(from_units[0]["raw_start"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(from_units[0]["raw_end"].get<double>(), 1.3);
  // Unit 2 starts and ends at 2.0 and has no length, so it does not count as usable. With one unit
  // left the segments are used, and their two gaps show that the source is not mixed.
  const Json one_usable_unit{
      {"timing_units",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}, {{"id", 2}, {"start", 2.0}, {"end", 2.0}}}},
      {"segments",
       {{{"id", 1}, {"start", 0.0}, {"end", 4.0}},
        {{"id", 2}, {"start", 5.0}, {"end", 6.0}},
        {{"id", 3}, {"start", 6.5}, {"end", 7.0}}}}};
  const auto from_segments = scan(one_usable_unit, 0.3, 0.0).first;
  ASSERT_EQ(from_segments.size(), 2u);
  EXPECT_DOUBLE_EQ(from_segments[0]["raw_start"].get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(from_segments[0]["raw_end"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(from_segments[1]["raw_start"].get<double>(), 6.0);
  EXPECT_DOUBLE_EQ(from_segments[1]["raw_end"].get<double>(), 6.5);

  // Numbering goes on after the candidates already found: with two of them the next id is 3. A gap
  // that overlaps the raw bounds of an earlier candidate, as 1.1 to 1.2 does below, is not
  // proposed a second time.
  const Candidates existing{Json{{"raw_start", 9.0}, {"raw_end", 9.5}},
                            Json{{"raw_start", 9.6}, {"raw_end", 9.7}}};
  EXPECT_EQ(scan(units, 0.3, 0.05, existing).first[0]["id"], "silence_0003");
  const Candidates covering{Json{{"raw_start", 1.1}, {"raw_end", 1.2}}};
  EXPECT_TRUE(scan(units, 0.3, 0.05, covering).first.empty());

  // Speech-level audio in a 1.2 s gap with detector labels: forced into review.
  Windows loud = windows_of(std::vector<double>(1000, -20.0), 0.01);
  const Labels speech(1000, true);
  const Labels speaking(1000, false);
  const Json long_gap{
      {"timing_units",
       {{{"id", 1}, {"start", 0.0}, {"end", 1.0}}, {{"id", 2}, {"start", 2.2}, {"end", 3.0}}}}};
  // The gap is 1.2 s long, and the padded range 1.05 to 2.15 gives the 1100 ms in the reason.
  // Levels of -20 dB and labels without non-speech speak against silence, so the candidate is kept
  // but marked for review instead of being dropped.
  auto forced = _transcript_gap_candidates({.transcript = &long_gap,
                                            .duration = 10.0,
                                            .minimum_duration = 0.3,
                                            .padding = 0.05,
                                            .threshold_db = -42.0,
                                            .windows = loud,
                                            .non_speech_labels = &speaking,
                                            .vad_labels = &speech,
                                            .existing_candidates = none});
  ASSERT_EQ(forced.first.size(), 1u);
  EXPECT_EQ(forced.first[0]["needs_review"], true);
  EXPECT_EQ(forced.first[0]["diagnostics"].back(), "weak_audio_support");
  EXPECT_EQ(forced.first[0]["reason"], "Transcript timing gap with weak audio support for 1100 ms");
  EXPECT_EQ(forced.second["forced_gap_candidates"], 1);
  // The same gap and the same non-speech labels, but without the detector's speech labels: review
  // is not forced, because that step depends on them.
  auto unforced = _transcript_gap_candidates({.transcript = &long_gap,
                                              .duration = 10.0,
                                              .minimum_duration = 0.3,
                                              .padding = 0.05,
                                              .threshold_db = -42.0,
                                              .windows = loud,
                                              .non_speech_labels = &speaking,
                                              .vad_labels = nullptr,
                                              .existing_candidates = none});
  EXPECT_EQ(unforced.first[0]["needs_review"], false);
  // Review is forced from 1000 ms of gap on.
  for (const auto& [next_start, review] :
       std::vector<std::pair<double, bool>>{{1.999, false}, {2.0, true}}) {
    const Json gap{{"timing_units",
                    {{{"id", 1}, {"start", 0.0}, {"end", 1.0}},
                     {{"id", 2}, {"start", next_start}, {"end", 3.0}}}}};
    const auto result = _transcript_gap_candidates({.transcript = &gap,
                                                    .duration = 10.0,
                                                    .minimum_duration = 0.3,
                                                    .padding = 0.05,
                                                    .threshold_db = -42.0,
                                                    .windows = loud,
                                                    .non_speech_labels = &speaking,
                                                    .vad_labels = &speech,
                                                    .existing_candidates = none});
    ASSERT_EQ(result.first.size(), 1u) << next_start;
    EXPECT_EQ(result.first[0]["needs_review"], review) << next_start;
    EXPECT_EQ(result.second["forced_gap_candidates"], review ? 1 : 0) << next_start;
  }
}

// Units that touch or overlap leave no gap to propose, even with a minimum of 0 (the touching
// pair then gives an empty range); the real gap after them is still the first candidate.
TEST(SilenceScanGaps, TouchingOrOverlappingUnitsGiveNoCandidate) {
  const Windows windows = windows_of(std::vector<double>(1000, -80.0), 0.01);
  const Candidates none;
  const struct {
    const char* name;
    double first_end;
    double minimum;
  } cases[] = {
      {"touching", 2.0, 0.3},
      {"touching, minimum 0", 2.0, 0.0},
      {"overlapping", 2.5, 0.3},
      {"overlapping, minimum 0", 2.5, 0.0},
  };
  for (const auto& c : cases) {
    const Json transcript{{"timing_units",
                           {{{"id", 1}, {"start", 1.0}, {"end", c.first_end}},
                            {{"id", 2}, {"start", 2.0}, {"end", 3.0}},
                            {{"id", 3}, {"start", 3.5}, {"end", 4.0}}}}};
    const auto [found, diagnostics] = _transcript_gap_candidates({.transcript = &transcript,
                                                                  .duration = 10.0,
                                                                  .minimum_duration = c.minimum,
                                                                  .padding = 0.05,
                                                                  .threshold_db = -42.0,
                                                                  .windows = windows,
                                                                  .non_speech_labels = nullptr,
                                                                  .vad_labels = nullptr,
                                                                  .existing_candidates = none});
    ASSERT_EQ(found.size(), 1u) << c.name << Json(found).dump();
    EXPECT_DOUBLE_EQ(found[0]["raw_start"].get<double>(), 3.0) << c.name;
    EXPECT_DOUBLE_EQ(found[0]["raw_end"].get<double>(), 3.5) << c.name;
    // The skipped pair must not use up a number, so the gap after it still gets the first id.
    EXPECT_EQ(found[0]["id"], "silence_0001") << c.name;
    EXPECT_EQ(diagnostics,
              (Json{{"forced_gap_candidates", 0}, {"rejected_gap_details", Json::array()}}))
        << c.name;
  }
}

// Without two usable timeline items there is no gap, not even before the first item or after the
// last one.
TEST(SilenceScanGaps, NoTwoUsableItemsGiveNoCandidate) {
  const Windows windows = windows_of(std::vector<double>(1000, -80.0), 0.01);
  const Candidates none;
  const Json one_unit{{"id", 1}, {"start", 2.0}, {"end", 3.0}};
  const Json backwards{{"id", 2}, {"start", 5.0}, {"end", 4.0}};
  // An absent transcript arrives as a null pointer, while a JSON null arrives as a pointer to a
  // null value. Both are in the table because they take different routes to the same empty answer.
  const struct {
    const char* name;
    std::optional<Json> transcript;
  } cases[] = {
      {"no transcript", std::nullopt},
      {"null transcript", Json(nullptr)},
      {"neither member", Json{{"text", "Hello there"}}},
      {"members not lists", Json{{"timing_units", "x"}, {"segments", 4}}},
      {"one unit, no segments", Json{{"timing_units", Json::array({one_unit})}}},
      {"one usable unit", Json{{"timing_units", Json::array({one_unit, backwards, 7})}}},
      {"one usable segment",
       Json{{"timing_units", Json::array({one_unit})},
            {"segments", Json::array({one_unit, backwards})}}},
  };
  for (const auto& c : cases) {
    const auto [found, diagnostics] =
        _transcript_gap_candidates({.transcript = c.transcript ? &*c.transcript : nullptr,
                                    .duration = 10.0,
                                    .minimum_duration = 0.3,
                                    .padding = 0.05,
                                    .threshold_db = -42.0,
                                    .windows = windows,
                                    .non_speech_labels = nullptr,
                                    .vad_labels = nullptr,
                                    .existing_candidates = none});
    EXPECT_TRUE(found.empty()) << c.name << Json(found).dump();
    EXPECT_EQ(diagnostics,
              (Json{{"forced_gap_candidates", 0}, {"rejected_gap_details", Json::array()}}))
        << c.name;
  }
}

// Audio supports a gap on any of three grounds: quiet levels, a non-speech share of at least 0.35,
// or one non-speech run of at least 300 ms. The cases keep the other grounds unmet so that one
// limit is tested at a time.
TEST(SilenceScanGaps, AudioSupportBoundaries) {
  const Windows windows = windows_of(std::vector<double>(20, -20.0), 0.03);
  Labels seven;
  // Six windows at the front and the last one make 7 of 20, exactly 0.35. The longest run is 180
  // ms and the levels are loud, so the share alone gives the support.
  add(add(add(seven, 6, true), 1, false), 13, false);
  seven[19] = true;
  Json support = _gap_audio_support(windows, &seven, -42.0, 0.0, 0.6);
  EXPECT_EQ(support["non_speech_ratio"], 0.35);
  EXPECT_EQ(support["supported"], true);
  Labels ten;
  add(add(ten, 10, true), 10, false);
  EXPECT_EQ(_gap_audio_support(windows, &ten, -42.0, 0.0, 0.6)["longest_non_speech_ms"], 300);
  // The longest run on its own: loud windows and a share below 0.35 in both cases.
  const Windows thirty = windows_of(std::vector<double>(30, -20.0), 0.03);
  const struct {
    std::size_t run;
    std::int64_t longest_ms;
    bool supported;
  } runs[] = {{10, 300, true}, {9, 270, false}};
  for (const auto& r : runs) {
    Labels labels;
    add(add(add(labels, 5, false), r.run, true), 25 - r.run, false);
    // Ten of 30 windows are a share of 0.33 and nine are 0.30, both under the limit. What decides
    // is the run: 10 * 30 ms is exactly 300 and supports the gap, 270 does not.
    const Json result = _gap_audio_support(thirty, &labels, -42.0, 0.0, 0.9);
    EXPECT_LT(result["non_speech_ratio"].get<double>(), 0.35) << r.run;
    EXPECT_EQ(result["energy_supported"], false) << r.run;
    EXPECT_EQ(result["longest_non_speech_ms"], r.longest_ms) << r.run;
    EXPECT_EQ(result["supported"], r.supported) << r.run;
  }
  Labels short_run(20, false);
  for (int i = 0; i < 6; ++i) short_run[i] = true;
  // Six of 20 windows are a share of 0.30 and a run of 180 ms, so neither limit is met. In the
  // next line the threshold is raised to -20, equal to the peak, which shows that a level on the
  // threshold counts as quiet.
  EXPECT_EQ(_gap_audio_support(windows, &short_run, -42.0, 0.0, 0.6)["supported"], false);
  EXPECT_EQ(_gap_audio_support(windows, &short_run, -20.0, 0.0, 0.6)["energy_supported"], true);
  // A range after the last window still gives a full record with a null peak, so readers need not
  // test for missing members.
  const Json none = _gap_audio_support(windows, &ten, -42.0, 0.6, 0.9);
  EXPECT_EQ(keys_of(none),
            (std::vector<std::string>{"supported", "non_speech_ratio", "longest_non_speech_ms",
                                      "peak_db", "energy_supported"}));
  EXPECT_TRUE(none["peak_db"].is_null());
  EXPECT_EQ(_gap_audio_support(windows, &ten, -42.0, 0.03, 0.03)["supported"], false);

  // A run's length counts the first window of the whole list, and a window shorter than 0.5 ms
  // still counts as 1 ms.
  const struct {
    double first_seconds;
    std::int64_t run_ms;
  } frames[] = {{0.0004, 5}, {0.01, 50}};
  for (const auto& f : frames) {
    Windows uneven = windows_of(std::vector<double>(20, -20.0), 0.03);
    // Window 0 lies outside the measured range 0.3 to 0.6 but sets the length per window. Five
    // windows give 5 * 10 = 50 ms for a first window of 0.01 s, and 5 * 1 = 5 ms for one of 0.0004
    // s, whatever the 30 ms of the run's own windows.
    uneven[0].end = f.first_seconds;
    Labels five(20, false);
    for (int i = 10; i < 15; ++i) five[i] = true;
    EXPECT_EQ(_gap_audio_support(uneven, &five, -42.0, 0.3, 0.6)["longest_non_speech_ms"], f.run_ms)
        << f.first_seconds;
  }
}

// Labels are true for silence. Each run of true windows becomes a candidate if its raw length
// meets the minimum; shorter ones come back as text in a second list, so the caller can report why
// they are missing.
TEST(SilenceScanSignals, RunsBecomePaddedCandidates) {
  const Windows windows = windows_of(std::vector<double>(100, -70.0), 0.05);
  Labels labels(100, false);
  for (int i = 40; i < 60; ++i) labels[i] = true;  // 2.0 to 3.0 s
  for (int i = 24; i < 29; ++i) labels[i] = true;  // 1.2 to 1.45 s
  auto run = [&](const char* signal, double padding, double minimum) {
    return signal_silence_candidates({.source_signal = signal,
                                      .source_labels = labels,
                                      .windows = windows,
                                      .duration = 5.0,
                                      .minimum_duration = minimum,
                                      .padding = padding,
                                      .threshold_db = -42.0,
                                      .transcript = nullptr});
  };
  // The run of exactly 1.0 s passes the minimum with its raw length and is padded afterwards to
  // 2.2 to 2.8. The 0.25 s run is turned away and recorded with its signal, bounds and length.
  auto [candidates, discarded] = run("vad", 0.2, 1.0);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_DOUBLE_EQ(candidates[0]["start"].get<double>(), 2.2);
  EXPECT_DOUBLE_EQ(candidates[0]["end"].get<double>(), 2.8);
  EXPECT_DOUBLE_EQ(candidates[0]["raw_start"].get<double>(), 2.0);
  EXPECT_EQ(candidates[0]["id"], "silence_0001");
  EXPECT_EQ(candidates[0]["peak_db"], -70.0);
  EXPECT_EQ(candidates[0]["reason"], "VAD detected a non-speech region.");
  EXPECT_EQ(discarded, (std::vector<std::string>{"vad:1.200-1.450:too_short:0.250s"}));
  // Padding of 0.5 s on both sides would leave 2.5 to 2.5, an empty range, so the raw bounds are
  // kept.
  const auto wide = run("energy", 0.5, 1.0).first;
  EXPECT_DOUBLE_EQ(wide[0]["start"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(wide[0]["end"].get<double>(), 3.0);
  EXPECT_EQ(wide[0]["reason"], "Low audio energy detected.");
  EXPECT_EQ(run("energy", 0.0, 0.0).first.size(), 2u);
  EXPECT_EQ(run("other", 0.0, 0.0).first[1]["id"], "silence_0002");
  EXPECT_EQ(signal_reason("other"), "Detected a likely silence region.");
}

TEST(SilenceScanEvidence, MergesLooksForRunsAndSupports) {
  // A short speech stretch is filled when non-speech lies on both sides. At the start or end of
  // the list, as in the next two cases, it stays.
  EXPECT_EQ(_merge_short_speech_interruptions({true, false, true}, 20, 320),
            (Labels{true, true, true}));
  EXPECT_EQ(_merge_short_speech_interruptions({false, true}, 20, 320), (Labels{false, true}));
  EXPECT_EQ(_merge_short_speech_interruptions({true, false}, 20, 320), (Labels{true, false}));
  // At 20 ms per window 16 windows are 320 ms, exactly the tolerance, and are filled; 17 are 340
  // ms and stay. Index 5 lies inside the stretch, which starts at index 3.
  for (std::size_t blip : {16u, 17u}) {
    Labels labels;
    add(add(add(labels, 3, true), blip, false), 3, true);
    const Labels merged = _merge_short_speech_interruptions(labels, 20, 320);
    EXPECT_EQ(merged[5], blip == 16) << blip;
  }
  EXPECT_EQ(_merge_short_speech_interruptions({true, false, true}, 0, 0),
            (Labels{true, true, true}));

  const Windows windows = windows_of(std::vector<double>(10, -60.0), 0.1);
  Labels labels(10, false);
  labels[2] = labels[3] = labels[6] = labels[7] = true;
  // Runs are clipped to the range before they are compared: 0.2 to 0.4 becomes 0.25 to 0.4, and
  // 0.6 to 0.8 becomes 0.6 to 0.65, so the first wins. Over the whole list both last about 0.2 s
  // and the earlier one is returned.
  auto run = _longest_non_speech_run_within_range(windows, labels, 0.25, 0.65);
  ASSERT_TRUE(run);
  EXPECT_DOUBLE_EQ(run->first, 0.25);
  EXPECT_DOUBLE_EQ(run->second, 0.4);
  run = _longest_non_speech_run_within_range(windows, labels, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(run->first, 0.2);
  EXPECT_FALSE(_longest_non_speech_run_within_range(windows, labels, 0.4, 0.6));

  const Labels quiet(10, false);
  EXPECT_EQ(_signals_supporting_range(windows, 0.2, 0.4, nullptr, labels),
            (std::vector<std::string>{"energy"}));
  EXPECT_EQ(_signals_supporting_range(windows, 0.2, 0.4, &labels, quiet),
            (std::vector<std::string>{"vad"}));
  EXPECT_EQ(_signals_supporting_range(windows, 0.2, 0.4, &labels, labels),
            (std::vector<std::string>{"vad", "energy"}));
  // Neither label set covers 0.4 to 0.6, yet the list is not empty: energy is the fallback, so a
  // candidate built from it has at least one signal.
  EXPECT_EQ(_signals_supporting_range(windows, 0.4, 0.6, &labels, labels),
            (std::vector<std::string>{"energy"}));

  // The index is (n - 1) times the fraction, rounded half to even, with no interpolation. For ten
  // values 0.2 gives 1.8, so index 2 and the value 3; 0.5 gives 4.5, so index 4 and the value 5.
  // Fractions outside 0 to 1 are held to the ends, and an empty list gives 0.0.
  std::vector<double> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(_percentile(ten, 0.2), 3);
  EXPECT_EQ(_percentile(ten, 0.5), 5);
  EXPECT_EQ(_percentile(ten, 0.95), 10);
  EXPECT_EQ(_percentile({1, 2, 3, 4, 5, 6}, 0.5), 3);
  EXPECT_EQ(_percentile({1, 2, 3}, 0.2), 1);
  EXPECT_EQ(_percentile({1, 2, 3}, 0.95), 3);
  EXPECT_EQ(_percentile({}, 0.5), 0.0);
  EXPECT_EQ(_percentile({4, 5}, -1), 4);
  EXPECT_EQ(_percentile({4, 5}, 2), 5);
}

TEST(SilenceScanEvidence, RelativeEnergyThresholdFromThePercentiles) {
  // 21 levels: p20 = -52 (index 4), p50 = -41 (index 10), p95 = -30 (index 19).
  std::vector<double> levels(21, -45.0);
  for (int i = 0; i < 4; ++i) levels[i] = -60.0;
  levels[4] = -52.0;
  levels[10] = -41.0;
  for (int i = 11; i < 19; ++i) levels[i] = -35.0;
  levels[19] = -30.0;
  levels[20] = -25.0;
  const Windows windows = windows_of(levels, 0.01);
  // Dynamic range is p95 minus p20, -30 + 52 = 22 dB, and peak offset is p95 minus p50, -30 + 41 =
  // 11 dB. The threshold lands 2.2 dB above the median, so window 10 at -41 is quiet and window 11
  // at -35 is not.
  const auto relative = _relative_energy_non_speech_labels_within_range(windows, 0.0, 0.21, 10, 0);
  ASSERT_TRUE(relative);
  EXPECT_NEAR(relative->threshold_db, -38.8, 1e-9);
  EXPECT_DOUBLE_EQ(relative->dynamic_range_db, 22.0);
  EXPECT_DOUBLE_EQ(relative->peak_offset_db, 11.0);
  // The labels cover the whole window list and not just the range, so they can be indexed with the
  // same numbers as the windows.
  EXPECT_EQ(relative->labels.size(), windows.size());
  EXPECT_TRUE(relative->labels[10]);
  EXPECT_FALSE(relative->labels[11]);
  // A range of two windows is too short for an answer, although the levels around it are the same
  // as above. The flat recording below is refused as well: with no spread between the percentiles
  // nothing separates quiet from loud.
  EXPECT_FALSE(_relative_energy_non_speech_labels_within_range(windows, 0.0, 0.02, 10, 0));
  const Windows flat = windows_of(std::vector<double>(21, -40.0), 0.01);
  EXPECT_FALSE(_relative_energy_non_speech_labels_within_range(flat, 0.0, 0.21, 10, 0));
}

TEST(SilenceScanEvidence, RelativeEnergyLimitsAndContextWindows) {
  // 30 windows of 0.1 s; the range 1.05 to 1.95 s holds windows 10 to 19, the 0.22 s margin
  // adds 8, 9, 20 and 21 to the statistics. Sorted, the 14 statistics values give p20 at index 3,
  // p50 at index 6 and p95 at index 12.
  struct Case {
    const char* name;
    double context, low, high;
    bool labelled;
  };
  // The dynamic range must reach 5 dB and the peak offset 4 dB, and meeting both exactly is
  // enough. The second case misses the first limit alone and the third misses the second alone, so
  // each limit is shown to matter on its own.
  for (const Case& c : {Case{"both limits met exactly", -45.0, -44.0, -40.0, true},
                        Case{"dynamic range 4.5 dB", -44.5, -44.0, -40.0, false},
                        Case{"peak offset 3.5 dB", -45.0, -43.5, -40.0, false}}) {
    SCOPED_TRACE(c.name);
    // The outer windows are far quieter than the rest. If they slipped into the statistics, p20
    // would drop to -90 and the expected 5 dB range would become 50.
    std::vector<double> levels(30, -90.0);
    for (std::size_t i : {8u, 9u, 20u, 21u}) levels[i] = c.context;
    for (std::size_t i = 10; i < 13; ++i) levels[i] = c.low;
    for (std::size_t i = 13; i < 18; ++i) levels[i] = -42.0;
    levels[18] = levels[19] = c.high;
    const Windows windows = windows_of(levels, 0.1);
    const auto relative =
        _relative_energy_non_speech_labels_within_range(windows, 1.05, 1.95, 100, 0);
    ASSERT_EQ(relative.has_value(), c.labelled);
    // The refused cases have nothing more to check, and reading the empty optional would be
    // undefined.
    if (!relative) continue;
    EXPECT_DOUBLE_EQ(relative->dynamic_range_db, 5.0);
    EXPECT_DOUBLE_EQ(relative->peak_offset_db, 4.0);
    EXPECT_DOUBLE_EQ(relative->threshold_db, -44.0);
    EXPECT_NEAR(relative->stats_start, 0.83, 1e-9);
    EXPECT_NEAR(relative->stats_end, 2.17, 1e-9);
    // Only the range's own quiet windows: the quieter context and outer windows stay false.
    Labels expected(30, false);
    // The three windows at -44 sit exactly on the threshold and count as quiet, while those at -42
    // do not.
    expected[10] = expected[11] = expected[12] = true;
    EXPECT_EQ(relative->labels, expected);
  }
}

TEST(SilenceScanEvidence, RelativeEnergyMergesShortLoudInterruptions) {
  // Range 1.05 to 1.95 s over windows of 0.1 s: quiet 10-12, two loud windows 13-14, quiet 15-16,
  // loud 17-19. A 320 ms tolerance (three windows) bridges the loud pair; one window does not.
  std::vector<double> levels(30, -90.0);
  for (std::size_t i : {8u, 9u, 20u, 21u, 10u, 11u, 12u, 15u, 16u}) levels[i] = -60.0;
  for (std::size_t i : {13u, 14u, 17u, 18u, 19u}) levels[i] = -30.0;
  const Windows windows = windows_of(levels, 0.1);
  struct Case {
    double tolerance_ms;
    bool bridged;
  };
  // The loud pair lasts 200 ms: 320 covers it, 100 and 0 do not. The loud end, windows 17 to 19,
  // stays false even at 320, because the quiet windows after it lie outside the range and cannot
  // close the stretch.
  for (const Case& c : {Case{320, true}, Case{100, false}, Case{0, false}}) {
    SCOPED_TRACE(c.tolerance_ms);
    const auto relative =
        _relative_energy_non_speech_labels_within_range(windows, 1.05, 1.95, 100, c.tolerance_ms);
    ASSERT_TRUE(relative);
    EXPECT_NEAR(relative->threshold_db, -57.8, 1e-9);
    Labels expected(30, false);
    for (std::size_t i : {10u, 11u, 12u, 15u, 16u}) expected[i] = true;
    expected[13] = expected[14] = c.bridged;
    EXPECT_EQ(relative->labels, expected);
  }
}

// One apostrophe or one separator may join two parts: "rock'n" and "roll" are two tokens, "1,000"
// and "000" are two, "3.14" is one. An accented Latin letter splits a word and adds nothing, so
// "naïve" is two and "café" one. Each of the three Japanese characters counts by itself, while a
// run of Arabic digits is one token.
TEST(SilenceScanUnits, CountsTextTokens) {
  struct Case {
    const char* text;
    std::size_t tokens;
  };
  for (const Case& c :
       {Case{"don't know", 2}, Case{"I don't know", 3}, Case{"café", 1}, Case{"naïve", 2},
        Case{"1,000,000", 2}, Case{"3.14", 1}, Case{"rock'n'roll", 2}, Case{"um...", 1},
        Case{"日本語", 3}, Case{"١٢٣", 1}, Case{"", 0}}) {
    EXPECT_EQ(normalized_unit_text_token_count(c.text), c.tokens) << c.text;
  }
}

// A timed unit that lasts far longer than its text needs may hide a pause that the gaps between
// units cannot show. Here the pause is found from energy labels alone, as there are no detector
// labels.
TEST(SilenceScanUnits, LongUnitWithAnInternalPause) {
  // Speech-level windows with 1.5 s of digital silence inside a 3.0 s unit "um".
  std::vector<double> levels(100, -20.0);
  for (int i = 40; i < 70; ++i) levels[i] = -120.0;  // 2.0 to 3.5 s
  const Windows windows = windows_of(levels, 0.05);
  Labels energy(100);
  for (std::size_t i = 0; i < 100; ++i) energy[i] = levels[i] <= -42.0;
  // Both units are long and span the pause, but the second has three text tokens. One candidate is
  // expected, and its unit_span diagnostic ties it to the first unit.
  const Json transcript{{"timing_units",
                         {{{"id", 1}, {"start", 1.25}, {"end", 4.25}, {"text", "um"}},
                          {{"id", 2}, {"start", 0.0}, {"end", 4.0}, {"text", "I don't know"}}}}};
  auto scan = [&](std::int64_t minimum) {
    return embedded_unit_silence_candidates({.transcript = &transcript,
                                             .windows = windows,
                                             .vad_non_speech_labels = nullptr,
                                             .energy_non_speech_labels = energy,
                                             .minimum_duration_ms = minimum,
                                             .padding = 0.2,
                                             .duration = 5.0});
  };
  // The pause of 1500 ms is shorter than the minimum of 2000, yet it is reported, marked for
  // review and given a reason that says so. The length named is the raw pause, 2.0 to 3.5 s,
  // before padding.
  const Candidates strict = scan(2000);
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0]["reason"],
            "A long timed unit contains a likely internal pause (1500 ms), below the current "
            "minimum silence threshold.");
  EXPECT_EQ(strict[0]["needs_review"], true);
  EXPECT_EQ(strict[0]["diagnostics"][0], "embedded_unit_scan");
  EXPECT_EQ(strict[0]["diagnostics"][1], "unit_span:1.250-4.250");
  EXPECT_EQ(strict[0]["source_signals"], Json({"energy"}));
  // With a minimum of 1000 ms the same pause is long enough, so it needs no review and gets the
  // plain reason.
  const Candidates loose = scan(1000);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0]["reason"], "A long timed unit contains an internal non-speech region.");
  EXPECT_EQ(loose[0]["needs_review"], false);
  EXPECT_TRUE(embedded_unit_silence_candidates({.transcript = nullptr,
                                                .windows = windows,
                                                .vad_non_speech_labels = nullptr,
                                                .energy_non_speech_labels = energy,
                                                .minimum_duration_ms = 1000,
                                                .padding = 0.2,
                                                .duration = 5.0})
                  .empty());
}

// Candidates from the four sources that lie close together become one record, with its signals,
// support, confidence and reason worked out anew from the members of the cluster.
TEST(SilenceScanFusion, ClustersMergesAndExplains) {
  const Windows windows = windows_of(std::vector<double>(100, -80.0), 0.05);
  auto fuse = [&](const Candidates& gaps, const Candidates& vad, const Candidates& energy,
                  const Candidates& units = {}) {
    return fuse_silence_candidates({.transcript_gap_candidates = gaps,
                                    .vad_candidates = vad,
                                    .energy_candidates = energy,
                                    .embedded_unit_candidates = units,
                                    .windows = windows,
                                    .threshold_db = -42.0,
                                    .transcript = nullptr});
  };
  EXPECT_TRUE(fuse({}, {}, {}).empty());
  // Candidates 0.1 s apart are joined although they do not overlap; the next line shows that 0.2 s
  // is too far. The order in which the sources are passed does not matter for that.
  EXPECT_EQ(fuse({}, {candidate(1.0, 2.0, {"vad"})}, {candidate(2.1, 3.0, {"energy"})}).size(), 1u);
  EXPECT_EQ(fuse({}, {candidate(2.2, 3.0, {"vad"})}, {candidate(1.0, 2.0, {"energy"})}).size(), 2u);

  Json gap = candidate(1.0, 3.0, {"transcript_gap"});
  Json vad = candidate(0.8, 3.4, {"vad"});
  // With a transcript gap in the cluster the fused bounds are those of the gap, 1.0 to 3.0, and
  // not the wider 0.8 to 3.4 of the detector. Otherwise a cut could reach into the neighbouring
  // words.
  const Candidates confirmed = fuse({gap}, {vad}, {});
  ASSERT_EQ(confirmed.size(), 1u);
  const Json& fused = confirmed[0];
  EXPECT_DOUBLE_EQ(fused["raw_start"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(fused["raw_end"].get<double>(), 3.0);
  EXPECT_EQ(fused["source_signals"], Json({"transcript_gap", "vad"}));
  EXPECT_EQ(fused["support_count"], 2);
  EXPECT_EQ(fused["confidence"], 1.0);
  EXPECT_EQ(fused["reason"], "Transcript timing gap confirmed by VAD.");
  EXPECT_EQ(fused["diagnostics"].back(), "audio_support_ratio:1.00");
  const std::vector<std::string> keys = keys_of(fused);
  // Fusion adds three members after peak_db to the 24 of a plain candidate, which makes 27.
  ASSERT_EQ(keys.size(), 27u);
  EXPECT_EQ(
      std::vector<std::string>(keys.end() - 4, keys.end()),
      (std::vector<std::string>{"peak_db", "support_count", "analysis_mode", "audio_supported"}));

  const Json lone = fuse({}, {}, {candidate(1.0, 3.0, {"energy"})})[0];
  EXPECT_EQ(lone["confidence"], 0.85);
  EXPECT_EQ(lone["support_count"], 1);
  EXPECT_EQ(lone["audio_supported"], true);
  EXPECT_EQ(lone["reason"], "Low audio energy detected.");
  const Json both = fuse({}, {candidate(1.0, 3.0, {"vad"})}, {candidate(1.0, 3.0, {"energy"})})[0];
  // Signals are listed in alphabetical order, not in the order of the sources, so records with the
  // same signals compare equal.
  EXPECT_EQ(both["source_signals"], Json({"energy", "vad"}));
  EXPECT_EQ(both["reason"], "VAD and low audio energy both indicate a non-speech region.");
  EXPECT_EQ(both["diagnostics"], Json::array());
  // A gap already marked for review, with no audio signal beside it, drops to 0.6; the same gap
  // without the mark keeps 0.85 below. Review does not lower confidence in general: the lone unit
  // candidate further down is marked too and stays at 0.85.
  const Json weak = fuse({candidate(1.0, 3.0, {"transcript_gap"}, true)}, {}, {})[0];
  EXPECT_EQ(weak["confidence"], 0.6);
  EXPECT_EQ(weak["audio_supported"], false);
  EXPECT_EQ(weak["reason"], "Transcript timing gap with weak audio support for 2000 ms");
  EXPECT_EQ(fuse({candidate(1.0, 3.0, {"transcript_gap"})}, {}, {})[0]["confidence"], 0.85);
  // The long-unit reason takes precedence over the one for a transcript gap. The 2000 ms are the
  // length of the fused range 1.0 to 3.0, not the 1000 ms of the unit's own candidate.
  const Json unit = fuse({candidate(1.0, 3.0, {"transcript_gap"})}, {}, {},
                         {candidate(1.5, 2.5, {"energy"}, true, {"embedded_unit_scan"})})[0];
  EXPECT_EQ(unit["reason"],
            "A long timed unit contains a likely internal pause (2000 ms), below the current "
            "minimum silence threshold.");
  const Json lone_unit =
      fuse({}, {}, {}, {candidate(1.5, 2.5, {"energy"}, true, {"embedded_unit_scan"})})[0];
  EXPECT_EQ(lone_unit["confidence"], 0.85);

  // Results are sorted by time and numbered afresh. Each input carries the id of index 1, so
  // keeping the old ids would give duplicates.
  const Candidates ordered =
      fuse({}, {candidate(4.0, 4.5, {"vad"})}, {candidate(1.0, 2.0, {"energy"})});
  EXPECT_EQ(ordered[0]["id"], "silence_0001");
  EXPECT_DOUBLE_EQ(ordered[0]["start"].get<double>(), 1.0);
  EXPECT_EQ(ordered[1]["id"], "silence_0002");

  struct Reason {
    std::vector<std::string> signals;
    bool review;
    std::vector<std::string> diagnostics;
    const char* text;
  };
  // The diagnostic for long units decides before the signals do. Next comes the transcript gap,
  // confirmed by whatever audio signals are present, even when review is set. No signal or an
  // unknown one gets the general sentence.
  for (const Reason& r : std::vector<Reason>{
           {{"vad"},
            false,
            {"embedded_unit_scan"},
            "A long timed unit contains an internal non-speech region."},
           {{"vad"}, false, {}, "VAD detected a non-speech region."},
           {{"transcript_gap"},
            false,
            {},
            "Transcript timing gap confirmed by transcript alignment for 1250 ms"},
           {{"energy", "transcript_gap", "vad"},
            false,
            {},
            "Transcript timing gap confirmed by VAD and low audio energy."},
           {{"energy", "transcript_gap"},
            true,
            {},
            "Transcript timing gap confirmed by low audio energy."},
           {{}, false, {}, "Multiple signals indicate a non-speech region."},
           {{"other"}, false, {}, "Multiple signals indicate a non-speech region."}}) {
    EXPECT_EQ(fused_candidate_reason(r.signals, 1250, r.review, r.diagnostics), r.text);
  }

  // The comparison includes the minimum: a candidate of exactly 2.0 s passes 2.0, and one of
  // exactly 0.5 s passes 0.5. A minimum of 0 leaves the list as it was.
  const Candidates offered{Json{{"start", 1.0}, {"end", 3.0}}, Json{{"start", 1.0}, {"end", 1.5}}};
  EXPECT_EQ(filter_short_silence_candidates(offered, 0.0), offered);
  EXPECT_EQ(filter_short_silence_candidates(offered, 2.0).size(), 1u);
  EXPECT_EQ(filter_short_silence_candidates(offered, 0.5).size(), 2u);
}

// Without samples the result still carries its full set of diagnostics, so readers can use the
// same members as for a real recording.
TEST(SilenceScanDetection, EmptyAudioGivesTheEmptyRecord) {
  auto [candidates, diagnostics] = detect_silence_windows({.samples = {},
                                                           .sample_rate = 48000,
                                                           .threshold_db = -42.0,
                                                           .frame_duration_ms = 20,
                                                           .minimum_duration_ms = 2000,
                                                           .padding_ms = 200,
                                                           .transcript = nullptr,
                                                           .duration = 0.0});
  EXPECT_TRUE(candidates.empty());
  EXPECT_EQ(diagnostics["fallback_mode"], "energy");
  EXPECT_EQ(diagnostics["vad_reason"], "empty_audio");
  EXPECT_EQ(diagnostics.size(), 20u);
  const Json signals = signal_metadata(48000, 30);
  EXPECT_EQ(signals["vad"]["reason"], "not_evaluated");
  // An empty detector record is treated like a missing one.
  EXPECT_EQ(signal_metadata(48000, 30, Json::object())["vad"]["reason"], "not_evaluated");
  EXPECT_EQ(keys_of(signals), (std::vector<std::string>{"energy", "vad", "sample_rate"}));
  // Even a sample rate of 0 has to pass here, so the answer for empty audio must come before
  // anything that divides by the rate. The energy signal is reported as used although there was
  // nothing to measure.
  auto [regions, activity] = detect_speech_activity_regions({.samples = {},
                                                             .sample_rate = 0,
                                                             .threshold_db = -42.0,
                                                             .frame_duration_ms = 30,
                                                             .padding_ms = 120,
                                                             .minimum_speech_ms = 150,
                                                             .minimum_gap_ms = 200,
                                                             .transcript = nullptr,
                                                             .duration = 0.0});
  EXPECT_TRUE(regions.empty());
  EXPECT_EQ(activity["vad"]["available"], false);
  EXPECT_EQ(activity["energy"]["used"], true);
}

// Runs of speech and of gaps are tested against their own minimums and then padded: speech grows
// and gaps shrink by the padding. The recording's ends hold the grown bounds.
TEST(SilenceScanRegions, CoalesceRunsWithPaddingAndMinimums) {
  auto regions_for = [](std::size_t middle, double duration) {
    // Labels are true for speech here, the opposite of the non-speech labels in the tests above.
    Labels speech;
    add(add(add(speech, 10, true), middle, false), 10, true);
    const Windows windows = windows_of(std::vector<double>(speech.size(), -30.0), 0.03);
    return _coalesce_activity_regions({.windows = windows,
                                       .energy_labels = speech,
                                       .vad_labels = nullptr,
                                       .threshold_db = -42.0,
                                       .padding_ms = 120,
                                       .minimum_speech_ms = 150,
                                       .minimum_gap_ms = 200,
                                       .transcript = nullptr,
                                       .duration = duration});
  };
  // A gap of 4 windows is 120 ms, under the minimum of 200, and is left out. The speech on both
  // sides is not joined: with 0.12 s of padding the first region ends at 0.42 and the second
  // starts at 0.3, so they overlap. The dropped gap takes no number.
  const Json dropped = regions_for(4, 0.72);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0]["id"], "speech_0001");
  EXPECT_DOUBLE_EQ(dropped[0]["end"].get<double>(), 0.42);
  EXPECT_EQ(dropped[1]["id"], "speech_0002");
  EXPECT_DOUBLE_EQ(dropped[1]["start"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(dropped[1]["end"].get<double>(), 0.72);
  // Seven windows are 210 ms, so the gap stays. Shrinking it by 0.12 s at both ends would turn it
  // inside out, 0.42 to 0.39, so it keeps its raw bounds. Speech and gaps share one counter, which
  // makes it number 2.
  const Json kept = regions_for(7, 0.81);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1]["id"], "gap_0002");
  EXPECT_EQ(kept[1]["kind"], "non_speech");
  EXPECT_DOUBLE_EQ(kept[1]["start"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(kept[1]["end"].get<double>(), 0.51);
  EXPECT_EQ(kept[1]["confidence"], 0.0);
  EXPECT_EQ(kept[1]["source_signals"], Json({"energy"}));
  EXPECT_DOUBLE_EQ(kept[2]["start"].get<double>(), 0.39);
  EXPECT_EQ(keys_of(kept[0]),
            (std::vector<std::string>{"id", "kind", "start", "end", "raw_start", "raw_end",
                                      "confidence", "segment_ids", "matched_unit_ids",
                                      "timeline_anchor", "peak_db", "source_signals"}));
  const Windows one = windows_of({-30.0}, 0.03);
  EXPECT_TRUE(_coalesce_activity_regions({.windows = one,
                                          .energy_labels = {true},
                                          .vad_labels = nullptr,
                                          .threshold_db = -42.0,
                                          .padding_ms = 120,
                                          .minimum_speech_ms = 150,
                                          .minimum_gap_ms = 200,
                                          .transcript = nullptr,
                                          .duration = 0.03})
                  .empty());

  // Past 9999 regions the shared position simply gets a fifth digit.
  Labels alternating(10001, false);
  for (std::size_t i = 0; i < alternating.size(); i += 2) alternating[i] = true;
  const Windows many = windows_of(std::vector<double>(alternating.size(), -30.0), 0.03);
  const Json numbered = _coalesce_activity_regions({.windows = many,
                                                    .energy_labels = alternating,
                                                    .vad_labels = nullptr,
                                                    .threshold_db = -42.0,
                                                    .padding_ms = 0,
                                                    .minimum_speech_ms = 0,
                                                    .minimum_gap_ms = 0,
                                                    .transcript = nullptr,
                                                    .duration = 300.03});
  ASSERT_EQ(numbered.size(), 10001u);
  EXPECT_EQ(numbered[9998]["id"], "speech_9999");
  EXPECT_EQ(numbered[9999]["id"], "gap_10000");
  EXPECT_EQ(numbered[10000]["id"], "speech_10001");
}

TEST(SilenceScanRegions, PeaksTranscriptTiesAndExactMinimums) {
  // Windows of 0.1 s: a leading 0.9 s gap, speech 0.9-1.2, a gap of the 300 ms minimum (its
  // raw length computes a hair under 0.3 s), speech 1.5-2.0. Levels vary inside each run so the
  // loudest window is neither end.
  Labels speech;
  add(add(add(add(speech, 9, false), 3, true), 3, false), 5, true);
  std::vector<double> levels(9, -60.0);
  levels[4] = -55.0;
  for (double level :
       {-30.0, -20.0, -28.0, -58.0, -50.0, -57.0, -35.0, -31.0, -18.0, -33.0, -40.0}) {
    levels.push_back(level);
  }
  const Windows windows = windows_of(levels, 0.1);
  // Unit 7 and the edges of segments 1 and 2 fall between the raw and the padded bounds.
  const Json transcript{
      {"timing_units", {{{"id", 7}, {"start", 0.82}, {"end", 0.88}}}},
      {"segments",
       {{{"id", 1}, {"start", 0.85}, {"end", 1.25}}, {{"id", 2}, {"start", 1.45}, {"end", 1.9}}}}};
  // The third run goes from 1.2 to 1.5 s, but in floating point the difference falls just below
  // 0.3, so a bare comparison with the 300 ms minimum would lose it.
  const Json regions = _coalesce_activity_regions({.windows = windows,
                                                   .energy_labels = speech,
                                                   .vad_labels = nullptr,
                                                   .threshold_db = -42.0,
                                                   .padding_ms = 100,
                                                   .minimum_speech_ms = 200,
                                                   .minimum_gap_ms = 300,
                                                   .transcript = &transcript,
                                                   .duration = 2.0});
  struct Expected {
    const char* id;
    double start, end, peak_db;
    Json segment_ids, unit_ids;
    const char* anchor;
  };
  // Ties to the transcript use the padded bounds: gap 1 shrinks to 0.1 to 0.8 and no longer meets
  // unit 7 at 0.82, while speech 2 grows to 0.8 to 1.3 and does. The shrunken third region, 1.3 to
  // 1.4, lies between the segments and names both as neighbours. The last end is held at the
  // duration of 2.0.
  const std::vector<Expected> expected = {
      {"gap_0001", 0.1, 0.8, -55.0, Json({1}), Json::array(), "gap"},
      {"speech_0002", 0.8, 1.3, -20.0, Json({1}), Json({7}), "segment_overlap"},
      {"gap_0003", 1.3, 1.4, -50.0, Json({1, 2}), Json::array(), "gap"},
      {"speech_0004", 1.4, 2.0, -18.0, Json({2}), Json::array(), "segment_overlap"},
  };
  ASSERT_EQ(regions.size(), expected.size()) << regions.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(regions[i]["id"], e.id);
    EXPECT_NEAR(regions[i]["start"].get<double>(), e.start, 1e-9);
    EXPECT_NEAR(regions[i]["end"].get<double>(), e.end, 1e-9);
    EXPECT_EQ(regions[i]["peak_db"], e.peak_db);
    EXPECT_EQ(regions[i]["segment_ids"], e.segment_ids);
    EXPECT_EQ(regions[i]["matched_unit_ids"], e.unit_ids);
    EXPECT_EQ(regions[i]["timeline_anchor"], e.anchor);
  }
}

// When detector labels are present they alone cut the timeline into runs. Energy labels then count
// towards the confidence and the listed signals, so one loud window inside a gap does not split
// it.
TEST(SilenceScanRegions, DetectorLabelsDecideTheKindAndEnergyOnlyVotes) {
  Labels vad;
  add(add(add(vad, 10, true), 7, false), 10, true);
  // Energy hears the first speech run, one window inside the detector's gap, and not the last run.
  Labels energy;
  add(add(energy, 10, true), 17, false);
  energy[13] = true;
  const Windows windows = windows_of(std::vector<double>(vad.size(), -30.0), 0.03);
  const Json regions = _coalesce_activity_regions({.windows = windows,
                                                   .energy_labels = energy,
                                                   .vad_labels = &vad,
                                                   .threshold_db = -42.0,
                                                   .padding_ms = 120,
                                                   .minimum_speech_ms = 150,
                                                   .minimum_gap_ms = 200,
                                                   .transcript = nullptr,
                                                   .duration = 0.81});
  ASSERT_EQ(regions.size(), 3u) << regions.dump();
  struct Expected {
    const char* id;
    const char* kind;
    double confidence;
    Json signals;
  };
  // Confidence is the share of speech votes from both signals over the run's windows. The gap has
  // 7 windows and 14 votes, one of them for speech, so 1 / 14 = 0.0714. The last run has all 10
  // detector votes and no energy vote, so 0.5.
  const std::vector<Expected> expected = {
      {"speech_0001", "speech", 1.0, Json({"energy", "vad"})},
      {"gap_0002", "non_speech", 0.0714, Json({"energy"})},
      {"speech_0003", "speech", 0.5, Json({"vad"})},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(regions[i]["id"], expected[i].id);
    EXPECT_EQ(regions[i]["kind"], expected[i].kind);
    EXPECT_EQ(regions[i]["confidence"], expected[i].confidence);
    EXPECT_EQ(regions[i]["source_signals"], expected[i].signals);
  }
  EXPECT_DOUBLE_EQ(regions[1]["raw_start"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(regions[1]["raw_end"].get<double>(), 0.51);
}

TEST(SilenceScanAudio, MixesChannelsDownByTruncatedMean) {
  // The record the resolver builds cannot be changed afterwards, whole or field by field.
  static_assert(!std::is_assignable_v<AnalysisAudio&, const AnalysisAudio&>);
  // The doubled parentheses make decltype treat the member as an lvalue expression, so the check
  // asks whether that member of an existing record could be assigned. With single parentheses it
  // would test just the declared type.
  static_assert(!std::is_assignable_v<decltype((std::declval<AnalysisAudio&>().samples)),
                                      std::vector<std::int16_t>>);
  static_assert(
      !std::is_assignable_v<decltype((std::declval<AnalysisAudio&>().duration)), double>);
  // Builds the bytes of a small WAV file by hand, with numbers in little-endian order as the
  // format requires. Values are written as 16-bit words whatever bits says, so a header can claim
  // another sample size than the data holds.
  auto wav = [](std::uint16_t channels, std::uint16_t bits,
                const std::vector<std::int16_t>& values) {
    std::string bytes = "RIFF____WAVEfmt ";
    auto u32 = [&bytes](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&bytes](std::uint16_t v) {
      bytes.push_back(static_cast<char>(v));
      bytes.push_back(static_cast<char>(v >> 8));
    };
    u32(16);
    u16(1);
    u16(channels);
    u32(8000);
    u32(8000u * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
    bytes += "data";
    u32(static_cast<std::uint32_t>(values.size() * 2));
    for (std::int16_t v : values) u16(static_cast<std::uint16_t>(v));
    // The total size is not known until the data is in place, so the four placeholder bytes after
    // RIFF are filled in last. The format counts the bytes after this field, hence the 8 less.
    const auto riff = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
    return bytes;
  };
  // The mean is cut towards zero: (1000 - 999) / 2 = 0.5 gives 0, and (-3 - 4) / 2 = -3.5 gives
  // -3, not -4. The pair of -32768 adds up to -65536, which needs a sum wider than 16 bits.
  auto stereo = read_wav_mono_pcm16(wav(2, 16, {1000, -999, -3, -4, -32768, -32768}));
  EXPECT_EQ(stereo.first, 8000);
  EXPECT_EQ(stereo.second, (std::vector<std::int16_t>{0, -3, -32768}));
  // Five values for three channels make one whole frame; the two left over are ignored instead of
  // being averaged as a short frame.
  EXPECT_EQ(read_wav_mono_pcm16(wav(3, 16, {32767, 32767, 32767, 5, 6})).second,
            (std::vector<std::int16_t>{32767}));
  EXPECT_EQ(read_wav_mono_pcm16(wav(1, 16, {})).second.size(), 0u);
  try {
    read_wav_mono_pcm16(wav(1, 24, {1, 2, 3}));
    // FAIL records the failure and returns from the test, so a file that is read by mistake is not
    // hidden by the handler below.
    FAIL() << "a 24-bit WAV was read";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Silence analysis expects PCM16 WAV input.");
  }
}

}  // namespace
}  // namespace ondara::sidecar::silence_scan::detail

namespace ondara::sidecar::silence_scan {
namespace {

// The file does not exist, so any attempt to open it would end in a different error. Getting the
// 403 proves that permission is checked first, for both entry points.
TEST(SilenceScanEntries, RawPathNeedsPermissionBeforeAnyRead) {
  schemas::AudioSilenceAnalysisRequest silence;
  silence.source_media.path = "/nonexistent/recording.wav";
  schemas::AudioSpeechActivityAnalysisRequest activity;
  activity.source_media.path = "/nonexistent/recording.wav";
  for (const auto& run :
       std::vector<std::function<void()>>{[&] { analyze_silence_candidates(silence, false); },
                                          [&] { analyze_speech_activity(activity, false); }}) {
    try {
      run();
      FAIL() << "a raw path was read without permission";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "media_source_path_forbidden");
      EXPECT_EQ(error.status_code(), 403);
    }
  }
}

TEST(SilenceScanEntries, ASourceThatCannotBeReadFailsWithTheSystemsError) {
  // Root may read a file whatever its mode, so the denial this test needs would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test::TempEngineHome home;
  const std::filesystem::path source = home.root() / "locked.wav";
  // The content is a valid WAV, 3200 zero bytes or 1600 samples at 16 kHz. With its permissions
  // removed afterwards, the missing right to read is the one thing that can make the call fail.
  test::write_text(source, speech_wav::encode_pcm16_wav(std::string(3200, '\0'), 16000));
  std::filesystem::permissions(source, std::filesystem::perms::none);
  // Without an artifact id the path is what names the source. The operating system's error has to
  // come out as std::system_error, so a denied read is not mistaken for a malformed recording.
  const detail::AudioSource request{
      .artifact_id = std::nullopt, .path = source.string(), .media_type = "audio/wav"};
  EXPECT_THROW(detail::resolve_analysis_audio(request, "audio.analyze.silence"), std::system_error);
}

}  // namespace
}  // namespace ondara::sidecar::silence_scan
