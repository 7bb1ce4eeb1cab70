/*
 * Checks how loud voice recordings are measured and how the measurements become a report, mostly
 * against values that can be worked out by hand. The measuring tests pass samples through frames
 * and a gate to one VoiceLoudness per recording. The fixture tests encode MP3 files and compare
 * the result with ffmpeg's loudnorm, so they need ffmpeg at run time. The audit tests give such
 * records to loudness_report, whose ordered JSON goes on to format_loudness_report or
 * report_to_json. Many expectations are exact text, so key order, rounding and number kinds are
 * part of what is checked.
 */
#include "ondara_sidecar/factory_voices/stock_voice_gain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"
#include "support/spoken_wav.hpp"
#include "support/text_lines.hpp"

namespace gain = ondara::sidecar::stock_voice_gain;
namespace fs = std::filesystem;
using gain::VoiceEntry;
using Samples = std::vector<std::int16_t>;

namespace {

// The audio to measure is passed separately, as samples or as a path of its own. The id and the
// path in this entry only have to come back unchanged in the record.
const VoiceEntry kEntry{"v", "Voice", "English", "Female", "audio/English/v.mp3", "Hi.", {}, {}};

gain::VoiceLoudness measure(int rate, const Samples& samples,
                            int frame_ms = gain::DEFAULT_FRAME_MS) {
  return gain::measure_voice_loudness(kEntry, rate, samples, frame_ms);
}

// The amplitude is a fraction of full scale, so a tone of whole periods has an RMS of amplitude /
// sqrt(2): 0.1 gives -20 - 3.01 = -23.01 dBFS. It has to stay below 1.0, because a crest of 32768
// does not fit in an int16.
Samples tone(int rate, double seconds, double amplitude, double hertz = 1000.0) {
  Samples samples;
  for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
    samples.push_back(static_cast<std::int16_t>(
        std::lround(amplitude * 32768.0 * std::sin(2 * M_PI * hertz * i / rate))));
  }
  return samples;
}

// ffmpeg's EBU R128 integrated loudness of a file (loudnorm's "input_i").
double integrated_loudness(const fs::path& file) {
  const auto ffmpeg = ondara::sidecar::media_intake::find_media_tool("ffmpeg");
  if (!ffmpeg) throw std::runtime_error("ffmpeg missing");
  const auto result = ondara::sidecar::media_intake::run_media_tool(
      {ffmpeg->string(), "-hide_banner", "-nostats", "-i", file.string(), "-af",
       "loudnorm=print_format=json", "-f", "null", "-"});
  // loudnorm prints its JSON on stderr behind ffmpeg's other messages. The object is flat, so the
  // last opening and the last closing brace enclose it. Its numbers are written as strings, hence
  // the stod.
  const std::string& text = result.stderr_bytes;
  const auto open = text.rfind('{');
  const auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos) throw std::runtime_error(text);
  const auto report = nlohmann::json::parse(text.substr(open, close - open + 1));
  return std::stod(report.at("input_i").get<std::string>());
}

Samples scaled(const Samples& samples, double factor) {
  Samples out;
  for (const auto s : samples) out.push_back(static_cast<std::int16_t>(std::lround(s * factor)));
  return out;
}

Samples peak_normalised(const Samples& samples, double peak_dbfs) {
  // Starting at 1 keeps the division below defined for silent or empty input. Widening each sample
  // to int before abs lets -32768 count as 32768.
  int largest = 1;
  for (const auto s : samples) largest = std::max(largest, std::abs(int{s}));
  // With a peak of -1.0 dBFS the factor is 0.891 * 32767 / largest, so the loudest sample lands
  // near 29204 and rounding cannot push it out of the int16 range.
  return scaled(samples, std::pow(10.0, peak_dbfs / 20.0) * 32767.0 / largest);
}

// Reads a 16-bit PCM WAV by fixed header offsets: the low byte of the channel count at 22, then
// three little-endian bytes of the sample rate from 24. The bytes C0 5D 00 give 0x5DC0 = 24000.
// The rate goes back through the reference parameter. Everything behind the data chunk's header is
// taken as samples, so the input must have no chunk after it.
Samples wav_samples(const std::string& wav, int& rate) {
  const auto channels = static_cast<unsigned char>(wav[22]);
  rate = static_cast<unsigned char>(wav[24]) | static_cast<unsigned char>(wav[25]) << 8 |
         static_cast<unsigned char>(wav[26]) << 16;
  EXPECT_EQ(channels, 1);
  const auto data = wav.find("data");
  Samples samples;
  // Skips the four letters of the tag and the four-byte chunk size. Samples are pairs of bytes,
  // low byte first, and an odd last byte is dropped.
  for (std::size_t i = data + 8; i + 1 < wav.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                static_cast<unsigned char>(wav[i + 1]) << 8));
  }
  return samples;
}

}  // namespace

