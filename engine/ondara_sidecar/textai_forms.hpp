/*
 * Plain value records that sit between the routes' JSON and the text-AI tasks. A request enters
 * through its static `from_json`, which applies the limits; a record filled in by hand skips them.
 * The member initialisers of the configuration update and the language test double as the defaults
 * for omitted members, so editing one changes what a shorter body means.
 */
#pragma once
// Request and response records of the text-AI routes. Bodies are read strictly (see
// support/field_reader): a failure raises OndaraError 422 "invalid_request".

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/textai_prefs.hpp"

namespace ondara::sidecar::textai_forms {

using Json = nlohmann::ordered_json;

struct SpeechScriptAnalysisRequest {
  std::string text{};  // 1 to 20000 characters
  std::optional<std::string> language{};

  static SpeechScriptAnalysisRequest from_json(const Json& body);
};

struct SpeechScriptAnalysisSpeaker {
  std::string id;
  std::string display_name;
  // Differs from `normalize_role_kind`, which turns an unrecognised role into "unknown": this
  // value stays only where no role is assigned.
  std::string role_kind = "character";
};

struct SpeechScriptAnalysisBlock {
  std::string id;
  std::string speaker_id;
  std::string text;
};

struct SpeechScriptAnalysisResponse {
  // Preset along with `source`, so code that builds a response fills in just the speakers and
  // blocks.
  std::string schema_version = "ondara.speech_script_analysis.v1";
  std::string source = "llm_script_analysis";
  std::vector<SpeechScriptAnalysisSpeaker> speakers;
  std::vector<SpeechScriptAnalysisBlock> blocks;

  Json to_json() const;
};

// The configuration update; `save_request()` is what the store takes.
struct TextaiPrefsRequest {
  std::string api_key;
  // An omitted `api_key` also reads as empty, so a request to clear the key travels in this flag.
  bool clear_api_key = false;
  std::string base_url = "https://api.openai.com/v1";
  // Fixed to the "openai" default: a body that names another `external_provider` but no `model_id`
  // still gets this one.
  std::string model_id = textai_prefs::default_external_model_id("openai");
  std::string llm_provider = "external";
  std::string external_provider = "openai";
  std::string onboard_textai_variant = textai_prefs::kDefaultOnboardVariant;
  std::optional<bool> external_sharing_consent{};  // a boolean only

  static TextaiPrefsRequest from_json(const Json& body);
  textai_prefs::SaveRequest save_request() const;
};

struct LLMTestRequest {
  std::string language = "en";

  static LLMTestRequest from_json(const Json& body);
};

// Only what the audit summary reads.
struct TranscriptEditAnalysisRequest {
  std::string text{};
  std::optional<std::string> language{};
  std::size_t segment_count = 0;
  std::size_t timing_unit_count = 0;

  static TranscriptEditAnalysisRequest from_json(const Json& body);
};

struct VoiceNameSuggestionRequest {
  std::string sample_text{};
  std::optional<std::string> language{};

  static VoiceNameSuggestionRequest from_json(const Json& body);
};

}  // namespace ondara::sidecar::textai_forms
