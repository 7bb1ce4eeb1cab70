// Actions on single queue items: cancelling the running generation or segments job, clearing
// failed items, retrying, activating, playing, reusing and exporting an item, and the short
// texts the lists show for an item.
#include <QPointer>
#include <utility>

#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using Status = SpeechGenerationQueueStatus;

const QString kAfterRefreshSuggestion = QString::fromLatin1(kRefreshEngineStatusSuggestion);

// The failure's own suggestion when it is an engine error that has one, else `fallback`.
QString suggestionOf(const std::exception_ptr& failure, const QString& fallback) {
  // Rethrowing is the way to look inside an exception_ptr. The pointer must not be null, since
  // rethrowing a null one is undefined behaviour; callers test the failure first.
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    return error.suggestion.value_or(fallback);
  } catch (...) {
    return fallback;
  }
}

// Returns a copy, not a reference: the callers are coroutines, and the queue can change or be
// reallocated while they wait.
std::optional<SpeechGenerationQueueItem> copyOfQueueItem(const SidecarDisplayState& state,
                                                         const QString& itemID) {
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    if (item.id == itemID) return item;
  }
  return std::nullopt;
}

}  // namespace

// Reports a failed cancellation as a value instead of throwing, so callers can decide with plain
// code. The id is taken by value because a reference could dangle while the coroutine is
// suspended.
QCoro::Task<std::optional<std::exception_ptr>> SpeechWorkspaceModel::cancelEngineJob(
    QString jobID) {
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> cancel = sidecar_->cancelJob(jobID);
    co_await cancel;
  } catch (...) {
    // Only kept here and evaluated later: C++ does not allow co_await inside a catch handler.
    failure = std::current_exception();
  }
  // Wrapped by name: a bare exception_ptr would be taken for the task's own failure.
  co_return failure ? std::optional<std::exception_ptr>(failure) : std::nullopt;
}

// Asks the engine first, then stops the local worker and the playback, and last starts the worker
// again for the items that remain. A refusal by the engine is shown but does not hold up the local
// stop.
QCoro::Task<void> SpeechWorkspaceModel::cancelSpeechGeneration() {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  // The id is copied because the member can change while the cancellation is under way. Without a
  // current job only the local steps run.
  if (const std::optional<QString> jobID = currentSpeechJobID_) {
    QCoro::Task<std::optional<std::exception_ptr>> cancel = cancelEngineJob(*jobID);
    const std::exception_ptr failure = (co_await cancel).value_or(nullptr);
    if (!self) co_return;
    if (failure) {
      bool quiet = false;
      try {
        std::rethrow_exception(failure);
      } catch (const SidecarUserError& error) {
        // These two codes raise no message. Every other code, and any exception of another type,
        // leaves quiet false and is shown.
        quiet = error.code == QLatin1String("job_not_cancelable") ||
                error.code == QLatin1String("job_not_found");
      } catch (...) {
      }
      if (!quiet) {
        applyError(SidecarUserError(QStringLiteral("speech_cancel_failed"),
                                    QStringLiteral("Ondara could not cancel the speech job."),
                                    suggestionOf(failure, kAfterRefreshSuggestion), std::nullopt),
                   state_.phase);
      }
    }
  }
  // The old worker is cancelled before a new one is asked for; the other way round, the cancel
  // would hit the worker just started.
  cancelSpeechGenerationQueueWorker();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopPlayback();
  startSpeechGenerationQueueWorkerIfNeeded();
}

// The counterpart for segments jobs, with one difference: if the engine refuses, the method stops
// there. Worker and playback keep going, because the job may still be running, and no error code
// is passed over.
QCoro::Task<void> SpeechWorkspaceModel::cancelSpeechSegmentsGeneration() {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  const std::optional<QString> jobID = currentSpeechSegmentsJobID_;
  // No segments job is known, so there is nothing to ask of the engine and the worker alone is
  // restarted.
  if (!jobID) {
    cancelSpeechGenerationQueueWorker();
    startSpeechGenerationQueueWorkerIfNeeded();
    co_return;
  }
  QCoro::Task<std::optional<std::exception_ptr>> cancel = cancelEngineJob(*jobID);
  const std::exception_ptr failure = (co_await cancel).value_or(nullptr);
  if (!self) co_return;
  if (failure) {
    applyError(SidecarUserError(QStringLiteral("speech_segments_cancel_failed"),
                                QStringLiteral("Ondara could not cancel the segmented speech job."),
                                suggestionOf(failure, kAfterRefreshSuggestion), std::nullopt),
               state_.phase);
    co_return;
  }
  cancelSpeechGenerationQueueWorker();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopPlayback();
  startSpeechGenerationQueueWorkerIfNeeded();
}

