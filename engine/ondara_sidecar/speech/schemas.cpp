/*
 * Converts the speech, voice and media requests between JSON and typed records. On the way in,
 * from_json hands a reader function to parse, which gathers the field problems, raises them
 * together, and only then runs a check across fields where the request has one. On the way out,
 * to_json builds an ordered object with null for absent values and drops the excluded keys last.
 * Streaming and job requests extend a base request: they reuse its field reader and its to_json
 * and add their own keys at the end.
 */
#include "ondara_sidecar/speech/schemas.hpp"

#include <cstdio>
#include <utility>

#include "ondara_sidecar/speech/sampling_parameters.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::schemas {
namespace {

using field_reader::Bounds;
using field_reader::FieldReader;
using field_reader::Json;
using field_reader::Length;
using sampling_parameters::kSpeechSettings;
using sampling_parameters::kVoiceDesignSettings;
using sampling_parameters::read_into;
using sampling_parameters::SettingRules;
using sampling_parameters::write_from;

constexpr const char* kVoiceDesignModelId = adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
constexpr const char* kBaseModelId = adapters::QWEN3_TTS_MODEL_ID;

// A Length is {minimum, maximum}, and std::nullopt leaves that side open. Fields under
// kInstructions or kGender may therefore be empty, while kName needs at least one character. On
// lists, as with kTags, the limit counts the entries.
constexpr Length kTtsText{1, MAX_TTS_CHARS};
constexpr Length kInstructions{std::nullopt, 1000};
constexpr Length kName{1, 80};
constexpr Length kSummary{1, 280};
constexpr Length kGender{std::nullopt, 24};
constexpr Length kTags{std::nullopt, 8};
// Open at the top: times and durations have no upper limit at this level.
constexpr Bounds kNotNegative{0.0, std::nullopt};
constexpr Bounds kSpeed{0.5, 2.0};

// SpeechRequest holds skip_history and persist_artifact between cfg_scale and pace.
constexpr SettingRules kSpeechSettingsBeforeFlags{kSpeechSettings, 5};
// The rest of the same table, pace and exaggeration. The 5 here and in the span above are one
// split point: a setting added to kSpeechSettings before pace must raise both, and one added at
// the end must raise the 2, or it is neither read nor written for speech requests.
constexpr SettingRules kSpeechSettingsAfterFlags{kSpeechSettings + 5, 2};

// An absent value becomes an explicit null, so the key stays in the output. For lists this keeps
// "absent" (null) apart from "empty" ([]).
template <class Value>
Json optional_json(const std::optional<Value>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The nested record is written in full, since the caller's excluded keys are not handed down to
// it.
template <class Model>
Json optional_model_json(const std::optional<Model>& value) {
  return value ? value->to_json() : Json(nullptr);
}

// Begins with an explicit array, so an empty list is written as [] and not as null.
template <class Model>
Json list_json(const std::vector<Model>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value.to_json());
  return list;
}

// Takes the object by value and erases top-level keys only; the same key inside a nested object
// stays. Keys that are not present are ignored, and the remaining ones keep their order.
Json without(Json object, const KeySet& exclude) {
  for (const auto& key : exclude) object.erase(key);
  return object;
}

// Reads `body` with `read`; raises the 422 failure with every field problem, or with the
// model check's message when only that refuses.
template <class Model>
Model parse(const Json& body, field_reader::ModelReader<Model> read,
            std::optional<std::string> (*check)(const Model&) = nullptr) {
  // The reader writes into this list while `read` runs, so one pass can report several bad fields
  // instead of stopping at the first.
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems);
  Model record = read(reader);
  // Must come before the model check: a record with refused fields may hold placeholder values,
  // and the check would then judge those.
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  if (check) {
    if (auto refusal = check(record)) {
      // The refusal concerns several fields together, so its location is the body as a whole and
      // not one key.
      field_reader::raise_invalid(
          Json::array({field_reader::problem(Json::array({"body"}), *refusal, "value_error")}));
    }
  }
  return record;
}

// ---- speech ----

SpeechTextCleanupRequest read_cleanup(FieldReader& in) {
  SpeechTextCleanupRequest out;
  // The defaults apply to an object that is given but leaves keys out: {} turns on spacing and
  // abbreviations and leaves reference numbers alone. A request without text_cleanup has no such
  // record at all.
  out.normalize_spacing = in.boolean("normalize_spacing", true);
  out.fix_abbreviations = in.boolean("fix_abbreviations", true);
  out.strip_reference_numbers = in.boolean("strip_reference_numbers", false);
  return out;
}

