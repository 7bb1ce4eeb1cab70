// The generation of one queue item: checks, the run's marks, the road flags, the result
// generation under the error handling, the item and display updates while the engine works, the
// hand-over to history and player, and the outcome with its one diagnostics event.
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using Update = SpeechWorkspaceModel::SpeechQueueItemUpdate;
using Status = SpeechGenerationQueueStatus;

// The player title keeps at most this many leading characters of the input text; generateSpeech
// cuts it once and uses the same string before and after the run.
constexpr qsizetype kPlayerTitleCharacters = 36;

// The larger of `value` and the shown progress (0 when none is shown); a value that is not a
// finite number is ignored.
void raiseProgress(SpeechProgressDisplayModel& display, double value) {
  // Without this check a NaN would get through: std::max(NaN, 40) compares false and returns its
  // first argument, so the display would show NaN. An infinity would win over every later value.
  if (!std::isfinite(value)) return;
  // Progress only moves forward: with 40 shown, a report of 25 leaves 40 and a report of 55 shows
  // 55. The ticker and the engine's reports both feed the display, so a report may lag behind what
  // is shown.
  display.setProgress(std::max(value, display.progress().value_or(0)));
}

}  // namespace

// The comparison with 1.0 is exact, so a speed of 1.05 already rules the streamed preview out,
// whichever model is selected.
bool SpeechWorkspaceModel::shouldUseStreamingSpeechPreviewForCurrentSelection() const {
  return state_.speed == 1.0 && (state_.selectedModelID == QLatin1String("qwen3-tts") ||
                                 state_.selectedModelID == QLatin1String("qwen3-tts-custom-voice"));
}

// Answers for a given model whether the direct road applies. An external engine rules it out.
// Otherwise it holds until the key of the model and variant is in warmedSpeechModelKeys, which
// generateSpeech fills after a success: the first run of a model gives true, the next one false.
bool SpeechWorkspaceModel::shouldUseDirectSpeechGeneration(
    const QString& modelID, const std::optional<QString>& modelRef) const {
  if (state_.phase == SidecarPhase::connectedExternal) return false;
  const QString key = speechModelRuntimeKey(modelID, modelRef);
  // The model of the run under way counts as warm already, although its key enters the warmed set
  // only when that run succeeds.
  if (state_.isGenerating && activeSpeechModelKey == key) return false;
  return !warmedSpeechModelKeys.contains(key);
}

// generateSpeech asks this variant, which goes by the readiness of the current selection instead
// of a given key. Any readiness other than coldOwnedEngine means no direct generation.
bool SpeechWorkspaceModel::shouldUseDirectSpeechGenerationForCurrentSelection() const {
  return selectedSpeechModelRuntimeReadiness() == SpeechModelRuntimeReadiness::coldOwnedEngine;
}

// The text is really split with the configured chunk limit and the pieces are counted: one piece
// gives false, two or more give true. Expects the processed text, since cleanup can change the
// length.
bool SpeechWorkspaceModel::shouldTreatSpeechRequestAsSegmentedPreview(
    const QString& processedInput) const {
  return text::splitSpeechLongText(processedInput, speechDefaults_.autoSegmentMaxChunkCharacters)
             .size() > 1;
}

// Three cases: a model without variants answers with its own status, a missing reference stands
// for the first variant, and a reference that matches no variant counts as unavailable.
bool SpeechWorkspaceModel::speechModelVariantIsAvailable(const TTSModelOption& model,
                                                         const std::optional<QString>& modelRef) {
  if (model.variants.isEmpty()) return model.status == ModelStatus::available;
  if (!modelRef) return model.variants.front().status == ModelStatus::available;
  for (const ModelVariant& variant : model.variants) {
    if (variant.modelRef == *modelRef) return variant.status == ModelStatus::available;
  }
  return false;
}

