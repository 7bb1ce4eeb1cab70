/*
 * Checks how a factory voice clip is measured and graded, from raw samples up to one analysed
 * manifest entry. Synthetic clips of silence and tone go through the shape measurement, and the
 * flag rules are then fed hand-built shapes, so a limit can be hit exactly without making audio
 * for it. The level statistics and the loudness map are compared as serialized JSON, which fixes
 * key order and rounding as well as values. The last test joins the steps on real WAV files under
 * a temporary engine home, including files that cannot be measured.
 */
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace grading = ondara::sidecar::stock_voice_grading;
namespace fs = std::filesystem;
using grading::AudioShape;
using Json = nlohmann::ordered_json;
using Samples = std::vector<std::int16_t>;

namespace {

Samples tone_samples(int count, double amplitude) {
  Samples samples;
  for (int i = 0; i < count; ++i) {
    samples.push_back(
        static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(i * 0.3))));
  }
  return samples;
}

// Keeps the order and any repeats of the flags, so comparing against a list checks which flags
// were raised, how many and in what sequence.
std::vector<std::string> codes(const Json& flags) {
  std::vector<std::string> out;
  for (const auto& flag : flags) out.push_back(flag["code"]);
  return out;
}

// The gate is fixed at -45 dBFS. The defaults describe unclipped speech at -20 dBFS, so a case
// names just the values it is about.
AudioShape shape(double leading, double trailing, double longest, double clipping = 0.0,
                 double reference = -20.0) {
  return AudioShape{leading, trailing, longest, clipping, -45.0, reference};
}

}  // namespace

TEST(StockVoiceGrading, ShapeOfTheWorkedClip) {
  // At 24000 Hz a 50 ms frame is 1200 samples. The clip is 10 silent frames, 44 frames of tone and
  // 6 silent frames, all whole, so no frame mixes silence with speech and the durations come out
  // as exactly 0.5 and 0.3 seconds.
  Samples clip(12000, 0);
  const Samples speech = tone_samples(72000 - 12000 - 7200, 0.14);
  clip.insert(clip.end(), speech.begin(), speech.end());
  clip.insert(clip.end(), 7200, 0);
  const AudioShape measured = grading::_audio_shape(clip, 24000, 50);
  EXPECT_DOUBLE_EQ(measured.leading_silence_seconds, 0.5);
  EXPECT_DOUBLE_EQ(measured.trailing_silence_seconds, 0.3);
  EXPECT_DOUBLE_EQ(measured.longest_silence_seconds, 0.5);
  EXPECT_EQ(measured.clipping_ratio, 0.0);
  // The gates in this test agree with a level 22 dB under the speech reference, held to at most
  // -45: here -20 - 22 = -42 lies above that, while the short clip below gives -30 - 22 = -52.
  EXPECT_EQ(measured.silence_gate_dbfs, -45.0);
  EXPECT_NEAR(measured.speech_reference_dbfs, -20.0, 0.2);

  EXPECT_EQ(grading::_audio_shape({}, 24000, 50), (AudioShape{0, 0, 0, 0, -120.0, -120.0}));
  // 6000 samples are five frames, or 0.25 seconds. Digital silence has a gate of -60, unlike the
  // empty clip above, which gets -120.
  const AudioShape zeros = grading::_audio_shape(Samples(6000, 0), 24000, 50);
  EXPECT_DOUBLE_EQ(zeros.longest_silence_seconds, 0.25);
  EXPECT_EQ(zeros.silence_gate_dbfs, -60.0);
  // Shorter than one frame at about -30 dBFS: its own reference, not silent.
  const AudioShape short_clip = grading::_audio_shape(Samples(500, 1036), 24000, 50);
  EXPECT_NEAR(short_clip.silence_gate_dbfs, -52.0, 0.01);
  EXPECT_EQ(short_clip.longest_silence_seconds, 0.0);
  // Samples of magnitude 32760 and above count as clipped, in either sign: three of the four
  // altered samples qualify, 3 / 1000 = 0.003, and 32759 does not. The value -32768 is there
  // because its magnitude does not fit in 16 bits.
  Samples clipped(1000, 100);
  clipped[1] = 32760;
  clipped[2] = -32760;
  clipped[3] = -32768;
  clipped[4] = 32759;
  EXPECT_DOUBLE_EQ(grading::_audio_shape(clipped, 24000, 50).clipping_ratio, 0.003);
  // No samples give the empty shape at any rate; samples at a zero rate end the audit, outside
  // the value errors it catches.
  EXPECT_EQ(grading::_audio_shape({}, 0, 50), (AudioShape{0, 0, 0, 0, -120.0, -120.0}));
  // Both exception types derive from std::logic_error but not from each other, so the handlers
  // tell them apart. An exception of another type leaves the block and fails the test.
  try {
    grading::_audio_shape(Samples(10, 1), 0, 50);
    ADD_FAILURE() << "a zero rate was measured";
  } catch (const std::invalid_argument&) {
    ADD_FAILURE() << "a zero rate raised a value error";
  } catch (const std::domain_error&) {
  }
}

