/*
 * Runs a transcription from the selected media file to the published transcript, then prepares
 * unit timings in the background and feeds transcripts to the edit, silence and speech activity
 * analyses. Engine jobs are submitted, registered by id in the transcription part so that a cancel
 * can find them, and awaited there. A finished transcription starts the timing prefetch, whose
 * shared promise lets an analysis wait for it instead of submitting a second job. Request ids tie
 * late results to the transcript they belong to. Busy flags are set before the first suspension,
 * so that a repeated request does nothing.
 */
#include "core/viewmodel/transcription/job_flow.hpp"

#include <chrono>

#include "core/support/clock.hpp"
#include "core/transcription/playback_coordinator.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/transcription/job_flow_steps.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

// Every coroutine here copies the flow's weak reference to the transcription part first and,
// after each suspension, uses only that copy: the flow itself may be gone with its view model by
// then. The other parts are looked up from that copy where they are used, never kept across a
// suspension.

namespace ondara::core {

// Keeps a weak reference only; the methods copy it and test the copy before use.
TranscriptionJobFlow::TranscriptionJobFlow(TranscriptionWorkspaceModel* transcription)
    : transcription_(transcription) {}

namespace job_flow_steps {

// A missing list and an empty one both give an empty result, so a caller that must tell them apart
// has to test the optional first, as runTranscriptionJob does for the timing units.
QList<TranscriptSegment> converted(const std::optional<QList<TranscriptSegmentResponse>>& list) {
  QList<TranscriptSegment> out;
  if (!list) return out;
  for (const TranscriptSegmentResponse& item : *list) out.push_back(TranscriptSegment::from(item));
  return out;
}

// Used for the transcript's main artifact only; the extracted audio and source artifacts keep
// their snapshots whole.
ArtifactSnapshot withoutSampleRate(const TranscriptArtifactResponse& artifact) {
  ArtifactSnapshot snapshot = artifact.snapshot();
  snapshot.sampleRate.reset();
  return snapshot;
}

// Gives the transcription and the unit timing job the same poll and stall limits; the callers
// differ in their failure text and progress callback. The callback may run after the view model is
// gone, so it has to test its own weak reference.
JobCompletionWaitOptions waitOptions(const QString& failureMessage, double stallAge,
                                     std::function<void(double)> onProgress) {
  JobCompletionWaitOptions options;
  options.fallbackFailureMessage = failureMessage;
  options.maxPollCount = 3600;
  options.stalledJobProgressThreshold = 95;
  options.maxStalledUpdatedAtAge = stallAge;
  options.onProgress = std::move(onProgress);
  return options;
}

}  // namespace job_flow_steps

namespace {

using namespace job_flow_steps;
using namespace std::chrono_literals;

// How long a finished progress of 100 stays visible, for the transcription as well as for the
// prefetch, before the busy state is cleared.
constexpr auto kFinishedHold = 900ms;

SidecarUserError transcriptionFailed() { return appError(AppErrorEntry::transcriptionFailed); }

// Without a selected source nothing matches, so a result that arrives after the selection was
// cleared is not published.
bool sameSource(const std::optional<QUrl>& a, const QUrl& b) {
  return a && a->toLocalFile() == b.toLocalFile() && a->scheme() == b.scheme();
}

// Works on its own copy: text and segments stay as they were, the units are replaced, and the
// result carries neither the source artifact nor the transcription job id.
TranscriptResult withUnits(TranscriptResult transcript, QList<TranscriptSegment> units) {
  transcript.timingUnits = std::move(units);
  transcript.sourceArtifact.reset();
  transcript.transcriptionJobID.reset();
  return transcript;
}

// A list that is present but empty counts as no units, so such a transcript still goes through
// preparation.
bool hasUnits(const TranscriptResult& transcript) {
  return transcript.timingUnits && !transcript.timingUnits->isEmpty();
}

// The request id of the transcript on screen (none without one).
std::optional<QString> lastRequestID(const SidecarDisplayState& state) {
  return state.lastTranscript ? state.lastTranscript->requestID : std::nullopt;
}

}  // namespace

// -- Transcription --

QCoro::Task<void> TranscriptionJobFlow::startTranscription() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  // Copied out of the state before anything suspends; the user may select another file while the
  // old timing job is being cancelled.
  const std::optional<QUrl> source = vm->state_.selectedTranscriptionSourceURL;
  if (!source) {
    vm->applyError(
        appError("media_missing", "No audio or video file is selected for transcription.",
                 "Choose a media file, then transcribe again."),
        vm->state_.phase);
    co_return;
  }
  // Marked before the first suspension: a second press meanwhile starts nothing.
  if (vm->isStartingTranscription_ || vm->state_.isTranscribing) co_return;
  // Covers the stretch until isTranscribing is published. It is cleared only after that flag is
  // set, or on the exit for an unavailable model, so a second start finds one of the two set
  // throughout.
  vm->isStartingTranscription_ = true;
  // A cancel pressed during the finished hold of the previous run sets this flag, since the job id
  // is already gone while isTranscribing is still true. Left set, it would cancel the new job as
  // soon as its id arrived.
  vm->transcriptionCancelRequested_ = false;

