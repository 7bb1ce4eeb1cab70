#pragma once
// Value records the display state holds whose workspaces keep them: the voice-design draft, the
// speech script, the speech generation queue and context, the recent model downloads and the
// agent example values.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/job_status.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::core {

// The current voice-design candidate.
struct VoiceDesignDraft {
  QString suggestedName;
  QString summary;
  QString sampleText;
  QString designText;
  QString originModelID;
  QList<QString> languages;
  QDateTime generatedAt;

  bool operator==(const VoiceDesignDraft&) const = default;
  // A keyed object under the field names; `generatedAt` as seconds since 2001-01-01 UTC.
  nlohmann::json toJson() const;
  // Every key required, no defaults.
  static VoiceDesignDraft fromJson(const codec::Value& value);
};

// A speaker of the multi-speaker script.
struct SpeechScriptSpeaker {
  QString id;
  QString displayName;
  QString roleKind;
  QString voiceID;
  std::optional<QString> voiceAssetID;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechScriptSpeaker& other) const;
};

// A block of the multi-speaker script.
struct SpeechScriptBlock {
  QString id;
  QString speakerID;
  QString text;
  qint64 contentRevision = 0;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechScriptBlock& other) const;
};

// The voice a script speaker is sent with.
struct SpeechScriptVoiceSelection {
  QString voice;
  std::optional<QString> voiceAssetID;
  QString voiceDisplayName;
  std::optional<QString> voiceGender;

  bool operator==(const SpeechScriptVoiceSelection&) const = default;
};

// What the most recent speech generation was made from. Built whole and never changed; the
// fields stay assignable because the display state holds it in a std::optional assigned whole.
struct SpeechGenerationContext {
  // Every field in order.
  SpeechGenerationContext(QString inputText, QString processedInputText, QString modelID,
                          QString voiceID, std::optional<QString> voiceAssetID,
                          std::optional<QString> speechLanguage,
                          std::optional<QString> voiceGender);

  QString inputText;
  QString processedInputText;
  QString modelID;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  std::optional<QString> speechLanguage;
  std::optional<QString> voiceGender;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechGenerationContext& other) const;
};

enum class SpeechGenerationQueueStatus {
  queued,
  loadingModel,
  generating,
  streamingPreview,
  finalizing,
  completed,
  failed,
  canceled
};

// True for completed, failed and canceled.
constexpr bool isTerminal(SpeechGenerationQueueStatus status) {
  return status == SpeechGenerationQueueStatus::completed ||
         status == SpeechGenerationQueueStatus::failed ||
         status == SpeechGenerationQueueStatus::canceled;
}

// The snake_case word of a status, and the status of a word (exact match only).
QString rawWord(SpeechGenerationQueueStatus status);
std::optional<SpeechGenerationQueueStatus> speechGenerationQueueStatusFromRawWord(
    const QString& word);

enum class SpeechGenerationQueueDisplayMode { standard, scriptBlocks };

// "standard" or "script_blocks", and back (exact match only).
QString rawWord(SpeechGenerationQueueDisplayMode mode);
std::optional<SpeechGenerationQueueDisplayMode> speechGenerationQueueDisplayModeFromRawWord(
    const QString& word);

// The frozen request of one generation: generation, retry, reuse and display work from it,
// never from the live selection. The fields are not const: the queue items that hold it live in
// QList, whose values must be default-constructible and assignable.
struct SpeechGenerationRequestSnapshot {
  SpeechGenerationRequestSnapshot() = default;
  // Every field in order; an absent `voiceDisplayName` stores `voiceID`.
  SpeechGenerationRequestSnapshot(
      QString input, std::optional<QString> processedInput, std::optional<QString> instructions,
      std::optional<QString> blockID, std::optional<qint64> blockRevision,
      std::optional<QString> speakerID, std::optional<QString> speakerDisplayName, QString modelID,
      std::optional<QString> modelRef, QString voiceID, std::optional<QString> voiceAssetID,
      std::optional<QString> voiceDisplayName, double speed, std::optional<double> temperature,
      std::optional<double> topP, std::optional<double> repetitionPenalty,
      std::optional<qint64> steps, std::optional<double> cfgScale, std::optional<double> pace,
      std::optional<double> exaggeration, std::optional<QString> language,
      std::optional<QString> voiceGender);

