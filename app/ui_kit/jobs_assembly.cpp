/*
 * Assembles the jobs list from view model data and fills in the buttons of its rows.
 * JobsViewModelReads::of gathers the data, JobsActions::of wraps the model operations, and
 * allTaskItems joins the two into rows in a fixed section order, then drops the dismissed ones. A
 * press starts a coroutine that nobody awaits, so exceptions end inside it. JobsActionRunner adds
 * a set of running keys, shared with its handlers, that stops a second start under the same key.
 */
#include "app/ui_kit/jobs_assembly.hpp"

#include <QUrl>
#include <cmath>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::SpeechGenerationQueueStatus;

// The arguments are taken by value, so the set, the key and the operation live in the coroutine
// frame until it ends, even if the button and the runner are gone by then. The operation has to
// stay alive because a coroutine lambda reads its captures from the lambda object after each
// resume.
QCoro::Task<void> runGuarded(std::shared_ptr<QSet<QString>> running, QString key,
                             std::function<QCoro::Task<void>()> operation) {
  try {
    auto task = operation();
    co_await task;
  } catch (...) {
    // The operations publish their own failures; the guard only has to end.
  }
  // Stands after the catch so that the key is freed on success and on failure alike. A key left in
  // the set would block that action from then on.
  running->remove(key);
}

// The same start without a key, so runs may overlap. The by-value parameter keeps the callable and
// its captures alive while the task is suspended.
QCoro::Task<void> awaitIgnoringResult(std::function<QCoro::Task<void>()> operation) {
  try {
    auto task = operation();
    co_await task;
  } catch (...) {
    // The operations publish their own failures.
  }
}

bool isActiveStatus(JobStatus status) { return core::isActive(status); }

// The row of one active download reached through `entry` (and `variant` when it is a variant's).
ProgressTaskItem activeDownloadRow(const core::ModelLibraryEntry& entry,
                                   const core::ModelVariant* variant,
                                   const core::ModelDownloadState& download,
                                   const JobsActions& actions, const QDateTime& now) {
  ProgressTaskItem item;
  item.id = download.jobID;
  item.kind = JobKindFilter::downloads;
  item.status = ProgressTaskStatus::downloading;
  item.title =
      variant ? entry.displayName + QLatin1Char(' ') + variant->displayName : entry.displayName;
  item.subtitle = bulletJoined(modelLibraryTaskLabel(entry.task), download.modelRef);
  item.progress = downloadProgressFraction(download);
  item.progressLabel = downloadProgressLabel(download);
  item.progressSubtext = downloadDetailLabel(download);
  // The start time wins over the last update. If neither is set, or the chosen one gives no date,
  // the row shows a dash and sorts at the current tick.
  const auto started = download.startedAt   ? dateFromEpochSeconds(*download.startedAt)
                       : download.updatedAt ? dateFromEpochSeconds(*download.updatedAt)
                                            : std::nullopt;
  if (started) {
    item.timeText = jobsRelativeTimeText(*started, now);
    item.sortTimestamp = started->toMSecsSinceEpoch() / 1000.0;
  } else {
    item.timeText = QStringLiteral("—");
    item.sortTimestamp = now.toMSecsSinceEpoch() / 1000.0;
  }
  item.leadingIcon = QStringLiteral("arrow.down");
  item.leadingTint = jobsTaskTint(entry.task);
  const bool paused = download.status == JobStatus::paused;
  const auto& toggle =
      paused ? actions.resumeLibraryModelDownload : actions.pauseLibraryModelDownload;
  const QString toggleTitle =
      paused ? QStringLiteral("jobs.action.resume") : QStringLiteral("jobs.action.pause");
  // toggle refers into actions, but the capture copies the function and the download, so the
  // button does not depend on this call's arguments. It acts on the download as it was when the
  // row was built.
  item.actions.push_back({toggleTitle, ModalActionRole::secondary, false,
                          startingTask([toggle, download] { return toggle(download); })});
  const auto& cancel = actions.cancelLibraryModelDownload;
  item.actions.push_back({QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false,
                          startingTask([cancel, download] { return cancel(download); })});
  return item;
}