  // The local task is stopped first, which lets a waiting analysis go on, and then its engine job
  // is cancelled. The prefetch registration is dropped after that wait, once the view model is
  // known to be still there.
  vm->transcriptTimingUnitsTask_.cancel();
  auto unitsCancel = vm->transcriptionJobFlow().cancelTranscriptTimingUnitsJob();
  co_await unitsCancel;
  if (!vm) co_return;
  forgetTimingUnitsPrefetch(*vm);

  // Read after the suspension, so that it reflects the model selected now and not the one at the
  // time of the press.
  const ModelStatus status = vm->selectedTranscriptionModelEffectiveStatus();
  if (status != ModelStatus::available) {
    vm->isStartingTranscription_ = false;
    const char* suggestion =
        status == ModelStatus::dependencyMissing
            ? "Install the missing transcription runtime dependency, then try again."
        : status == ModelStatus::notDownloaded
            ? "Download the selected STT model, then try again."
            : "Install the required transcription runtime, then try again.";
    vm->applyError(appError("stt_model_unavailable",
                            "The selected transcription model is not available.", suggestion),
                   vm->state_.phase);
    co_return;
  }

  // Progress 0 and the busy flag are published in one change, together with the removal of the
  // previous run's error.
  vm->changeState([](SidecarDisplayState& state) {
    state.isTranscribing = true;
    state.transcriptionJobProgress = 0;
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  vm->isStartingTranscription_ = false;

  const QUrl sourceURL = *source;
  // The job runs inside the error handling, so whatever runTranscriptionJob throws comes back as
  // handled.error. The closure holds the weak reference and looks the flow up again when it runs.
  auto handledTask = vm->withErrorHandling<bool>(
      [vm, sourceURL]() -> QCoro::Task<bool> {
        if (!vm) co_return false;
        QCoro::Task<bool> run = vm->transcriptionJobFlow().runTranscriptionJob(sourceURL);
        co_return co_await run;
      },
      AppErrorEntry::transcriptionFailed);
  Handled<bool> handled = co_await handledTask;
  if (!vm) co_return;
  vm->transcriptionCancelRequested_ = false;
  if (handled.error) {
    // The error handling has already published its message. For a cancelled job that message is
    // taken back, because the user asked for the end; other errors stay visible. Both cases end
    // the busy state.
    vm->changeState([&handled](SidecarDisplayState& state) {
      if (handled.error->code == QStringLiteral("job_canceled")) {
        state.errorMessage.reset();
        state.suggestion.reset();
      }
      state.isTranscribing = false;
      state.transcriptionJobProgress.reset();
    });
    co_return;
  }
  // False means that the workspace had moved on to another source, so neither the 100 nor the hold
  // is shown and the busy state ends at once.
  if (handled.value.value_or(false)) {
    vm->changeState([](SidecarDisplayState& state) { state.transcriptionJobProgress = 100; });
    Clock* clock = vm->environment_.clock;
    // isTranscribing stays true during the hold, so a new start is refused until it is over.
    auto hold = clock->sleep(kFinishedHold);
    co_await hold;
    if (!vm) co_return;
  }
  vm->changeState([](SidecarDisplayState& state) {
    state.isTranscribing = false;
    state.transcriptionJobProgress.reset();
  });
}

// Returns true only when the transcript was published in the workspace. Failures, a cancelled job
// included, leave as exceptions for startTranscription to sort out.
QCoro::Task<bool> TranscriptionJobFlow::runTranscriptionJob(QUrl sourceURL) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return false;
  // This reference points into the view model and is used only to build the request, before the
  // first suspension.
  const SidecarDisplayState& state = vm->state_;
  const TranscriptionRequest request(
      sourceURL, state.selectedTranscriptionModelID, state.selectedTranscriptionModelVariantRef,
      vm->normalizedTranscriptionLanguage(), state.transcriptionTimestampGranularity, true, false,
      QStringLiteral("json"));

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  QCoro::Task<JobResponse> submit = sidecar->submitTranscriptionJob(sidecar->baseURL(), request);
  JobResponse job = co_await submit;
  if (!vm) co_return false;
  // From here on cancelTranscription can reach the job; until now it could only leave a request
  // behind.
  vm->currentTranscriptionJobID_ = job.id;
  // A cancel pressed while the media was still uploading reaches the job now.
  if (vm->transcriptionCancelRequested_) {
    // Cleared before the call, which now finds the job id and cancels directly. The wait below
    // still runs afterwards, so the end of a cancelled job is learned in the same place as that of
    // the others.
    vm->transcriptionCancelRequested_ = false;
    auto lateCancel = vm->transcriptionJobFlow().cancelTranscription();
    co_await lateCancel;
    if (!vm) co_return false;
  }

  const JobCompletionWaitOptions options =
      waitOptions(QStringLiteral("The transcription job failed."), 20, [vm](double progress) {
        if (vm) {
          vm->changeState([progress](SidecarDisplayState& state) {
            state.transcriptionJobProgress = progress;
          });
        }
      });
  JobResponse final;
  // The failure is held back so that the job id is cleared on the error path too, then thrown on.
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> wait = vm->awaitJobCompletion(job, options);
    final = co_await wait;
  } catch (...) {
    failure = std::current_exception();
  }
  if (vm && (failure || vm->currentTranscriptionJobID_ == job.id)) {
    vm->currentTranscriptionJobID_.reset();
  }
  if (failure) std::rethrow_exception(failure);
  if (!vm) co_return false;
  // A completed job without a transcript is a failed transcription, not a silent one.
  if (final.status != JobStatus::completed || !final.result) throw transcriptionFailed();
  const JobResultResponse& result = *final.result;
  TranscriptResult transcript;
  transcript.text = result.text.value_or(QString());
  transcript.language = result.language;
  transcript.durationSeconds = result.duration.value_or(0);
  // The engine's own model name wins; the current selection only fills in when the answer names
  // none.
  transcript.modelID = result.model.value_or(vm->state_.selectedTranscriptionModelID);
  transcript.segments = converted(result.segments);
  // An explicit unit list wins, even an empty one. Without it, segments of a job run at unit
  // granularity are themselves the units: 12 such segments give 12 units. Otherwise the units stay
  // unset and the prefetch has work to do.
  if (result.timingUnits) {
    transcript.timingUnits = converted(result.timingUnits);
  } else if (result.timestampGranularity == QStringLiteral("unit")) {
    transcript.timingUnits = transcript.segments;
  }
  transcript.timestampSource = result.timestampSource;
  transcript.timestampGranularity = result.timestampGranularity;
  if (result.artifact) transcript.artifact = withoutSampleRate(*result.artifact);
  if (result.extractedAudioArtifact) {
    transcript.extractedAudioArtifact = result.extractedAudioArtifact->snapshot();
  }
  if (result.sourceArtifact) transcript.sourceArtifact = result.sourceArtifact->snapshot();
  // The job id stands in for a missing request id, so this transcript has an id for the prefetch
  // and for later results to be matched against.
  transcript.requestID = final.requestID.value_or(final.id);
  transcript.transcriptionJobID = final.id;
  transcript.sourceMediaURL = sourceURL;

