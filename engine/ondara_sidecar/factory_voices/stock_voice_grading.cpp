/*
 * Measures one reference clip and turns the result into report JSON plus a list of flags.
 * _analyze_entry_audio leads: it takes the loudness first, and only when that record is "ok" does
 * it decode the clip again and pass the samples to _audio_shape, which grades them frame by frame
 * against a silence gate. The thresholds are then applied to the unrounded figures, while the JSON
 * maps carry rounded ones. _baseline stands apart from this path and summarises a list of levels.
 * The functions keep no state between calls.
 */
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::sidecar::stock_voice_grading {

namespace fs = std::filesystem;

namespace {

constexpr double FULL_SCALE = 32768.0;
// Sits a little under the 16-bit limit of 32767, so samples that almost reach the limit count as
// clipped too.
constexpr int CLIPPED_MAGNITUDE = 32760;

// A missing text becomes JSON null, so the key stays in the report whether or not there was an
// error.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// Uses the loudness audit's own formula, so frame levels here and the levels in the loudness
// record share one scale.
double _rms_dbfs(const std::int16_t* samples, std::size_t count) {
  return stock_voice_gain::_rms_dbfs(samples, count);
}

double _percentile(std::vector<double> values, double percentile) {
  if (values.empty()) return MIN_DBFS;
  std::sort(values.begin(), values.end());
  const double position = (percentile / 100.0) * static_cast<double>(values.size() - 1);
  // The result is always one of the given values, so the median of an even count is not a
  // midpoint: four values at 50 give position 1.5, which rounds to index 2, and two values give
  // 0.5, which rounds to index 0.
  const double index =
      std::clamp(std::nearbyint(position), 0.0, static_cast<double>(values.size() - 1));
  return values[static_cast<std::size_t>(index)];
}

std::size_t _count_leading(const std::vector<bool>& values) {
  std::size_t count = 0;
  while (count < values.size() && values[count]) ++count;
  return count;
}

// Runs that touch either end count like inner ones; silent, silent, loud, silent gives 2.
std::size_t _longest_run(const std::vector<bool>& values) {
  std::size_t current = 0, longest = 0;
  for (const bool value : values) {
    current = value ? current + 1 : 0;
    longest = std::max(longest, current);
  }
  return longest;
}

AudioShape _audio_shape(const std::vector<std::int16_t>& samples, int sample_rate, int frame_ms) {
  // At 16000 Hz and 50 ms a frame is 800 samples. The minimum of 1 keeps the loop below advancing
  // when the rate or frame length is tiny or zero.
  const double product = sample_rate * (frame_ms / 1000.0);
  const std::size_t frame_size =
      product < 1.0 ? 1
                    : std::max<std::size_t>(1, static_cast<std::size_t>(std::nearbyint(product)));
  if (samples.empty()) return AudioShape{0.0, 0.0, 0.0, 0.0, MIN_DBFS, MIN_DBFS};
  std::vector<double> levels;
  for (std::size_t start = 0; start < samples.size(); start += frame_size) {
    // The last frame may be shorter; its level is taken over the samples it really has.
    levels.push_back(
        _rms_dbfs(samples.data() + start, std::min(frame_size, samples.size() - start)));
  }
  const double speech_reference = _percentile(levels, 75.0);
  // The gate follows the clip's louder frames but stays within -60 to -45 dBFS. A reference of -20
  // would give -42 and is held at -45, -30 gives -52, and -50 would give -72 and is raised to -60.
  // Without that lower bound a clip at -120 throughout would have a gate of -142 and no silent
  // frame.
  const double gate = std::max(
      ACTIVE_GATE_MIN_DBFS,
      std::min(SILENCE_GATE_ABSOLUTE_DBFS, speech_reference - SILENCE_GATE_BELOW_SPEECH_DB));
  std::vector<bool> silent;
  for (const double level : levels) silent.push_back(level < gate);
  // Trailing silence is the leading run of the reversed list.
  const std::vector<bool> reversed(silent.rbegin(), silent.rend());
  std::size_t clipped = 0;
  for (const std::int16_t sample : samples) clipped += std::abs(int{sample}) >= CLIPPED_MAGNITUDE;
  // A division by zero, outside the errors the audit catches: it ends the audit.
  if (sample_rate == 0) throw std::domain_error("Sample rate of 0: division by zero.");
  // Derived from the rounded frame size, not from frame_ms, so that frame counts convert to the
  // time the samples really span.
  const double frame_seconds = static_cast<double>(frame_size) / sample_rate;
  return AudioShape{static_cast<double>(_count_leading(silent)) * frame_seconds,
                    static_cast<double>(_count_leading(reversed)) * frame_seconds,
                    static_cast<double>(_longest_run(silent)) * frame_seconds,
                    static_cast<double>(clipped) / static_cast<double>(samples.size()),
                    gate,
                    speech_reference};
}

Json _flag(const std::string& severity, const std::string& code, const std::string& message) {
  return Json{{"severity", severity}, {"code", code}, {"message", message}};
}

// A weak speech reference is enough by itself. Otherwise silence must cover at least 80% of the
// clip, as one run or as both ends together: in 10 s, 5 s leading and 3.5 s trailing give 0.85. A
// duration of 0 counts as fully silent.
bool _looks_like_missing_speech(double duration, const AudioShape& shape) {
  if (shape.speech_reference_dbfs < SPEECH_PRESENCE_MIN_RMS_DBFS) return true;
  const double silence_coverage = duration > 0 ? shape.longest_silence_seconds / duration : 1.0;
  const double edge_coverage =
      duration > 0 ? (shape.leading_silence_seconds + shape.trailing_silence_seconds) / duration
                   : 1.0;
  return silence_coverage >= SPEECH_PRESENCE_MAX_SILENCE_COVERAGE ||
         edge_coverage >= SPEECH_PRESENCE_MAX_SILENCE_COVERAGE;
}

Json _audio_shape_flags(double duration, double active_ratio, const AudioShape& shape) {
  Json flags = Json::array();
  if (duration < MIN_DURATION_SECONDS) {
    flags.push_back(
        _flag("fail", "too_short", "Audio is shorter than expected for a preview voice."));
  }
  if (duration > MAX_DURATION_SECONDS) {
    flags.push_back(
        _flag("warn", "too_long", "Audio is longer than expected for a preview voice."));
  }
  if (shape.leading_silence_seconds > MAX_LEADING_SILENCE_SECONDS) {
    flags.push_back(_flag("warn", "long_leading_silence", "Leading silence is long."));
  }
  if (shape.trailing_silence_seconds > MAX_TRAILING_SILENCE_SECONDS) {
    flags.push_back(_flag("warn", "long_trailing_silence", "Trailing silence is long."));
  }
  if (shape.longest_silence_seconds > MAX_INTERNAL_SILENCE_SECONDS) {
    flags.push_back(_flag("warn", "long_internal_silence", "Contains a long silent gap."));
  }
  if (shape.clipping_ratio > MAX_CLIPPING_RATIO) {
    flags.push_back(_flag("fail", "clipping", "Audio contains clipped samples."));
  }
  // Clips under the minimum duration are left to "too_short". The low active ratio alone does not
  // fail a voice; the shape must point to missing speech as well.
  if (duration >= MIN_DURATION_SECONDS && active_ratio < VERY_LOW_SPEECH_ACTIVE_RATIO &&
      _looks_like_missing_speech(duration, shape)) {
    flags.push_back(_flag("fail", "very_low_speech_presence",
                          "Audio has extremely little detected speech-like energy."));
  }
  return flags;
}

Json _baseline(std::vector<double> values, double trim_ratio) {
  // The negated comparison also rejects NaN, and the check comes before the empty case, so a bad
  // ratio fails even without levels.
  if (!(trim_ratio >= 0.0) || !std::isfinite(trim_ratio)) {
    throw std::invalid_argument("trim_ratio must be a finite number of at least 0.");
  }
  if (values.empty()) {
    return Json{{"trimmed_mean_dbfs", MIN_DBFS}, {"median_dbfs", MIN_DBFS}, {"mad_db", 0.0}};
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // The count is cut down to a whole number per side: 25 levels at 0.1 drop 2 from each end and
  // average 21, while 9 levels drop none.
  const auto trim = static_cast<std::size_t>(static_cast<double>(n) * trim_ratio);
  const std::size_t skip = (trim != 0 && n > 2 * trim) ? trim : 0;
  double sum = 0.0;
  for (std::size_t i = skip; i < n - skip; ++i) sum += values[i];
  const double mean = sum / static_cast<double>(n - 2 * skip);
  const double median = _percentile(values, 50.0);
  std::vector<double> deviations;
  // Deviations use the unrounded median; rounding happens only in the returned map.
  for (const double value : values) deviations.push_back(std::abs(value - median));
  return Json{{"trimmed_mean_dbfs", round_places(mean, 3)},
              {"median_dbfs", round_places(median, 3)},
              {"mad_db", round_places(_percentile(std::move(deviations), 50.0), 3)}};
}

Json _loudness_dict(const stock_voice_gain::VoiceLoudness& item) {
  return Json{{"status", item.status},
              {"error", optional_text(item.error)},
              {"duration_seconds", round_places(item.duration_seconds, 3)},
              {"active_duration_seconds", round_places(item.active_duration_seconds, 3)},
              {"active_ratio", round_places(item.active_ratio, 3)},
              {"active_rms_dbfs", round_places(item.active_rms_dbfs, 3)},
              {"full_rms_dbfs", round_places(item.full_rms_dbfs, 3)},
              {"peak_dbfs", round_places(item.peak_dbfs, 3)},
              {"gate_dbfs", round_places(item.gate_dbfs, 3)},
              {"noise_floor_dbfs", round_places(item.noise_floor_dbfs, 3)}};
}

// The clipping ratio keeps six decimals because its limit is 0.001: a ratio of 0.0004 would show
// as 0 with three.
Json shape_dict(const AudioShape& shape) {
  return Json{{"leading_silence_seconds", round_places(shape.leading_silence_seconds, 3)},
              {"trailing_silence_seconds", round_places(shape.trailing_silence_seconds, 3)},
              {"longest_silence_seconds", round_places(shape.longest_silence_seconds, 3)},
              {"clipping_ratio", round_places(shape.clipping_ratio, 6)},
              {"silence_gate_dbfs", round_places(shape.silence_gate_dbfs, 3)},
              {"speech_reference_dbfs", round_places(shape.speech_reference_dbfs, 3)}};
}

// The shape analysis and the recognition check both resolve through here, so they work on the same
// file.
fs::path _resolve_audio_path(const fs::path& manifest_root,
                             const std::string& reference_audio_path) {
  return stock_voice_spread::resolve_reference_audio(manifest_root, reference_audio_path);
}

AnalysisItem _analyze_entry_audio(const VoiceEntry& entry, const fs::path& manifest_root,
                                  int frame_ms) {
  const fs::path audio_path = _resolve_audio_path(manifest_root, entry.reference_audio_path);
  stock_voice_gain::VoiceLoudness loudness;
  try {
    loudness = stock_voice_gain::analyze_voice_loudness(entry, audio_path, frame_ms);
  } catch (const std::invalid_argument& error) {
    // Audio without samples: this audit reports it as that voice's read error and goes on.
    loudness = stock_voice_gain::loudness_error_record(entry, error.what());
  }
  Json flags = Json::array();
  Json checks{{"audio", _loudness_dict(loudness)}};
  if (loudness.status != "ok") {
    const bool has_text = loudness.error && !loudness.error->empty();
    flags.push_back(
        _flag("fail", "audio_read_error", has_text ? *loudness.error : "Could not read audio."));
  } else {
    // One handler for three unrelated exception types. The std::domain_error of _audio_shape is
    // not derived from any of them and so passes through.
    const auto shape_error = [&](const std::exception& error) {
      flags.push_back(_flag("fail", "audio_shape_error", error.what()));
    };
    try {
      const auto [sample_rate, samples] = stock_voice_encoding::read_factory_voice_pcm(audio_path);
      const AudioShape shape = _audio_shape(samples, sample_rate, frame_ms);
      // Stored only after the shape was computed; when decoding fails, "checks" holds "audio"
      // alone.
      checks["shape"] = shape_dict(shape);
      for (auto& flag :
           _audio_shape_flags(loudness.duration_seconds, loudness.active_ratio, shape)) {
        flags.push_back(std::move(flag));
      }
    } catch (const std::invalid_argument& error) {
      shape_error(error);
    } catch (const std::system_error& error) {
      shape_error(error);
    } catch (const support::WavParseError& error) {
      shape_error(error);
    }
  }
  return AnalysisItem{entry, _loudness_dict(loudness), std::move(checks), std::move(flags)};
}

}  // namespace ondara::sidecar::stock_voice_grading