// At 22050 Hz, 50 ms is 1102.5 samples, which rounds to the even 1102. With 1103 the tenth frame
// would take in ten samples of tone and the measured silence would change. The other two rates
// divide exactly.
TEST(StockVoiceGrading, FrameSizeRoundsHalvesToEven) {
  // Ten frames of silence, then speech: the leading silence is ten rounded frames long.
  for (const auto& [rate, frame] : std::vector<std::pair<int, int>>{
           {24000, 1200}, {22050, 1102}, {44100, 2205}}) {
    Samples clip(10 * frame, 0);
    const Samples speech = tone_samples(30 * frame, 0.14);
    clip.insert(clip.end(), speech.begin(), speech.end());
    const AudioShape measured = grading::_audio_shape(clip, rate, 50);
    EXPECT_DOUBLE_EQ(measured.leading_silence_seconds, 10.0 * frame / rate) << rate;
    EXPECT_EQ(measured.trailing_silence_seconds, 0.0) << rate;
  }
}

TEST(StockVoiceGrading, NearestIndexPercentileAndRuns) {
  const std::vector<double> three{-30.0, -10.0, -20.0};
  // The percentile picks an existing value and does not interpolate. Of three values, 75 percent
  // is index 1.5, which rounds to 2 in sorted order. For four values 50 percent is also 1.5 and
  // gives index 2, while for two values 0.5 rounds down to 0, so halves go to the even index.
  EXPECT_EQ(grading::_percentile(three, 75.0), -10.0);
  EXPECT_EQ(grading::_percentile(three, 50.0), -20.0);
  EXPECT_EQ(grading::_percentile(three, 0.0), -30.0);
  EXPECT_EQ(grading::_percentile({1.0, 2.0, 3.0, 4.0}, 50.0), 3.0);
  EXPECT_EQ(grading::_percentile({1.0, 2.0}, 50.0), 1.0);
  EXPECT_EQ(grading::_percentile({}, 50.0), -120.0);
  EXPECT_EQ(grading::_count_leading({true, true, false, true}), 2u);
  EXPECT_EQ(grading::_longest_run({true, false, true, true, true, false}), 3u);
  EXPECT_EQ(grading::_count_leading({}), 0u);
  EXPECT_EQ(grading::_longest_run({}), 0u);
}