  // The engine kept the transcription in its history whatever the workspace shows now.
  viewModelPart<HistoryWorkspaceModel>(vm->viewModel())
      .recordTranscriptionHistoryEntry(transcript, vm->state_.selectedTranscriptionModelVariantRef);
  // The workspace moved on to another source while this one was transcribed: nothing of it is
  // published there, and no prefetch starts.
  if (!sameSource(vm->state_.selectedTranscriptionSourceURL, sourceURL)) co_return false;
  // The suggestions, the speech activity and their errors described the previous transcript, so
  // they go in the same change that brings the new one. No observer sees old suggestions beside
  // new text.
  vm->changeState([&transcript](SidecarDisplayState& state) {
    state.lastTranscript = transcript;
    state.lastTranscriptEditSuggestions.reset();
    state.lastTranscriptSilenceSuggestions.reset();
    state.lastTranscriptSpeechActivity.reset();
    state.transcriptEditSuggestionErrorCode.reset();
    state.transcriptEditSuggestionError.reset();
    state.transcriptSilenceSuggestionErrorCode.reset();
    state.transcriptSilenceSuggestionError.reset();
    state.transcriptSpeechActivityErrorCode.reset();
    state.transcriptSpeechActivityError.reset();
    state.requestID = transcript.requestID;
  });
  // Started after the transcript is in the state: showPreparedTranscript replaces the shown
  // transcript only while its request id matches.
  vm->transcriptionJobFlow().startTranscriptTimingUnitsPrefetch(transcript);
  co_return true;
}

