/*
 * Cuts the media behind a transcript to match its edits, and speaks single transcript clips anew,
 * each time by submitting an engine job and publishing the media it returns. Both operations take
 * the same path: check the input, serve a cached result if one fits, raise the busy flag, submit
 * the job, follow it, publish the result, play it and lower the flag. They share that flag, the
 * progress value and the current job ID, so a cut and a repair exclude each other. Failures inside
 * a job are turned into a told error and an absent value, which lets the closing cleanup run on
 * success and failure alike.
 */
#include "core/viewmodel/transcription/job_flow.hpp"

#include "core/text/unicode.hpp"
#include "core/transcription/playback_coordinator.hpp"
#include "core/transcription/transcript_remap.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/job_flow_steps.hpp"
#include "core/viewmodel/transcription/playback_flow.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

// The job flow's media edits and clip repairs. As in job_flow.cpp, every coroutine copies the
// weak reference to the transcription part first and uses only that copy after a suspension.

namespace ondara::core {
namespace {

using namespace job_flow_steps;

// The edited or repaired media a finished job produced.
SpeechResult editedMediaResult(const JobResponse& job, const TranscriptArtifactResponse& artifact,
                               const char* modelID, const char* voiceID) {
  // Both callers have already checked that the artifact has a path, so the empty fallback only
  // satisfies the type. The job's own ID stands in when the engine gave no request ID, and the
  // model and voice slots hold fixed labels for the operation instead of a real model and voice.
  return SpeechResult(QUrl::fromLocalFile(artifact.path.value_or(QString())),
                      job.requestID.value_or(job.id), QString::fromLatin1(modelID),
                      QString::fromLatin1(voiceID), std::nullopt, std::nullopt,
                      withoutSampleRate(artifact), std::nullopt);
}

// Cached cut or repaired media are only reused while their file can still be read.
bool isPlayable(const SpeechResult& media) {
  return TranscriptPlaybackCoordinator::isReadableFile(media.audioURL);
}

// "1.0", "0.9", "1.05": the shortest text that reads back as the same double, with a point.
QString keyNumber(double value) {
  // The shortest form drops the point of a whole number: 1.0 comes out as "1", while 1.05 stays
  // "1.05".
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // Exponent forms such as "1e-07", infinities and NaN are left alone, since ".0" after them would
  // not be a number any more.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
      !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan"))) {
    text += QStringLiteral(".0");
  }
  return text;
}

// Runs a media edit or repair. The user is told of every failure, also of a cancellation
// (classifyToldFailure); the value is absent after one.
template <typename T>
QCoro::Task<Handled<T>> withEveryFailureTold(ViewModelPointer<TranscriptionWorkspaceModel> vm,
                                             std::function<QCoro::Task<T>()> operation,
                                             SidecarUserError fallback) {
  // The operation's exception lands here instead of leaving the coroutine, so the callers can
  // always go on to reset their busy state.
  std::exception_ptr failure;
  QCoro::Task<Handled<T>> attempt = awaitOutcome<T>(std::move(operation), failure);
  Handled<T> outcome = co_await attempt;
  if (!failure) co_return outcome;
  HandledFailure handled = classifyToldFailure(failure, [&fallback] { return fallback; });
  // The view model may have gone while the operation ran; the error is then only returned, not
  // shown. Handing back the current phase means that a failed edit asks for no phase change.
  if (vm) vm->applyError(handled.error, vm->state().phase);
  co_return Handled<T>{{}, std::move(handled.error)};
}

// The speech workspace's current settings, as a clip repair speaks them.
SpeechGenerationRequest repairSpeech(const SpeechWorkspaceModel& speechPart) {
  // Only settings are read here; the words to speak travel in the repair window. A setting added
  // to this request also needs an entry in repairPreviewCacheKey, or clips spoken with its old
  // value would be reused.
  const SidecarDisplayState& s = speechPart.state();
  return SpeechGenerationRequest(
      s.selectedModelID, s.selectedModelVariantRef, s.selectedVoiceID,
      speechPart.selectedVoiceAssetIDForSpeechRequest(), QString(),
      SpeechTextCleanupBody{s.preprocessNormalizeSpacing, s.preprocessFixAbbreviations,
                            s.preprocessStripReferenceNumbers},
      s.speechInstructions, s.speed, s.speechTemperature, s.speechTopP, s.speechRepetitionPenalty,
      s.speechSteps, s.speechCFGScale, s.speechPace, s.speechExaggeration, s.speechLanguage,
      std::nullopt, std::nullopt);
}

// The repair body of `window` with the speech workspace's settings.
MediaRepairSynthesisBody repairBody(const TranscriptionWorkspaceModel& vm,
                                    MediaRepairWindow window) {
  const SpeechWorkspaceModel& speechPart = viewModelPart<SpeechWorkspaceModel>(vm.viewModel());
  // With no model selected, instructions count as unsupported.
  const std::optional<TTSModelOption> model = speechPart.selectedModel();
  return makeMediaRepairSynthesisBody(std::move(window), repairSpeech(speechPart),
                                      model && model->instructionsSupported);
}

// Plays cut or repaired media: the preview segment, else video in the preview pane, else audio
// in the shared player.
void playEditedMedia(TranscriptionWorkspaceModel& vm, const SpeechResult& media, const char* itemID,
                     const char* titleKey, const char* titleDefault) {
  // The preview segment is handled by the callers' play lambdas before they get here; this
  // function only chooses between video and audio.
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

// After a successful wait the job ID stays recorded, because the job's result still has to be
// published. The caller must clear it on each of its own ways out, including the one for a missing
// artifact.
QCoro::Task<JobResponse> TranscriptionJobFlow::followMediaEditJob(
    ViewModelPointer<TranscriptionWorkspaceModel> vm, JobResponse job, QString failureMessage) {
  if (!vm) throw TaskCancelled();
  vm->currentTranscriptMediaEditJobID_ = job.id;
  // The callback may fire after the view model is gone, so it holds the weak reference and tests
  // it on each report.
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
  // The ID is cleared before the exception travels on, so a failed job does not remain the current
  // one.
  if (failure) {
    if (vm) vm->currentTranscriptMediaEditJobID_.reset();
    std::rethrow_exception(failure);
  }
  // A finished job is of no use without a view model to publish to, so the caller sees a
  // cancellation instead of a result.
  if (!vm) throw TaskCancelled();
  co_return final;
}

// Nothing is returned: the outcome is found in the state as the cut media, its cache key and its
// transcript, or as an error. Two transcripts are in play, the one on screen and a request copy
// that may carry the user's edited segments.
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
  // A copy is needed because the transcript on screen can be replaced while the job runs.
  const TranscriptResult current = *vm->state_.lastTranscript;
  TranscriptResult requestTranscript = current;
  // The edited copy gets text rebuilt from its segments and loses its link to the source artifact
  // and transcription job. The job request still names both origins, because it takes them from
  // the unedited transcript below.
  if (editedTranscriptSegments) {
    requestTranscript.text = plainJoinedText(*editedTranscriptSegments);
    requestTranscript.segments = *editedTranscriptSegments;
    requestTranscript.sourceArtifact.reset();
    requestTranscript.transcriptionJobID.reset();
  }

  // Captured by value, since it is called after suspensions, when the caller's arguments may be
  // gone. The segment branch passes on no media, only the segment and the operations, so the cut
  // must already be in the state when this is called.
  const auto play = [vm, previewSegment, operations](const SpeechResult& media) {
    if (!vm) return;
    if (previewSegment) {
      vm->playTranscriptCutMediaSegment(*previewSegment, operations);
    } else {
      playEditedMedia(*vm, media, "cut", "player.title.edited_media", "Edited media");
    }
  };

  // Without a key the cache is neither read nor cleared here, and a new job always runs.
  if (cacheKey) {
    const std::optional<SpeechResult>& cached = vm->state_.lastTranscriptCutMedia;
    if (cached && vm->state_.lastTranscriptCutMediaCacheKey == cacheKey && isPlayable(*cached)) {
      // `cached` refers into the state, which the change below may alter, so the media is copied
      // out first.
      const SpeechResult media = *cached;
      // The cut transcript is worked out again on each hit, because the override may differ from
      // that of the earlier call. Without an override the edits are remapped here, with the
      // artifact's duration.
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
    // Reached only without a hit. Media, key and transcript are dropped together, so a cut stored
    // under key "a" cannot be shown for a request with key "b"; the same happens when the key
    // matches but the file is no longer readable.
    if (vm->state_.lastTranscriptCutMediaCacheKey != cacheKey || cached) {
      vm->changeState([](SidecarDisplayState& state) {
        state.lastTranscriptCutMedia.reset();
        state.lastTranscriptCutMediaCacheKey.reset();
        state.lastTranscriptCutTranscript.reset();
      });
    }
  }
  // Cached cuts are served above even while a job runs; only a new job is refused, without an
  // error. No suspension lies between this test and raising the flag, so two calls cannot both
  // pass.
  if (vm->state_.isApplyingTranscriptMediaSplice) co_return;
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isApplyingTranscriptMediaSplice = true;
    state.transcriptMediaEditJobProgress = 0;
  });