TEST(StockVoiceGain, FrameSizeFollowsRateAndLength) {
  // An all-zero recording keeps one frame active: its length shows the frame size.
  struct Case {
    int rate, frame_ms;
    std::size_t frame;
  };
  // The frame is rate * frame_ms / 1000 samples, with halves rounded to even: 22050 at 50 ms is
  // 1102.5 and becomes 1102, while 22050 at 30 ms is 661.5 and becomes 662. A zero or negative
  // length still yields a frame of one sample.
  for (const Case c :
       {Case{24000, 50, 1200}, Case{44100, 50, 2205}, Case{48000, 50, 2400}, Case{22050, 50, 1102},
        Case{22050, 30, 662}, Case{22050, 0, 1}, Case{16000, -5, 1}}) {
    const auto item = measure(c.rate, Samples(5000, 0), c.frame_ms);
    EXPECT_DOUBLE_EQ(item.active_duration_seconds, static_cast<double>(c.frame) / c.rate)
        << c.rate << " " << c.frame_ms;
    EXPECT_EQ(item.active_rms_dbfs, gain::MIN_DBFS);
    EXPECT_EQ(item.noise_floor_dbfs, gain::MIN_DBFS);
    EXPECT_EQ(item.peak_dbfs, gain::MIN_DBFS);
    // The gate never drops below -60: for silence, 45 dB below the peak and 12 dB above the floor
    // both lie under that limit.
    EXPECT_EQ(item.gate_dbfs, -60.0);
  }
}

TEST(StockVoiceGain, ShortAndSteadyRecordingsFallBackToTheLoudestFrame) {
  // 0.02 s is 480 samples, less than one frame of 1200, so the whole recording counts as a single
  // active frame.
  const auto shorter = measure(24000, tone(24000, 0.02, 0.1));
  EXPECT_DOUBLE_EQ(shorter.active_ratio, 1.0);
  // A steady tone: no frame lies 12 dB above the floor, the earliest loudest frame is active.
  const auto steady = measure(24000, tone(24000, 1.0, 0.1));
  // Floor and level are both about -23 dBFS here, so a gate 12 dB above the floor, near -11, is
  // higher than any frame. The fallback leaves one frame of 1200 / 24000 = 0.05 s.
  EXPECT_DOUBLE_EQ(steady.active_duration_seconds, 0.05);
  EXPECT_NEAR(steady.full_rms_dbfs, -23.01, 0.02);
  // Speech-like bursts over a quiet floor: the bursts are active, the gaps not.
  Samples bursts;
  for (int part = 0; part < 4; ++part) {
    // Half a second is 12000 samples, exactly ten frames, and the gap has the same length. No
    // frame mixes tone and silence, which is why the active time is exactly 2.0 of 4.0 seconds.
    const auto loud = tone(24000, 0.5, 0.2);
    bursts.insert(bursts.end(), loud.begin(), loud.end());
    bursts.insert(bursts.end(), 12000, 0);
  }
  const auto item = measure(24000, bursts);
  EXPECT_DOUBLE_EQ(item.active_duration_seconds, 2.0);
  EXPECT_DOUBLE_EQ(item.active_ratio, 0.5);
  EXPECT_NEAR(item.active_rms_dbfs, 20 * std::log10(0.2 / std::sqrt(2.0)), 0.01);
  EXPECT_EQ(item.noise_floor_dbfs, gain::MIN_DBFS);
  // The peak is about -13.98 dBFS, so the gate 45 dB below it is about -58.98. That is the highest
  // of the three limits, just above the fixed -60.
  EXPECT_NEAR(item.gate_dbfs, item.peak_dbfs - 45.0, 1e-12);
}

