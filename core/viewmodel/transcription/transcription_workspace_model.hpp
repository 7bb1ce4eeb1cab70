#pragma once
// The transcription workspace: selection, jobs, edits, playback, clips and exports; one part of the
// application view model (app_view_model.hpp).

#include <QUrl>

#include "core/api/history_records.hpp"
#include "core/api/media_edit_operation.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/transcription.hpp"
#include "core/support/shared_promise.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/model_library/model_library_workspaces.hpp"

namespace ondara::core {

class TranscriptionJobFlow;
class TranscriptPlaybackFlow;
class TranscriptWorkspaceFlow;

class TranscriptionWorkspaceModel : public virtual AppViewModelBase,
                                    public ModelLibraryTranscriptionWorkspace {
 public:
  // Out of line: the flows are complete only there.
  TranscriptionWorkspaceModel();
  ~TranscriptionWorkspaceModel() override;
  // -- Transcription, aligner and library selection rules --
  void applyTranscriptionModels(const QList<TranscriptionModelOption>& models) override;
  void applyAlignerModels(const QList<AlignerModelOption>& models);
  void normalizeLibrarySelection() override;
  std::optional<TranscriptionModelOption> selectedTranscriptionModel() const;

  // -- Transcription selection and derived state (transcription/transcription_selection.cpp) --
  // Selects the model and a fitting variant (the current ref when the model has it), then
  // remembers the selections.
  void selectTranscriptionModel(const QString& modelID) override;
  // As above, then the given ref unchecked.
  void selectTranscriptionModel(const QString& modelID,
                                const std::optional<QString>& preferredVariantRef);
  void selectTranscriptionModelVariant(const QString& variantRef);
  // Stored as given (untrimmed); empty means automatic detection.
  void setTranscriptionLanguage(const QString& language);
  void setTranscriptionTimestampGranularity(const QString& granularity);
  void selectLibraryModel(const QString& librarySelectionID);
  // Both hand over to the workspace flow, which resets the workspace.
  void setSelectedTranscriptionSourceURL(const std::optional<QUrl>& url);
  void clearTranscriptionWorkspaceSession();
  // The open panel (audio and video); a chosen file becomes the source.
  void chooseMediaForTranscription();
  std::optional<QString> normalizedTranscriptionLanguage() const;
  bool deletingTranscriptionHistoryClearsWorkspace(const QList<QString>& jobIDs) const;
  std::optional<ModelVariant> selectedTranscriptionModelVariant() const;
  bool selectedTranscriptionModelVariantIsAvailable() const;
  ModelStatus selectedTranscriptionModelEffectiveStatus() const;
  std::optional<QString> selectedTranscriptionTimestampHint() const;
  std::optional<QString> selectedTranscriptionAlignerStatus() const;
  bool lastTranscriptUsesUnitTimestamps() const;
  QString transcriptTimelineTitle() const;
  std::optional<QString> transcriptTimelineSummary() const;
  std::optional<QString> transcriptTimelineHint() const;
  std::optional<QString> activeTranscriptionSessionJobID() const;

  // -- Transcription actions (core/viewmodel/transcription/transcription_workspace.cpp) --
  // Each hands over to the job flow, which publishes state and errors itself; none throws.
  QCoro::Task<void> transcribeSelectedMedia();
  QCoro::Task<void> analyzeCurrentTranscriptEdits(
      std::optional<TranscriptResult> transcriptOverride);
  QCoro::Task<void> analyzeCurrentTranscriptSilence(
      std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
      qint64 minimumDurationMilliseconds, qint64 paddingMilliseconds);
  QCoro::Task<void> analyzeCurrentTranscriptSpeechActivity(
      std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
      qint64 frameDurationMilliseconds, qint64 paddingMilliseconds,
      qint64 minimumSpeechMilliseconds, qint64 minimumGapMilliseconds);
  QCoro::Task<void> applyTranscriptEditsToMedia(QList<MediaEditOperationBody> operations);
  QCoro::Task<void> applyTranscriptEditsToMedia(
      QList<MediaEditOperationBody> operations, std::optional<TranscriptSegment> previewSegment,
      std::optional<QString> cacheKey,
      std::optional<QList<TranscriptSegment>> editedTranscriptSegments,
      std::optional<TranscriptResult> resultTranscriptOverride);
  QCoro::Task<std::optional<TranscriptClipReplacementPreview>> repairTranscriptClipBySynthesis(
      double windowStart, double windowEnd, QString targetText,
      std::optional<double> referenceStart = std::nullopt,
      std::optional<double> referenceEnd = std::nullopt,
      std::optional<MediaEditSourceBody> replacementMedia = std::nullopt,
      std::optional<TranscriptSegment> previewSegment = std::nullopt,
      std::optional<QString> cacheKey = std::nullopt);
  QCoro::Task<void> cancelTranscription();

  // -- Transcript playback and clip recording (transcription_workspace.cpp) --
  void previewSelectedTranscriptionAudio();
  void toggleSelectedTranscriptionAudioPreview();
  void restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  bool isPreviewingSelectedTranscriptionAudio() const;
  bool isPreviewingTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry) const;
  void toggleTranscriptionHistoryPlayback(const TranscriptionHistoryEntry& entry);
  void playTranscriptionSegment(const TranscriptSegment& segment);
  void playTranscriptionPreviewSegment(const TranscriptSegment& segment, const QString& title);
  void playTranscriptCutMediaSegment(const TranscriptSegment& segment,
                                     const QList<MediaEditOperationBody>& operations);
  void playTranscriptCutLightweightPreview(const TranscriptSegment& segment,
                                           const QList<MediaEditOperationBody>& operations);
  void playTranscriptRepairMediaSegment(const TranscriptSegment& segment,
                                        const std::optional<QString>& cacheKeyPrefix);
  QCoro::Task<void> startTranscriptClipRecording(qint64 segmentID, double targetDuration);
  // The recorded file and its duration, or none.
  std::optional<std::pair<QUrl, double>> stopTranscriptClipRecording();
  void cancelTranscriptClipRecordingIfNeeded();
  void deleteTemporaryTranscriptClipRecording(const std::optional<QUrl>& url);
  // The playable length of an audio file; none when unreadable, zero or not finite. Probed off
  // the main thread (measuring decodes the file, which would stall the window) and cached by
  // path, size and modification time.
  QCoro::Task<std::optional<double>> transcriptAudioDuration(QUrl url);

