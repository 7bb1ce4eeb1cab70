#pragma once
// Deterministic analysis of one recording for review-first clean-up: silence candidates (frame
// energy, voice activity, transcript gaps and long timed units, fused into one list) and
// speech-activity regions. Every step is a pure function of one request's data; records are
// ordered_json objects whose member order is the documents' order; every rounding sends a half
// to the even neighbour.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::silence_scan {

using Json = nlohmann::ordered_json;

inline constexpr char SILENCE_CANDIDATES_SCHEMA_VERSION[] = "ondara.silence_candidates.v1";
inline constexpr char SPEECH_ACTIVITY_SCHEMA_VERSION[] = "ondara.speech_activity.v1";
inline constexpr int SILENCE_REVIEW_VAD_AGGRESSIVENESS = 3;
inline constexpr int SPEECH_ACTIVITY_VAD_AGGRESSIVENESS = 2;
inline constexpr int VAD_SPEECH_INTERRUPT_TOLERANCE_MS = 200;
inline constexpr int VAD_MIN_NON_SPEECH_ISLAND_MS = 120;
inline constexpr double TRANSCRIPT_GAP_MIN_NON_SPEECH_RATIO = 0.35;
inline constexpr int TRANSCRIPT_GAP_MIN_LONGEST_NON_SPEECH_MS = 300;
inline constexpr int TRANSCRIPT_GAP_FORCE_REVIEW_MIN_DURATION_MS = 1000;
inline constexpr int SILENCE_FUSION_OVERLAP_TOLERANCE_MS = 120;
inline constexpr int SUSPICIOUS_UNIT_MIN_DURATION_MS = 1500;
inline constexpr int SUSPICIOUS_UNIT_MAX_TEXT_TOKENS = 2;
inline constexpr int SUSPICIOUS_UNIT_INTERRUPT_TOLERANCE_MS = 320;
inline constexpr int SUSPICIOUS_UNIT_MIN_RUN_MS = 600;
inline constexpr int SUSPICIOUS_UNIT_RELATIVE_CONTEXT_MS = 220;
inline constexpr double SUSPICIOUS_UNIT_RELATIVE_MIN_DYNAMIC_RANGE_DB = 5.0;
inline constexpr double SUSPICIOUS_UNIT_RELATIVE_MIN_PEAK_OFFSET_DB = 4.0;
inline constexpr double SUSPICIOUS_UNIT_RELATIVE_MEDIAN_OFFSET_DB = 2.2;
inline constexpr double SUSPICIOUS_UNIT_RELATIVE_PEAK_HEADROOM_DB = 4.0;
inline constexpr double SUSPICIOUS_UNIT_RELATIVE_FLOOR_HEADROOM_DB = 0.8;

// An analysis holds the whole WAV and its mono samples in memory, 2 x (channels + 1) bytes a
// frame: 280 KiB a second of 48 kHz stereo. Without a bound a many-hour source (a WAV file is read
// as it is, whatever its size) would need many gigabytes and get the engine killed with every job
// in it; a source whose WAV header declares more than this (about 6 GB at 48 kHz stereo) is
// refused before its samples are read.
inline constexpr double MAX_ANALYSIS_SECONDS = 6 * 3600.0;

// The silence document ("ondara.silence_candidates.v1"); the diagnostics go to the engine log.
Json analyze_silence_candidates(const schemas::AudioSilenceAnalysisRequest& request,
                                bool raw_path_permitted = true);
// The speech-activity document ("ondara.speech_activity.v1").
Json analyze_speech_activity(const schemas::AudioSpeechActivityAnalysisRequest& request,
                             bool raw_path_permitted = true);

