#pragma once
// The model library: catalogue refresh, entries, downloads, runtime installs and the jobs overlay;
// one part of the application view model (app_view_model.hpp).

#include <QHash>
#include <QSet>

#include "core/api/job_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::core {

class ModelLibraryWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Start-up --
  void setStartupWarmupCompleted(bool ready);

  // -- Catalogue refresh --
  // Loads the model catalogue and the voices and applies them; true when both arrived. Never
  // fails: errors are logged and, unless quiet, published.
  QCoro::Task<bool> refreshModels(bool silenceErrors, bool includeSupplementalData);
  bool hasActiveModelDownloads() const;
  // The speech, voice-design, voice-conversion, transcription, aligner and local text-AI
  // entries, rebuilt on every call (core/viewmodel/model_library/model_library.cpp).
  QList<ModelLibraryEntry> modelLibraryEntries() const;
  void reconcileRecentModelDownloadsFromModelState();

  // -- Storage and history --
  QCoro::Task<void> refreshRuntimeInstallJobs(bool silenceErrors);

  // -- Transcription models and history (core/viewmodel/model_library/model_library.cpp) --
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

  // -- Model downloads, runtime installs and the jobs overlay (model_library/jobs_progress.cpp)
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

  // -- Model downloads (core/viewmodel/model_library/model_downloads.cpp) --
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
  bool isModelDownloadDisplayTickerRunning() const { return modelDownloadDisplayTickerActive_; }
  QCoro::Task<void> installRuntimeCapability(
      QString capabilityID, std::optional<RuntimeManagementDescriptor> runtimeDescriptor);

  // -- Speech model library and speech history (core/viewmodel/speech/speech_history.cpp) --
  // The library entries of the speech task, in library order (model_library/model_library.cpp).
  QList<ModelLibraryEntry> speechModelLibraryEntries() const;
  // The speech entry of selectedModelID.
  std::optional<ModelLibraryEntry> selectedSpeechLibraryModel() const;
  // Makes the entry the active model of its task (a speech entry is selected by its model id).
  void useLibraryModel(const ModelLibraryEntry& entry);

  // -- Runtime installs (core/viewmodel/model_library/runtime_installs.cpp) --
  // Pending here, or its indexed job queued, processing or paused.
  bool isRuntimeInstallInFlight(const std::optional<RuntimeManagementDescriptor>& runtime) const;
  QList<QString> runtimeInstallCandidateCapabilityIDs(
      const std::optional<RuntimeManagementDescriptor>& runtime) const;
  // As installRuntimeCapability without a descriptor: only a described capability is retried.
  QCoro::Task<void> retryRuntimeInstall(QString capabilityID);
  // The install job recorded for a capability.
  std::optional<JobResponse> runtimeInstallJob(const std::optional<QString>& capabilityID) const;
  QCoro::Task<void> installLibraryModelRuntime(ModelLibraryEntry entry);

 private:
  // Publishes the failure of a refresh (unless quiet) after logging it.
  void handleRefreshFailure(std::exception_ptr failure, bool quiet);
  // Ends one refresh; the last running one clears isRefreshingModelCatalog.
  void finishRefresh();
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
  std::optional<DownloadTransferChange> lastDownloadTransfer_;
  // Catalogue refreshes: the last one started, the newest whose lists were applied, and how
  // many are running.
  quint64 refreshGeneration_ = 0;
  quint64 appliedRefreshGeneration_ = 0;
  int refreshesRunning_ = 0;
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
  // The last reported active transfer per model reference, and the ticker projecting them.
  struct ModelDownloadDisplaySample {
    ModelDownloadState authoritative;
    // Steady, not wall time: setting the system clock would freeze or leap the projection.
    Clock::TimePoint receivedAt;
  };
  QHash<QString, ModelDownloadDisplaySample> modelDownloadDisplaySamples_;
  TaskHolder modelDownloadDisplayTickerTask_;
  bool modelDownloadDisplayTickerActive_ = false;
};

// The latest job (by update, else creation time) per trimmed capability id; jobs without one
// are left out, and the first of equal times stays.
QHash<QString, JobResponse> latestRuntimeInstallJobsByCapability(const QList<JobResponse>& jobs);

}  // namespace ondara::core
