#include "core/viewmodel/transcription/job_flow.hpp"

#include <QFileInfo>
#include <chrono>

#include "core/text/unicode.hpp"
#include "core/transcription/playback_coordinator.hpp"
#include "core/transcription/transcript_remap.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/playback_flow.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

// Every coroutine here copies the flow's weak reference to the transcription part first and,
// after each suspension, uses only that copy: the flow itself may be gone with its view model by
// then. The other parts are looked up from that copy where they are used, never kept across a
// suspension.

namespace ondara::core {

TranscriptionJobFlow::TranscriptionJobFlow(TranscriptionWorkspaceModel* transcription)
    : transcription_(transcription) {}
namespace {

using namespace std::chrono_literals;

constexpr auto kFinishedHold = 900ms;

SidecarUserError transcriptionFailed() {
  return appError(AppErrorEntry::transcriptionFailed);
}

QList<TranscriptSegment> converted(const std::optional<QList<TranscriptSegmentResponse>>& list) {
  QList<TranscriptSegment> out;
  if (!list) return out;
  for (const TranscriptSegmentResponse& item : *list) out.push_back(TranscriptSegment::from(item));
  return out;
}

// An artifact as the flows publish it: every member but the sample rate.
ArtifactSnapshot withoutSampleRate(const TranscriptArtifactResponse& artifact) {
  ArtifactSnapshot snapshot = artifact.snapshot();
  snapshot.sampleRate.reset();
  return snapshot;
}

bool sameSource(const std::optional<QUrl>& a, const QUrl& b) {
  return a && a->toLocalFile() == b.toLocalFile() && a->scheme() == b.scheme();
}

TranscriptResult withUnits(TranscriptResult transcript, QList<TranscriptSegment> units) {
  transcript.timingUnits = std::move(units);
  transcript.sourceArtifact.reset();
  transcript.transcriptionJobID.reset();
  return transcript;
}

bool hasUnits(const TranscriptResult& transcript) {
  return transcript.timingUnits && !transcript.timingUnits->isEmpty();
}

// The request id of the transcript on screen (none without one).
std::optional<QString> lastRequestID(const SidecarDisplayState& state) {
  return state.lastTranscript ? state.lastTranscript->requestID : std::nullopt;
}

// The edited or repaired media a finished job produced.
SpeechResult editedMediaResult(const JobResponse& job, const TranscriptArtifactResponse& artifact,
                               const char* modelID, const char* voiceID) {
  SpeechResult media;
  media.audioURL = QUrl::fromLocalFile(artifact.path.value_or(QString()));
  media.requestID = job.requestID.value_or(job.id);
  media.modelID = QString::fromLatin1(modelID);
  media.voiceID = QString::fromLatin1(voiceID);
  media.artifact = withoutSampleRate(artifact);
  return media;
}

// Cached cut or repaired media are only reused while their file can still be read.
bool isPlayable(const SpeechResult& media) {
  return TranscriptPlaybackCoordinator::isReadableFile(media.audioURL);
}

// "1.0", "0.9", "1.05": the shortest text that reads back as the same double, with a point.
QString keyNumber(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
      !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan"))) {
    text += QStringLiteral(".0");
  }
  return text;
}

// The wait of every transcription-side job: 3600 polls, stalled at 95 % after `stallAge` s.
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

// Runs a media edit or repair. The user is told of every failure, also of a cancellation
// (classifyToldFailure); the value is absent after one.
template <typename T>
QCoro::Task<Handled<T>> withEveryFailureTold(ViewModelPointer<TranscriptionWorkspaceModel> vm,
                                             std::function<QCoro::Task<T>()> operation,
                                             SidecarUserError fallback) {
  std::exception_ptr failure;
  QCoro::Task<Handled<T>> attempt = awaitOutcome<T>(std::move(operation), failure);
  Handled<T> outcome = co_await attempt;
  if (!failure) co_return outcome;
  HandledFailure handled = classifyToldFailure(failure, [&fallback] { return fallback; });
  if (vm) vm->applyError(handled.error, vm->state().phase);
  co_return Handled<T>{{}, std::move(handled.error)};
}

// The speech workspace's current settings, as a clip repair speaks them.
SpeechGenerationRequest repairSpeech(const SpeechWorkspaceModel& speechPart) {
  const SidecarDisplayState& s = speechPart.state();
  SpeechGenerationRequest speech;
  speech.modelID = s.selectedModelID;
  speech.modelRef = s.selectedModelVariantRef;
  speech.voiceID = s.selectedVoiceID;
  speech.voiceAssetID = speechPart.selectedVoiceAssetIDForSpeechRequest();
  speech.language = s.speechLanguage;
  speech.instructions = s.speechInstructions;
  speech.speed = s.speed;
  copySpeechSamplingParameters(s, speech);
  speech.textCleanup =
      SpeechTextCleanupBody{s.preprocessNormalizeSpacing, s.preprocessFixAbbreviations,
                            s.preprocessStripReferenceNumbers};
  return speech;
}

// The repair body of `window` with the speech workspace's settings.
MediaRepairSynthesisBody repairBody(const TranscriptionWorkspaceModel& vm,
                                    MediaRepairWindow window) {
  const SpeechWorkspaceModel& speechPart = viewModelPart<SpeechWorkspaceModel>(vm.viewModel());
  const std::optional<TTSModelOption> model = speechPart.selectedModel();
  return makeMediaRepairSynthesisBody(std::move(window), repairSpeech(speechPart),
                                      model && model->instructionsSupported);
}

}  // namespace

