/*
 * Turns request bodies into typed records and records back into JSON. Each from_json passes a
 * reader function to parse, which runs it over the body, gathers the problems it notes and returns
 * a record only if there were none. Each to_json goes the other way through ObjectWriter, where
 * the order of the add calls fixes the order of the keys, and json_list descends into nested
 * records. No state outlives a call: the problem list, the reader and the writer are all local to
 * it.
 */
#include "ondara_sidecar/text_ai/textai_forms.hpp"

#include <utility>

#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::textai_forms {
namespace {

using field_reader::FieldReader;

// The text-task records convert their values leniently: numeric text and integral floats too.
template <class Model>
Model parse(const Json& body, Model (*read)(FieldReader&)) {
  // The reader notes problems here, and the list is looked at once the whole record has been read,
  // so one error can carry several of them. It has to be declared before the reader that uses it.
  // A record read alongside problems is dropped, never returned.
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems, field_reader::Numbers::lenient);
  Model record = read(reader);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return record;
}

// An object written member by member, each value moved in: an initializer list would copy
// every nested value once more. The keys are a record's own, so none repeats.
class ObjectWriter {
 public:
  // The count is a capacity hint that nothing checks: too low costs a reallocation, too high
  // leaves spare room, and the object comes out the same.
  explicit ObjectWriter(std::size_t members) : object_(Json::object()) {
    fields().reserve(members);
  }
  // Appends straight to the vector inside ordered_json's object and so skips the linear key search
  // of its normal insertion. A key added twice would stand in the output twice.
  ObjectWriter& add(const char* key, Json value) {
    fields().emplace_back(key, std::move(value));
    return *this;
  }
  // Leaves object_ null, so the writer is spent and no add may follow: fields() would then
  // dereference a null pointer. The std::move is needed because a member is not moved on return by
  // itself.
  Json done() { return std::move(object_); }

 private:
  Json::object_t::Container& fields() { return *object_.get_ptr<Json::object_t*>(); }
  Json object_;
};

// Both branches are spelled as Json to give the conditional one type. The test is for presence, so
// an empty string stays "" and an absent one becomes null.
Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optional_json(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Works for a record type with a const to_json(). An empty vector gives [], not null. ordered_json
// has no reserve of its own, hence the step down to the array it holds.
template <class Record>
Json json_list(const std::vector<Record>& records) {
  Json list = Json::array();
  list.get_ptr<Json::array_t*>()->reserve(records.size());
  for (const Record& record : records) list.push_back(record.to_json());
  return list;
}

// A named function because three readers share it: the segment's own from_json and the segments
// and timing_units lists. A limit changed here changes for all three.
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
  // Model has to be named in the call: a captureless lambda converts to the function pointer that
  // parse takes, but Model cannot be deduced from it.
  return parse<SpeechScriptAnalysisRequest>(body, [](FieldReader& in) {
    SpeechScriptAnalysisRequest out;
    out.text = in.required_string("text", {.min = 1, .max = 20000});
    out.language = in.optional_string("language");
    return out;
  });
}

Json SpeechScriptAnalysisRequest::to_json() const {
  return ObjectWriter(2).add("text", text).add("language", optional_json(language)).done();
}

Json SpeechScriptAnalysisSpeaker::to_json() const {
  return ObjectWriter(3)
      .add("id", id)
      .add("display_name", display_name)
      .add("role_kind", role_kind)
      .done();
}

Json SpeechScriptAnalysisBlock::to_json() const {
  return ObjectWriter(3).add("id", id).add("speaker_id", speaker_id).add("text", text).done();
}

Json SpeechScriptAnalysisResponse::to_json() const {
  return ObjectWriter(4)
      .add("schema_version", schema_version)
      .add("source", source)
      .add("speakers", json_list(speakers))
      .add("blocks", json_list(blocks))
      .done();
}

TextaiPrefsRequest TextaiPrefsRequest::from_json(const Json& body) {
  return parse<TextaiPrefsRequest>(body, [](FieldReader& in) {
    TextaiPrefsRequest out;
    // The default passed in is the field's own initial value, read before the assignment, which
    // leaves the header as the one place where defaults are set.
    out.api_key = in.string("api_key", out.api_key);
    out.clear_api_key = in.lenient_boolean("clear_api_key", out.clear_api_key);
    out.base_url = in.string("base_url", out.base_url);
    out.model_id = in.string("model_id", out.model_id);
    out.llm_provider = in.string("llm_provider", out.llm_provider);
    out.external_provider = in.string("external_provider", out.external_provider);
    out.onboard_textai_variant = in.string("onboard_textai_variant", out.onboard_textai_variant);
    // Stays optional so that "not answered" remains distinct from an explicit false; save_request
    // passes that difference on.
    out.external_sharing_consent = in.optional_boolean("external_sharing_consent");
    return out;
  });
}

// Designated initializers must follow the declaration order of SaveRequest, not of this record,
// which is why clear_api_key comes after model_id here although this record declares it second.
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

LLMTestRequest LLMTestRequest::from_json(const Json& body) {
  return parse<LLMTestRequest>(body, [](FieldReader& in) {
    LLMTestRequest out;
    out.language = in.string("language", out.language);
    return out;
  });
}

Json LLMTestRequest::to_json() const { return ObjectWriter(1).add("language", language).done(); }

TranscriptEditAnalysisSegmentRequest TranscriptEditAnalysisSegmentRequest::from_json(
    const Json& body) {
  return parse<TranscriptEditAnalysisSegmentRequest>(body, read_segment);
}

