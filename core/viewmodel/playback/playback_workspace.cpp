// The view model's share of playback: transport, loading results raw or as tempo renders, the
// file queue, speech segments, segment previews of running jobs and streamed previews.
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/support/concurrent_task.hpp"
#include "core/text/optional_text.hpp"
#include "core/viewmodel/playback/playback_speech_workspace.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// The start failures name no operating system by name: this build runs on Linux.
const QString kStartFailed = QStringLiteral("The system could not start audio playback.");
const QString kStreamStartFailed =
    QStringLiteral("The system could not start streaming audio playback.");
const QString kNothingLoaded = QStringLiteral("No generated WAV is ready to play.");
const QString kLoadFailed = QStringLiteral("Generated WAV could not be loaded for playback.");
constexpr qint64 kWaveformBars = 144;

// Only the path and media type are filled in. With no duration here, preparePlayer publishes the
// length the opened player reports.
ArtifactSnapshot adHocArtifact(const QString& path) {
  ArtifactSnapshot artifact;
  artifact.path = path;
  artifact.mediaType = QStringLiteral("audio/wav");
  return artifact;
}

// An exact, case-sensitive match on the status text. Range playback, the segment highlight and the
// job previews all use this one test to decide whether a segment can be heard.
bool isCompleted(const SpeechSegmentResultItem& item) {
  return item.status == QStringLiteral("completed");
}

void logFallbackToRaw(const QUrl& audioURL, const QString& modelID, double tempo,
                      const QString& error) {
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("audio.postprocess.fallback_to_raw"),
      {{QStringLiteral("source"), audioURL.toLocalFile()},
       {QStringLiteral("model"), modelID},
       {QStringLiteral("tempo"), AudioPostProcessingService::tempoText(tempo)},
       {QStringLiteral("error"), error}});
}

// Rethrows the stored exception so that its type can be caught again. The pointer must not be
// null, which holds because the callers pass std::current_exception() from inside a catch block.
QString exceptionText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

// An output supplied by the environment is used but not owned. Otherwise a default one is built on
// the environment's clock, which must then be set, and kept in ownedAudioOutput_. Each such call
// replaces the one held before, so a reference from an earlier call must not be kept.
AudioOutput& AppViewModelBase::audioOutputFromEnvironment() {
  if (environment_.audioOutput) return *environment_.audioOutput;
  ownedAudioOutput_ = makeDefaultAudioOutput(*environment_.clock);
  return *ownedAudioOutput_;
}

// -- Transport --

void PlaybackWorkspaceModel::applyRestingPlaybackState() {
  // A loaded source rests as ready, whether it was paused or played out. This is what lets
  // toggleAudioArtifact resume a paused file instead of loading it again.
  playbackSession_.setPlaybackState(
      playbackSession_.currentPlaybackSource() ? PlaybackState::ready() : PlaybackState::idle());
}

// The ID and the segments it belongs to are cleared together, since an ID means nothing without
// the result it was taken from.
void PlaybackWorkspaceModel::clearActiveSpeechSegment() {
  playbackSession_.setActiveSpeechSegmentPlaybackID(std::nullopt);
  playbackSession_.setActiveSpeechSegmentPlaybackSegments(std::nullopt);
}

// Success leaves the queue alone so the end-of-playback handler can go on to the next file.
// Failure drops it, so one file that cannot start also ends the files waiting behind it.
void PlaybackWorkspaceModel::applyPlaybackStart(bool started, const QString& failureMessage) {
  playbackSession_.setPlaybackState(started ? PlaybackState::playing()
                                            : PlaybackState::failed(failureMessage));
  if (started) return;
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
}

void PlaybackWorkspaceModel::playCurrentSpeech() {
  if (!playbackService_.isReady()) return applyPlaybackStart(false, kNothingLoaded);
  applyPlaybackStart(playbackService_.play(), kStartFailed);
}

// The end time goes to the player unchanged, so it counts in the loaded file's own time. A caller
// holding a source time has to divide it by loadedPlaybackTempo first.
void PlaybackWorkspaceModel::playCurrentSpeech(std::optional<double> until) {
  if (!playbackService_.isReady()) return applyPlaybackStart(false, kNothingLoaded);
  applyPlaybackStart(playbackService_.play(until), kStartFailed);
}

void PlaybackWorkspaceModel::playCurrentSpeech(const QList<PlaybackTimeRange>& segments) {
  if (!playbackService_.isReady()) return applyPlaybackStart(false, kNothingLoaded);
  applyPlaybackStart(playbackService_.play(segments), kStartFailed);
}

// The queue, its continuous flag and the highlighted segment are kept, unlike in stopPlayback, so
// a resumed file still leads on to the next one.
void PlaybackWorkspaceModel::pausePlayback() {
  playbackService_.pause();
  applyRestingPlaybackState();
}