// -- Transcription --

QCoro::Task<void> TranscriptionJobFlow::startTranscription() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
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
  vm->isStartingTranscription_ = true;
  vm->transcriptionCancelRequested_ = false;

  vm->transcriptTimingUnitsTask_.cancel();
  auto unitsCancel = vm->transcriptionJobFlow().cancelTranscriptTimingUnitsJob();
  co_await unitsCancel;
  if (!vm) co_return;
  forgetTimingUnitsPrefetch(*vm);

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

  vm->changeState([](SidecarDisplayState& state) {
    state.isTranscribing = true;
    state.transcriptionJobProgress = 0;
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  vm->isStartingTranscription_ = false;

  const QUrl sourceURL = *source;
  auto handledTask = vm->withErrorHandling<bool>(
      [vm, sourceURL]() -> QCoro::Task<bool> {
        if (!vm) co_return false;
        QCoro::Task<bool> run = vm->transcriptionJobFlow().runTranscriptionJob(sourceURL);
        co_return co_await run;
      },
      transcriptionFailed());
  Handled<bool> handled = co_await handledTask;
  if (!vm) co_return;
  vm->transcriptionCancelRequested_ = false;
  if (handled.error) {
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
  if (handled.value.value_or(false)) {
    vm->changeState([](SidecarDisplayState& state) { state.transcriptionJobProgress = 100; });
    Clock* clock = vm->environment_.clock;
    auto hold = clock->sleep(kFinishedHold);
    co_await hold;
    if (!vm) co_return;
  }
  vm->changeState([](SidecarDisplayState& state) {
    state.isTranscribing = false;
    state.transcriptionJobProgress.reset();
  });
}

QCoro::Task<bool> TranscriptionJobFlow::runTranscriptionJob(QUrl sourceURL) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return false;
  const SidecarDisplayState& state = vm->state_;
  TranscriptionRequest request;
  request.mediaURL = sourceURL;
  request.modelID = state.selectedTranscriptionModelID;
  request.modelRef = state.selectedTranscriptionModelVariantRef;
  request.language = vm->normalizedTranscriptionLanguage();
  request.timestampGranularity = state.transcriptionTimestampGranularity;
  request.includeArtifacts = true;
  request.skipHistory = false;
  request.responseFormat = QStringLiteral("json");

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  QCoro::Task<JobResponse> submit = sidecar->submitTranscriptionJob(sidecar->baseURL(), request);
  JobResponse job = co_await submit;
  if (!vm) co_return false;
  vm->currentTranscriptionJobID_ = job.id;
  // A cancel pressed while the media was still uploading reaches the job now.
  if (vm->transcriptionCancelRequested_) {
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
  transcript.modelID = result.model.value_or(vm->state_.selectedTranscriptionModelID);
  transcript.segments = converted(result.segments);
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
  transcript.requestID = final.requestID.value_or(final.id);
  transcript.transcriptionJobID = final.id;
  transcript.sourceMediaURL = sourceURL;

  // The engine kept the transcription in its history whatever the workspace shows now.
  viewModelPart<HistoryWorkspaceModel>(vm->viewModel())
      .recordTranscriptionHistoryEntry(transcript, vm->state_.selectedTranscriptionModelVariantRef);
  // The workspace moved on to another source while this one was transcribed: nothing of it is
  // published there, and no prefetch starts.
  if (!sameSource(vm->state_.selectedTranscriptionSourceURL, sourceURL)) co_return false;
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
  vm->transcriptionJobFlow().startTranscriptTimingUnitsPrefetch(transcript);
  co_return true;
}

QCoro::Task<void> TranscriptionJobFlow::cancelTranscription() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  if (!vm->currentTranscriptionJobID_) {
    // Still uploading: the job is cancelled as soon as its id arrives.
    if (vm->state_.isTranscribing) vm->transcriptionCancelRequested_ = true;
    co_return;
  }
  const QString jobID = *vm->currentTranscriptionJobID_;
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> cancel = sidecar->cancelJob(jobID);
    (void)co_await cancel;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !vm) co_return;
  QString suggestion = QStringLiteral("Try again after refreshing the vezuv evezir status.");
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    if (error.code == QStringLiteral("job_not_cancelable") ||
        error.code == QStringLiteral("job_not_found")) {
      co_return;
    }
    if (error.suggestion && !error.suggestion->isEmpty()) suggestion = *error.suggestion;
  } catch (...) {
  }
  vm->applyError(SidecarUserError(QStringLiteral("transcription_cancel_failed"),
                                  QStringLiteral("Ondara could not cancel the transcription job."),
                                  suggestion),
                 vm->state_.phase);
}

