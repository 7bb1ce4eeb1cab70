/*
 * Implements the records that the display state is made of: their comparison, their stored words
 * and JSON form, and the questions a queue item answers about itself. Equality goes field by field
 * through tuples of references, so a queue item compares its request, results and pending
 * submission by value as well. The word tables and the draft's JSON are written and read by paired
 * functions that must stay in step. Nothing here keeps changing state; the one shared object is a
 * constant set of defaults.
 */
#include "core/viewmodel/display_records.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/api/value_equality.hpp"

namespace ondara::core {
namespace {

// Serves both directions, so each status and each word may appear only once: the first match wins.
// A new status needs a row and a larger array size; a size larger than the number of rows would
// leave an entry with a null word.
constexpr std::array<std::pair<SpeechGenerationQueueStatus, const char*>, 8> kStatusWords{{
    {SpeechGenerationQueueStatus::queued, "queued"},
    {SpeechGenerationQueueStatus::loadingModel, "loading_model"},
    {SpeechGenerationQueueStatus::generating, "generating"},
    {SpeechGenerationQueueStatus::streamingPreview, "streaming_preview"},
    {SpeechGenerationQueueStatus::finalizing, "finalizing"},
    {SpeechGenerationQueueStatus::completed, "completed"},
    {SpeechGenerationQueueStatus::failed, "failed"},
    {SpeechGenerationQueueStatus::canceled, "canceled"},
}};

// Seconds from the Unix epoch to 2001-01-01 UTC, the reference date of saved dates.
constexpr double kReferenceDateOffset = 978'307'200.0;

}  // namespace

// Writes the date as seconds from 2001, with the milliseconds as a fraction: 978307201500 ms since
// the Unix epoch becomes 978307201.5 - 978307200 = 1.5. Earlier dates come out negative.
// fromJson() must undo exactly this and use the same keys.
nlohmann::json VoiceDesignDraft::toJson() const {
  return codec::ObjectWriter()
      .set("suggestedName", suggestedName)
      .set("summary", summary)
      .set("sampleText", sampleText)
      .set("designText", designText)
      .set("originModelID", originModelID)
      .set("languages", languages)
      .set("generatedAt", generatedAt.toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset)
      .take();
}

// The reverse of toJson(). Every field is read as required, so a field added here also asks for it
// in drafts that were saved without it.
VoiceDesignDraft VoiceDesignDraft::fromJson(const codec::Value& value) {
  value.requireObject();
  VoiceDesignDraft draft;
  draft.suggestedName = value.required<QString>("suggestedName");
  draft.summary = value.required<QString>("summary");
  draft.sampleText = value.required<QString>("sampleText");
  draft.designText = value.required<QString>("designText");
  draft.originModelID = value.required<QString>("originModelID");
  draft.languages = value.required<QList<QString>>("languages");
  // Shifts back to the Unix epoch before scaling: 1.5 gives 978307201.5 s, that is 978307201500
  // ms.
  const double milliseconds =
      (value.required<double>("generatedAt") + kReferenceDateOffset) * 1000.0;
  // Within a million years either way of the epoch.
  if (!(std::abs(milliseconds) < 3.2e19 / 1000.0)) value["generatedAt"].fail("date out of range");
  // The range check above is a negated "less than", so NaN is rejected too, and it keeps the value
  // far inside what a 64-bit integer holds, which llround() needs. Rounding rather than cutting
  // off matters because a fraction such as 0.001 is not exact in binary and could otherwise lose a
  // millisecond.
  draft.generatedAt = QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), Qt::UTC);
  return draft;
}

// A value without a row in the table gives an empty string, which the reverse lookup does not
// accept as a status.
QString rawWord(SpeechGenerationQueueStatus status) {
  for (const auto& [value, word] : kStatusWords) {
    if (value == status) return QString::fromLatin1(word);
  }
  return {};
}

// The match is exact and case-sensitive: "completed" is found, "Completed" gives none.
std::optional<SpeechGenerationQueueStatus> speechGenerationQueueStatusFromRawWord(
    const QString& word) {
  for (const auto& [value, text] : kStatusWords) {
    if (word == QLatin1String(text)) return value;
  }
  return std::nullopt;
}

// Everything but scriptBlocks becomes "standard", so a third mode would silently be written as
// "standard" until it gets a case of its own here and in the reverse function.
QString rawWord(SpeechGenerationQueueDisplayMode mode) {
  return mode == SpeechGenerationQueueDisplayMode::scriptBlocks ? QStringLiteral("script_blocks")
                                                                : QStringLiteral("standard");
}

// An unknown word gives none and not the standard mode, which leaves the fallback to the caller.
std::optional<SpeechGenerationQueueDisplayMode> speechGenerationQueueDisplayModeFromRawWord(
    const QString& word) {
  if (word == QLatin1String("standard")) return SpeechGenerationQueueDisplayMode::standard;
  if (word == QLatin1String("script_blocks")) {
    return SpeechGenerationQueueDisplayMode::scriptBlocks;
  }
  return std::nullopt;
}

