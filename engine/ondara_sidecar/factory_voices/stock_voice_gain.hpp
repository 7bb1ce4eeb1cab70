#pragma once
// Active loudness of a voice's reference recording: frame levels, a noise floor, an adaptive
// gate and the RMS level of the frames above it; robust baselines over many voices.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_spread.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"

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
inline double round_places(double x, int n) { return support::round_half_even(x, n); }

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
// error) gives a record with status "error" and the failure's text; audio without samples (or a
// rate of 0 or less) fails with std::invalid_argument "Audio has no samples.".
VoiceLoudness analyze_voice_loudness(const VoiceEntry& entry,
                                     const std::filesystem::path& audio_path,
                                     int frame_ms = DEFAULT_FRAME_MS);
// The record of a voice that could not be measured: status "error", `message`, zero durations
// and MIN_DBFS levels.
VoiceLoudness loudness_error_record(const VoiceEntry& entry, const std::string& message);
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

// ---- the audit ----

// The run's settings; each number keeps the kind it was given in (an integer margin of 6 is
// reported as 6).
struct GainOptions {
  int frame_ms = DEFAULT_FRAME_MS;
  nlohmann::ordered_json low_delta_db = DEFAULT_LOW_DELTA_DB;
  nlohmann::ordered_json trim_ratio = DEFAULT_TRIM_RATIO;
};

// The loudness report of the manifest's voices (11 keys in their fixed order), measured one after
// another. The reader's failures pass unchanged; an unreadable voice is an error record.
nlohmann::ordered_json audit_stock_voice_gain(const std::filesystem::path& manifest_path,
                                              const GainOptions& options = {});
// The report over measurements already made, in manifest order.
nlohmann::ordered_json loudness_report(const std::string& manifest_path,
                                       const std::vector<VoiceLoudness>& measurements,
                                       const GainOptions& options = {});
// The developer's summary: lines joined by "\n", none after the last; at most `limit` low voices
// (a negative limit counts as 0). A missing key fails with nlohmann::json::out_of_range.
std::string format_loudness_report(const nlohmann::ordered_json& report, std::int64_t limit = 50);
// Two-space indented JSON in the report's key order, non-ASCII kept, no final line feed.
std::string report_to_json(const nlohmann::ordered_json& report);
// The measured file of a manifest voice (stock_voice_spread::resolve_reference_audio).
std::filesystem::path _resolve_audio_path(const std::filesystem::path& manifest_root,
                                          const std::string& reference_audio_path);
// Fixed-point with two decimals, correctly rounded, the sign of a negative zero kept.
std::string fixed2(double value);

}  // namespace ondara::sidecar::stock_voice_gain
