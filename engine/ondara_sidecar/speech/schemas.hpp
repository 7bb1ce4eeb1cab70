#pragma once
// Request models of the engine's HTTP API: speech, voices, media edits, audio analysis, media
// repair, and the transcription input record.
//
// Reading (`T::from_json(body)`):
// - The JSON key is the field name; unknown keys are dropped. Omitted keys take the default; a
//   required key that is omitted fails. A field marked optional below (std::optional) is absent
//   when its key is omitted or null; any other field refuses null.
// - Types are strict JSON types: a boolean must be true or false; an integer must be a JSON
//   integer (1.0 and 10.5 are refused, as are numeric strings); a number accepts any JSON number;
//   a string must be a JSON string.
// - Bounds are inclusive; string lengths count Unicode code points of the text as sent (nothing
//   is trimmed); list lengths count items. Every field is checked, nested models and list
//   elements included, and every failure is collected. The model check runs only when all
//   field checks passed.
// - A failure raises OndaraError 422 "invalid_request", "Request validation failed.", whose
//   details list {loc, msg, type} entries. `loc` is the path from "body" (["body", "items", 0,
//   "text"]); msg/type: "Field required"/"missing", "Input should be a valid string"/
//   "string_type", ".. valid integer"/"int_type", ".. valid number"/"float_type", ".. valid
//   boolean"/"bool_type", ".. valid list"/"list_type", ".. valid dictionary"/"dict_type",
//   ".. valid object"/"model_type", "String should have at least N character(s)"/
//   "string_too_short", "String should have at most N character(s)"/"string_too_long", "List
//   should have at least N item(s) after validation, not M"/"too_short", ".. at most .."/
//   "too_long", "Input should be greater than or equal to X"/"greater_than_equal", ".. less
//   than or equal to X"/"less_than_equal", "Input should be 'a', 'b' or 'c'"/"literal_error".
//   A model-check refusal is the one entry {["body"], <its message>, "value_error"}.
//
// Rendering (`to_json`): every field under its key in declaration order, defaults included,
// absent values as null, nested records as objects; optionally without some keys.
// Records built in code pass the same checks through `validated(record)`.

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/adapters/qwen3_model_ids.hpp"
#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"

namespace ondara::sidecar::schemas {

// The largest number of characters of a speech input, an item text, a voice sample or
// reference text and a repair text.
inline constexpr std::int64_t MAX_TTS_CHARS = 20000;

// Keys left out when a record is rendered.
using KeySet = std::set<std::string, std::less<>>;

// ---- Speech ----

// The text-cleanup options a speech request may carry (its member "text_cleanup").
struct SpeechTextCleanupRequest {
  bool normalize_spacing = true;
  bool fix_abbreviations = true;
  bool strip_reference_numbers = false;

  static SpeechTextCleanupRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechTextCleanupRequest&) const = default;
};

// One speech generation.
struct SpeechRequest {
  std::string model = "qwen3-tts";
  std::optional<std::string> model_ref;
  std::string input;  // required, 1..MAX_TTS_CHARS
  std::string voice = "default";
  std::optional<std::string> voice_asset_id;
  std::string response_format = "wav";
  double speed = 1.0;                       // 0.5..2.0
  std::optional<std::string> instructions;  // at most 1000
  std::optional<std::string> language;
  std::optional<double> temperature;         // 0.1..1.5
  std::optional<double> top_p;               // 0.1..1.0
  std::optional<double> repetition_penalty;  // 1.0..2.0
  std::optional<std::int64_t> steps;         // 4..64
  std::optional<double> cfg_scale;           // 0.0..4.0
  bool skip_history = false;
  bool persist_artifact = true;
  std::optional<double> pace;          // 0.0..1.0
  std::optional<double> exaggeration;  // 0.25..2.0
  std::optional<SpeechTextCleanupRequest> text_cleanup;

  static SpeechRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechRequest&) const = default;
};

// The field names of SpeechRequest in declaration order.
inline constexpr std::array<std::string_view, 19> SPEECH_REQUEST_FIELDS{
    "model",          "model_ref",       "input",        "voice",
    "voice_asset_id", "response_format", "speed",        "instructions",
    "language",       "temperature",     "top_p",        "repetition_penalty",
    "steps",          "cfg_scale",       "skip_history", "persist_artifact",
    "pace",           "exaggeration",    "text_cleanup"};

