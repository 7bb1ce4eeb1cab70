/*
 * Measures how loud each factory voice sounds while it is speaking and reports the voices that
 * fall well below the rest. A clip is cut into frames, a gate derived from its own noise floor and
 * peak picks the active ones, and their RMS becomes the voice's level. The report trims the sorted
 * levels into a baseline, subtracts the allowed drop and lists the voices under that threshold.
 * Unreadable clips stay in the report as error records but do not enter the baseline. The text
 * formatter works from the finished JSON report, so it depends on the key names written here.
 */
#include "ondara_sidecar/factory_voices/stock_voice_gain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::sidecar::stock_voice_gain {

using Json = nlohmann::ordered_json;

namespace {

// Maps the most negative sample, -32768, to exactly 1.0 and so to 0 dBFS; the largest positive
// one, 32767, lands just below it.
constexpr double FULL_SCALE = 32768.0;
// Guards the logarithm, which would be minus infinity at zero. One sample step is about 3e-5 of
// full scale, so for a peak the limit is met just by all-zero audio.
constexpr double SILENCE = 1e-9;
constexpr double NOISE_FLOOR_PERCENTILE = 20.0;

// Carries over identity and leaves the measured fields at their defaults. Neither this function
// nor measure_voice_loudness sets `status`, so a measured voice counts as "ok" in the report
// through the default of VoiceLoudness.
VoiceLoudness copied(const VoiceEntry& entry) {
  VoiceLoudness item;
  item.id = entry.id;
  item.display_name = entry.display_name;
  item.language = entry.language;
  item.gender = entry.gender;
  item.reference_audio_path = entry.reference_audio_path;
  return item;
}

VoiceLoudness error_record(const VoiceEntry& entry, const std::string& message) {
  VoiceLoudness item = copied(entry);
  item.status = "error";
  item.error = message;
  return item;
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// Averages the squares of the scaled samples and converts the root to decibels. A block of
// constant 16384 scales to 0.5, has an RMS of 0.5 and gives about -6.02 dBFS. An empty block
// returns MIN_DBFS before the division by `count`.
double _rms_dbfs(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return MIN_DBFS;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = samples[i] / FULL_SCALE;
    sum += value * value;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  return rms <= SILENCE ? MIN_DBFS : 20.0 * std::log10(rms);
}

double _rms_dbfs(const std::vector<std::int16_t>& samples) {
  return _rms_dbfs(samples.data(), samples.size());
}

double _peak_dbfs(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return MIN_DBFS;
  int largest = 0;
  // Widened to int before abs, because 32768, the magnitude of the lowest sample, does not fit in
  // 16 bits.
  for (const std::int16_t sample : samples) largest = std::max(largest, std::abs(int{sample}));
  const double peak = largest / FULL_SCALE;
  return peak <= SILENCE ? MIN_DBFS : 20.0 * std::log10(peak);
}

// Measures decoded samples without touching a file, so a caller that already holds the PCM can use
// it directly. Empty audio or a rate of zero or less throws; past that check there is at least one
// frame and no division by zero.
VoiceLoudness measure_voice_loudness(const VoiceEntry& entry, int sample_rate,
                                     const std::vector<std::int16_t>& samples, int frame_ms) {
  if (sample_rate <= 0 || samples.empty()) throw std::invalid_argument("Audio has no samples.");
  const double rate = sample_rate;
  const std::size_t n = samples.size();
  // Samples per frame, rounded to a whole number: 22050 Hz at 25 ms is 551.25 and becomes 551. A
  // zero or negative `frame_ms` falls into the branch below 1.0 and gives one-sample frames, which
  // avoids converting a negative double to an unsigned size and keeps the loop moving forward.
  const double frame_product = rate * (frame_ms / 1000.0);
  const std::size_t frame_size =
      frame_product < 1.0
          ? 1
          : std::max<std::size_t>(1, static_cast<std::size_t>(std::nearbyint(frame_product)));

  struct Frame {
    std::size_t start, length;
    double level;
  };
  std::vector<Frame> frames;
  std::vector<double> levels;
  for (std::size_t start = 0; start < n; start += frame_size) {
    // The last frame may be shorter; its level is taken over its own length, so it is not diluted
    // by padding.
    const std::size_t length = std::min(frame_size, n - start);
    const double level = _rms_dbfs(samples.data() + start, length);
    frames.push_back({start, length, level});
    levels.push_back(level);
  }
  VoiceLoudness item = copied(entry);
  item.full_rms_dbfs = _rms_dbfs(samples);
  item.peak_dbfs = _peak_dbfs(samples);
  item.noise_floor_dbfs = _percentile(levels, NOISE_FLOOR_PERCENTILE);
  // The strictest of three limits wins: a fixed minimum, a margin above the quiet frames, and a
  // margin below the peak. A noisy recording is thus gated by its floor and a clean one by its
  // peak or the minimum.
  item.gate_dbfs =
      std::max({ACTIVE_GATE_MIN_DBFS, item.noise_floor_dbfs + ACTIVE_GATE_ABOVE_FLOOR_DB,
                item.peak_dbfs - ACTIVE_GATE_BELOW_PEAK_DB});
  // Holds pointers into `frames`, which must not grow or be reordered from here on.
  std::vector<const Frame*> active;
  for (const auto& frame : frames) {
    if (frame.level >= item.gate_dbfs) active.push_back(&frame);
  }
  // A steady signal has a noise floor equal to its own level, so the margin added to the floor can
  // lift the gate above every frame. The loudest frame then stands in, the earliest on a tie,
  // which keeps the active RMS defined.
  if (active.empty()) {
    const Frame* loudest = &frames.front();
    for (const auto& frame : frames) {
      if (frame.level > loudest->level) loudest = &frame;
    }
    active.push_back(loudest);
  }
  // The active frames are joined and measured as one block, which weights each by its length and
  // averages energy. Averaging the frame levels in decibels would give a different, lower figure
  // whenever they vary.
  std::vector<std::int16_t> active_samples;
  for (const Frame* frame : active) {
    active_samples.insert(active_samples.end(), samples.begin() + frame->start,
                          samples.begin() + frame->start + frame->length);
  }
  item.duration_seconds = static_cast<double>(n) / rate;
  item.active_duration_seconds = static_cast<double>(active_samples.size()) / rate;
  item.active_ratio =
      item.duration_seconds > 0 ? item.active_duration_seconds / item.duration_seconds : 0.0;
  item.active_rms_dbfs = _rms_dbfs(active_samples);
  return item;
}

VoiceLoudness analyze_voice_loudness(const VoiceEntry& entry,
                                     const std::filesystem::path& audio_path, int frame_ms) {
  std::pair<int, std::vector<std::int16_t>> pcm;
  // A clip that cannot be read or decoded becomes an error record, so one bad file does not stop
  // the audit of the others.
  try {
    pcm = stock_voice_encoding::read_factory_voice_pcm(audio_path);
  } catch (const std::invalid_argument& error) {
    return error_record(entry, error.what());
  } catch (const std::system_error& error) {
    return error_record(entry, error.what());
  } catch (const support::WavParseError& error) {
    return error_record(entry, error.what());
  }
  // Outside the read guard: "Audio has no samples." reaches the caller, so it ends a loudness
  // audit; the quality audit records it as that voice's read error instead.
  return measure_voice_loudness(entry, pcm.first, pcm.second, frame_ms);
}

VoiceLoudness loudness_error_record(const VoiceEntry& entry, const std::string& message) {
  return error_record(entry, message);
}

// Builds one report row, for error records as well, whose levels are then just the defaults.
// `below_baseline_db` is positive for a voice quieter than the baseline: a baseline of -20 and an
// active level of -26.5 give 6.5, while a louder voice gets a negative number.
Json _measurement_dict(const VoiceLoudness& item, double baseline_dbfs) {
  return Json{{"id", item.id},
              {"display_name", item.display_name},
              {"language", item.language},
              {"gender", optional_text(item.gender)},
              {"reference_audio_path", item.reference_audio_path},
              {"duration_seconds", round_places(item.duration_seconds, 3)},
              {"active_duration_seconds", round_places(item.active_duration_seconds, 3)},
              {"active_ratio", round_places(item.active_ratio, 3)},
              {"active_rms_dbfs", round_places(item.active_rms_dbfs, 3)},
              {"full_rms_dbfs", round_places(item.full_rms_dbfs, 3)},
              {"peak_dbfs", round_places(item.peak_dbfs, 3)},
              {"gate_dbfs", round_places(item.gate_dbfs, 3)},
              {"noise_floor_dbfs", round_places(item.noise_floor_dbfs, 3)},
              {"below_baseline_db", round_places(baseline_dbfs - item.active_rms_dbfs, 3)},
              {"status", item.status},
              {"error", optional_text(item.error)}};
}

// Interpolates linearly between the two nearest ranks. For -60, -50, -30, -20, -10 and percentile
// 20 the position is 4 * 20 / 100 = 0.8, so the result is -60 * 0.2 + -50 * 0.8 = -52. Taking the
// vector by value leaves the caller's frame order alone when it is sorted.
double _percentile(std::vector<double> values, double percentile) {
  if (values.empty()) return MIN_DBFS;
  std::sort(values.begin(), values.end());
  const double p = std::clamp(percentile, 0.0, 100.0);
  const double position = static_cast<double>(values.size() - 1) * p / 100.0;
  const auto lower = static_cast<std::size_t>(std::floor(position));
  const auto upper = static_cast<std::size_t>(std::ceil(position));
  if (lower == upper) return values[lower];
  const double fraction = position - static_cast<double>(lower);
  return values[lower] * (1.0 - fraction) + values[upper] * fraction;
}

// With an even count this is the mean of the two middle values. The vector is a copy for the same
// reason as in _percentile.
double _median(std::vector<double> values) {
  if (values.empty()) return MIN_DBFS;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

Json _baseline(std::vector<double> levels, double trim_ratio) {
  // Written as a negated range so that NaN is rejected too. A ratio below 0.5 leaves at least one
  // level after trimming both ends. The check comes before the empty case, so a bad ratio fails
  // even when no voice could be measured.
  if (!(trim_ratio >= 0.0 && trim_ratio < 0.5)) {
    throw std::invalid_argument("trim_ratio must be at least 0 and below 0.5.");
  }
  if (levels.empty()) {
    return Json{{"count", 0},    {"trimmed_mean_dbfs", MIN_DBFS}, {"median_dbfs", MIN_DBFS},
                {"mad_db", 0.0}, {"min_dbfs", MIN_DBFS},          {"max_dbfs", MIN_DBFS}};
  }
  std::sort(levels.begin(), levels.end());
  const std::size_t n = levels.size();
  // The count dropped at each end is rounded down: 15 levels at ratio 0.1 give 1.5, so one goes
  // from each end and 13 are averaged. Small groups may lose nothing; 5 levels at 0.1 trim 0.
  const std::size_t trim =
      std::min(n / 2, static_cast<std::size_t>(static_cast<double>(n) * trim_ratio));
  double sum = 0.0;
  for (std::size_t i = trim; i < n - trim; ++i) sum += levels[i];
  const double trimmed_mean = sum / static_cast<double>(n - 2 * trim);
  const double median = _median(levels);
  // The median distance from the median tells how widely the levels scatter without letting one
  // extreme voice dominate. Trimming does not apply here: median, deviations, minimum and maximum
  // use all levels.
  std::vector<double> deviations;
  deviations.reserve(n);
  for (const double level : levels) deviations.push_back(std::abs(level - median));
  return Json{{"count", n},
              {"trimmed_mean_dbfs", round_places(trimmed_mean, 3)},
              {"median_dbfs", round_places(median, 3)},
              {"mad_db", round_places(_median(std::move(deviations)), 3)},
              {"min_dbfs", round_places(levels.front(), 3)},
              {"max_dbfs", round_places(levels.back(), 3)}};
}

// The map puts the languages in byte order, so the rows do not depend on the order of the voices.
// The caller passes successfully measured voices only; an error record would add its default level
// to the group.
Json _language_baselines(const std::vector<VoiceLoudness>& measurements, double trim_ratio) {
  std::map<std::string, std::vector<double>> by_language;
  for (const auto& item : measurements) by_language[item.language].push_back(item.active_rms_dbfs);
  Json rows = Json::array();
  for (auto& [language, levels] : by_language) {
    Json row{{"language", language}};
    const Json baseline = _baseline(levels, trim_ratio);
    for (const auto& [key, value] : baseline.items()) row[key] = value;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::filesystem::path _resolve_audio_path(const std::filesystem::path& manifest_root,
                                          const std::string& reference_audio_path) {
  return stock_voice_spread::resolve_reference_audio(manifest_root, reference_audio_path);
}

// Keeps one measurement per manifest entry, in manifest order, with audio paths resolved against
// the folder that holds the manifest.
Json audit_stock_voice_gain(const std::filesystem::path& manifest_path,
                            const GainOptions& options) {
  const auto entries = stock_voice_spread::load_manifest_entries(manifest_path);
  const std::filesystem::path manifest_root = manifest_path.parent_path();
  std::vector<VoiceLoudness> measurements;
  measurements.reserve(entries.size());
  for (const auto& entry : entries) {
    measurements.push_back(analyze_voice_loudness(
        entry, _resolve_audio_path(manifest_root, entry.reference_audio_path), options.frame_ms));
  }
  return loudness_report(manifest_path.string(), measurements, options);
}

Json loudness_report(const std::string& manifest_path,
                     const std::vector<VoiceLoudness>& measurements, const GainOptions& options) {
  // The options are JSON values: the arithmetic uses them as doubles, while the parameters section
  // echoes them as given, so an integer 3 is still shown as 3.
  const double low_delta_db = options.low_delta_db.get<double>();
  const double trim_ratio = options.trim_ratio.get<double>();
  std::vector<VoiceLoudness> valid;
  std::vector<double> levels;
  for (const auto& item : measurements) {
    if (item.status != "ok") continue;
    valid.push_back(item);
    levels.push_back(item.active_rms_dbfs);
  }
  Json baseline = _baseline(levels, trim_ratio);
  // This is the baseline already rounded to three places, so the threshold and the differences
  // agree with the figure the report shows. With no valid voice it is MIN_DBFS and the list of low
  // voices stays empty.
  const double baseline_dbfs = baseline.at("trimmed_mean_dbfs").get<double>();
  const double threshold = baseline_dbfs - low_delta_db;

  Json low_voices = Json::array();
  for (const auto& item : valid) {
    // Strictly below: with a baseline of -20 and an allowed drop of 4 the threshold is -24, so a
    // voice at -24 passes and one at -24.5 is listed.
    if (item.active_rms_dbfs < threshold)
      low_voices.push_back(_measurement_dict(item, baseline_dbfs));
  }
  // The largest shortfall comes first. The comparison uses the rounded values in the rows, and the
  // stable sort leaves voices that tie there in their measured order.
  std::stable_sort(low_voices.begin(), low_voices.end(), [](const Json& a, const Json& b) {
    return a.at("below_baseline_db").get<double>() > b.at("below_baseline_db").get<double>();
  });
  Json all = Json::array();
  for (const auto& item : measurements) all.push_back(_measurement_dict(item, baseline_dbfs));

  // Read before the array is moved into the report, so the count does not depend on where its key
  // stands among the others.
  const std::size_t low_count = low_voices.size();
  return Json{{"manifest_path", manifest_path},
              {"voice_count", measurements.size()},
              {"analyzed_count", valid.size()},
              {"error_count", measurements.size() - valid.size()},
              {"parameters",
               {{"frame_ms", options.frame_ms},
                {"low_delta_db", options.low_delta_db},
                {"trim_ratio", options.trim_ratio},
                {"active_gate_above_floor_db", ACTIVE_GATE_ABOVE_FLOOR_DB},
                {"active_gate_below_peak_db", ACTIVE_GATE_BELOW_PEAK_DB},
                {"active_gate_min_dbfs", ACTIVE_GATE_MIN_DBFS}}},
              {"baseline", std::move(baseline)},
              {"low_threshold_dbfs", round_places(threshold, 3)},
              {"low_voice_count", low_count},
              {"low_voices", std::move(low_voices)},
              {"languages", _language_baselines(valid, trim_ratio)},
              {"measurements", std::move(all)}};
}

std::string fixed2(double value) {
  // Sized by a first call: "%.2f" of a large magnitude takes up to 312 characters.
  const int length = std::snprintf(nullptr, 0, "%.2f", value);
  // One extra character makes room for the terminating zero that snprintf writes, and the resize
  // below removes it again: "-20.50" needs 6 characters and a buffer of 7. A failed first call
  // counts as length 0 and ends as empty text.
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.2f", value);
  text.resize(text.size() - 1);
  return text;
}

// Expects the shape built by loudness_report; a missing key makes at() throw. Counts and names go
// through py_str, so values of other JSON types still print.
std::string format_loudness_report(const Json& report, std::int64_t limit) {
  const auto count = [&](const char* key) { return json_text::py_str(report.at(key)); };
  const auto two = [](const Json& object, const char* key) {
    return fixed2(object.at(key).get<double>());
  };
  const Json& baseline = report.at("baseline");
  std::vector<std::string> lines;
  lines.push_back("Factory voice loudness: " + count("analyzed_count") + "/" +
                  count("voice_count") + " analyzed, " + count("low_voice_count") +
                  " below threshold");
  lines.push_back("Baseline active RMS: " + two(baseline, "trimmed_mean_dbfs") +
                  " dBFS trimmed mean, " + two(baseline, "median_dbfs") + " dBFS median, MAD " +
                  two(baseline, "mad_db") + " dB");
  lines.push_back("Low threshold: " + two(report, "low_threshold_dbfs") + " dBFS");
  lines.emplace_back();
  lines.emplace_back("Lowest voices:");
  const Json& low_voices = report.at("low_voices");
  // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number and show every voice. With a limit of 0 no voice is printed, but the "more"
  // line still gives the number left out.
  const std::size_t shown = std::min<std::size_t>(
      low_voices.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  for (std::size_t i = 0; i < shown; ++i) {
    const Json& voice = low_voices.at(i);
    lines.push_back(
        "  " + json_text::py_str(voice.at("display_name")) + " [" +
        json_text::py_str(voice.at("language")) + "] id=" + json_text::py_str(voice.at("id")) +
        ": active=" + two(voice, "active_rms_dbfs") + " dBFS, " + two(voice, "below_baseline_db") +
        " dB below baseline, active_ratio=" + two(voice, "active_ratio"));
  }
  if (low_voices.size() > shown) {
    lines.push_back("  ... " + std::to_string(low_voices.size() - shown) + " more");
  }
  const Json& errors = report.at("error_count");
  // Any value other than a numeric zero opens the section. The errors are listed in full, as
  // `limit` applies to the low voices alone.
  if (!(errors.is_number() && errors.get<double>() == 0)) {
    lines.emplace_back();
    lines.push_back("Errors: " + json_text::py_str(errors));
    for (const auto& item : report.at("measurements")) {
      const Json& status = item.at("status");
      if (status.is_string() && status.get_ref<const std::string&>() == "error") {
        lines.push_back("  " + json_text::py_str(item.at("id")) + ": " +
                        json_text::py_str(item.at("error")));
      }
    }
  }
  return stock_voice_spread::joined_lines(lines);
}

std::string report_to_json(const Json& report) {
  json_text::Options options;
  options.ensure_ascii = false;
  options.indent = 2;
  return json_text::dumps(report, options);
}

}  // namespace ondara::sidecar::stock_voice_gain
