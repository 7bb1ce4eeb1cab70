// Model downloads, runtime installs and the jobs overlay's dismissed rows. Each engine operation
// runs under the view model's error handling, then refreshes the catalogue so that the download
// states follow.
#include <QPointer>
#include <QSet>

#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
// Ends a download action with a quiet catalogue refresh, and keeps track of which finished rows of
// the jobs overlay are dismissed. Rows are identified by strings taken or built from the result or
// record they show, so dismissing means collecting the ids of what has finished and remembering
// them. Clearing asks the engine to clear its completed downloads first, then dismisses what the
// state shows as finished at that point.
QCoro::Task<void> ModelLibraryWorkspaceModel::refreshAfterDownloadChange() {
  // Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice on a throw.
  auto refresh = refreshModels(true, true);
  co_await refresh;
}

bool ModelLibraryWorkspaceModel::isJobsProgressTaskDismissed(const QString& rowID) const {
  return dismissedJobsProgressTaskIDs_.contains(rowID);
}

// The request id is preferred; a result without one falls back to the local path of its audio, so
// the same result gives the same id on each call.
QString ModelLibraryWorkspaceModel::completedSpeechProgressTaskID(const SpeechResult& result) {
  return QStringLiteral("completed-speech-") +
         result.requestID.value_or(result.audioURL.toLocalFile());
}

QString ModelLibraryWorkspaceModel::completedTranscriptProgressTaskID(
    const TranscriptResult& transcript) {
  return QStringLiteral("completed-transcript-") +
         transcript.requestID.value_or(transcript.sourceMediaURL.toLocalFile());
}

QString ModelLibraryWorkspaceModel::completedVoiceSwapProgressTaskID(const QString& entryID) {
  return QStringLiteral("completed-voice-conversion-") + entryID;
}

QString ModelLibraryWorkspaceModel::downloadHistoryProgressTaskID(const QString& entryID) {
  return QStringLiteral("download-history-") + entryID;
}

// Queue items count only in script-block mode. Failed and cancelled downloads and installs stay
// out of the set, so clearing leaves their rows visible.
QSet<QString> ModelLibraryWorkspaceModel::completedJobsProgressTaskIDs() const {
  QSet<QString> ids;
  for (const SpeechGenerationQueueItem& item : state_.speechGenerationQueue) {
    if (item.status == SpeechGenerationQueueStatus::completed &&
        item.displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks) {
      ids.insert(item.id);
    }
  }
  for (const SpeechHistoryEntry& entry : state_.recentSpeechHistory) {
    ids.insert(QStringLiteral("completed-speech-history-") + entry.id);
  }
  for (const VoiceSwapHistoryEntry& entry : state_.recentVoiceSwaps) {
    ids.insert(completedVoiceSwapProgressTaskID(entry.id));
  }
  if (state_.lastSpeech) ids.insert(completedSpeechProgressTaskID(*state_.lastSpeech));
  if (state_.lastTranscript) ids.insert(completedTranscriptProgressTaskID(*state_.lastTranscript));
  for (const ModelDownloadHistoryEntry& entry : visibleRecentModelDownloads()) {
    if (entry.status == JobStatus::completed) ids.insert(downloadHistoryProgressTaskID(entry.id));
  }
  for (const RuntimeInstallProgressSnapshot& snapshot : runtimeInstallProgressSnapshots()) {
    if (snapshot.status == JobStatus::completed) ids.insert(snapshot.id);
  }
  return ids;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::clearCompletedProgressTasks() {
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  // A failed download clear is published; the finished rows are dismissed all the same.
  auto downloads = clearCompletedModelDownloads();
  co_await downloads;
  if (!self) co_return;
  // Collected after the wait, so rows that finished during the clear are dismissed with the
  // others.
  const QSet<QString> finished = self->completedJobsProgressTaskIDs();
  // Announced before the first member changes; the two signals at the end follow once all changes
  // are made.
  Q_EMIT self->objectWillChange();
  self->dismissedJobsProgressTaskIDs_.unite(finished);
  for (auto job = self->runtimeInstallJobsByCapability_.begin();
       job != self->runtimeInstallJobsByCapability_.end();) {
    // erase returns the iterator after the removed job; advancing the erased one would be invalid.
    job = job.value().status == JobStatus::completed
              ? self->runtimeInstallJobsByCapability_.erase(job)
              : std::next(job);
  }
  Q_EMIT self->dismissedJobsProgressTasksChanged();
  Q_EMIT self->stateChanged(self->state_);
}

}  // namespace ondara::core
