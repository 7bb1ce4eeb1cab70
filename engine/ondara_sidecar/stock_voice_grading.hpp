#pragma once
// Quality audit of the built-in voices: the shape of each reference clip (silences, clipping,
// speech level), the flags it raises and the loudness baseline across voices.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/stock_voice_gain.hpp"
#include "ondara_sidecar/stock_voice_spread.hpp"

namespace ondara::sidecar::stock_voice_grading {

using Json = nlohmann::ordered_json;
using stock_voice_gain::ACTIVE_GATE_MIN_DBFS;
using stock_voice_gain::DEFAULT_FRAME_MS;
using stock_voice_gain::DEFAULT_TRIM_RATIO;
using stock_voice_gain::MIN_DBFS;
using stock_voice_gain::round_places;
using stock_voice_spread::VoiceEntry;

// This audit's own distance below the baseline, not the loudness audit's.
inline constexpr double DEFAULT_LOW_DELTA_DB = 5.0;
inline constexpr double MIN_DURATION_SECONDS = 2.0;
inline constexpr double MAX_DURATION_SECONDS = 20.0;
inline constexpr double MAX_LEADING_SILENCE_SECONDS = 1.2;
inline constexpr double MAX_TRAILING_SILENCE_SECONDS = 1.2;
inline constexpr double MAX_INTERNAL_SILENCE_SECONDS = 1.5;
inline constexpr double MAX_CLIPPING_RATIO = 0.001;
inline constexpr double VERY_LOW_SPEECH_ACTIVE_RATIO = 0.01;
inline constexpr double SPEECH_PRESENCE_MIN_RMS_DBFS = -35.0;
inline constexpr double SPEECH_PRESENCE_MAX_SILENCE_COVERAGE = 0.8;
inline constexpr double SILENCE_GATE_ABSOLUTE_DBFS = -45.0;
inline constexpr double SILENCE_GATE_BELOW_SPEECH_DB = 22.0;

struct AudioShape {
  double leading_silence_seconds;
  double trailing_silence_seconds;
  double longest_silence_seconds;
  double clipping_ratio;
  double silence_gate_dbfs;
  double speech_reference_dbfs;

  bool operator==(const AudioShape&) const = default;
};

// std::invalid_argument "Audio has no samples." for a rate of 0 or less.
AudioShape _audio_shape(const std::vector<std::int16_t>& samples, int sample_rate, int frame_ms);
double _rms_dbfs(const std::int16_t* samples, std::size_t count);
// Nearest index (halves to even), no interpolation; MIN_DBFS for none.
double _percentile(std::vector<double> values, double percentile);
std::size_t _count_leading(const std::vector<bool>& values);
std::size_t _longest_run(const std::vector<bool>& values);

Json _flag(const std::string& severity, const std::string& code, const std::string& message);
Json _audio_shape_flags(double duration, double active_ratio, const AudioShape& shape);
bool _looks_like_missing_speech(double duration, const AudioShape& shape);
// "trimmed_mean_dbfs", "median_dbfs", "mad_db"; nothing is trimmed when the trim would leave
// no level. std::invalid_argument for a negative or non-finite trim ratio.
Json _baseline(std::vector<double> values, double trim_ratio);
Json _loudness_dict(const stock_voice_gain::VoiceLoudness& item);
Json shape_dict(const AudioShape& shape);

// "~" expanded; an absolute path as it is; a relative one below the manifest folder.
std::filesystem::path _resolve_audio_path(const std::filesystem::path& manifest_root,
                                          const std::string& reference_audio_path);

struct AnalysisItem {
  VoiceEntry entry;
  Json audio;   // the loudness map
  Json checks;  // "audio", and "shape" when measured
  Json flags;
};
AnalysisItem _analyze_entry_audio(const VoiceEntry& entry,
                                  const std::filesystem::path& manifest_root, int frame_ms);

}  // namespace ondara::sidecar::stock_voice_grading