// -- Timing units --

void TranscriptionJobFlow::showPreparedTranscript(TranscriptionWorkspaceModel& vm,
                                                  const std::optional<QString>& requestID,
                                                  const TranscriptResult& prepared) {
  if (lastRequestID(vm.state_) != requestID) return;
  vm.changeState([&prepared](SidecarDisplayState& state) { state.lastTranscript = prepared; });
}

void TranscriptionJobFlow::forgetTimingUnitsPrefetch(TranscriptionWorkspaceModel& vm) {
  vm.transcriptTimingUnitsTask_.cancel();
  if (vm.transcriptTimingUnitsPrefetch_) vm.transcriptTimingUnitsPrefetch_->abandon();
  vm.transcriptTimingUnitsPrefetch_.reset();
  vm.transcriptTimingUnitsPrefetchRequestID_.reset();
  vm.changeState([](SidecarDisplayState& state) {
    state.isPreparingTranscriptTimingUnits = false;
    state.transcriptTimingUnitsProgress.reset();
  });
}

void TranscriptionJobFlow::startTranscriptTimingUnitsPrefetch(const TranscriptResult& transcript) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) return;
  cancelTranscriptTimingUnitsJobDetached();
  forgetTimingUnitsPrefetch(*vm);
  if (hasUnits(transcript) || transcript.timestampGranularity == QStringLiteral("unit")) return;
  if (!transcript.sourceMediaURL.isLocalFile()) return;

  const std::optional<QString> requestID = transcript.requestID;
  SharedPromise<TranscriptResult> promise;
  vm->transcriptTimingUnitsPrefetch_ = promise;
  vm->transcriptTimingUnitsPrefetchRequestID_ = requestID;
  vm->changeState([](SidecarDisplayState& state) {
    state.isPreparingTranscriptTimingUnits = true;
    state.transcriptTimingUnitsProgress = 0;
  });
  vm->transcriptTimingUnitsTask_.start(
      [vm, transcript, requestID, promise](CancelToken token) mutable -> QCoro::Task<void> {
        std::optional<TranscriptResult> prepared;
        if (vm) {
          try {
            QCoro::Task<TranscriptResult> prepare =
                vm->transcriptionJobFlow().prepareTranscriptTimingUnits(transcript, token);
            prepared = co_await prepare;
          } catch (...) {
            prepared.reset();
          }
        }
        if (!vm || token.isCancelled()) prepared.reset();
        if (vm && prepared) {
          showPreparedTranscript(*vm, requestID, *prepared);
          if (vm->transcriptTimingUnitsPrefetchRequestID_ == requestID) {
            vm->changeState(
                [](SidecarDisplayState& state) { state.transcriptTimingUnitsProgress = 100; });
            Clock* clock = vm->environment_.clock;
            auto prefetchHold = clock->sleep(kFinishedHold);
            co_await prefetchHold;
          }
        }
        if (vm && vm->transcriptTimingUnitsPrefetch_ &&
            vm->transcriptTimingUnitsPrefetchRequestID_ == requestID) {
          vm->transcriptTimingUnitsPrefetch_.reset();
          vm->transcriptTimingUnitsPrefetchRequestID_.reset();
          vm->changeState([](SidecarDisplayState& state) {
            state.isPreparingTranscriptTimingUnits = false;
            state.transcriptTimingUnitsProgress.reset();
          });
        }
        if (prepared) {
          promise.resolve(*prepared);
        } else {
          promise.abandon();
        }
      });
}

