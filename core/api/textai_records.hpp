/*
 * Plain value records that carry text-AI data between the application and the engine's JSON. Types
 * that arrive from the engine have a static fromJson, and types that are sent have a const toJson;
 * no record here has both. Larger answers are built from smaller records, so a response's fromJson
 * yields nested lists of speakers, blocks, spans or suggestions. Defaulted equality compares all
 * members of a record, nested records included, and list order counts. The records hold no shared
 * state, and makeTranscriptEditAnalysisRequest is the one step that turns a transcript into an
 * outgoing request.
 */
#pragma once
// Text-AI configuration, connection test, speech-script analysis, transcript edit
// suggestion and voice-name suggestion records.

#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// The saved settings of one external text-AI provider.
struct LLMProviderConfigResponse {
  QString apiKey;
  QString baseURL;
  QString modelID;
  // "true" when the engine holds a key for the provider (a text, not a boolean).
  QString configured;
  // Starts as false, so a record built without a consent value reads as not consented.
  bool externalSharingConsent = false;

  // The match is exact and case-sensitive: "True", "1" and the empty default all give false.
  bool isConfigured() const { return configured == QLatin1String("true"); }
  // TextAIPrefsResponse needs this operator too, since its own defaulted equality compares the map
  // of these records.
  bool operator==(const LLMProviderConfigResponse&) const = default;
  static LLMProviderConfigResponse fromJson(const codec::Value& value);
};

// The engine's text-AI configuration; API keys come masked unless secrets were asked for.
struct TextAIPrefsResponse {
  QString apiKey;
  QString baseURL;
  QString modelID;
  QString configured;
  bool externalSharingConsent = false;
  // With these defaults a freshly built record gives isLocal() false, and isConfigured() is false
  // as well because configured starts empty.
  QString llmProvider = QStringLiteral("external");
  QString externalProvider = QStringLiteral("openai");
  QMap<QString, LLMProviderConfigResponse> externalProviderConfigs;
  QString onboardTextAIVariant = QStringLiteral("mlx-community/Qwen3.5-2B-MLX-4bit");

  bool isConfigured() const { return configured == QLatin1String("true"); }
  // Any text other than exactly "local" counts as not local, an empty or unknown value included.
  bool isLocal() const { return llmProvider == QLatin1String("local"); }
  // The key texts take part in the comparison, so a masked and an unmasked copy of the same
  // configuration are unequal.
  bool operator==(const TextAIPrefsResponse&) const = default;
  static TextAIPrefsResponse fromJson(const codec::Value& value);
};

// A default-built result reads as a failed test with no details. The optional texts keep "not
// given" apart from "given but empty".
struct LLMTestResponse {
  bool success = false;
  std::optional<QString> error;
  std::optional<QString> errorCode;
  std::optional<QString> modelID;
  std::optional<QString> responsePreview;
  std::optional<QString> llmProvider;
  std::optional<QString> testPrompt;

  bool operator==(const LLMTestResponse&) const = default;
  static LLMTestResponse fromJson(const codec::Value& value);
};

struct SpeechScriptAnalysisSpeaker {
  QString id;
  QString displayName;
  QString roleKind;

  bool operator==(const SpeechScriptAnalysisSpeaker&) const = default;
  static SpeechScriptAnalysisSpeaker fromJson(const codec::Value& value);
};

// speakerID is plain text; the type does not enforce that a speaker with that id stands in the
// response's speakers list.
struct SpeechScriptAnalysisBlock {
  QString id;
  QString speakerID;
  QString text;

  bool operator==(const SpeechScriptAnalysisBlock&) const = default;
  static SpeechScriptAnalysisBlock fromJson(const codec::Value& value);
};

struct SpeechScriptAnalysisResponse {
  QString schemaVersion;
  QString source;
  QList<SpeechScriptAnalysisSpeaker> speakers;
  QList<SpeechScriptAnalysisBlock> blocks;

  bool operator==(const SpeechScriptAnalysisResponse&) const = default;
  static SpeechScriptAnalysisResponse fromJson(const codec::Value& value);
};

// One segment or timing unit sent for transcript edit analysis.
struct TranscriptEditAnalysisSegmentRequest {
  qint64 id = 0;
  double start = 0;
  double end = 0;
  QString text;