TEST(StockVoiceGain, LevelsOfSingleSamples) {
  // Levels are relative to 32768, so only -32768 reaches 0.0 exactly and 32767 stays a trace below
  // it. Its magnitude does not fit in an int16, so the peak must be taken in a wider type.
  EXPECT_EQ(gain::_peak_dbfs({0, -32768, 5}), 0.0);
  EXPECT_NEAR(gain::_peak_dbfs({32767}), -0.000265, 1e-5);
  Samples one(1200, 0);
  one[7] = 1;
  // One step of 1/32768 is -90.3 dB, and spreading it over 1200 samples takes off another 30.8 dB.
  // Only an empty input gets the fixed minimum in these checks; a very quiet one keeps its
  // computed level.
  EXPECT_NEAR(gain::_rms_dbfs(one), -121.1, 0.05);
  EXPECT_EQ(gain::_rms_dbfs(Samples{}), gain::MIN_DBFS);
  EXPECT_EQ(gain::_peak_dbfs(Samples{}), gain::MIN_DBFS);
}

TEST(StockVoiceGain, UnreadableAudioIsAnErrorRecord) {
  ondara::test::TempEngineHome home;
  const fs::path header_only = home.root() / "empty.wav";
  ondara::test::write_text(header_only, ondara::test::pcm16_wav_bytes({}, 24000));
  const fs::path garbage = home.root() / "garbage.wav";
  // The explicit length of 16 keeps the zero bytes of the size field. Built from the bare literal,
  // the string would end at the first of them, after five bytes.
  ondara::test::write_text(garbage, std::string("RIFF\x10\0\0\0WAVEjunk", 16));
  for (const fs::path& path : {home.root() / "missing.wav", garbage}) {
    const auto item = gain::analyze_voice_loudness(kEntry, path);
    EXPECT_EQ(item.status, "error") << path;
    ASSERT_TRUE(item.error) << path;
    EXPECT_FALSE(item.error->empty());
    EXPECT_EQ(item.duration_seconds, 0.0);
    // A failed read still yields a complete record with the entry's id and path, so one bad file
    // can be listed beside the others.
    EXPECT_EQ(item.active_rms_dbfs, gain::MIN_DBFS);
    EXPECT_EQ(item.id, "v");
    EXPECT_EQ(item.reference_audio_path, "audio/English/v.mp3");
  }
  // Audio without samples is no error record: the failure reaches the caller.
  try {
    gain::analyze_voice_loudness(kEntry, header_only);
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Audio has no samples.");
  }
  // A rate must be positive, since frame sizes and durations are derived from it.
  EXPECT_THROW(measure(0, Samples(10, 1)), std::invalid_argument);
  EXPECT_THROW(measure(-1, Samples(10, 1)), std::invalid_argument);
}

TEST(StockVoiceGain, MeasurementReportRoundsHalvesToEven) {
  gain::VoiceLoudness item;
  item.id = "v";
  item.display_name = "V";
  item.language = "English";
  item.reference_audio_path = "p";
  item.active_rms_dbfs = -34.5;
  // 0.0625 is exact in binary, a true half at three places, so it goes to the even 0.062. 1.0005
  // has no exact double and is stored slightly below the half, so it rounds down to 1.0 without
  // being a tie.
  item.duration_seconds = 0.0625;
  item.active_duration_seconds = 1.0005;
  item.active_ratio = 0.0005;
  // The second argument is the baseline. The distance is baseline minus level, -30.0 - (-34.5) =
  // 4.5, so a positive number means the voice is quieter than the baseline.
  const auto report = gain::_measurement_dict(item, -30.0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "display_name", "language", "gender", "reference_audio_path",
                      "duration_seconds", "active_duration_seconds", "active_ratio",
                      "active_rms_dbfs", "full_rms_dbfs", "peak_dbfs", "gate_dbfs",
                      "noise_floor_dbfs", "below_baseline_db", "status", "error"}));
  EXPECT_EQ(report["below_baseline_db"], 4.5);
  EXPECT_EQ(report["duration_seconds"], 0.062);
  EXPECT_EQ(report["active_duration_seconds"], 1.0);
  EXPECT_EQ(report["active_ratio"], 0.001);  // 0.0005 lies just above the half
  EXPECT_TRUE(report["gender"].is_null());
  EXPECT_TRUE(report["error"].is_null());
  // The stored double of 2.675 lies just under the half, so rounding has to work on the exact
  // value. Multiplying by 100 first would give 267.5 and lose that difference.
  EXPECT_EQ(gain::round_places(2.675, 2), 2.67);
  EXPECT_EQ(gain::round_places(0.125, 2), 0.12);
  EXPECT_EQ(gain::round_places(-0.0625, 3), -0.062);
}