QCoro::Task<TranscriptResult> TranscriptionJobFlow::transcriptWithTimingUnits(
    TranscriptResult transcript) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm || hasUnits(transcript)) co_return transcript;
  if (vm->transcriptTimingUnitsPrefetch_ &&
      vm->transcriptTimingUnitsPrefetchRequestID_ == transcript.requestID) {
    const SharedPromise<TranscriptResult> prefetch = *vm->transcriptTimingUnitsPrefetch_;
    auto prefetchedTask = prefetch.value();
    const std::optional<TranscriptResult> prefetched = co_await prefetchedTask;
    if (!vm) co_return transcript;
    if (prefetched && hasUnits(*prefetched)) co_return *prefetched;
  }
  QCoro::Task<TranscriptResult> prepare =
      vm->transcriptionJobFlow().prepareTranscriptTimingUnits(transcript);
  co_return co_await prepare;
}

QCoro::Task<TranscriptResult> TranscriptionJobFlow::prepareTranscriptTimingUnits(
    TranscriptResult transcript, CancelToken token) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return transcript;
  if (transcript.timestampGranularity == QStringLiteral("unit")) {
    co_return withUnits(transcript, transcript.segments);
  }
  TranscriptionRequest request;
  request.mediaURL = transcript.sourceMediaURL;
  request.modelID = transcript.modelID;
  request.modelRef = vm->state_.selectedTranscriptionModelVariantRef;
  request.language = transcript.language;
  request.timestampGranularity = QStringLiteral("unit");
  request.includeArtifacts = false;
  request.skipHistory = true;
  request.responseFormat = QStringLiteral("json");

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  QCoro::Task<JobResponse> submit = sidecar->submitTranscriptionJob(sidecar->baseURL(), request);
  JobResponse job = co_await submit;
  if (!vm) co_return transcript;
  vm->currentTranscriptTimingUnitsJobID_ = job.id;

  const std::optional<QString> requestID = transcript.requestID;
  const JobCompletionWaitOptions options = waitOptions(
      QStringLiteral("The unit timing job failed."), 20, [vm, requestID](double progress) {
        if (!vm) return;
        const std::optional<QString>& registered = vm->transcriptTimingUnitsPrefetchRequestID_;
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
  const bool stillCurrent = vm && vm->currentTranscriptTimingUnitsJobID_ == job.id;
  if (stillCurrent) vm->currentTranscriptTimingUnitsJobID_.reset();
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
  co_return withUnits(transcript, converted(final.result->segments));
}

QCoro::Task<void> TranscriptionJobFlow::cancelTranscriptTimingUnitsJob() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  const std::optional<QString> jobID = std::exchange(vm->currentTranscriptTimingUnitsJobID_, {});
  if (!jobID) co_return;
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  try {
    QCoro::Task<JobResponse> cancel = sidecar->cancelJob(*jobID);
    (void)co_await cancel;
  } catch (...) {
  }
}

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
  auto prefsTask = vm->withErrorHandling<TextaiPrefsResponse>(
      [sidecar]() { return sidecar->fetchTextaiPrefs(false); },
      AppErrorEntry::textaiPrefsFetchFailed);
  Handled<TextaiPrefsResponse> prefs = co_await prefsTask;
  if (!vm) co_return;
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

  const bool prepares = !transcriptOverride;
  const TranscriptResult base = *transcript;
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
  finish(handled.error);
}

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
    if (!transcriptOverride) {
      analysed = *prepared;
    } else if (hasUnits(*prepared) && !hasUnits(*transcriptOverride)) {
      analysed.timingUnits = prepared->timingUnits;
    }
  }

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
  vm->changeState([&handled](SidecarDisplayState& state) {
    if (handled.error) {
      state.transcriptSilenceSuggestionErrorCode = handled.error->code;
      state.transcriptSilenceSuggestionError = handled.error->message;
    }
    state.isAnalyzingTranscriptSilence = false;
  });
}

