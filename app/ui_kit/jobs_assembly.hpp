#pragma once
// The unfiltered row list of the jobs overlay, assembled from what it reads of the view model:
// active downloads, the work in progress, the voice design and clone steps, the speech script
// queue, the latest results, the latest finished download and the runtime installs, without the
// rows the user dismissed.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui_kit/jobs_entries.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// What the assembly reads of the view model.
struct JobsViewModelReads {
  core::SidecarDisplayState state;
  QList<core::ModelLibraryEntry> modelLibraryEntries;
  QList<core::ModelDownloadHistoryEntry> visibleRecentModelDownloads;
  QList<core::RuntimeInstallProgressSnapshot> runtimeInstallProgressSnapshots;
  QList<core::VoiceSwapHistoryEntry> recentVoiceSwapHistory;
  std::optional<core::ModelLibraryEntry> selectedTranscriptionLibraryModel;
  bool selectedVoiceSwapTargetSupportsWaveformPath = false;
  std::function<bool(const core::SpeechGenerationQueueItem&)> canCancelSpeechScriptQueueItem;
  std::function<bool(const QString& rowID)> isJobsProgressTaskDismissed;

  static JobsViewModelReads of(core::AppViewModel& viewModel);
};

// The view-model operations the rows' buttons start.
struct JobsActions {
  std::function<QCoro::Task<void>()> cancelSpeechGeneration;
  std::function<QCoro::Task<void>()> cancelTranscription;
  std::function<QCoro::Task<void>()> cancelVoiceSwap;
  std::function<QCoro::Task<void>(QString itemID)> cancelSpeechScriptQueueItem;
  std::function<QCoro::Task<void>(QString itemID)> retrySpeechGenerationQueueItem;
  std::function<QCoro::Task<void>(core::ModelDownloadState)> pauseLibraryModelDownload;
  std::function<QCoro::Task<void>(core::ModelDownloadState)> resumeLibraryModelDownload;
  std::function<QCoro::Task<void>(core::ModelDownloadState)> cancelLibraryModelDownload;
  std::function<QCoro::Task<void>(core::ModelLibraryEntry, std::optional<QString>)>
      downloadLibraryModel;
  std::function<QCoro::Task<void>(QString modelRef)> clearLibraryModelCache;
  std::function<QCoro::Task<void>(QString capabilityID)> installRuntimeCapability;

  static JobsActions of(core::AppViewModel& viewModel);
};

// A handler that starts `operation` as a task of its own at each press and ignores its result:
// the operation reports its own failures. Two presses start two tasks.
Handler startingTask(std::function<QCoro::Task<void>()> operation);

// Starts actions so that a second press of one action is ignored while its first task runs
// (two presses of an install would start two installs).
class JobsActionRunner {
 public:
  JobsActionRunner();

  // A handler that starts `operation` under `key` unless a task of that key still runs.
  Handler handler(QString key, std::function<QCoro::Task<void>()> operation) const;
  bool isRunning(const QString& key) const;

 private:
  std::shared_ptr<QSet<QString>> running_;
};

// The item's status key and fraction as "<text> · <percent>".
QString speechQueueProgressLabel(const QString& statusKey, double fraction);
ProgressTaskItem speechQueueTaskItem(
    const core::SpeechGenerationQueueItem& item,
    const std::function<bool(const core::SpeechGenerationQueueItem&)>& canCancel,
    const std::function<void(const QString&)>& cancel,
    const std::function<void(const QString&)>& retry);

// The four fixed rows, built once per process.
const ProgressTaskItem& draftGenerationTaskItem();
const ProgressTaskItem& designPreviewTaskItem();
const ProgressTaskItem& designSavingTaskItem();
const ProgressTaskItem& cloneSavingTaskItem();

// The unfiltered rows at the tick `now`; `transcriptionProgress` is the smoothed percent of the
// running transcription.
QList<ProgressTaskItem> allTaskItems(const JobsViewModelReads& reads, const JobsActions& actions,
                                     double transcriptionProgress, const QDateTime& now);

}  // namespace ondara::app