// Shared by the plain and the streaming speech request, which passes itself as its base. The
// fields are read in the order in which to_json writes them; a field added here needs its line
// there at the same place.
void read_speech_fields(FieldReader& in, SpeechRequest& out) {
  out.model = in.string("model", kBaseModelId);
  out.model_ref = in.optional_string("model_ref");
  out.input = in.required_string("input", kTtsText);
  out.voice = in.string("voice", "default");
  out.voice_asset_id = in.optional_string("voice_asset_id");
  out.response_format = in.string("response_format", "wav");
  out.speed = in.number("speed", 1.0, kSpeed);
  out.instructions = in.optional_string("instructions", kInstructions);
  out.language = in.optional_string("language");
  // read_into starts from the settings already in `out` and changes only those named by its rules.
  // The second call below therefore keeps the five values read here.
  read_into(in, kSpeechSettingsBeforeFlags, out);
  out.skip_history = in.boolean("skip_history", false);
  out.persist_artifact = in.boolean("persist_artifact", true);
  read_into(in, kSpeechSettingsAfterFlags, out);
  out.text_cleanup = in.optional_model<SpeechTextCleanupRequest>("text_cleanup", read_cleanup);
}

SpeechRequest read_speech(FieldReader& in) {
  SpeechRequest out;
  read_speech_fields(in, out);
  return out;
}

// Reads the base fields first, then the two that only streaming has. `stream` defaults to true, so
// leaving it out still asks for a stream.
SpeechStreamRequest read_speech_stream(FieldReader& in) {
  SpeechStreamRequest out;
  read_speech_fields(in, out);
  out.stream = in.boolean("stream", true);
  out.preview_only = in.boolean("preview_only", false);
  return out;
}

SpeechSegmentItem read_item(FieldReader& in) {
  SpeechSegmentItem out;
  // The id may be left out, in which case effective_item_id makes one from the item's position.
  // When given it needs 1 to 80 characters.
  out.id = in.optional_string("id", kName);
  out.speaker_id = in.optional_string("speaker_id", kName);
  out.text = in.required_string("text", kTtsText);
  // Unlike the request's own voice, which falls back to "default", an item's voice stays absent
  // when not given, so that case can still be told from a chosen voice.
  out.voice = in.optional_string("voice");
  out.voice_asset_id = in.optional_string("voice_asset_id");
  out.language = in.optional_string("language");
  out.instructions = in.optional_string("instructions", kInstructions);
  out.output_name = in.optional_string("output_name", {std::nullopt, 120});
  out.metadata = in.object("metadata");
  return out;
}

// With an empty export object only the manifest is asked for: merged audio and zip are off. The 50
// ms crossfade and the normalizing are set by default all the same.
SpeechSegmentExportOptions read_export(FieldReader& in) {
  SpeechSegmentExportOptions out;
  out.create_manifest = in.boolean("create_manifest", true);
  out.create_merged_audio = in.boolean("create_merged_audio", false);
  out.create_zip = in.boolean("create_zip", false);
  out.crossfade_ms = in.integer("crossfade_ms", 50, {0, 200});
  out.normalize_audio = in.boolean("normalize_audio", true);
  return out;
}

// Fills the part that plain and streaming segment requests share. Limits on single fields are
// applied here; rules that tie fields together, such as unique ids, wait for validate_item_ids,
// which needs the complete record.
void read_segment_fields(FieldReader& in, SpeechSegmentRequest& out) {
  out.model = in.string("model", kBaseModelId);
  out.model_ref = in.optional_string("model_ref");
  out.voice = in.string("voice", "default");
  out.voice_asset_id = in.optional_string("voice_asset_id");
  out.language = in.optional_string("language");
  out.instructions = in.optional_string("instructions", kInstructions);
  out.response_format = in.string("response_format", "wav");
  out.speed = in.number("speed", 1.0, kSpeed);
  // All seven settings are read in one go here, because in this request no other field stands
  // between them.
  read_into(in, kSpeechSettings, out);
  out.skip_history = in.boolean("skip_history", false);
  out.persist_artifact = in.boolean("persist_artifact", true);
  out.persist_segment_artifacts = in.boolean("persist_segment_artifacts", false);
  out.idempotency_key = in.optional_string("idempotency_key", {1, 128});
  out.reuse_job_id = in.optional_string("reuse_job_id", {1, 120});
  // Up to 200 ids, the same number as the items allowed below, so a request can name each of its
  // items once. Whether an id belongs to an item is checked after reading.
  out.regenerate_item_ids = in.string_list("regenerate_item_ids", {std::nullopt, 200});
  out.text_cleanup = in.optional_model<SpeechTextCleanupRequest>("text_cleanup", read_cleanup);
  out.items = in.model_list<SpeechSegmentItem>("items", read_item, true, {1, 200});
  // The JSON key is "export", a reserved word in C++, hence the different member name.
  out.export_options = in.model<SpeechSegmentExportOptions>("export", read_export);
}

SpeechSegmentRequest read_segments(FieldReader& in) {
  SpeechSegmentRequest out;
  read_segment_fields(in, out);
  return out;
}

SpeechSegmentStreamRequest read_segments_stream(FieldReader& in) {
  SpeechSegmentStreamRequest out;
  read_segment_fields(in, out);
  out.stream = in.boolean("stream", true);
  out.preview_only = in.boolean("preview_only", false);
  return out;
}

// Needed because a pointer to a function taking the base request does not convert to one taking
// the derived request, which is what parse expects. The rules themselves stay in
// validate_item_ids.
std::optional<std::string> check_segment_stream(const SpeechSegmentStreamRequest& request) {
  return validate_item_ids(request);
}

