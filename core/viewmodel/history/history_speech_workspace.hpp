#pragma once
// What the history part asks of the speech workspace: taking an entry back, retrying a script
// and the player title of an entry. The speech part implements it; history reaches it through
// viewModelPart<HistorySpeechWorkspace>.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/api/job_records.hpp"
#include "core/api/speech_requests.hpp"
#include "core/support/cancel.hpp"
#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::core {

class HistorySpeechWorkspace {
 public:
  static std::optional<QString> speechSegmentsDisplayText(
      const std::optional<SpeechSegmentResult>& segments);
  static QString normalizedSpeechDisplayText(const QString& text);
  static QString speechGenerationDisplayTitle(const QString& input,
                                              const std::optional<SpeechSegmentResult>& segments);

  // False, changing nothing, unless the segments are a script's.
  virtual bool restoreSpeechScriptBlocks(const SpeechHistoryEntry& entry) = 0;
  // The variant ref, when given, is stored unchecked.
  virtual void selectModel(const QString& modelID,
                           const std::optional<QString>& preferredVariantRef) = 0;
  virtual void selectVoiceAsset(const QString& voiceAssetID) = 0;
  virtual void selectVoice(const QString& voiceID) = 0;
  virtual void setSpeechLanguage(const std::optional<QString>& language,
                                 SpeechLanguageScope scope) = 0;
  // Copies the audio the current script result borrows from history entries into drafts.
  virtual QCoro::Task<void> materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded() = 0;
  // Drops the queue items of the deleted jobs; clears the current speech when it was theirs.
  virtual void pruneSpeechWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs) = 0;
  virtual bool isScriptBlocksSegmentsResult(const SpeechSegmentResult& result) const = 0;
  // Publishes "speech_generation_in_progress" and returns true while a generation runs.
  virtual bool applySpeechGenerationBusyErrorIfNeeded() = 0;
  virtual QCoro::Task<void> executeSpeechScriptGeneration(
      SpeechSegmentsRequest request, SpeechGenerationRequestSnapshot queueRequest,
      std::optional<JobResponse> resumingJob, std::optional<QString> queueItemID,
      bool updatesScriptDraft, CancelToken token = CancelToken::none()) = 0;

  // True while a script generation is retried; a second retry is refused.
  bool speechScriptRetryInProgress = false;

 protected:
  ~HistorySpeechWorkspace() = default;
};

}  // namespace ondara::core