TEST(StockVoiceGain, PercentileMedianAndBaselines) {
  const std::vector<double> five{-10.0, -40.0, 0.0, -30.0, -20.0};
  // The percentile interpolates between sorted levels: 20 percent of the four steps between five
  // values is position 0.8, so -40 + 0.8 * 10 = -32. Percentages outside 0 to 100 are clamped to
  // the ends, and the input need not be sorted.
  for (const auto& [p, expected] : std::vector<std::pair<double, double>>{
           {20, -32.0}, {0, -40.0}, {100, 0.0}, {-5, -40.0}, {150, 0.0}}) {
    EXPECT_DOUBLE_EQ(gain::_percentile(five, p), expected) << p;
  }
  EXPECT_DOUBLE_EQ(gain::_percentile({-40.0, -30.0}, 20), -38.0);
  EXPECT_DOUBLE_EQ(gain::_percentile({-7.5}, 63), -7.5);
  EXPECT_EQ(gain::_percentile({}, 20), -120.0);
  EXPECT_DOUBLE_EQ(gain::_median({-20.0, -10.0, -30.0, -40.0}), -25.0);
  EXPECT_EQ(gain::_median({}), -120.0);

  std::vector<double> ten;
  // The levels run from -12 to -30 in steps of 2. Trimming one at each end leaves -14 to -28 with
  // mean -21. The distances from the median are 1, 1, 3, 3, 5, 5, 7, 7, 9 and 9, whose median is
  // the MAD of 5.
  for (int i = 0; i < 10; ++i) ten.push_back(-12.0 - 2.0 * i);
  EXPECT_EQ(gain::_baseline(ten, 0.1).dump(),
            R"({"count":10,"trimmed_mean_dbfs":-21.0,"median_dbfs":-21.0,"mad_db":5.0,)"
            R"("min_dbfs":-30.0,"max_dbfs":-12.0})");
  EXPECT_EQ(gain::_baseline({-23.5}, 0.1).dump(),
            R"({"count":1,"trimmed_mean_dbfs":-23.5,"median_dbfs":-23.5,"mad_db":0.0,)"
            R"("min_dbfs":-23.5,"max_dbfs":-23.5})");
  EXPECT_EQ(gain::_baseline({}, 0.1).dump(),
            R"({"count":0,"trimmed_mean_dbfs":-120.0,"median_dbfs":-120.0,"mad_db":0.0,)"
            R"("min_dbfs":-120.0,"max_dbfs":-120.0})");
  // Trim counts at 0.1: 0 up to 9 levels, then one more per ten; a trimmed top outlier is gone.
  for (const auto& [count, trimmed] :
       std::vector<std::pair<int, int>>{{9, 0}, {10, 1}, {19, 1}, {20, 2}, {39, 3}}) {
    std::vector<double> levels(count, -20.0);
    levels[0] = 0.0;
    // One level is 0.0 and the others are -20.0. Untrimmed, nine levels average -20 * 8 / 9 =
    // -17.78; once one level is cut at each end, the outlier is gone and the mean is exactly -20.
    const double expected = trimmed ? -20.0 : -20.0 * (count - 1) / count;
    EXPECT_NEAR(gain::_baseline(levels, 0.1)["trimmed_mean_dbfs"].get<double>(), expected, 0.001)
        << count;
  }
  // The ratio must be at least 0 and below 0.5, because at a half the two cuts could take every
  // level. NaN needs care: it compares false with everything, so a test for values out of range
  // alone would let it pass.
  for (const double bad : {-0.1, 0.5, 0.7, double(NAN), double(INFINITY)}) {
    EXPECT_THROW(gain::_baseline({-20.0, -21.0}, bad), std::invalid_argument) << bad;
  }
}

TEST(StockVoiceGain, LanguageBaselinesInCodeOrder) {
  std::vector<gain::VoiceLoudness> items;
  for (const auto& [language, level] :
       std::vector<std::pair<std::string, double>>{{"French", -20.0},
                                                   {"English", -22.0},
                                                   {"Chinese", -25.0},
                                                   {"english", -30.0},
                                                   {"English", -24.0}}) {
    gain::VoiceLoudness item;
    item.language = language;
    item.active_rms_dbfs = level;
    items.push_back(item);
  }
  // Languages are grouped by their exact spelling and ordered by character code. Capitals sort
  // before small letters, so "english" forms its own group behind "French".
  const auto rows = gain::_language_baselines(items, 0.1);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["language"], "Chinese");
  EXPECT_EQ(rows[1].dump(),
            R"({"language":"English","count":2,"trimmed_mean_dbfs":-23.0,"median_dbfs":-23.0,)"
            R"("mad_db":1.0,"min_dbfs":-24.0,"max_dbfs":-22.0})");
  EXPECT_EQ(rows[2]["language"], "French");
  EXPECT_EQ(rows[3]["language"], "english");
  EXPECT_EQ(rows[2]["mad_db"], 0.0);
  EXPECT_TRUE(gain::_language_baselines({}, 0.1).empty());
}

