/*
 * Carries the text AI settings, connection tests, script analysis, transcript edit suggestions and
 * voice name suggestions between JSON and structs. Replies enter through fromJson, where nested
 * lists are decoded by the codec and absent optional keys either stay absent or take a default.
 * Requests leave through toJson. For transcript edits, makeTranscriptEditAnalysisRequest first
 * reduces a transcript to the fields the request sends, and the suggestions that come back refer
 * to segments and units by id.
 */
#include "core/api/textai_records.hpp"

namespace ondara::core {
namespace {

// An absent key gives an empty list, so callers can loop without a presence check but cannot tell
// "not sent" from "sent empty".
template <class T>
QList<T> listOrEmpty(const codec::Value& v, const char* key) {
  return v.optional<QList<T>>(key).value_or(QList<T>{});
}

QMap<QString, LLMProviderConfigResponse> decodeProviderConfigs(const codec::Value& v) {
  QMap<QString, LLMProviderConfigResponse> out;
  codec::Value member = v["external_provider_configs"];
  if (member.isAbsent()) return out;
  // Checked before the loop because items() would also walk an array, giving its indexes as keys.
  member.requireObject();
  for (const auto& [key, item] : member.json().items()) {
    // The entry is looked up again through the codec value instead of using the raw JSON item,
    // since as() belongs to the codec value. The map ends up sorted by provider key, not in the
    // order of the reply.
    out.insert(QString::fromStdString(key), member[key.c_str()].as<LLMProviderConfigResponse>());
  }
  return out;
}

// Keeps the id, times and text of each segment in their order and leaves out whatever else a
// segment holds. It serves both the segments and the finer timing units, which share one type.
QList<TranscriptEditAnalysisSegmentRequest> reduced(const QList<TranscriptSegment>& segments) {
  QList<TranscriptEditAnalysisSegmentRequest> out;
  out.reserve(segments.size());
  for (const auto& s : segments) out.append({s.id, s.start, s.end, s.text});
  return out;
}

}  // namespace

TranscriptEditAnalysisRequest makeTranscriptEditAnalysisRequest(const TranscriptResult& t) {
  return {t.text,
          t.language,
          t.durationSeconds,
          t.timestampGranularity,
          reduced(t.segments),
          reduced(t.timingUnits.value_or(t.segments))};
}

LLMProviderConfigResponse LLMProviderConfigResponse::fromJson(const codec::Value& v) {
  // "configured" is read as a string, not as a bool. Consent to external sharing counts as refused
  // when the key is absent.
  return {v.required<QString>("api_key"), v.required<QString>("base_url"),
          v.required<QString>("model_id"), v.required<QString>("configured"),
          v.optional<bool>("external_sharing_consent").value_or(false)};
}

TextAIPrefsResponse TextAIPrefsResponse::fromJson(const codec::Value& v) {
  TextAIPrefsResponse r;
  r.apiKey = v.required<QString>("api_key");
  r.baseURL = v.required<QString>("base_url");
  r.modelID = v.required<QString>("model_id");
  r.configured = v.required<QString>("configured");
  r.externalSharingConsent = v.optional<bool>("external_sharing_consent").value_or(false);
  // The fallback is the value the freshly built r already has, so the defaults for the provider
  // names and the variant stay in the struct's definition. These reads therefore need r to be
  // default-constructed and these members not yet changed.
  r.llmProvider = v.optional<QString>("llm_provider").value_or(r.llmProvider);
  r.externalProvider = v.optional<QString>("external_provider").value_or(r.externalProvider);
  r.externalProviderConfigs = decodeProviderConfigs(v);
  r.onboardTextAIVariant =
      v.optional<QString>("onboard_textai_variant").value_or(r.onboardTextAIVariant);
  return r;
}

LLMTestResponse LLMTestResponse::fromJson(const codec::Value& v) {
  // Only the success flag is required, so a reply without any error or preview text still decodes,
  // and a failed test may come without an error.
  return {v.required<bool>("success"),
          v.optional<QString>("error"),
          v.optional<QString>("error_code"),
          v.optional<QString>("model_id"),
          v.optional<QString>("response_preview"),
          v.optional<QString>("llm_provider"),
          v.optional<QString>("test_prompt")};
}

SpeechScriptAnalysisSpeaker SpeechScriptAnalysisSpeaker::fromJson(const codec::Value& v) {
  return {v.required<QString>("id"), v.required<QString>("display_name"),
          v.required<QString>("role_kind")};
}

SpeechScriptAnalysisBlock SpeechScriptAnalysisBlock::fromJson(const codec::Value& v) {
  // The speaker id is stored as it comes; no check is made here that it names an entry of the
  // speakers list.
  return {v.required<QString>("id"), v.required<QString>("speaker_id"),
          v.required<QString>("text")};
}

SpeechScriptAnalysisResponse SpeechScriptAnalysisResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("schema_version"), v.required<QString>("source"),
          v.required<QList<SpeechScriptAnalysisSpeaker>>("speakers"),
          v.required<QList<SpeechScriptAnalysisBlock>>("blocks")};
}