// ---- voices ----

VoiceDesignSaveRequest read_design_save(FieldReader& in) {
  VoiceDesignSaveRequest out;
  out.display_name = in.required_string("display_name", kName);
  out.sample_text = in.required_string("sample_text", kTtsText);
  // The design text has its own limit of 1000 characters, apart from the kTtsText limit used for
  // the sample text.
  out.design_text = in.required_string("design_text", {1, 1000});
  out.summary = in.required_string("summary", kSummary);
  out.gender = in.optional_string("gender", kGender);
  out.style_tags = in.string_list("style_tags", kTags);
  out.origin_model_id = in.string("origin_model_id", kVoiceDesignModelId);
  out.languages = in.string_list("languages", kTags);
  out.preview_audio_path = in.optional_string("preview_audio_path", {std::nullopt, 1024});
  // Uses the narrower voice-design rules: temperature 1.4 is accepted in a speech request (up to
  // 1.5) but refused here (up to 1.3). Omitted values become 0.9, 1.0 and 1.05 for the three
  // sampling settings, while steps and cfg_scale stay absent.
  read_into(in, kVoiceDesignSettings, out);
  return out;
}

// Common to preview and job requests, so both accept the same texts, model, language and settings.
void read_design_preview_fields(FieldReader& in, VoiceDesignPreviewRequest& out) {
  out.sample_text = in.required_string("sample_text", kTtsText);
  out.design_text = in.required_string("design_text", {1, 1000});
  out.origin_model_id = in.string("origin_model_id", kVoiceDesignModelId);
  out.language = in.optional_string("language", {std::nullopt, 32});
  read_into(in, kVoiceDesignSettings, out);
}

VoiceDesignPreviewRequest read_design_preview(FieldReader& in) {
  VoiceDesignPreviewRequest out;
  read_design_preview_fields(in, out);
  return out;
}

// Adds the job's own fields to the preview fields. One candidate is the default and three the
// most; the idempotency key is required here, while segment requests may leave theirs out.
VoiceDesignJobRequest read_design_job(FieldReader& in) {
  VoiceDesignJobRequest out;
  read_design_preview_fields(in, out);
  out.candidate_count = in.integer("candidate_count", 1, {1, 3});
  out.idempotency_key = in.required_string("idempotency_key", {1, 128});
  return out;
}

// The summary is optional here but required when a whole design is saved; when given, it has the
// same limit of 1 to 280 characters.
VoiceDesignCandidateSaveRequest read_candidate_save(FieldReader& in) {
  VoiceDesignCandidateSaveRequest out;
  out.display_name = in.required_string("display_name", kName);
  out.summary = in.optional_string("summary", kSummary);
  out.gender = in.optional_string("gender", kGender);
  out.style_tags = in.string_list("style_tags", kTags);
  return out;
}

// The origin model defaults to the base model, not to the voice-design model that the design
// requests use. The reference text and the path of the reference audio are both required.
VoiceCloneSaveRequest read_clone_save(FieldReader& in) {
  VoiceCloneSaveRequest out;
  out.display_name = in.required_string("display_name", kName);
  out.reference_text = in.required_string("reference_text", kTtsText);
  out.reference_audio_path = in.required_string("reference_audio_path", {1, 1024});
  out.source_audio_note = in.optional_string("source_audio_note", {std::nullopt, 280});
  out.summary = in.required_string("summary", kSummary);
  out.gender = in.optional_string("gender", kGender);
  out.style_tags = in.string_list("style_tags", kTags);
  out.origin_model_id = in.string("origin_model_id", kBaseModelId);
  out.origin_kind = in.string("origin_kind", "voice_clone", {std::nullopt, 40});
  out.languages = in.string_list("languages", kTags);
  return out;
}

// No field is required, so {} is a valid update in which all four values are absent.
VoiceAssetUpdateRequest read_asset_update(FieldReader& in) {
  VoiceAssetUpdateRequest out;
  out.display_name = in.optional_string("display_name", kName);
  out.gender = in.optional_string("gender", kGender);
  // Kept optional, unlike style_tags in the save requests, so that a missing list differs from an
  // empty one.
  out.style_tags = in.optional_string_list("style_tags", kTags);
  out.language = in.optional_string("language", {std::nullopt, 40});
  return out;
}

// ---- media ----

MediaEditSourceRequest read_source(FieldReader& in) {
  MediaEditSourceRequest out;
  // Both ways to name the source are optional at this level, but a given one must not be empty.
  out.artifact_id = in.optional_string("artifact_id", {1, 120});
  out.path = in.optional_string("path", {1, 4096});
  out.media_type = in.optional_string("media_type", {std::nullopt, 120});
  return out;
}

