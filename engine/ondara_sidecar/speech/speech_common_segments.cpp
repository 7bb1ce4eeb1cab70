// Auto-segmentation and the rules on segment items.

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "ondara_sidecar/speech/sampling_parameters.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_chunker.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_common_detail.hpp"
#include "ondara_sidecar/speech/speech_defaults.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::speech_common {
namespace {

using detail::member_or_null;
using detail::optional_value;
using nlohmann::ordered_json;

// The number is padded to at least three digits, not cut: 1 gives seg_001 and 1000 gives seg_1000.
// The buffer has room for the largest 64-bit index.
std::string segment_id(std::size_t index) {
  char id[32];
  std::snprintf(id, sizeof id, "seg_%03zu", index);
  return id;
}

// The voice, voice asset, language and instructions an item is generated with.
struct EffectiveVoice {
  // Always filled in, since the request itself has a plain voice string; the other three may stay
  // absent when neither item nor request sets them.
  std::string voice;
  std::optional<std::string> voice_asset_id;
  std::optional<std::string> language;
  std::optional<std::string> instructions;
};

// The item's own value wins over the request's. An empty item voice falls back to the request, but
// for the other fields presence alone decides: empty instructions on an item replace the request's
// instructions.
EffectiveVoice effective_voice(const schemas::SpeechSegmentRequest& segments,
                               const schemas::SpeechSegmentItem& item) {
  return {
      .voice = item.voice && !item.voice->empty() ? *item.voice : segments.voice,
      .voice_asset_id = item.voice_asset_id ? item.voice_asset_id : segments.voice_asset_id,
      .language = item.language ? item.language : segments.language,
      .instructions = item.instructions ? item.instructions : segments.instructions,
  };
}

// The name of the type of the exception in flight.
std::string current_exception_type_name() {
  // Gives a type only while an exception is being handled, so this must be called from inside a
  // catch block; elsewhere the result is "unknown".
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown";
  int status = 0;
  // The demangled name is allocated with malloc, so it has to be released with free, not delete.
  // If demangling fails, the raw type name is used instead.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// The JSON library does not class booleans as numbers, so they are admitted here explicitly and
// number_of turns them into 1.0 or 0.0.
bool is_number(const ordered_json& value) { return value.is_number() || value.is_boolean(); }

double number_of(const ordered_json& value) {
  return value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
}

// The member `key` of `object` as a number, when `object` is an object holding one.
std::optional<double> number_member(const ordered_json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  // A member holding null or a string is treated like an absent one, which lets
  // segment_item_duration_seconds go on to its next source.
  if (found == object.end() || !is_number(*found)) return std::nullopt;
  return number_of(*found);
}

}  // namespace

// Looks up the stored defaults on every call instead of keeping a copy here.
AutoSegmentOptions default_auto_segment_options() {
  const auto stored = speech_defaults::speech_defaults_payload();
  return {
      .max_chunk_characters = stored.auto_segment_max_chunk_characters,
      .crossfade_ms = stored.auto_segment_crossfade_ms,
      .normalize_audio = stored.auto_segment_normalize_audio,
  };
}

// Splits `processed`, not payload.input, and carries the request's settings over to the segments.
// Of the settings that speech_segments_item_payload reads later, text_cleanup is the only one not
// copied, so it keeps its default.
std::optional<schemas::SpeechSegmentRequest> build_auto_segment_request(
    const schemas::SpeechRequest& payload, const std::string& processed) {
  const AutoSegmentOptions options = default_auto_segment_options();
  const auto chunks = speech_chunker::split_speech_long_text(
      processed, static_cast<int>(options.max_chunk_characters));
  // Text that fits in one chunk, or yields none, gives nullopt: there is nothing to join, and the
  // caller learns that no segmentation applies.
  if (chunks.size() < 2) return std::nullopt;
  schemas::SpeechSegmentRequest segments;
  segments.model = payload.model;
  segments.model_ref = payload.model_ref;
  segments.voice = payload.voice;
  segments.voice_asset_id = payload.voice_asset_id;
  segments.language = payload.language;
  segments.instructions = payload.instructions;
  segments.response_format = payload.response_format;
  segments.speed = payload.speed;
  segments.temperature = payload.temperature;
  segments.top_p = payload.top_p;
  segments.repetition_penalty = payload.repetition_penalty;
  segments.steps = payload.steps;
  segments.cfg_scale = payload.cfg_scale;
  segments.pace = payload.pace;
  segments.exaggeration = payload.exaggeration;
  segments.skip_history = payload.skip_history;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    schemas::SpeechSegmentItem item;
    // Ids count from 1 in chunk order. They are also the keys by which results are matched to
    // playback ranges and in-memory audio.
    item.id = segment_id(i + 1);
    item.text = chunks[i];
    segments.items.push_back(std::move(item));
  }
  // The caller asked for one piece of speech, so the chunks have to be merged again. The zip must
  // stay off because ensure_speech_segments_export_supported rejects it.
  segments.export_options.create_merged_audio = true;
  segments.export_options.create_manifest = false;
  segments.export_options.create_zip = false;
  segments.export_options.crossfade_ms = options.crossfade_ms;
  segments.export_options.normalize_audio = options.normalize_audio;
  return schemas::validated(segments);
}