// -- Media edits and repairs --

namespace {

// Plays cut or repaired media: the preview segment, else video in the preview pane, else audio
// in the shared player.
void playEditedMedia(TranscriptionWorkspaceModel& vm, const SpeechResult& media, const char* itemID,
                     const char* titleKey, const char* titleDefault) {
  const QString path = media.audioURL.toLocalFile();
  if (TranscriptPlaybackCoordinator::isVideoMedia(media.audioURL, media.artifact.mediaType)) {
    vm.requestTranscribeMediaPreviewPlayback(QString::fromLatin1(itemID), 0, std::nullopt, {},
                                             path);
    return;
  }
  viewModelPart<PlaybackWorkspaceModel>(vm.viewModel())
      .toggleAudioArtifact(
          path,
          vm.localizedPlayerTitle(QString::fromLatin1(titleKey), QString::fromLatin1(titleDefault)),
          true);
}

}  // namespace

QCoro::Task<JobResponse> TranscriptionJobFlow::followMediaEditJob(
    ViewModelPointer<TranscriptionWorkspaceModel> vm, JobResponse job, QString failureMessage) {
  if (!vm) throw TaskCancelled();
  vm->currentTranscriptMediaEditJobID_ = job.id;
  const JobCompletionWaitOptions options = waitOptions(failureMessage, 12, [vm](double progress) {
    if (vm) {
      vm->changeState([progress](SidecarDisplayState& state) {
        state.transcriptMediaEditJobProgress = progress;
      });
    }
  });
  std::exception_ptr failure;
  JobResponse final;
  try {
    QCoro::Task<JobResponse> wait = vm->awaitJobCompletion(job, options);
    final = co_await wait;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (vm) vm->currentTranscriptMediaEditJobID_.reset();
    std::rethrow_exception(failure);
  }
  if (!vm) throw TaskCancelled();
  co_return final;
}

