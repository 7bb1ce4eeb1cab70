#pragma once
// Transcript edits applied to media, and repair of one stretch by synthesis: source resolution
// with the raw-path guard, the duration probe, timeline normalisation and composition, one
// ffmpeg render per edit, transcript remapping, and the repair's reference clip, replacement,
// voice conversion and splice. Every operation blocks its thread and takes no model lock; every
// tool runs through the media-intake runner with its inputs through the media-intake input
// helper; each run works in its own private temporary folder, removed whatever the outcome.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::media_splice {

inline constexpr char MEDIA_EDIT_SCHEMA_VERSION[] = "ondara.media_edit.v1";
inline constexpr char REMAPPED_TRANSCRIPT_SCHEMA_VERSION[] = "ondara.remapped_transcript.v1";
inline constexpr char MEDIA_REPAIR_SCHEMA_VERSION[] = "ondara.media_repair_synthesis.v1";
inline constexpr char ONDARA_CACHE_DIR_ENV[] = "ONDARA_CACHE_DIR";
inline constexpr char APPLY_EDITS_CAPABILITY[] = "media.apply_edits";
inline constexpr char REPAIR_CAPABILITY[] = "media.repair_synthesis";

// ---- Records (values: every field is set when the record is built and never changes) ----

// One merged stretch of the source that the edits remove.
struct EditRange {
  const double start = 0.0;
  const double end = 0.0;
  const std::vector<std::string> operation_ids{};

  bool operator==(const EditRange&) const = default;
};

// One normalised edit operation.
struct TimelineOperation {
  const std::string id{};
  const std::string kind{};  // "remove" or "replace"
  const std::string source{};
  const double start = 0.0;
  const double end = 0.0;
  const std::optional<std::string> text{};
  const std::vector<std::int64_t> unit_ids{};
  const std::vector<std::int64_t> segment_ids{};
  const std::optional<std::filesystem::path> replacement_path{};
  const std::optional<std::string> replacement_media_type{};
  const std::optional<double> replacement_duration{};

  bool operator==(const TimelineOperation&) const = default;
};

// One piece of the edited recording, in output order.
struct CompositionClip {
  const std::string kind{};  // "source" or "replace"
  const double start = 0.0;
  const double end = 0.0;
  const std::optional<std::string> operation_id{};
  const std::optional<std::filesystem::path> replacement_path{};
  const std::optional<std::string> replacement_media_type{};
  const std::optional<double> replacement_duration{};

  bool operator==(const CompositionClip&) const = default;
};

using KeepRange = std::pair<double, double>;

// ---- Small shared operations ----

// The engine's cache folder (ONDARA_CACHE_DIR trimmed, "~" expanded, else the default).
std::filesystem::path _cache_root();
// The media type of a file from its last extension alone ("application/octet-stream" for none).
std::string _guess_media_type(const std::filesystem::path& path);
// A number rounded half to even to 6 decimals (the nearest double to that decimal).
double round6(double value);

// ---- Source resolution and raw-path guard ----

struct ResolvedSource {
  std::filesystem::path path{};
  std::string media_type{};
};

// An artifact wins over a raw path; a raw path needs `raw_path_permitted`. The file must be a
// regular file with an "audio/" or "video/" media type (given, stored, or guessed). Internal
// callers that pass no flag may name raw paths.
ResolvedSource _resolve_source_media_from_request(const schemas::MediaEditSourceRequest& source,
                                                  bool raw_path_permitted = true);
ResolvedSource _resolve_source_media(const schemas::MediaApplyEditsRequest& request,
                                     bool raw_path_permitted = true);

// One source reference of a request that a route guards: artifact id and raw path.
struct GuardSource {
  std::optional<std::string> artifact_id{};
  std::optional<std::string> path{};
};

// 403 "media_source_path_forbidden" for the first non-blank path that no registered artifact of
// the same pair replaces, unless `permitted`.
void ensure_raw_media_paths_permitted(
    const std::vector<GuardSource>& sources, bool permitted,
    const std::string& fallback_capability = APPLY_EDITS_CAPABILITY);
OndaraError _raw_source_path_forbidden(
    const std::string& fallback_capability = APPLY_EDITS_CAPABILITY);

// ---- Duration probe ----

// ffprobe's standard output read as a duration greater than 0; "media_probe_failed" otherwise.
double _parse_probe_duration(std::string_view output);
// The ffprobe command that reads the format duration of `path` (a guarded input).
std::vector<std::string> _probe_command(const std::filesystem::path& ffprobe,
                                        const std::filesystem::path& path);
// The file's duration by ffprobe; 503 "media_probe_unavailable" without ffprobe.
double _media_duration(const std::filesystem::path& path);

// ---- Timeline ----

std::vector<TimelineOperation> _normalized_timeline_operations(
    const std::vector<schemas::MediaEditOperationRequest>& operations, double duration,
    bool raw_path_permitted = true);
std::vector<EditRange> _merged_remove_ranges(
    const std::vector<schemas::MediaEditOperationRequest>& operations, double duration);
std::vector<CompositionClip> _composition_clips(const std::vector<TimelineOperation>& operations,
                                                double duration);

nlohmann::ordered_json _range_payload(const EditRange& range);
nlohmann::ordered_json _timeline_operation_payload(const TimelineOperation& operation);
nlohmann::ordered_json _composition_clip_payload(const CompositionClip& clip);

// ---- Rendering edited media ----

// The whole ffmpeg command of an edit render (the graph is its "-filter_complex" value).
std::vector<std::string> _render_media_command(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& source_path,
                                               const std::filesystem::path& output_path,
                                               const std::vector<CompositionClip>& clips,
                                               bool is_video);