// Only start and end are required. A bare pair of times gives a "remove" operation from
// "transcript_edit" with no padding, and each padding may reach 2000 ms.
MediaEditOperationRequest read_operation(FieldReader& in) {
  MediaEditOperationRequest out;
  out.id = in.optional_string("id", {1, 120});
  out.kind = in.string("kind", "remove", {std::nullopt, 40});
  out.source = in.string("source", "transcript_edit", {std::nullopt, 80});
  out.start = in.required_number("start", kNotNegative);
  out.end = in.required_number("end", kNotNegative);
  // Borrows the limit of the instructions: at most 1000 characters, and empty is allowed.
  out.text = in.optional_string("text", kInstructions);
  out.unit_ids = in.integer_list("unit_ids", {std::nullopt, 1000});
  out.segment_ids = in.integer_list("segment_ids", {std::nullopt, 1000});
  out.padding_before_ms = in.integer("padding_before_ms", 0, {0, 2000});
  out.padding_after_ms = in.integer("padding_after_ms", 0, {0, 2000});
  out.replacement_media =
      in.optional_model<MediaEditSourceRequest>("replacement_media", read_source);
  return out;
}

// Serves both the segments and the timing units of a transcript, so the two lists have the same
// shape.
MediaEditTranscriptSegmentRequest read_transcript_segment(FieldReader& in) {
  MediaEditTranscriptSegmentRequest out;
  out.id = in.required_integer("id");
  out.start = in.required_number("start", kNotNegative);
  out.end = in.required_number("end", kNotNegative);
  out.text = in.string("text", "");
  out.speaker = in.optional_string("speaker");
  out.confidence = in.optional_number("confidence");
  // The text is turned into the enum only when the reader returns a choice; otherwise the member
  // stays unset and is written as null. The listed texts must remain ones that parse_timing_origin
  // accepts.
  if (const auto origin = in.optional_choice("timing_origin", {"model", "estimated", "mixed"})) {
    out.timing_origin = adapters::parse_timing_origin(*origin);
  }
  return out;
}

MediaEditTranscriptRequest read_transcript(FieldReader& in) {
  MediaEditTranscriptRequest out;
  out.text = in.string("text", "");
  out.language = in.optional_string("language");
  out.duration = in.optional_number("duration", kNotNegative);
  out.model = in.optional_string("model");
  out.segments =
      in.model_list<MediaEditTranscriptSegmentRequest>("segments", read_transcript_segment, false);
  // Read separately from the segments and with the same element reader; nothing here ties the
  // entries of one list to the other.
  out.timing_units = in.model_list<MediaEditTranscriptSegmentRequest>(
      "timing_units", read_transcript_segment, false);
  out.timestamp_source = in.optional_string("timestamp_source");
  out.timestamp_granularity = in.optional_string("timestamp_granularity");
  return out;
}

MediaEditOutputOptionsRequest read_output(FieldReader& in) {
  MediaEditOutputOptionsRequest out;
  out.mode = in.string("mode", "accurate", {std::nullopt, 40});
  out.include_subtitles = in.boolean("include_subtitles", false);
  return out;
}

MediaApplyEditsRequest read_apply_edits(FieldReader& in) {
  MediaApplyEditsRequest out;
  // The source is a plain member, not an optional, so it is later written as an object and never
  // as null.
  out.source_media = in.required_model<MediaEditSourceRequest>("source_media", read_source);
  // Between 1 and 2000 operations: an empty list is refused, so a request without edits does not
  // get through.
  out.operations =
      in.model_list<MediaEditOperationRequest>("operations", read_operation, true, {1, 2000});
  // The two transcripts share one reader and are independent; either may be given without the
  // other.
  out.transcript = in.optional_model<MediaEditTranscriptRequest>("transcript", read_transcript);
  out.edited_transcript =
      in.optional_model<MediaEditTranscriptRequest>("edited_transcript", read_transcript);
  out.output = in.model<MediaEditOutputOptionsRequest>("output", read_output);
  out.transcription_job_id = in.optional_string("transcription_job_id");
  return out;
}

// Decibel limits shared by both analyses. Zero is the top, so positive thresholds are refused;
// both default to -42.
constexpr Bounds kThresholdDb{-120.0, 0.0};

// Only the source is required. The defaults look for silences of 2000 ms with 200 ms padding in
// frames of 20 ms, and frames may be 10 to 100 ms long.
AudioSilenceAnalysisRequest read_silence(FieldReader& in) {
  AudioSilenceAnalysisRequest out;
  out.source_media = in.required_model<MediaEditSourceRequest>("source_media", read_source);
  out.transcript = in.optional_model<MediaEditTranscriptRequest>("transcript", read_transcript);
  out.threshold_db = in.number("threshold_db", -42.0, kThresholdDb);
  out.minimum_duration_ms = in.integer("minimum_duration_ms", 2000, {100, 5000});
  out.padding_ms = in.integer("padding_ms", 200, {0, 1000});
  out.frame_duration_ms = in.integer("frame_duration_ms", 20, {10, 100});
  return out;
}