// Turns a zip request into a 400 error. The final result carries zip_artifact as null in every
// case, so a request let through would get no zip.
void ensure_speech_segments_export_supported(const schemas::SpeechSegmentRequest& payload) {
  if (!payload.export_options.create_zip) return;
  throw detail::engine_error({
      .code = "unsupported_export_option",
      .message = "export.create_zip is not supported yet.",
      .type = "invalid_request_error",
      .status_code = 400,
      .retryable = false,
      .suggestion =
          "Set export.create_zip to false and use the merged audio or per-segment artifacts.",
      .fallback_capability = "tts.speech_segments",
  });
}

// Turns the failure of a native segment run into a short reason. Known error types keep their own
// text; others are logged and reduced to a generic sentence.
std::string native_segments_fallback_reason(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so "no error" is answered first with
  // an empty reason.
  if (!error) return "";
  try {
    // Rethrowing lets the handlers pick by type and makes the exception current, which
    // current_exception_type_name depends on. The first matching handler wins, so the specific
    // types must stay ahead of std::exception.
    std::rethrow_exception(error);
  } catch (const OndaraError& engine_error) {
    // Code and message are joined, for example "unsupported_export_option: export.create_zip is
    // not supported yet."
    return engine_error.code() + ": " + engine_error.message();
  } catch (const adapters::NativeSegmentsRefusal& refusal) {
    return refusal.what();
  } catch (const std::exception& other) {
    // The failure's own text may hold paths or library messages: it stays in the log.
    log::get()->warn("speech_segments.native_failed type={} message={}",
                     current_exception_type_name(), other.what());
  } catch (...) {
    // A thrown value that is not a std::exception has no message to read, so only its type is
    // logged.
    log::get()->warn("speech_segments.native_failed type={}", current_exception_type_name());
  }
  // Reached from both logging handlers, so neither the type nor the text of an unexpected failure
  // appears in the returned reason.
  return "internal_error: Unexpected Ondara service error.";
}

// Builds the single-speech request for one item. Text comes from the item, voice, asset, language
// and instructions from the item or else the request, and everything else from the request alone,
// so items cannot differ in speed or sampling.
schemas::SpeechRequest speech_segments_item_payload(const schemas::SpeechSegmentRequest& segments,
                                                    const schemas::SpeechSegmentItem& item) {
  // Not const, so that its strings can be moved into the request below; each field is moved out
  // once and not read again.
  EffectiveVoice effective = effective_voice(segments, item);
  schemas::SpeechRequest request;
  request.model = segments.model;
  request.model_ref = segments.model_ref;
  request.input = item.text;
  request.voice = std::move(effective.voice);
  request.voice_asset_id = std::move(effective.voice_asset_id);
  request.response_format = segments.response_format;
  request.speed = segments.speed;
  request.instructions = std::move(effective.instructions);
  request.language = std::move(effective.language);
  request.temperature = segments.temperature;
  request.top_p = segments.top_p;
  request.repetition_penalty = segments.repetition_penalty;
  request.steps = segments.steps;
  request.cfg_scale = segments.cfg_scale;
  request.pace = segments.pace;
  request.exaggeration = segments.exaggeration;
  request.text_cleanup = segments.text_cleanup;
  return schemas::validated(request);
}

// Gathers the three tables from the same config in one go, so validated_segment_item_payloads can
// check every item against the same data.
SpeechLookups speech_lookups(const SpeechRouteDependencies& deps,
                             const config::SidecarConfig& config) {
  SpeechLookups lookups;
  lookups.model_ids = deps.current_speech_model_ids(config);
  lookups.voices = deps.current_voices_by_model(config);
  lookups.model_refs = deps.current_model_refs_by_model(config);
  return lookups;
}

// Builds all the item requests first and checks them afterwards, so an exception while building
// item 3 surfaces before item 1 is checked against the lookups. The result has one request per
// item, in item order.
std::vector<schemas::SpeechRequest> validated_segment_item_payloads(
    const schemas::SpeechSegmentRequest& segments, const SpeechLookups& lookups) {
  std::vector<schemas::SpeechRequest> item_payloads;
  for (const auto& item : segments.items) {
    item_payloads.push_back(speech_segments_item_payload(segments, item));
  }
  for (const auto& item_payload : item_payloads) {
    service::validate_speech_request(item_payload, lookups.model_ids, lookups.voices,
                                     lookups.model_refs);
  }
  return item_payloads;
}