// The filter graph alone.
std::string _edit_filter_graph(const std::vector<CompositionClip>& clips, bool is_video);
void _render_media(const std::filesystem::path& source_path,
                   const std::filesystem::path& output_path,
                   const std::vector<CompositionClip>& clips, bool is_video);

// ---- Transcript remapping ----

// The entry's member form: id, start, end, text, speaker, confidence, timing_origin (absent
// members left out).
nlohmann::ordered_json _segment_member_form(
    const schemas::MediaEditTranscriptSegmentRequest& entry);
std::optional<nlohmann::ordered_json> _remap_segment(const nlohmann::ordered_json& segment,
                                                     const std::vector<KeepRange>& keep_ranges);
nlohmann::ordered_json _remapped_transcript_payload(const schemas::MediaApplyEditsRequest& request,
                                                    double source_duration,
                                                    const std::vector<KeepRange>& keep_ranges,
                                                    const std::vector<EditRange>& remove_ranges);
nlohmann::ordered_json _persisted_transcript_payload(
    const schemas::MediaEditTranscriptRequest& transcript, double output_duration,
    const std::vector<EditRange>& remove_ranges, double source_duration);

// ---- Applying edits ----

nlohmann::ordered_json _artifact_payload(const artifacts::Artifact& artifact);

struct ManifestInput {
  const schemas::MediaApplyEditsRequest& request;
  const std::filesystem::path& source_path;
  const std::string& source_media_type;
  double duration;
  const std::vector<TimelineOperation>& operations;
  const std::vector<CompositionClip>& clips;
  const nlohmann::ordered_json& output_artifact;
};
nlohmann::ordered_json _manifest_payload(const ManifestInput& input);

nlohmann::ordered_json _save_video_output(const std::filesystem::path& output_path,
                                          const std::string& media_type, double duration_seconds,
                                          const std::string& originating_job_id);

// Resolves, measures, normalises, renders, saves the edited media, the manifest and (when it
// can) the remapped transcript with `job_id` as their job; returns the result mapping.
// A route passes `raw_path_permitted` from the request's loopback token; internal callers that
// pass none may name raw paths.
nlohmann::ordered_json apply_media_splice(const schemas::MediaApplyEditsRequest& request,
                                          const std::string& job_id,
                                          bool raw_path_permitted = true);

// ---- Repair by synthesis ----

// Runs one model step (speech generation, voice conversion); the route wraps it in the model
// runtime's lock. Absent: the step runs as it is.
using ModelStep = std::function<void(const std::function<void()>& step)>;

struct RepairContext {
  std::string job_id{};
  adapters::TTSAdapter* tts_adapter = nullptr;  // none: only a supplied replacement works
  const adapters::VoiceSwapAdapters* voice_swap_adapters = nullptr;  // none: an empty map
  ModelStep model_step = nullptr;
};

// Repairs one window of the source with synthesised (or supplied) speech, converted to the
// source speaker's voice when the request names a reference; a kept repair renders and saves
// the repaired media, a preview only the replacement and the manifest as job-temporary
// artifacts. The route passes `raw_path_permitted` from the request's loopback token; internal
// callers that pass no flag may name raw paths.
nlohmann::ordered_json repair_media_by_synthesis(
    const schemas::MediaRepairSynthesisRequest& request, const RepairContext& context,
    bool raw_path_permitted = true);

// The reference clip "repair_reference.wav" in `output_dir`, or none without reference bounds.
std::optional<std::filesystem::path> _repair_reference_audio(
    const schemas::MediaRepairSynthesisRequest& request, const std::filesystem::path& source_path,
    const std::filesystem::path& output_dir, double duration);
void _extract_audio_window(const std::filesystem::path& source_path,
                           const std::filesystem::path& output_path, double start, double end);
schemas::SpeechRequest _repair_speech_payload(const schemas::MediaRepairSynthesisRequest& request);
adapters::TTSResult _local_replacement_media(const std::filesystem::path& replacement_path,
                                             const std::string& replacement_media_type);
// The replacement unchanged without a reference; else converted by "chatterbox-vc" from its
// normalised WAV (404 "media_repair_voice_swap_unavailable" without that adapter).
adapters::TTSResult _convert_repair_voice(const adapters::TTSResult& generated,
                                          const std::optional<std::filesystem::path>& reference,
                                          const adapters::VoiceSwapAdapters& voice_swap_adapters,
                                          const ModelStep& model_step = nullptr);
nlohmann::ordered_json _repair_reference_manifest(
    const schemas::MediaRepairSynthesisRequest& request);
nlohmann::ordered_json _repair_speech_request_payload(const schemas::SpeechRequest& payload);

std::string _repaired_audio_filter_graph(double window_start, double window_end, double duration);
std::string _repaired_video_filter_graph(double window_start, double window_end,
                                         double source_duration, double output_duration);
void _render_repaired_audio(const std::filesystem::path& source_path,
                            const std::filesystem::path& replacement_path,
                            const std::filesystem::path& output_path, double window_start,
                            double window_end, double duration);
void _render_repaired_video(const std::filesystem::path& source_path,
                            const std::filesystem::path& repaired_audio_path,
                            const std::filesystem::path& output_path, double window_start,
                            double window_end, double source_duration, double output_duration);

// The JSON text of a stored edit or repair document: indented by two, non-ASCII as itself,
// non-finite numbers refused.
std::string _document_text(const nlohmann::ordered_json& document);

}  // namespace ondara::sidecar::media_splice
