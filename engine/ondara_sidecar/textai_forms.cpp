/*
 * Turns request bodies into typed records, and records back into JSON. Each `from_json` hands
 * `parse` a function that reads the members through a FieldReader; `parse` looks at the gathered
 * problems once that function is done and raises them together. The `to_json` methods go the other
 * way, building nested lists through `json_list` and writing unset optionals through
 * `optional_json`. No state is shared between calls.
 */
#include "ondara_sidecar/textai_forms.hpp"

#include <utility>

#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::textai_forms {
namespace {

using field_reader::FieldReader;

// `read` is a plain function pointer, so a lambda passed here must capture nothing. Callers name
// `Model` explicitly because it can't be deduced from a lambda, which converts to the pointer type
// only once that type is known.
template <class Model>
Model parse(const Json& body, Model (*read)(FieldReader&)) {
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems);
  Model record = read(reader);
  // Checked after the whole record is read, so a body with two bad members reports both in one
  // error. Until this check passes, `record` may hold values that stand for members that failed,
  // so it must not be used earlier.
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return record;
}

// Keeps the key in the output with null as its value, so a record writes the same set of keys
// whether or not its optionals are set.
Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The test is for presence, not for the number: a held 0.0 is written as 0.0, and only an unset
// value becomes null.
Json optional_json(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Works for any record with a const `to_json()`. The list starts as an explicit array because a
// default-constructed Json is null: no records must give [], not null.
template <class Record>
Json json_list(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const Record& record : records) list.push_back(record.to_json());
  return list;
}

// Has the signature `parse` expects and also serves as the element reader of the `segments` and
// `timing_units` lists, so a change to a limit here applies to a lone segment and to both lists.
TranscriptEditAnalysisSegmentRequest read_segment(FieldReader& in) {
  TranscriptEditAnalysisSegmentRequest out;
  out.id = in.required_integer("id");
  out.start = in.required_number("start");
  out.end = in.required_number("end");
  out.text = in.required_string("text", {.min = 1, .max = 4000});
  return out;
}

}  // namespace

SpeechScriptAnalysisRequest SpeechScriptAnalysisRequest::from_json(const Json& body) {
  return parse<SpeechScriptAnalysisRequest>(body, [](FieldReader& in) {
    SpeechScriptAnalysisRequest out;
    out.text = in.required_string("text", {.min = 1, .max = 20000});
    out.language = in.optional_string("language");
    return out;
  });
}

Json SpeechScriptAnalysisRequest::to_json() const {
  // The library turns a brace list into an object when each entry is a pair that starts with a
  // string. Json is the ordered variant, so the members come out in the order written here.
  return Json{{"text", text}, {"language", optional_json(language)}};
}

Json SpeechScriptAnalysisSpeaker::to_json() const {
  return Json{{"id", id}, {"display_name", display_name}, {"role_kind", role_kind}};
}

Json SpeechScriptAnalysisBlock::to_json() const {
  return Json{{"id", id}, {"speaker_id", speaker_id}, {"text", text}};
}

Json SpeechScriptAnalysisResponse::to_json() const {
  return Json{{"schema_version", schema_version},
              {"source", source},
              {"speakers", json_list(speakers)},
              {"blocks", json_list(blocks)}};
}

// Each default passed to the reader is the value the fresh record already holds, so the member
// initialisers in the header are the one place where defaults are set.
TextaiPrefsRequest TextaiPrefsRequest::from_json(const Json& body) {
  return parse<TextaiPrefsRequest>(body, [](FieldReader& in) {
    TextaiPrefsRequest out;
    out.api_key = in.string("api_key", out.api_key);
    out.clear_api_key = in.boolean("clear_api_key", out.clear_api_key);
    out.base_url = in.string("base_url", out.base_url);
    out.model_id = in.string("model_id", out.model_id);
    out.llm_provider = in.string("llm_provider", out.llm_provider);
    out.external_provider = in.string("external_provider", out.external_provider);
    out.onboard_textai_variant = in.string("onboard_textai_variant", out.onboard_textai_variant);
    // Read without a default, so a consent that was not sent stays unset and reaches the store as
    // something other than an explicit false.
    out.external_sharing_consent = in.optional_boolean("external_sharing_consent");
    return out;
  });
}

// Designated initialisers must follow the declaration order of SaveRequest, which is why
// `clear_api_key` comes later here than in this record. Both `api_key` and `clear_api_key` are
// passed on as read; nothing here decides between them when a body sets both.
textai_prefs::SaveRequest TextaiPrefsRequest::save_request() const {
  return textai_prefs::SaveRequest{.api_key = api_key,
                                   .base_url = base_url,
                                   .model_id = model_id,
                                   .clear_api_key = clear_api_key,
                                   .llm_provider = llm_provider,
                                   .external_provider = external_provider,
                                   .onboard_textai_variant = onboard_textai_variant,
                                   .external_sharing_consent = external_sharing_consent};
}

// An empty object is a valid body and leaves `language` at "en".
LLMTestRequest LLMTestRequest::from_json(const Json& body) {
  return parse<LLMTestRequest>(body, [](FieldReader& in) {
    LLMTestRequest out;
    out.language = in.string("language", out.language);
    return out;
  });
}

Json LLMTestRequest::to_json() const { return Json{{"language", language}}; }

TranscriptEditAnalysisSegmentRequest TranscriptEditAnalysisSegmentRequest::from_json(
    const Json& body) {
  return parse<TranscriptEditAnalysisSegmentRequest>(body, read_segment);
}

