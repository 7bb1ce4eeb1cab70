// One speech request becomes one playable result: by the streamed preview, the direct route, a
// new speech job or the continuation of a job the engine already has.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "core/api/speech_segment_result.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_compat.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Turns text plus voice and model settings into one playable SpeechResult. The two
// generateSpeechResult overloads build a request, one from the current state and one from a
// snapshot, and pass it to streamSpeech, to directSpeech, or to submitSpeechJobRequest and then
// followSpeechJob. Each route ends in normalizedSpeechResult, labelled with the speed that was
// asked for. While a stream or job runs, currentSpeechJobID_ holds its id and is cleared when it
// ends. The model can be destroyed during an await, so the longer routes check a guarded pointer
// before they touch members again.
const QString kJobFailedMessage = QStringLiteral("The speech generation job failed.");

// Removes the client's temporary copy of a synchronous answer that is dropped; the engine's own
// artifact file stays.
void removeTemporaryCopy(const SpeechResult& result) {
  // The path is empty when the result's URL is not a local file, and then nothing is deleted.
  const QString path = result.audioURL.toLocalFile();
  const std::optional<QString> folder = client::temporaryAudioFolder();
  if (path.isEmpty() || !folder || result.artifact.path == path) return;
  const QFileInfo file(path);
  // Two conditions must hold before a delete: the file lies directly in the temporary folder, not
  // in a subfolder, and its name starts with "speech-". Loosening either one could delete files
  // the client did not write.
  if (QDir(file.absolutePath()) == QDir(*folder) &&
      file.fileName().startsWith(QLatin1String("speech-"))) {
    QFile::remove(path);
  }
}

// The job route reports every cancellation with this error, whether it happens while submitting or
// while waiting. The direct and streamed routes throw TaskCancelled instead, so callers have to
// handle both.
SidecarUserError jobCanceledBeforeFinishing() {
  return SidecarUserError(QStringLiteral("job_canceled"),
                          QStringLiteral("The Ondara job was canceled before it finished."),
                          QStringLiteral("Start the task again when you are ready."), std::nullopt);
}

}  // namespace

// Arguments are matched by position, so their order must follow the constructor. The last two
// optionals stay unset here; the snapshot overload fills the first of them when history is to be
// skipped.
SpeechGenerationRequest SpeechWorkspaceModel::currentSpeechGenerationRequest(
    const QString& input, const std::optional<SpeechTextCleanupBody>& textCleanup,
    const std::optional<QString>& instructions) {
  return SpeechGenerationRequest(
      state_.selectedModelID, state_.selectedModelVariantRef, state_.selectedVoiceID,
      selectedVoiceAssetIDForSpeechRequest(), input, textCleanup, instructions,
      requestedSpeechGenerationSpeed(state_.selectedModelID), state_.speechTemperature,
      state_.speechTopP, state_.speechRepetitionPenalty, state_.speechSteps, state_.speechCFGScale,
      state_.speechPace, state_.speechExaggeration,
      resolvedSpeechLanguageSelection(selectedModel(), SpeechLanguageScope::currentMode),
      std::nullopt, std::nullopt);
}