QCoro::Task<void> TranscriptionJobFlow::applyTranscriptEditsToMedia(
    QList<MediaEditOperationBody> operations, std::optional<TranscriptSegment> previewSegment,
    std::optional<QString> cacheKey,
    std::optional<QList<TranscriptSegment>> editedTranscriptSegments,
    std::optional<TranscriptResult> resultTranscriptOverride) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return;
  if (!vm->state_.lastTranscript) {
    vm->applyError(appError("transcript_missing", "No transcript is available to apply to media.",
                            "Transcribe media first, then mark timed ranges to remove."),
                   vm->state_.phase);
    co_return;
  }
  if (operations.isEmpty()) {
    vm->applyError(appError("media_edit_ranges_missing", "No timed deletion ranges are selected.",
                            "Delete timeline rows or select timed units before applying edits to "
                            "media."),
                   vm->state_.phase);
    co_return;
  }
  const TranscriptResult current = *vm->state_.lastTranscript;
  TranscriptResult requestTranscript = current;
  if (editedTranscriptSegments) {
    requestTranscript.text = plainJoinedText(*editedTranscriptSegments);
    requestTranscript.segments = *editedTranscriptSegments;
    requestTranscript.sourceArtifact.reset();
    requestTranscript.transcriptionJobID.reset();
  }

  const auto play = [vm, previewSegment, operations](const SpeechResult& media) {
    if (!vm) return;
    if (previewSegment) {
      vm->playTranscriptCutMediaSegment(*previewSegment, operations);
    } else {
      playEditedMedia(*vm, media, "cut", "player.title.edited_media", "Edited media");
    }
  };

  if (cacheKey) {
    const std::optional<SpeechResult>& cached = vm->state_.lastTranscriptCutMedia;
    if (cached && vm->state_.lastTranscriptCutMediaCacheKey == cacheKey && isPlayable(*cached)) {
      const SpeechResult media = *cached;
      const TranscriptResult cut =
          resultTranscriptOverride
              ? *resultTranscriptOverride
              : remappedCutTranscript(requestTranscript, operations, media.audioURL,
                                      media.requestID.value_or(*cacheKey),
                                      media.artifact.durationSeconds);
      vm->changeState(
          [&cut](SidecarDisplayState& state) { state.lastTranscriptCutTranscript = cut; });
      play(media);
      co_return;
    }
    if (vm->state_.lastTranscriptCutMediaCacheKey != cacheKey || cached) {
      vm->changeState([](SidecarDisplayState& state) {
        state.lastTranscriptCutMedia.reset();
        state.lastTranscriptCutMediaCacheKey.reset();
        state.lastTranscriptCutTranscript.reset();
      });
    }
  }
  if (vm->state_.isApplyingTranscriptMediaSplice) co_return;
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isApplyingTranscriptMediaSplice = true;
    state.transcriptMediaEditJobProgress = 0;
  });

  MediaApplyEditsBody body;
  body.sourceMedia = TranscriptPlaybackCoordinator::cutMediaSourceBody(current);
  body.operations = operations;
  body.transcript = MediaEditTranscriptBody::from(requestTranscript);
  if (resultTranscriptOverride) {
    body.editedTranscript = MediaEditTranscriptBody::from(*resultTranscriptOverride);
  }
  body.transcriptionJobID = current.transcriptionJobID;

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  auto handledTask = withEveryFailureTold<void>(
      vm,
      [vm, sidecar, body, cacheKey, requestTranscript, resultTranscriptOverride, operations,
       play]() -> QCoro::Task<void> {
        QCoro::Task<JobResponse> submit = sidecar->submitMediaApplyEditsJob(body);
        JobResponse job = co_await submit;
        if (!vm) co_return;
        QCoro::Task<JobResponse> follow =
            followMediaEditJob(vm, job, QStringLiteral("The media edit job failed."));
        const JobResponse final = co_await follow;
        if (!vm) co_return;
        if (!final.result || !final.result->artifact || !final.result->artifact->path) {
          vm->currentTranscriptMediaEditJobID_.reset();
          throw appError("media_edit_missing_artifact",
                         "Ondara finished the media edit but did not return an output artifact.",
                         "Try applying the edits again. If this keeps happening, inspect vezuv "
                         "evezir logs.");
        }
        const JobResultResponse& result = *final.result;
        const SpeechResult media =
            editedMediaResult(final, *result.artifact, "media.apply_edits", "transcript-edits");
        const QString requestID = media.requestID.value_or(final.id);
        std::optional<TranscriptResult> cut = resultTranscriptOverride;
        if (!cut && result.remappedTranscript) {
          const RemappedTranscriptResponse& remapped = *result.remappedTranscript;
          TranscriptResult fromJob;
          fromJob.text = remapped.text;
          fromJob.language = remapped.language;
          fromJob.durationSeconds = remapped.duration;
          fromJob.modelID = remapped.model.value_or(
              vm->state_.lastTranscript ? vm->state_.lastTranscript->modelID : QString());
          fromJob.segments = converted(remapped.segments);
          fromJob.timingUnits = converted(remapped.timingUnits);
          fromJob.timestampSource = remapped.timestampSource;
          fromJob.timestampGranularity = remapped.timestampGranularity;
          if (result.transcriptArtifact) {
            fromJob.artifact = withoutSampleRate(*result.transcriptArtifact);
          } else {
            fromJob.artifact.mediaType = QStringLiteral("application/json");
            fromJob.artifact.durationSeconds = remapped.duration;
          }
          fromJob.requestID = requestID;
          fromJob.sourceMediaURL = media.audioURL;
          cut = fromJob;
        }
        if (!cut) {
          cut = remappedCutTranscript(requestTranscript, operations, media.audioURL, requestID,
                                      result.artifact->duration);
        }
        vm->changeState([&media, &cut, &cacheKey](SidecarDisplayState& state) {
          state.lastTranscriptMediaEdit = media;
          state.lastTranscriptCutMedia = media;
          state.lastTranscriptCutMediaCacheKey = cacheKey;
          state.lastTranscriptCutTranscript = cut;
          state.lastSpeech = media;
        });
        play(media);
        if (vm) vm->currentTranscriptMediaEditJobID_.reset();
      },
      appError("media_apply_edits_failed", "Ondara could not apply transcript edits to media.",
               "Check the selected timed ranges and vezuv evezir status, then retry."));
  Handled<void> handled = co_await handledTask;
  (void)handled;
  if (!vm) co_return;
  vm->changeState([](SidecarDisplayState& state) {
    state.isApplyingTranscriptMediaSplice = false;
    state.transcriptMediaEditJobProgress.reset();
  });
}