void PlaybackWorkspaceModel::stopPlayback() {
  // Has to be asked before the service stops, while the stream still counts as active. Once set,
  // the flag makes appendStreamingPreviewAudio drop the chunks that still arrive, until
  // resetPlaybackForStreamingPreview clears it.
  if (playbackService_.isStreamingActive()) userStoppedStreamingPreview = true;
  // The flag and the queue are emptied before the service stops, so nothing that runs because of
  // the stop can find a next file to play.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  clearActiveSpeechSegment();
  playbackService_.stop();
  applyRestingPlaybackState();
}

// The time is that of the loaded file, not of the source. With a render at tempo 1.25, second 50
// of the source is reached by seeking to 40.
void PlaybackWorkspaceModel::seekPlayback(double toTime) {
  if (!playbackService_.isReady()) return;
  playbackService_.seek(toTime);
  playbackDisplay_.update(playbackService_);
}

void PlaybackWorkspaceModel::seekPlaybackToProgress(double fraction) {
  if (!playbackService_.isReady()) return;
  playbackService_.seekToProgress(fraction);
  playbackDisplay_.update(playbackService_);
}

void PlaybackWorkspaceModel::setPlaybackVolume(double volume) {
  // The session's copy is the lasting one: preparePlayer and startStreamingPreviewPlayback hand it
  // to the service again for each new file or stream.
  playbackSession_.setPlaybackVolume(volume);
  playbackService_.setVolume(volume);
}

// -- Loading --

void PlaybackWorkspaceModel::preparePlayer(const QUrl& audioURL,
                                           const std::optional<QUrl>& playbackURL,
                                           const std::optional<ArtifactSnapshot>& artifact,
                                           bool loadsWaveform) {
  // Reset on each load, so a caller that loads a tempo render must set the tempo after this method
  // returns. Set earlier, it would be lost and segment ranges would land in the wrong place.
  loadedPlaybackTempo = 1.0;
  // Emptied at once, so the former file's waveform is not shown while the new one is being read.
  playbackSession_.setPlaybackWaveformSamples({});
  // Two paths are kept apart: this one is opened, the next one is published. For a tempo render
  // the published path stays that of the source or artifact, and the warm task and
  // prepareSpeechSegmentsPlayback compare against it.
  const QString playbackPath = playbackURL.value_or(audioURL).toLocalFile();
  const QString path = artifact && artifact->path ? *artifact->path : audioURL.toLocalFile();
  AudioFilePlayer* player = playbackService_.loadFile(playbackPath);
  if (player) {
    playbackSession_.setPlaybackState(PlaybackState::ready());
    playbackSession_.setCurrentPlaybackDuration(
        artifact && artifact->durationSeconds ? *artifact->durationSeconds : player->duration());
    playbackSession_.setCurrentPlaybackPath(path);
    if (loadsWaveform) {
      // The samples arrive through a callback that may outlive the view model, so it holds a
      // guarded pointer and checks it before use.
      ViewModelPointer<PlaybackWorkspaceModel> self(this);
      playbackService_.loadWaveformSamples(
          playbackPath, kWaveformBars, [self](const QList<double>& samples) {
            if (self) {
              self->playbackSession_.setPlaybackWaveformSamples(samples);
            }
          });
    }
  } else {
    // The path is published even though the file did not open, so the session still tells which
    // file the failure belongs to.
    playbackSession_.setPlaybackState(PlaybackState::failed(kLoadFailed));
    playbackSession_.setCurrentPlaybackDuration(0);
    playbackSession_.setCurrentPlaybackPath(path);
  }
  playbackService_.setVolume(playbackSession_.playbackVolume());
  if (playbackSession_.playbackState().isFailed()) {
    playbackSession_.setPlaybackWaveformSamples({});
  }
}

void PlaybackWorkspaceModel::loadSpeechResultForPlayback(const SpeechResult& result) {
  // A result without a speed counts as tempo 1.0.
  const double tempo = result.generationSpeed.value_or(1.0);
  const QString source = result.audioURL.toLocalFile();
  const bool appliesTempo = viewModelPart<PlaybackSpeechWorkspace>(viewModel())
                                .shouldUseAppPostProcessedTempo(result.modelID);
  // Rendering could take a while, so the raw file is loaded first and can be played at once. The
  // warm task later swaps the render in at the matching position.
  if (appliesTempo && !audioPostProcessingService_.isPostProcessedAudioReady(source, tempo)) {
    preparePlayer(result.audioURL, std::nullopt, result.artifact, true);
    startPostProcessWarmTask(result);
    return;
  }
  if (!appliesTempo) {
    preparePlayer(result.audioURL, result.audioURL, result.artifact, true);
    return;
  }
  // The render is reported ready, but fetching it can still throw. The catch block then logs the
  // reason and loads the raw file, with preparePlayer putting the tempo back to 1.0.
  try {
    const QString rendered = audioPostProcessingService_.postProcessedAudioURL(source, tempo);
    preparePlayer(result.audioURL, QUrl::fromLocalFile(rendered), result.artifact, true);
    // The tempo is recorded only when the render really opened. After a failed load it stays at
    // the 1.0 that preparePlayer set.
    if (playbackService_.isReady()) {
      loadedPlaybackTempo = AudioPostProcessingService::effectiveTempo(tempo);
    }
  } catch (...) {
    logFallbackToRaw(result.audioURL, result.modelID, tempo,
                     exceptionText(std::current_exception()));
    preparePlayer(result.audioURL, std::nullopt, result.artifact, true);
  }
}