// Gives each test its own home directory, with TMPDIR pointing inside it, so that files are made
// and measured there. The directory has to exist before the first encoding. The order of the two
// members matters: env_ is initialised from home_, so home_ must be declared first, and it is then
// also destroyed last.
class StockVoiceGainMeter : public ::testing::Test {
 protected:
  StockVoiceGainMeter() : env_({{"TMPDIR", (home_.root() / "tmp").string()}}) {
    fs::create_directories(home_.root() / "tmp");
  }
  // For two channels the samples must already be interleaved, left and right in turn, as they are
  // written into the WAV bytes unchanged before encoding.
  fs::path mp3(const std::string& name, const Samples& samples, int rate, int channels = 1) {
    const fs::path path = home_.root() / (name + ".mp3");
    ondara::sidecar::stock_voice_encoding::save_stock_voice_encoding(
        path, ondara::test::pcm16_wav_bytes(samples, rate, static_cast<std::uint16_t>(channels)));
    return path;
  }
  double active(const fs::path& path) {
    const auto item = gain::analyze_voice_loudness(kEntry, path);
    // This is an EXPECT because ASSERT macros can only be used in functions returning void. After
    // a failed read the caller still receives a level, and the message shows the reason.
    EXPECT_EQ(item.status, "ok") << item.error.value_or("");
    return item.active_rms_dbfs;
  }
  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
};

TEST_F(StockVoiceGainMeter, ToneAgreesWithIntegratedLoudness) {
  const Samples mono = tone(48000, 3.0, std::pow(10.0, -20.0 / 20.0));
  const fs::path mono_mp3 = mp3("tone", mono, 48000);
  const double level = active(mono_mp3);
  // The two measures can be compared directly only because the tone is at 1 kHz, where the
  // loudness weighting and its fixed offset nearly cancel. Both should read about -23.0 for a mono
  // tone with a peak of -20 dBFS.
  EXPECT_NEAR(level, integrated_loudness(mono_mp3), 0.2);
  Samples stereo;
  // Both channels carry the same signal, so the measured level must not depend on the channel
  // count.
  for (const auto s : mono) stereo.insert(stereo.end(), {s, s});
  EXPECT_NEAR(active(mp3("tone_stereo", stereo, 48000, 2)), level, 0.05);
}

TEST_F(StockVoiceGainMeter, SpeechTwelveDecibelsLowerMovesBothMeasures) {
  // wav_samples fills this in while the speech is loaded, so it is valid only after the next
  // statement.
  int rate = 0;
  const Samples spoken = peak_normalised(
      wav_samples(ondara::test::spoken_wav("The quick brown fox jumps over the lazy dog."), rate),
      -1.0);
  const fs::path loud = mp3("loud", spoken, rate);
  const fs::path quiet = mp3("quiet", scaled(spoken, std::pow(10.0, -12.0 / 20.0)), rate);
  // Speech has many frequencies, so the weighted and the unweighted measure differ in absolute
  // level. Only the differences are compared: scaling by 10^(-12/20), about 0.25, must move each
  // of them by 12 dB.
  EXPECT_NEAR(active(loud) - active(quiet), 12.0, 0.3);
  EXPECT_NEAR(integrated_loudness(loud) - integrated_loudness(quiet), 12.0, 0.3);
}

namespace {

using Json = nlohmann::ordered_json;

gain::VoiceLoudness measured(const std::string& id, double level,
                             const std::string& language = "English") {
  gain::VoiceLoudness item;
  item.id = id;
  item.display_name = "Voice " + id;
  item.language = language;
  item.gender = "Female";
  item.reference_audio_path = id + ".mp3";
  item.duration_seconds = 3.0;
  item.active_duration_seconds = 2.4;
  item.active_ratio = 0.8;
  item.active_rms_dbfs = level;
  return item;
}

// The level is left at its default of -120, which is what makes an error record look extremely
// quiet unless its status is checked.
gain::VoiceLoudness failed(const std::string& id, const std::string& message = "No such file") {
  gain::VoiceLoudness item;
  item.id = id;
  item.display_name = id;
  item.language = "English";
  item.reference_audio_path = id + ".mp3";
  item.status = "error";
  item.error = message;
  return item;
}

std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["id"]);
  return out;
}

}  // namespace