void SpeechWorkspaceModel::clearFailedSpeechGenerationQueueItems() {
  changeState([](SidecarDisplayState& state) {
    // Failed items whose submission still needs confirmation stay in the list; removing them would
    // lose the only hint in the queue that the engine may hold their request.
    state.speechGenerationQueue.removeIf([](const SpeechGenerationQueueItem& item) {
      return item.status == Status::failed && !item.submissionNeedsConfirmation();
    });
  });
}

// True just for the script item whose job is the running segments job. The comparison of ids
// matters, because cancelSpeechSegmentsGeneration takes no item and stops whichever job is
// current.
bool SpeechWorkspaceModel::canCancelSpeechScriptQueueItem(
    const SpeechGenerationQueueItem& item) const {
  return item.displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks &&
         !isTerminal(item.status) && state_.isGeneratingSpeechSegments && item.jobID &&
         currentSpeechSegmentsJobID_ && *currentSpeechSegmentsJobID_ == *item.jobID;
}

QCoro::Task<void> SpeechWorkspaceModel::cancelSpeechScriptQueueItem(QString itemID) {
  const std::optional<SpeechGenerationQueueItem> item = copyOfQueueItem(state_, itemID);
  // Checked again at the time of the action, as the job may have ended since the list was drawn.
  // An unknown id is ignored.
  if (!item || !canCancelSpeechScriptQueueItem(*item)) co_return;
  QCoro::Task<void> cancel = cancelSpeechSegmentsGeneration();
  co_await cancel;
}

// Picks the gentlest way to repeat an item, and the order of the tests is the rule: recover a
// pending script submission, refuse when the outcome is unknown, retry a script, follow a known
// job again, and only at the end enqueue the same request as a new item.
QCoro::Task<void> SpeechWorkspaceModel::retrySpeechGenerationQueueItem(QString itemID) {
  const std::optional<SpeechGenerationQueueItem> item = copyOfQueueItem(state_, itemID);
  if (!item) co_return;
  const bool script = item->displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks;
  // Tested before the unknown-outcome refusal below, which would otherwise turn such an item away.
  // The saved submission has its idempotency key, so it can be sent again as the same request.
  if (script && !item->jobID && item->pendingScriptSubmission &&
      item->pendingScriptSubmission->idempotencyKey) {
    QCoro::Task<void> recovery = recoverPendingSpeechScriptSubmission(*item);
    co_await recovery;
    co_return;
  }
  // Sending the request again could generate the speech twice, so the user is told where to look
  // and nothing is queued.
  if (item->errorCode == QLatin1String("speech_job_submission_unknown")) {
    applyError(SidecarUserError(QStringLiteral("speech_job_submission_unknown"),
                                QStringLiteral("The vezuv evezir may have accepted the original "
                                               "speech request."),
                                QStringLiteral("Check Jobs and History before starting another "
                                               "generation."),
                                std::nullopt),
               state_.phase);
    co_return;
  }
  if (script) {
    QCoro::Task<void> retry = retrySpeechScriptQueueItem(*item);
    co_await retry;
    co_return;
  }
  if (item->errorCode == QLatin1String("speech_job_observation_failed") && item->jobID) {
    // Only the status goes back: the same item follows its engine job again.
    const QDateTime now = environment_.clock->wallNow();
    changeState([&](SidecarDisplayState& state) {
      for (SpeechGenerationQueueItem& queued : state.speechGenerationQueue) {
        if (queued.id != itemID) continue;
        // The error code and the job id must stay as they are: generateSpeech recognises a
        // resumable job by exactly these two. Clearing the code here would make it submit a new
        // request.
        queued.status = Status::queued;
        queued.updatedAt = now;
        break;
      }
    });
    startSpeechGenerationQueueWorkerIfNeeded();
    co_return;
  }
  // Read before the enqueue, so that the new item cannot influence the answer.
  const bool idle = speechGenerationQueueIsIdle();
  enqueueSpeechGeneration(item->request, item->displayMode, idle);
  startSpeechGenerationQueueWorkerIfNeeded();
}

