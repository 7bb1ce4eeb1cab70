#pragma once
// The view model's long transcription work: transcription jobs, the transcript analyses, media
// edits, clip repairs, timing units and cancellation. Holds the transcription part weakly and
// reaches the speech, playback and history parts through it; every step after a suspension
// checks that it still exists, and all state lives in the view model.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/transcription.hpp"
#include "core/support/cancel.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {

class TranscriptionWorkspaceModel;

class TranscriptionJobFlow {
 public:
  explicit TranscriptionJobFlow(TranscriptionWorkspaceModel* transcription);

  QCoro::Task<void> startTranscription();
  QCoro::Task<void> requestEditSuggestions(std::optional<TranscriptResult> transcriptOverride);
  QCoro::Task<void> requestSilenceSuggestions(std::optional<TranscriptResult> transcriptOverride,
                                              double thresholdDB,
                                              qint64 minimumDurationMilliseconds,
                                              qint64 paddingMilliseconds);
  QCoro::Task<void> requestSpeechActivityAnalysis(
      std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
      qint64 frameDurationMilliseconds, qint64 paddingMilliseconds,
      qint64 minimumSpeechMilliseconds, qint64 minimumGapMilliseconds);
  QCoro::Task<void> applyTranscriptEditsToMedia(
      QList<MediaEditOperationBody> operations, std::optional<TranscriptSegment> previewSegment,
      std::optional<QString> cacheKey,
      std::optional<QList<TranscriptSegment>> editedTranscriptSegments,
      std::optional<TranscriptResult> resultTranscriptOverride);
  QCoro::Task<std::optional<TranscriptClipReplacementPreview>> repairTranscriptClipBySynthesis(
      double windowStart, double windowEnd, QString targetText,
      std::optional<double> referenceStart, std::optional<double> referenceEnd,
      std::optional<MediaEditSourceBody> replacementMedia,
      std::optional<TranscriptSegment> previewSegment, std::optional<QString> cacheKey);
  QCoro::Task<void> cancelTranscription();

  // Used by the operations above and by the workspace reset.
  // Submits the selected source as a transcription job, follows it and publishes its transcript;
  // false when the result was dropped because the source changed meanwhile. Throws.
  QCoro::Task<bool> runTranscriptionJob(QUrl sourceURL);
  // Starts the background unit-timing job for a new transcript without timing units.
  void startTranscriptTimingUnitsPrefetch(const TranscriptResult& transcript);
  // The transcript with timing units: its own, the matching prefetch's, or a new job's. Throws.
  QCoro::Task<TranscriptResult> transcriptWithTimingUnits(TranscriptResult transcript);
  // Runs the unit-timing job and returns the transcript with its units. Throws.
  QCoro::Task<TranscriptResult> prepareTranscriptTimingUnits(
      TranscriptResult transcript, CancelToken token = CancelToken::none());
  // Cancels the running unit-timing job and waits for the engine's answer.
  QCoro::Task<void> cancelTranscriptTimingUnitsJob();
  // Forgets the running unit-timing job at once and cancels it in the background.
  void cancelTranscriptTimingUnitsJobDetached();
  // The full repair cache key of a prefix: the prefix and the current speech settings.
  QString repairPreviewCacheKey(const QString& prefix) const;

 private:
  // Records a media-edit or repair job, follows it with the edit progress and forgets it when
  // the wait fails.
  static QCoro::Task<JobResponse> followMediaEditJob(
      ViewModelPointer<TranscriptionWorkspaceModel> vm, JobResponse job, QString failureMessage);
  // Cancels the prefetch task and clears what it shows; its engine job is left to the caller.
  static void forgetTimingUnitsPrefetch(TranscriptionWorkspaceModel& vm);
  // Shows `prepared` while the transcript on screen is still the one of `requestID`.
  static void showPreparedTranscript(TranscriptionWorkspaceModel& vm,
                                     const std::optional<QString>& requestID,
                                     const TranscriptResult& prepared);
  friend class TranscriptWorkspaceFlow;

  ViewModelPointer<TranscriptionWorkspaceModel> transcription_;
};

}  // namespace ondara::core
