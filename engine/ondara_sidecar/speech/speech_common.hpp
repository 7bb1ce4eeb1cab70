#pragma once
// What the speech routes and the code they hand work to share: the dependency record, the
// small helpers of every speech request, the result payloads, auto-segmentation, segment items,
// the segment timeline and the final segment result with its manifest.
//
// Every JSON object built here keeps its keys in the documented order. Log lines go to the
// engine logger "ondara.sidecar".

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/speech_booking.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::sidecar::speech_piece_delivery {
class PreparedArtifacts;
}  // namespace ondara::sidecar::speech_piece_delivery

namespace ondara::sidecar::speech_common {

inline constexpr std::string_view DEFAULT_SPEECH_MODEL_ID = "qwen3-tts";
inline constexpr std::string_view DEFAULT_STT_MODEL_ID = "qwen3-asr";
inline constexpr std::string_view DEFAULT_VOICE_SWAP_MODEL_ID = "chatterbox-vc";
// The task of speech generation jobs.
inline constexpr std::string_view SPEECH_GENERATION_TASK = "tts.speech_generation";
// The capabilities of the speech routes: one text, and a text in segments.
inline constexpr const char* SPEECH_CAPABILITY = "tts.speech";
inline constexpr const char* SPEECH_SEGMENTS_CAPABILITY = "tts.speech_segments";

inline constexpr std::string_view SPEECH_SEGMENTS_MANIFEST_MEDIA_TYPE =
    "application/vnd.ondara.speech-segments+json";
inline constexpr std::string_view SPEECH_SEGMENTS_MANIFEST_SCHEMA = "ondara.speech_segments.v1";

// The providers handed to the speech routes, fixed once built. The look-ups take an optional
// configuration; without one they use current_config().
struct SpeechRouteDependencies {
  const app_providers::CurrentConfig current_config;
  const app_providers::CurrentTTSAdapters current_tts_adapters;
  const app_providers::CurrentSTTAdapters current_stt_adapters;
  const app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters;
  const app_providers::CurrentSpeechModelIds current_speech_model_ids;
  const app_providers::CurrentVoicesByModel current_voices_by_model;
  const app_providers::CurrentModelRefsByModel current_model_refs_by_model;
  const progress::StartIndeterminateJobProgress start_indeterminate_job_progress;
};
// The one bundle that every speech route group receives and its handlers hold.
using SharedSpeechRouteDependencies = std::shared_ptr<const SpeechRouteDependencies>;

// Bytes that are no integer-PCM WAV file.
using WavError = support::WavParseError;

// Helpers of every speech request.

// The text on one line: white-space runs become single spaces, the ends are trimmed. A text of
// more than `limit` code points keeps its first limit - 1, trailing blanks dropped, then "...".
// Absent stays absent.
std::optional<std::string> text_preview(const std::optional<std::string>& value, int limit = 180);

// The request's input after its own text-cleanup options (unchanged without options).
std::string processed_input(const schemas::SpeechRequest& payload);

// The history rule: the policy's answer for the request, or else whether the output is unkept.
bool effective_skip_history(const http::Request& request, bool skip_history, bool persist_artifact);

// Helpers of the speech routes' logs and audit summaries.

// A model reference as the log lines write it: "-" when absent or empty.
std::string model_ref_text(const std::optional<std::string>& model_ref);
// The text, or JSON null when absent.
using support::optional_text;
// The request's text-cleanup options as the audit summary records them (null without options).
nlohmann::ordered_json cleanup_summary(
    const std::optional<schemas::SpeechTextCleanupRequest>& cleanup);
// The leading keys of a single-text route's audit summary, in their fixed order: mode, model,
// model_ref, voice, voice_asset_id, input_chars, input_preview, processed_input_chars,
// processed_input_preview, language.
nlohmann::ordered_json speech_input_summary(std::string_view mode,
                                            const schemas::SpeechRequest& payload,
                                            const std::string& processed);

// The adapter of `model_id`; OndaraError "speech_model_runtime_unavailable" (503, retryable)
// when the map has none. The map is used as given.
std::shared_ptr<adapters::TTSAdapter> tts_adapter_for_model(const adapters::TTSAdapters& adapters,
                                                            const std::string& model_id);

// The display name of the request's voice asset when it names one that exists, else its voice.
std::string voice_display_name(const schemas::SpeechRequest& payload);

// Result payloads.

// The echo of a request: "model", "model_ref", "voice", "voice_asset_id", "voice_display_name",
// "input", "processed_input", "instructions", "speed", "language", "temperature", "top_p",
// "repetition_penalty", "steps", "cfg_scale", "pace", "exaggeration"[, "text_cleanup"].
nlohmann::ordered_json speech_request_result_payload(const schemas::SpeechRequest& payload,
                                                     const std::string& voice_display_name,
                                                     const std::string& processed);

// {"id", "path", "media_type", "size", "duration", "sample_rate", "created_at"}.
nlohmann::ordered_json artifact_result_payload(const artifacts::Artifact& artifact);
// The same from a map of these keys (or of the record's names "size_bytes" and
// "duration_seconds", taken only when "size" / "duration" are missing); missing keys give null.
// Null and other non-objects are read as an empty map.
nlohmann::ordered_json artifact_result_payload(const nlohmann::ordered_json& artifact);

// {"start_seconds", "end_seconds", "duration_seconds"}: each clamped at 0.0 and rounded to six
// decimals; the duration is taken from the two arguments before clamping.
nlohmann::ordered_json speech_segment_playback_range_payload(double start_seconds,
                                                             double end_seconds);

// The error object of a failed item or stream. An OndaraError gives {"code", "message", "type",
// "retryable"[, "suggestion"][, "fallback_capability"]}; any other failure a fixed object under
// `fallback_code` that never carries the failure's own text. Null for no error.
nlohmann::ordered_json speech_error_payload(const std::exception_ptr& error,
                                            const std::string& fallback_code = "internal_error");

// Auto-segmentation.

struct AutoSegmentOptions {
  std::int64_t max_chunk_characters = 0;
  std::int64_t crossfade_ms = 0;
  bool normalize_audio = false;
};

// The stored speech-generation settings, read anew at every call.
AutoSegmentOptions default_auto_segment_options();

// The segment request that generates `processed` (the payload's cleaned input) in chunks of the
// stored size, with items seg_001, seg_002, ...; absent when the text gives fewer than two
// chunks. The built request passes the segment request's own checks: OndaraError 422
// "invalid_request" when it breaks one (more than 200 chunks, for example).
std::optional<schemas::SpeechSegmentRequest> build_auto_segment_request(
    const schemas::SpeechRequest& payload, const std::string& processed);

// OndaraError "unsupported_export_option" (400) when the request asks for a zip archive.
void ensure_speech_segments_export_supported(const schemas::SpeechSegmentRequest& payload);

// "<code>: <message>" of an OndaraError; for another failure the engine's generic
// "internal_error" code and message, its own text going to the log only.
std::string native_segments_fallback_reason(const std::exception_ptr& error);

// Segment items.

// The speech request of one item: the request's settings with the item's voice (unless empty),
// voice asset, language and instructions (unless absent), and the item's text as input. It
// passes the speech request's own checks (OndaraError 422 "invalid_request" otherwise).
schemas::SpeechRequest speech_segments_item_payload(const schemas::SpeechSegmentRequest& segments,
                                                    const schemas::SpeechSegmentItem& item);

// The configuration's speech models, voices and model references, read once per request.
struct SpeechLookups {
  std::set<std::string> model_ids;
  service::VoicesByModel voices;
  service::ModelRefsByModel model_refs;
};
SpeechLookups speech_lookups(const SpeechRouteDependencies& deps,
                             const config::SidecarConfig& config);

// The speech request of every item, each passing validate_speech_request against `lookups`
// (OndaraError otherwise).
std::vector<schemas::SpeechRequest> validated_segment_item_payloads(
    const schemas::SpeechSegmentRequest& segments, const SpeechLookups& lookups);

// The leading keys of a segment route's audit summary, in their fixed order: mode, model,
// model_ref, voice, voice_asset_id, items_total, input_chars (all items), input_preview (the first
// item), language.
nlohmann::ordered_json speech_segments_input_summary(std::string_view mode,
                                                     const schemas::SpeechSegmentRequest& payload);

// The request-level settings of a manifest: 15 keys from "model" to "exaggeration", then
// "text_cleanup" when the request has cleanup options.
nlohmann::ordered_json speech_segments_defaults_payload(
    const schemas::SpeechSegmentRequest& segments);

// The manifest entry of one item: "id", "speaker_id", "text", "voice", "voice_asset_id",
// "language", "instructions", "output_name", "metadata" (the item's own values) and
// "effective" (voice, voice asset, language and instructions as the item is generated).
nlohmann::ordered_json speech_segments_item_manifest_payload(
    const schemas::SpeechSegmentRequest& segments, const schemas::SpeechSegmentItem& item,
    const std::string& item_id);

// The records whose "status" is exactly `status`.
std::int64_t count_segment_items(const std::vector<nlohmann::ordered_json>& items,
                                 std::string_view status);

// True when no record completed and at least one failed.
bool segment_items_all_failed(const std::vector<nlohmann::ordered_json>& item_results);

// The error of a segment generation whose every item failed (500, retryable), not raised.
OndaraError speech_segments_all_failed_error(std::int64_t item_count);

// The artifact's number "duration", else its "duration_seconds", else the metadata's
// "segment_duration_seconds"; absent when none is a number.
std::optional<double> segment_item_duration_seconds(const nlohmann::ordered_json& item_result);

// Segment results.

// Every member without an initialiser must be named by the caller (a missing one is a warning).
struct SegmentItemResultArgs {
  const schemas::SpeechSegmentItem& item;
  const schemas::SpeechRequest& item_payload;
  std::string item_id;
  std::string status;
  // An artifact object or map (described through artifact_result_payload), or null.
  nlohmann::ordered_json artifact;
  std::exception_ptr error;  // null: no failure
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
};

// The record of one segment item: "id", "speaker_id", "status", "progress" (100.0),
// "artifact", "error", "started_at", "completed_at", "request", "output_name", "metadata".
nlohmann::ordered_json speech_segments_item_result_payload(const SegmentItemResultArgs& args);

// Item id -> playback range of every completed item with a positive duration, laid end to end,
// each starting max(crossfade_ms, 0) ms before the end of the previous one (less when the item
// or what lies before it is shorter). A later item of the same id replaces an earlier one.
std::map<std::string, nlohmann::ordered_json> build_segment_timeline(
    const std::vector<nlohmann::ordered_json>& item_results, std::int64_t crossfade_ms);

// Copies of the records, each with "playback_range" (or null) added at its end; without
// artifacts, "artifact" is null.
std::vector<nlohmann::ordered_json> speech_segments_result_items_with_timeline(
    const std::vector<nlohmann::ordered_json>& item_results, std::int64_t crossfade_ms,
    bool include_artifacts);

// Every member without an initialiser must be named by the caller (a missing one is a warning).
struct SpeechSegmentsResultArgs {
  std::string job_id;
  std::optional<std::string> request_id;
  const schemas::SpeechSegmentRequest& payload;
  // Exactly one record per request item, in item order.
  const std::vector<nlohmann::ordered_json>& item_results;
  std::string execution_mode;
  std::string execution_reason;
  bool persist_artifact;  // whether merged audio and manifest may be stored at all
  const std::map<std::string, std::string>* item_audio = nullptr;  // item id -> WAV bytes
  // Absent: stored files are registered at once. Given: they are written into it unregistered.
  speech_piece_delivery::PreparedArtifacts* deferred = nullptr;
};

// Stores the merged audio and the manifest as the request's export options ask and returns the
// job's final result. OndaraError "internal_error" (500) when the records do not match the
// request's items in number.
nlohmann::ordered_json build_speech_segments_result_payload(const SpeechSegmentsResultArgs& args);

// Locked generation and output finalisation.

// The service's generation of `payload` with the model runtime held ("tts.speech", "sync") for
// exactly the model call; waits for the runtime without a time limit. Failures pass unchanged.
adapters::TTSResult generate_speech_locked(adapters::TTSAdapter& adapter,
                                           const schemas::SpeechRequest& payload);

// Whether the job exists and is canceled.
bool job_canceled(const std::string& job_id);
// OndaraError "job_canceled" (409) when the job exists and is canceled; any other job, or none,
// passes.
void ensure_job_not_canceled(const std::string& job_id, const std::string& capability);

struct FinalizedSpeechOutput {
  std::string data;
  std::string media_type;
  std::string extension;
  artifacts::Artifact artifact;
};

// Every member without an initialiser must be named by the caller (a missing one is a warning).
struct FinalizeSpeechOutputArgs {
  std::string audio_bytes;  // one WAV file, handed on by move
  const schemas::SpeechRequest& payload;
  std::string job_id;
  bool persist_artifact;
  std::string temporary_prefix;
  std::vector<artifacts::Artifact>* deferred = nullptr;
};

// Transcodes the WAV to the request's format and saves it: a job artifact (registered now, or
// appended unregistered to `deferred`) or, unkept, a temporary file in "temp" (appended to
// `deferred` when given). The duration is the WAV's. Failures pass unchanged.
FinalizedSpeechOutput finalize_speech_output(FinalizeSpeechOutputArgs args);

// Single-generation results.

struct SingleSpeechResultArgs {
  std::optional<std::string> request_id;
  const schemas::SpeechRequest& payload;
  const artifacts::Artifact& artifact;
  std::string voice_display_name;
  std::string processed;
};

// {"id": "item_001", "status", "progress" (100.0), "artifact", "error", "started_at",
// "completed_at", "request", "output_name", "metadata"}.
nlohmann::ordered_json single_speech_generation_item_result_payload(
    const SingleSpeechResultArgs& args);

// {"request_id", "kind", "artifact", "primary_artifact", "items_total", "items_completed",
// "items_failed", "items", "execution_mode", "execution_reason", "manifest_artifact",
// "merged_artifact", "zip_artifact", "model", "request"[, "_skip_history"]}.
nlohmann::ordered_json single_speech_generation_result_payload(const SingleSpeechResultArgs& args);

// Generates the chunks of `segments_payload` one by one with the runtime held, publishing each
// as a preview and a partial job result, then merges them and publishes the output as the job's
// completed result. OndaraError "job_canceled" (409) when the job is canceled or stops being
// active on the way.
speech_booking::SpeechOutput generate_auto_segmented_speech_locked(
    const std::string& job_id, adapters::TTSAdapter& adapter, const schemas::SpeechRequest& payload,
    const schemas::SpeechSegmentRequest& segments_payload,
    const std::optional<std::string>& request_id);

// Frames divided by the frame rate (0.0 for a rate of 0); WavError for bytes that are no WAV.
using support::wav_duration_seconds;

}  // namespace ondara::sidecar::speech_common