// Close to the silence request but with its own limits: a frame may last 10 to 30 ms and defaults
// to 30, so a frame of 50 ms passes there and is refused here.
AudioSpeechActivityAnalysisRequest read_speech_activity(FieldReader& in) {
  AudioSpeechActivityAnalysisRequest out;
  out.source_media = in.required_model<MediaEditSourceRequest>("source_media", read_source);
  out.transcript = in.optional_model<MediaEditTranscriptRequest>("transcript", read_transcript);
  out.threshold_db = in.number("threshold_db", -42.0, kThresholdDb);
  out.frame_duration_ms = in.integer("frame_duration_ms", 30, {10, 30});
  out.padding_ms = in.integer("padding_ms", 120, {0, 1000});
  // The minimum for speech and the one for gaps both start at 30 ms, which is also the longest
  // frame allowed above; neither can be set shorter than one frame.
  out.minimum_speech_ms = in.integer("minimum_speech_ms", 150, {30, 5000});
  out.minimum_gap_ms = in.integer("minimum_gap_ms", 200, {30, 5000});
  return out;
}

// Combines a time window in a media source with the voice fields of a speech request. The text to
// speak is target_text, and the limits for text, speed, instructions and settings are the ones
// speech requests use.
MediaRepairSynthesisRequest read_repair(FieldReader& in) {
  MediaRepairSynthesisRequest out;
  out.source_media = in.required_model<MediaEditSourceRequest>("source_media", read_source);
  out.window_start = in.required_number("window_start", kNotNegative);
  out.window_end = in.required_number("window_end", kNotNegative);
  out.target_text = in.required_string("target_text", kTtsText);
  out.replacement_media =
      in.optional_model<MediaEditSourceRequest>("replacement_media", read_source);
  // Each end of the reference range is optional by itself and is written as null when absent.
  out.reference_start = in.optional_number("reference_start", kNotNegative);
  out.reference_end = in.optional_number("reference_end", kNotNegative);
  out.model = in.string("model", kBaseModelId);
  out.model_ref = in.optional_string("model_ref");
  out.voice = in.string("voice", "default");
  out.voice_asset_id = in.optional_string("voice_asset_id");
  out.language = in.optional_string("language");
  out.instructions = in.optional_string("instructions", kInstructions);
  out.speed = in.number("speed", 1.0, kSpeed);
  // Covers pace and exaggeration too, as the flags that divide the settings in a speech request do
  // not come between them here.
  read_into(in, kSpeechSettings, out);
  out.text_cleanup = in.optional_model<SpeechTextCleanupRequest>("text_cleanup", read_cleanup);
  out.persist_artifact = in.boolean("persist_artifact", true);
  return out;
}

// The enum goes out as its text, not as a number, so that the output can be read back by
// read_transcript_segment.
Json timing_origin_json(const std::optional<adapters::TimingOrigin>& origin) {
  return origin ? Json(std::string(adapters::to_string(*origin))) : Json(nullptr);
}

}  // namespace

// ---- speech ----

SpeechTextCleanupRequest SpeechTextCleanupRequest::from_json(const Json& body) {
  return parse<SpeechTextCleanupRequest>(body, read_cleanup);
}

// Each inner pair begins with a text key, which makes nlohmann build an object from the braces. A
// pair whose first element is not a text would turn the whole into an array, and `without` could
// not erase keys from it.
Json SpeechTextCleanupRequest::to_json(const KeySet& exclude) const {
  return without({{"normalize_spacing", normalize_spacing},
                  {"fix_abbreviations", fix_abbreviations},
                  {"strip_reference_numbers", strip_reference_numbers}},
                 exclude);
}

SpeechRequest SpeechRequest::from_json(const Json& body) {
  return parse<SpeechRequest>(body, read_speech);
}

// Built step by step because the settings come from a table. The order of the statements is the
// order of the keys: five settings, the two flags, then pace and exaggeration.
Json SpeechRequest::to_json(const KeySet& exclude) const {
  Json json{{"model", model},
            {"model_ref", optional_json(model_ref)},
            {"input", input},
            {"voice", voice},
            {"voice_asset_id", optional_json(voice_asset_id)},
            {"response_format", response_format},
            {"speed", speed},
            {"instructions", optional_json(instructions)},
            {"language", optional_json(language)}};
  write_from(json, *this, kSpeechSettingsBeforeFlags);
  json["skip_history"] = skip_history;
  json["persist_artifact"] = persist_artifact;
  write_from(json, *this, kSpeechSettingsAfterFlags);
  // An absent clean-up is written as null, not as an object holding the defaults.
  json["text_cleanup"] = optional_model_json(text_cleanup);
  return without(std::move(json), exclude);
}

SpeechStreamRequest SpeechStreamRequest::from_json(const Json& body) {
  return parse<SpeechStreamRequest>(body, read_speech_stream);
}

Json SpeechStreamRequest::to_json(const KeySet& exclude) const {
  // Calls the base version by name and without exclusions; `without` then handles inherited and
  // added keys in one step.
  Json json = SpeechRequest::to_json();
  json["stream"] = stream;
  json["preview_only"] = preview_only;
  return without(std::move(json), exclude);
}

SpeechSegmentItem SpeechSegmentItem::from_json(const Json& body) {
  return parse<SpeechSegmentItem>(body, read_item);
}

Json SpeechSegmentItem::to_json(const KeySet& exclude) const {
  return without({{"id", optional_json(id)},
                  {"speaker_id", optional_json(speaker_id)},
                  {"text", text},
                  {"voice", optional_json(voice)},
                  {"voice_asset_id", optional_json(voice_asset_id)},
                  {"language", optional_json(language)},
                  {"instructions", optional_json(instructions)},
                  {"output_name", optional_json(output_name)},
                  {"metadata", metadata}},
                 exclude);
}