namespace detail {

// ---- numbers ----

using support::round_half_even;
// `value` rounded to a whole number, halves to even.
std::int64_t round_to_int(double value);
// A number or a text that spells one; std::runtime_error otherwise.
double to_real(const Json& value);
// A whole number, a real truncated toward zero, or a text that spells a whole number.
std::int64_t to_integer(const Json& value);

// ---- records ----

// The level of silence and of an empty frame, in dBFS; no window is lower.
inline constexpr double kFloorDb = -120.0;

struct FrameWindow {
  double start = 0.0;
  double end = 0.0;
  double rms_db = -120.0;
  bool operator==(const FrameWindow&) const = default;
};

// Built whole by resolve_analysis_audio; no field changes after that.
struct AnalysisAudio {
  const std::filesystem::path source_path;
  const std::string source_media_type;
  const std::int64_t sample_rate = 0;
  const std::vector<std::int16_t> samples;
  const double duration = 0.0;
};

using Samples = std::span<const std::int16_t>;
using Labels = std::vector<bool>;
using Windows = std::vector<FrameWindow>;
using Candidates = std::vector<Json>;

// ---- audio input ----

struct AudioSource {
  std::optional<std::string> artifact_id;
  std::optional<std::string> path;
  std::optional<std::string> media_type;
};
AnalysisAudio resolve_analysis_audio(const AudioSource& source,
                                     const std::string& fallback_capability,
                                     bool raw_path_permitted = true);
// (sample rate, mono samples); "Silence analysis expects PCM16 WAV input." for another width.
std::pair<std::int64_t, std::vector<std::int16_t>> read_wav_mono_pcm16(std::string_view wav_bytes);
// {energy, vad, sample_rate}; `vad_signal` null or empty gives the "not_evaluated" record.
Json signal_metadata(std::int64_t sample_rate, std::int64_t frame_duration_ms,
                     const Json& vad_signal = nullptr);

// ---- frame windows and levels ----

double rms_dbfs(Samples frame);
// max(1, rate x (ms / 1000) rounded half to even).
std::int64_t frame_size_for(std::int64_t sample_rate, std::int64_t frame_duration_ms);
Windows frame_windows(Samples samples, std::int64_t sample_rate, std::int64_t frame_size);
Windows scalar_frame_windows(Samples samples, std::int64_t sample_rate, std::int64_t frame_size);
// [first, last) of the windows overlapping (start, end); every index for a non-finite bound.
std::pair<std::size_t, std::size_t> overlapping_window_indices(const Windows& windows, double start,
                                                               double end);
std::optional<double> peak_db_for_range(const Windows& windows, double start, double end);

// ---- voice activity ----

struct VadLabels {
  std::optional<Labels> labels;
  Json record;  // requested, available, used, backend, aggressiveness, reason
};
VadLabels vad_speech_labels(Samples samples, std::int64_t sample_rate,
                            std::int64_t frame_duration_ms, std::int64_t frame_size,
                            std::size_t window_count, int aggressiveness);
// Whether the detector is used at all (false also when the library was not found).
bool vad_loaded();
std::int64_t nearest_vad_sample_rate(std::int64_t sample_rate);
std::vector<std::int16_t> resample_pcm16_mono(Samples samples, std::int64_t from_rate,
                                              std::int64_t to_rate);

struct LabelRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool value = false;
  bool operator==(const LabelRun&) const = default;
};
std::vector<LabelRun> label_runs(const Labels& labels);

struct SmoothedLabels {
  std::optional<Labels> labels;
  Json smoothing;  // the five counters
};
SmoothedLabels vad_non_speech_labels(const Windows& windows, std::int64_t frame_duration_ms,
                                     const Labels* vad_labels);
SmoothedLabels smooth_vad_non_speech_labels(const Windows& windows, const Labels& non_speech,
                                            std::int64_t frame_duration_ms);

// ---- transcript ties ----

struct TimelineMatch {
  Json matched_unit_ids = Json::array();
  Json segment_ids = Json::array();
  std::string timeline_anchor = "range";
};
TimelineMatch timeline_matches(double start, double end, const Json* transcript);

// ---- speech-activity regions ----

struct ActivityParams {
  const Windows& windows;
  const Labels& energy_labels;
  const Labels* vad_labels;
  double threshold_db;
  std::int64_t padding_ms;
  std::int64_t minimum_speech_ms;
  std::int64_t minimum_gap_ms;
  const Json* transcript;
  double duration;
};
bool _window_is_speech(std::size_t index, const Labels& energy_labels, const Labels* vad_labels);
Json _coalesce_activity_regions(const ActivityParams& params);

struct SpeechActivityParams {
  Samples samples;
  std::int64_t sample_rate;
  double threshold_db;
  std::int64_t frame_duration_ms;
  std::int64_t padding_ms;
  std::int64_t minimum_speech_ms;
  std::int64_t minimum_gap_ms;
  const Json* transcript;
  double duration;
};
// (regions, signals)
std::pair<Json, Json> detect_speech_activity_regions(const SpeechActivityParams& params);

// ---- silence candidate records ----

