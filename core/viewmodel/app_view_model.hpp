#pragma once
// The application's central view model: the one object through which every screen reads what it
// shows of the engine and starts what it does. Main thread only. Every published member has its
// own change signal, emitted after each change and preceded by objectWillChange(); subscribe()
// (core/viewmodel/published.hpp) hands a new subscriber the current value first.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/api/audiobook_records.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/transcription.hpp"
#include "core/engine_control/local_engine_bootstrap.hpp"
#include "core/engine_control/sidecar_managing.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/export/audio_export_service.hpp"
#include "core/export/open_panel_presenter.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/playback/audio_output.hpp"
#include "core/playback/audio_post_processing.hpp"
#include "core/settings/settings.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/support/shared_promise.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/error_handling.hpp"
#include "core/viewmodel/model_library.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/published.hpp"
#include "core/viewmodel/selection_preferences.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/speech_readiness.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"
#include "core/viewmodel/workspace_services.hpp"

namespace ondara::core {

class TranscriptionJobFlow;
class TranscriptPlaybackFlow;
class TranscriptWorkspaceFlow;

// What the view model takes from its surroundings; tests replace the parts they script.
struct AppViewModelEnvironment {
  Clock* clock = &systemClock();
  UserDefaults* defaults = &UserDefaults::standard();
  // The install whose bootstrap configuration, engine payload and distribution channel the
  // engine start uses.
  LocalEngineBundle bundle = LocalEngineBundle::main();
  // The audio output of the shared player; none gives the default output (Qt Multimedia when a
  // sound device exists, else the null output on `clock`).
  AudioOutput* audioOutput = nullptr;
  // The waveform cache of the shared player; none gives the process-wide one.
  WaveformSampleCache* waveformCache = nullptr;
  // The save panel and file browser of exports and folder actions; the application sets them.
  SavePanelPresenter* savePanelPresenter = nullptr;
  DesktopShell* desktopShell = nullptr;
  // The export service's ffmpeg look-up; none gives the installed program's.
  std::optional<AudioExportService::Locations> audioExportLocations;
  // The open panel of media choices; the application sets it.
  OpenPanelPresenter* openPanelPresenter = nullptr;
  // The microphone recorder of transcript clips; none gives the default recorder.
  std::function<std::unique_ptr<VoiceCloneRecordingService>()> makeTranscriptClipRecorder;
  // The microphone and system-audio input of the recordings; none gives the platform's (Qt
  // Multimedia). Tests and screenshot runs pass a FileAudioCapture.
  AudioCapture* audioCapture = nullptr;
};

// A file waiting in the player's queue.
struct QueuedPlaybackItem {
  QString path;
  QString title;

  bool operator==(const QueuedPlaybackItem&) const = default;
};

// One range of the transcription workspace's media preview, in seconds.
struct TranscribeMediaPreviewPlaybackSegment {
  double start = 0;
  double end = 0;

  bool operator==(const TranscribeMediaPreviewPlaybackSegment&) const = default;
};

// A request to the transcription workspace's media preview; every construction gets a new id, so
// two requests for the same range are two requests.
struct TranscribeMediaPreviewPlaybackRequest {
  TranscribeMediaPreviewPlaybackRequest(QString itemID, double startTime,
                                        std::optional<double> endTime,
                                        QList<TranscribeMediaPreviewPlaybackSegment> segments,
                                        std::optional<QString> expectedURLPath);

  QUuid id;
  QString itemID;
  double startTime = 0;
  std::optional<double> endTime;
  QList<TranscribeMediaPreviewPlaybackSegment> segments;
  std::optional<QString> expectedURLPath;

  bool operator==(const TranscribeMediaPreviewPlaybackRequest&) const = default;
};

// What one job caller passes to awaitJobCompletion.
struct JobCompletionWaitOptions {
  QString fallbackFailureMessage;
  // Successful non-terminal reads at which the wait gives up.
  qint64 maxPollCount = 3600;
  std::optional<qint64> maxNoReportedProgressPollCount;
  // A job at or above this progress whose record is at least this old (seconds) is stalled.
  std::optional<double> stalledJobProgressThreshold;
  std::optional<double> maxStalledUpdatedAtAge;
  std::optional<QString> observationFailureCode;
  std::function<void(double)> onProgress;
  std::function<void(const JobResponse&)> onJobUpdate;
};

class AppViewModel final : public QObject {
  Q_OBJECT

 public:
  template <typename T>
  using Handled = ondara::core::Handled<T>;
  using SpeechLanguageScope = ondara::core::SpeechLanguageScope;

  // The built-in models that speak with the voice "default" when the catalogue lists no voices.
  static const QList<QString>& defaultVoiceModelIDs();

  // When `sidecar` is a SidecarProcessController, its owned-engine exits reach
  // handleOwnedSidecarExit and the application's exit ends the tracked engine (when the settings
  // say so).
  explicit AppViewModel(std::shared_ptr<SidecarManaging> sidecar,
                        AppSelectionPreferences selectionPreferences = AppSelectionPreferences(),
                        AppViewModelEnvironment environment = {}, QObject* parent = nullptr);
  ~AppViewModel() override;
  // The clock every sleep of the view model (and of the screens' own timers) runs on.
  Clock& clock() const { return *environment_.clock; }
  // The user defaults the view model and the screens over it read and write.
  UserDefaults& defaults() const { return *environment_.defaults; }
  // The file browser of reveal actions; none when the application set none.
  DesktopShell* desktopShell() const { return environment_.desktopShell; }

  // -- Published members --
  const SidecarDisplayState& state() const { return state_; }
  // Replaces the whole display state in one published change (a restored workspace).
  void setState(SidecarDisplayState state);
  const LocalEngineBootstrapStatus& localEngineBootstrapStatus() const {
    return localEngineBootstrapStatus_;
  }
  bool startupWarmupCompleted() const { return startupWarmupCompleted_; }
  const SpeechDefaultsResponse& speechDefaults() const { return speechDefaults_; }
  const StorageHistoryRulesResponse& storageHistoryRules() const { return storageHistoryRules_; }
  const DiskKeepRulesResponse& diskKeepRules() const { return diskKeepRules_; }
  const std::optional<TranscribeMediaPreviewPlaybackRequest>&
  transcribeMediaPreviewPlaybackRequest() const {
    return transcribeMediaPreviewPlaybackRequest_;
  }
  // The transcription screen may set (or clear) the request itself.
  void setTranscribeMediaPreviewPlaybackRequest(
      std::optional<TranscribeMediaPreviewPlaybackRequest> request);
  const std::optional<QString>& activeAudiobookPlaybackChapterID() const {
    return activeAudiobookPlaybackChapterID_;
  }

  // -- Held services and models (fixed for the view model's life) --
  const std::shared_ptr<SidecarManaging>& sidecar() const { return sidecar_; }
  AppSelectionPreferences& selectionPreferences() { return selectionPreferences_; }
  PlaybackService& playbackService() { return playbackService_; }
  PlaybackSessionModel& playbackSession() { return playbackSession_; }
  PlaybackDisplayModel& playbackDisplay() { return playbackDisplay_; }
  SpeechProgressDisplayModel& speechProgressDisplay() { return speechProgressDisplay_; }
  RecordingMeterModel& voiceCloneRecordingMeter() { return voiceCloneRecordingMeter_; }
  RecordingMeterModel& transcriptClipRecordingMeter() { return transcriptClipRecordingMeter_; }
  VoiceCloneRecordingService& voiceCloneRecordingService() { return voiceCloneRecordingService_; }
  TranscriptClipRecordingService& transcriptClipRecordingService() {
    return transcriptClipRecordingService_;
  }
  AudiobookWorkspaceModel& audiobookWorkspaceModel() { return audiobookWorkspaceModel_; }
  LocalEngineBootstrapInstaller& localEngineBootstrapInstaller() {
    return localEngineBootstrapInstaller_;
  }

  // The application shell installs its localised-text lookup (key, fallback) here.
  std::function<QString(const QString& key, const QString& fallback)> localizePlayerTitle;
  // The installed lookup's text, else `fallback` unchanged.
  QString localizedPlayerTitle(const QString& key, const QString& fallback) const;

  // True for exactly the span of one start.
  bool isStartingSidecar() const { return isStartingSidecar_; }

  // Speech models the engine is known to have warmed, and the one last in use; the speech
  // generation logic reads and writes them.
  std::set<QString> warmedSpeechModelKeys;
  std::optional<QString> activeSpeechModelKey;
  // The running audio export; each export starts its task here, cancelling the previous one.
  TaskHolder exportTask;
  // The selectable voice lists per model, language and voice-list revision.
  SpeechVoiceAssetCache speechSelectableVoiceAssetsCache;

  // -- Engine lifecycle --
  QCoro::Task<void> startSidecar();
  QCoro::Task<void> stopSidecar(bool stopConnectedService);
  QCoro::Task<void> restartSidecarWithCurrentSettings();
  QCoro::Task<void> takeOverAndRestartSidecarWithCurrentSettings();
  QCoro::Task<void> refreshHealth();
  void handleOwnedSidecarExit(qint32 pid, SidecarTerminationReason reason,
                              qint32 terminationStatus);
  QCoro::Task<void> checkResidualSidecarOnStartup();
  void cleanupResidualSidecar();
  // The interface-text key of the current phase ("startup.status.pill.*").
  QString statusTitle() const;
  // Blocking: ends the tracked engine on the application's way out.
  void terminateSidecarSync();
  void cancelExport();

  // -- Publishing engine failures and good health --
  void applyError(const SidecarUserError& error, SidecarPhase phase);
  void applyHealthyState(const HealthSnapshot& health, SidecarPhase phase);
  void clearTransientError();

  // Runs `operation`. A SidecarUserError is published with `errorPhase` (or the current phase)
  // and handed back, except one with the code "job_canceled", handed back unpublished; a
  // cancellation comes back as "job_canceled" unpublished; any other failure is replaced by
  // `fallbackError()`, published the same way.
  template <typename T>
  QCoro::Task<Handled<T>> withErrorHandling(std::function<QCoro::Task<T>()> operation,
                                            FallbackError fallbackError,
                                            std::optional<SidecarPhase> errorPhase = {});
  template <typename T>
  QCoro::Task<Handled<T>> withErrorHandling(std::function<QCoro::Task<T>()> operation,
                                            SidecarUserError fallbackError,
                                            std::optional<SidecarPhase> errorPhase = {}) {
    return withErrorHandling<T>(
        std::move(operation), [fallbackError] { return fallbackError; }, errorPhase);
  }

  // -- Start-up --
  // Removes stale recordings and records a leftover engine process, if any.
  QCoro::Task<void> performInitialStartupPreparation();
  void setStartupWarmupCompleted(bool ready);

  // -- Speech-generation settings and workspace languages --
  QCoro::Task<std::optional<SpeechDefaultsResponse>> fetchSpeechDefaults();
  QCoro::Task<std::optional<SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
      bool autoSegmentNormalizeAudio);
  void refreshWorkspaceLanguageDefaults();

  // -- Catalogue refresh --
  // Loads the model catalogue and the voices and applies them; true when both arrived. Never
  // fails: errors are logged and, unless quiet, published.
  QCoro::Task<bool> refreshModels(bool silenceErrors, bool includeSupplementalData);
  bool hasActiveModelDownloads() const;
  // The speech, voice-design, voice-conversion, transcription, aligner and local text-AI
  // entries, rebuilt on every call (core/viewmodel/model_library.cpp).
  QList<ModelLibraryEntry> modelLibraryEntries() const;
  void reconcileRecentModelDownloadsFromModelState();

