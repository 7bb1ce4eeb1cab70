#pragma once
// Value records the display state holds whose workspaces keep them: the voice-design draft, the
// speech script, the speech generation queue and context, the recent model downloads and the
// agent example values.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/job_status.hpp"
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
};

// A speaker of the multi-speaker script.
struct SpeechScriptSpeaker {
  QString id;
  QString displayName;
  QString roleKind;
  QString voiceID;
  std::optional<QString> voiceAssetID;

  bool operator==(const SpeechScriptSpeaker&) const = default;
};

// A block of the multi-speaker script.
struct SpeechScriptBlock {
  QString id;
  QString speakerID;
  QString text;
  qint64 contentRevision = 0;

  bool operator==(const SpeechScriptBlock&) const = default;
};

// What the most recent speech generation was made from.
struct SpeechGenerationContext {
  QString inputText;
  QString processedInputText;
  QString modelID;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  std::optional<QString> speechLanguage;
  std::optional<QString> voiceGender;

  bool operator==(const SpeechGenerationContext&) const = default;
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

enum class SpeechGenerationQueueDisplayMode { standard, scriptBlocks };

// What a queued speech generation was requested with (the fields its displays read).
struct SpeechGenerationRequestSnapshot {
  QString input;
  QString modelID;
  QString voiceDisplayName;

  bool operator==(const SpeechGenerationRequestSnapshot&) const = default;
};

// One requested speech generation of the queue.
struct SpeechGenerationQueueItem {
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

  bool operator==(const SpeechGenerationQueueItem&) const = default;

  // A failed script item whose submission may have reached the engine: it has no job id yet and
  // still holds the pending request with its idempotency key, so sending it again is safe.
  bool submissionNeedsConfirmation() const;
  // Failed, or a completed script item with failed segments.
  bool canRetry() const;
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
};

}  // namespace ondara::core