Json TranscriptEditAnalysisSegmentRequest::to_json() const {
  return Json{{"id", id}, {"start", start}, {"end", end}, {"text", text}};
}

// `text` and `segments` must hold something (minimum 1), while the language, duration, granularity
// and timing units may be left out. `duration_seconds` has a floor of 0.0 and no ceiling.
TranscriptEditAnalysisRequest TranscriptEditAnalysisRequest::from_json(const Json& body) {
  return parse<TranscriptEditAnalysisRequest>(body, [](FieldReader& in) {
    TranscriptEditAnalysisRequest out;
    out.text = in.required_string("text", {.min = 1, .max = 40000});
    out.language = in.optional_string("language");
    out.duration_seconds =
        in.optional_number("duration_seconds", {.min = 0.0, .max = std::nullopt});
    out.timestamp_granularity = in.optional_string("timestamp_granularity");
    out.segments = in.model_list<TranscriptEditAnalysisSegmentRequest>(
        "segments", read_segment, true, {.min = 1, .max = 4000});
    // Optional as a whole list: unset means no timing units were sent, which differs from an empty
    // list, allowed here because no minimum is given.
    out.timing_units = in.optional_model_list<TranscriptEditAnalysisSegmentRequest>(
        "timing_units", read_segment, {.min = std::nullopt, .max = 12000});
    return out;
  });
}

Json TranscriptEditAnalysisRequest::to_json() const {
  // The check on `timing_units` guards the dereference and keeps two cases apart: unset is written
  // as null, an empty list as []. `segments` has no unset state, so it is always an array.
  return Json{{"text", text},
              {"language", optional_json(language)},
              {"duration_seconds", optional_json(duration_seconds)},
              {"timestamp_granularity", optional_json(timestamp_granularity)},
              {"segments", json_list(segments)},
              {"timing_units", timing_units ? json_list(*timing_units) : Json(nullptr)}};
}

Json TranscriptEditCandidateSpan::to_json() const {
  return Json{
      {"start", start}, {"end", end}, {"text", text}, {"matched_unit_ids", matched_unit_ids}};
}

// `spans` holds records and needs `json_list`; `matched_unit_ids` and `diagnostics` are converted
// by the library directly.
Json TranscriptEditDeletionCandidate::to_json() const {
  return Json{{"delete_text", delete_text},
              {"start", start},
              {"end", end},
              {"text", text},
              {"matched_unit_ids", matched_unit_ids},
              {"spans", json_list(spans)},
              {"diagnostics", diagnostics},
              {"score", score},
              {"selected", selected},
              {"acceptable", acceptable},
              {"after_text", optional_json(after_text)}};
}

// Nests up to three levels: a suggestion holds deletion candidates, and each of those holds its
// own spans. The optional texts and `confidence` are written as null when unset, so a reader can
// rely on the keys being there.
Json TranscriptEditSuggestion::to_json() const {
  return Json{{"id", id},
              {"kind", kind},
              {"action", action},
              {"segment_ids", segment_ids},
              {"matched_unit_ids", matched_unit_ids},
              {"ambiguous_match", ambiguous_match},
              {"candidate_spans", json_list(candidate_spans)},
              {"deletion_candidates", json_list(deletion_candidates)},
              {"diagnostics", diagnostics},
              {"start", start},
              {"end", end},
              {"text", text},
              {"delete_text", optional_json(delete_text)},
              {"context_before", optional_json(context_before)},
              {"context_after", optional_json(context_after)},
              {"keep_text", optional_json(keep_text)},
              {"reason", reason},
              {"confidence", optional_json(confidence)},
              {"needs_review", needs_review}};
}

// With nothing to suggest, `suggestions` is an empty array, so a reader can loop over it without a
// null check.
Json TranscriptEditAnalysisResponse::to_json() const {
  return Json{{"schema_version", schema_version},
              {"source", source},
              {"suggestions", json_list(suggestions)}};
}

// No member is required, so an empty object passes. The unset minimums let empty texts and lists
// through; only the upper limits, such as 2000 for `instructions` and 12 for `style_tags`, can
// turn a well-typed member down.
VoiceNameSuggestionRequest VoiceNameSuggestionRequest::from_json(const Json& body) {
  return parse<VoiceNameSuggestionRequest>(body, [](FieldReader& in) {
    VoiceNameSuggestionRequest out;
    out.instructions = in.string("instructions", "", {.min = std::nullopt, .max = 2000});
    out.sample_text = in.string("sample_text", "", {.min = std::nullopt, .max = 1000});
    out.language = in.optional_string("language");
    out.gender = in.optional_string("gender");
    out.style_tags = in.string_list("style_tags", {.min = std::nullopt, .max = 12});
    out.fallback_name = in.optional_string("fallback_name");
    out.excluded_names = in.string_list("excluded_names", {.min = std::nullopt, .max = 20});
    return out;
  });
}

Json VoiceNameSuggestionRequest::to_json() const {
  return Json{{"instructions", instructions},
              {"sample_text", sample_text},
              {"language", optional_json(language)},
              {"gender", optional_json(gender)},
              {"style_tags", style_tags},
              {"fallback_name", optional_json(fallback_name)},
              {"excluded_names", excluded_names}};
}

Json VoiceNameSuggestionResponse::to_json() const {
  return Json{{"schema_version", schema_version}, {"source", source}, {"names", names}};
}

}  // namespace ondara::sidecar::textai_forms