SpeechSegmentExportOptions SpeechSegmentExportOptions::from_json(const Json& body) {
  return parse<SpeechSegmentExportOptions>(body, read_export);
}

Json SpeechSegmentExportOptions::to_json(const KeySet& exclude) const {
  return without({{"create_manifest", create_manifest},
                  {"create_merged_audio", create_merged_audio},
                  {"create_zip", create_zip},
                  {"crossfade_ms", crossfade_ms},
                  {"normalize_audio", normalize_audio}},
                 exclude);
}

// Passes validate_item_ids as the model check, so the id rules run once the fields are known to be
// good.
SpeechSegmentRequest SpeechSegmentRequest::from_json(const Json& body) {
  return parse<SpeechSegmentRequest>(body, read_segments, validate_item_ids);
}

// Writes ids as they were given: an item without an id gets null here, not its generated one. Code
// that needs the generated id has to ask effective_item_id with the item's position.
Json SpeechSegmentRequest::to_json(const KeySet& exclude) const {
  Json json{{"model", model},
            {"model_ref", optional_json(model_ref)},
            {"voice", voice},
            {"voice_asset_id", optional_json(voice_asset_id)},
            {"language", optional_json(language)},
            {"instructions", optional_json(instructions)},
            {"response_format", response_format},
            {"speed", speed}};
  write_from(json, *this, kSpeechSettings);
  json["skip_history"] = skip_history;
  json["persist_artifact"] = persist_artifact;
  json["persist_segment_artifacts"] = persist_segment_artifacts;
  json["idempotency_key"] = optional_json(idempotency_key);
  json["reuse_job_id"] = optional_json(reuse_job_id);
  // A plain list, so no wanted ids gives [] and not null.
  json["regenerate_item_ids"] = regenerate_item_ids;
  json["text_cleanup"] = optional_model_json(text_cleanup);
  json["items"] = list_json(items);
  // The export options are written in full with their defaults filled in, even if the request gave
  // none.
  json["export"] = export_options.to_json();
  return without(std::move(json), exclude);
}

SpeechSegmentStreamRequest SpeechSegmentStreamRequest::from_json(const Json& body) {
  return parse<SpeechSegmentStreamRequest>(body, read_segments_stream, check_segment_stream);
}

Json SpeechSegmentStreamRequest::to_json(const KeySet& exclude) const {
  // As with the speech stream, the base object comes first and the two streaming keys follow it.
  Json json = SpeechSegmentRequest::to_json();
  json["stream"] = stream;
  json["preview_only"] = preview_only;
  return without(std::move(json), exclude);
}

std::string effective_item_id(const SpeechSegmentItem& item, std::size_t index) {
  // An empty id counts as missing. The reader asks for at least one character, so this matters for
  // items built in code.
  if (item.id && !item.id->empty()) return *item.id;
  char generated[32];
  // Counts from 1 and pads to three digits: index 0 gives "item_001" and index 199 gives
  // "item_200". The buffer also holds a 20-digit number: 5 + 20 + 1 characters make 26 of 32.
  std::snprintf(generated, sizeof generated, "item_%03zu", index + 1);
  return generated;
}

// Returns the first broken rule, or nothing when all hold. Ids are gathered from all items before
// the wanted ids are compared, so a wanted id may refer to any position.
std::optional<std::string> validate_item_ids(const SpeechSegmentRequest& request) {
  std::set<std::string, std::less<>> ids;
  for (std::size_t index = 0; index < request.items.size(); ++index) {
    // Given and generated ids share one set. If the first item is named "item_002" and the second
    // has no id, the second generates "item_002" as well and the request is refused.
    if (!ids.insert(effective_item_id(request.items[index], index)).second) {
      return "Segment ids must be unique, including generated ids";
    }
  }
  for (const auto& wanted : request.regenerate_item_ids) {
    // Generated ids count too: "item_003" is accepted when the third item has no id of its own.
    if (!ids.contains(wanted)) return "regenerate_item_ids must reference requested items";
  }
  // persist_artifact is true by default, so asking for segment artifacts alone passes; only an
  // explicit false beside it is refused.
  if (request.persist_segment_artifacts && !request.persist_artifact) {
    return "persist_segment_artifacts requires persist_artifact";
  }
  return std::nullopt;
}

// ---- voices ----

VoiceDesignSaveRequest VoiceDesignSaveRequest::from_json(const Json& body) {
  return parse<VoiceDesignSaveRequest>(body, read_design_save);
}

Json VoiceDesignSaveRequest::to_json(const KeySet& exclude) const {
  Json json{{"display_name", display_name},
            {"sample_text", sample_text},
            {"design_text", design_text},
            {"summary", summary},
            {"gender", optional_json(gender)},
            {"style_tags", style_tags},
            {"origin_model_id", origin_model_id},
            {"languages", languages},
            {"preview_audio_path", optional_json(preview_audio_path)}};
  // Writes five settings. The three sampling values are always held and so come out as numbers,
  // which matters on reading back: a setting with a fallback refuses null. Steps and cfg_scale may
  // be null.
  write_from(json, *this, kVoiceDesignSettings);
  return without(std::move(json), exclude);
}

