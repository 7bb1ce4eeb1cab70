#pragma once
// Quality audit of the built-in voices: the shape of each reference clip (silences, clipping,
// speech level), the flags it raises and the loudness baseline across voices.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_gain.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_spread.hpp"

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

// The empty shape for no samples; std::domain_error for samples at a rate of 0.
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

// ---- script check ----

// "Han", one of 19 block scripts, "Latin" (ASCII letters) or "Other". std::invalid_argument
// unless `character` is one UTF-8 code point.
std::string _char_script(const std::string& character);
std::string char_script(char32_t code);
// The scripts expected for an exact language name; empty for Latin-alphabet languages.
std::set<std::string> _expected_scripts(const std::string& language);
Json _script_check(const std::string& text, const std::string& language);

// ---- verdict ----

int _score(const Json& flags);
std::string _status(const Json& flags);
bool _language_code_matches(const std::string& expected, const std::string& detected);

// ---- the audit ----

struct AuditOptions {
  int frame_ms = DEFAULT_FRAME_MS;
  Json low_delta_db = DEFAULT_LOW_DELTA_DB;  // a number, kept in the kind it was given
  Json trim_ratio = DEFAULT_TRIM_RATIO;
  std::string asr_provider = "none";
  std::optional<std::string> asr_model_ref;
  std::optional<std::int64_t> limit;
};

// ---- recognition check ----

inline constexpr std::chrono::seconds ASR_WORKER_TIMEOUT{120};
inline constexpr std::size_t ASR_EXCERPT_CHARACTERS = 2000;

// Runs a worker command (program and arguments, standard input text) for at most `deadline`:
// the JSON object it printed, or an error record ("asr_timeout", "asr_worker_failed",
// "asr_worker_invalid_json", "asr_worker_invalid_payload").
Json run_worker_command(const std::vector<std::string>& argv, const std::string& input,
                        std::chrono::milliseconds deadline);
// The outcome record of a finished worker run from its whole streams (ill-formed UTF-8 as
// U+FFFD, excerpts cut by code point).
Json worker_outcome(bool timed_out, int exit_status, const std::string& standard_output,
                    const std::string& standard_error);
Json _run_whisper_worker(const std::filesystem::path& audio_path, const std::string& language,
                         const std::optional<std::string>& asr_model_ref);
// The worker's command line: the recognition module with --audio, --language and, when not
// empty, --model-ref.
std::vector<std::string> whisper_worker_arguments(const std::filesystem::path& audio_path,
                                                  const std::string& language,
                                                  const std::optional<std::string>& asr_model_ref);

std::vector<std::string> _text_units(const std::vector<std::string>& texts);
bool _uses_word_units(const std::vector<std::string>& texts);
std::size_t _levenshtein(std::vector<std::string> left, std::vector<std::string> right);
Json _text_match(const std::string& reference, const std::string& transcript);
// The ran check from a worker outcome whose "status" is "ok".
Json asr_check_from_outcome(const VoiceEntry& entry, const Json& outcome);
// The skipped check from a worker outcome whose "status" is not "ok": its reason, its message
// ("" when it has none) and one "asr_unavailable" warning.
Json asr_check_from_failure(const Json& outcome);

// "none" skips, "whisper" runs the recognition worker, anything else is unsupported.
Json _run_asr_check(const VoiceEntry& entry, const std::filesystem::path& manifest_root,
                    const std::string& asr_provider,
                    const std::optional<std::string>& asr_model_ref);

// The quality report of the manifest's voices. The manifest reader's failures pass unchanged.
Json audit_stock_voice_grading(const std::filesystem::path& manifest_path,
                               const AuditOptions& options = {});

// The developer's text summary: lines joined by "\n", none after the last.
std::string format_quality_report(const Json& report, std::int64_t limit = 40);
// Two-space indented JSON in the report's key order, non-ASCII kept, no final line feed.
std::string report_to_json(const Json& report);

}  // namespace ondara::sidecar::stock_voice_grading