struct CandidateArgs {
  double start;
  double end;
  double raw_start;
  double raw_end;
  std::optional<double> peak_db;
  const Json* transcript;
  std::int64_t index;
  std::optional<std::string> reason = std::nullopt;
  std::vector<std::string> source_signals = {};
};
// The 24-member record, or none when end <= start.
std::optional<Json> silence_candidate_payload(const CandidateArgs& args);
bool overlaps_existing_candidate(double start, double end,
                                 const std::vector<const Candidates*>& candidate_groups);
std::string format_optional_float(std::optional<double> value);

// ---- transcript gaps ----

using Interval = std::pair<double, double>;
std::vector<Interval> _sorted_timeline_intervals(const Json& raw_items);
std::vector<Interval> _transcript_gap_intervals(const Json& transcript);
// supported, non_speech_ratio, longest_non_speech_ms, peak_db, energy_supported
Json _gap_audio_support(const Windows& windows, const Labels* non_speech_labels,
                        double threshold_db, double start, double end);

struct GapParams {
  const Json* transcript;
  double duration;
  double minimum_duration;
  double padding;
  double threshold_db;
  const Windows& windows;
  const Labels* non_speech_labels;
  const Labels* vad_labels;
  const Candidates& existing_candidates;
};
// (candidates, {forced_gap_candidates, rejected_gap_details})
std::pair<Candidates, Json> _transcript_gap_candidates(const GapParams& params);

// ---- signal runs ----

std::string signal_reason(std::string_view source_signal);

struct SignalParams {
  std::string source_signal;
  const Labels& source_labels;
  const Windows& windows;
  double duration;
  double minimum_duration;
  double padding;
  double threshold_db;
  const Json* transcript;
};
// (candidates, discarded-run lines)
std::pair<Candidates, std::vector<std::string>> signal_silence_candidates(
    const SignalParams& params);

// ---- non-speech evidence within a range ----

Labels _merge_short_speech_interruptions(const Labels& labels, double frame_duration_ms,
                                         double tolerance_ms);
std::optional<Interval> _longest_non_speech_run_within_range(const Windows& windows,
                                                             const Labels& labels, double start,
                                                             double end);
std::vector<std::string> _signals_supporting_range(const Windows& windows, double start, double end,
                                                   const Labels* vad_non_speech_labels,
                                                   const Labels& energy_non_speech_labels);
struct RelativeEnergy {
  Labels labels;
  double threshold_db = 0.0;
  double dynamic_range_db = 0.0;
  double peak_offset_db = 0.0;
  double stats_start = 0.0;
  double stats_end = 0.0;
};
std::optional<RelativeEnergy> _relative_energy_non_speech_labels_within_range(
    const Windows& windows, double start, double end, double frame_duration_ms,
    double interrupt_tolerance_ms);
double _percentile(const std::vector<double>& sorted_values, double ratio);

// ---- long timed units ----

std::size_t normalized_unit_text_token_count(std::string_view text);

struct EmbeddedUnitParams {
  const Json* transcript;
  const Windows& windows;
  const Labels* vad_non_speech_labels;
  const Labels& energy_non_speech_labels;
  std::int64_t minimum_duration_ms;
  double padding;
  double duration;
};
Candidates embedded_unit_silence_candidates(const EmbeddedUnitParams& params);

// ---- fusion ----

std::string fused_candidate_reason(const std::vector<std::string>& source_signals,
                                   std::int64_t duration_ms, bool needs_review,
                                   const std::vector<std::string>& diagnostics);
std::optional<Json> merge_silence_candidate_cluster(const Candidates& cluster,
                                                    const Windows& windows, double threshold_db,
                                                    const Json* transcript, std::int64_t index);
struct FusionInputs {
  const Candidates& transcript_gap_candidates;
  const Candidates& vad_candidates;
  const Candidates& energy_candidates;
  const Candidates& embedded_unit_candidates;
  const Windows& windows;
  double threshold_db;
  const Json* transcript;
};
Candidates fuse_silence_candidates(const FusionInputs& inputs);
Candidates filter_short_silence_candidates(const Candidates& candidates, double minimum_duration);

// ---- silence detection ----

struct SilenceParams {
  Samples samples;
  std::int64_t sample_rate;
  double threshold_db;
  std::int64_t frame_duration_ms;
  std::int64_t minimum_duration_ms;
  std::int64_t padding_ms;
  const Json* transcript;
  double duration;
};
// (candidates, diagnostics)
std::pair<Candidates, Json> detect_silence_windows(const SilenceParams& params);

using json_text::py_str;

}  // namespace detail
}  // namespace ondara::sidecar::silence_scan