// Only asks the engine to cancel. The job id and the busy state are left to the running
// runTranscriptionJob and startTranscription, which learn of the end through their wait.
QCoro::Task<void> TranscriptionJobFlow::cancelTranscription() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  if (!vm->currentTranscriptionJobID_) {
    // Still uploading: the job is cancelled as soon as its id arrives.
    if (vm->state_.isTranscribing) vm->transcriptionCancelRequested_ = true;
    co_return;
  }
  // Copied before suspending, because the running job may finish and reset the member during the
  // call.
  const QString jobID = *vm->currentTranscriptionJobID_;
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> cancel = sidecar->cancelJob(jobID);
    (void)co_await cancel;
  } catch (...) {
    failure = std::current_exception();
  }
  // After a success there is nothing left to do here, and without a view model there is nowhere to
  // show an error.
  if (!failure || !vm) co_return;
  QString suggestion = QStringLiteral("Try again after refreshing the vezuv evezir status.");
  try {
    // Thrown again only to sort it by type; exceptions other than SidecarUserError keep the
    // default suggestion.
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    // Either code means there is nothing left to cancel, for example when the job finished just
    // before the request arrived, so no error is shown.
    if (error.code == QStringLiteral("job_not_cancelable") ||
        error.code == QStringLiteral("job_not_found")) {
      co_return;
    }
    // The engine's suggestion replaces the default only when it has text.
    if (error.suggestion && !error.suggestion->isEmpty()) suggestion = *error.suggestion;
  } catch (...) {
  }
  vm->applyError(SidecarUserError(QStringLiteral("transcription_cancel_failed"),
                                  QStringLiteral("Ondara could not cancel the transcription job."),
                                  suggestion, std::nullopt),
                 vm->state_.phase);
}

// -- Timing units --

void TranscriptionJobFlow::showPreparedTranscript(TranscriptionWorkspaceModel& vm,
                                                  const std::optional<QString>& requestID,
                                                  const TranscriptResult& prepared) {
  // Another transcript may have taken the screen while the units were prepared; it must not be
  // overwritten by the older one.
  if (lastRequestID(vm.state_) != requestID) return;
  vm.changeState([&prepared](SidecarDisplayState& state) { state.lastTranscript = prepared; });
}

// The cancelled task settles its promise itself: with none while it still prepares, with the
// prepared transcript once it holds at 100 %.
void TranscriptionJobFlow::forgetTimingUnitsPrefetch(TranscriptionWorkspaceModel& vm) {
  // With the registration gone, the cancelled task's own clean-up finds nothing to match and
  // leaves the state alone, so it cannot clear the progress of a prefetch started after it.
  vm.transcriptTimingUnitsTask_.cancel();
  vm.transcriptTimingUnitsPrefetch_.reset();
  vm.transcriptTimingUnitsPrefetchRequestID_.reset();
  vm.changeState([](SidecarDisplayState& state) {
    state.isPreparingTranscriptTimingUnits = false;
    state.transcriptTimingUnitsProgress.reset();
  });
}

// Replaces a prefetch that is still running, so at most one is registered. It returns at once; the
// work goes on in transcriptTimingUnitsTask_.
void TranscriptionJobFlow::startTranscriptTimingUnitsPrefetch(const TranscriptResult& transcript) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) return;
  // Comes before the early returns, so that an old prefetch ends even when the new transcript
  // needs none.
  cancelTranscriptTimingUnitsJobDetached();
  forgetTimingUnitsPrefetch(*vm);
  // No job is needed when units exist, or when the segments already are units:
  // prepareTranscriptTimingUnits then takes them over without asking the engine.
  if (hasUnits(transcript) || transcript.timestampGranularity == QStringLiteral("unit")) return;
  if (!transcript.sourceMediaURL.isLocalFile()) return;

  const std::optional<QString> requestID = transcript.requestID;
  SharedPromise<TranscriptResult> promise;
  // The registered promise and the task's copy share one outcome, which is how
  // transcriptWithTimingUnits can wait for this task. Both fields are set before the task starts,
  // since the task compares the id with its own.
  vm->transcriptTimingUnitsPrefetch_ = promise;
  vm->transcriptTimingUnitsPrefetchRequestID_ = requestID;
  vm->changeState([](SidecarDisplayState& state) {
    state.isPreparingTranscriptTimingUnits = true;
    state.transcriptTimingUnitsProgress = 0;
  });
  vm->transcriptTimingUnitsTask_.start(
      [vm, transcript, requestID, promise](CancelToken token) mutable -> QCoro::Task<void> {
        std::optional<TranscriptResult> prepared;
        // The cancel action lives only within this block. A cancellation during preparation
        // abandons the promise at once; one during the later hold no longer does, so the finished
        // units still reach the waiter.
        if (vm) {
          // A waiting analysis goes on at once to run its own job.
          const ScopedCancelAction abandonWhenCancelled(token, [promise]() mutable {
            promise.abandon();
          });
          try {
            QCoro::Task<TranscriptResult> prepare =
                vm->transcriptionJobFlow().prepareTranscriptTimingUnits(transcript, token);
            prepared = co_await prepare;
          } catch (...) {
            // A failed prefetch shows no error. The promise is abandoned below, and an analysis
            // that needs units runs its own job and reports for itself.
            prepared.reset();
          }
        }
        // Preparation may finish in the same moment as a cancellation; the cancellation wins and
        // the result is dropped.
        if (!vm || token.isCancelled()) prepared.reset();
        if (vm && prepared) {
          showPreparedTranscript(*vm, requestID, *prepared);
          // The progress belongs to whichever prefetch is registered now, so a task that has been
          // replaced skips the 100 and the hold.
          if (vm->transcriptTimingUnitsPrefetchRequestID_ == requestID) {
            vm->changeState(
                [](SidecarDisplayState& state) { state.transcriptTimingUnitsProgress = 100; });
            // A cancellation ends the hold; the prepared transcript is still handed on.
            Clock* clock = vm->environment_.clock;
            auto prefetchHold = sleepUnlessCancelled(*clock, kFinishedHold, token);
            co_await prefetchHold;
          }
        }
        // Only the task whose request id is still registered clears the registration and the
        // progress.
        if (vm && vm->transcriptTimingUnitsPrefetch_ &&
            vm->transcriptTimingUnitsPrefetchRequestID_ == requestID) {
          vm->transcriptTimingUnitsPrefetch_.reset();
          vm->transcriptTimingUnitsPrefetchRequestID_.reset();
          vm->changeState([](SidecarDisplayState& state) {
            state.isPreparingTranscriptTimingUnits = false;
            state.transcriptTimingUnitsProgress.reset();
          });
        }
        // Settled last, with the registration already cleared, and also when the view model is
        // gone, so that no waiter is left hanging.
        if (prepared) {
          promise.resolve(*prepared);
        } else {
          promise.abandon();
        }
      });
}