TEST(LoudnessAudit, EmptyManifest) {
  const Json report = gain::loudness_report("m.json", {});
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"manifest_path", "voice_count", "analyzed_count",
                                            "error_count", "parameters", "baseline",
                                            "low_threshold_dbfs", "low_voice_count", "low_voices",
                                            "languages", "measurements"}));
  EXPECT_EQ(report["manifest_path"], "m.json");
  for (const char* key : {"voice_count", "analyzed_count", "error_count", "low_voice_count"}) {
    EXPECT_EQ(report[key], 0) << key;
  }
  EXPECT_EQ(report["baseline"], gain::_baseline({}, 0.1));
  // The threshold is the trimmed mean less the default margin: -120 - 4 = -124. Comparing the
  // dumped text also proves that it is stored as a floating-point number.
  EXPECT_EQ(report["low_threshold_dbfs"].dump(), "-124.0");
  for (const char* key : {"low_voices", "languages", "measurements"}) {
    EXPECT_TRUE(report[key].empty()) << key;
  }
  // The text has no final newline, and the section for errors is left out when there are none.
  EXPECT_EQ(gain::format_loudness_report(report),
            "Factory voice loudness: 0/0 analyzed, 0 below threshold\n"
            "Baseline active RMS: -120.00 dBFS trimmed mean, -120.00 dBFS median, MAD 0.00 dB\n"
            "Low threshold: -124.00 dBFS\n"
            "\n"
            "Lowest voices:");
}

TEST(LoudnessAudit, ErrorRecordsAreCountedNeverLow) {
  const Json alone = gain::loudness_report("m.json", {failed("gone")});
  EXPECT_EQ(alone["voice_count"], 1);
  EXPECT_EQ(alone["analyzed_count"], 0);
  EXPECT_EQ(alone["error_count"], 1);
  EXPECT_EQ(alone["measurements"][0]["status"], "error");
  // The only record failed, so the baseline comes from an empty list and is -120. The failed
  // record has the same default level, hence a distance of 0.0.
  EXPECT_EQ(alone["measurements"][0]["below_baseline_db"], 0.0);
  EXPECT_TRUE(alone["low_voices"].empty());
  const auto lines = ondara::test::text_lines(gain::format_loudness_report(alone));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Errors: 1");
  EXPECT_EQ(lines[7], "  gone: No such file");

  // Trimmed mean -25.0: the error record lies 95 dB below it yet is not low.
  const Json report = gain::loudness_report(
      "m.json", {measured("a", -25.0), failed("bad"), measured("b", -25.0), measured("c", -25.0),
                 measured("high", -13.0), measured("d", -37.0)});
  // Five levels are too few to trim at 0.1, so the mean is (3 * -25 - 13 - 37) / 5 = -25. Had the
  // failed record been counted, its -120 would have pulled the baseline down.
  EXPECT_EQ(report["baseline"]["trimmed_mean_dbfs"], -25.0);
  EXPECT_EQ(report["measurements"][1]["below_baseline_db"], 95.0);
  EXPECT_EQ(ids(report["low_voices"]), (std::vector<std::string>{"d"}));
  EXPECT_EQ(ids(report["measurements"]),
            (std::vector<std::string>{"a", "bad", "b", "c", "high", "d"}));
  EXPECT_EQ(report["error_count"], 1);
  EXPECT_EQ(report["analyzed_count"], 5);
}

TEST(LoudnessAudit, ThresholdIsStrictlyBelowTheMargin) {
  // Ten voices at -25.0 and the probes: the trimmed mean stays -25.0 (one probe is trimmed).
  const struct {
    double level;
    bool low;
  } cases[] = {{-29.0, false}, {-29.0001, true}, {-28.9, false}};
  for (const auto& item : cases) {
    std::vector<gain::VoiceLoudness> measurements;
    for (int i = 0; i < 10; ++i) measurements.push_back(measured("v" + std::to_string(i), -25.0));
    measurements.push_back(measured("probe", item.level));
    const Json report = gain::loudness_report("m.json", measurements);
    ASSERT_EQ(report["baseline"]["trimmed_mean_dbfs"], -25.0) << item.level;
    EXPECT_EQ(report["low_threshold_dbfs"], -29.0);
    EXPECT_EQ(report["low_voice_count"], item.low ? 1 : 0) << item.level;
    if (item.low) {
      // The level is compared before rounding. -29.0001 is below -29.0 and therefore low, although
      // its distance of 4.0001 is reported as 4.0.
      EXPECT_EQ(report["low_voices"][0]["below_baseline_db"], 4.0);
    }
  }
}