  // -- Local remapping after cuts and repairs (pure) --
  static TranscriptResult locallyRemappedCutTranscriptResult(
      const TranscriptResult& transcript, const QList<MediaEditOperationBody>& operations,
      const QUrl& mediaURL, const QString& requestID, std::optional<double> outputDuration);
  static TranscriptResult locallyRemappedRepairTranscriptResult(
      const TranscriptResult& transcript, const QList<TranscriptSegment>& editedSegments,
      double windowStart, double windowEnd, const QString& targetText, const QUrl& mediaURL,
      const QString& requestID, double outputDuration);

  // -- Transcription history exports (transcription_workspace.cpp) --
  void exportTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry,
                                       const QString& format);
  void exportTranscriptionHistorySourceMedia(const TranscriptionHistoryEntry& entry);
  void exportEditedTranscriptionHistoryMedia(const TranscriptionHistoryEntry& entry);
  void exportEditedTranscriptionHistoryTranscript(const TranscriptionHistoryEntry& entry,
                                                  const QString& format);

  // -- Edit drafts in the engine (transcription_workspace.cpp); every failure is thrown --
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(QString jobID);
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QString jobID, qint64 expectedRevision, TranscriptEditDraftPayload payload);
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(QString jobID);

  // -- Transcription models and history (core/viewmodel/model_library/model_library.cpp) --
  // Loads the entry into the transcription workspace.
  void selectTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry);
  // Running transcription-side engine jobs, from acceptance to the end of their wait.
  const std::optional<QString>& currentTranscriptionJobID() const {
    return currentTranscriptionJobID_;
  }
  const std::optional<QString>& currentTranscriptMediaEditJobID() const {
    return currentTranscriptMediaEditJobID_;
  }
  const std::optional<QString>& currentTranscriptTimingUnitsJobID() const {
    return currentTranscriptTimingUnitsJobID_;
  }

  // -- Script retry from history (core/viewmodel/history/history_retry.cpp) --
  // Stops the shared player, then publishes a new media-preview request.
  void requestTranscribeMediaPreviewPlayback(
      const QString& itemID, double startTime, std::optional<double> endTime,
      const QList<TranscribeMediaPreviewPlaybackSegment>& segments,
      const std::optional<QString>& expectedURLPath);

 private:
  friend class TranscriptionJobFlow;
  friend class TranscriptPlaybackFlow;
  friend class TranscriptWorkspaceFlow;
  // The transcription flows, each made on first use.
  TranscriptionJobFlow& transcriptionJobFlow();
  TranscriptPlaybackFlow& transcriptPlaybackFlow();
  TranscriptWorkspaceFlow& transcriptWorkspaceFlow();
  // Transcription working state: the flows (made on first use), the running jobs, whether a
  // transcription start is between its checks and its job, and the background tasks.
  std::unique_ptr<TranscriptionJobFlow> transcriptionJobFlow_;
  std::unique_ptr<TranscriptPlaybackFlow> transcriptPlaybackFlow_;
  std::unique_ptr<TranscriptWorkspaceFlow> transcriptWorkspaceFlow_;
  std::optional<QString> currentTranscriptionJobID_;
  std::optional<QString> currentTranscriptMediaEditJobID_;
  std::optional<QString> currentTranscriptTimingUnitsJobID_;
  bool isStartingTranscription_ = false;
  // An edit analysis is past its first checks; the published busy flag waits for the
  // configuration check.
  bool isRequestingTranscriptEdits_ = false;
  bool transcriptionCancelRequested_ = false;
  TaskHolder transcriptTimingUnitsTask_;
  // The running or finished timing-units prefetch and the request id of its transcript.
  std::optional<SharedPromise<TranscriptResult>> transcriptTimingUnitsPrefetch_;
  std::optional<QString> transcriptTimingUnitsPrefetchRequestID_;
  TaskHolder transcriptClipMeteringTask_;
  TaskHolder transcriptClipAutoStopTask_;
  TaskHolder transcriptTimingUnitsCancelTask_;
};

}  // namespace ondara::core