// Tries the cheapest way first: units already there, then a prefetch for the same request, then a
// job of its own. Throws when that last job fails; a failed prefetch does not throw here.
QCoro::Task<TranscriptResult> TranscriptionJobFlow::transcriptWithTimingUnits(
    TranscriptResult transcript) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm || hasUnits(transcript)) co_return transcript;
  if (vm->transcriptTimingUnitsPrefetch_ &&
      vm->transcriptTimingUnitsPrefetchRequestID_ == transcript.requestID) {
    // A copy is needed because the prefetch task resets the member before it resolves the promise,
    // while this coroutine is still waiting on it.
    const SharedPromise<TranscriptResult> prefetch = *vm->transcriptTimingUnitsPrefetch_;
    auto prefetchedTask = prefetch.value();
    const std::optional<TranscriptResult> prefetched = co_await prefetchedTask;
    if (!vm) co_return transcript;
    // An abandoned prefetch gives none, and one that found no units gives an empty list; both fall
    // through to a separate job.
    if (prefetched && hasUnits(*prefetched)) co_return *prefetched;
  }
  QCoro::Task<TranscriptResult> prepare =
      vm->transcriptionJobFlow().prepareTranscriptTimingUnits(transcript);
  co_return co_await prepare;
}

// Transcribes the same media once more at unit granularity and puts the resulting units into the
// given transcript, whose text and segments stay. Throws on failure; a view model that is gone
// gives the transcript back unchanged.
QCoro::Task<TranscriptResult> TranscriptionJobFlow::prepareTranscriptTimingUnits(
    TranscriptResult transcript, CancelToken token) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return transcript;
  if (transcript.timestampGranularity == QStringLiteral("unit")) {
    co_return withUnits(transcript, transcript.segments);
  }
  const TranscriptionRequest request(transcript.sourceMediaURL, transcript.modelID,
                                     vm->state_.selectedTranscriptionModelVariantRef,
                                     transcript.language, QStringLiteral("unit"), false, true,
                                     QStringLiteral("json"));

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  QCoro::Task<JobResponse> submit = sidecar->submitTranscriptionJob(sidecar->baseURL(), request);
  JobResponse job = co_await submit;
  if (!vm) co_return transcript;
  // Registered so that the two cancel methods can find it. There is one slot, so a later
  // preparation takes the place of an earlier one.
  vm->currentTranscriptTimingUnitsJobID_ = job.id;

  const std::optional<QString> requestID = transcript.requestID;
  const JobCompletionWaitOptions options = waitOptions(
      QStringLiteral("The unit timing job failed."), 20, [vm, requestID](double progress) {
        if (!vm) return;
        const std::optional<QString>& registered = vm->transcriptTimingUnitsPrefetchRequestID_;
        // While a prefetch for another transcript is registered, the shown progress is that one's.
        // With none registered, a job started directly by an analysis reports here.
        if (registered && registered != requestID) return;
        vm->changeState([progress](SidecarDisplayState& state) {
          state.transcriptTimingUnitsProgress = progress;
        });
      });
  JobResponse final;
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> wait = vm->awaitJobCompletion(job, options, token);
    final = co_await wait;
  } catch (...) {
    failure = std::current_exception();
  }
  // The cancel methods take the id out of the slot before they call the engine. Finding it still
  // there means that nobody else has cancelled this job.
  const bool stillCurrent = vm && vm->currentTranscriptTimingUnitsJobID_ == job.id;
  if (stillCurrent) vm->currentTranscriptTimingUnitsJobID_.reset();
  // Handled outside the catch block because C++ does not allow co_await inside a handler. A job
  // given up by its waiter is cancelled in the engine so that it does not run on for nobody; a
  // failure of that cancel is ignored and the first one is thrown on.
  if (failure) {
    if (stillCurrent) {
      try {
        QCoro::Task<JobResponse> cancel = sidecar->cancelJob(job.id);
        (void)co_await cancel;
      } catch (...) {
      }
    }
    std::rethrow_exception(failure);
  }
  if (final.status != JobStatus::completed || !final.result) {
    throw appError("unit_timing_failed", "Ondara could not prepare unit timing.",
                   "Try Analyze Edits again after the transcription job finishes.");
  }
  // In a job run at unit granularity the segments of the answer are the units.
  co_return withUnits(transcript, converted(final.result->segments));
}