Json TranscriptEditAnalysisSegmentRequest::to_json() const {
  return ObjectWriter(4).add("id", id).add("start", start).add("end", end).add("text", text).done();
}

TranscriptEditAnalysisRequest TranscriptEditAnalysisRequest::from_json(const Json& body) {
  return parse<TranscriptEditAnalysisRequest>(body, [](FieldReader& in) {
    TranscriptEditAnalysisRequest out;
    out.text = in.required_string("text", {.min = 1, .max = 40000});
    out.language = in.optional_string("language");
    // A max of nullopt leaves the upper side open: 0 passes, -0.5 does not, and no ceiling
    // applies.
    out.duration_seconds =
        in.optional_number("duration_seconds", {.min = 0.0, .max = std::nullopt});
    out.timestamp_granularity = in.optional_string("timestamp_granularity");
    out.segments = in.model_list<TranscriptEditAnalysisSegmentRequest>(
        "segments", read_segment, true, {.min = 1, .max = 4000});
    // Without a minimum an empty list is accepted, unlike for segments, and it stays distinct from
    // a missing one: to_json writes [] for the first and null for the second.
    out.timing_units = in.optional_model_list<TranscriptEditAnalysisSegmentRequest>(
        "timing_units", read_segment, {.min = std::nullopt, .max = 12000});
    return out;
  });
}

Json TranscriptEditAnalysisRequest::to_json() const {
  return ObjectWriter(6)
      .add("text", text)
      .add("language", optional_json(language))
      .add("duration_seconds", optional_json(duration_seconds))
      .add("timestamp_granularity", optional_json(timestamp_granularity))
      .add("segments", json_list(segments))
      .add("timing_units", timing_units ? json_list(*timing_units) : Json(nullptr))
      .done();
}

// The ids need no json_list: a vector of integers converts to a JSON array directly, while records
// have to go through their to_json.
Json TranscriptEditCandidateSpan::to_json() const {
  return ObjectWriter(4)
      .add("start", start)
      .add("end", end)
      .add("text", text)
      .add("matched_unit_ids", matched_unit_ids)
      .done();
}

// The spans are finished objects before they are added here. delete_text is a plain string in this
// record and so never null, whereas the suggestion that holds the candidate has it as an optional.
Json TranscriptEditDeletionCandidate::to_json() const {
  return ObjectWriter(11)
      .add("delete_text", delete_text)
      .add("start", start)
      .add("end", end)
      .add("text", text)
      .add("matched_unit_ids", matched_unit_ids)
      .add("spans", json_list(spans))
      .add("diagnostics", diagnostics)
      .add("score", score)
      .add("selected", selected)
      .add("acceptable", acceptable)
      .add("after_text", optional_json(after_text))
      .done();
}

// The deepest of the writers: json_list calls the deletion candidates' to_json, which in turn
// writes their spans. A new field needs an add call at its place in the declaration order, and the
// 19 should grow with it.
Json TranscriptEditSuggestion::to_json() const {
  return ObjectWriter(19)
      .add("id", id)
      .add("kind", kind)
      .add("action", action)
      .add("segment_ids", segment_ids)
      .add("matched_unit_ids", matched_unit_ids)
      .add("ambiguous_match", ambiguous_match)
      .add("candidate_spans", json_list(candidate_spans))
      .add("deletion_candidates", json_list(deletion_candidates))
      .add("diagnostics", diagnostics)
      .add("start", start)
      .add("end", end)
      .add("text", text)
      .add("delete_text", optional_json(delete_text))
      .add("context_before", optional_json(context_before))
      .add("context_after", optional_json(context_after))
      .add("keep_text", optional_json(keep_text))
      .add("reason", reason)
      .add("confidence", optional_json(confidence))
      .add("needs_review", needs_review)
      .done();
}

Json TranscriptEditAnalysisResponse::to_json() const {
  return ObjectWriter(3)
      .add("schema_version", schema_version)
      .add("source", source)
      .add("suggestions", json_list(suggestions))
      .done();
}

VoiceNameSuggestionRequest VoiceNameSuggestionRequest::from_json(const Json& body) {
  return parse<VoiceNameSuggestionRequest>(body, [](FieldReader& in) {
    VoiceNameSuggestionRequest out;
    // Having no minimum, an empty text passes, and a missing one becomes "" as well, so the two
    // cannot be told apart later.
    out.instructions = in.string("instructions", "", {.min = std::nullopt, .max = 2000});
    out.sample_text = in.string("sample_text", "", {.min = std::nullopt, .max = 1000});
    out.language = in.optional_string("language");
    out.gender = in.optional_string("gender");
    // For a list the limit counts items, not characters: 12 tags pass, 13 do not.
    out.style_tags = in.string_list("style_tags", {.min = std::nullopt, .max = 12});
    out.fallback_name = in.optional_string("fallback_name");
    out.excluded_names = in.string_list("excluded_names", {.min = std::nullopt, .max = 20});
    return out;
  });
}

Json VoiceNameSuggestionRequest::to_json() const {
  return ObjectWriter(7)
      .add("instructions", instructions)
      .add("sample_text", sample_text)
      .add("language", optional_json(language))
      .add("gender", optional_json(gender))
      .add("style_tags", style_tags)
      .add("fallback_name", optional_json(fallback_name))
      .add("excluded_names", excluded_names)
      .done();
}

Json VoiceNameSuggestionResponse::to_json() const {
  return ObjectWriter(3)
      .add("schema_version", schema_version)
      .add("source", source)
      .add("names", names)
      .done();
}

}  // namespace ondara::sidecar::textai_forms