// The lambda names the compared fields once and is applied to both sides. A field missing from the
// tie is ignored, so two records that differ only there count as equal; the other comparisons here
// follow the same rule.
bool SpeechScriptSpeaker::operator==(const SpeechScriptSpeaker& other) const {
  const auto fields = [](const SpeechScriptSpeaker& r) {
    return std::tie(r.id, r.displayName, r.roleKind, r.voiceID, r.voiceAssetID);
  };
  return sameFields(fields(*this), fields(other));
}

// Includes the content revision, so a block with the same text but another revision is a different
// value.
bool SpeechScriptBlock::operator==(const SpeechScriptBlock& other) const {
  const auto fields = [](const SpeechScriptBlock& r) {
    return std::tie(r.id, r.speakerID, r.text, r.contentRevision);
  };
  return sameFields(fields(*this), fields(other));
}

SpeechGenerationContext::SpeechGenerationContext(QString inputText, QString processedInputText,
                                                 QString modelID, QString voiceID,
                                                 std::optional<QString> voiceAssetID,
                                                 std::optional<QString> speechLanguage,
                                                 std::optional<QString> voiceGender)
    : inputText(std::move(inputText)),
      processedInputText(std::move(processedInputText)),
      modelID(std::move(modelID)),
      voiceID(std::move(voiceID)),
      voiceAssetID(std::move(voiceAssetID)),
      speechLanguage(std::move(speechLanguage)),
      voiceGender(std::move(voiceGender)) {}

bool SpeechGenerationContext::operator==(const SpeechGenerationContext& other) const {
  const auto fields = [](const SpeechGenerationContext& r) {
    return std::tie(r.inputText, r.processedInputText, r.modelID, r.voiceID, r.voiceAssetID,
                    r.speechLanguage, r.voiceGender);
  };
  return sameFields(fields(*this), fields(other));
}

bool SpeechGenerationRequestSnapshot::operator==(
    const SpeechGenerationRequestSnapshot& other) const {
  const auto fields = [](const SpeechGenerationRequestSnapshot& r) {
    return std::tie(r.input, r.processedInput, r.instructions, r.blockID, r.blockRevision,
                    r.speakerID, r.speakerDisplayName, r.modelID, r.modelRef, r.voiceID,
                    r.voiceAssetID, r.voiceDisplayName, r.speed, r.temperature, r.topP,
                    r.repetitionPenalty, r.steps, r.cfgScale, r.pace, r.exaggeration, r.language,
                    r.voiceGender);
  };
  return sameFields(fields(*this), fields(other));
}

// The display name falls back to the voice id: voice "af_heart" without a name is shown as
// "af_heart". The fallback reads `this->voiceID` because the parameter of that name has already
// been moved from, and so relies on `voiceID` being declared before `voiceDisplayName`. Only an
// absent name is replaced; a present but empty one is kept.
SpeechGenerationRequestSnapshot::SpeechGenerationRequestSnapshot(
    QString input, std::optional<QString> processedInput, std::optional<QString> instructions,
    std::optional<QString> blockID, std::optional<qint64> blockRevision,
    std::optional<QString> speakerID, std::optional<QString> speakerDisplayName, QString modelID,
    std::optional<QString> modelRef, QString voiceID, std::optional<QString> voiceAssetID,
    std::optional<QString> voiceDisplayName, double speed, std::optional<double> temperature,
    std::optional<double> topP, std::optional<double> repetitionPenalty,
    std::optional<qint64> steps, std::optional<double> cfgScale, std::optional<double> pace,
    std::optional<double> exaggeration, std::optional<QString> language,
    std::optional<QString> voiceGender)
    : input(std::move(input)),
      processedInput(std::move(processedInput)),
      instructions(std::move(instructions)),
      blockID(std::move(blockID)),
      blockRevision(blockRevision),
      speakerID(std::move(speakerID)),
      speakerDisplayName(std::move(speakerDisplayName)),
      modelID(std::move(modelID)),
      modelRef(std::move(modelRef)),
      voiceID(std::move(voiceID)),
      voiceAssetID(std::move(voiceAssetID)),
      voiceDisplayName(voiceDisplayName ? std::move(*voiceDisplayName) : this->voiceID),
      speed(speed),
      temperature(temperature),
      topP(topP),
      repetitionPenalty(repetitionPenalty),
      steps(steps),
      cfgScale(cfgScale),
      pace(pace),
      exaggeration(exaggeration),
      language(std::move(language)),
      voiceGender(std::move(voiceGender)) {}