// Waits for the engine's answer, so that startTranscription submits its new job only after the old
// one was asked to stop. Errors are swallowed: a timing job is background work.
QCoro::Task<void> TranscriptionJobFlow::cancelTranscriptTimingUnitsJob() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  // Taken out and cleared in one step before suspending, so that a second caller finds none and
  // sends no second cancel.
  const std::optional<QString> jobID = std::exchange(vm->currentTranscriptTimingUnitsJobID_, {});
  if (!jobID) co_return;
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  try {
    QCoro::Task<JobResponse> cancel = sidecar->cancelJob(*jobID);
    (void)co_await cancel;
  } catch (...) {
  }
}

// The same cancel for callers that cannot suspend: the id is taken at once and the engine call
// runs in a task of its own.
void TranscriptionJobFlow::cancelTranscriptTimingUnitsJobDetached() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) return;
  const std::optional<QString> jobID = std::exchange(vm->currentTranscriptTimingUnitsJobID_, {});
  if (!jobID) return;
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  const QString id = *jobID;
  vm->transcriptTimingUnitsCancelTask_.start([vm, sidecar, id](CancelToken) -> QCoro::Task<void> {
    if (!vm) co_return;
    try {
      QCoro::Task<JobResponse> cancel = sidecar->cancelJob(id);
      (void)co_await cancel;
    } catch (...) {
    }
  });
}

// -- Analyses --