// Picks the route in a fixed order: the streamed preview wins over the direct route, and a job is
// the fallback. A resuming job overrides both flags, because its work is already under way in the
// engine.
QCoro::Task<SpeechResult> SpeechWorkspaceModel::generateSpeechResult(
    QString input, std::optional<SpeechTextCleanupBody> textCleanup,
    std::optional<QString> instructions, bool preferDirectGeneration, bool useStreamingPreview,
    SpeechResultCallbacks callbacks, std::optional<JobResponse> resumingJob, CancelToken token) {
  activeSpeechModelKey =
      speechModelRuntimeKey(state_.selectedModelID, state_.selectedModelVariantRef);
  SpeechGenerationRequest request =
      currentSpeechGenerationRequest(input, textCleanup, instructions);
  // Read before the first await, so moving the speed setting during generation does not change the
  // speed recorded in the result.
  const double requestedSpeed = state_.speed;
  if (useStreamingPreview && !resumingJob) {
    request.persistArtifact = true;
    // The callbacks are passed by address into this coroutine's own frame. That holds because the
    // frame stays alive while it awaits the stream.
    QCoro::Task<SpeechResult> stream =
        streamSpeech(std::move(request), requestedSpeed, &callbacks, token);
    co_return co_await stream;
  }
  if (preferDirectGeneration && !resumingJob) {
    // The direct route has no progress of its own to pass on, so it reports fixed marks: 5 before
    // the call and 90 after it. When the call throws, 90 is never reported.
    if (callbacks.onProgress) callbacks.onProgress(5);
    QCoro::Task<SpeechResult> direct = directSpeech(std::move(request), requestedSpeed, token);
    SpeechResult result = co_await direct;
    if (callbacks.onProgress) callbacks.onProgress(90);
    co_return result;
  }
  JobResponse start;
  // A resumed job is not submitted again. The request built above then only supplies the voice ID
  // and a model ID to fall back on.
  if (resumingJob) {
    start = *resumingJob;
  } else {
    // The request is copied rather than moved, because followSpeechJob still needs it afterwards.
    QCoro::Task<JobResponse> submission = submitSpeechJobRequest(request, token);
    start = co_await submission;
  }
  QCoro::Task<SpeechResult> job = followSpeechJob(
      std::move(start), std::move(request), requestedSpeed, true, std::move(callbacks), token);
  co_return co_await job;
}

QCoro::Task<SpeechResult> SpeechWorkspaceModel::generateSpeechResult(
    SpeechGenerationRequestSnapshot snapshot, QString input,
    std::optional<SpeechTextCleanupBody> textCleanup, std::optional<QString> instructions,
    bool preferDirectGeneration, bool useStreamingPreview, bool skipHistory, bool persistArtifact,
    CancelToken token) {
  // The snapshot may no longer fit the current state, so it is checked before any member changes
  // or any call goes out.
  if (std::optional<SidecarUserError> error =
          speechCompatibilityError(state_, input, snapshot.modelID, snapshot.voiceID,
                                   snapshot.voiceAssetID, snapshot.language)) {
    throw *error;
  }
  activeSpeechModelKey = speechModelRuntimeKey(snapshot.modelID, snapshot.modelRef);
  SpeechGenerationRequest request(
      snapshot.modelID, snapshot.modelRef, snapshot.voiceID, snapshot.voiceAssetID, input,
      textCleanup, instructions, requestedSpeechGenerationSpeed(snapshot.modelID, snapshot.speed),
      snapshot.temperature, snapshot.topP, snapshot.repetitionPenalty, snapshot.steps,
      snapshot.cfgScale, snapshot.pace, snapshot.exaggeration, snapshot.language,
      skipHistory ? std::optional<bool>(true) : std::nullopt, std::nullopt);
  const double requestedSpeed = snapshot.speed;
  if (useStreamingPreview) {
    request.persistArtifact = true;
    QCoro::Task<SpeechResult> stream =
        streamSpeech(std::move(request), requestedSpeed, nullptr, token);
    co_return co_await stream;
  }
  // A result that must not be persisted cannot take the job route, which builds its result from
  // the stored artifact's path. The streaming branch comes first, so there persistArtifact is set
  // to true whatever the caller passed.
  if (preferDirectGeneration || !persistArtifact) {
    if (!persistArtifact) request.persistArtifact = false;
    QCoro::Task<SpeechResult> direct = directSpeech(std::move(request), requestedSpeed, token);
    co_return co_await direct;
  }
  QCoro::Task<JobResponse> submission = submitSpeechJobRequest(request, token);
  JobResponse start = co_await submission;
  // Passing false and empty callbacks means that no progress or segments are reported, and the
  // result carries no segment list.
  QCoro::Task<SpeechResult> job =
      followSpeechJob(std::move(start), std::move(request), requestedSpeed, false, {}, token);
  co_return co_await job;
}

QCoro::Task<SpeechResult> SpeechWorkspaceModel::directSpeech(SpeechGenerationRequest request,
                                                             double requestedSpeed,
                                                             CancelToken token) {
  QCoro::Task<SpeechResult> direct = sidecar_->createSpeech(sidecar_->baseURL(), request, token);
  SpeechResult result = co_await direct;
  // A cancellation can arrive after the answer is complete. The audio copy then has no owner left,
  // so it is removed before the throw.
  if (token.isCancelled()) {
    removeTemporaryCopy(result);
    throw TaskCancelled();
  }
  // The result is rebuilt to carry the requested speed, with neither a job ID nor segments, since
  // no job was involved.
  co_return normalizedSpeechResult(SpeechResult(result.audioURL, result.requestID, result.modelID,
                                                result.voiceID, requestedSpeed, std::nullopt,
                                                result.artifact, std::nullopt));
}