  // -- Speech-side selection rules --
  void applyModels(const QList<TTSModelOption>& models);
  void applyVoiceAssets(const QList<VoiceAsset>& assets);
  std::optional<QString> resolvedSpeechLanguageSelection(
      const std::optional<TTSModelOption>& model, SpeechLanguageScope scope,
      const std::optional<VoiceAsset>& preferredVoiceAsset = std::nullopt,
      const std::optional<QString>& preferredVoiceAssetID = std::nullopt);
  void syncSelectedVoiceSelection(const TTSModelOption& model);
  // The speech entry of `models` named by selectedModelID.
  std::optional<TTSModelOption> selectedModel() const;
  // The selected voice-conversion model among the voice-conversion entries.
  std::optional<TTSModelOption> voiceSwapConversionModel() const;
  // Applies a speech model's control defaults to the speech parameters.
  void applySpeechControlDefaults(const TTSModelOption& model);
  // Clears the voice-conversion target when it is no longer usable (the model is not consulted).
  void syncSelectedVoiceSwapSelection(const TTSModelOption& model);
  // The voice-list rules' view of this view model.
  SpeechVoiceContext speechVoiceContext();

  // -- Transcription, aligner and library selection rules --
  void applyTranscriptionModels(const QList<TranscriptionModelOption>& models);
  void applyAlignerModels(const QList<AlignerModelOption>& models);
  void normalizeLibrarySelection();
  std::optional<TranscriptionModelOption> selectedTranscriptionModel() const;

  // -- Storage and history --
  QCoro::Task<void> refreshRuntimeInstallJobs(bool silenceErrors);
  // A refresh that a newer one supersedes, or whose `token` fires, aborts its requests and
  // publishes nothing.
  QCoro::Task<void> refreshOperationHistory(bool silenceErrors,
                                            CancelToken token = CancelToken::none());

  // -- Storage maintenance (core/viewmodel/storage_maintenance.cpp) --
  // Each engine call returns its answer, or none after a failure (published; nothing changes
  // locally). The purges with `silenceErrors` clear the shown message and suggestion again.
  QCoro::Task<std::optional<DiskKeepRulesResponse>> fetchDiskKeepRules();
  // Concurrent callers share one request and its answer.
  QCoro::Task<std::optional<StorageSummaryResponse>> fetchStorageSummary();
  QCoro::Task<std::optional<StorageHistoryRulesResponse>> updateStorageHistoryRules(
      bool includeExternalRequests);
  QCoro::Task<std::optional<DiskKeepRulesResponse>> updateDiskKeepRules(
      qint64 auditRetentionDays, qint64 historyRetentionDays);
  // Also the local caches, draft workspace and repair previews after the engine's clear.
  QCoro::Task<std::optional<StorageTemporaryClearResponse>> clearTemporaryStorage();
  QCoro::Task<std::optional<StorageUnreferencedArtifactsClearResponse>>
  clearUnreferencedArtifacts();
  // Then forgets the histories, the own voices and the current results locally.
  QCoro::Task<std::optional<LocalDataClearResponse>> clearLocalGeneratedData();
  QCoro::Task<std::optional<AuditPurgeResponse>> purgeAuditLogs(
      std::optional<qint64> retentionDays, bool silenceErrors);
  QCoro::Task<std::optional<HistoryPurgeResponse>> purgeHistory(
      std::optional<qint64> retentionDays, bool silenceErrors);
  QCoro::Task<std::optional<StaleJobsPurgeResponse>> purgeStaleJobRecords(bool silenceErrors);
  // Local clean-ups; links are removed as links, never followed.
  static void clearLocalURLCache();
  void clearSpeechScriptDraftWorkspaceFiles();
  static void clearTranscriptRepairPreviewFiles();
  static QString localURLCacheDirectory();
  static QString speechScriptDraftWorkspaceDirectory();

  // -- Retention (core/viewmodel/storage_maintenance.cpp) --
  // Purges by the cached policy (nothing while its days are below 1 or it was never fetched);
  // a success with `recordTimestamp` stores the time as the last retention purge.
  QCoro::Task<std::optional<AuditPurgeResponse>> purgeExpiredAuditLogsUsingCurrentPolicy(
      bool silenceErrors, bool recordTimestamp);
  // Refreshes the operation history when jobs were deleted.
  QCoro::Task<std::optional<HistoryPurgeResponse>> purgeExpiredHistoryUsingCurrentPolicy(
      bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> applyAuditRetention(bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> applyHistoryRetention(bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> runStartupDiskJanitor(bool silenceErrors);
  QCoro::Task<void> runScheduledAuditRetentionIfDue(bool silenceErrors);
  bool isEngineReadyForScheduledRetention() const;

  // -- Speech selection (core/viewmodel/speech_selection.cpp) --
  // Every operation ends by remembering the selections (the voice-asset ones only for a known
  // asset).
  void selectModel(const QString& modelID);
  // The variant ref, when given, is stored unchecked.
  void selectModel(const QString& modelID, const std::optional<QString>& preferredVariantRef);
  void selectModelVariant(const QString& variantRef);
  void selectVoiceAsset(const QString& voiceAssetID);
  void selectVoice(const QString& voiceID);
  void setSpeechLanguage(const std::optional<QString>& language, SpeechLanguageScope scope);
  void useVoiceAssetInSpeech(const QString& voiceAssetID);
  QCoro::Task<void> useVoiceAssetInSpeechAutomatically(QString voiceAssetID);
  QCoro::Task<void> prepareVoiceAssetForSpeechAndUse(QString voiceAssetID);

  // -- Speech parameters (core/viewmodel/speech_parameters.cpp) --
  void setInputText(const QString& text);
  void setSpeechInstructions(const QString& text);
  void setSpeed(double value);
  void setSpeechTemperature(double value);
  void setSpeechTopP(double value);
  void setSpeechRepetitionPenalty(double value);
  void setSpeechSteps(qint64 value);
  void setSpeechCFGScale(double value);
  void setSpeechPace(double value);
  void setSpeechExaggeration(double value);
  void setPreprocessNormalizeSpacing(bool on);
  void setPreprocessFixAbbreviations(bool on);
  void setPreprocessStripReferenceNumbers(bool on);
  // The selected model's defaults again, and no instructions; nothing without a selected model.
  void resetSelectedSpeechParameters();
  QList<SpeechControlOption> selectedSpeechControls() const;
  bool selectedModelSupportsInstructions() const;
  bool selectedModelRequiresInstructions() const;
  bool selectedModelSupportsSpeedControl() const;
  std::optional<QString> selectedModelSpeedControlNote() const;
  // The catalogue entry (any task) has the speed control mode "postprocess_tempo".
  bool shouldUseAppPostProcessedTempo(const QString& modelID) const;
  double requestedSpeechGenerationSpeed(const QString& modelID) const;
  double requestedSpeechGenerationSpeed(const QString& modelID,
                                        double requestedPlaybackSpeed) const;
  // The model id, "::", then the model ref or "-".
  static QString speechModelRuntimeKey(const QString& modelID,
                                       const std::optional<QString>& modelRef);

  // -- Speech selection queries (core/viewmodel/speech_selection_queries.cpp) --
  // The catalogue entry of any task with this id.
  std::optional<TTSModelOption> speechModelOption(const QString& modelID) const;
  QList<ModelVariant> availableModelVariants() const;
  std::optional<ModelVariant> selectedModelVariant() const;
  bool selectedModelVariantIsAvailable() const;
  ModelStatus selectedSpeechModelEffectiveStatus() const;
  std::optional<VoiceAsset> selectedVoiceAsset() const;
  // Only a managed asset that is ready for the selected model travels as a voice asset id.
  std::optional<QString> selectedVoiceAssetIDForSpeechRequest() const;
  bool selectedVoiceAssetIsRuntimeReadyBaseAsset() const;
  QList<VoiceAsset> availableVoiceAssets();
  QList<QString> availableVoices();
  QList<VoiceAsset> speechQuickPickVoiceAssets();
  std::optional<SpeechVoiceAvailabilityIssue> speechVoiceAvailabilityIssue();
  SpeechModelRuntimeReadiness selectedSpeechModelRuntimeReadiness() const;

  // -- Generation request snapshot (core/viewmodel/speech_request_snapshot.cpp) --
  SpeechGenerationRequestSnapshot currentSpeechGenerationRequestSnapshot(
      const QString& input, const std::optional<QString>& processedInput,
      const std::optional<QString>& blockID = std::nullopt,
      const std::optional<qint64>& blockRevision = std::nullopt,
      const std::optional<QString>& speakerID = std::nullopt,
      const std::optional<QString>& speakerDisplayName = std::nullopt);

  // -- Submission and the queue worker (core/viewmodel/speech_queue_worker.cpp) --
  // Checks the workspace's request, queues its snapshot and starts the worker; refusals are
  // published and leave the queue alone.
  void submitCurrentSpeechGenerationToQueue();
  void startSpeechGeneration();
  void startSpeechGenerationQueueWorkerIfNeeded();
  void cancelSpeechGenerationQueueWorker();
  bool isSpeechGenerationQueueWorkerRunning() const {
    return speechGenerationQueueWorkerToken_.has_value();
  }
  void applySpeechGenerationRequestSnapshot(const SpeechGenerationRequestSnapshot& snapshot);

  // -- Queue item actions (core/viewmodel/speech_jobs.cpp) --
  // Cancels the running speech job (when there is one), then restarts the worker.
  QCoro::Task<void> cancelSpeechGeneration();
  QCoro::Task<void> cancelSpeechSegmentsGeneration();
  void clearFailedSpeechGenerationQueueItems();
  QCoro::Task<void> cancelSpeechScriptQueueItem(QString itemID);
  QCoro::Task<void> retrySpeechGenerationQueueItem(QString itemID);
  bool canCancelSpeechScriptQueueItem(const SpeechGenerationQueueItem& item) const;
  void activateSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item, bool autoplay);
  void playSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  bool isPlayingSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item) const;
  void reuseSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  // An item without a result publishes "audio_missing" and exports nothing.
  void exportSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  static std::optional<QString> speechSegmentsDisplayText(
      const std::optional<SpeechSegmentResult>& segments);
  static QString normalizedSpeechDisplayText(const QString& text);
  static QString speechGenerationDisplayTitle(const QString& input,
                                              const std::optional<SpeechSegmentResult>& segments);

  // -- Generation of a queue item (core/viewmodel/speech_generation.cpp) --
  // Runs one generation from the workspace to its outcome; without an id the current request is
  // queued first. Every outcome goes to the display state and the queue.
  QCoro::Task<void> generateSpeech(std::optional<QString> queueItemID,
                                   CancelToken token = CancelToken::none());
  bool shouldUseStreamingSpeechPreviewForCurrentSelection() const;
  bool shouldUseStreamingSpeechSegmentsPreviewForCurrentSelection() const {
    return shouldUseStreamingSpeechPreviewForCurrentSelection();
  }
  bool shouldUseDirectSpeechGeneration(const QString& modelID,
                                       const std::optional<QString>& modelRef) const;
  bool shouldUseDirectSpeechGenerationForCurrentSelection() const;
  bool shouldTreatSpeechRequestAsSegmentedPreview(const QString& processedInput) const;
  static bool speechModelVariantIsAvailable(const TTSModelOption& model,
                                            const std::optional<QString>& modelRef);

  // -- Placeholder and play (core/viewmodel/speech_progress_ticker.cpp) --
  // One queued "seg_%03d" segment per chunk of a long input; none below two chunks.
  std::optional<SpeechSegmentResult> predictedAutoSegmentPlaceholder(const QString& queueItemID,
                                                                     const QString& sourceInput,
                                                                     const QString& processedInput);
  void playSpeechGeneration();
  void playSpeechGeneration(const SpeechResult& result);

  // -- Speech result generation (core/viewmodel/speech_result_generation.cpp) --
  struct SpeechResultCallbacks {
    std::function<void(const JobResponse&)> onJobSubmitted;
    std::function<void(double)> onProgress;
    std::function<void(SpeechGenerationQueueStatus, std::optional<double>)> onStreamingStateChanged;
    std::function<void(const SpeechSegmentResult&, double)> onSegmentProgress;
  };
  // From the workspace's selection: the stream, direct, resumed-job or job road.
  QCoro::Task<SpeechResult> generateSpeechResult(
      QString input, std::optional<SpeechTextCleanupBody> textCleanup,
      std::optional<QString> instructions, bool preferDirectGeneration, bool useStreamingPreview,
      SpeechResultCallbacks callbacks, std::optional<JobResponse> resumingJob,
      CancelToken token = CancelToken::none());
  // From a snapshot, reporting nothing: the stream, direct or job road.
  QCoro::Task<SpeechResult> generateSpeechResult(
      SpeechGenerationRequestSnapshot request, QString input,
      std::optional<SpeechTextCleanupBody> textCleanup, std::optional<QString> instructions,
      bool preferDirectGeneration, bool useStreamingPreview, bool skipHistory, bool persistArtifact,
      CancelToken token = CancelToken::none());
  // The segments of a job result with more than one item; none otherwise.
  static std::optional<SpeechSegmentResult> speechSegmentsResult(
      const std::optional<JobResultResponse>& result, const std::optional<QString>& jobID,
      const std::optional<QString>& requestID);
  const std::optional<QString>& currentSpeechJobID() const { return currentSpeechJobID_; }

  // -- Result normalisation (core/viewmodel/speech_result_normalisation.cpp) --
  // The artifact gets the audio file's path and "audio/wav" when it has none; no sample rate.
  static SpeechResult normalizedSpeechResult(const SpeechResult& result);
  static SpeechSegmentResultItem speechSegmentResultItem(
      const SpeechSegmentResultItemResponse& item);
  // Loads the playback URL (else `url`) into the player and publishes its readiness, duration
  // (the artifact's when it has one) and path (the artifact's, else that of `url`); a file that
  // does not open publishes "Generated WAV could not be loaded for playback."
  // (core/viewmodel/app_view_model_playback.cpp).
  void preparePlayer(const QUrl& url, const std::optional<QUrl>& playbackURL,
                     const std::optional<ArtifactSnapshot>& artifact, bool loadsWaveform);

  // -- Segment results of jobs (core/viewmodel/speech_segments.cpp) --
  // The segments of a segments job's record; artifacts without sample rates.
  static SpeechSegmentResult speechSegmentsResult(const JobResponse& job);
  // The playable merged audio of a segmented result; none without a merged artifact path.
  // Without a request the model, voice and speed come from the workspace.
  std::optional<SpeechResult> mergedSpeechResult(
      const SpeechSegmentResult& segments,
      const std::optional<SpeechSegmentsRequest>& request = std::nullopt) const;
  // The error of the first segment that is not exactly "completed" (which may have none).
  static std::optional<SidecarUserError> firstSpeechSegmentFailure(
      const SpeechSegmentResult& segments);
  static std::optional<qint64> speechSegmentsPartialFailureCount(
      const std::optional<SpeechSegmentResult>& segments);

  // -- Segment replacement (core/viewmodel/speech_segment_replacement.cpp) --
  // Folds one regenerated segment into a segmented result (the current one when none is given)
  // and merges the audio locally; absent, with nothing changed, when there is no result or the
  // local merge gives no audio.
  QCoro::Task<std::optional<SpeechSegmentResult>> replaceSpeechSegment(
      std::optional<SpeechSegmentResult> segments, QString segmentID, SpeechResult speechResult,
      SpeechSegmentItemRequestSnapshot request);
  // The result with fresh ranges, counts and a locally merged artifact (absent when the merge
  // gives none); changes nothing else.
  QCoro::Task<SpeechSegmentResult> speechSegmentsByRegeneratingMergedArtifact(
      SpeechSegmentResult segments);
  // Stores the result in the engine's history and takes over what the engine kept; absent on
  // failure.
  QCoro::Task<std::optional<SpeechSegmentResult>> persistSpeechSegmentReplacement(
      SpeechSegmentResult segments);
  // The items laid end to end, each overlapping the previous one by the crossfade.
  QList<SpeechSegmentResultItem> speechSegmentItemsWithMergedTimeline(
      const QList<SpeechSegmentResultItem>& items) const;
  std::optional<SpeechSegmentResult> applyPersistedSpeechSegments(const QString& jobID);
  static std::optional<SpeechResult> speechResultFromHistoryEntry(const SpeechHistoryEntry& entry);

  // -- Local speech history (core/viewmodel/speech_history.cpp) --
  void makeSpeechHistoryEntry(const SpeechResult& result, const SpeechGenerationContext& context,
                              const std::optional<QString>& instructions);
  void recordSpeechHistoryEntry(
      const SpeechResult& result, const SpeechSegmentResult& segments, const QString& inputText,
      const std::optional<QString>& processedInputText, const std::optional<QString>& instructions,
      const std::optional<SpeechGenerationRequestSnapshot>& requestSnapshot = std::nullopt);
  QCoro::Task<void> retrySpeechScriptJob(SpeechSegmentsRequest request,
                                         SpeechGenerationRequestSnapshot queueRequest,
                                         std::optional<QString> queueItemID,
                                         std::optional<QString> jobID);

  // -- Speech script (core/viewmodel/speech_script.cpp) --
  void rebuildSpeechScriptBlocks(const SpeechSegmentResult& segments,
                                 const SpeechGenerationRequestSnapshot& request);
  bool speechScriptRetryInProgress = false;
  const std::optional<QString>& currentSpeechSegmentsJobID() const {
    return currentSpeechSegmentsJobID_;
  }
  void setCurrentSpeechSegmentsJobID(std::optional<QString> jobID) {
    currentSpeechSegmentsJobID_ = std::move(jobID);
  }

  // -- Generation queue updates (core/viewmodel/speech_queue_updates.cpp) --
  // The values one queue-item update sets; absent values change nothing.
  struct SpeechQueueItemUpdate {
    std::optional<SpeechGenerationQueueStatus> status{};
    std::optional<QString> jobID{};
    std::optional<QString> requestID{};
    std::optional<double> progress{};
    std::optional<SpeechResult> speechResult{};
    std::optional<SpeechSegmentResult> speechSegments{};
    std::optional<QString> historyID{};
    std::optional<QString> errorCode{};
    std::optional<QString> errorMessage{};
  };
  // Inserts a new queued item first in the queue and returns its id ("speech_gen_" + UUID).
  QString enqueueSpeechGeneration(SpeechGenerationRequestSnapshot request,
                                  SpeechGenerationQueueDisplayMode displayMode,
                                  bool allowsPreviewAutoplay);
  // Sets the given values of the first item with `itemID` (progress never decreases; a
  // completed status clears the error) and stamps updatedAt; an unknown id changes nothing.
  void updateSpeechGenerationQueueItem(const QString& itemID, SpeechQueueItemUpdate update);
  void deleteSpeechGenerationQueueItem(const QString& itemID);
  // False with the autoplay setting off; true for an absent or unknown id; else the item's flag.
  bool shouldAutoplayPreviewForQueueItem(const std::optional<QString>& itemID) const;
  bool shouldAutoplayGeneratedAudioForQueueItem(const std::optional<QString>& itemID) const;
  // Nothing generates and every item is terminal.
  bool speechGenerationQueueIsIdle() const;

  // -- Long-text segments (core/viewmodel/speech_long_text.cpp) --
  // The drafts of the input text's chunks under the engine's chunk limit (at most 200).
  QList<SpeechSegmentDraftItem> speechLongTextSegments() const;
  QList<SpeechSegmentDraftItem> speechSegmentsDraftItems() const {
    return speechLongTextSegments();
  }

  // -- Speech progress ticker (core/viewmodel/speech_progress_ticker.cpp) --
  // Replaces the running ticker: every 350 ms of the clock while a plain generation runs, the
  // shown progress creeps towards 92 and the item follows; a higher shown value is kept.
  void startSpeechProgressTicker(const QString& queueItemID);
  void stopSpeechProgressTicker();
  bool isSpeechProgressTickerRunning() const { return speechProgressTickerTask_.isRunning(); }

  // -- Text-AI configuration (core/viewmodel/textai_config.cpp) --
  // The engine's text-AI configuration; with `updateSelection` the local variant follows it.
  QCoro::Task<std::optional<TextaiPrefsResponse>> fetchTextaiPrefs(bool updateSelection,
                                                                   bool revealSecrets);
  QCoro::Task<std::optional<TextaiPrefsResponse>> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent);
  // Selects the local variant and saves it as the local provider's, keeping the stored key,
  // consent and external settings; nothing is saved when the stored settings cannot be read.
  QCoro::Task<void> selectOnboardTextaiVariant(QString variantRef);
  QCoro::Task<std::optional<LLMTestResponse>> testLLMConnection(QString language);