QCoro::Task<void> TranscriptionJobFlow::requestEditSuggestions(
    std::optional<TranscriptResult> transcriptOverride) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  // A transcript passed in takes precedence over the one on screen. The copy keeps the analysis on
  // one text even if the screen changes meanwhile.
  const std::optional<TranscriptResult> transcript =
      transcriptOverride ? transcriptOverride : vm->state_.lastTranscript;
  if (!transcript) {
    vm->applyError(appError("transcript_missing", "No transcript is available to analyze.",
                            "Transcribe media first, then analyze edit suggestions."),
                   vm->state_.phase);
    co_return;
  }
  if (vm->state_.isAnalyzingTranscriptEdits || vm->isRequestingTranscriptEdits_) co_return;
  // A second request finds the private guard set from here on, the configuration fetch
  // included; the published busy flag comes once the configuration check has passed.
  vm->isRequestingTranscriptEdits_ = true;
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  // Shared by the exits after the guard is set; each of them has to call it, or later requests
  // would be refused for good. Without an error it leaves the stored analysis error as it is.
  const auto finish = [vm](const std::optional<SidecarUserError>& error) {
    if (!vm) return;
    vm->isRequestingTranscriptEdits_ = false;
    vm->changeState([&error](SidecarDisplayState& state) {
      if (error) {
        state.transcriptEditSuggestionErrorCode = error->code;
        state.transcriptEditSuggestionError = error->message;
      }
      state.isAnalyzingTranscriptEdits = false;
    });
  };

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  auto prefsTask = vm->withErrorHandling<TextAIPrefsResponse>(
      [sidecar]() { return sidecar->fetchTextaiPrefs(false); },
      AppErrorEntry::textaiPrefsFetchFailed);
  Handled<TextAIPrefsResponse> prefs = co_await prefsTask;
  if (!vm) co_return;
  // The error handling has already published the failed fetch, so only the guard is released here.
  if (!prefs.value) {
    finish(std::nullopt);
    co_return;
  }
  if (prefs.value->configured != QStringLiteral("true")) {
    vm->applyError(appError("transcript_edit_analysis_unconfigured_provider",
                            "Text AI is not configured for the selected provider.",
                            "Open Settings > Text AI, select the current provider, fill in its API "
                            "Key, then retry."),
                   vm->state_.phase);
    // This problem is shown as the general error, so an older analysis error is removed and not
    // shown beside it.
    vm->changeState([](SidecarDisplayState& state) {
      state.transcriptEditSuggestionError.reset();
      state.transcriptEditSuggestionErrorCode.reset();
    });
    finish(std::nullopt);
    co_return;
  }
  vm->changeState([](SidecarDisplayState& state) {
    state.transcriptEditSuggestionErrorCode.reset();
    state.transcriptEditSuggestionError.reset();
    state.isAnalyzingTranscriptEdits = true;
  });

  // A transcript passed in is analysed exactly as given; only the one on screen is first completed
  // with unit timings.
  const bool prepares = !transcriptOverride;
  const TranscriptResult base = *transcript;
  // Preparation and analysis share one error handling, so a failed timing job ends the request and
  // is reported as the analysis error. The silence analysis instead goes on without units.
  auto handledTask = vm->withErrorHandling<void>(
      [vm, sidecar, prepares, base]() -> QCoro::Task<void> {
        TranscriptResult analysed = base;
        if (prepares) {
          if (!vm) co_return;
          QCoro::Task<TranscriptResult> prepare =
              vm->transcriptionJobFlow().transcriptWithTimingUnits(base);
          analysed = co_await prepare;
          if (!vm) co_return;
          showPreparedTranscript(*vm, base.requestID, analysed);
        }
        QCoro::Task<TranscriptEditSuggestionResponse> analysis =
            sidecar->analyzeTranscriptEdits(analysed);
        TranscriptEditSuggestionResponse response = co_await analysis;
        if (!vm) co_return;
        vm->changeState([&response](SidecarDisplayState& state) {
          state.lastTranscriptEditSuggestions = response;
          state.transcriptEditSuggestionErrorCode.reset();
          state.transcriptEditSuggestionError.reset();
        });
      },
      AppErrorEntry::transcriptEditAnalysisFailed);
  Handled<void> handled = co_await handledTask;
  // Safe to call without a check first, since finish tests the view model itself.
  finish(handled.error);
}

// Unit timings only refine this analysis: when they cannot be prepared it runs on the transcript
// as it is. Earlier suggestions stay in the state if the analysis fails, because only the error
// fields are written then.
QCoro::Task<void> TranscriptionJobFlow::requestSilenceSuggestions(
    std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
    qint64 minimumDurationMilliseconds, qint64 paddingMilliseconds) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  const std::optional<TranscriptResult> transcript =
      transcriptOverride ? transcriptOverride : vm->state_.lastTranscript;
  if (!transcript) {
    vm->applyError(
        appError("transcript_missing", "No transcript is available for silence analysis.",
                 "Transcribe media first, then detect silence."),
        vm->state_.phase);
    co_return;
  }
  // Nothing suspends between this test and setting the flag below, so the published flag alone is
  // enough of a guard here.
  if (vm->state_.isAnalyzingTranscriptSilence) co_return;
  const std::optional<MediaEditSourceBody> source =
      TranscriptPlaybackCoordinator::sourceMediaBody(*transcript);
  if (!source) {
    vm->applyError(appError("media_source_missing",
                            "Ondara could not find the source media for silence analysis.",
                            "Reopen the source media and try again."),
                   vm->state_.phase);
    co_return;
  }
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isAnalyzingTranscriptSilence = true;
    state.transcriptSilenceSuggestionErrorCode.reset();
    state.transcriptSilenceSuggestionError.reset();
  });

  // The analysed transcript: prepared units when they can be had, else as it is.
  TranscriptResult analysed = *transcript;
  // Units are prepared for the transcript on screen even when another one is passed in; this way a
  // running prefetch can be used and its result shown. Without one on screen, the passed
  // transcript is the base.
  const TranscriptResult base =
      transcriptOverride && vm->state_.lastTranscript ? *vm->state_.lastTranscript : *transcript;
  std::optional<TranscriptResult> prepared;
  try {
    QCoro::Task<TranscriptResult> prepare =
        vm->transcriptionJobFlow().transcriptWithTimingUnits(base);
    prepared = co_await prepare;
  } catch (...) {
    prepared.reset();
  }
  if (!vm) co_return;
  if (prepared) {
    showPreparedTranscript(*vm, base.requestID, *prepared);
    // The screen's transcript is replaced as a whole by the prepared one. A passed transcript
    // keeps its own text and segments and takes over only the units, and only when it has none.
    if (!transcriptOverride) {
      analysed = *prepared;
    } else if (hasUnits(*prepared) && !hasUnits(*transcriptOverride)) {
      analysed.timingUnits = prepared->timingUnits;
    }
  }

  // Built after the preparation, because it copies the transcript with whatever units were
  // obtained.
  const AudioSilenceAnalysisRequestBody request{*source,
                                                MediaEditTranscriptBody::from(analysed),
                                                thresholdDB,
                                                minimumDurationMilliseconds,
                                                paddingMilliseconds,
                                                20};
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  auto handledTask = vm->withErrorHandling<void>(
      [vm, sidecar, request]() -> QCoro::Task<void> {
        QCoro::Task<TranscriptEditSuggestionResponse> analysis =
            sidecar->analyzeTranscriptSilence(request);
        TranscriptEditSuggestionResponse response = co_await analysis;
        if (!vm) co_return;
        vm->changeState([&response](SidecarDisplayState& state) {
          state.lastTranscriptSilenceSuggestions = response;
          state.transcriptSilenceSuggestionErrorCode.reset();
          state.transcriptSilenceSuggestionError.reset();
        });
      },
      AppErrorEntry::transcriptSilenceAnalysisFailed);
  Handled<void> handled = co_await handledTask;
  if (!vm) co_return;
  // Runs after success and failure alike, so the busy flag cannot stay set while the view model
  // lives.
  vm->changeState([&handled](SidecarDisplayState& state) {
    if (handled.error) {
      state.transcriptSilenceSuggestionErrorCode = handled.error->code;
      state.transcriptSilenceSuggestionError = handled.error->message;
    }
    state.isAnalyzingTranscriptSilence = false;
  });
}