QCoro::Task<JobResponse> SpeechWorkspaceModel::submitSpeechJobRequest(
    SpeechGenerationRequest request, CancelToken token) {
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> submission =
        sidecar_->submitSpeechJob(sidecar_->baseURL(), request, token);
    co_return co_await submission;
  } catch (...) {
    failure = std::current_exception();
  }
  // Either sign of cancellation is enough: the exception itself, or a cancelled token behind some
  // other error such as a broken connection. Other failures are passed on unchanged.
  if (isCancellation(failure) || token.isCancelled()) throw jobCanceledBeforeFinishing();
  std::rethrow_exception(failure);
}

// Plays audio while it is still being generated, and returns the finished result at the end. A
// null callbacks pointer turns off state reports, but chunks still reach playback.
QCoro::Task<SpeechResult> SpeechWorkspaceModel::streamSpeech(SpeechGenerationRequest request,
                                                             double requestedSpeed,
                                                             SpeechResultCallbacks* callbacks,
                                                             CancelToken token) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).resetPlaybackForStreamingPreview();
  // Only the first overload reports the stream's states; the handlers run on the main thread.
  const auto report = [self, callbacks](SpeechGenerationQueueStatus status, double progress) {
    if (self && callbacks && callbacks->onStreamingStateChanged) {
      callbacks->onStreamingStateChanged(status, progress);
    }
  };
  SpeechStreamCallbacks handlers;
  handlers.onJobStarted = [self, callbacks, report](std::optional<QString> jobID,
                                                    std::optional<QString> requestID) {
    if (!self) return;
    // Stored even without callbacks, so the running job is known for both overloads.
    self->currentSpeechJobID_ = jobID;
    if (!callbacks) return;
    report(SpeechGenerationQueueStatus::loadingModel, 10);
    if (requestID) {
      self->changeState([&](SidecarDisplayState& state) { state.requestID = requestID; });
    }
  };
  handlers.onAudioChunk = [self](QByteArray audio, qint64 sampleRate) {
    if (self)
      viewModelPart<PlaybackWorkspaceModel>(self->viewModel())
          .appendStreamingPreviewAudio(audio, sampleRate);
  };
  if (callbacks) {
    handlers.onPreviewStarted = [report] {
      report(SpeechGenerationQueueStatus::streamingPreview, 55);
    };
    handlers.onFinalizing = [report] { report(SpeechGenerationQueueStatus::finalizing, 95); };
  }
  std::optional<SpeechResult> streamed;
  std::exception_ptr failure;
  try {
    QCoro::Task<SpeechResult> stream =
        sidecar_->createSpeechStream(sidecar_->baseURL(), request, std::move(handlers), token);
    streamed = co_await stream;
    // An answer that arrives after a cancellation is turned into a failure here, so the cleanup
    // below runs for it too.
    token.check();
  } catch (...) {
    failure = std::current_exception();
  }
  // With the model gone, no member may be used, not even to stop the preview, so the coroutine
  // leaves by an exception.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    throw TaskCancelled();
  }
  if (failure) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopStreamingPreviewPlayback();
    currentSpeechJobID_.reset();
    std::rethrow_exception(failure);
  }
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).finishStreamingPreviewIfDrained();
  // Dereferencing is valid here because having no failure means the assignment in the try block
  // completed.
  const SpeechResult& result = *streamed;
  currentSpeechJobID_.reset();
  co_return normalizedSpeechResult(SpeechResult(result.audioURL, result.requestID, result.modelID,
                                                result.voiceID, requestedSpeed, result.speechJobID,
                                                result.artifact, std::nullopt));
}