// Sends the saved submission again for the same queue item. It goes ahead only for a failed item,
// with no other generation or script retry under way, and with the engine address the submission
// was first sent to.
QCoro::Task<void> SpeechWorkspaceModel::recoverPendingSpeechScriptSubmission(
    SpeechGenerationQueueItem item) {
  if (item.status != Status::failed) co_return;
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  // The idempotency key means something only to the engine that received it; another one would
  // take the submission for a new job. A missing address is treated like a different one.
  if (!item.pendingScriptSubmissionBaseURL ||
      *item.pendingScriptSubmissionBaseURL != sidecar_->baseURL()) {
    applyError(SidecarUserError(QStringLiteral("script_submission_engine_changed"),
                                QStringLiteral("This script was submitted to a different vezuv "
                                               "evezir address."),
                                QStringLiteral("Reconnect to the original engine before recovering "
                                               "this submission."),
                                std::nullopt),
               state_.phase);
    co_return;
  }
  if (speechScriptRetryInProgress) {
    applyError(speechGenerationInProgressError(), state_.phase);
    co_return;
  }
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  // Set before the wait, so a second retry is refused meanwhile. It has to be cleared on both ways
  // out, the normal one and the exception, or script retries would stay blocked.
  speechScriptRetryInProgress = true;
  const QDateTime now = environment_.clock->wallNow();
  changeState([&](SidecarDisplayState& state) {
    for (SpeechGenerationQueueItem& queued : state.speechGenerationQueue) {
      if (queued.id != item.id) continue;
      queued.status = Status::queued;
      queued.updatedAt = now;
      break;
    }
  });
  QCoro::Task<void> run = executeSpeechScriptGeneration(*item.pendingScriptSubmission, item.request,
                                                        std::nullopt, item.id, false);
  try {
    co_await run;
  } catch (...) {
    if (self) speechScriptRetryInProgress = false;
    throw;
  }
  if (self) speechScriptRetryInProgress = false;
}

// Compares the script as it stands in the editor with the text the item was generated from; any
// edit makes them differ.
bool SpeechWorkspaceModel::speechScriptMatchesQueueItem(
    const SpeechGenerationQueueItem& item) const {
  return speechScriptFullText() == item.request.input;
}

// Retries a script item in one of three ways: through the history model when it holds a retry
// request, as a fresh generation when it has no job id, or on the basis of its earlier job after
// asking the engine for the status.
QCoro::Task<void> SpeechWorkspaceModel::retrySpeechScriptQueueItem(SpeechGenerationQueueItem item) {
  if (item.scriptRetryRequest) {
    QCoro::Task<void> retry =
        viewModelPart<HistoryWorkspaceModel>(viewModel())
            .retrySpeechScriptJob(*item.scriptRetryRequest, item.request, item.id, item.jobID);
    co_await retry;
    co_return;
  }
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  if (speechScriptRetryInProgress) {
    applyError(speechGenerationInProgressError(), state_.phase);
    co_return;
  }
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  speechScriptRetryInProgress = true;
  // The destructor clears the flag at every co_return below and on an exception. It holds the
  // guarded pointer, so a model destroyed during a wait is not touched.
  struct ClearFlag {
    ViewModelPointer<SpeechWorkspaceModel> model;
    ~ClearFlag() {
      if (model) model->speechScriptRetryInProgress = false;
    }
  } clearFlag{self};
  const SidecarUserError scriptChanged(
      QStringLiteral("script_retry_script_changed"),
      QStringLiteral("This script generation can't be retried because the script has changed since "
                     "it failed."),
      QStringLiteral("Use Reuse to restore this script version, then click Generate."),
      std::nullopt);
  // The generation below works from the current script, so a changed script would produce other
  // audio than the item names.
  if (!speechScriptMatchesQueueItem(item)) {
    applyError(scriptChanged, state_.phase);
    co_return;
  }
  if (!item.jobID) {
    QCoro::Task<void> generation = generateSpeechScript(std::nullopt, std::nullopt, std::nullopt);
    co_await generation;
    co_return;
  }
  std::optional<JobResponse> job;
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> status = sidecar_->getJobStatus(*item.jobID);
    job = co_await status;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    try {
      // An engine error is shown in its own words, anything else as a failed check. Either way no
      // generation starts, since the state of the original job is not known.
      std::rethrow_exception(failure);
    } catch (const SidecarUserError& error) {
      applyError(error, state_.phase);
    } catch (...) {
      applyError(SidecarUserError(QStringLiteral("speech_job_observation_failed"),
                                  QStringLiteral("Ondara could not check the original script job."),
                                  QStringLiteral("Check the vezuv evezir, then retry this same "
                                                 "script job."),
                                  std::nullopt),
                 state_.phase);
    }
    co_return;
  }
  // Checked a second time because the user can edit the script while the status request is under
  // way.
  if (!speechScriptMatchesQueueItem(item)) {
    applyError(scriptChanged, state_.phase);
    co_return;
  }
  // A job still queued or processing is passed on together with the item id, so the same item goes
  // on with it. A job in any other status passes only its id, and no queue item is named. For
  // example, a failed job takes the second road.
  const bool running = job->status == JobStatus::queued || job->status == JobStatus::processing;
  QCoro::Task<void> generation = running
                                     ? generateSpeechScript(std::nullopt, job, item.id)
                                     : generateSpeechScript(job->id, std::nullopt, std::nullopt);
  co_await generation;
}