QString TranscriptionJobFlow::repairPreviewCacheKey(const QString& prefix) const {
  const TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return prefix;
  const SidecarDisplayState& s = vm->state();
  const SpeechWorkspaceModel& speechPart = viewModelPart<SpeechWorkspaceModel>(vm->viewModel());
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  const QStringList parts{
      prefix,
      QStringLiteral("model=") + s.selectedModelID,
      QStringLiteral("modelRef=") + s.selectedModelVariantRef.value_or(QString()),
      QStringLiteral("voice=") +
          (s.selectedVoiceID.isEmpty() ? QStringLiteral("default") : s.selectedVoiceID),
      QStringLiteral("voiceAsset=") +
          speechPart.selectedVoiceAssetIDForSpeechRequest().value_or(QString()),
      QStringLiteral("language=") + s.speechLanguage.value_or(QString()),
      QStringLiteral("instructions=") + repairBody(*vm, {}).instructions.value_or(QString()),
      QStringLiteral("speed=") + keyNumber(s.speed),
      QStringLiteral("temperature=") + keyNumber(s.speechTemperature),
      QStringLiteral("topP=") + keyNumber(s.speechTopP),
      QStringLiteral("repetitionPenalty=") + keyNumber(s.speechRepetitionPenalty),
      QStringLiteral("steps=") + QString::number(s.speechSteps),
      QStringLiteral("cfgScale=") + keyNumber(s.speechCFGScale),
      QStringLiteral("pace=") + keyNumber(s.speechPace),
      QStringLiteral("exaggeration=") + keyNumber(s.speechExaggeration),
      QStringLiteral("normalizeSpacing=") + flag(s.preprocessNormalizeSpacing),
      QStringLiteral("fixAbbreviations=") + flag(s.preprocessFixAbbreviations),
      QStringLiteral("stripReferenceNumbers=") + flag(s.preprocessStripReferenceNumbers)};
  return parts.join(QLatin1Char('|'));
}

