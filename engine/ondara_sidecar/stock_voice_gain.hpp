#pragma once
// Active loudness of a voice's reference recording: frame levels, a noise floor, an adaptive
// gate and the RMS level of the frames above it; robust baselines over many voices.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/silence_scan.hpp"
#include "ondara_sidecar/stock_voice_spread.hpp"

namespace ondara::sidecar::stock_voice_gain {

using stock_voice_spread::VoiceEntry;

inline constexpr double ACTIVE_GATE_ABOVE_FLOOR_DB = 12.0;
inline constexpr double ACTIVE_GATE_BELOW_PEAK_DB = 45.0;
inline constexpr double ACTIVE_GATE_MIN_DBFS = -60.0;
inline constexpr int DEFAULT_FRAME_MS = 50;
inline constexpr double DEFAULT_LOW_DELTA_DB = 4.0;
inline constexpr double DEFAULT_TRIM_RATIO = 0.1;
inline constexpr double MIN_DBFS = -120.0;

// `x` rounded to `n` decimals: the decimal nearest the double's exact value, halves to even.
inline double round_places(double x, int n) { return silence_scan::detail::round_half_even(x, n); }

struct VoiceLoudness {
  std::string id;
  std::string display_name;
  std::string language;
  std::optional<std::string> gender;
  std::string reference_audio_path;
  double duration_seconds = 0.0;
  double active_duration_seconds = 0.0;
  double active_ratio = 0.0;
  double active_rms_dbfs = MIN_DBFS;
  double full_rms_dbfs = MIN_DBFS;
  double peak_dbfs = MIN_DBFS;
  double gate_dbfs = MIN_DBFS;
  double noise_floor_dbfs = MIN_DBFS;
  std::string status = "ok";
  std::optional<std::string> error;
};

// Measures the file at `audio_path` for `entry`. A read that fails (file, WAV format or value
// error) or audio without samples gives a record with status "error" and the failure's text.
VoiceLoudness analyze_voice_loudness(const VoiceEntry& entry,
                                     const std::filesystem::path& audio_path,
                                     int frame_ms = DEFAULT_FRAME_MS);
// The measurement of already decoded mono samples; std::invalid_argument "Audio has no
// samples." for none or a rate of 0 or less.
VoiceLoudness measure_voice_loudness(const VoiceEntry& entry, int sample_rate,
                                     const std::vector<std::int16_t>& samples,
                                     int frame_ms = DEFAULT_FRAME_MS);

double _rms_dbfs(const std::int16_t* samples, std::size_t count);
double _rms_dbfs(const std::vector<std::int16_t>& samples);
double _peak_dbfs(const std::vector<std::int16_t>& samples);
// The 16 report keys, reals rounded to 3 decimals, "below_baseline_db" against the baseline.
nlohmann::ordered_json _measurement_dict(const VoiceLoudness& item, double baseline_dbfs);

// Linear interpolation between the nearest ranks; the percentile is clamped to 0..100.
double _percentile(std::vector<double> values, double percentile);
double _median(std::vector<double> values);
// count, trimmed mean, median, MAD, min, max. std::invalid_argument for a trim ratio outside
// [0, 0.5) or not finite.
nlohmann::ordered_json _baseline(std::vector<double> levels, double trim_ratio);
// One row per language in character code order: "language" and the baseline of its levels.
nlohmann::ordered_json _language_baselines(const std::vector<VoiceLoudness>& measurements,
                                           double trim_ratio);

}  // namespace ondara::sidecar::stock_voice_gain