// Sends the transcript with the units it already has; unlike the silence analysis it neither waits
// for the prefetch nor starts a timing job.
QCoro::Task<void> TranscriptionJobFlow::requestSpeechActivityAnalysis(
    std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
    qint64 frameDurationMilliseconds, qint64 paddingMilliseconds, qint64 minimumSpeechMilliseconds,
    qint64 minimumGapMilliseconds) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  const std::optional<TranscriptResult> transcript =
      transcriptOverride ? transcriptOverride : vm->state_.lastTranscript;
  if (!transcript) {
    vm->applyError(
        appError("transcript_missing", "No transcript is available for speech activity analysis.",
                 "Transcribe media first, then analyze speech activity."),
        vm->state_.phase);
    co_return;
  }
  // Tested before the media lookup, so a repeated request during an analysis shows no error.
  if (vm->state_.isAnalyzingTranscriptSpeechActivity) co_return;
  const std::optional<MediaEditSourceBody> source =
      TranscriptPlaybackCoordinator::sourceMediaBody(*transcript);
  if (!source) {
    vm->applyError(appError("media_source_missing",
                            "Ondara could not find the source media for speech activity analysis.",
                            "Reopen the source media and try again."),
                   vm->state_.phase);
    co_return;
  }
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isAnalyzingTranscriptSpeechActivity = true;
    state.transcriptSpeechActivityErrorCode.reset();
    state.transcriptSpeechActivityError.reset();
  });
  AudioSpeechActivityAnalysisRequestBody request{*source,
                                                 MediaEditTranscriptBody::from(*transcript),
                                                 thresholdDB,
                                                 frameDurationMilliseconds,
                                                 paddingMilliseconds,
                                                 minimumSpeechMilliseconds,
                                                 minimumGapMilliseconds};
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  // Holds copies of the request and the engine pointer, so the call does not depend on the view
  // model; only publishing the answer does.
  auto operation = [vm, sidecar, request]() -> QCoro::Task<void> {
    QCoro::Task<AudioSpeechActivityAnalysisResponse> analysis =
        sidecar->analyzeTranscriptSpeechActivity(request);
    AudioSpeechActivityAnalysisResponse response = co_await analysis;
    if (!vm) co_return;
    vm->changeState([&response](SidecarDisplayState& state) {
      state.lastTranscriptSpeechActivity = response;
      state.transcriptSpeechActivityErrorCode.reset();
      state.transcriptSpeechActivityError.reset();
    });
  };
  auto handledTask =
      vm->withErrorHandling<void>(operation, AppErrorEntry::transcriptSpeechActivityAnalysisFailed);
  Handled<void> handled = co_await handledTask;
  if (!vm) co_return;
  // The error goes into this analysis' own fields, and an earlier speech activity result stays
  // available after a failure.
  vm->changeState([&handled](SidecarDisplayState& state) {
    if (handled.error) {
      state.transcriptSpeechActivityErrorCode = handled.error->code;
      state.transcriptSpeechActivityError = handled.error->message;
    }
    state.isAnalyzingTranscriptSpeechActivity = false;
  });
}

}  // namespace ondara::core