void PlaybackWorkspaceModel::startPostProcessWarmTask(const SpeechResult& result) {
  // Copied out of the result because the task goes on after this method returns, when the caller's
  // object may no longer exist.
  const QUrl audioURL = result.audioURL;
  const QString modelID = result.modelID;
  const double tempo = result.generationSpeed.value_or(1.0);
  const ArtifactSnapshot artifact = result.artifact;
  ViewModelPointer<PlaybackWorkspaceModel> self(this);
  postProcessWarmTask.start(
      [self, audioURL, modelID, tempo, artifact](CancelToken token) -> QCoro::Task<void> {
        const QString source = audioURL.toLocalFile();
        QString rendered;
        try {
          // Awaited by name (GCC 12 destroys an awaited expression's temporaries twice).
          auto render = [source, tempo] {
            // The worker uses a service object of its own and captures only the path and the
            // tempo, so it touches nothing of the view model from another thread.
            return AudioPostProcessingService().postProcessedAudioURL(source, tempo);
          };
          QCoro::Task<QString> task = runConcurrently(std::move(render));
          rendered = co_await task;
        } catch (...) {
          // A failed render changes nothing in the player: the raw file loaded before goes on, and
          // only the log tells of it.
          logFallbackToRaw(audioURL, modelID, tempo, exceptionText(std::current_exception()));
          co_return;
        }
        // While the render ran, the view model may have gone or a newer task may have replaced
        // this one. The pointer is tested first because the lines below reach through it.
        if (!self || token.isCancelled() || rendered.isEmpty()) co_return;
        // The swap needs state_.lastSpeech to hold the same audio URL still. Whoever loads a
        // result and wants its render to take over must therefore put it into the state as well.
        const std::optional<SpeechResult>& current = self->state_.lastSpeech;
        if (!current || current->audioURL != audioURL) co_return;
        // The player went on to another file meanwhile: the render waits for the next load.
        const QString loaded = artifact.path ? *artifact.path : source;
        if (self->playbackSession_.currentPlaybackPath() != loaded) co_return;
        // The place in the speech, in the source's time: the render goes on from there, at its
        // own time (the source's over the tempo), so nothing is skipped or heard twice.
        const double spoken =
            self->playbackService_.currentPlaybackTime() * self->loadedPlaybackTempo;
        // Position and playing state are both read before preparePlayer, which replaces the file,
        // resets the tempo and publishes a new state.
        const bool playing = self->playbackSession_.playbackState().isPlaying();
        self->preparePlayer(audioURL, QUrl::fromLocalFile(rendered), artifact, true);
        if (self->playbackService_.isReady()) {
          self->loadedPlaybackTempo = AudioPostProcessingService::effectiveTempo(tempo);
        }
        if (playing) {
          // From source time to the render's time: 30 seconds into the raw file, with a render at
          // tempo 1.5, playback goes on at second 20. If the render did not open, the tempo is 1.0
          // and the time stays as it was.
          self->playbackService_.seek(spoken / self->loadedPlaybackTempo);
          self->playCurrentSpeech();
        }
      });
}

// -- Files and the queue --

void PlaybackWorkspaceModel::toggleAudioArtifact(const QString& path, const QString& title,
                                                 bool loadsWaveform) {
  // Picking a single file ends queue playback and the segment highlight, even when the press only
  // pauses or resumes the file already loaded.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  clearActiveSpeechSegment();
  const bool isThisFile =
      playbackSession_.currentPlaybackSource() == PlaybackSource::audioArtifact(path);
  // Only playing and ready take the short way. An idle or failed state falls through to a new
  // load, so pressing again after a failure tries to open the file once more.
  const PlaybackState& state = playbackSession_.playbackState();
  if (isThisFile && state.kind == PlaybackState::Kind::playing) return pausePlayback();
  if (isThisFile && state.kind == PlaybackState::Kind::ready) return playCurrentSpeech();
  playbackSession_.setPlayerTitle(title);
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::audioArtifact(path));
  preparePlayer(QUrl::fromLocalFile(path), std::nullopt, adHocArtifact(path), loadsWaveform);
  playCurrentSpeech();
}

bool PlaybackWorkspaceModel::isPlayingAudioArtifact(const QString& path) const {
  return playbackSession_.currentPlaybackSource() == PlaybackSource::audioArtifact(path) &&
         playbackSession_.playbackState().isPlaying();
}

void PlaybackWorkspaceModel::playAudioArtifactQueue(const QList<BookPlaybackItem>& items) {
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  clearActiveSpeechSegment();
  // An empty list still drops the former queue, but nothing here stops the file now playing.
  if (items.isEmpty()) return;
  for (const BookPlaybackItem& item : items) {
    speechSegmentsPlaybackQueue.push_back({item.path, item.title});
  }
  // Must be set before playNextQueuedAudio, which takes a cleared flag to mean that the queue has
  // ended and goes to rest.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(true);
  playNextQueuedAudio();
}