  // -- The one job wait of every job caller (core/viewmodel/job_completion_wait.cpp) --
  // Follows the job every half second of the clock until it completes and returns the completed
  // record; a failed, canceled or paused job, a stall, the poll limit or a fourth failed read in
  // a row end the wait with a SidecarUserError. The engine job itself is never canceled.
  QCoro::Task<JobResponse> awaitJobCompletion(JobResponse startingWith,
                                              JobCompletionWaitOptions options,
                                              CancelToken token = CancelToken::none());
  // Without a code, `error` unchanged; with one, the logged "cannot confirm the job" error.
  std::exception_ptr reportSpeechJobObservationFailure(
      std::exception_ptr error, const std::optional<QString>& observationFailureCode,
      const JobResponse& job, const std::optional<QString>& fallbackRequestID) const;

  // -- Transcription selection and derived state (core/viewmodel/transcription_selection.cpp) --
  // Selects the model and a fitting variant (the current ref when the model has it), then
  // remembers the selections.
  void selectTranscriptionModel(const QString& modelID);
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

  // -- Transcription actions (core/viewmodel/app_view_model_transcription.cpp) --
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

  // -- Transcript playback and clip recording (app_view_model_transcription.cpp) --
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
  // The playable length of an audio file, probed off the main thread and cached; none when
  // unreadable, zero or not finite.
  QCoro::Task<std::optional<double>> transcriptAudioDuration(QUrl url);

  // -- Local remapping after cuts and repairs (pure) --
  static TranscriptResult locallyRemappedCutTranscriptResult(
      const TranscriptResult& transcript, const QList<MediaEditOperationBody>& operations,
      const QUrl& mediaURL, const QString& requestID, std::optional<double> outputDuration);
  static TranscriptResult locallyRemappedRepairTranscriptResult(
      const TranscriptResult& transcript, const QList<TranscriptSegment>& editedSegments,
      double windowStart, double windowEnd, const QString& targetText, const QUrl& mediaURL,
      const QString& requestID, double outputDuration);