ordered_json speech_segments_input_summary(std::string_view mode,
                                           const schemas::SpeechSegmentRequest& payload) {
  std::int64_t input_chars = 0;
  // Counts code points, not bytes, so an accented letter stored as two UTF-8 bytes adds 1.
  for (const auto& item : payload.items) input_chars += field_reader::code_point_count(item.text);
  // The preview shows the first item only; an empty list gives no text instead of reading past the
  // end.
  const std::optional<std::string> first =
      payload.items.empty() ? std::nullopt : std::optional<std::string>(payload.items[0].text);
  ordered_json summary;
  summary["mode"] = mode;
  summary["model"] = payload.model;
  summary["model_ref"] = optional_text(payload.model_ref);
  summary["voice"] = payload.voice;
  summary["voice_asset_id"] = optional_text(payload.voice_asset_id);
  summary["items_total"] = payload.items.size();
  summary["input_chars"] = input_chars;
  summary["input_preview"] = optional_text(text_preview(first));
  summary["language"] = optional_text(payload.language);
  return summary;
}

// Describes the request-level values only. What an item overrides is recorded in its own manifest
// entry.
ordered_json speech_segments_defaults_payload(const schemas::SpeechSegmentRequest& segments) {
  ordered_json defaults{{"model", segments.model},
                        {"model_ref", optional_value(segments.model_ref)},
                        {"voice", segments.voice},
                        {"voice_asset_id", optional_value(segments.voice_asset_id)},
                        {"language", optional_value(segments.language)},
                        {"instructions", optional_value(segments.instructions)},
                        {"response_format", segments.response_format},
                        {"speed", segments.speed}};
  sampling_parameters::write_from(defaults, segments, sampling_parameters::kSpeechSettings);
  // The key is written only when there is a cleanup description, so its absence differs from the
  // null that other unset options get.
  if (const auto cleanup = text_cleanup::speech_text_cleanup_dict(segments.text_cleanup)) {
    defaults["text_cleanup"] = *cleanup;
  }
  return defaults;
}

// Records the item's own values next to the effective ones, so a reader can tell an override from
// an inherited value: an item without a voice has null under "voice" and the request's voice under
// "effective".
ordered_json speech_segments_item_manifest_payload(const schemas::SpeechSegmentRequest& segments,
                                                   const schemas::SpeechSegmentItem& item,
                                                   const std::string& item_id) {
  const EffectiveVoice effective = effective_voice(segments, item);
  return {{"id", item_id},
          {"speaker_id", optional_value(item.speaker_id)},
          {"text", item.text},
          {"voice", optional_value(item.voice)},
          {"voice_asset_id", optional_value(item.voice_asset_id)},
          {"language", optional_value(item.language)},
          {"instructions", optional_value(item.instructions)},
          {"output_name", optional_value(item.output_name)},
          {"metadata", item.metadata},
          {"effective",
           {{"voice", effective.voice},
            {"voice_asset_id", optional_value(effective.voice_asset_id)},
            {"language", optional_value(effective.language)},
            {"instructions", optional_value(effective.instructions)}}}};
}

std::int64_t count_segment_items(const std::vector<ordered_json>& items, std::string_view status) {
  std::int64_t count = 0;
  for (const auto& item : items) {
    const ordered_json value = member_or_null(item, "status");
    // The type test must come first, because get_ref throws when the value is not a string. The
    // match is exact, including case.
    if (value.is_string() && value.get_ref<const std::string&>() == status) ++count;
  }
  return count;
}

// One completed item is enough for false, and so is a list with no failed item. An empty list
// therefore does not count as a total failure.
bool segment_items_all_failed(const std::vector<ordered_json>& item_results) {
  if (count_segment_items(item_results, "completed") != 0) return false;
  return count_segment_items(item_results, "failed") > 0;
}

// Marked retryable, so a client may send the same generation again. For 3 items the message reads
// "All 3 speech segments failed to generate."
OndaraError speech_segments_all_failed_error(std::int64_t item_count) {
  return detail::engine_error({
      .code = "speech_segments_all_items_failed",
      .message = "All " + std::to_string(item_count) + " speech segments failed to generate.",
      .type = "server_error",
      .status_code = 500,
      .retryable = true,
      .suggestion = "Retry the generation, shorten the segment text, or switch to another TTS "
                    "model.",
      .fallback_capability = "tts.speech_segments",
  });
}

// Tries the artifact's two duration keys, then the item's metadata. The first number found wins,
// even 0, which build_segment_timeline then leaves out; nullopt means that none of the three holds
// a number.
std::optional<double> segment_item_duration_seconds(const ordered_json& item_result) {
  const ordered_json artifact = member_or_null(item_result, "artifact");
  if (const auto duration = number_member(artifact, "duration")) return duration;
  if (const auto duration = number_member(artifact, "duration_seconds")) return duration;
  return number_member(member_or_null(item_result, "metadata"), "segment_duration_seconds");
}

}  // namespace ondara::sidecar::speech_common
