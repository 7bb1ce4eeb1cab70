#include "ondara_sidecar/textai_forms.hpp"

#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::textai_forms {
namespace {

using field_reader::FieldReader;

template <class Model>
Model parse(const Json& body, Model (*read)(FieldReader&)) {
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems);
  Model record = read(reader);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return record;
}

struct Segment {};
Segment read_segment(FieldReader&) { return {}; }

// The number of items of an optional list member; a value that is no list is a problem.
std::size_t optional_list_size(const Json& body, const char* key, Json& problems) {
  if (!body.is_object()) return 0;
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return 0;
  if (!found->is_array()) {
    problems.push_back(field_reader::problem(Json::array({"body", key}),
                                             "Input should be a valid list", "list_type"));
    return 0;
  }
  return found->size();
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

Json SpeechScriptAnalysisResponse::to_json() const {
  Json speaker_list = Json::array();
  for (const auto& speaker : speakers) {
    speaker_list.push_back(Json{{"id", speaker.id},
                                {"display_name", speaker.display_name},
                                {"role_kind", speaker.role_kind}});
  }
  Json block_list = Json::array();
  for (const auto& block : blocks) {
    block_list.push_back(
        Json{{"id", block.id}, {"speaker_id", block.speaker_id}, {"text", block.text}});
  }
  return Json{{"schema_version", schema_version},
              {"source", source},
              {"speakers", std::move(speaker_list)},
              {"blocks", std::move(block_list)}};
}

TextaiPrefsRequest TextaiPrefsRequest::from_json(const Json& body) {
  Json problems = Json::array();
  FieldReader in(body, Json::array({"body"}), problems);
  TextaiPrefsRequest out;
  out.api_key = in.string("api_key", out.api_key);
  out.clear_api_key = in.boolean("clear_api_key", out.clear_api_key);
  out.base_url = in.string("base_url", out.base_url);
  out.model_id = in.string("model_id", out.model_id);
  out.llm_provider = in.string("llm_provider", out.llm_provider);
  out.external_provider = in.string("external_provider", out.external_provider);
  out.onboard_textai_variant = in.string("onboard_textai_variant", out.onboard_textai_variant);
  if (body.is_object()) {
    const auto consent = body.find("external_sharing_consent");
    if (consent != body.end() && !consent->is_null()) {
      if (consent->is_boolean()) {
        out.external_sharing_consent = consent->get<bool>();
      } else {
        problems.push_back(field_reader::problem(Json::array({"body", "external_sharing_consent"}),
                                                 "Input should be a valid boolean", "bool_type"));
      }
    }
  }
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return out;
}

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

TranscriptEditAnalysisRequest TranscriptEditAnalysisRequest::from_json(const Json& body) {
  Json problems = Json::array();
  FieldReader in(body, Json::array({"body"}), problems);
  TranscriptEditAnalysisRequest out;
  out.text = in.required_string("text", {.min = 1, .max = std::nullopt});
  out.language = in.optional_string("language");
  out.segment_count = in.model_list<Segment>("segments", read_segment, false).size();
  out.timing_unit_count = optional_list_size(body, "timing_units", problems);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return out;
}

VoiceNameSuggestionRequest VoiceNameSuggestionRequest::from_json(const Json& body) {
  return parse<VoiceNameSuggestionRequest>(body, [](FieldReader& in) {
    VoiceNameSuggestionRequest out;
    out.sample_text = in.required_string("sample_text", {.min = 1, .max = std::nullopt});
    out.language = in.optional_string("language");
    return out;
  });
}

}  // namespace ondara::sidecar::textai_forms