  bool operator==(const TranscriptEditAnalysisSegmentRequest&) const = default;
  nlohmann::json toJson() const;
};

// Both lists are plain, not optional, so "no timing units" and "an empty list" look the same here.
// The fallback must therefore be settled while the request is filled: three segments and no unit
// list give 3 and 3 entries, three segments and a present but empty unit list give 3 and 0.
struct TranscriptEditAnalysisRequest {
  QString text;
  std::optional<QString> language;
  double durationSeconds = 0;
  std::optional<QString> timestampGranularity;
  QList<TranscriptEditAnalysisSegmentRequest> segments;
  QList<TranscriptEditAnalysisSegmentRequest> timingUnits;

  bool operator==(const TranscriptEditAnalysisRequest&) const = default;
  nlohmann::json toJson() const;
};

// The analysis request of a transcript: segments reduced to id, times and text; the timing units
// fall back to the segments only when the transcript has no timing-unit list.
TranscriptEditAnalysisRequest makeTranscriptEditAnalysisRequest(const TranscriptResult& transcript);

struct TranscriptEditCandidateSpan {
  double start = 0;
  double end = 0;
  QString text;
  QList<qint64> matchedUnitIDs;

  bool operator==(const TranscriptEditCandidateSpan&) const = default;
  static TranscriptEditCandidateSpan fromJson(const codec::Value& value);
};

// The candidate has its own times, text and unit ids besides those of its spans, and nothing in
// the type keeps the two in step. Both flags start as false, so a default-built candidate is
// neither selected nor acceptable.
struct TranscriptEditDeletionCandidate {
  QString deleteText;
  double start = 0;
  double end = 0;
  QString text;
  QList<qint64> matchedUnitIDs;
  QList<TranscriptEditCandidateSpan> spans;
  QList<QString> diagnostics;
  qint64 score = 0;
  bool selected = false;
  bool acceptable = false;
  std::optional<QString> afterText;

  bool operator==(const TranscriptEditDeletionCandidate&) const = default;
  static TranscriptEditDeletionCandidate fromJson(const codec::Value& value);
};

struct TranscriptEditSuggestion {
  QString id;
  QString kind;
  QString action;
  QList<qint64> segmentIDs;
  QList<qint64> matchedUnitIDs;
  bool ambiguousMatch = false;
  QList<TranscriptEditCandidateSpan> candidateSpans;
  QList<TranscriptEditDeletionCandidate> deletionCandidates;
  QList<QString> diagnostics;
  double start = 0;
  double end = 0;
  QString text;
  std::optional<QString> deleteText;
  std::optional<QString> contextBefore;
  std::optional<QString> contextAfter;
  std::optional<QString> keepText;
  QString reason;
  // An absent confidence is distinct from a confidence of 0.
  std::optional<double> confidence;
  // Starts as true, unlike the other flags here, so a suggestion built without this value asks for
  // review.
  bool needsReview = true;

  bool operator==(const TranscriptEditSuggestion&) const = default;
  static TranscriptEditSuggestion fromJson(const codec::Value& value);
};

// The answer of both the transcript edit analysis and the silence analysis.
struct TranscriptEditSuggestionResponse {
  QString schemaVersion;
  QString source;
  QList<TranscriptEditSuggestion> suggestions;

  bool operator==(const TranscriptEditSuggestionResponse&) const = default;
  static TranscriptEditSuggestionResponse fromJson(const codec::Value& value);
};

// Order matters when two requests are compared: the same style tags or excluded names in another
// order make them unequal.
struct VoiceNameSuggestionRequest {
  QString instructions;
  QString sampleText;
  std::optional<QString> language;
  std::optional<QString> gender;
  QList<QString> styleTags;
  std::optional<QString> fallbackName;
  QList<QString> excludedNames;

  bool operator==(const VoiceNameSuggestionRequest&) const = default;
  nlohmann::json toJson() const;
};

struct VoiceNameSuggestionResponse {
  QString schemaVersion;
  QString source;
  QList<QString> names;

  bool operator==(const VoiceNameSuggestionResponse&) const = default;
  static VoiceNameSuggestionResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