  // Source media and job ID describe the original recording, while the transcript is the request
  // copy with the user's edits. The override is sent along only when the caller gave one.
  MediaApplyEditsBody body;
  body.sourceMedia = TranscriptPlaybackCoordinator::cutMediaSourceBody(current);
  body.operations = operations;
  body.transcript = MediaEditTranscriptBody::from(requestTranscript);
  if (resultTranscriptOverride) {
    body.editedTranscript = MediaEditTranscriptBody::from(*resultTranscriptOverride);
  }
  body.transcriptionJobID = current.transcriptionJobID;

  // The shared pointer keeps the engine client alive across the suspensions, even if the view
  // model that owns a share goes away.
  std::shared_ptr<SidecarManaging> sidecar = vm->sidecar_;
  auto handledTask = withEveryFailureTold<void>(
      vm,
      [vm, sidecar, body, cacheKey, requestTranscript, resultTranscriptOverride, operations,
       play]() -> QCoro::Task<void> {
        QCoro::Task<JobResponse> submit = sidecar->submitMediaApplyEditsJob(body);
        JobResponse job = co_await submit;
        // The job has been submitted by now; with the view model gone it is simply not followed.
        if (!vm) co_return;
        QCoro::Task<JobResponse> follow =
            followMediaEditJob(vm, job, QStringLiteral("The media edit job failed."));
        const JobResponse final = co_await follow;
        if (!vm) co_return;
        // The wait succeeded, so the job ID is still recorded and must be cleared before throwing.
        // The error thrown here reaches the user through withEveryFailureTold.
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
        // The transcript of the cut comes from the first source that has one: the caller's
        // override, the job's remapped transcript, then a local remap of the request copy. It is
        // therefore set by the time the state is changed.
        std::optional<TranscriptResult> cut = resultTranscriptOverride;
        if (!cut && result.remappedTranscript) {
          const RemappedTranscriptResponse& remapped = *result.remappedTranscript;
          TranscriptResult fromJob;
          fromJob.text = remapped.text;
          fromJob.language = remapped.language;
          fromJob.durationSeconds = remapped.duration;
          // The transcript on screen may have been cleared during the job, in which case the model
          // ID stays empty.
          fromJob.modelID = remapped.model.value_or(
              vm->state_.lastTranscript ? vm->state_.lastTranscript->modelID : QString());
          fromJob.segments = converted(remapped.segments);
          fromJob.timingUnits = converted(remapped.timingUnits);
          fromJob.timestampSource = remapped.timestampSource;
          fromJob.timestampGranularity = remapped.timestampGranularity;
          // Without a transcript artifact from the job, only the media type and the duration are
          // filled in, so this artifact has no path taken from the job.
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
        // Media, key and transcript are replaced in one change, so no observer sees a new cut
        // beside an old transcript. A cut made without a key stores an empty one, which no later
        // keyed request can match.
        vm->changeState([&media, &cut, &cacheKey](SidecarDisplayState& state) {
          state.lastTranscriptMediaEdit = media;
          state.lastTranscriptCutMedia = media;
          state.lastTranscriptCutMediaCacheKey = cacheKey;
          state.lastTranscriptCutTranscript = cut;
          state.lastSpeech = media;
        });
        play(media);
        // Ends the record that followMediaEditJob left in place; playback runs first, so the view
        // model is tested again.
        if (vm) vm->currentTranscriptMediaEditJobID_.reset();
      },
      appError("media_apply_edits_failed", "Ondara could not apply transcript edits to media.",
               "Check the selected timed ranges and vezuv evezir status, then retry."));
  // The outcome needs no look, because a failure has already been told and the cleanup below is
  // the same either way.
  Handled<void> handled = co_await handledTask;
  (void)handled;
  if (!vm) co_return;
  // If this were skipped, the flag would stay up and block each later cut or repair that needs a
  // job.
  vm->changeState([](SidecarDisplayState& state) {
    state.isApplyingTranscriptMediaSplice = false;
    state.transcriptMediaEditJobProgress.reset();
  });
}

// Builds one string from the prefix and the settings that repairSpeech sends, so changing the
// voice or speed leads to a new repair instead of replaying the old one. A prefix "clip" at speed
// 1 gives "clip|model=...|speed=1.0|...". Code that looks up a repair must build its key here, as
// labels and order are part of it. Without a view model the bare prefix comes back.
QString TranscriptionJobFlow::repairPreviewCacheKey(const QString& prefix) const {
  const TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return prefix;
  const SidecarDisplayState& s = vm->state();
  const SpeechWorkspaceModel& speechPart = viewModelPart<SpeechWorkspaceModel>(vm->viewModel());
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  // Unset optional settings are written as empty text, so unset and empty give the same key. The
  // instructions are read from a repair body with an empty window, not from the state, so the key
  // holds what a request would really carry.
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

// The result is empty when the input is refused, another edit is running, the job fails or the
// view model goes away; only some of these show an error.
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
  // Written as a negated comparison so that NaN bounds are refused too; a window from 2.0 to 2.0
  // fails as well. Text of nothing but whitespace is empty after trimming.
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
  // The key is fixed before the first suspension, in the same run that builds the request body.
  // Settings changed while the job runs thus cannot file the clip under a voice it was not spoken
  // with.
  const std::optional<QString> key =
      cacheKey ? std::optional<QString>(repairPreviewCacheKey(*cacheKey)) : std::nullopt;

  // The segment branch is given the key, not the media, so the repair has to be stored under that
  // key before this is called.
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
    // The map can hold repairs for many keys; the single last repair is consulted only when the
    // map has no entry.
    const auto found = vm->state_.transcriptRepairMediaCache.constFind(*key);
    if (found != vm->state_.transcriptRepairMediaCache.constEnd()) {
      cached = *found;
    } else if (vm->state_.lastTranscriptRepairMediaCacheKey == key) {
      cached = vm->state_.lastTranscriptRepairMedia;
    }
    // An unreadable file falls through to a new job, whose result then overwrites the map entry.
    if (cached && isPlayable(*cached)) {
      const SpeechResult media = *cached;
      vm->changeState([&media, &key](SidecarDisplayState& state) {
        state.lastTranscriptModificationPreviewMedia = media;
        state.lastTranscriptRepairMedia = media;
        state.lastTranscriptRepairMediaCacheKey = key;
      });
      play(media);
      // The cache keeps only the repaired media, so a hit cannot supply the separate replacement
      // artifact that a fresh job may return.
      co_return TranscriptClipReplacementPreview{media, std::nullopt,
                                                 media.artifact.durationSeconds};
    }
  }
  if (vm->state_.isApplyingTranscriptMediaSplice) co_return std::nullopt;
  vm->changeState([&key](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
    state.isApplyingTranscriptMediaSplice = true;
    // Names the repair in progress by its key; for a repair without a key it is empty.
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
        // Unlike the cut, this operation has to yield a value, so it ends by throwing when there
        // is nobody left to publish to.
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
        // A repair without a key is kept only as the last one and never enters the map, so later
        // requests cannot find it.
        vm->changeState([&media, &key](SidecarDisplayState& state) {
          state.lastTranscriptMediaEdit = media;
          state.lastTranscriptModificationPreviewMedia = media;
          state.lastTranscriptRepairMedia = media;
          state.lastTranscriptRepairMediaCacheKey = key;
          if (key) state.transcriptRepairMediaCache.insert(*key, media);
          state.lastSpeech = media;
        });
        play(media);
        // The job's own output duration wins; the artifact's duration is used when the job gave
        // none.
        TranscriptClipReplacementPreview preview{
            media,
            result.replacementArtifact
                ? std::optional<ArtifactSnapshot>(withoutSampleRate(*result.replacementArtifact))
                : std::nullopt,
            result.outputDuration ? result.outputDuration : result.artifact->duration};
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
    // The marker is cleared only while it still names this repair, so a different key set in the
    // meantime survives.
    if (state.activeTranscriptRepairMediaCacheKey == key) {
      state.activeTranscriptRepairMediaCacheKey.reset();
    }
    state.transcriptMediaEditJobProgress.reset();
  });
  // Empty after a failure, which the user has been told of by then.
  co_return handled.value;
}

}  // namespace ondara::core