// Title, label and subtext are stored as the keys passed in, while the subtitle is looked up here
// because it joins two texts into one.
ProgressTaskItem fixedRow(const char* id, const char* title, const char* module,
                          const char* activity, const char* label, const char* subtext,
                          const char* icon, QColor tint) {
  ProgressTaskItem item;
  item.id = QString::fromLatin1(id);
  item.kind = JobKindFilter::processing;
  item.title = QString::fromLatin1(title);
  item.subtitle = bulletJoined(localizedString(QString::fromLatin1(module)),
                               localizedString(QString::fromLatin1(activity)));
  item.status = ProgressTaskStatus::processing;
  item.progressLabel = QString::fromLatin1(label);
  item.progressSubtext = QString::fromLatin1(subtext);
  item.timeText = QStringLiteral("jobs.time.now");
  item.sortTimestamp = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  item.leadingIcon = QString::fromLatin1(icon);
  item.leadingTint = tint;
  return item;
}

// The library entry a finished download can be retried through.
const core::ModelLibraryEntry* retryEntry(const QList<core::ModelLibraryEntry>& entries,
                                          const QString& modelRef) {
  // Entries are tried in order and the first match wins: by the entry's own reference, its active
  // variant, then its variants. The result points into the list, so it holds only while that list
  // is neither changed nor destroyed. Null means that no entry has the reference.
  for (const auto& entry : entries) {
    if (entry.modelRef == modelRef || entry.activeVariant == modelRef) return &entry;
    for (const auto& variant : entry.variants) {
      if (variant.modelRef == modelRef) return &entry;
    }
  }
  return nullptr;
}

}  // namespace

// The data fields are filled once, at this call, while the two callbacks ask the models again each
// time they are called.
JobsViewModelReads JobsViewModelReads::of(core::AppViewModel& viewModel) {
  const auto& models = core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel);
  const auto& voiceSwap = core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel);
  const core::SpeechWorkspaceModel* speech =
      &core::viewModelPart<core::SpeechWorkspaceModel>(viewModel);
  JobsViewModelReads reads;
  reads.state = models.state();
  reads.modelLibraryEntries = models.modelLibraryEntries();
  reads.visibleRecentModelDownloads = models.visibleRecentModelDownloads();
  reads.runtimeInstallProgressSnapshots = models.runtimeInstallProgressSnapshots();
  reads.recentVoiceSwapHistory = voiceSwap.recentVoiceSwapHistory();
  reads.selectedTranscriptionLibraryModel = models.selectedTranscriptionLibraryModel();
  reads.selectedVoiceSwapTargetSupportsWaveformPath =
      voiceSwap.selectedVoiceSwapTargetSupportsWaveformPath();
  // Both callbacks hold plain pointers to parts of the view model, so they must not be called once
  // those parts are destroyed.
  reads.canCancelSpeechScriptQueueItem = [speech](const core::SpeechGenerationQueueItem& item) {
    return speech->canCancelSpeechScriptQueueItem(item);
  };
  reads.isJobsProgressTaskDismissed = [models = &models](const QString& id) {
    return models->isJobsProgressTaskDismissed(id);
  };
  return reads;
}

