// Model downloads, runtime installs and the jobs overlay's dismissed rows. Each engine operation
// runs under the view model's error handling, then refreshes the catalogue so that the download
// states follow.
#include <QSet>

#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/error_catalog.hpp"

namespace ondara::core {
namespace {

bool isFinished(JobStatus status) { return !isActive(status); }

}  // namespace

QCoro::Task<void> AppViewModel::refreshAfterDownloadChange() {
  // Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice on a throw.
  auto refresh = refreshModels(true, false);
  co_await refresh;
}

// Filters the stored history in two steps: a model reference that is being downloaded now is left
// out, and of several entries for one reference only the first in list order stays. With the
// references a, b, a and b active, the result is the first a.
QList<ModelDownloadHistoryEntry> AppViewModel::visibleRecentModelDownloads() const {
  QSet<QString> activeRefs;
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) {
    // Downloads can hang on the entry itself or on one of its variants, so both levels are
    // searched. isActiveDownload is false for an absent download, which makes the dereference
    // valid.
    if (isActiveDownload(entry.download)) activeRefs.insert(entry.download->modelRef);
    for (const ModelVariant& variant : entry.variants) {
      if (isActiveDownload(variant.download)) activeRefs.insert(variant.download->modelRef);
    }
  }
  QList<ModelDownloadHistoryEntry> visible;
  QSet<QString> seen;
  for (const ModelDownloadHistoryEntry& entry : state_.recentModelDownloads) {
    if (activeRefs.contains(entry.modelRef) || seen.contains(entry.modelRef)) continue;
    seen.insert(entry.modelRef);
    visible.push_back(entry);
  }
  return visible;
}

bool AppViewModel::isJobsProgressTaskDismissed(const QString& rowID) const {
  return dismissedJobsProgressTaskIDs_.contains(rowID);
}

// Works on a copy of the dismissed IDs and only adds to it, so rows dismissed earlier stay
// dismissed. Nothing is awaited: the body runs in one go, and the co_return merely makes it a
// coroutine.
QCoro::Task<void> AppViewModel::clearCompletedProgressTasks() {
  QSet<QString> dismissed = dismissedJobsProgressTaskIDs_;
  for (const SpeechGenerationQueueItem& item : state_.speechGenerationQueue) {
    if (item.status == SpeechGenerationQueueStatus::completed) dismissed.insert(item.id);
  }
  for (const SpeechHistoryEntry& entry : state_.recentSpeechHistory) {
    // The prefix is part of the row's ID: entry 7 is stored as "completed-speech-history-7".
    // isJobsProgressTaskDismissed compares whole strings, so a row has to ask with exactly this
    // form. Queue items and runtime installs go in under their plain IDs.
    dismissed.insert(QStringLiteral("completed-speech-history-") + entry.id);
  }
  for (const VoiceSwapHistoryEntry& entry : state_.recentVoiceSwaps) {
    dismissed.insert(QStringLiteral("completed-voice-conversion-") + entry.id);
  }
  for (const ModelDownloadHistoryEntry& entry : state_.recentModelDownloads) {
    // Any download that is no longer active counts, whatever its outcome, while a queue item above
    // has to be completed.
    if (isFinished(entry.status)) dismissed.insert(QStringLiteral("download-history-") + entry.id);
  }
  for (const RuntimeInstallProgressSnapshot& snapshot : runtimeInstallProgressSnapshots()) {
    if (isFinished(snapshot.status)) dismissed.insert(snapshot.id);
  }
  // Without a new ID no signal is sent. Otherwise objectWillChange has to come before the
  // assignment and the specific signal after it, so that its listeners read the new set.
  if (dismissed != dismissedJobsProgressTaskIDs_) {
    Q_EMIT objectWillChange();
    dismissedJobsProgressTaskIDs_ = std::move(dismissed);
    Q_EMIT dismissedJobsProgressTasksChanged();
  }
  co_return;
}

// The operations' requests are awaited by name: GCC 12 destroys an awaiting expression's
// temporaries twice when the awaited task throws.
QCoro::Task<void> AppViewModel::runDownloadOperation(std::function<QCoro::Task<void>()> operation,
                                                     SidecarUserError fallbackError) {
  QPointer<AppViewModel> self(this);
  auto handled = withErrorHandling<void>(std::move(operation), std::move(fallbackError));
  const auto result = co_await handled;
  // The view model may have been destroyed while the request ran, so `self` is tested before it is
  // used for the refresh.
  if (!self || result.error) co_return;
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
}

// A plain function that returns the task, so `download` is gone once it returns. The lambda
// therefore copies the job ID and `sidecar_` and captures neither `download` nor `this`. The other
// operations below follow the same pattern.
QCoro::Task<void> AppViewModel::pauseLibraryModelDownload(ModelDownloadState download) {
  return runDownloadOperation(
      [sidecar = sidecar_, jobID = download.jobID]() -> QCoro::Task<void> {
        auto request = sidecar->pauseModelDownloadJob(jobID);
        co_await request;
      },
      modelDownloadControlError(ModelDownloadControlAction::pause));
}

QCoro::Task<void> AppViewModel::resumeLibraryModelDownload(ModelDownloadState download) {
  return runDownloadOperation(
      [sidecar = sidecar_, jobID = download.jobID]() -> QCoro::Task<void> {
        auto request = sidecar->resumeModelDownloadJob(jobID);
        co_await request;
      },
      modelDownloadControlError(ModelDownloadControlAction::resume));
}

QCoro::Task<void> AppViewModel::cancelLibraryModelDownload(ModelDownloadState download) {
  return runDownloadOperation(
      [sidecar = sidecar_, jobID = download.jobID]() -> QCoro::Task<void> {
        auto request = sidecar->cancelModelDownloadJob(jobID);
        co_await request;
      },
      modelDownloadControlError(ModelDownloadControlAction::cancel));
}

// There is no job ID yet, so the model ID names the target. `modelRef` is handed on as it came,
// also when it is absent.
QCoro::Task<void> AppViewModel::downloadLibraryModel(ModelLibraryEntry entry,
                                                     std::optional<QString> modelRef) {
  return runDownloadOperation(
      [sidecar = sidecar_, modelID = entry.modelID, modelRef]() -> QCoro::Task<void> {
        auto request = sidecar->submitModelDownloadJob(modelID, modelRef);
        co_await request;
      },
      appError(AppErrorEntry::modelDownloadFailed));
}

QCoro::Task<void> AppViewModel::clearLibraryModelCache(QString modelRef) {
  return runDownloadOperation(
      [sidecar = sidecar_, modelRef]() -> QCoro::Task<void> {
        auto request = sidecar->clearModelDownloadCache(modelRef);
        co_await request;
      },
      appError(AppErrorEntry::modelDownloadCacheClearFailed));
}

}  // namespace ondara::core