// Makes a finished item the current speech, filling the same state fields that generateSpeech sets
// after a success and then loading the audio. An item without a result changes nothing.
void SpeechWorkspaceModel::activateSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item,
                                                             bool autoplay) {
  if (!item.speechResult) return;
  const SpeechResult result = *item.speechResult;
  const SpeechGenerationRequestSnapshot& request = item.request;
  // The context is rebuilt from the item's own request, not from the current selection; where no
  // processed text was stored, the input stands in for it.
  const SpeechGenerationContext context(
      request.input, request.processedInput.value_or(request.input), request.modelID,
      request.voiceID, request.voiceAssetID, request.language, request.voiceGender);
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = result;
    state.lastSpeechGeneration = result;
    state.lastSpeechSegments = item.speechSegments;
    state.lastSpeechGenerationContext = context;
    // The item's own request id goes first and the result's is the substitute.
    state.requestID = item.requestID ? item.requestID : result.requestID;
  });
  playbackSession_.setPlayerTitle(speechGenerationDisplayTitle(request.input, item.speechSegments));
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(result);
  if (autoplay) viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

// True only while audio is playing, its source is speech generation, and the item's result matches
// the last speech.
bool SpeechWorkspaceModel::isPlayingSpeechGenerationQueueItem(
    const SpeechGenerationQueueItem& item) const {
  if (!playbackSession_.playbackState().isPlaying() ||
      playbackSession_.currentPlaybackSource() != PlaybackSource::speechGeneration ||
      !item.speechResult || !state_.lastSpeech) {
    return false;
  }
  // Ids, paths and audio URLs are alternatives: any one of them matching is enough.
  const auto matches = [](const std::optional<QString>& mine,
                          const std::optional<QString>& current) {
    // A missing or empty value matches nothing, so two results without an id are not taken for the
    // same one.
    return mine && current && !current->isEmpty() && *mine == *current;
  };
  const ArtifactSnapshot& mine = item.speechResult->artifact;
  const ArtifactSnapshot& current = state_.lastSpeech->artifact;
  return matches(mine.id, current.id) || matches(mine.path, current.path) ||
         item.speechResult->audioURL == state_.lastSpeech->audioURL;
}

// Works as a toggle: the item being played is paused, any other one is made current and started.
void SpeechWorkspaceModel::playSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item) {
  if (isPlayingSpeechGenerationQueueItem(item)) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).pausePlayback();
  } else {
    activateSpeechGenerationQueueItem(item, true);
  }
}

// A script item is restored as blocks if that succeeds, and then nothing else is done. Otherwise
// the editor leaves the multi-block mode before the request is filled in as a single text.
void SpeechWorkspaceModel::reuseSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item) {
  if (restoreSpeechScriptBlocks(item)) return;
  changeState([](SidecarDisplayState& state) { state.speechScriptIsMultiBlockMode = false; });
  applySpeechGenerationRequestSnapshot(item.request);
}

void SpeechWorkspaceModel::exportSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item) {
  // An item without audio of its own must not export the current speech in its place.
  if (!item.speechResult) {
    applyError(SidecarUserError(QStringLiteral("audio_missing"),
                                QStringLiteral("No generated audio is available to export."),
                                QStringLiteral("Generate speech before exporting."), std::nullopt),
               state_.phase);
    return;
  }
  // The export works on the current speech, so the item has to be made current first. It is loaded
  // without autoplay, because exporting should not start the sound.
  activateSpeechGenerationQueueItem(item, false);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).exportCurrentAudio();
}

}  // namespace ondara::core
