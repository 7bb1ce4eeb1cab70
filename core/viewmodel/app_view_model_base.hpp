#pragma once
// The shared core of the application view model: the published state and its signals, the held
// services, error publishing and the clock and defaults. Every workspace model derives from it
// virtually, so the one AppViewModel holds it once. Main thread only.

// The application's central view model: the one object through which every screen reads what it
// shows of the engine and starts what it does. Main thread only. Every published member has its
// own change signal, emitted after each change and preceded by objectWillChange(); subscribe()
// (core/viewmodel/published.hpp) hands a new subscriber the current value first.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/api/artifacts.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/job_records.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/transcription.hpp"
#include "core/engine_control/local_engine_bootstrap.hpp"
#include "core/engine_control/sidecar_managing.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/export/audio_export_service.hpp"
#include "core/export/open_panel_presenter.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/playback/audio_capture.hpp"
#include "core/playback/audio_output.hpp"
#include "core/playback/audio_post_processing.hpp"
#include "core/playback/playback_service.hpp"
#include "core/playback/waveform_sample_cache.hpp"
#include "core/settings/user_defaults.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/error_handling.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/selection_preferences.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/view_model_pointer.hpp"
#include "core/viewmodel/workspace_services.hpp"

namespace ondara::core {

class AppViewModel;
class AudiobookWorkspaceModel;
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

class AppViewModelBase : public QObject {
  Q_OBJECT

 public:
  ~AppViewModelBase() override;
  // The one object this part belongs to.
  virtual AppViewModel& viewModel() = 0;
  virtual const AppViewModel& viewModel() const = 0;

  template <typename T>
  using Handled = ondara::core::Handled<T>;
  using SpeechLanguageScope = ondara::core::SpeechLanguageScope;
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
  // The engine's storage policies as last fetched; absent until then.
  const std::optional<StorageHistoryRulesResponse>& storageHistoryRules() const {
    return storageHistoryRules_;
  }
  const std::optional<DiskKeepRulesResponse>& diskKeepRules() const { return diskKeepRules_; }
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
  AudiobookWorkspaceModel& audiobookWorkspaceModel() { return *audiobookWorkspaceModel_; }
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
  // The fallback of the error table, built only when the work fails otherwise.
  template <typename T>
  QCoro::Task<Handled<T>> withErrorHandling(std::function<QCoro::Task<T>()> operation,
                                            AppErrorEntry fallbackEntry,
                                            std::optional<SidecarPhase> errorPhase = {}) {
    return withErrorHandling<T>(
        std::move(operation), [fallbackEntry] { return appError(fallbackEntry); }, errorPhase);
  }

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

 protected:
  AppViewModelBase(std::shared_ptr<SidecarManaging> sidecar,
                   AppSelectionPreferences selectionPreferences,
                   AppViewModelEnvironment environment, QObject* parent);

  friend class TranscriptionJobFlow;
  friend class TranscriptPlaybackFlow;
  friend class TranscriptWorkspaceFlow;

  // One change of the published display state, announced at once. A change that keeps every
  // option's and variant's reference where it was may keep the reference index.
  void changeState(const std::function<void(SidecarDisplayState&)>& change,
                   bool keepsModelRefs = false);
  void publishLocalEngineBootstrapStatus(LocalEngineBootstrapStatus status);
  void publishStartupWarmupCompleted(bool completed);
  void setSpeechDefaults(SpeechDefaultsResponse defaults);
  void setDiskKeepRules(DiskKeepRulesResponse rules);
  // Playback helpers (core/viewmodel/playback/playback_workspace.cpp).
  AudioOutput& audioOutputFromEnvironment();
  // Export helpers (core/viewmodel/playback/playback_exports.cpp).
  void publishExportError(const SidecarUserError& error);
  // The destination chosen in a plain save panel; none when cancelled.
  std::optional<QString> plainSaveDestination(const QString& fileName);
  // A plain save panel, then the rendered transcript written in a task.
  void runTextExport(const QString& fileName, AppErrorEntry fallbackError,
                     std::function<TranscriptExport()> render, bool publishesRequestID = true);
  // A plain save panel, then `source` copied over the destination off the main thread.
  void runCopyExport(const QString& fileName, const QString& source, AppErrorEntry fallbackError);
  SidecarProcessController* processController() const;
  void clearErrorMessage();
  std::shared_ptr<SidecarManaging> sidecar_;
  AppSelectionPreferences selectionPreferences_;
  AppViewModelEnvironment environment_;
  std::unique_ptr<AudioOutput> ownedAudioOutput_;
  PlaybackService playbackService_;
  AudioPostProcessingService audioPostProcessingService_;
  // Shared with the running export's pool job, which may outlive the view model at quit.
  std::shared_ptr<AudioExportService> audioExportService_;
  // Held by pointer so that this header need not include the part; made in the constructor.
  std::unique_ptr<AudiobookWorkspaceModel> audiobookWorkspaceModel_;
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
  std::optional<StorageHistoryRulesResponse> storageHistoryRules_;
  std::optional<DiskKeepRulesResponse> diskKeepRules_;
  std::optional<TranscribeMediaPreviewPlaybackRequest> transcribeMediaPreviewPlaybackRequest_;
  std::optional<QString> activeAudiobookPlaybackChapterID_;
  bool isStartingSidecar_ = false;
  QList<ArtifactSnapshot> speechScriptDraftArtifacts_;
  // The text AI's name for a new voice, else the fallback; logs the outcome under `workflow`.
  QCoro::Task<QString> suggestedVoiceName(QString workflow, VoiceNameSuggestionRequest request);
};

template <typename T>
QCoro::Task<Handled<T>> AppViewModelBase::withErrorHandling(
    std::function<QCoro::Task<T>()> operation, FallbackError fallbackError,
    std::optional<SidecarPhase> errorPhase) {
  QPointer<AppViewModelBase> self(this);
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