VoiceDesignPreviewRequest VoiceDesignPreviewRequest::from_json(const Json& body) {
  return parse<VoiceDesignPreviewRequest>(body, read_design_preview);
}

Json VoiceDesignPreviewRequest::to_json(const KeySet& exclude) const {
  Json json{{"sample_text", sample_text},
            {"design_text", design_text},
            {"origin_model_id", origin_model_id},
            {"language", optional_json(language)}};
  // The same rule table as in the reader, so the keys written are the keys read.
  write_from(json, *this, kVoiceDesignSettings);
  return without(std::move(json), exclude);
}

VoiceDesignJobRequest VoiceDesignJobRequest::from_json(const Json& body) {
  // Only the job request runs this check; the preview's from_json applies the field limits alone.
  return parse<VoiceDesignJobRequest>(body, read_design_job, validate_design_text);
}

Json VoiceDesignJobRequest::to_json(const KeySet& exclude) const {
  // Takes the preview's object whole, then adds the job's two keys before anything is excluded.
  Json json = VoiceDesignPreviewRequest::to_json();
  json["candidate_count"] = candidate_count;
  json["idempotency_key"] = idempotency_key;
  return without(std::move(json), exclude);
}

// Covers what a length limit cannot see. A single space has length 1, which meets the minimum, but
// nothing remains of it after stripping.
std::optional<std::string> validate_design_text(const VoiceDesignJobRequest& request) {
  for (const std::string* text :
       {&request.design_text, &request.sample_text, &request.idempotency_key}) {
    // Only the stripped copy is tested; the record keeps its texts with their surrounding spaces.
    if (unicode_text::strip(*text).empty()) {
      return "Description, sample text and idempotency key must be nonempty";
    }
  }
  return std::nullopt;
}

VoiceDesignCandidateSaveRequest VoiceDesignCandidateSaveRequest::from_json(const Json& body) {
  return parse<VoiceDesignCandidateSaveRequest>(body, read_candidate_save);
}

Json VoiceDesignCandidateSaveRequest::to_json(const KeySet& exclude) const {
  return without({{"display_name", display_name},
                  {"summary", optional_json(summary)},
                  {"gender", optional_json(gender)},
                  {"style_tags", style_tags}},
                 exclude);
}

VoiceCloneSaveRequest VoiceCloneSaveRequest::from_json(const Json& body) {
  return parse<VoiceCloneSaveRequest>(body, read_clone_save);
}

// Writes the paths and texts as held, with defaults such as "voice_clone" filled in, so the output
// shows what applied and not only what was sent.
Json VoiceCloneSaveRequest::to_json(const KeySet& exclude) const {
  return without({{"display_name", display_name},
                  {"reference_text", reference_text},
                  {"reference_audio_path", reference_audio_path},
                  {"source_audio_note", optional_json(source_audio_note)},
                  {"summary", summary},
                  {"gender", optional_json(gender)},
                  {"style_tags", style_tags},
                  {"origin_model_id", origin_model_id},
                  {"origin_kind", origin_kind},
                  {"languages", languages}},
                 exclude);
}

VoiceAssetUpdateRequest VoiceAssetUpdateRequest::from_json(const Json& body) {
  return parse<VoiceAssetUpdateRequest>(body, read_asset_update);
}

Json VoiceAssetUpdateRequest::to_json(const KeySet& exclude) const {
  return without({{"display_name", optional_json(display_name)},
                  {"gender", optional_json(gender)},
                  {"style_tags", optional_json(style_tags)},
                  {"language", optional_json(language)}},
                 exclude);
}

// ---- media ----

MediaEditSourceRequest MediaEditSourceRequest::from_json(const Json& body) {
  return parse<MediaEditSourceRequest>(body, read_source);
}

Json MediaEditSourceRequest::to_json(const KeySet& exclude) const {
  return without({{"artifact_id", optional_json(artifact_id)},
                  {"path", optional_json(path)},
                  {"media_type", optional_json(media_type)}},
                 exclude);
}

MediaEditOperationRequest MediaEditOperationRequest::from_json(const Json& body) {
  return parse<MediaEditOperationRequest>(body, read_operation);
}

// The replacement source is the one nested record here and is null when absent; the id lists are
// plain and come out as [] when empty.
Json MediaEditOperationRequest::to_json(const KeySet& exclude) const {
  return without({{"id", optional_json(id)},
                  {"kind", kind},
                  {"source", source},
                  {"start", start},
                  {"end", end},
                  {"text", optional_json(text)},
                  {"unit_ids", unit_ids},
                  {"segment_ids", segment_ids},
                  {"padding_before_ms", padding_before_ms},
                  {"padding_after_ms", padding_after_ms},
                  {"replacement_media", optional_model_json(replacement_media)}},
                 exclude);
}