// A streamed speech generation.
struct SpeechStreamRequest : SpeechRequest {
  bool stream = true;
  bool preview_only = false;

  static SpeechStreamRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechStreamRequest&) const = default;
};

// One item of a segmented generation; its optional fields override the request's settings.
struct SpeechSegmentItem {
  std::optional<std::string> id;          // 1..80
  std::optional<std::string> speaker_id;  // 1..80
  std::string text;                       // required, 1..MAX_TTS_CHARS
  std::optional<std::string> voice;
  std::optional<std::string> voice_asset_id;
  std::optional<std::string> language;
  std::optional<std::string> instructions;  // at most 1000
  std::optional<std::string> output_name;   // at most 120
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();

  static SpeechSegmentItem from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechSegmentItem&) const = default;
};

// What a segmented generation produces besides the item audio.
struct SpeechSegmentExportOptions {
  bool create_manifest = true;
  bool create_merged_audio = false;
  bool create_zip = false;
  std::int64_t crossfade_ms = 50;  // 0..200
  bool normalize_audio = true;

  static SpeechSegmentExportOptions from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechSegmentExportOptions&) const = default;
};

// A segmented generation: shared settings, the items and the export options.
struct SpeechSegmentRequest {
  std::string model = "qwen3-tts";
  std::optional<std::string> model_ref;
  std::string voice = "default";
  std::optional<std::string> voice_asset_id;
  std::optional<std::string> language;
  std::optional<std::string> instructions;  // at most 1000
  std::string response_format = "wav";
  double speed = 1.0;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<double> repetition_penalty;
  std::optional<std::int64_t> steps;
  std::optional<double> cfg_scale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  bool skip_history = false;
  bool persist_artifact = true;
  bool persist_segment_artifacts = false;
  std::optional<std::string> idempotency_key;    // 1..128
  std::optional<std::string> reuse_job_id;       // 1..120
  std::vector<std::string> regenerate_item_ids;  // at most 200
  std::optional<SpeechTextCleanupRequest> text_cleanup;
  std::vector<SpeechSegmentItem> items;       // required, 1..200
  SpeechSegmentExportOptions export_options;  // the member "export"

  static SpeechSegmentRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechSegmentRequest&) const = default;
};

// A streamed segmented generation.
struct SpeechSegmentStreamRequest : SpeechSegmentRequest {
  bool stream = true;
  bool preview_only = false;

  static SpeechSegmentStreamRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SpeechSegmentStreamRequest&) const = default;
};

// The id an item is known by: its `id` when present and not empty, else "item_" and its 1-based
// position with at least three digits (item_001).
std::string effective_item_id(const SpeechSegmentItem& item, std::size_t index);

// The model check of the segment requests: the message of the first rule broken, or absent.
std::optional<std::string> validate_item_ids(const SpeechSegmentRequest& request);

// ---- Voices ----

// A designed voice saved to the voice library.
struct VoiceDesignSaveRequest {
  std::string display_name;             // required, 1..80
  std::string sample_text;              // required, 1..MAX_TTS_CHARS
  std::string design_text;              // required, 1..1000
  std::string summary;                  // required, 1..280
  std::optional<std::string> gender;    // at most 24
  std::vector<std::string> style_tags;  // at most 8
  std::string origin_model_id = adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
  std::vector<std::string> languages;             // at most 8
  std::optional<std::string> preview_audio_path;  // at most 1024
  double temperature = 0.9;                       // 0.6..1.3
  double top_p = 1.0;                             // 0.7..1.0
  double repetition_penalty = 1.05;               // 1.0..1.3
  std::optional<std::int64_t> steps;              // 4..64
  std::optional<double> cfg_scale;                // 0.0..4.0

  static VoiceDesignSaveRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceDesignSaveRequest&) const = default;
};

// A preview sample generated from a voice description.
struct VoiceDesignPreviewRequest {
  std::string sample_text;  // required, 1..MAX_TTS_CHARS
  std::string design_text;  // required, 1..1000
  std::string origin_model_id = adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
  std::optional<std::string> language;  // at most 32
  double temperature = 0.9;
  double top_p = 1.0;
  double repetition_penalty = 1.05;
  std::optional<std::int64_t> steps;
  std::optional<double> cfg_scale;

  static VoiceDesignPreviewRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceDesignPreviewRequest&) const = default;
};

// A voice-design job producing candidate voices.
struct VoiceDesignJobRequest : VoiceDesignPreviewRequest {
  std::int64_t candidate_count = 1;  // 1..3
  std::string idempotency_key;       // required, 1..128