// Waits for a job to finish and builds the result from its artifact. The reportsSegments flag
// controls the submission notice, progress, segment updates and the segment list in the result.
QCoro::Task<SpeechResult> SpeechWorkspaceModel::followSpeechJob(
    JobResponse start, SpeechGenerationRequest request, double requestedSpeed, bool reportsSegments,
    SpeechResultCallbacks callbacks, CancelToken token) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  if (reportsSegments && callbacks.onJobSubmitted) callbacks.onJobSubmitted(start);
  currentSpeechJobID_ = start.id;
  JobCompletionWaitOptions options;
  options.fallbackFailureMessage = kJobFailedMessage;
  options.maxPollCount = 3600;
  options.observationFailureCode = QStringLiteral("speech_job_observation_failed");
  if (reportsSegments) {
    options.onProgress = callbacks.onProgress;
    const std::optional<QString> startRequestID = start.requestID;
    // The handler captures copies of the request ID and the callback, so it does not depend on
    // this coroutine's frame.
    options.onJobUpdate =
        [startRequestID, onSegmentProgress = callbacks.onSegmentProgress](const JobResponse& job) {
          // An update without a request ID takes the one from the start response.
          const std::optional<QString> requestID = job.requestID ? job.requestID : startRequestID;
          const std::optional<SpeechSegmentResult> segments =
              speechSegmentsResult(job.result, job.id, requestID);
          if (segments && onSegmentProgress) onSegmentProgress(*segments, job.progress);
        };
  }
  std::optional<JobResponse> completed;
  std::exception_ptr failure;
  try {
    QCoro::Task<JobResponse> wait = awaitJobCompletion(start, std::move(options), token);
    completed = co_await wait;
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared on success and failure alike, but only while the model still exists.
  if (self) currentSpeechJobID_.reset();
  if (failure) {
    if (isCancellation(failure) || token.isCancelled()) throw jobCanceledBeforeFinishing();
    std::rethrow_exception(failure);
  }
  const JobResponse& job = *completed;
  // A job can finish without a usable file. Each level is optional, so all three are checked
  // before the path is read below.
  if (!job.result || !job.result->artifact || !job.result->artifact->path) {
    if (token.isCancelled()) throw jobCanceledBeforeFinishing();
    throw SidecarUserError(
        QStringLiteral("speech_job_missing_artifact"),
        QStringLiteral("Ondara finished generation but did not return an audio artifact."),
        QStringLiteral("Try generating again. If this keeps happening, inspect vezuv evezir logs."),
        std::nullopt);
  }
  const TranscriptArtifactResponse& artifact = *job.result->artifact;
  // The job's own ID stands in when the engine gives no request ID, so the result always has one.
  const QString requestID = job.requestID.value_or(job.id);
  ArtifactSnapshot snapshot = artifact.snapshot();
  snapshot.sampleRate.reset();
  co_return normalizedSpeechResult(SpeechResult(
      QUrl::fromLocalFile(*artifact.path), requestID, job.result->model.value_or(request.modelID),
      request.voiceID, requestedSpeed, job.id, std::move(snapshot),
      reportsSegments ? speechSegmentsResult(job.result, job.id, requestID) : std::nullopt));
}

std::optional<SpeechSegmentResult> SpeechWorkspaceModel::speechSegmentsResult(
    const std::optional<JobResultResponse>& result, const std::optional<QString>& jobID,
    const std::optional<QString>& requestID) {
  // A result with one item or none is plain audio and gets no segment list; two items are the
  // smallest segmented result.
  if (!result || speechSegmentItemCount(*result) <= 1) return std::nullopt;
  const SpeechSegmentResult made = makeSpeechSegmentResult(jobID, requestID, result);
  QList<SpeechSegmentResultItem> items;
  // Items are converted again here so that each playback range gets its length from its ends: a
  // range from 2.0 to 5.5 seconds lasts 3.5, whatever duration the engine sent.
  for (const SpeechSegmentResultItemResponse& item :
       result->items.value_or(QList<SpeechSegmentResultItemResponse>{})) {
    items.append(speechSegmentResultItem(item));
  }
  return SpeechSegmentResult(made.jobID, made.requestID, made.itemsTotal, made.itemsCompleted,
                             made.itemsFailed, made.executionMode, made.executionReason,
                             std::move(items), made.manifestArtifact, made.mergedArtifact);
}

}  // namespace ondara::core