// Each action tests its ViewModelPointer when it is called, not when the row is built. If the
// pointer tests false by then, the action returns a task that finishes at once, so the caller can
// await the result in either case.
JobsActions JobsActions::of(core::AppViewModel& viewModel) {
  core::ViewModelPointer<core::SpeechWorkspaceModel> speech(
      &core::viewModelPart<core::SpeechWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::TranscriptionWorkspaceModel> transcription(
      &core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::VoiceSwapWorkspaceModel> voiceSwap(
      &core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> model(
      &core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel));
  const auto nothing = []() -> QCoro::Task<void> { co_return; };
  JobsActions actions;
  actions.cancelSpeechGeneration = [speech, nothing] {
    return speech ? speech->cancelSpeechGeneration() : nothing();
  };
  actions.cancelTranscription = [transcription, nothing] {
    return transcription ? transcription->cancelTranscription() : nothing();
  };
  actions.cancelVoiceSwap = [voiceSwap, nothing] {
    return voiceSwap ? voiceSwap->cancelVoiceSwap() : nothing();
  };
  actions.cancelSpeechScriptQueueItem = [speech, nothing](QString id) {
    return speech ? speech->cancelSpeechScriptQueueItem(std::move(id)) : nothing();
  };
  actions.retrySpeechGenerationQueueItem = [speech, nothing](QString id) {
    return speech ? speech->retrySpeechGenerationQueueItem(std::move(id)) : nothing();
  };
  actions.pauseLibraryModelDownload = [model, nothing](core::ModelDownloadState download) {
    return model ? model->pauseLibraryModelDownload(std::move(download)) : nothing();
  };
  actions.resumeLibraryModelDownload = [model, nothing](core::ModelDownloadState download) {
    return model ? model->resumeLibraryModelDownload(std::move(download)) : nothing();
  };
  actions.cancelLibraryModelDownload = [model, nothing](core::ModelDownloadState download) {
    return model ? model->cancelLibraryModelDownload(std::move(download)) : nothing();
  };
  actions.downloadLibraryModel = [model, nothing](core::ModelLibraryEntry entry,
                                                  std::optional<QString> modelRef) {
    return model ? model->downloadLibraryModel(std::move(entry), std::move(modelRef)) : nothing();
  };
  actions.clearLibraryModelCache = [model, nothing](QString modelRef) {
    return model ? model->clearLibraryModelCache(std::move(modelRef)) : nothing();
  };
  actions.installRuntimeCapability = [model, nothing](QString capabilityID) {
    return model ? model->installRuntimeCapability(std::move(capabilityID), std::nullopt)
                 : nothing();
  };
  return actions;
}

Handler startingTask(std::function<QCoro::Task<void>()> operation) {
  return [operation = std::move(operation)] {
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // without its Task object, so the handler returns at the first suspension.
    if (operation) awaitIgnoringResult(operation);
  };
}

JobsActionRunner::JobsActionRunner() : running_(std::make_shared<QSet<QString>>()) {}

// The handler shares the set instead of holding the runner, so it still works after the runner is
// destroyed. The set has no lock, so presses and task ends have to run on one thread.
Handler JobsActionRunner::handler(QString key, std::function<QCoro::Task<void>()> operation) const {
  return [running = running_, key = std::move(key), operation = std::move(operation)] {
    if (!operation || running->contains(key)) return;
    // The insert has to come before the start: an operation that ends without suspending removes
    // its key inside runGuarded, and a later insert would leave the key in the set for good. With
    // the key "a", the first press runs, a second press during the run returns early, and a press
    // after the end runs again.
    running->insert(key);
    runGuarded(running, key, operation);
  };
}

bool JobsActionRunner::isRunning(const QString& key) const { return running_->contains(key); }

QString speechQueueProgressLabel(const QString& statusKey, double fraction) {
  return localizedString(statusKey) + QStringLiteral(" · ") + fractionPercentText(fraction);
}

// Adds the buttons first, then derives progress, label and texts from the item's status. The
// callbacks may be empty: without canCancel there is no Cancel button, and an empty cancel or
// retry makes its button do nothing.
ProgressTaskItem speechQueueTaskItem(
    const core::SpeechGenerationQueueItem& item,
    const std::function<bool(const core::SpeechGenerationQueueItem&)>& canCancel,
    const std::function<void(const QString&)>& cancel,
    const std::function<void(const QString&)>& retry) {
  ProgressTaskItem row;
  row.id = item.id;
  row.kind = JobKindFilter::generation;
  row.leadingIcon = QStringLiteral("waveform");
  row.leadingTint = system_colors::green();
  if (canCancel && canCancel(item)) {
    // The button copies the callback and the id, since the queue item is only borrowed for this
    // call.
    row.actions.push_back({QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false,
                           [cancel, id = item.id] {
                             if (cancel) cancel(id);
                           }});
  }
  if (item.canRetry()) {
    row.actions.push_back({QStringLiteral("jobs.action.retry"), ModalActionRole::secondary, false,
                           [retry, id = item.id] {
                             if (retry) retry(id);
                           }});
  }

  std::optional<double> fraction;
  // Progress comes as a percent and is kept as a fraction: 42 gives 0.42, 150 gives 1.0 and -5
  // gives 0. NaN is sorted out first because std::clamp cannot bring it into range; it counts as
  // no progress, like an unset value.
  if (item.progress && !std::isnan(*item.progress)) {
    fraction = std::clamp(*item.progress, 0.0, 100.0) / 100.0;
  }
  QString key;
  switch (item.status) {
    case SpeechGenerationQueueStatus::queued:
      key = QStringLiteral("speech.inspector.queue.queued");
      break;
    case SpeechGenerationQueueStatus::loadingModel:
      key = QStringLiteral("speech.inspector.queue.loading_model");
      break;
    case SpeechGenerationQueueStatus::generating:
      key = QStringLiteral("speech.action.generating");
      break;
    case SpeechGenerationQueueStatus::streamingPreview:
      key = QStringLiteral("speech.inspector.queue.previewing");
      break;
    case SpeechGenerationQueueStatus::finalizing:
      key = QStringLiteral("speech.inspector.queue.finalizing");
      break;
    case SpeechGenerationQueueStatus::completed:
      key = QStringLiteral("speech.generation.completed");
      // A completed item shows a full bar even when its last reported progress was lower or unset.
      fraction = 1.0;
      break;
    case SpeechGenerationQueueStatus::failed:
      // A submission that needs confirmation changes the label here and the subtext below, but the
      // row status stays failed.
      key = item.submissionNeedsConfirmation()
                ? QStringLiteral("speech.inspector.queue.submission_unknown")
                : QStringLiteral("speech.generation.failed");
      break;
    case SpeechGenerationQueueStatus::canceled:
      key = QStringLiteral("speech.inspector.queue.canceled");
      break;
  }
  const bool terminal = core::isTerminal(item.status);
  row.status = item.status == SpeechGenerationQueueStatus::completed ? ProgressTaskStatus::completed
               : item.status == SpeechGenerationQueueStatus::failed  ? ProgressTaskStatus::failed
               : item.status == SpeechGenerationQueueStatus::canceled
                   ? ProgressTaskStatus::canceled
                   : ProgressTaskStatus::processing;
  row.progress = fraction;
  // The indeterminate bar is for unfinished work without a usable number: a queued item with no
  // progress gets it, a failed one with no progress does not.
  row.showsIndeterminateProgress = !fraction && !terminal;
  // With a fraction the label is looked-up text plus percent; without one it is the bare key.
  row.progressLabel = fraction ? speechQueueProgressLabel(key, *fraction) : key;
  // The confirmation hint goes before the item's own error message. Without either, the line shows
  // the model id.
  if (item.submissionNeedsConfirmation()) {
    row.progressSubtext =
        QStringLiteral("errors.sidecar.speech_script_submission_recoverable.suggestion");
  } else {
    row.progressSubtext = item.errorMessage.value_or(item.request.modelID);
  }
  // The title prefers the text of the segments, then the request's input, cut to 72 characters.
  // When both are blank it is a key instead.
  QString text = speechSegmentsText(item.speechSegments).value_or(QString());
  if (text.isEmpty()) text = collapsingWhitespace(item.request.input);
  row.title =
      text.isEmpty() ? QStringLiteral("jobs.label.generation_title") : leadingCharacters(text, 72);
  row.subtitle = bulletJoined(localizedString(QStringLiteral("jobs.label.tts_generation")),
                              item.request.voiceDisplayName);
  row.timeText = jobsRelativeTimeText(item.createdAt);
  row.sortTimestamp = item.createdAt.toMSecsSinceEpoch() / 1000.0;
  return row;
}

// The static is built at the first call, so the looked-up subtitle and the sort time stay those of
// that call.
const ProgressTaskItem& draftGenerationTaskItem() {
  static const ProgressTaskItem row =
      fixedRow("voice-design-draft-generation", "jobs.label.voice_design_draft",
               "shell.module.voice_design.title", "common.generating", "jobs.status.generating",
               "jobs.progress.creating_voice_design_draft", "waveform.badge.plus",
               jobsTaskTint(core::ModelLibraryTask::voiceDesign));
  return row;
}

const ProgressTaskItem& designPreviewTaskItem() {
  static const ProgressTaskItem row = fixedRow(
      "voice-design-preview", "jobs.label.voice_design_preview", "shell.module.voice_design.title",
      "common.previewing", "common.previewing", "jobs.progress.generating_preview_audio",
      "speaker.wave.2", jobsTaskTint(core::ModelLibraryTask::voiceDesign));
  return row;
}

const ProgressTaskItem& designSavingTaskItem() {
  static const ProgressTaskItem row = fixedRow(
      "voice-design-saving", "jobs.label.save_voice_design", "shell.module.voice_design.title",
      "common.saving", "common.saving", "jobs.progress.saving_to_voice_library", "internaldrive",
      jobsTaskTint(core::ModelLibraryTask::voiceDesign));
  return row;
}

const ProgressTaskItem& cloneSavingTaskItem() {
  static const ProgressTaskItem row = fixedRow(
      "voice-clone-saving", "jobs.label.save_voice_clone", "shell.module.voice_clone.title",
      "common.saving", "common.saving", "jobs.progress.saving_cloned_voice", "person.badge.plus",
      jobsTaskTint(core::ModelLibraryTask::voiceClone));
  return row;
}

// Rows are appended section by section and are not sorted here; sortTimestamp is there for whoever
// orders them. The arguments are only read, so the list can be rebuilt at each tick.
QList<ProgressTaskItem> allTaskItems(const JobsViewModelReads& reads, const JobsActions& actions,
                                     double transcriptionProgress, const QDateTime& now) {
  const auto& state = reads.state;
  QList<ProgressTaskItem> rows;

  // 1. Active model downloads, each job once.
  QSet<QString> listedJobs;
  for (const auto& entry : reads.modelLibraryEntries) {
    const auto consider = [&](const std::optional<core::ModelDownloadState>& download,
                              const core::ModelVariant* variant) {
      // The entry is considered before its variants, so a job found on both gets one row, titled
      // with the entry's name alone: the variant's turn finds the id already in listedJobs.
      if (!download || !isActiveStatus(download->status) || listedJobs.contains(download->jobID)) {
        return;
      }
      listedJobs.insert(download->jobID);
      rows.push_back(activeDownloadRow(entry, variant, *download, actions, now));
    };
    consider(entry.download, nullptr);
    for (const auto& variant : entry.variants) consider(variant.download, &variant);
  }

  // 2-4. The work in progress.
  if (state.isGenerating) {
    // Cutting to 30 characters before the blank test keeps a long script from being scanned whole
    // at each tick.
    const QString head = leadingCharacters(state.inputText, 30);
    rows.push_back(currentSpeechTaskItem(
        nonBlankOr(localizedString(QStringLiteral("jobs.label.generation_title")), head),
        state.selectedVoiceID, startingTask(actions.cancelSpeechGeneration), now));
  }
  if (state.isTranscribing) {
    const QString fallback = localizedString(QStringLiteral("jobs.label.transcription"));
    const QString file = state.selectedTranscriptionSourceURL
                             ? state.selectedTranscriptionSourceURL->fileName()
                             : fallback;
    const QString model = reads.selectedTranscriptionLibraryModel
                              ? reads.selectedTranscriptionLibraryModel->displayName
                              : fallback;
    // The row builder takes a fraction, so 45 percent is passed as 0.45.
    rows.push_back(currentTranscriptionTaskItem(file, model, transcriptionProgress / 100.0,
                                                startingTask(actions.cancelTranscription), now));
  }
  if (state.isVoiceConverting) {
    const QString file = state.selectedVoiceSwapAudioURL
                             ? state.selectedVoiceSwapAudioURL->fileName()
                             : localizedString(QStringLiteral("shell.module.voice_swap.title"));
    const QString route =
        localizedString(reads.selectedVoiceSwapTargetSupportsWaveformPath
                            ? QStringLiteral("jobs.route.chatterbox_swap_preferred")
                            : QStringLiteral("jobs.route.transcript_fallback_preview"));
    // This row has a determinate bar, so unset progress is shown as 0.
    const double fraction = state.voiceSwapJobProgress ? *state.voiceSwapJobProgress / 100.0 : 0.0;
    // A blank display name gives way to the URL's file name or, without a URL, to the module
    // title.
    rows.push_back(
        currentVoiceSwapTaskItem(nonBlankOr(file, state.selectedVoiceSwapAudioDisplayName), route,
                                 fraction, startingTask(actions.cancelVoiceSwap), now));
  }

  // 5. Voice design and voice clone steps.
  if (state.isGeneratingVoiceDesignDraft) rows.push_back(draftGenerationTaskItem());
  // The flags are tested one by one, so several of these rows can stand together. push_back copies
  // the shared static row, so the original is untouched by later changes to the list.
  if (state.isPreviewingVoiceDesign) rows.push_back(designPreviewTaskItem());
  if (state.isSavingVoiceDesign) rows.push_back(designSavingTaskItem());
  if (state.isSavingVoiceClone) rows.push_back(cloneSavingTaskItem());

  // 6. The speech script queue and the latest generated speech.
  const auto cancelHandler = [op = actions.cancelSpeechScriptQueueItem](const QString& id) {
    // startingTask only makes a handler; the trailing call runs it at once. An unset operation
    // throws inside the started task, where the exception is swallowed.
    startingTask([op, id] { return op(id); })();
  };
  const auto retryHandler = [op = actions.retrySpeechGenerationQueueItem](const QString& id) {
    startingTask([op, id] { return op(id); })();
  };
  // mid(0, 1) gives at most one history entry, and none for an empty history. The builder may
  // capture by reference because speechTaskItems calls it before returning; the buttons keep their
  // own copies of the two handlers.
  rows += speechTaskItems(state.speechGenerationQueue, state.recentSpeechHistory.mid(0, 1),
                          [&](const core::SpeechGenerationQueueItem& item) {
                            return speechQueueTaskItem(item, reads.canCancelSpeechScriptQueueItem,
                                                       cancelHandler, retryHandler);
                          });

  // 7-8. The latest transcription and conversion.
  if (!state.recentTranscriptionHistory.isEmpty()) {
    rows.push_back(completedTranscriptionTaskItem(state.recentTranscriptionHistory.first()));
  }
  if (!reads.recentVoiceSwapHistory.isEmpty()) {
    rows.push_back(completedVoiceSwapTaskItem(reads.recentVoiceSwapHistory.first()));
  }

  // 9. The latest finished download.
  if (!reads.visibleRecentModelDownloads.isEmpty()) {
    const auto& entry = reads.visibleRecentModelDownloads.first();
    Handler retry;
    // The library entry is copied into the handler because the pointer leads into reads, which may
    // be gone at the press. Without a match retry stays empty, and downloadTaskItem then adds no
    // Retry button.
    if (const auto* library = retryEntry(reads.modelLibraryEntries, entry.modelRef)) {
      retry = startingTask([op = actions.downloadLibraryModel, library = *library,
                            ref = entry.modelRef] { return op(library, ref); });
    }
    Handler remove = startingTask(
        [op = actions.clearLibraryModelCache, ref = entry.modelRef] { return op(ref); });
    rows.push_back(downloadTaskItem(entry, std::move(retry), std::move(remove)));
  }

  // 10. Running installs and the most recent finished one.
  std::optional<QString> latestFinished;
  // Takes the first inactive snapshot in list order, so it is the latest one only if the list
  // comes newest first.
  for (const auto& snapshot : reads.runtimeInstallProgressSnapshots) {
    if (!isActiveStatus(snapshot.status)) {
      latestFinished = snapshot.id;
      break;
    }
  }
  for (const auto& snapshot : reads.runtimeInstallProgressSnapshots) {
    // With A running and then B and C finished, A and B get rows and C does not. When nothing has
    // finished, latestFinished is unset, but the first test already lets each snapshot through.
    if (!isActiveStatus(snapshot.status) && snapshot.id != latestFinished) continue;
    rows.push_back(runtimeInstallTaskItem(
        snapshot, startingTask([op = actions.installRuntimeCapability,
                                capability = snapshot.capabilityID] { return op(capability); })));
  }

  // 11. Without the dismissed rows.
  if (reads.isJobsProgressTaskDismissed) {
    // Runs last so that it covers the rows of all sections. The row id is the key, so changing how
    // an id is formed would bring dismissed rows back.
    rows.removeIf(
        [&](const ProgressTaskItem& row) { return reads.isJobsProgressTaskDismissed(row.id); });
  }
  return rows;
}

}  // namespace ondara::app