// Does not take the script retry request, the pending submission or its base URL; these keep their
// defaults until someone sets them on the finished item.
SpeechGenerationQueueItem::SpeechGenerationQueueItem(
    QString id, SpeechGenerationQueueStatus status, SpeechGenerationQueueDisplayMode displayMode,
    bool allowsPreviewAutoplay, SpeechGenerationRequestSnapshot request,
    std::optional<QString> jobID, std::optional<QString> requestID, std::optional<double> progress,
    std::optional<SpeechResult> speechResult, std::optional<SpeechSegmentResult> speechSegments,
    std::optional<QString> historyID, std::optional<QString> errorCode,
    std::optional<QString> errorMessage, QDateTime createdAt, QDateTime updatedAt)
    : id(std::move(id)),
      status(status),
      displayMode(displayMode),
      allowsPreviewAutoplay(allowsPreviewAutoplay),
      request(std::move(request)),
      jobID(std::move(jobID)),
      requestID(std::move(requestID)),
      progress(progress),
      speechResult(std::move(speechResult)),
      speechSegments(std::move(speechSegments)),
      historyID(std::move(historyID)),
      errorCode(std::move(errorCode)),
      errorMessage(std::move(errorMessage)),
      createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)) {}

// Also covers the three fields the constructor leaves out and both dates, so an item whose only
// difference is `updatedAt` is unequal.
bool SpeechGenerationQueueItem::operator==(const SpeechGenerationQueueItem& other) const {
  const auto fields = [](const SpeechGenerationQueueItem& r) {
    return std::tie(r.id, r.status, r.displayMode, r.allowsPreviewAutoplay, r.request, r.jobID,
                    r.requestID, r.progress, r.speechResult, r.speechSegments, r.historyID,
                    r.scriptRetryRequest, r.pendingScriptSubmission,
                    r.pendingScriptSubmissionBaseURL, r.errorCode, r.errorMessage, r.createdAt,
                    r.updatedAt);
  };
  return sameFields(fields(*this), fields(other));
}

// The single result comes first and the merged file of a segmented one second. A result whose
// artifact has no id does not end the search; it falls through to the merged artifact.
std::optional<QString> SpeechGenerationQueueItem::primaryArtifactID() const {
  if (speechResult && speechResult->artifact.id) return speechResult->artifact.id;
  if (speechSegments && speechSegments->mergedArtifact) return speechSegments->mergedArtifact->id;
  return std::nullopt;
}

// Follows the same order as primaryArtifactID() but decides on its own: if the single result has
// an id but no path, the id comes from it and the path from the merged artifact. Do not assume
// that the two describe the same file.
std::optional<QString> SpeechGenerationQueueItem::primaryArtifactPath() const {
  if (speechResult && speechResult->artifact.path) return speechResult->artifact.path;
  if (speechSegments && speechSegments->mergedArtifact) {
    return speechSegments->mergedArtifact->path;
  }
  return std::nullopt;
}

// A segment result with one item counts as ordinary speech; two or more make it segmented.
bool SpeechGenerationQueueItem::isSegmentedSpeech() const {
  return speechSegments && speechSegments->itemsTotal > 1;
}

// True only when the outcome of a script submission is unknown: the item failed with that error
// code, no job id arrived, and the pending submission still holds its idempotency key. A known job
// id rules it out, and so does a missing key. An absent error code compares unequal to the text.
bool SpeechGenerationQueueItem::submissionNeedsConfirmation() const {
  return status == SpeechGenerationQueueStatus::failed &&
         displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks &&
         errorCode == QStringLiteral("speech_job_submission_unknown") && !jobID &&
         pendingScriptSubmission && pendingScriptSubmission->idempotencyKey;
}

// A failed item qualifies in either display mode, including one for which
// submissionNeedsConfirmation() is true, so callers that treat that case apart must test it as
// well. A completed item qualifies only in script-block mode with failed segments: 2 failed out of
// 10 gives true, none failed gives false.
bool SpeechGenerationQueueItem::canRetry() const {
  if (status == SpeechGenerationQueueStatus::failed) return true;
  return status == SpeechGenerationQueueStatus::completed &&
         displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks && speechSegments &&
         speechSegments->itemsFailed > 0;
}

// Built on the first call and shared from then on; C++ makes that first initialization
// thread-safe. The designated initializers must keep the order in which the fields are declared.
// Model and voice belong together, "af_heart" being a Kokoro voice, so change them as a pair.
const AgentManifestSnippetContext& AgentManifestSnippetContext::productDefaults() {
  static const AgentManifestSnippetContext defaults{
      .speechPath = QStringLiteral("/v1/audio/speech"),
      .speechModel = QStringLiteral("kokoro"),
      .speechVoice = QStringLiteral("af_heart"),
      .speechResponseFormat = QStringLiteral("wav"),
      .speechSampleText = QStringLiteral("Hello from Ondara"),
      .transcribePath = QStringLiteral("/v1/audio/transcriptions"),
      .transcribeModel = QStringLiteral("qwen3-asr"),
      .transcribeResponseFormat = QStringLiteral("json"),
      .voiceSwapPath = QStringLiteral("/v1/jobs/audio/voice-conversion"),
      .voiceSwapModel = QStringLiteral("chatterbox-vc"),
  };
  return defaults;
}

// parse() lives with the examples it feeds (core/agent/manifest_snippets.cpp).

}  // namespace ondara::core