TEST(LoudnessAudit, LowVoicesFurthestBelowFirstStable) {
  std::vector<gain::VoiceLoudness> measurements;
  // 43 voices trim 4 at each end: the three low ones and one at -20.0.
  for (int i = 0; i < 40; ++i) measurements.push_back(measured("n" + std::to_string(i), -20.0));
  measurements.push_back(measured("first", -26.2));
  measurements.push_back(measured("middle", -25.1));
  measurements.push_back(measured("second", -26.2));
  const Json report = gain::loudness_report("m.json", measurements);
  ASSERT_EQ(report["baseline"]["trimmed_mean_dbfs"], -20.0);
  // "first" and "second" have the same level and must keep the order of the input, so the sort has
  // to be stable. The list is ordered by distance, not by position in the manifest.
  EXPECT_EQ(ids(report["low_voices"]), (std::vector<std::string>{"first", "second", "middle"}));
  EXPECT_EQ(report["low_voices"][0]["below_baseline_db"], 6.2);
  EXPECT_EQ(report["low_voices"][2]["below_baseline_db"], 5.1);
}

TEST(LoudnessAudit, SummaryLimitsTheLowVoices) {
  // Builds a report by hand with just the keys that the text needs when there are no errors. The
  // low voices can then be any number, without levels that would produce them.
  const auto report_with = [](int low) {
    Json voices = Json::array();
    for (int i = 0; i < low; ++i) {
      voices.push_back(Json{{"id", "v" + std::to_string(i)},
                            {"display_name", "V"},
                            {"language", "English"},
                            {"active_rms_dbfs", -30.0},
                            {"below_baseline_db", 5.0},
                            {"active_ratio", 0.5}});
    }
    return Json{{"voice_count", low},
                {"analyzed_count", low},
                {"error_count", 0},
                {"baseline", gain::_baseline({}, 0.1)},
                {"low_threshold_dbfs", -124.0},
                {"low_voice_count", low},
                {"low_voices", voices}};
  };
  const struct {
    int low;
    std::int64_t limit;
    std::size_t voice_lines;
    const char* last;
  } cases[] = {{60, 50, 50, "  ... 10 more"},
               {50, 50, 50,
                "  V [English] id=v49: active=-30.00 dBFS, 5.00 dB below baseline, "
                "active_ratio=0.50"},
               {7, 0, 0, "  ... 7 more"},
               {7, -3, 0, "  ... 7 more"}};
  for (const auto& item : cases) {
    const auto lines =
        ondara::test::text_lines(gain::format_loudness_report(report_with(item.low), item.limit));
    std::size_t voice_lines = 0;
    for (const auto& line : lines) voice_lines += line.find(" id=") != std::string::npos;
    EXPECT_EQ(voice_lines, item.voice_lines) << item.low << " " << item.limit;
    EXPECT_EQ(lines.back(), item.last) << item.low << " " << item.limit;
  }
  // Without a limit argument 50 voices are listed. The five lines before them are three of
  // summary, an empty one and the heading.
  EXPECT_EQ(ondara::test::text_lines(gain::format_loudness_report(report_with(60))).size(),
            5u + 50u + 1u);
}