// Starts one file per call; the end-of-playback handler calls it again for the next. With files A
// and B, the first call plays A and leaves B waiting. While B plays the queue is empty but the
// flag still set, which is how the handler recognises the last file.
void PlaybackWorkspaceModel::playNextQueuedAudio() {
  if (!playbackSession_.speechSegmentsContinuousPlaybackActive() ||
      speechSegmentsPlaybackQueue.isEmpty()) {
    playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
    applyRestingPlaybackState();
    // Speech script draft artifacts are finalised here, once the queue has ended and no longer
    // plays from files.
    viewModelPart<PlaybackSpeechWorkspace>(viewModel())
        .finalizePendingSpeechScriptDraftArtifactsIfNeeded();
    return;
  }
  // Taken out before it is loaded, so the queue holds only files that have not been started.
  const QueuedPlaybackItem next = speechSegmentsPlaybackQueue.takeFirst();
  playbackSession_.setPlayerTitle(next.title);
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::audioArtifact(next.path));
  preparePlayer(QUrl::fromLocalFile(next.path), std::nullopt, adHocArtifact(next.path), true);
  playCurrentSpeech();
}

// The pending merged and streamed results go along with the queue, since the end-of-playback
// handler would otherwise load one of them and bring the cleared speech back.
void PlaybackWorkspaceModel::clearCurrentSpeech() {
  playbackService_.stop();
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  activeSpeechSegmentsPreviewJobID.reset();
  previewedSpeechSegmentIDs.clear();
  pendingSpeechSegmentsMergedResult.reset();
  pendingStreamingPreviewSpeechResult.reset();
  changeState([](SidecarDisplayState& state) {
    state.lastSpeechSegments.reset();
    state.lastSpeech.reset();
    state.lastSpeechGeneration.reset();
    state.lastSpeechGenerationContext.reset();
  });
  playbackSession_.reset();
}

// -- Folders --

void PlaybackWorkspaceModel::openDiagnosticsLogs() {
  const QString folder = RuntimeDiagnosticsLogger::logsDirectoryPath();
  if (environment_.desktopShell) environment_.desktopShell->openFolder(folder);
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("diagnostics.logs.opened"),
                                        {{QStringLiteral("path"), folder}});
}

// The engine keeps its downloads in its own model cache, not in the user's shared hub cache, so
// that folder is the one opened.
void PlaybackWorkspaceModel::openModelLibraryFolder() {
  const QString cache = modelCacheFolder();
  // While the cache folder does not exist, its parent is opened: for /data/models that is /data.
  const QString folder = QFileInfo(cache).isDir() ? cache : QFileInfo(cache).absolutePath();
  if (environment_.desktopShell) environment_.desktopShell->openFolder(folder);
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("model.library.folder.opened"),
                                        {{QStringLiteral("path"), folder}});
}

// -- Speech segments --

QString PlaybackWorkspaceModel::speechSegmentsPlaybackIdentity(const SpeechSegmentResult& result) {
  // Takes the most specific name there is: merged path, merged ID, request ID, then job ID. The
  // prefixes keep a request and a job with the same ID apart. Two snapshots of one result compare
  // equal here even when their items differ.
  if (result.mergedArtifact) {
    if (text::hasText(result.mergedArtifact->path)) return *result.mergedArtifact->path;
    if (text::hasText(result.mergedArtifact->id)) return *result.mergedArtifact->id;
  }
  if (text::hasText(result.requestID)) return QStringLiteral("request:") + *result.requestID;
  return QStringLiteral("job:") + result.jobID;
}

std::optional<SpeechResult> PlaybackWorkspaceModel::speechResultForSegmentsPlayback(
    const SpeechSegmentResult& result) const {
  // Segments are played as ranges of the merged file, so without its path there is nothing to
  // build. This check also covers the dereference in the return statement.
  if (!result.mergedArtifact || !text::hasText(result.mergedArtifact->path)) return std::nullopt;
  // The last generation is preferred over the last speech. It only fills in what the segments' own
  // requests leave open.
  const std::optional<SpeechResult>& reference =
      state_.lastSpeechGeneration ? state_.lastSpeechGeneration : state_.lastSpeech;
  std::optional<QString> model;
  std::optional<QString> voice;
  std::optional<double> speed;
  // Each field takes its first usable value independently, so the model may come from the first
  // item and the voice from the third.
  for (const SpeechSegmentResultItem& item : result.items) {
    if (!item.request) continue;
    if (!model && text::hasText(item.request->model)) model = item.request->model;
    if (!voice && text::hasText(item.request->voice)) voice = item.request->voice;
    if (!speed && item.request->speed) speed = item.request->speed;
  }
  const QString modelID = model.value_or(reference ? reference->modelID : state_.selectedModelID);
  const QString voiceID = voice.value_or(reference ? reference->voiceID : state_.selectedVoiceID);
  // A model whose tempo the app renders was sent 1.0 for every segment: the segments' speed is
  // not the tempo the generation asked for.
  const bool appTempo =
      viewModelPart<PlaybackSpeechWorkspace>(viewModel()).shouldUseAppPostProcessedTempo(modelID);
  if (appTempo) speed.reset();
  std::optional<double> generationSpeed;
  // For a model with app-rendered tempo, segments sent at 1.0 and a reference at 1.25 give 1.25,
  // and without a reference speed the result is 1.0. For other models the segments' speed wins,
  // then the reference's, then the speed now set in the state.
  if (speed) {
    generationSpeed = speed;
  } else if (reference && reference->generationSpeed) {
    generationSpeed = reference->generationSpeed;
  } else if (appTempo) {
    generationSpeed = 1.0;
  } else {
    generationSpeed = state_.speed;
  }
  return SpeechResult(QUrl::fromLocalFile(*result.mergedArtifact->path), result.requestID, modelID,
                      voiceID, generationSpeed, result.jobID, *result.mergedArtifact, std::nullopt);
}