TEST(StockVoiceGrading, ShapeFlagsAtTheirLimits) {
  // One step of a double above 1.2, as a run of 24 frames of 50 ms comes out. A plain 1.2 passes
  // and this value is flagged, so the limit is compared strictly and without a tolerance.
  const double edge = 24 * 0.05;  // 1.2000000000000002
  // Each row gives duration, active ratio, shape and the expected codes in order. Rows come in
  // pairs around a limit: 30 frames make exactly 1.5 seconds and raise no internal silence flag,
  // while 1.6 does. The last row shows that a clip of 1.5 seconds with no activity is reported as
  // too short, without the speech presence flag.
  const std::vector<std::tuple<double, double, AudioShape, std::vector<std::string>>> cases = {
      {1.999, 0.5, shape(0, 0, 0), {"too_short"}},
      {2.0, 0.5, shape(0, 0, 0), {}},
      {20.0, 0.5, shape(0, 0, 0), {}},
      {20.001, 0.5, shape(0, 0, 0), {"too_long"}},
      {5.0, 0.5, shape(1.2, 0, 1.2), {}},
      {5.0, 0.5, shape(edge, 0, edge), {"long_leading_silence"}},
      {5.0, 0.5, shape(1.6, 0, 1.6), {"long_leading_silence", "long_internal_silence"}},
      {5.0, 0.5, shape(0, 1.25, 30 * 0.05), {"long_trailing_silence"}},
      {5.0, 0.5, shape(0, 0, 0, 0.001), {}},
      {5.0, 0.5, shape(0, 0, 0, 0.0011), {"clipping"}},
      {5.0, 0.005, shape(0, 0, 0, 0, -40.0), {"very_low_speech_presence"}},
      {5.0, 0.01, shape(0, 0, 0, 0, -40.0), {}},
      {1.5, 0.0, shape(0, 0, 0, 0, -40.0), {"too_short"}},
  };
  for (const auto& [duration, ratio, measured, expected] : cases) {
    EXPECT_EQ(codes(grading::_audio_shape_flags(duration, ratio, measured)), expected)
        << duration << " " << ratio;
  }
  // Either measure is enough: one silence of 4.0 in 5.0 seconds, or leading and trailing silence
  // adding up to 4.0 when the longest run is only 3.9. A duration of zero counts as missing
  // speech, so no ratio has to be formed from it.
  EXPECT_TRUE(grading::_looks_like_missing_speech(5.0, shape(0, 0, 4.0, 0, -30.0)));
  EXPECT_TRUE(grading::_looks_like_missing_speech(5.0, shape(2.0, 2.0, 3.9, 0, -30.0)));
  EXPECT_FALSE(grading::_looks_like_missing_speech(5.0, shape(1.0, 1.0, 3.9, 0, -30.0)));
  EXPECT_TRUE(grading::_looks_like_missing_speech(0.0, shape(0, 0, 0, 0, -30.0)));
}

TEST(StockVoiceGrading, BaselineOfLevels) {
  // A tenth of five values trims nothing, so the outlier stays in the mean: -122 / 5 = -24.4. The
  // median is -21, and the distances from it, sorted as 0, 1, 1, 2, 19, have the median 1.
  EXPECT_EQ(grading::_baseline({-20, -22, -21, -40, -19}, 0.1).dump(),
            R"({"trimmed_mean_dbfs":-24.4,"median_dbfs":-21.0,"mad_db":1.0})");
  EXPECT_EQ(grading::_baseline({}, 0.1).dump(),
            R"({"trimmed_mean_dbfs":-120.0,"median_dbfs":-120.0,"mad_db":0.0})");
  EXPECT_EQ(grading::_baseline({-23.4567}, 0.1).dump(),
            R"({"trimmed_mean_dbfs":-23.457,"median_dbfs":-23.457,"mad_db":0.0})");
  // Ten values lose one at each end, leaving -11 to -18 with a mean of -14.5. The median takes
  // index 4.5 rounded to 4, which is -15 and not the midpoint.
  std::vector<double> ten;
  for (int v = -10; v >= -19; --v) ten.push_back(v);
  EXPECT_EQ(grading::_baseline(ten, 0.1).dump(),
            R"({"trimmed_mean_dbfs":-14.5,"median_dbfs":-15.0,"mad_db":2.0})");
  // Trimming half from each end would leave nothing, so all four values are averaged: -16 / 4 =
  // -4.
  EXPECT_EQ(grading::_baseline({-1, -2, -3, -10}, 0.5)["trimmed_mean_dbfs"], -4.0);
  EXPECT_THROW(grading::_baseline({-1.0}, -0.1), std::invalid_argument);
  EXPECT_THROW(grading::_baseline({-1.0}, NAN), std::invalid_argument);
}