QCoro::Task<std::optional<TranscriptClipReplacementPreview>>
TranscriptionJobFlow::repairTranscriptClipBySynthesis(
    double windowStart, double windowEnd, QString targetText, std::optional<double> referenceStart,
    std::optional<double> referenceEnd, std::optional<MediaEditSourceBody> replacementMedia,
    std::optional<TranscriptSegment> previewSegment, std::optional<QString> cacheKey) {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) co_return std::nullopt;
  if (!vm->state_.lastTranscript) {
    vm->applyError(appError("transcript_missing", "No transcript is available to repair media.",
                            "Transcribe audio first, then edit one timed transcript clip."),
                   vm->state_.phase);
    co_return std::nullopt;
  }
  const QString text = text::trimmedWhitespaceAndNewlines(targetText);
  if (!(windowEnd > windowStart) || text.isEmpty()) {
    vm->applyError(
        appError("media_repair_clip_missing", "No repairable transcript clip is selected.",
                 "Edit a timeline row or select timed units inside a row, then repair "
                 "the clip."),
        vm->state_.phase);
    co_return std::nullopt;
  }
  const std::optional<MediaEditSourceBody> source =
      TranscriptPlaybackCoordinator::sourceMediaBody(*vm->state_.lastTranscript);
  if (!source) {
    vm->applyError(appError("media_repair_video_not_supported",
                            "Repair Clip needs an extracted audio track for this video.",
                            "Transcribe this video again so Ondara can keep a reusable audio "
                            "track."),
                   vm->state_.phase);
    co_return std::nullopt;
  }
  const std::optional<QString> key =
      cacheKey ? std::optional<QString>(repairPreviewCacheKey(*cacheKey)) : std::nullopt;

  const auto play = [vm, previewSegment, key](const SpeechResult& media) {
    if (!vm) return;
    if (previewSegment) {
      vm->transcriptPlaybackFlow().playTranscriptRepairMediaSegment(*previewSegment, key);
    } else {
      playEditedMedia(*vm, media, "preview", "player.title.repaired_clip", "Repaired clip");
    }
  };

  if (key) {
    std::optional<SpeechResult> cached;
    const auto found = vm->state_.transcriptRepairMediaCache.constFind(*key);
    if (found != vm->state_.transcriptRepairMediaCache.constEnd()) {
      cached = *found;
    } else if (vm->state_.lastTranscriptRepairMediaCacheKey == key) {
      cached = vm->state_.lastTranscriptRepairMedia;
    }
    if (cached && isPlayable(*cached)) {
      const SpeechResult media = *cached;
      vm->changeState([&media, &key](SidecarDisplayState& state) {
        state.lastTranscriptModificationPreviewMedia = media;
        state.lastTranscriptRepairMedia = media;
        state.lastTranscriptRepairMediaCacheKey = key;
      });
      play(media);
      co_return TranscriptClipReplacementPreview{media, std::nullopt,
                                                 media.artifact.durationSeconds};
    }
  }
  if (vm->state_.isApplyingTranscriptMediaSplice) co_return std::nullopt;
  vm->changeState([&key](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isApplyingTranscriptMediaSplice = true;
    state.activeTranscriptRepairMediaCacheKey = key;
    state.transcriptMediaEditJobProgress = 0;
  });

  const MediaRepairSynthesisBody body = repairBody(
      *vm, {*source, windowStart, windowEnd, text, replacementMedia, referenceStart, referenceEnd});

  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  auto handledTask = withEveryFailureTold<TranscriptClipReplacementPreview>(
      vm,
      [vm, sidecar, body, key, play]() -> QCoro::Task<TranscriptClipReplacementPreview> {
        QCoro::Task<JobResponse> submit = sidecar->submitMediaRepairSynthesisJob(body);
        JobResponse job = co_await submit;
        if (!vm) throw TaskCancelled();
        QCoro::Task<JobResponse> follow =
            followMediaEditJob(vm, job, QStringLiteral("The media repair job failed."));
        const JobResponse final = co_await follow;
        if (!vm) throw TaskCancelled();
        if (!final.result || !final.result->artifact || !final.result->artifact->path) {
          vm->currentTranscriptMediaEditJobID_.reset();
          throw appError("media_repair_missing_artifact",
                         "Ondara finished the media repair but did not return an output "
                         "artifact.",
                         "Try repairing the clip again. If this keeps happening, inspect "
                         "vezuv evezir logs.");
        }
        const JobResultResponse& result = *final.result;
        const SpeechResult media = editedMediaResult(final, *result.artifact,
                                                     "media.repair_synthesis", "transcript-repair");
        vm->changeState([&media, &key](SidecarDisplayState& state) {
          state.lastTranscriptMediaEdit = media;
          state.lastTranscriptModificationPreviewMedia = media;
          state.lastTranscriptRepairMedia = media;
          state.lastTranscriptRepairMediaCacheKey = key;
          if (key) state.transcriptRepairMediaCache.insert(*key, media);
          state.lastSpeech = media;
        });
        play(media);
        TranscriptClipReplacementPreview preview;
        preview.editedMedia = media;
        if (result.replacementArtifact) {
          preview.replacementArtifact = withoutSampleRate(*result.replacementArtifact);
        }
        preview.outputDuration =
            result.outputDuration ? result.outputDuration : result.artifact->duration;
        if (vm) vm->currentTranscriptMediaEditJobID_.reset();
        co_return preview;
      },
      appError("media_repair_synthesis_failed", "Ondara could not repair the clip by synthesis.",
               "Check the selected clip, Speech voice settings, and vezuv evezir status, then "
               "retry."));
  Handled<TranscriptClipReplacementPreview> handled = co_await handledTask;
  if (!vm) co_return std::nullopt;
  vm->changeState([&key](SidecarDisplayState& state) {
    state.isApplyingTranscriptMediaSplice = false;
    if (state.activeTranscriptRepairMediaCacheKey == key) {
      state.activeTranscriptRepairMediaCacheKey.reset();
    }
    state.transcriptMediaEditJobProgress.reset();
  });
  co_return handled.value;
}

}  // namespace ondara::core
