#pragma once
// Request and response records of the text-AI routes. Bodies are read strictly (see
// support/field_reader): a failure raises OndaraError 422 "invalid_request". Undeclared keys are
// dropped; lengths count code points; `to_json` writes every field in declaration order with
// absent values as null.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/text_ai/textai_prefs.hpp"

namespace ondara::sidecar::textai_forms {

using Json = nlohmann::ordered_json;

struct SpeechScriptAnalysisRequest {
  std::string text{};  // 1 to 20000 characters
  std::optional<std::string> language{};

  static SpeechScriptAnalysisRequest from_json(const Json& body);
  Json to_json() const;
  bool operator==(const SpeechScriptAnalysisRequest&) const = default;
};

struct SpeechScriptAnalysisSpeaker {
  std::string id{};
  std::string display_name{};
  std::string role_kind = "character";

  Json to_json() const;
};

struct SpeechScriptAnalysisBlock {
  std::string id{};
  std::string speaker_id{};
  std::string text{};

  Json to_json() const;
};

struct SpeechScriptAnalysisResponse {
  std::string schema_version = "ondara.speech_script_analysis.v1";
  std::string source = "llm_script_analysis";
  std::vector<SpeechScriptAnalysisSpeaker> speakers{};
  std::vector<SpeechScriptAnalysisBlock> blocks{};

  Json to_json() const;
};

// The configuration update; `save_request()` is what the store takes.
struct TextaiPrefsRequest {
  std::string api_key{};
  bool clear_api_key = false;  // also the lenient forms: 1, 0, "yes", "no", "true"...
  // Both computed for every record built without the key, from the "openai" defaults of the
  // settings; they do not follow `external_provider`.
  std::string base_url = textai_prefs::default_external_base_url("openai");
  std::string model_id = textai_prefs::default_external_model_id("openai");
  std::string llm_provider = "external";
  std::string external_provider = "openai";
  std::string onboard_textai_variant = textai_prefs::kDefaultOnboardVariant;
  std::optional<bool> external_sharing_consent{};  // a JSON boolean or null only

  static TextaiPrefsRequest from_json(const Json& body);
  textai_prefs::SaveRequest save_request() const;
  bool operator==(const TextaiPrefsRequest&) const = default;
};

struct LLMTestRequest {
  std::string language = "en";

  static LLMTestRequest from_json(const Json& body);
  Json to_json() const;
  bool operator==(const LLMTestRequest&) const = default;
};

// One timed piece of a transcript: a segment or a finer timing unit.
struct TranscriptEditAnalysisSegmentRequest {
  std::int64_t id = 0;  // 64 bits: an id past that range is refused, not read
  double start = 0.0;
  double end = 0.0;
  std::string text{};  // 1 to 4000 characters

  static TranscriptEditAnalysisSegmentRequest from_json(const Json& body);
  Json to_json() const;
  bool operator==(const TranscriptEditAnalysisSegmentRequest&) const = default;
};

struct TranscriptEditAnalysisRequest {
  std::string text{};  // 1 to 40000 characters
  std::optional<std::string> language{};
  std::optional<double> duration_seconds{};  // at least 0
  std::optional<std::string> timestamp_granularity{};
  std::vector<TranscriptEditAnalysisSegmentRequest> segments{};  // 1 to 4000 items
  std::optional<std::vector<TranscriptEditAnalysisSegmentRequest>> timing_units{};  // <= 12000

  static TranscriptEditAnalysisRequest from_json(const Json& body);
  Json to_json() const;
  bool operator==(const TranscriptEditAnalysisRequest&) const = default;
};

struct TranscriptEditCandidateSpan {
  double start = 0.0;
  double end = 0.0;
  std::string text{};
  std::vector<std::int64_t> matched_unit_ids{};

  Json to_json() const;
  bool operator==(const TranscriptEditCandidateSpan&) const = default;
};

struct TranscriptEditDeletionCandidate {
  std::string delete_text{};
  double start = 0.0;
  double end = 0.0;
  std::string text{};
  std::vector<std::int64_t> matched_unit_ids{};
  std::vector<TranscriptEditCandidateSpan> spans{};
  std::vector<std::string> diagnostics{};
  std::int64_t score = 0;  // at most 100, higher is better
  bool selected = false;
  bool acceptable = false;
  std::optional<std::string> after_text{};

  Json to_json() const;
  bool operator==(const TranscriptEditDeletionCandidate&) const = default;
};

struct TranscriptEditSuggestion {
  std::string id{};
  std::string kind = "other";
  std::string action = "remove";
  std::vector<std::int64_t> segment_ids{};
  std::vector<std::int64_t> matched_unit_ids{};
  bool ambiguous_match = false;
  std::vector<TranscriptEditCandidateSpan> candidate_spans{};
  std::vector<TranscriptEditDeletionCandidate> deletion_candidates{};
  std::vector<std::string> diagnostics{};
  double start = 0.0;
  double end = 0.0;
  std::string text{};
  std::optional<std::string> delete_text{};
  std::optional<std::string> context_before{};
  std::optional<std::string> context_after{};
  std::optional<std::string> keep_text{};
  std::string reason{};
  std::optional<double> confidence{};
  bool needs_review = true;

  Json to_json() const;
  bool operator==(const TranscriptEditSuggestion&) const = default;
};

struct TranscriptEditAnalysisResponse {
  std::string schema_version = "ondara.transcript_edit_suggestions.v1";
  std::string source = "llm_transcript_edit_analysis";
  std::vector<TranscriptEditSuggestion> suggestions{};

  Json to_json() const;
};

struct VoiceNameSuggestionRequest {
  std::string instructions{};  // at most 2000 characters
  std::string sample_text{};   // at most 1000 characters
  std::optional<std::string> language{};
  std::optional<std::string> gender{};
  std::vector<std::string> style_tags{};  // at most 12 items
  std::optional<std::string> fallback_name{};
  std::vector<std::string> excluded_names{};  // at most 20 items

  static VoiceNameSuggestionRequest from_json(const Json& body);
  Json to_json() const;
  bool operator==(const VoiceNameSuggestionRequest&) const = default;
};

// Built only with both a source and names; there is no empty answer.
struct VoiceNameSuggestionResponse {
  VoiceNameSuggestionResponse(std::string source_value, std::vector<std::string> names_value)
      : source(std::move(source_value)), names(std::move(names_value)) {}

  std::string schema_version = "ondara.voice_name_suggestions.v1";
  std::string source;  // "llm" or "fallback"
  std::vector<std::string> names;

  Json to_json() const;
};

}  // namespace ondara::sidecar::textai_forms