// True means the merged file was already loaded or a load was attempted, not that it opened;
// callers learn that from the play call. The playback source is left to the caller.
bool PlaybackWorkspaceModel::prepareSpeechSegmentsPlayback(const SpeechSegmentResult& result,
                                                           const QString& title) {
  const std::optional<SpeechResult> merged = speechResultForSegmentsPlayback(result);
  if (!merged) {
    const std::optional<QString> mergedPath =
        result.mergedArtifact ? result.mergedArtifact->path : std::nullopt;
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_segments.playback.prepare.failed"),
        {{QStringLiteral("reason"), QStringLiteral("missing_merged_speech")},
         {QStringLiteral("job_id"), result.jobID},
         {QStringLiteral("merged_artifact_path"), mergedPath.value_or(QStringLiteral("-"))}});
    return false;
  }
  const QString path = *result.mergedArtifact->path;
  // Reuses the loaded player instead of opening the file again. The path alone proves nothing:
  // updateSpeechSegmentsPreviewResult publishes the merged path while a segment's own file is
  // still in the player, so source, mode and player are checked as well.
  if (playbackSession_.currentPlaybackSource() == PlaybackSource::speechGeneration &&
      playbackSession_.currentPlaybackPath() == path &&
      playbackService_.mode() == PlaybackService::Mode::file && playbackService_.audioPlayer()) {
    return true;
  }
  playbackSession_.setPlayerTitle(title);
  loadSpeechResultForPlayback(*merged);
  return true;
}

void PlaybackWorkspaceModel::playSpeechSegmentsContinuously(const SpeechSegmentResult& result,
                                                            const QString& title) {
  QList<PlaybackTimeRange> ranges;
  for (const SpeechSegmentResultItem& item : result.items) {
    if (isCompleted(item) && item.playbackRange) {
      ranges.push_back({item.playbackRange->startSeconds, item.playbackRange->endSeconds});
    }
  }
  // Checked before anything is loaded, so a result with nothing to play leaves the current
  // playback as it is.
  if (ranges.isEmpty()) {
    applyError({QStringLiteral("speech_segments_no_playable_items"),
                QStringLiteral("No playable speech segments are available."),
                QStringLiteral("Generate segmented speech with at least one completed segment."),
                std::nullopt},
               state_.phase);
    return;
  }
  if (!prepareSpeechSegmentsPlayback(result,
                                     title.isEmpty() ? QStringLiteral("Speech Segments") : title)) {
    return;
  }
  // Set only after the preparation, which tests the former source. Set earlier, a merged path that
  // was merely published could pass for a loaded file, and the ranges would be played from a
  // segment's file.
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  // All ranges go to the player in one call, so the file queue is not used and the end-of-playback
  // handler must not look for a next file.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  // Ranges are in source time, and the tempo is known only once the file is loaded, so the
  // conversion comes after the preparation. At tempo 1.25 a range from 10 to 15 becomes 8 to 12.
  for (PlaybackTimeRange& range : ranges) {
    range.start /= loadedPlaybackTempo;
    range.end /= loadedPlaybackTempo;
  }
  if (!playbackService_.play(ranges)) {
    playbackSession_.setPlaybackState(PlaybackState::failed(kStartFailed));
    clearActiveSpeechSegment();
    return;
  }
  playbackSession_.setPlaybackState(PlaybackState::playing());
  const auto first = std::find_if(result.items.begin(), result.items.end(), isCompleted);
  if (first == result.items.end() || !first->playbackRange) {
    clearActiveSpeechSegment();
    return;
  }
  const SpeechSegmentPlaybackRange range = *first->playbackRange;
  playbackSession_.setActiveSpeechSegmentPlaybackSegments(result);
  for (const SpeechSegmentResultItem& item : result.items) {
    if (item.playbackRange == range) {
      playbackSession_.setActiveSpeechSegmentPlaybackID(item.id);
      break;
    }
  }
  // Given the undivided start, since this method compares with ranges in source time. It needs the
  // playing state and the stored segments, so both are set before.
  updatePlayingSpeechSegment(range.startSeconds);
}