  static VoiceDesignJobRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceDesignJobRequest&) const = default;
};

// The model check of VoiceDesignJobRequest: its message when the description, the sample text
// or the idempotency key is blank once white space is stripped, else absent.
std::optional<std::string> validate_design_text(const VoiceDesignJobRequest& request);

// The descriptive data one design candidate is saved with.
struct VoiceDesignCandidateSaveRequest {
  std::string display_name;             // required, 1..80
  std::optional<std::string> summary;   // 1..280
  std::optional<std::string> gender;    // at most 24
  std::vector<std::string> style_tags;  // at most 8

  static VoiceDesignCandidateSaveRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceDesignCandidateSaveRequest&) const = default;
};

// A cloned voice saved to the voice library.
struct VoiceCloneSaveRequest {
  std::string display_name;                      // required, 1..80
  std::string reference_text;                    // required, 1..MAX_TTS_CHARS
  std::string reference_audio_path;              // required, 1..1024
  std::optional<std::string> source_audio_note;  // at most 280
  std::string summary;                           // required, 1..280
  std::optional<std::string> gender;             // at most 24
  std::vector<std::string> style_tags;           // at most 8
  std::string origin_model_id = adapters::QWEN3_TTS_MODEL_ID;
  std::string origin_kind = "voice_clone";  // at most 40
  std::vector<std::string> languages;       // at most 8

  static VoiceCloneSaveRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceCloneSaveRequest&) const = default;
};

// A change of a saved voice asset's descriptive data; absent fields stay as they are. Members it
// does not declare are dropped.
struct VoiceAssetUpdateRequest {
  std::optional<std::string> display_name;             // 1..80
  std::optional<std::string> gender;                   // at most 24
  std::optional<std::vector<std::string>> style_tags;  // at most 8
  std::optional<std::string> language;                 // at most 40

  static VoiceAssetUpdateRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const VoiceAssetUpdateRequest&) const = default;
};

// ---- Media edits, audio analysis, media repair ----

// The media to work on: a managed artifact or a file path (neither is required here).
struct MediaEditSourceRequest {
  std::optional<std::string> artifact_id;  // 1..120
  std::optional<std::string> path;         // 1..4096
  std::optional<std::string> media_type;   // at most 120

  static MediaEditSourceRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaEditSourceRequest&) const = default;
};

// One edit on the source's timeline (seconds).
struct MediaEditOperationRequest {
  std::optional<std::string> id;           // 1..120
  std::string kind = "remove";             // at most 40
  std::string source = "transcript_edit";  // at most 80
  double start = 0.0;                      // required, >= 0
  double end = 0.0;                        // required, >= 0
  std::optional<std::string> text;         // at most 1000
  std::vector<std::int64_t> unit_ids;      // at most 1000
  std::vector<std::int64_t> segment_ids;   // at most 1000
  std::int64_t padding_before_ms = 0;      // 0..2000
  std::int64_t padding_after_ms = 0;       // 0..2000
  std::optional<MediaEditSourceRequest> replacement_media;

  static MediaEditOperationRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaEditOperationRequest&) const = default;
};

// One timed transcript segment or timing unit as the client sends it back.
struct MediaEditTranscriptSegmentRequest {
  std::int64_t id = 0;  // required
  double start = 0.0;   // required, >= 0
  double end = 0.0;     // required, >= 0
  std::string text;
  std::optional<std::string> speaker;
  std::optional<double> confidence;
  std::optional<adapters::TimingOrigin> timing_origin;  // "model", "estimated" or "mixed"

  static MediaEditTranscriptSegmentRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaEditTranscriptSegmentRequest&) const = default;
};

// A whole transcript as the client sends it back.
struct MediaEditTranscriptRequest {
  std::string text;
  std::optional<std::string> language;
  std::optional<double> duration;  // >= 0
  std::optional<std::string> model;
  std::vector<MediaEditTranscriptSegmentRequest> segments;
  std::vector<MediaEditTranscriptSegmentRequest> timing_units;
  std::optional<std::string> timestamp_source;
  std::optional<std::string> timestamp_granularity;

  static MediaEditTranscriptRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaEditTranscriptRequest&) const = default;
};

// How the edited media is produced.
struct MediaEditOutputOptionsRequest {
  std::string mode = "accurate";  // at most 40
  bool include_subtitles = false;

  static MediaEditOutputOptionsRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaEditOutputOptionsRequest&) const = default;
};

// Edit operations to apply to a recording.
struct MediaApplyEditsRequest {
  MediaEditSourceRequest source_media;                // required
  std::vector<MediaEditOperationRequest> operations;  // required, 1..2000
  std::optional<MediaEditTranscriptRequest> transcript;
  std::optional<MediaEditTranscriptRequest> edited_transcript;
  MediaEditOutputOptionsRequest output;
  std::optional<std::string> transcription_job_id;

  static MediaApplyEditsRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaApplyEditsRequest&) const = default;
};

// Parameters of a silence analysis.
struct AudioSilenceAnalysisRequest {
  MediaEditSourceRequest source_media;  // required
  std::optional<MediaEditTranscriptRequest> transcript;
  double threshold_db = -42.0;              // -120..0
  std::int64_t minimum_duration_ms = 2000;  // 100..5000
  std::int64_t padding_ms = 200;            // 0..1000
  std::int64_t frame_duration_ms = 20;      // 10..100

  static AudioSilenceAnalysisRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const AudioSilenceAnalysisRequest&) const = default;
};

// Parameters of a speech-activity analysis.
struct AudioSpeechActivityAnalysisRequest {
  MediaEditSourceRequest source_media;  // required
  std::optional<MediaEditTranscriptRequest> transcript;
  double threshold_db = -42.0;           // -120..0
  std::int64_t frame_duration_ms = 30;   // 10..30
  std::int64_t padding_ms = 120;         // 0..1000
  std::int64_t minimum_speech_ms = 150;  // 30..5000
  std::int64_t minimum_gap_ms = 200;     // 30..5000

  static AudioSpeechActivityAnalysisRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const AudioSpeechActivityAnalysisRequest&) const = default;
};

// Re-creation of a window of a recording by speech synthesis.
struct MediaRepairSynthesisRequest {
  MediaEditSourceRequest source_media;  // required
  double window_start = 0.0;            // required, >= 0
  double window_end = 0.0;              // required, >= 0
  std::string target_text;              // required, 1..MAX_TTS_CHARS
  std::optional<MediaEditSourceRequest> replacement_media;
  std::optional<double> reference_start;  // >= 0
  std::optional<double> reference_end;    // >= 0
  std::string model = "qwen3-tts";
  std::optional<std::string> model_ref;
  std::string voice = "default";
  std::optional<std::string> voice_asset_id;
  std::optional<std::string> language;
  std::optional<std::string> instructions;  // at most 1000
  double speed = 1.0;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<double> repetition_penalty;
  std::optional<std::int64_t> steps;
  std::optional<double> cfg_scale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<SpeechTextCleanupRequest> text_cleanup;
  bool persist_artifact = true;

  static MediaRepairSynthesisRequest from_json(const nlohmann::ordered_json& body);
  nlohmann::ordered_json to_json(const KeySet& exclude = {}) const;
  bool operator==(const MediaRepairSynthesisRequest&) const = default;
};

// ---- Transcription ----

// Bytes that fields share rather than copy.
using SharedBytes = std::shared_ptr<const std::string>;

// One transcription input as the synchronous transcription route reads it from its request. Its
// fields are set when it is built and never change; the first eight have no default.
struct TranscriptionInput {
  // The media as 16-bit PCM WAV; never null. A video's WAV is also `extracted_audio`, and the
  // two share one buffer: the route takes uploads of up to 256 MiB, whose WAV may run past a
  // gigabyte, so it is not held twice.
  const SharedBytes audio;
  // The media as received, in its staged file. A byte string here is a memory fault this avoids:
  // every request would read its upload (up to 256 MiB) back into memory beside its WAV, for a
  // WAV upload the same bytes twice, only to write it out again as the source artifact.
  const scribe_stage::StagedMedia source_audio;
  const SharedBytes extracted_audio;  // `audio` for a video source; null (absent) otherwise
  const std::string model;
  const std::optional<std::string> model_ref;
  const std::string response_format;
  const std::optional<std::string> language;
  const std::string timestamp_granularity;
  const std::string source_media_type = "audio/wav";
  const std::string source_extension = "wav";
  const std::optional<std::string> source_media_path = std::nullopt;
};

// A record built in code, put through the same field checks and model check as a body.
template <class Model>
Model validated(const Model& record) {
  return Model::from_json(record.to_json());
}

}  // namespace ondara::sidecar::schemas