nlohmann::json TranscriptEditAnalysisSegmentRequest::toJson() const {
  return codec::ObjectWriter()
      .set("id", id)
      .set("start", start)
      .set("end", end)
      .set("text", text)
      .take();
}

nlohmann::json TranscriptEditAnalysisRequest::toJson() const {
  return codec::ObjectWriter()
      .set("text", text)
      .setOptional("language", language)
      .set("duration_seconds", durationSeconds)
      .setOptional("timestamp_granularity", timestampGranularity)
      .set("segments", segments)
      .set("timing_units", timingUnits)
      .take();
}

TranscriptEditCandidateSpan TranscriptEditCandidateSpan::fromJson(const codec::Value& v) {
  // The unit ids are required in a span, whereas a deletion candidate or a suggestion without them
  // gets an empty list.
  return {v.required<double>("start"), v.required<double>("end"), v.required<QString>("text"),
          v.required<QList<qint64>>("matched_unit_ids")};
}

TranscriptEditDeletionCandidate TranscriptEditDeletionCandidate::fromJson(const codec::Value& v) {
  TranscriptEditDeletionCandidate c;
  c.deleteText = v.required<QString>("delete_text");
  c.start = v.required<double>("start");
  c.end = v.required<double>("end");
  c.text = v.required<QString>("text");
  c.matchedUnitIDs = listOrEmpty<qint64>(v, "matched_unit_ids");
  c.spans = listOrEmpty<TranscriptEditCandidateSpan>(v, "spans");
  c.diagnostics = listOrEmpty<QString>(v, "diagnostics");
  c.score = v.required<qint64>("score");
  // A candidate that does not say otherwise is neither selected nor acceptable, so missing flags
  // never mark text for deletion.
  c.selected = v.optional<bool>("selected").value_or(false);
  c.acceptable = v.optional<bool>("acceptable").value_or(false);
  c.afterText = v.optional<QString>("after_text");
  return c;
}

// Lists that are absent become empty, while absent single texts and the confidence stay absent, so
// a confidence of 0 remains distinct from none. Each deletion candidate has its own spans, apart
// from the candidate spans of the suggestion itself.
TranscriptEditSuggestion TranscriptEditSuggestion::fromJson(const codec::Value& v) {
  TranscriptEditSuggestion s;
  s.id = v.required<QString>("id");
  s.kind = v.required<QString>("kind");
  s.action = v.required<QString>("action");
  s.segmentIDs = listOrEmpty<qint64>(v, "segment_ids");
  s.matchedUnitIDs = listOrEmpty<qint64>(v, "matched_unit_ids");
  s.ambiguousMatch = v.optional<bool>("ambiguous_match").value_or(false);
  s.candidateSpans = listOrEmpty<TranscriptEditCandidateSpan>(v, "candidate_spans");
  s.deletionCandidates = listOrEmpty<TranscriptEditDeletionCandidate>(v, "deletion_candidates");
  s.diagnostics = listOrEmpty<QString>(v, "diagnostics");
  s.start = v.required<double>("start");
  s.end = v.required<double>("end");
  s.text = v.required<QString>("text");
  s.deleteText = v.optional<QString>("delete_text");
  s.contextBefore = v.optional<QString>("context_before");
  s.contextAfter = v.optional<QString>("context_after");
  s.keepText = v.optional<QString>("keep_text");
  s.reason = v.required<QString>("reason");
  s.confidence = v.optional<double>("confidence");
  // Unlike the other flags this one defaults to true: a suggestion that leaves it out is marked as
  // needing review, and only an explicit false lifts that.
  s.needsReview = v.optional<bool>("needs_review").value_or(true);
  return s;
}

TranscriptEditSuggestionResponse TranscriptEditSuggestionResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("schema_version"), v.required<QString>("source"),
          v.required<QList<TranscriptEditSuggestion>>("suggestions")};
}

nlohmann::json VoiceNameSuggestionRequest::toJson() const {
  // The optional members go through setOptional and the others through set, so the style tags and
  // excluded names are written even when their lists are empty.
  return codec::ObjectWriter()
      .set("instructions", instructions)
      .set("sample_text", sampleText)
      .setOptional("language", language)
      .setOptional("gender", gender)
      .set("style_tags", styleTags)
      .setOptional("fallback_name", fallbackName)
      .set("excluded_names", excludedNames)
      .take();
}

VoiceNameSuggestionResponse VoiceNameSuggestionResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("schema_version"), v.required<QString>("source"),
          v.required<QList<QString>>("names")};
}

}  // namespace ondara::core