void PlaybackWorkspaceModel::stopSpeechSegmentsContinuousPlayback() {
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  stopPlayback();
}

void PlaybackWorkspaceModel::playSpeechSegment(const SpeechSegmentResultItem& item,
                                               const SpeechSegmentResult& result,
                                               const QString& title) {
  // The same press pauses a segment that is playing. A paused one no longer counts as playing, so
  // it goes on to the play call below with its full range.
  if (isPlayingSpeechSegment(item, result)) return pausePlayback();
  // The range is tested first, so a segment without one neither loads the merged file nor disturbs
  // what is playing.
  if (!item.playbackRange || !prepareSpeechSegmentsPlayback(result, title)) return;
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  const SpeechSegmentPlaybackRange range = *item.playbackRange;
  if (!playbackService_.play(QList<PlaybackTimeRange>{
          {range.startSeconds / loadedPlaybackTempo, range.endSeconds / loadedPlaybackTempo}})) {
    playbackSession_.setPlaybackState(PlaybackState::failed(kStartFailed));
    clearActiveSpeechSegment();
    return;
  }
  playbackSession_.setPlaybackState(PlaybackState::playing());
  playbackSession_.setActiveSpeechSegmentPlaybackSegments(result);
  playbackSession_.setActiveSpeechSegmentPlaybackID(item.id);
  updatePlayingSpeechSegment(range.startSeconds);
}

// A segment ID may occur in more than one result, so the results are compared by identity too. The
// check that a result is stored has to come before it is dereferenced.
bool PlaybackWorkspaceModel::isPlayingSpeechSegment(const SpeechSegmentResultItem& item,
                                                    const SpeechSegmentResult& result) const {
  const std::optional<SpeechSegmentResult>& playing =
      playbackSession_.activeSpeechSegmentPlaybackSegments();
  return playbackSession_.currentPlaybackSource() == PlaybackSource::speechGeneration &&
         playbackSession_.playbackState().isPlaying() &&
         playbackSession_.activeSpeechSegmentPlaybackID() == item.id && playing &&
         speechSegmentsPlaybackIdentity(*playing) == speechSegmentsPlaybackIdentity(result);
}

// In seconds, allowed at each end of a range. With one range ending at 4.00 and the next starting
// at 4.03, the time 4.01 still counts as the first, so the highlight does not flicker in the gap.
constexpr double kSegmentTimeTolerance = 0.02;

void PlaybackWorkspaceModel::updatePlayingSpeechSegment(double time) {
  const std::optional<SpeechSegmentResult>& segments =
      playbackSession_.activeSpeechSegmentPlaybackSegments();
  // Outside speech playback no segment can be current, so an ID left over is removed. The session
  // is written only when there is one, as this may be called often with nothing to change.
  if (playbackSession_.currentPlaybackSource() != PlaybackSource::speechGeneration ||
      !playbackSession_.playbackState().isPlaying() || !segments) {
    if (playbackSession_.activeSpeechSegmentPlaybackID()) {
      playbackSession_.setActiveSpeechSegmentPlaybackID(std::nullopt);
    }
    return;
  }
  // The first completed segment whose range, widened by the tolerance on both sides, holds the
  // time.
  std::optional<QString> playing;
  // Items are tried in order, so where two widened ranges overlap the earlier one wins. If none
  // holds the time, the highlight is removed.
  for (const SpeechSegmentResultItem& item : segments->items) {
    if (!isCompleted(item) || !item.playbackRange) continue;
    if (item.playbackRange->startSeconds - kSegmentTimeTolerance <= time &&
        time <= item.playbackRange->endSeconds + kSegmentTimeTolerance) {
      playing = item.id;
      break;
    }
  }
  if (playing != playbackSession_.activeSpeechSegmentPlaybackID()) {
    playbackSession_.setActiveSpeechSegmentPlaybackID(playing);
  }
}

// -- Segment previews of running jobs --

void PlaybackWorkspaceModel::beginSpeechSegmentsPreview(const QString& jobID) {
  // Snapshots of other jobs are ignored from now on. The former queue is dropped, but the service
  // is not stopped, so a file already playing plays on.
  activeSpeechSegmentsPreviewJobID = jobID;
  previewedSpeechSegmentIDs.clear();
  pendingSpeechSegmentsMergedResult.reset();
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
}

void PlaybackWorkspaceModel::previewCompletedSpeechSegment(const SpeechSegmentResult& snapshot) {
  if (!activeSpeechSegmentsPreviewJobID || *activeSpeechSegmentsPreviewJobID != snapshot.jobID) {
    return;
  }
  QList<std::pair<QString, QueuedPlaybackItem>> ready;
  for (const SpeechSegmentResultItem& item : snapshot.items) {
    // A snapshot can repeat segments from earlier ones; this set keeps each from being queued
    // twice.
    if (previewedSpeechSegmentIDs.contains(item.id)) continue;
    // Stops at the first segment that is not ready, so the preview keeps the order of the text.
    // With 1 done, 2 running and 3 done, only 1 is queued; once 2 is done, 2 and 3 follow
    // together.
    if (!isCompleted(item) || !item.artifact || !item.artifact->path) break;
    ready.push_back({item.id, {*item.artifact->path, item.outputName.value_or(item.id)}});
  }
  if (ready.isEmpty()) return;
  for (const auto& [id, queued] : ready) {
    previewedSpeechSegmentIDs.insert(id);
    speechSegmentsPlaybackQueue.push_back(queued);
  }
  // A queue already playing reaches the new files by itself. Playback is started here only for the
  // first segments, or after the queue ran dry while the job was still working.
  if (!playbackSession_.speechSegmentsContinuousPlaybackActive()) {
    playbackSession_.setSpeechSegmentsContinuousPlaybackActive(true);
    playNextQueuedAudio();
  }
}