  // -- Transcription history exports (app_view_model_transcription.cpp) --
  void exportTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry,
                                       const QString& format);
  void exportTranscriptionHistorySourceMedia(const TranscriptionHistoryEntry& entry);
  void exportEditedTranscriptionHistoryMedia(const TranscriptionHistoryEntry& entry);
  void exportEditedTranscriptionHistoryTranscript(const TranscriptionHistoryEntry& entry,
                                                  const QString& format);

  // -- Edit drafts in the engine (app_view_model_transcription.cpp); every failure is thrown --
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(QString jobID);
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QString jobID, qint64 expectedRevision, TranscriptEditDraftPayload payload);
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(QString jobID);

  // -- Transcription models and history (core/viewmodel/model_library.cpp) --
  QList<ModelLibraryEntry> transcriptionModelLibraryEntries() const;
  // The entries of the models that can design voices: voice-design models and speech models
  // tagged "voice_design", all under the voice-design task; empty before the catalogue is in.
  QList<ModelLibraryEntry> voiceDesignModelLibraryEntries() const;
  std::optional<ModelLibraryEntry> selectedTranscriptionLibraryModel() const;
  QList<ModelLibraryEntry> speechChooserLibraryEntries() const;
  QList<ModelLibraryEntry> voiceSwapModelLibraryEntries() const;
  QList<ModelLibraryEntry> voiceCloneModelLibraryEntries() const;
  QList<ModelLibraryEntry> llmModelLibraryEntries() const;
  QList<ModelLibraryEntry> alignerModelLibraryEntries() const;
  // References of the queued, processing or paused downloads of the library.
  QSet<QString> activeModelDownloadRefs() const;
  // The entry of selectedLibraryModelID among modelLibraryEntries().
  std::optional<ModelLibraryEntry> selectedLibraryModel() const;
  // The conversion entry of selectedVoiceSwapModelID, else the "chatterbox-vc" entry.
  std::optional<ModelLibraryEntry> selectedVoiceSwapLibraryModel() const;
  // Drop the cleared references' download states and recent downloads.
  void applyModelDownloadCacheClearResponse(const ModelDownloadCacheClearResponse& response);
  void applyCompletedModelDownloadClearResponse(
      const ModelDownloadCompletedClearResponse& response);
  // Inserts the transcript's entry first, dropping an entry of the same id.
  void recordTranscriptionHistoryEntry(const TranscriptResult& transcript,
                                       const std::optional<QString>& modelRef);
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

  // -- Voice conversion (core/viewmodel/app_view_model_voice_swap.cpp, voice_swap_jobs.cpp) --
  // Selections; each but the source ones ends by remembering the selections.
  // The model, its preferred variant, a still usable target and the library entry.
  void selectVoiceSwapModel(const QString& modelID);
  // Stored unchecked.
  void selectVoiceSwapModelVariant(const QString& variantRef);
  // Also takes the voice's primary language while the speech language is blank.
  void selectVoiceSwapVoiceAsset(const QString& voiceAssetID);
  void clearVoiceSwapVoiceAssetSelection();
  // Stored untrimmed; never sent to the engine.
  void setVoiceSwapTranscriptionLanguage(const QString& language);
  void setVoiceSwapSpeechLanguage(const QString& language);
  std::optional<QString> normalizedVoiceSwapTranscriptionLanguage() const;
  std::optional<QString> normalizedVoiceSwapSpeechLanguage() const;
  // The shown name is the trimmed name, else the file name, else empty.
  void setSelectedVoiceSwapAudioURL(const std::optional<QUrl>& url,
                                    const std::optional<QString>& displayName);
  // The open panel (audio only); a chosen file becomes the source.
  void chooseAudioForVoiceSwap();

  // Derived values, computed on every read.
  // The conversion entry of selectedVoiceSwapModelID, else the "chatterbox-vc" one.
  std::optional<TTSModelOption> voiceSwapModel() const { return voiceSwapConversionModel(); }
  QList<TTSModelOption> voiceSwapAvailableModels() const;
  // The variant named by the stored ref (no fallback), else the model's preferred one.
  std::optional<ModelVariant> selectedVoiceSwapModelVariant() const;
  QList<ModelVariant> voiceSwapAvailableVariants() const;
  static ModelStatus voiceSwapVariantStatus(const ModelVariant& variant) { return variant.status; }
  std::optional<ModelStatus> selectedVoiceSwapModelVariantStatus() const;
  ModelStatus voiceSwapEffectiveStatus() const;
  // Looks only at the model: the variant's status, else the model's.
  bool voiceSwapIsReady() const;
  std::optional<VoiceAsset> selectedVoiceSwapAsset() const;
  // Voices with a reference file on disk and a reference text, in catalogue order.
  QList<VoiceAsset> voiceSwapAvailableVoiceAssets() const;
  // The selected voice's reference file exists (the reference text is not looked at).
  bool selectedVoiceSwapTargetSupportsWaveformPath() const;
  QString voiceSwapRoutingPreviewText() const;
  // The recent conversions, newest first.
  const QList<VoiceSwapHistoryEntry>& recentVoiceSwapHistory() const;

  // One conversion: checks, upload, wait, result, history, player. Never throws; failures are
  // published (cancellations quietly end the run). A run started while one runs is refused.
  QCoro::Task<void> convertSelectedAudioToVoice();
  // Asks the engine to cancel the job being waited for; the run ends through its own wait.
  QCoro::Task<void> cancelVoiceSwap();
  const std::optional<QString>& currentVoiceSwapJobID() const { return currentVoiceSwapJobID_; }
  // The engine's conversion history into recentVoiceSwaps; true on success. Silenced, a
  // failure leaves no message or suggestion shown.
  QCoro::Task<bool> refreshVoiceSwapHistory(bool silenceErrors);
  // Deletes the entries from the engine's conversion history, then drops them from
  // recentVoiceSwaps; false for an empty list or a failure (reported, a cancellation quietly).
  QCoro::Task<bool> deleteVoiceSwapHistoryEntries(QList<QString> ids);

  // Playback of the source, the latest result and history entries.
  void previewSelectedVoiceSwapAudio();
  void toggleSelectedVoiceSwapAudioPreview();
  bool isPreviewingSelectedVoiceSwapAudio() const;
  void playLatestVoiceSwapResult();
  void toggleLatestVoiceSwapResultPlayback();
  bool isPlayingLatestVoiceSwapResult() const;
  void toggleVoiceSwapHistoryPlayback(const VoiceSwapHistoryEntry& entry);

  // History reuse and the workspace after history deletions.
  // The entry's model, target and source back into the workspace; nothing is played.
  void selectVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry);
  bool voiceSwapWorkspaceHasActiveSession() const;
  bool deletingVoiceSwapHistoryClearsWorkspace(const QList<QString>& jobIDs) const;
  void pruneVoiceSwapWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs);
  // Forgets the latest result (and the player's hold on it); selections stay.
  void clearVoiceSwapWorkspaceSession();

  // Start-up: removes leftover temporary recordings and previews; reports nothing.
  void removeStaleTemporaryRecordings();
  // Removes the direct, non-hidden files of `folder` whose name begins with `prefix` and whose
  // extension is exactly `pathExtension`; every failure is passed over.
  static void removeFiles(const QString& folder, const QString& prefix,
                          const QString& pathExtension);

  // -- Factory voice studio (core/viewmodel/app_view_model_factory_voices.cpp) --
  // Thin forwards to the engine's developer routes: every failure is thrown to the caller and
  // nothing is published. Approve, reject, delete and publish then reload the voice list (a
  // failed reload is the action's failure).
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging();
  QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID);
  QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      FactoryVoiceCreateRequest request);
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request);
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(QString voiceID);
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(QString voiceID);
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(QString voiceID);
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(QString voiceID);
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices();
  QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples();
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(QString voiceID, QString displayName,
                                                               QString language, QString gender,
                                                               QString modelID,
                                                               QString description);
  QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch();
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(QString voiceID);
  QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner();
  // Play/pause of the record's reference audio; nothing without one.
  void playFactoryVoiceStagingSample(const FactoryVoiceStagingRecord& record);
  bool isPlayingFactoryVoiceSample(const FactoryVoiceStagingRecord& record) const;
  // Makes the player let go of `path` when it is the loaded audio file.
  void invalidateAudioArtifact(const QString& path);

  // -- Model downloads, runtime installs and the jobs overlay (core/viewmodel/jobs_progress.cpp)
  // The known runtime-install jobs, newest first.
  QList<RuntimeInstallProgressSnapshot> runtimeInstallProgressSnapshots() const;
  // The recent downloads without those whose model ref downloads now, one per model ref.
  QList<ModelDownloadHistoryEntry> visibleRecentModelDownloads() const;
  bool isJobsProgressTaskDismissed(const QString& rowID) const;
  // Clears the engine's finished downloads, then dismisses every finished row of the jobs
  // overlay and drops completed runtime installs from the index.
  QCoro::Task<void> clearCompletedProgressTasks();
  // The task identifiers of finished rows.
  static QString completedSpeechProgressTaskID(const SpeechResult& result);
  static QString completedTranscriptProgressTaskID(const TranscriptResult& transcript);
  static QString completedVoiceSwapProgressTaskID(const QString& entryID);
  static QString downloadHistoryProgressTaskID(const QString& entryID);
  QSet<QString> completedJobsProgressTaskIDs() const;
  // -- Model downloads (core/viewmodel/model_downloads.cpp) --
  // The engine's finished downloads off the download states and the recent list, then the
  // catalogue refreshed.
  QCoro::Task<void> clearCompletedModelDownloads();
  // Pause, resume and cancel act on the freshest known state of the state's reference; a
  // stale job is retried once after a catalogue refresh. A resume ends with the download.
  QCoro::Task<void> pauseLibraryModelDownload(ModelDownloadState download);
  QCoro::Task<void> resumeLibraryModelDownload(ModelDownloadState download);
  QCoro::Task<void> cancelLibraryModelDownload(ModelDownloadState download);
  // Downloads `modelRef`, else the active variant, else the entry's reference, and follows it.
  QCoro::Task<void> downloadLibraryModel(ModelLibraryEntry entry, std::optional<QString> modelRef);
  QCoro::Task<void> clearLibraryModelDownloadCache(ModelDownloadState download);
  QCoro::Task<void> clearLibraryModelCache(QString modelRef);
  // Follows a download job until it ends: every 200 ms (400 ms while paused), publishing each
  // state; throws the job's failure or cancellation, or the sixth request failure in a row.
  QCoro::Task<void> pollModelDownload(QString jobID, QString modelRef,
                                      CancelToken token = CancelToken::none());
  void applyModelDownloadResponse(const ModelDownloadResponse& response);
  // Writes `state` (or its absence) into the catalogue options naming `modelRef`; publishes only
  // the lists that changed.
  void replaceDownloadState(const QString& modelRef,
                            const std::optional<ModelDownloadState>& state);
  // A published change that only moved the transfer figures (progress, bytes, speed, time left,
  // current file, update time) of one active download, at `revision`.
  struct DownloadTransferChange {
    quint64 revision = 0;
    QString modelRef;
    ModelDownloadState state;
  };
  // Counts the changes of what the model library reads: every published state, every change of
  // the runtime installs under way and every settings change.
  quint64 libraryRevision() const { return libraryRevision_; }
  // The latest change when it is transfer-only and directly follows `reflectedRevision`: a view
  // that reflects that revision may apply it alone.
  const DownloadTransferChange* downloadTransferAfter(quint64 reflectedRevision) const {
    if (!lastDownloadTransfer_ || lastDownloadTransfer_->revision != libraryRevision_ ||
        reflectedRevision + 1 != libraryRevision_) {
      return nullptr;
    }
    return &*lastDownloadTransfer_;
  }
  // The first download state of `modelRef` in the library entries.
  std::optional<ModelDownloadState> libraryDownloadState(const QString& modelRef) const;
  void removeRecentModelDownload(const QString& modelRef);
  // Records a reported state for the projection between reports (active transfers only).
  void updateModelDownloadDisplaySample(const ModelDownloadState& state);
  // One projection pass over the recorded samples.
  void applyInterpolatedModelDownloadDisplayStates();
  bool isModelDownloadDisplayTickerRunning() const {
    return modelDownloadDisplayTickerActive_;
  }
  QCoro::Task<void> installRuntimeCapability(
      QString capabilityID, std::optional<RuntimeManagementDescriptor> runtimeDescriptor);

  // -- Playback (core/viewmodel/app_view_model_playback.cpp) --
  // Plays what the player holds (whole, up to an end time, or as ranges); a failure shows in
  // the session's state and ends queue playback.
  void playCurrentSpeech();
  void playCurrentSpeech(std::optional<double> until);
  void playCurrentSpeech(const QList<PlaybackTimeRange>& segments);
  void pausePlayback();
  void stopPlayback();
  // Nothing when no player is loaded.
  void seekPlayback(double toTime);
  void seekPlaybackToProgress(double fraction);
  void setPlaybackVolume(double volume);
  // Loads a result raw, or its tempo render when its model leaves the tempo to the application
  // (rendered in the background when not cached yet); does not play.
  void loadSpeechResultForPlayback(const SpeechResult& result);
  // Play/pause of one file.
  void toggleAudioArtifact(const QString& path, const QString& title, bool loadsWaveform = true);
  bool isPlayingAudioArtifact(const QString& path) const;
  void playAudioArtifactQueue(const QList<BookPlaybackItem>& items);
  void playNextQueuedAudio();
  // Stops playback and forgets the current speech result, segments, previews and generation
  // context.
  void clearCurrentSpeech();
  void openDiagnosticsLogs();
  // The engine's model cache folder, else its parent.
  void openModelLibraryFolder();

  // -- Speech segment playback and previews (core/viewmodel/app_view_model_playback.cpp) --
  void playSpeechSegmentsContinuously(const SpeechSegmentResult& result, const QString& title);
  void stopSpeechSegmentsContinuousPlayback();
  // Plays one segment's range of the merged file, or pauses it when it is the one playing.
  void playSpeechSegment(const SpeechSegmentResultItem& item, const SpeechSegmentResult& result,
                         const QString& title);
  bool isPlayingSpeechSegment(const SpeechSegmentResultItem& item,
                              const SpeechSegmentResult& result) const;
  std::optional<SpeechResult> speechResultForSegmentsPlayback(
      const SpeechSegmentResult& result) const;
  bool prepareSpeechSegmentsPlayback(const SpeechSegmentResult& result, const QString& title);
  static QString speechSegmentsPlaybackIdentity(const SpeechSegmentResult& result);
  void beginSpeechSegmentsPreview(const QString& jobID);
  void previewCompletedSpeechSegment(const SpeechSegmentResult& snapshot);
  // True when the merged result now waits for the preview queue to play out.
  bool updateSpeechSegmentsPreviewResult(const SpeechResult& merged);
  // True when playback moved to the merged file at the preview's position and plays.
  bool finishSpeechSegmentsPreview(const SpeechResult& merged);
  std::optional<double> speechSegmentsPreviewResumeTime(const SpeechSegmentResult& result) const;
  void resetPlaybackForStreamingPreview();
  void appendStreamingPreviewAudio(const QByteArray& chunk, qint64 sampleRate);
  // The stream has delivered its last chunk; playback ends once it has drained.
  void finishStreamingPreviewIfDrained();
  void startStreamingPreviewPlayback(int sampleRate);
  void stopStreamingPreviewPlayback();
  // Which completed segment contains `time` while the current speech plays.
  void updatePlayingSpeechSegment(double time);
  // The end-of-playback handler: next queued file, pending merged or streamed result, or rest.
  void applyPendingSpeechSegmentsResultAfterPlayback();

  // -- Exports and reveal (core/viewmodel/app_view_model_export.cpp) --
  void revealCurrentArtifact();
  void exportCurrentAudio();
  void exportSpeechHistoryEntry(const SpeechHistoryEntry& entry);
  void exportVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry);
  void exportAudioFile(const QUrl& source, const QString& defaultBaseName);
  void exportCurrentTranscript(const QString& format,
                               const std::optional<QList<TranscriptSegment>>& editedSegments,
                               const std::optional<TranscriptResult>& editedTranscript);
  void exportLastTranscriptCutMedia();
  void exportLastTranscriptCutTranscript(const QString& format);
  static QString exportFileExtension(const QUrl& url, const std::optional<QString>& mediaType);
  AudioExportService& audioExportService() { return *audioExportService_; }
  AudioPostProcessingService& audioPostProcessingService() { return audioPostProcessingService_; }

  // Playback working state (the speech view model writes the pending streamed result).
  TaskHolder postProcessWarmTask;
  QList<QueuedPlaybackItem> speechSegmentsPlaybackQueue;
  bool userStoppedStreamingPreview = false;
  // How much faster the loaded file plays than its source: the tempo of a tempo render, else 1.
  // Segment ranges are in source time.
  double loadedPlaybackTempo = 1.0;
  std::optional<QString> activeSpeechSegmentsPreviewJobID;
  QSet<QString> previewedSpeechSegmentIDs;
  std::optional<SpeechResult> pendingSpeechSegmentsMergedResult;
  std::optional<SpeechResult> pendingStreamingPreviewSpeechResult;

  // -- Speech workspace clearing (core/viewmodel/speech_workspace_clearing.cpp) --
  // A current result, a current segment result or any queue item.
  bool speechWorkspaceHasActiveSession() const;
  // Whether deleting these history jobs touches the current result, segments or queue.
  bool deletingSpeechHistoryClearsWorkspace(const QList<QString>& jobIDs) const;
  void clearSpeechWorkspaceSession();
  // Drops the queue items of the deleted jobs; clears the current speech when it was theirs.
  void pruneSpeechWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs);
  // -- Script role voices (core/viewmodel/speech_script.cpp) --
  enum class SpeechScriptSpeakerVoiceUnavailableReason {
    speechEngine,
    language,
    speechEngineAndLanguage
  };
  // Any block speaks with the role.
  bool speechScriptSpeakerIsInUse(const QString& speakerID) const;
  // False, changing nothing, for a role in use or the only role.
  bool deleteSpeechScriptSpeaker(const QString& speakerID);
  // Stores the text unchanged; an unknown id changes nothing.
  void setSpeechScriptSpeakerDisplayName(const QString& speakerID, const QString& displayName);
  // The voices offered to roles: selectable for the selected model in the current language.
  QList<VoiceAsset> speechScriptVoiceAssetOptions(
      const std::optional<QString>& debugSource = std::nullopt);
  // The preset option speaking with the role's runtime voice; none for "default".
  static std::optional<VoiceAsset> speechScriptVoiceAsset(const SpeechScriptSpeaker& speaker,
                                                          const QList<VoiceAsset>& options);
  // Why the role's voice cannot be used now; none when it can.
  std::optional<SpeechScriptSpeakerVoiceUnavailableReason>
  speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker,
                                            const QList<VoiceAsset>& options);
  // The name of the role's voice; "Voice" for none.
  QString speechScriptVoiceDisplayName(const SpeechScriptSpeaker& speaker);
  // The voice's languages for display: its list, else its primary language.
  static QList<QString> voiceDisplayLanguages(const VoiceAsset& asset);

  // -- Voice library actions (core/viewmodel/app_view_model_voice_library.cpp) --
  // Trimmed edits (blank style tags dropped), then the list fetched again.
  QCoro::Task<void> updateVoiceAsset(QString voiceID, std::optional<QString> displayName,
                                     std::optional<QString> gender,
                                     std::optional<QList<QString>> styleTags,
                                     std::optional<QString> language);
  // Deletes, fetches the list again and repairs the speech selection that named the voice.
  QCoro::Task<void> deleteVoiceAsset(QString voiceID);
  // Plays the voice's stored reference file, else the engine's designed-voice preview, else a
  // short speech sample; an unknown id does nothing.
  QCoro::Task<void> previewVoiceAsset(QString voiceID);
  // Only while the current playback source is that voice's preview and it plays.
  bool isPlayingVoiceAssetPreview(const QString& voiceAssetID) const;
  // Pauses the voice's playing preview, resumes its loaded one, else previews it.
  QCoro::Task<void> toggleVoiceAssetPreview(QString voiceAssetID);

  // -- Speech model library and speech history (core/viewmodel/speech_history.cpp) --
  // The library entries of the speech task, in library order (core/viewmodel/model_library.cpp).
  QList<ModelLibraryEntry> speechModelLibraryEntries() const;
  // The speech entry of selectedModelID.
  std::optional<ModelLibraryEntry> selectedSpeechLibraryModel() const;
  // Makes the entry the active model of its task (a speech entry is selected by its model id).
  void useLibraryModel(const ModelLibraryEntry& entry);
  // -- Runtime installs (core/viewmodel/runtime_installs.cpp) --
  // Pending here, or its indexed job queued, processing or paused.
  bool isRuntimeInstallInFlight(const std::optional<RuntimeManagementDescriptor>& runtime) const;
  QList<QString> runtimeInstallCandidateCapabilityIDs(
      const std::optional<RuntimeManagementDescriptor>& runtime) const;
  // As installRuntimeCapability without a descriptor: only a described capability is retried.
  QCoro::Task<void> retryRuntimeInstall(QString capabilityID);
  // The install job recorded for a capability.
  std::optional<JobResponse> runtimeInstallJob(const std::optional<QString>& capabilityID) const;
  QCoro::Task<void> installLibraryModelRuntime(ModelLibraryEntry entry);
  // One page of the speech history (12 entries unless `limit` says otherwise) after the stored
  // cursor, or the first page with `reset`; returns at once while a page loads. A silenced
  // failure leaves the list, cursor and flags as they were. True when a page was stored.
  QCoro::Task<bool> refreshSpeechHistory(bool reset, bool silenceErrors,
                                         std::optional<qint64> limit = std::nullopt,
                                         std::optional<QString> sourceMode = std::nullopt,
                                         bool clearExistingOnReset = true);
  // The page after the stored cursor, when there is more.
  QCoro::Task<void> loadNextSpeechHistoryPage(bool silenceErrors, std::optional<qint64> limit,
                                              std::optional<QString> sourceMode);
  // Deletes one speech history entry and prunes what the workspace held of it; true when the
  // engine deleted it.
  QCoro::Task<bool> deleteSpeechHistoryEntryFromInspector(SpeechHistoryEntry entry);
  // Loads the entry back into the speech workspace (text, model, voice, parameters, result);
  // plays it when `autoplay`.
  void selectSpeechHistoryEntry(const SpeechHistoryEntry& entry, bool autoplay);
  // Whether a speech-script entry holds a complete retry snapshot (no entry here keeps one yet).
  bool canRetrySpeechScriptHistoryEntry(const SpeechHistoryEntry& entry) const;
  // Re-submits a speech-script entry; refusals are published.
  QCoro::Task<void> retrySpeechScriptHistoryEntry(SpeechHistoryEntry entry);

  // -- Operation history pages (core/viewmodel/history_loading.cpp) --
  // One offset page of a list (1-based); false without a request for page or limit below 1 or
  // while that list loads. Entries shown after the page's offset are dropped.
  QCoro::Task<bool> refreshSpeechHistoryPage(qint64 page, qint64 limit, bool silenceErrors);
  QCoro::Task<bool> refreshTranscriptionHistoryPage(qint64 page, qint64 limit,
                                                    bool silenceErrors);

  // -- Request audits and agent manifest (core/viewmodel/request_audits.cpp) --
  // The first page into recentRequestAudits; a failure keeps the list. Superseded or cancelled
  // as the operation history refresh is.
  QCoro::Task<void> refreshRecentRequestAudits(qint64 limit, bool meaningfulOnly,
                                               bool silenceErrors,
                                               CancelToken token = CancelToken::none());
  // Pass-through reads for the screens: nothing is published, failures are thrown.
  QCoro::Task<RequestAuditPage> fetchRequestAudits(qint64 limit, std::optional<QString> cursor,
                                                   std::optional<QString> requestID,
                                                   std::optional<QString> capabilityID,
                                                   std::optional<QString> caller,
                                                   bool failedOnly, std::optional<QString> query,
                                                   bool meaningfulOnly);
  QCoro::Task<QList<QString>> fetchRequestAuditCallers(std::optional<QString> capabilityID,
                                                       bool meaningfulOnly);
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(std::optional<QString> requestID,
                                                            std::optional<QString> capabilityID,
                                                            std::optional<QString> caller,
                                                            bool failedOnly,
                                                            std::optional<QString> query,
                                                            bool meaningfulOnly);
  QCoro::Task<PersistedArtifactDetail> fetchArtifactDetail(QString artifactID);
  QCoro::Task<QString> fetchAgentManifestSlimJSON();
  // The capability list, raw text and snippet values; all cleared on a failure.
  QCoro::Task<void> refreshAgentCapabilityManifest(bool silenceErrors);

  // -- History entries (core/viewmodel/history_actions.cpp) --
  // Makes the entry's audio the current speech result, loaded into the player unplayed.
  void loadSpeechHistoryEntryResult(const SpeechHistoryEntry& entry);
  std::optional<QString> historyEntryVoiceGender(const SpeechHistoryEntry& entry) const;
  void toggleSpeechHistoryPlayback(const SpeechHistoryEntry& entry);
  // Local only: the entry comes back with the next history load.
  void removeSpeechHistoryEntryFromRecentList(const SpeechHistoryEntry& entry);
  // Distinct ids, ascending, one engine deletion each; the list changes only when all were
  // deleted. False for no ids or a failure (published).
  QCoro::Task<bool> deleteSpeechHistoryEntries(QList<QString> ids);
  QCoro::Task<bool> deleteTranscriptionHistoryEntries(QList<QString> ids);
  // Empty one history section on the engine, then locally; failures are published.
  QCoro::Task<void> clearSpeechHistory();
  QCoro::Task<void> clearTranscriptionHistory();
  QCoro::Task<void> clearVoiceSwapHistory();
  // Engine deletions one by one; the first failure ends them and is thrown.
  QCoro::Task<void> deleteHistoryEntries(QList<QString> ids, QString taskName);
  QCoro::Task<void> deleteHistoryEntries(QList<QString> ids, QMap<QString, QString> taskNamesByID);
  QCoro::Task<void> clearHistoryTasks(QList<QString> taskNames);

  // -- Script retry from history (core/viewmodel/history_retry.cpp) --
  std::optional<SpeechSegmentsRequest> speechScriptRetryRequest(
      const SpeechHistoryEntry& entry) const;

  // Stops the shared player, then publishes a new media-preview request.
  void requestTranscribeMediaPreviewPlayback(
      const QString& itemID, double startTime, std::optional<double> endTime,
      const QList<TranscribeMediaPreviewPlaybackSegment>& segments,
      const std::optional<QString>& expectedURLPath);

  // -- Speech script editing (core/viewmodel/speech_script.cpp) --
  // A speaker of that identity with the default voice of a new speaker: the selected asset when
  // offered, else the offered preset of the selected voice, else the first offered asset, else
  // the selected runtime voice.
  SpeechScriptSpeaker makeSpeechScriptSpeaker(const QString& id, const QString& displayName,
                                              const QString& roleKind);
  // Turns the script mode on, first creating the narrator and one block of the stripped seed
  // (absent: the input text) when the script has none; an absent script language takes the
  // plain-mode language.
  void enableSpeechScriptMultiBlockMode(const std::optional<QString>& seedText);
  // True: enableSpeechScriptMultiBlockMode(""); false: only the mode flag goes off.
  void setSpeechScriptMultiBlockMode(bool enabled);
  // Discards the drafts and resets the script to one empty narrator block.
  void clearSpeechScriptBlocks();
  void addSpeechScriptSpeaker();
  void addSpeechScriptSpeakerBlock(const std::optional<QString>& afterBlockID);
  void setSpeechScriptBlockText(const QString& blockID, const QString& text);
  void setSpeechScriptBlockSpeaker(const QString& blockID, const QString& speakerID);
  bool canSplitSpeechScriptBlock(const QString& blockID,
                                 std::optional<qsizetype> utf16Offset) const;
  void splitSpeechScriptBlock(const QString& blockID);
  void splitSpeechScriptBlock(const QString& blockID, qsizetype utf16Offset);
  bool canMergeSpeechScriptBlockWithPrevious(const QString& blockID) const;
  void mergeSpeechScriptBlockWithPrevious(const QString& blockID);
  void addSpeechScriptBlock(const std::optional<QString>& afterBlockID);
  void deleteSpeechScriptBlock(const QString& blockID);
  std::optional<SpeechScriptSpeaker> speechScriptSpeaker(const QString& speakerID) const;
  // Each block with text under its speaker's name and a line break, joined by blank lines.
  QString speechScriptFullText() const;
  // As the full text with ": " after the names; the stripped input text when that is empty.
  QString speechScriptAnalysisText() const;

  // -- Speaker voices (core/viewmodel/speech_script.cpp) --
  // Any asset of the library; its voice follows the asset's kind.
  void setSpeechScriptSpeakerVoiceAsset(const QString& speakerID, const QString& voiceAssetID);
  void setSpeechScriptSpeakerRuntimeVoice(const QString& speakerID, const QString& voiceID);
  // The speaker's library asset, else the offered preset of its voice.
  std::optional<VoiceAsset> speechScriptVoiceAsset(const SpeechScriptSpeaker& speaker);
  std::optional<QString> selectedSpeechScriptSpeakerVoiceAssetID(
      const SpeechScriptSpeaker& speaker);
  static std::optional<QString> selectedSpeechScriptSpeakerVoiceAssetID(
      const SpeechScriptSpeaker& speaker, const QList<VoiceAsset>& options);
  std::optional<SpeechScriptSpeakerVoiceUnavailableReason>
  speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker);
  QList<SpeechScriptSpeaker> unavailableSpeechScriptSpeakersUsedByBlocks() const;
  bool speechScriptSpeakerVoiceIsAvailableForCurrentModel(const SpeechScriptSpeaker& speaker) const;

  // -- Analysis with the text AI (core/viewmodel/speech_script.cpp) --
  void startSpeechScriptAnalysisWithTextAI();
  QCoro::Task<void> analyzeSpeechScriptWithTextAI(std::optional<QUuid> taskID,
                                                  CancelToken token = CancelToken::none());
  void cancelSpeechScriptAnalysis();
  // Replaces the whole script when the answer has blocks.
  void applySpeechScriptAnalysis(const QList<SpeechScriptAnalysisSpeaker>& speakers,
                                 const QList<SpeechScriptAnalysisBlock>& blocks);

  // -- Block requests and whole-script generation (core/viewmodel/speech_script_generation.cpp)
  static std::optional<QString> trimmedNonEmpty(const QString& text);
  SpeechScriptVoiceSelection speechScriptVoiceSelection(const SpeechScriptSpeaker& speaker) const;
  // Absent for a missing or blank block.
  std::optional<SpeechGenerationRequestSnapshot> speechScriptBlockGenerationRequest(
      const QString& blockID);
  SpeechSegmentItemRequestSnapshot speechScriptSegmentItemRequest(
      const SpeechGenerationRequestSnapshot& request) const;
  // "speaker_id" and "speaker" of the block's speaker; empty when either is missing.
  QMap<QString, QString> speechScriptBlockMetadata(const QString& blockID) const;
  std::optional<SpeechSegmentDraftItem> speechScriptSegmentDraftItem(
      const SpeechScriptBlock& block);
  QList<SpeechSegmentDraftItem> speechScriptSegmentDraftItems();
  // The fingerprint of what a whole-script generation would send; absent without items.
  std::optional<QString> speechScriptGenerateSignature();
  bool speechScriptHasUnsyncedChangesSinceLastGenerate() const;
  static SpeechSegmentResultItem pendingSpeechScriptSegmentResultItem(
      const SpeechSegmentDraftItem& item, const SpeechSegmentsRequest& request);
  // Publishes "speech_generation_in_progress" and returns true while a generation runs.
  bool applySpeechGenerationBusyErrorIfNeeded();
  void generateAllSpeechScriptBlocks();
  QCoro::Task<void> generateSpeechScript(std::optional<QString> reusingJobID,
                                         std::optional<JobResponse> resumingJob,
                                         std::optional<QString> queueItemID,
                                         CancelToken token = CancelToken::none());
  QCoro::Task<void> executeSpeechScriptGeneration(SpeechSegmentsRequest request,
                                                  SpeechGenerationRequestSnapshot queueRequest,
                                                  std::optional<JobResponse> resumingJob,
                                                  std::optional<QString> queueItemID,
                                                  bool updatesScriptDraft,
                                                  CancelToken token = CancelToken::none());
  QCoro::Task<SpeechSegmentResult> initialSpeechScriptSegmentResult(
      QList<SpeechSegmentDraftItem> draftItems, QString jobID, std::optional<QString> requestID);
  // Absent when storing the history entry failed.
  QCoro::Task<std::optional<SpeechSegmentResult>> persistSpeechScriptHistory(
      SpeechSegmentResult result);
  const std::optional<SpeechSegmentResult>& pendingSpeechScriptDraftFinalizationSegments() const {
    return pendingSpeechScriptDraftFinalizationSegments_;
  }

  // -- Block preview and regeneration (core/viewmodel/speech_script_blocks.cpp) --
  QCoro::Task<void> generateSpeechScriptBlockPreview(QString blockID);
  QCoro::Task<void> regenerateSpeechScriptBlock(QString blockID);
  QCoro::Task<SpeechSegmentResult> speechScriptSegmentsWithBlockResult(
      QString blockID, SpeechResult speechResult, SpeechSegmentItemRequestSnapshot request);
  // The block's completed segment with audio that still matches the block's request.
  std::optional<SpeechSegmentResultItem> playableSpeechScriptSegment(const QString& blockID) const;
  void playSpeechScriptBlockSegment(const QString& blockID);
  bool speechScriptSegmentIsCurrent(const SpeechSegmentResultItem& item);
  bool speechScriptNeedsFullGenerate() const;
  bool speechScriptAudioIsUpToDate(const QList<SpeechSegmentDraftItem>& items);

  // -- Restoring a script (core/viewmodel/speech_script_restore.cpp) --
  // The settings a script is restored with.
  struct SpeechScriptRestoreSettings {
    QString modelID;
    std::optional<QString> modelRef;
    std::optional<QString> language;
    std::optional<QString> instructions;
    double speed = 1.0;
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<double> repetitionPenalty;
    std::optional<qint64> steps;
    std::optional<double> cfgScale;
    std::optional<double> pace;
    std::optional<double> exaggeration;
  };
  // False, changing nothing, unless the segments are a script's.
  bool restoreSpeechScriptBlocks(const SpeechHistoryEntry& entry);
  bool restoreSpeechScriptBlocks(const SpeechGenerationQueueItem& item);
  void rebuildSpeechScriptBlocks(const SpeechSegmentResult& segments,
                                 const SpeechScriptRestoreSettings& settings);

  // -- Script results and drafts (core/viewmodel/speech_script_drafts.cpp) --
  bool isScriptBlocksSegmentsResult(const SpeechSegmentResult& result) const;
  static bool speechSegmentsAreScriptBlocks(const std::optional<SpeechSegmentResult>& result);
  // A regular file, not a link, directly in the temporary audio folder.
  static bool isSpeechScriptScratchArtifact(const ArtifactSnapshot& artifact);
  const QList<ArtifactSnapshot>& speechScriptDraftArtifacts() const {
    return speechScriptDraftArtifacts_;
  }
  void registerSpeechScriptDraftArtifact(const ArtifactSnapshot& artifact);
  // Removes the files of the drafts among `artifacts`; anything else stays on disk.
  void discardSpeechScriptDraftArtifacts(const QList<ArtifactSnapshot>& artifacts);
  // Keeps the drafts the result references, removes the others and empties the list.
  void finalizeSpeechScriptDraftArtifacts(const SpeechSegmentResult& result);
  void finalizePendingSpeechScriptDraftArtifactsIfNeeded();
  // Copies the audio the current script result borrows from history entries into drafts.
  QCoro::Task<void> materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded();
  std::optional<ArtifactSnapshot> copySpeechScriptArtifactToDraft(const ArtifactSnapshot& artifact);

  // -- Voice design (core/viewmodel/app_view_model_voice_design.cpp) --
  void setVoiceDesignName(const QString& name);
  void setVoiceDesignGender(const QString& gender);
  // Also remembers the selections.
  void setVoiceDesignLanguage(const QString& language);
  // Each given value is clamped: temperature 0.6...1.3, top-p 0.7...1.0, penalty 1.0...1.3.
  void setVoiceDesignSampling(std::optional<double> temperature, std::optional<double> topP,
                              std::optional<double> repetitionPenalty);
  // Clamped to 4...64.
  void setVoiceDesignSteps(qint64 steps);
  // Clamped to 0...4.
  void setVoiceDesignCFGScale(double scale);
  void setOmniVoiceTags(const QSet<QString>& tags);
  void setVoiceDesignStyleTags(const QString& tags);
  void setVoiceDesignInputText(const QString& text);
  void setVoiceDesignInstructions(const QString& text);
  // Another origin drops the draft and its preview; every call applies the origin's defaults
  // and remembers the selections.
  void setVoiceDesignOriginModelID(const QString& modelID);
  // The language (and with it the origin) a fresh voice design starts with.
  void prepareVoiceDesignForTargetLanguage(const std::optional<QString>& target);
  void prepareVoiceCloneForTargetLanguage(
      const std::optional<QString>& target,
      const std::function<bool(const QString&)>& supportsLanguage);
  // Also remembers the selections.
  void setVoiceCloneLanguage(const QString& language);
  // Asks the text AI for a name (the fallback name when it gives none); never publishes errors.
  QCoro::Task<void> randomizeVoiceDesignName();
  void clearVoiceDesignDraft();
  // Drops the name, the draft and its preview; the design settings stay.
  void resetVoiceDesignDraftState();
  bool hasVoiceDesignDraftContent() const;
  // A new draft from the design settings, then its preview.
  QCoro::Task<void> generateVoiceDesignDraft();
  QCoro::Task<void> previewVoiceDesignSample();
  // Saves the previewed draft as a designed voice; true when it was saved.
  QCoro::Task<bool> saveVoiceDesignToLibrary();
  // The OmniVoice tag text of the state's tags and language for a gender.
  QString omniVoiceDesignText(const QString& gender) const;
  // The latest preview's file when it was made from this draft and still exists.
  std::optional<QString> approvedVoiceDesignPreviewPath(const VoiceDesignDraft& draft) const;
  const std::optional<QUrl>& currentVoiceDesignPreviewAudioURL() const {
    return currentVoiceDesignPreviewAudioURL_;
  }
  const std::optional<QString>& currentVoiceDesignPreviewFingerprint() const {
    return currentVoiceDesignPreviewFingerprint_;
  }

  // -- Saving voice samples (core/viewmodel/app_view_model_voice_clone_samples.cpp) --
  // Stores the sample as a voice, puts it first in the list and makes it the speech voice; true
  // when stored. Failures are published (cancellations are not); never throws.
  QCoro::Task<bool> saveReferenceVoiceSample(QString displayName, QString referenceText,
                                             QString referenceAudioPath,
                                             std::optional<QString> sourceAudioNote,
                                             QString summary, std::optional<QString> gender,
                                             QList<QString> styleTags, QString originModelID,
                                             QString originKind, QList<QString> languages);
  QCoro::Task<void> saveCurrentSpeechAsVoice(QString displayName, QString language,
                                             std::optional<QString> gender, QString styleTags,
                                             std::optional<QString> sourceAudioNote);
  QCoro::Task<void> importVoiceSampleToLibrary(QString displayName, QString referenceText,
                                               QUrl referenceAudioURL, QString language,
                                               std::optional<QString> gender, QString styleTags,
                                               std::optional<QString> sourceAudioNote);
  QString defaultNameForSavedSpeechVoice() const;
  std::optional<QString> speechModelDisplayNameOfLastGeneration() const;

  // -- Voice clone (core/viewmodel/app_view_model_voice_clone.cpp) --
  void setVoiceCloneName(const QString& name);
  void setVoiceCloneGender(const QString& gender);
  void setVoiceCloneStyleTags(const QString& tags);
  void setVoiceCloneReferenceText(const QString& text);
  void setVoiceCloneSourceAudioNote(const QString& note);
  // Each also becomes the current reference transcript.
  void setVoiceCloneUploadedReferenceText(const QString& text);
  void setVoiceCloneRecordedReferenceText(const QString& text);
  void setVoiceCloneSystemAudioReferenceText(const QString& text);
  // An empty source note takes the file's name.
  void setVoiceCloneReferenceAudioURL(const std::optional<QUrl>& url);
  void setVoiceCloneSystemAudioURL(const std::optional<QUrl>& url);
  void setVoiceCloneUploadedAudioURL(const std::optional<QUrl>& url);
  // Stops a running recording, then lets the user pick an audio file as the uploaded source.
  QCoro::Task<void> chooseVoiceCloneReferenceAudio();
  QCoro::Task<void> startVoiceCloneRecording();
  // Pauses the shared player first: the monitor input would record it.
  QCoro::Task<void> startVoiceCloneSystemAudioCapture();
  // Stops whichever source runs and files the recording under its source.
  QCoro::Task<void> stopVoiceCloneRecording();
  void playVoiceCloneReferenceAudio(const QUrl& url);
  void stopVoiceCloneReferenceAudio();
  void deleteVoiceCloneRecordedAudio();
  void deleteVoiceCloneSystemAudio();
  void deleteVoiceCloneUploadedAudio();
  // Checks, then saves through saveReferenceVoiceSample; true only when saved.
  QCoro::Task<bool> saveVoiceCloneToLibrary(QUrl audioURL, std::optional<QString> referenceText,
                                            bool keepSourceRecording);
  // The reference-duration rule for the file, measured off the main thread.
  QCoro::Task<std::optional<SidecarUserError>> referenceVoiceDurationIssue(QUrl audioURL,
                                                                           bool isVoiceClone);
  // Fills the matching source transcript by transcribing the file.
  QCoro::Task<void> autofillVoiceCloneReferenceTextFromAudio(
      QUrl audioURL, std::optional<bool> prefersUploadedScript);
  // Asks the text AI for a name (the fallback name when it gives none); never publishes errors.
  QCoro::Task<void> randomizeVoiceCloneName();

 Q_SIGNALS:
  // Before any published member changes.
  void objectWillChange();
  void stateChanged(const ondara::core::SidecarDisplayState& state);
  void localEngineBootstrapStatusChanged(const ondara::core::LocalEngineBootstrapStatus& status);
  void startupWarmupCompletedChanged(bool completed);
  void speechDefaultsChanged(const ondara::core::SpeechDefaultsResponse& defaults);
  void storageHistoryRulesChanged(const ondara::core::StorageHistoryRulesResponse& rules);
  void diskKeepRulesChanged(const ondara::core::DiskKeepRulesResponse& rules);
  void transcribeMediaPreviewPlaybackRequestChanged(
      const std::optional<ondara::core::TranscribeMediaPreviewPlaybackRequest>& request);
  void activeAudiobookPlaybackChapterIDChanged(const std::optional<QString>& chapterID);
  // The set of dismissed jobs-overlay rows changed.
  void dismissedJobsProgressTasksChanged();

 private:
  friend class TranscriptionJobFlow;
  friend class TranscriptPlaybackFlow;
  friend class TranscriptWorkspaceFlow;
  // The transcription flows, each made on first use.
  TranscriptionJobFlow& transcriptionJobFlow();
  TranscriptPlaybackFlow& transcriptPlaybackFlow();
  TranscriptWorkspaceFlow& transcriptWorkspaceFlow();

  // One change of the published display state, announced at once. A change that keeps every
  // option's and variant's reference where it was may keep the reference index.
  void changeState(const std::function<void(SidecarDisplayState&)>& change,
                   bool keepsModelRefs = false);
  void publishLocalEngineBootstrapStatus(LocalEngineBootstrapStatus status);
  void publishStartupWarmupCompleted(bool completed);
  void setSpeechDefaults(SpeechDefaultsResponse defaults);
  void setDiskKeepRules(DiskKeepRulesResponse rules);
  void subscribeToPlayback();
  // Playback helpers (core/viewmodel/app_view_model_playback.cpp).
  AudioOutput& audioOutputFromEnvironment();
  void applyRestingPlaybackState();
  void clearActiveSpeechSegment();
  void applyPlaybackStart(bool started, const QString& failureMessage);
  void startPostProcessWarmTask(const SpeechResult& result);
  void applyPendingMergedResult(SpeechResult merged);
  // Export helpers (core/viewmodel/app_view_model_export.cpp).
  void publishExportError(const SidecarUserError& error);
  // The format save panel, then the prepared source exported in a task; `rawSource` is the
  // file a destination may not be.
  void runAudioExport(const QString& rawSource, const QString& defaultBaseName,
                      std::function<QString()> prepareSource);
  // The destination chosen in a plain save panel; none when cancelled.
  std::optional<QString> plainSaveDestination(const QString& fileName);
  // A plain save panel, then the rendered transcript written in a task.
  void runTextExport(const QString& fileName, SidecarUserError fallbackError,
                     std::function<TranscriptExport()> render, bool publishesRequestID = true);
  // A plain save panel, then `source` copied over the destination off the main thread.
  void runCopyExport(const QString& fileName, const QString& source,
                     SidecarUserError fallbackError);
  void installTerminationObserver();
  void installOwnedExitAction();
  SidecarProcessController* processController() const;
  // Publishes the failure of a refresh (unless quiet) after logging it.
  void handleRefreshFailure(std::exception_ptr failure, bool quiet);
  // Ends one refresh; the last running one clears isRefreshingModelCatalog.
  void finishRefresh();
  void clearErrorMessage();
  QCoro::Task<void> runSpeechProgressTicker(QString queueItemID, CancelToken token);
  // Reloads the catalogue quietly after a download or cache operation.
  QCoro::Task<void> refreshAfterDownloadChange();
  void recordRecentModelDownload(const ModelDownloadState& state);
  void startModelDownloadDisplayTickerIfNeeded();
  void stopModelDownloadDisplayTickerIfIdle();
  QCoro::Task<void> runModelDownloadDisplayTicker(CancelToken token);
  QCoro::Task<void> startLibraryModelDownload(ModelLibraryEntry entry, QString modelRef);
  QCoro::Task<void> performLibraryDownloadAction(ModelDownloadControlAction action,
                                                 ModelDownloadState state);
  QCoro::Task<ModelDownloadResponse> sendLibraryDownloadAction(ModelDownloadControlAction action,
                                                               ModelDownloadState state);
  // Steps of applyModels after the model selections were repaired.
  void applySpeechModelFollowUps(const TTSModelOption& model);
  void applyVoiceSwapFollowUps(const QList<TTSModelOption>& voiceSwapModels);

  // Steps 2 to 5 of a start; startSidecar coalesces and keeps isStartingSidecar.
  QCoro::Task<void> runStart();
  QCoro::Task<bool> prepareLocalEngineIfNeeded();
  // The error an installer failure is published as.
  static SidecarUserError bootstrapFailure(std::exception_ptr failure);
  // Whether the engine on the port is one this application adopted rather than launched.
  bool isEngineAdopted() const;
  void showFreshBootstrapAttempt();
  void publishStartResult(const SidecarStartResult& result);
  // Forgets the warmed models and the engine's health after a stop or a take-over.
  void forgetEngineSession();
  void beginPostStartLoading();
  QCoro::Task<void> runPostStartLoading(quint64 generation);
  QCoro::Task<void> loadStartupCatalog(quint64 generation);
  QCoro::Task<void> recheckHealthAfterOwnedExit();
  // Stores the current time as the last retention purge.
  void recordPurgeTime();
  void setStorageHistoryRules(StorageHistoryRulesResponse rules);
  // The history purge by the cached policy, without the history refresh.
  QCoro::Task<std::optional<HistoryPurgeResponse>> applyHistoryRetentionStep(bool silenceErrors,
                                                                            bool recordTimestamp);
  // The summary fetch in flight, shared by its concurrent callers.
  std::shared_ptr<SharedPromise<std::optional<StorageSummaryResponse>>> storageSummaryFetch_;

  std::shared_ptr<SidecarManaging> sidecar_;
  AppSelectionPreferences selectionPreferences_;
  AppViewModelEnvironment environment_;

  std::unique_ptr<AudioOutput> ownedAudioOutput_;
  PlaybackService playbackService_;
  AudioPostProcessingService audioPostProcessingService_;
  std::unique_ptr<AudioExportService> audioExportService_;
  AudiobookWorkspaceModel audiobookWorkspaceModel_;
  PlaybackSessionModel playbackSession_;
  PlaybackDisplayModel playbackDisplay_;
  SpeechProgressDisplayModel speechProgressDisplay_;
  RecordingMeterModel voiceCloneRecordingMeter_;
  RecordingMeterModel transcriptClipRecordingMeter_;
  VoiceCloneRecordingService voiceCloneRecordingService_;
  TranscriptClipRecordingService transcriptClipRecordingService_;
  LocalEngineBootstrapInstaller localEngineBootstrapInstaller_;

  SidecarDisplayState state_;
  quint64 libraryRevision_ = 0;
  std::optional<DownloadTransferChange> lastDownloadTransfer_;
  // The positions of the catalogue options naming each reference (their own or a variant's),
  // per list; made on the first download state written after a change that can move options.
  struct ModelRefIndex {
    QHash<QString, QList<qsizetype>> models;
    QHash<QString, QList<qsizetype>> transcriptionModels;
    QHash<QString, QList<qsizetype>> alignerModels;
  };
  std::optional<ModelRefIndex> modelRefIndex_;
  LocalEngineBootstrapStatus localEngineBootstrapStatus_;
  bool startupWarmupCompleted_ = false;
  SpeechDefaultsResponse speechDefaults_{200, 50, true};
  StorageHistoryRulesResponse storageHistoryRules_{false};
  DiskKeepRulesResponse diskKeepRules_{30, 90};
  std::optional<TranscribeMediaPreviewPlaybackRequest> transcribeMediaPreviewPlaybackRequest_;
  std::optional<QString> activeAudiobookPlaybackChapterID_;

  bool isStartingSidecar_ = false;
  // True while the engine on the port is one this application adopted rather than launched,
  // so that no health answer turns it into an owned engine that a stop would end.
  bool engineAdopted_ = false;
  // Counts starts; a post-start loading of an older start publishes no outcome.
  quint64 startGeneration_ = 0;
  // The cursor the next cursor-paged speech history request sends.
  std::optional<QString> speechHistoryCursor_;
  // The running refreshes; a new one cancels the one it replaces.
  CancelToken operationHistoryRefresh_;
  CancelToken recentRequestAuditsRefresh_;
  // Whether the retention rules came from the engine (the purges need them).
  bool diskKeepRulesLoaded_ = false;
  // Catalogue refreshes: the last one started, the newest whose lists were applied, and how
  // many are running.
  quint64 refreshGeneration_ = 0;
  quint64 appliedRefreshGeneration_ = 0;
  int refreshesRunning_ = 0;
  QMetaObject::Connection terminationObserver_;
  // Ids of the jobs-overlay rows the user cleared.
  QSet<QString> dismissedJobsProgressTaskIDs_;
  // The runtime-install jobs this view model started, by capability id.
  QHash<QString, JobResponse> runtimeInstallJobsByCapability_;
  // Capabilities whose install runs in this process, until the catalogue refresh after it.
  QSet<QString> runtimeInstallPendingCapabilityIDs_;
  // One announced write of the install index.
  void writeRuntimeInstallIndex(const std::function<void()>& write);
  QCoro::Task<void> installRuntime(RuntimeManagementDescriptor descriptor,
                                   std::optional<ModelLibraryEntry> libraryEntry);
  QCoro::Task<void> runGuardedRuntimeInstall(RuntimeManagementDescriptor descriptor,
                                             std::optional<ModelLibraryEntry> libraryEntry);
  QCoro::Task<JobResponse> submitAndAwaitRuntimeInstall(
      RuntimeManagementDescriptor descriptor, std::optional<ModelLibraryEntry> libraryEntry);
  void recordRuntimeInstallJob(const JobResponse& job, const QString& capabilityID);
  void updateRuntimeInstallProgress(const QString& capabilityID, double progress);
  // The preview sample the engine gave for each voice asset, by asset id.
  // The running speech job and segments job.
  std::optional<QString> currentSpeechJobID_;
  std::optional<QString> currentSpeechSegmentsJobID_;
  // Identity of the current queue worker; absent when none is registered.
  std::optional<QUuid> speechGenerationQueueWorkerToken_;
  // The first refusal of the workspace's request: blank text, an unready managed voice, an
  // unavailable variant or an incompatible combination.
  std::optional<SidecarUserError> speechRequestCheckError();
  void rememberRecentSpeechVoiceAsset(const QString& voiceAssetID);
  // The language a voice change implies, written to the current mode's field.
  void adjustLanguageForVoiceAsset(const VoiceAsset& asset, const QString& voiceID);
  QCoro::Task<void> runSpeechGenerationQueueWorker(QUuid workerToken, CancelToken token);
  QCoro::Task<void> recoverPendingSpeechScriptSubmission(SpeechGenerationQueueItem item);
  QCoro::Task<void> retrySpeechScriptQueueItem(SpeechGenerationQueueItem item);
  bool speechScriptMatchesQueueItem(const SpeechGenerationQueueItem& item) const;
  // The request of the first overload, from the display state.
  SpeechGenerationRequest currentSpeechGenerationRequest(
      const QString& input, const std::optional<SpeechTextCleanupBody>& textCleanup,
      const std::optional<QString>& instructions);
  // The job and resumed-job roads: follows `start` and builds the result.
  QCoro::Task<SpeechResult> followSpeechJob(JobResponse start, SpeechGenerationRequest request,
                                            double requestedSpeed, bool reportsSegments,
                                            SpeechResultCallbacks callbacks, CancelToken token);
  QCoro::Task<SpeechResult> directSpeech(SpeechGenerationRequest request, double requestedSpeed,
                                         CancelToken token);
  // Submits a speech job; a cancellation comes back as "job_canceled".
  QCoro::Task<JobResponse> submitSpeechJobRequest(SpeechGenerationRequest request,
                                                  CancelToken token);
  // Asks the engine to cancel a job; the failure, if any.
  QCoro::Task<std::optional<std::exception_ptr>> cancelEngineJob(QString jobID);
  QCoro::Task<SpeechResult> streamSpeech(SpeechGenerationRequest request, double requestedSpeed,
                                         SpeechResultCallbacks* callbacks, CancelToken token);

  // The worker, then the ticker last, so that each is cancelled before anything its task reads
  // goes away.
  TaskHolder speechGenerationQueueTask_;
  TaskHolder speechProgressTickerTask_;
  // The last reported active transfer per model reference, and the ticker projecting them.
  struct ModelDownloadDisplaySample {
    ModelDownloadState authoritative;
    Clock::TimePoint receivedAt;
  };
  QHash<QString, ModelDownloadDisplaySample> modelDownloadDisplaySamples_;
  TaskHolder modelDownloadDisplayTickerTask_;
  bool modelDownloadDisplayTickerActive_ = false;
  // The script analysis task and the signature of the last whole-script generation.
  TaskHolder speechScriptAnalysisTask_;
  TaskHolder speechScriptGenerationTask_;
  std::optional<QString> speechScriptLastGenerateSignature_;
  std::optional<QUuid> speechScriptAnalysisTaskID_;
  QList<ArtifactSnapshot> speechScriptDraftArtifacts_;
  std::optional<SpeechSegmentResult> pendingSpeechScriptDraftFinalizationSegments_;
  // What one whole-script run carries from its start to its completion.
  struct SpeechScriptRun {
    SpeechSegmentsRequest request;
    SpeechGenerationRequestSnapshot queueRequest;
    QString itemID;
    Clock::TimePoint startTime;
    bool updatesScriptDraft = false;
  };
  SpeechScriptSpeaker appendNewSpeechScriptSpeaker();
  void finishSpeechScriptAnalysis(const std::optional<QUuid>& taskID);
  SpeechScriptSpeaker speechScriptSpeakerForBlock(const SpeechScriptBlock& block);
  std::optional<QString> speechScriptInstructions() const;
  SpeechSegmentsRequest speechScriptSegmentsRequest(const std::optional<QString>& reusingJobID);
  void changeSpeechScriptQueueItem(const QString& itemID,
                                   const std::function<void(SpeechGenerationQueueItem&)>& apply);
  void markSpeechScriptQueueItemFailed(const QString& itemID, const QString& code,
                                       const QString& message);
  void clearSpeechSegmentsPreviewState();
  QCoro::Task<void> submitAndObserveSpeechScriptJob(SpeechScriptRun run,
                                                    std::optional<JobResponse> resumingJob,
                                                    QUrl baseURL, CancelToken token);
  void applySpeechScriptJobState(const QString& itemID, const JobResponse& job);
  void applySpeechScriptJobProgress(const QString& itemID, double progress);
  void applySpeechScriptJobUpdate(const QString& itemID, const JobResponse& job);
  QCoro::Task<void> completeSpeechScriptGeneration(JobResponse job, SpeechScriptRun run,
                                                   CancelToken token);
  bool speechScriptBlockVoiceIsUnavailable(const SpeechScriptBlock& block);
  void finishSpeechScriptBlockAudio(const QString& blockID, const SpeechResult& result,
                                    bool useStreaming);
  QCoro::Task<void> runSpeechScriptBlockGeneration(QString blockID, bool preview,
                                                   CancelToken token);

  // Transcription working state: the flows (made on first use), the running jobs, whether a
  // transcription start is between its checks and its job, and the background tasks.
  std::unique_ptr<TranscriptionJobFlow> transcriptionJobFlow_;
  std::unique_ptr<TranscriptPlaybackFlow> transcriptPlaybackFlow_;
  std::unique_ptr<TranscriptWorkspaceFlow> transcriptWorkspaceFlow_;
  std::optional<QString> currentTranscriptionJobID_;
  std::optional<QString> currentTranscriptMediaEditJobID_;
  std::optional<QString> currentTranscriptTimingUnitsJobID_;
  bool isStartingTranscription_ = false;
  bool transcriptionCancelRequested_ = false;
  TaskHolder transcriptTimingUnitsTask_;
  // The running or finished timing-units prefetch and the request id of its transcript.
  std::optional<SharedPromise<TranscriptResult>> transcriptTimingUnitsPrefetch_;
  std::optional<QString> transcriptTimingUnitsPrefetchRequestID_;
  TaskHolder transcriptClipMeteringTask_;
  TaskHolder transcriptClipAutoStopTask_;
  TaskHolder transcriptTimingUnitsCancelTask_;

  // Voice design and cloning working state (app_view_model_voice_design.cpp,
  // app_view_model_voice_clone*.cpp).
  // Stops a playing design preview and deletes its temporary file.
  void clearVoiceDesignPreview();
  // The text AI's name for a new voice, else the fallback; logs the outcome under `workflow`.
  QCoro::Task<QString> suggestedVoiceName(QString workflow, VoiceNameSuggestionRequest request);
  // Starts a microphone recording or a system-audio capture.
  QCoro::Task<void> startVoiceCloneSource(bool systemAudio);
  void startVoiceCloneMetering();
  // Ends a running recording without keeping its file (choosing a file interrupts it).
  QCoro::Task<void> discardActiveVoiceCloneRecording();
  // Deletes the file when it is one of the application's own recordings.
  void deleteManagedVoiceCloneRecording(const std::optional<QUrl>& url) const;
  void resetVoiceCloneDraft();
  // Stops playback, then drops the take of one source.
  void deleteVoiceCloneTake(bool systemAudio);
  // The take's URL, duration and meter cleared and its file deleted when it is our own.
  void dropVoiceCloneTake(bool systemAudio);
  std::optional<QUrl> currentVoiceDesignPreviewAudioURL_;
  std::optional<QString> currentVoiceDesignPreviewFingerprint_;
  TaskHolder voiceCloneMeteringTask_;
  // A stop is waiting for the recording service; starts are ignored until it returns.
  bool isStoppingVoiceClone_ = false;

  // Voice conversion working state: the engine job the running conversion waits for.
  std::optional<QString> currentVoiceSwapJobID_;
};

// The latest job (by update, else creation time) per trimmed capability id; jobs without one
// are left out, and the first of equal times stays.
QHash<QString, JobResponse> latestRuntimeInstallJobsByCapability(const QList<JobResponse>& jobs);

template <typename T>
QCoro::Task<Handled<T>> AppViewModel::withErrorHandling(std::function<QCoro::Task<T>()> operation,
                                                        FallbackError fallbackError,
                                                        std::optional<SidecarPhase> errorPhase) {
  QPointer<AppViewModel> self(this);
  std::exception_ptr failure;
  QCoro::Task<Handled<T>> attempt = awaitOutcome<T>(std::move(operation), failure);
  Handled<T> outcome = co_await attempt;
  if (!failure) co_return outcome;
  HandledFailure handled = classifyFailure(failure, fallbackError);
  if (self && handled.publish) {
    self->applyError(handled.error, errorPhase.value_or(self->state_.phase));
  }
  co_return Handled<T>{{}, std::move(handled.error)};
}

}  // namespace ondara::core