  QString input;
  std::optional<QString> processedInput;
  std::optional<QString> instructions;
  std::optional<QString> blockID;
  std::optional<qint64> blockRevision;
  std::optional<QString> speakerID;
  std::optional<QString> speakerDisplayName;
  QString modelID;
  std::optional<QString> modelRef;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  // Builders go through the constructor above, so a snapshot without a name shows the voice id.
  QString voiceDisplayName;
  double speed = 1.0;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<QString> language;
  std::optional<QString> voiceGender;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechGenerationRequestSnapshot& other) const;
};

// One requested speech generation of the queue. `id` is set when the item is queued and nothing
// changes it afterwards; it is not const because the queue is a QList, whose values must be
// default-constructible and assignable.
struct SpeechGenerationQueueItem {
  SpeechGenerationQueueItem() = default;
  // The fields in order without the three script-submission fields, which start absent.
  SpeechGenerationQueueItem(QString id, SpeechGenerationQueueStatus status,
                            SpeechGenerationQueueDisplayMode displayMode,
                            bool allowsPreviewAutoplay, SpeechGenerationRequestSnapshot request,
                            std::optional<QString> jobID, std::optional<QString> requestID,
                            std::optional<double> progress,
                            std::optional<SpeechResult> speechResult,
                            std::optional<SpeechSegmentResult> speechSegments,
                            std::optional<QString> historyID, std::optional<QString> errorCode,
                            std::optional<QString> errorMessage, QDateTime createdAt,
                            QDateTime updatedAt);

  QString id;
  SpeechGenerationQueueStatus status = SpeechGenerationQueueStatus::queued;
  SpeechGenerationQueueDisplayMode displayMode = SpeechGenerationQueueDisplayMode::standard;
  bool allowsPreviewAutoplay = false;
  SpeechGenerationRequestSnapshot request;
  std::optional<QString> jobID;
  std::optional<QString> requestID;
  std::optional<double> progress;
  std::optional<SpeechResult> speechResult;
  std::optional<SpeechSegmentResult> speechSegments;
  std::optional<QString> historyID;
  std::optional<SpeechSegmentsRequest> scriptRetryRequest;
  std::optional<SpeechSegmentsRequest> pendingScriptSubmission;
  std::optional<QUrl> pendingScriptSubmissionBaseURL;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  QDateTime createdAt;
  QDateTime updatedAt;

  // All eighteen fields; text by canonical equivalence, dates exactly.
  bool operator==(const SpeechGenerationQueueItem& other) const;

  // A failed script item whose submission may have reached the engine: it has no job id yet and
  // still holds the pending request with its idempotency key, so sending it again is safe.
  bool submissionNeedsConfirmation() const;
  // Failed, or a completed script item with failed segments.
  bool canRetry() const;
  // The result artifact's id (path), else the merged segment artifact's id (path); the two are
  // decided independently.
  std::optional<QString> primaryArtifactID() const;
  std::optional<QString> primaryArtifactPath() const;
  // A segment result with more than one segment.
  bool isSegmentedSpeech() const;
};

// One finished download in the model library's list of recent downloads.
struct ModelDownloadHistoryEntry {
  QString id;
  QString modelRef;
  QString displayName;
  ModelLibraryTask task = ModelLibraryTask::speech;
  JobStatus status = JobStatus::completed;
  double progress = 0;
  std::optional<QDateTime> startedAt;
  std::optional<qint64> downloadedBytes;
  std::optional<qint64> totalBytes;
  std::optional<QString> localPath;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  QDateTime completedAt;

  bool operator==(const ModelDownloadHistoryEntry&) const = default;
};

// The values the agent connection examples are filled from.
struct AgentManifestSnippetContext {
  QString speechPath;
  QString speechModel;
  QString speechVoice;
  QString speechResponseFormat;
  QString speechSampleText;
  QString transcribePath;
  QString transcribeModel;
  QString transcribeResponseFormat;
  QString voiceSwapPath;
  QString voiceSwapModel;

  bool operator==(const AgentManifestSnippetContext&) const = default;

  static const AgentManifestSnippetContext& productDefaults();
  // The values of a manifest text; what it lacks keeps the product defaults.
  static AgentManifestSnippetContext parse(const QString& rawJSON);
};

}  // namespace ondara::core