MediaEditTranscriptSegmentRequest MediaEditTranscriptSegmentRequest::from_json(const Json& body) {
  return parse<MediaEditTranscriptSegmentRequest>(body, read_transcript_segment);
}

// The timing origin needs its own helper because the enum has to become text first.
Json MediaEditTranscriptSegmentRequest::to_json(const KeySet& exclude) const {
  return without({{"id", id},
                  {"start", start},
                  {"end", end},
                  {"text", text},
                  {"speaker", optional_json(speaker)},
                  {"confidence", optional_json(confidence)},
                  {"timing_origin", timing_origin_json(timing_origin)}},
                 exclude);
}

MediaEditTranscriptRequest MediaEditTranscriptRequest::from_json(const Json& body) {
  return parse<MediaEditTranscriptRequest>(body, read_transcript);
}

// Segments and timing units are written as arrays even when empty, whereas the unset texts and the
// duration become null.
Json MediaEditTranscriptRequest::to_json(const KeySet& exclude) const {
  return without({{"text", text},
                  {"language", optional_json(language)},
                  {"duration", optional_json(duration)},
                  {"model", optional_json(model)},
                  {"segments", list_json(segments)},
                  {"timing_units", list_json(timing_units)},
                  {"timestamp_source", optional_json(timestamp_source)},
                  {"timestamp_granularity", optional_json(timestamp_granularity)}},
                 exclude);
}

MediaEditOutputOptionsRequest MediaEditOutputOptionsRequest::from_json(const Json& body) {
  return parse<MediaEditOutputOptionsRequest>(body, read_output);
}

Json MediaEditOutputOptionsRequest::to_json(const KeySet& exclude) const {
  return without({{"mode", mode}, {"include_subtitles", include_subtitles}}, exclude);
}

MediaApplyEditsRequest MediaApplyEditsRequest::from_json(const Json& body) {
  return parse<MediaApplyEditsRequest>(body, read_apply_edits);
}

// Source and output are plain members and come out as objects; the two transcripts may be null.
// Excluding "transcript" leaves "edited_transcript" in place, since keys are matched whole.
Json MediaApplyEditsRequest::to_json(const KeySet& exclude) const {
  return without({{"source_media", source_media.to_json()},
                  {"operations", list_json(operations)},
                  {"transcript", optional_model_json(transcript)},
                  {"edited_transcript", optional_model_json(edited_transcript)},
                  {"output", output.to_json()},
                  {"transcription_job_id", optional_json(transcription_job_id)}},
                 exclude);
}

AudioSilenceAnalysisRequest AudioSilenceAnalysisRequest::from_json(const Json& body) {
  return parse<AudioSilenceAnalysisRequest>(body, read_silence);
}

Json AudioSilenceAnalysisRequest::to_json(const KeySet& exclude) const {
  return without({{"source_media", source_media.to_json()},
                  {"transcript", optional_model_json(transcript)},
                  {"threshold_db", threshold_db},
                  {"minimum_duration_ms", minimum_duration_ms},
                  {"padding_ms", padding_ms},
                  {"frame_duration_ms", frame_duration_ms}},
                 exclude);
}

AudioSpeechActivityAnalysisRequest AudioSpeechActivityAnalysisRequest::from_json(const Json& body) {
  return parse<AudioSpeechActivityAnalysisRequest>(body, read_speech_activity);
}

// Limits are not checked again on writing: a record changed in code is written with whatever
// values it holds.
Json AudioSpeechActivityAnalysisRequest::to_json(const KeySet& exclude) const {
  return without({{"source_media", source_media.to_json()},
                  {"transcript", optional_model_json(transcript)},
                  {"threshold_db", threshold_db},
                  {"frame_duration_ms", frame_duration_ms},
                  {"padding_ms", padding_ms},
                  {"minimum_speech_ms", minimum_speech_ms},
                  {"minimum_gap_ms", minimum_gap_ms}},
                 exclude);
}

MediaRepairSynthesisRequest MediaRepairSynthesisRequest::from_json(const Json& body) {
  return parse<MediaRepairSynthesisRequest>(body, read_repair);
}

// Key order follows read_repair. Here text_cleanup comes before persist_artifact, the reverse of
// the speech request, so the two bodies should not be merged without minding the order.
Json MediaRepairSynthesisRequest::to_json(const KeySet& exclude) const {
  Json json{{"source_media", source_media.to_json()},
            {"window_start", window_start},
            {"window_end", window_end},
            {"target_text", target_text},
            {"replacement_media", optional_model_json(replacement_media)},
            {"reference_start", optional_json(reference_start)},
            {"reference_end", optional_json(reference_end)},
            {"model", model},
            {"model_ref", optional_json(model_ref)},
            {"voice", voice},
            {"voice_asset_id", optional_json(voice_asset_id)},
            {"language", optional_json(language)},
            {"instructions", optional_json(instructions)},
            {"speed", speed}};
  write_from(json, *this, kSpeechSettings);
  json["text_cleanup"] = optional_model_json(text_cleanup);
  json["persist_artifact"] = persist_artifact;
  return without(std::move(json), exclude);
}

}  // namespace ondara::sidecar::schemas