// Maps the place in a segment's own file to the merged file. For a range from 12 to 17, 3 seconds
// played give 15, and 6 seconds are held to the range's end at 17. Segment files are loaded at
// tempo 1, so the player's time is source time. Without a matching segment or range there is no
// answer.
std::optional<double> PlaybackWorkspaceModel::speechSegmentsPreviewResumeTime(
    const SpeechSegmentResult& result) const {
  const std::optional<PlaybackSource>& source = playbackSession_.currentPlaybackSource();
  if (!source || source->kind != PlaybackSource::Kind::audioArtifact) return std::nullopt;
  for (const SpeechSegmentResultItem& item : result.items) {
    if (!item.artifact || item.artifact->path != source->identity) continue;
    if (!item.playbackRange) return std::nullopt;
    const SpeechSegmentPlaybackRange& range = *item.playbackRange;
    const double played = std::max(playbackService_.currentPlaybackTime(), 0.0);
    return std::min(range.endSeconds, range.startSeconds + std::min(range.durationSeconds, played));
  }
  return std::nullopt;
}

bool PlaybackWorkspaceModel::finishSpeechSegmentsPreview(const SpeechResult& merged) {
  if (!merged.speechSegments) return false;
  if (!playbackSession_.speechSegmentsContinuousPlaybackActive() &&
      speechSegmentsPlaybackQueue.isEmpty()) {
    return false;
  }
  // Read before the load below replaces the segment's player. Up to here nothing has been changed,
  // so returning false leaves the preview running as it was.
  const std::optional<double> resume = speechSegmentsPreviewResumeTime(*merged.speechSegments);
  if (!resume) return false;
  activeSpeechSegmentsPreviewJobID.reset();
  previewedSpeechSegmentIDs.clear();
  pendingSpeechSegmentsMergedResult.reset();
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  clearActiveSpeechSegment();
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  loadSpeechResultForPlayback(merged);
  if (!playbackService_.isReady()) return false;
  // A resume time of 15 at tempo 1.25 becomes 12 in the render. The upper bound is kept from going
  // below zero because std::clamp is undefined when its bounds are reversed.
  playbackService_.seek(std::clamp(*resume / loadedPlaybackTempo, 0.0,
                                   std::max(playbackSession_.currentPlaybackDuration(), 0.0)));
  playbackDisplay_.update(playbackService_);
  playCurrentSpeech();
  return playbackSession_.playbackState().isPlaying();
}

// The counterpart of finishSpeechSegmentsPreview: the segment files play to the end and the merged
// result waits. Its path and duration are published already, but the player is not touched.
bool PlaybackWorkspaceModel::updateSpeechSegmentsPreviewResult(const SpeechResult& merged) {
  if (!merged.speechSegments) return false;
  if (!playbackSession_.speechSegmentsContinuousPlaybackActive() &&
      speechSegmentsPlaybackQueue.isEmpty()) {
    return false;
  }
  pendingSpeechSegmentsMergedResult = merged;
  playbackSession_.setCurrentPlaybackPath(
      merged.artifact.path.value_or(merged.audioURL.toLocalFile()));
  if (merged.artifact.durationSeconds) {
    playbackSession_.setCurrentPlaybackDuration(*merged.artifact.durationSeconds);
  }
  return true;
}

// Taken by value on purpose: callers pass the content of pendingSpeechSegmentsMergedResult, which
// the first line resets. A reference would be left pointing at a destroyed object.
void PlaybackWorkspaceModel::applyPendingMergedResult(SpeechResult merged) {
  pendingSpeechSegmentsMergedResult.reset();
  viewModelPart<PlaybackSpeechWorkspace>(viewModel())
      .finalizePendingSpeechScriptDraftArtifactsIfNeeded();
  clearActiveSpeechSegment();
  // Stored before the load, because a warm task started by it swaps its render in only while
  // state_.lastSpeech has the same audio URL.
  changeState([&merged](SidecarDisplayState& state) {
    state.lastSpeech = merged;
    state.lastSpeechGeneration = merged;
  });
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  loadSpeechResultForPlayback(merged);
  playbackSession_.setPlaybackState(PlaybackState::ready());
}