TEST(StockVoiceGrading, LoudnessMapRoundsAndLeadsWithStatus) {
  // A new item reads as "ok" with a null error unless both are set. Numbers are rounded to three
  // decimals, so 3.00049 becomes 3.0 and -35.12367 becomes -35.124.
  ondara::sidecar::stock_voice_gain::VoiceLoudness item;
  item.duration_seconds = 3.00049;
  item.active_duration_seconds = 2.4;
  item.active_ratio = 0.8;
  item.active_rms_dbfs = -35.12367;
  item.full_rms_dbfs = -38.0;
  item.peak_dbfs = -6.02062;
  item.gate_dbfs = -50.0;
  item.noise_floor_dbfs = -90.0;
  EXPECT_EQ(grading::_loudness_dict(item).dump(),
            R"({"status":"ok","error":null,"duration_seconds":3.0,)"
            R"("active_duration_seconds":2.4,"active_ratio":0.8,"active_rms_dbfs":-35.124,)"
            R"("full_rms_dbfs":-38.0,"peak_dbfs":-6.021,"gate_dbfs":-50.0,)"
            R"("noise_floor_dbfs":-90.0})");
  item.status = "error";
  item.error = "Audio has no samples.";
  EXPECT_EQ(grading::_loudness_dict(item)["error"], "Audio has no samples.");
}

TEST(StockVoiceGrading, AnalysisOfOneVoice) {
  ondara::test::TempEngineHome home;
  ondara::test::ScopedEnvironment env({{"TMPDIR", home.root().string()}});
  const fs::path root = home.root() / "manifest";
  fs::create_directories(root / "audio");
  ondara::test::write_text(root / "audio" / "silent.wav",
                           ondara::test::pcm16_wav_bytes(Samples(6 * 24000, 0), 24000));
  ondara::test::write_text(root / "audio" / "empty.wav", ondara::test::pcm16_wav_bytes({}, 24000));
  const auto entry = [](const std::string& path) {
    return grading::VoiceEntry{"v", "V", "English", std::nullopt, path, "Hello.", {}, std::nullopt};
  };

  const auto silent = grading::_analyze_entry_audio(entry("audio/silent.wav"), root, 50);
  // Six seconds lie within the length limits, so only the silence and presence flags appear. The
  // one run of silence is counted as leading, trailing and longest at once.
  EXPECT_EQ(codes(silent.flags),
            (std::vector<std::string>{"long_leading_silence", "long_trailing_silence",
                                      "long_internal_silence", "very_low_speech_presence"}));
  EXPECT_EQ(silent.audio["status"], "ok");
  EXPECT_EQ(silent.checks["shape"]["longest_silence_seconds"], 6.0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : silent.checks["shape"].items()) keys.push_back(key);
  EXPECT_EQ(keys[3], "clipping_ratio");

  // A file without samples and a file that does not exist end the same way: one flag, an error
  // status and no shape. The message is compared just where the case gives one.
  for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
           {"audio/empty.wav", "Audio has no samples."}, {"audio/missing.wav", ""}}) {
    const auto item = grading::_analyze_entry_audio(entry(path), root, 50);
    // Stops the test here on a wrong count, because the next lines index the first flag.
    ASSERT_EQ(item.flags.size(), 1u) << path;
    EXPECT_EQ(item.flags[0]["code"], "audio_read_error");
    if (!message.empty()) {
      EXPECT_EQ(item.flags[0]["message"], message);
    }
    EXPECT_FALSE(item.checks.contains("shape"));
    EXPECT_EQ(item.audio["status"], "error");
    EXPECT_TRUE(item.audio["error"].is_string());
  }
  EXPECT_EQ(grading::_resolve_audio_path(root, "/abs/a.wav"), fs::path("/abs/a.wav"));
  EXPECT_EQ(grading::_resolve_audio_path("", "a.wav"), fs::path("a.wav"));
}