TEST(LoudnessAudit, TemplateValuesInTwoDecimals) {
  Json voice{{"id", "voice-\xC3\xA9"},
             {"display_name", "Zo\xC3\xAB 'Z'"},
             {"language", "French"},
             {"active_rms_dbfs", -31.456},
             {"below_baseline_db", 6.456},
             {"active_ratio", 0.8312},
             {"unused", "x"}};
  Json report{
      {"voice_count", 1},
      {"analyzed_count", 1},
      {"error_count", 0},
      {"baseline", {{"trimmed_mean_dbfs", -25.0}, {"median_dbfs", -0.001}, {"mad_db", 2.675}}},
      {"low_threshold_dbfs", -29.0},
      {"low_voice_count", 1},
      {"low_voices", Json::array({voice})}};
  const auto lines = ondara::test::text_lines(gain::format_loudness_report(report));
  // A small negative value keeps its sign after rounding, so -0.001 is printed as -0.00.
  EXPECT_EQ(lines[1],
            "Baseline active RMS: -25.00 dBFS trimmed mean, -0.00 dBFS median, MAD 2.67 dB");
  EXPECT_EQ(lines[5],
            "  Zo\xC3\xAB 'Z' [French] id=voice-\xC3\xA9: active=-31.46 dBFS, 6.46 dB below "
            "baseline, active_ratio=0.83");
  // 0.125 and 0.375 are exact halves at two places and go to the even digit, 0.12 and 0.38.
  for (const auto& [value, text] :
       std::vector<std::pair<double, std::string>>{{-0.001, "-0.00"},
                                                   {0.125, "0.12"},
                                                   {0.375, "0.38"},
                                                   {-120.0, "-120.00"},
                                                   {1e6, "1000000.00"}}) {
    EXPECT_EQ(gain::fixed2(value), text) << value;
  }
  // A large magnitude keeps every digit: the text reads back as the same number.
  const std::string huge = gain::fixed2(-1e70);
  // The 75 characters are the minus sign, 71 digits, the point and two decimals, so a small fixed
  // text buffer would not be enough.
  EXPECT_EQ(huge.size(), 75u) << huge;
  EXPECT_EQ(std::strtod(huge.c_str(), nullptr), -1e70) << huge;
  // Past 2^53 a value is whole and rounds to itself, however large.
  for (const double large : {1e70, -1e70, 9007199254740992.0, 1.7976931348623157e308}) {
    EXPECT_EQ(ondara::sidecar::support::round_half_even(large, 3), large) << large;
  }
  // A missing key is an error and is not treated as an empty list.
  report.erase("low_voices");
  EXPECT_THROW(gain::format_loudness_report(report), nlohmann::json::out_of_range);
}

TEST(LoudnessAudit, JsonTextKeepsKindsAndLetters) {
  gain::GainOptions options;
  const std::string defaults = gain::report_to_json(gain::loudness_report("m.json", {}, options));
  EXPECT_NE(defaults.find("  \"parameters\": {\n"
                          "    \"frame_ms\": 50,\n"
                          "    \"low_delta_db\": 4.0,\n"
                          "    \"trim_ratio\": 0.1,\n"
                          "    \"active_gate_above_floor_db\": 12.0,\n"
                          "    \"active_gate_below_peak_db\": 45.0,\n"
                          "    \"active_gate_min_dbfs\": -60.0\n"
                          "  },\n"),
            std::string::npos)
      << defaults;
  EXPECT_NE(defaults.find("  \"low_voices\": [],\n"), std::string::npos);
  EXPECT_EQ(defaults.back(), '}');
  // The option keeps the kind of number it was given: the integer 6 appears as 6, while the
  // default appears as 4.0. Storing it as a plain double would print 6.0.
  options.low_delta_db = 6;
  auto voice = measured("v", -20.0);
  voice.display_name = "R\xC3\xA9my \xE5\x90\x8D";
  voice.gender.reset();
  const Json report = gain::loudness_report("m.json", {voice, failed("x")}, options);
  EXPECT_EQ(report["parameters"]["low_delta_db"].dump(), "6");
  EXPECT_EQ(report["low_threshold_dbfs"], -26.0);
  const std::string text = gain::report_to_json(report);
  EXPECT_NE(text.find("\"low_delta_db\": 6,\n"), std::string::npos);
  EXPECT_NE(text.find("\"display_name\": \"R\xC3\xA9my \xE5\x90\x8D\""), std::string::npos);
  EXPECT_NE(text.find("\"gender\": null"), std::string::npos);
  EXPECT_NE(text.find("\"error\": null"), std::string::npos);
  EXPECT_EQ(Json::parse(text), report);
}

TEST(LoudnessAudit, AudioPathsResolveBesideTheManifest) {
  ondara::test::ScopedEnvironment env(ondara::test::Environment{{"HOME", "/home/someone"}});
  // A relative path is joined to the manifest's directory and an absolute one is kept. A tilde
  // stands for HOME only at the start, and ".." is left in place, since the comparison of paths is
  // purely lexical.
  const struct {
    const char* path;
    const char* resolved;
  } cases[] = {{"clips/a.wav", "/data/voices/clips/a.wav"},
               {"/abs/a.wav", "/abs/a.wav"},
               {"~/a.wav", "/home/someone/a.wav"},
               {"../a.wav", "/data/voices/../a.wav"},
               {"a~/b.wav", "/data/voices/a~/b.wav"}};
  for (const auto& item : cases) {
    EXPECT_EQ(gain::_resolve_audio_path("/data/voices", item.path), item.resolved) << item.path;
  }
}