// The order of the cases decides what follows: a merged result once the queue has played out, then
// a streamed result, then the next queued file, then rest.
void PlaybackWorkspaceModel::applyPendingSpeechSegmentsResultAfterPlayback() {
  if (playbackSession_.speechSegmentsContinuousPlaybackActive() &&
      speechSegmentsPlaybackQueue.isEmpty()) {
    // The continuous preview played its last segment.
    playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
    clearActiveSpeechSegment();
    if (pendingSpeechSegmentsMergedResult) {
      activeSpeechSegmentsPreviewJobID.reset();
      previewedSpeechSegmentIDs.clear();
      applyPendingMergedResult(*pendingSpeechSegmentsMergedResult);
      return;
    }
    // The job is still producing segments and playback caught up with it. The preview stays open,
    // and the next completed segment starts the queue again.
    if (activeSpeechSegmentsPreviewJobID) {
      applyRestingPlaybackState();
      return;
    }
  }
  // Read again, since the block above may just have ended the queue. If so, the cases below treat
  // playback as finished.
  const bool continuous = playbackSession_.speechSegmentsContinuousPlaybackActive();
  if (pendingSpeechSegmentsMergedResult && !continuous) {
    // The preview job and its previewed segments are left as they are.
    applyPendingMergedResult(*pendingSpeechSegmentsMergedResult);
    return;
  }
  // Copied and reset before the load, so the result is applied once and not again at the next end
  // of playback.
  if (pendingStreamingPreviewSpeechResult) {
    const SpeechResult result = *pendingStreamingPreviewSpeechResult;
    pendingStreamingPreviewSpeechResult.reset();
    clearActiveSpeechSegment();
    loadSpeechResultForPlayback(result);
    applyRestingPlaybackState();
    return;
  }
  if (continuous) return playNextQueuedAudio();
  clearActiveSpeechSegment();
  applyRestingPlaybackState();
}

// -- Streamed previews --

void PlaybackWorkspaceModel::resetPlaybackForStreamingPreview() {
  // Unlike clearCurrentSpeech, this keeps the last results in the state and clears the stopped
  // flag, without which appendStreamingPreviewAudio would drop the new stream's chunks.
  playbackService_.stop();
  userStoppedStreamingPreview = false;
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
  activeSpeechSegmentsPreviewJobID.reset();
  pendingSpeechSegmentsMergedResult.reset();
  pendingStreamingPreviewSpeechResult.reset();
  previewedSpeechSegmentIDs.clear();
  playbackSession_.reset();
}

void PlaybackWorkspaceModel::appendStreamingPreviewAudio(const QByteArray& chunk,
                                                         qint64 sampleRate) {
  if (userStoppedStreamingPreview) return;
  const int rate = static_cast<int>(sampleRate);
  // The first chunk opens the stream at its own sample rate, so no separate start is needed. If
  // the stream did not start, the next chunk tries again.
  if (!playbackService_.isStreamingActive()) startStreamingPreviewPlayback(rate);
  if (!playbackService_.appendStreamingPCM16(chunk, rate, 1)) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.stream.preview_audio_append_failed"),
        {{QStringLiteral("sample_rate"), QString::number(sampleRate)},
         {QStringLiteral("bytes"), QString::number(chunk.size())}});
    return;
  }
  // Published only when the service itself says it is playing, so a chunk that was merely accepted
  // does not change the state.
  if (playbackService_.isPlaying()) playbackSession_.setPlaybackState(PlaybackState::playing());
}

void PlaybackWorkspaceModel::finishStreamingPreviewIfDrained() {
  playbackService_.finishStreamingPCMPlayback();
}

void PlaybackWorkspaceModel::startStreamingPreviewPlayback(int sampleRate) {
  // A speech source without a path is the mark of a streamed preview, which
  // stopStreamingPreviewPlayback looks for later.
  playbackSession_.setCurrentPlaybackPath(std::nullopt);
  playbackSession_.setCurrentPlaybackDuration(0);
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  playbackSession_.setPlaybackWaveformSamples({});
  // A result left from an earlier stream would otherwise be loaded when this one ends.
  pendingStreamingPreviewSpeechResult.reset();
  if (!playbackService_.startStreamingPCMPlayback(sampleRate, 1)) {
    playbackSession_.setPlaybackState(PlaybackState::failed(kStreamStartFailed));
    return;
  }
  playbackService_.setVolume(playbackSession_.playbackVolume());
  playbackSession_.setPlaybackState(PlaybackState::playing());
}

void PlaybackWorkspaceModel::stopStreamingPreviewPlayback() {
  if (userStoppedStreamingPreview) return;
  // Set before the service stops, so chunks still on their way cannot start the stream again. It
  // also makes a second call do nothing.
  userStoppedStreamingPreview = true;
  playbackService_.stop();
  // With no path published, the session still shows only the stream and is reset as a whole.
  // Otherwise a file has taken its place, and its title, path and duration are kept while the
  // state goes to idle.
  if (playbackSession_.currentPlaybackSource() == PlaybackSource::speechGeneration &&
      !playbackSession_.currentPlaybackPath()) {
    playbackSession_.reset();
  } else {
    playbackSession_.setPlaybackState(PlaybackState::idle());
  }
}

}  // namespace ondara::core