// Runs one generation from check to outcome. With an id it works on that queue item; without one
// it enqueues an item of its own. The part before the co_await freezes the inputs and sets the
// marks, the callbacks keep item and display current during the wait, and the part after it stores
// the outcome and clears the marks. Each finished run logs one event: completed, canceled or
// failed.
QCoro::Task<void> SpeechWorkspaceModel::generateSpeech(std::optional<QString> queueItemID,
                                                       CancelToken token) {
  // One run at a time. The early return leaves a passed queue item untouched, with neither a
  // failure nor a status change, so the caller has to pick its moment.
  if (state_.isGenerating || state_.isGeneratingSpeechSegments) co_return;
  // The model can be destroyed while this coroutine is suspended. The callbacks and the code after
  // the await test this pointer before they touch a member.
  const ViewModelPointer<SpeechWorkspaceModel> self(this);

  // A job the engine accepted but that could no longer be followed is observed again.
  std::optional<JobResponse> resumableJob;
  if (queueItemID) {
    for (const SpeechGenerationQueueItem& item : state_.speechGenerationQueue) {
      if (item.id != *queueItemID) continue;
      // Both the error code and the job id are needed. The rebuilt response holds just what the
      // item remembers; the status is set to queued because the real one is unknown until the job
      // is observed again.
      if (item.errorCode == QLatin1String("speech_job_observation_failed") && item.jobID) {
        JobResponse job;
        job.id = *item.jobID;
        job.task = QStringLiteral("tts.speech");
        job.status = JobStatus::queued;
        job.progress = item.progress.value_or(0);
        job.requestID = item.requestID;
        resumableJob = job;
      }
      break;
    }
  }
  // A resumed job skips the request check: the engine has accepted it before, and the current
  // selection may no longer be the one it was submitted with.
  if (!resumableJob) {
    if (std::optional<SidecarUserError> error = speechRequestCheckError()) {
      applyError(*error, state_.phase);
      if (queueItemID) {
        updateSpeechGenerationQueueItem(*queueItemID, Update{.status = Status::failed,
                                                             .errorCode = error->code,
                                                             .errorMessage = error->message});
      }
      co_return;
    }
  }

  // Set before the first suspension point, so a second call that arrives during the wait is turned
  // away by the guard at the top.
  changeState([&](SidecarDisplayState& state) {
    state.isGenerating = true;
    state.speechGenerationStartedAt = environment_.clock->wallNow();
    state.lastSpeechSegments.reset();
  });
  // Clears what an earlier segmented run left in the player: its queue, its preview job, the ids
  // already previewed and a merged result still waiting. Otherwise these leftovers would mix with
  // the segments of this run.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).speechSegmentsPlaybackQueue.clear();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).activeSpeechSegmentsPreviewJobID.reset();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).previewedSpeechSegmentIDs.clear();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).pendingSpeechSegmentsMergedResult.reset();

  // Text, cleanup settings and instructions are copied now, because the user can go on editing
  // while the engine works. The run, its context and its history text all use these copies.
  const SpeechTextCleanupBody textCleanup = state_.speechTextCleanupConfiguration();
  const QString inputText = state_.inputText;
  const QString processed = text::trimmedWhitespaceAndNewlines(state_.preprocessed(inputText));
  // Instructions are sent only to a model that supports them, and text of nothing but whitespace
  // counts as none.
  std::optional<QString> instructions;
  if (const std::optional<TTSModelOption> model = selectedModel();
      model && model->instructionsSupported) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(state_.speechInstructions);
    if (!trimmed.isEmpty()) instructions = trimmed;
  }

  const QString itemID = queueItemID.value_or(QString());
  // From here on the updates go to runItemID, which is valid for both ways of starting;
  // queueItemID may be empty.
  const QString runItemID =
      queueItemID
          ? itemID
          : enqueueSpeechGeneration(currentSpeechGenerationRequestSnapshot(inputText, processed),
                                    SpeechGenerationQueueDisplayMode::standard, true);

  // A placeholder exists only when the text is predicted to be split. Its presence alone decides
  // whether the run counts as segmented, and it fills the segment list until the first real
  // segments arrive.
  const std::optional<SpeechSegmentResult> placeholder =
      predictedAutoSegmentPlaceholder(runItemID, inputText, processed);
  const bool segmentedRun = placeholder.has_value();
  if (segmentedRun) {
    changeState([&](SidecarDisplayState& state) {
      state.lastSpeechSegments = placeholder;
      state.speechSegmentsJobProgress = 0;
      state.speechSegmentsExpectedItemCount = placeholder->itemsTotal;
    });
    updateSpeechGenerationQueueItem(runItemID,
                                    Update{.progress = 0, .speechSegments = placeholder});
  } else {
    changeState([](SidecarDisplayState& state) {
      state.speechSegmentsJobProgress.reset();
      state.speechSegmentsExpectedItemCount.reset();
    });
  }
  speechProgressDisplay_.setProgress(0);
  updateSpeechGenerationQueueItem(runItemID, Update{.progress = 0});

  // The two road flags stay false for a segmented run. Such a run reports through
  // speechSegmentsJobProgress, so the ticker is stopped and the single progress value, set to 0
  // just above, is taken away again.
  bool preferDirect = false;
  bool streamedPreview = false;
  if (segmentedRun) {
    stopSpeechProgressTicker();
    speechProgressDisplay_.setProgress(std::nullopt);
  } else {
    preferDirect = shouldUseDirectSpeechGenerationForCurrentSelection();
    streamedPreview = shouldUseStreamingSpeechPreviewForCurrentSelection() &&
                      shouldAutoplayPreviewForQueueItem(queueItemID);
    startSpeechProgressTicker(runItemID);
  }

  changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  Clock* clock = environment_.clock;
  const Clock::TimePoint startTime = clock->now();

  // The context is built before the wait, so history and display describe the voice and language
  // selected at the start. An empty asset id is turned into none here.
  const std::optional<VoiceAsset> asset = selectedVoiceAsset();
  const SpeechGenerationContext context(
      inputText, processed, state_.selectedModelID, state_.selectedVoiceID,
      state_.selectedVoiceAssetID.isEmpty() ? std::nullopt
                                            : std::optional<QString>(state_.selectedVoiceAssetID),
      state_.speechLanguage, asset ? asset->gender() : std::nullopt);
  const QString playerTitle = text::prefixCharacters(inputText, kPlayerTitleCharacters);
  playbackSession_.setPlayerTitle(playerTitle);

  // The callbacks run while this coroutine is suspended. They hold the item id by value and return
  // at once when the model is gone.
  SpeechResultCallbacks callbacks;
  callbacks.onJobSubmitted = [this, self, segmentedRun, runItemID](const JobResponse& job) {
    if (!self) return;
    // The preview is tied to the job id at submission, before onSegmentProgress can deliver
    // segments to it.
    if (segmentedRun)
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).beginSpeechSegmentsPreview(job.id);
    if (!segmentedRun) raiseProgress(speechProgressDisplay_, job.progress);
    // Only a queued job keeps the item queued; any other reported status shows it as generating.
    updateSpeechGenerationQueueItem(
        runItemID,
        Update{.status = job.status == JobStatus::queued ? Status::queued : Status::generating,
               .jobID = job.id,
               .requestID = job.requestID,
               .progress = job.progress});
  };
  callbacks.onProgress = [this, self, segmentedRun, runItemID](double progress) {
    if (!self) return;
    if (!segmentedRun) raiseProgress(speechProgressDisplay_, progress);
    updateSpeechGenerationQueueItem(runItemID,
                                    Update{.status = Status::generating, .progress = progress});
  };
  callbacks.onStreamingStateChanged = [this, self, segmentedRun, runItemID](
                                          Status status, std::optional<double> progress) {
    if (!self) return;
    if (progress && !segmentedRun) raiseProgress(speechProgressDisplay_, *progress);
    updateSpeechGenerationQueueItem(runItemID, Update{.status = status, .progress = progress});
  };
  callbacks.onSegmentProgress = [this, self, runItemID](const SpeechSegmentResult& segments,
                                                        double progress) {
    if (!self) return;
    // A progress value that is not finite leaves the last shown one standing, while the segments
    // and the expected count are still taken over.
    changeState([&](SidecarDisplayState& state) {
      state.lastSpeechSegments = segments;
      if (std::isfinite(progress)) state.speechSegmentsJobProgress = progress;
      state.speechSegmentsExpectedItemCount = segments.itemsTotal;
    });
    if (shouldAutoplayPreviewForQueueItem(runItemID))
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).previewCompletedSpeechSegment(segments);
    updateSpeechGenerationQueueItem(runItemID, Update{.status = Status::generating,
                                                      .requestID = segments.requestID,
                                                      .progress = progress,
                                                      .speechSegments = segments});
  };

  // Composed only when a failure needs it.
  const FallbackError fallback = [] { return speechGenerationError(); };
  // The first lambda captures by reference. That holds because the locals live in this coroutine's
  // frame, which stays alive until the awaited task has ended.
  QCoro::Task<Handled<SpeechResult>> run = withErrorHandling<SpeechResult>(
      [&]() {
        return generateSpeechResult(inputText, textCleanup, instructions, preferDirect,
                                    streamedPreview, callbacks, resumableJob, token);
      },
      fallback);
  Handled<SpeechResult> outcome = co_await run;
  // Nothing of the model may be touched after the wait before this test; the diagnostics event is
  // skipped too when the model is gone.
  if (!self) co_return;

  const QString durationMs = QString::number(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - startTime).count());
  if (outcome.value) {
    const SpeechResult& result = *outcome.value;
    changeState([&](SidecarDisplayState& state) {
      state.lastSpeech = result;
      state.lastSpeechGeneration = result;
      state.lastSpeechSegments = result.speechSegments;
      state.lastSpeechGenerationContext = context;
      state.requestID = result.requestID;
    });
    // Titled from the text this run generated (the text of the stored context), not from an
    // edit made while it ran: the title names the audio it labels.
    playbackSession_.setPlayerTitle(playerTitle);
    // A segmented result goes to the other history method, which takes its settings from the
    // segments and stores them with the entry.
    if (!result.speechSegments) {
      viewModelPart<HistoryWorkspaceModel>(viewModel())
          .makeSpeechHistoryEntry(result, context, instructions);
    } else {
      viewModelPart<HistoryWorkspaceModel>(viewModel())
          .recordSpeechHistoryEntry(result, *result.speechSegments, context.inputText,
                                    context.processedInputText, instructions);
    }
    // For a plain result this follows the same order as historyEntryID in speech_history.cpp, so
    // the queue item points to the entry just stored. Change both together.
    const QString historyID = result.speechJobID   ? *result.speechJobID
                              : result.artifact.id ? *result.artifact.id
                              : result.requestID   ? *result.requestID
                                                   : result.audioURL.toLocalFile();
    updateSpeechGenerationQueueItem(runItemID, Update{.status = Status::completed,
                                                      .requestID = result.requestID,
                                                      .progress = 100,
                                                      .speechResult = result,
                                                      .speechSegments = result.speechSegments,
                                                      .historyID = historyID});
    // The order matters: the second call is made only when the first returns false. If either
    // takes the result, the player is left alone.
    if (viewModelPart<PlaybackWorkspaceModel>(viewModel()).finishSpeechSegmentsPreview(result) ||
        viewModelPart<PlaybackWorkspaceModel>(viewModel())
            .updateSpeechSegmentsPreviewResult(result)) {
      // The running segments preview took the result over.
    } else if (streamedPreview && playbackService_.isStreamingPlayback() &&
               !playbackService_.streamDrained()) {
      // The streamed preview is still sounding. The final result is parked and only path and
      // duration are set, since loading the file now would interfere with the stream being played.
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).pendingStreamingPreviewSpeechResult =
          result;
      playbackSession_.setCurrentPlaybackPath(
          result.artifact.path.value_or(result.audioURL.toLocalFile()));
      if (result.artifact.durationSeconds) {
        playbackSession_.setCurrentPlaybackDuration(*result.artifact.durationSeconds);
      }
    } else {
      // A streamed preview that already played to its end leaves the final file ready.
      const bool previewPlayed = streamedPreview && playbackService_.isStreamingPlayback();
      playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(result);
      // The listener has heard this audio as a stream, so it is left ready instead of being
      // autoplayed a second time.
      if (previewPlayed) {
        playbackSession_.setPlaybackState(PlaybackState::ready());
      } else if (shouldAutoplayPreviewForQueueItem(runItemID)) {
        viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
      }
    }
    // Must come before activeSpeechModelKey is reset at the end. Only a success gets here, so a
    // failed or canceled run does not count as warming the model.
    if (activeSpeechModelKey) warmedSpeechModelKeys.insert(*activeSpeechModelKey);
    const std::optional<SpeechResult>& last = state_.lastSpeech;
    QString artifactPath = QStringLiteral("-");
    if (last && last->artifact.path) {
      artifactPath = *last->artifact.path;
    } else if (last && !last->audioURL.isEmpty()) {
      artifactPath = last->audioURL.toLocalFile();
    }
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.generate.completed"),
        {{QStringLiteral("duration_ms"), durationMs},
         {QStringLiteral("request_id"), state_.requestID.value_or(QStringLiteral("-"))},
         {QStringLiteral("artifact_path"), artifactPath}});
  } else {
    // No value and no error means the run was canceled.
    const SidecarUserError error = outcome.error.value_or(jobCanceledError());
    if (error.code == QLatin1String("job_canceled")) {
      // A canceled item leaves the queue and any error text is cleared: the user asked for the
      // stop, so it is not shown as a failure.
      deleteSpeechGenerationQueueItem(runItemID);
      changeState([](SidecarDisplayState& state) {
        state.errorMessage.reset();
        state.suggestion.reset();
      });
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("speech.generate.canceled"),
          {{QStringLiteral("duration_ms"), durationMs},
           {QStringLiteral("request_id"), error.requestID.value_or(QStringLiteral("-"))}});
    } else {
      // The placeholder of a segmented run goes away, since its segments will not be finished. The
      // item itself stays in the queue as failed, where it can be retried.
      changeState([&](SidecarDisplayState& state) {
        if (segmentedRun) state.lastSpeechSegments.reset();
        state.speechSegmentsJobProgress.reset();
        state.speechSegmentsExpectedItemCount.reset();
      });
      updateSpeechGenerationQueueItem(
          runItemID,
          Update{.status = Status::failed, .errorCode = error.code, .errorMessage = error.message});
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("speech.generate.failed"),
          {{QStringLiteral("duration_ms"), durationMs},
           {QStringLiteral("code"), error.code},
           {QStringLiteral("message"), error.message},
           {QStringLiteral("request_id"), error.requestID.value_or(QStringLiteral("-"))}});
    }
  }

  // Success, cancellation and failure all meet here. Any new outcome has to reach this point too,
  // or isGenerating stays set and every later run is refused.
  changeState([](SidecarDisplayState& state) { state.isGenerating = false; });
  stopSpeechProgressTicker();
  speechProgressDisplay_.setProgress(std::nullopt);
  changeState([](SidecarDisplayState& state) {
    state.speechSegmentsJobProgress.reset();
    // The expected count outlives the run when the last generation has segments, so its list keeps
    // its total; otherwise it is cleared along with the progress.
    if (!(state.lastSpeechGeneration && state.lastSpeechGeneration->speechSegments)) {
      state.speechSegmentsExpectedItemCount.reset();
    }
  });
  activeSpeechModelKey.reset();
  changeState([](SidecarDisplayState& state) { state.speechGenerationStartedAt.reset(); });
}

}  // namespace ondara::core
