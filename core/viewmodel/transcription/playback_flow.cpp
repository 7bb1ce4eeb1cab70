/*
 * Plays transcription media through the shared player and records short replacement clips from the
 * microphone. Playback picks a URL, writes a title and a source tag into the playback session, has
 * the playback part prepare the file and then starts it; the tag is how later calls recognise what
 * the player is holding. Recording is a pair of calls: the start waits for microphone access, sets
 * the recording state and launches a level meter and an auto-stop timer, and the stop clears that
 * state, cancels both tasks and publishes the clip. The model is held weakly, so methods check it
 * before use and do nothing once it is gone.
 */
#include "core/viewmodel/transcription/playback_flow.hpp"

#include <QFileInfo>
#include <algorithm>
#include <chrono>

#include "core/transcription/playback_coordinator.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {

TranscriptPlaybackFlow::TranscriptPlaybackFlow(TranscriptionWorkspaceModel* transcription)
    : transcription_(transcription) {}
namespace {

// The longest automatic stop a recording is given: a day.
constexpr double kLongestRecordingSeconds = 86400;

// Decided from the URL alone, as no second argument is given. The result becomes the last argument
// of preparePlayer, so video is prepared without a waveform.
bool loadsWaveformFor(const QUrl& url) {
  return !TranscriptPlaybackCoordinator::isVideoMedia(url, std::nullopt);
}

}  // namespace

// The shared player already has this file loaded: the stream player in stream mode (a streamed
// preview whose file has arrived), else the file player.
static bool holdsFile(TranscriptionWorkspaceModel& vm, const QUrl& url) {
  // A matching path is not enough: the service must also report ready, or the file is prepared
  // again. Paths are compared as local files, and toLocalFile gives an empty string for a URL that
  // is not one.
  return vm.playbackService().isReady() &&
         vm.playbackSession().currentPlaybackPath() == url.toLocalFile();
}

// Empty only when the model is gone or no source is selected. A returned URL is no promise that
// the file can be read, because the last fallback hands back the selected URL untested.
std::optional<QUrl> TranscriptPlaybackFlow::sourcePlaybackURL() const {
  const TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return std::nullopt;
  const SidecarDisplayState& state = vm->state();
  if (!state.selectedTranscriptionSourceURL) return std::nullopt;
  const QUrl selected = *state.selectedTranscriptionSourceURL;
  if (TranscriptPlaybackCoordinator::isReadableFile(selected)) return selected;
  // The copy counts only if the last transcript was made from the source selected now; without
  // this check, audio of an earlier source could play under the new title.
  if (const std::optional<TranscriptResult>& last = state.lastTranscript;
      last && last->sourceMediaURL == selected && last->sourceArtifact) {
    const ArtifactSnapshot& copy = *last->sourceArtifact;
    // A copy with no media type is passed over just like one that is not audio.
    if (copy.mediaType && copy.mediaType->startsWith(QLatin1String("audio/")) && copy.path &&
        !copy.path->isEmpty()) {
      const QUrl copyURL = QUrl::fromLocalFile(*copy.path);
      if (TranscriptPlaybackCoordinator::isReadableFile(copyURL)) return copyURL;
    }
  }
  return selected;
}

QString TranscriptPlaybackFlow::sourcePlayerTitle() const {
  const TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm || !vm->state().selectedTranscriptionSourceURL) return QString();
  // Only the last suffix is dropped, so "talk.part1.mp3" gives "talk.part1".
  return QFileInfo(vm->state().selectedTranscriptionSourceURL->path()).completeBaseName();
}

// Prepares the file on each call, even if the player already holds it, and then plays.
// toggleSelectedTranscriptionAudioPreview comes here only when it can neither pause nor resume.
void TranscriptPlaybackFlow::previewSelectedTranscriptionAudio() {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  const std::optional<QUrl> url = sourcePlaybackURL();
  if (!url) return;
  vm->changeState([](SidecarDisplayState& state) { state.requestID.reset(); });
  vm->playbackSession().setPlayerTitle(sourcePlayerTitle());
  // This tag is what the toggle, the restore and isPreviewingSelectedTranscriptionAudio compare
  // against later.
  vm->playbackSession().setCurrentPlaybackSource(PlaybackSource::transcriptionSource);
  player.preparePlayer(*url, std::nullopt, std::nullopt, true);
  player.playCurrentSpeech();
}

// Three cases: a playing source is paused; a player that is ready and still tagged as the source
// plays on without being prepared again; anything else, such as a player last used for a history
// entry, gets a full preview.
void TranscriptPlaybackFlow::toggleSelectedTranscriptionAudioPreview() {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm || !vm->state().selectedTranscriptionSourceURL) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  if (isPreviewingSelectedTranscriptionAudio()) {
    player.pausePlayback();
  } else if (vm->playbackSession().currentPlaybackSource() == PlaybackSource::transcriptionSource &&
             vm->playbackSession().playbackState() == PlaybackState::ready()) {
    player.playCurrentSpeech();
  } else {
    previewSelectedTranscriptionAudio();
  }
}

// Also true while playTranscriptCutLightweightPreview plays audio, since that preview runs under
// the same source tag.
bool TranscriptPlaybackFlow::isPreviewingSelectedTranscriptionAudio() const {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  return vm && vm->playbackSession().playbackState().isPlaying() &&
         vm->playbackSession().currentPlaybackSource() == PlaybackSource::transcriptionSource;
}

// The tag is built from the entry's id, so another history entry playing does not match.
bool TranscriptPlaybackFlow::isPreviewingTranscriptionHistoryEntry(
    const TranscriptionHistoryEntry& entry) const {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  return vm && vm->playbackSession().playbackState().isPlaying() &&
         vm->playbackSession().currentPlaybackSource() ==
             PlaybackSource::transcriptionHistorySource(entry.id);
}

void TranscriptPlaybackFlow::loadSourcePreview(const QUrl& url) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm || holdsFile(*vm, url)) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  vm->changeState([](SidecarDisplayState& state) { state.requestID.reset(); });
  vm->playbackSession().setPlayerTitle(sourcePlayerTitle());
  vm->playbackSession().setCurrentPlaybackSource(PlaybackSource::transcriptionSource);
  player.preparePlayer(url, std::nullopt, std::nullopt, loadsWaveformFor(url));
}

// Leaves the player loaded but not playing. If the source is already loaded under its own tag
// nothing is touched, so a preview in progress is not interrupted; otherwise whatever is playing
// is stopped first.
void TranscriptPlaybackFlow::restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded() {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  const std::optional<QUrl> url = sourcePlaybackURL();
  if (!url) return;
  // Both tests matter: the same file can be loaded under another tag, and the same tag can stand
  // for a source selected earlier.
  if (vm->playbackSession().currentPlaybackSource() == PlaybackSource::transcriptionSource &&
      holdsFile(*vm, *url)) {
    return;
  }
  player.stopPlayback();
  loadSourcePreview(*url);
}

// Times are seconds within the file behind url, so a caller whose segment is timed against other
// media must convert it first, as the cut and repair methods do.
void TranscriptPlaybackFlow::playSegment(const TranscriptSegment& segment, const QUrl& url,
                                         const QString& title, const PlaybackSource& source,
                                         const std::optional<QString>& previewItemID) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  // Video goes to the preview pane only when the caller names a preview item; without one it is
  // played by the shared player like audio.
  if (previewItemID && TranscriptPlaybackCoordinator::isVideoMedia(url, std::nullopt)) {
    vm->requestTranscribeMediaPreviewPlayback(*previewItemID, segment.start, segment.end, {},
                                              url.toLocalFile());
    return;
  }
  // Prepared only when the tag or the file differs, so playing one segment after another from the
  // same file costs just a seek.
  if (!(vm->playbackSession().currentPlaybackSource() == source && holdsFile(*vm, url))) {
    vm->playbackSession().setPlayerTitle(title);
    vm->playbackSession().setCurrentPlaybackSource(source);
    player.preparePlayer(url, std::nullopt, std::nullopt, loadsWaveformFor(url));
  }
  // The floor keeps the upper bound above zero, so the clamp below has a valid range even when the
  // reported duration is zero.
  const double duration = std::max(vm->playbackSession().currentPlaybackDuration(), 0.001);
  const double start = std::clamp(segment.start, 0.0, duration);
  // A segment plays for at least 0.05 s unless the file ends sooner. In a 10 s file, 4.00 to 4.02
  // becomes 4.00 to 4.05, while 9.98 to 9.99 first becomes 10.03 and is then cut to 10.
  const double end = std::min(std::max(segment.end, start + 0.05), duration);
  if (vm->playbackService().audioPlayer()) {
    // Progress and time are read back after the seek, so the display shows the position the
    // service reports and not the requested one.
    vm->playbackService().seek(start);
    vm->playbackDisplay().setProgress(vm->playbackService().playbackProgress());
    vm->playbackDisplay().setCurrentTime(vm->playbackService().currentPlaybackTime());
  }
  // Only the end is handed over; the start is the position set by the seek.
  player.playCurrentSpeech(std::optional<double>(end));
}

void TranscriptPlaybackFlow::playCutMediaSegment(const TranscriptSegment& segment,
                                                 const QList<MediaEditOperationBody>& operations,
                                                 const SpeechResult& media) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  // The segment goes through the edit operations first because playSegment will seek in the cut
  // file, not in the source. No result means nothing is played.
  const std::optional<TranscriptSegment> cut =
      TranscriptPlaybackCoordinator::cutPreviewSegment(segment, operations);
  if (!cut) return;
  playSegment(*cut, media.audioURL,
              vm->localizedPlayerTitle(QStringLiteral("player.title.cut_media"),
                                       QStringLiteral("Cut media")),
              PlaybackSource::audioArtifact(media.audioURL.toLocalFile()), QStringLiteral("cut"));
}

// Lets a cut be heard without a cut file: the source itself is played, limited to the spans the
// operations keep. With kept spans 2 to 4 and 6 to 9, two ranges are queued and 4 to 6 is left
// out.
void TranscriptPlaybackFlow::playTranscriptCutLightweightPreview(
    const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  const std::optional<QUrl> url = sourcePlaybackURL();
  if (!url) return;
  const QList<TranscriptKeptSpan> spans =
      TranscriptPlaybackCoordinator::keptSpans(segment, operations);
  // With nothing kept there is nothing to play, and the player stays as it was.
  if (spans.isEmpty()) return;
  if (TranscriptPlaybackCoordinator::isVideoMedia(*url, std::nullopt)) {
    QList<TranscribeMediaPreviewPlaybackSegment> segments;
    for (const TranscriptKeptSpan& span : spans) segments.push_back({span.first, span.second});
    // The start of 0 and the missing end set no limit of their own; the timing is carried by the
    // segments.
    vm->requestTranscribeMediaPreviewPlayback(QStringLiteral("source"), 0, std::nullopt, segments,
                                              url->toLocalFile());
    return;
  }
  const QString title = vm->localizedPlayerTitle(QStringLiteral("player.title.cut_preview"),
                                                 QStringLiteral("Cut preview"));
  // The source may already be loaded by an ordinary preview. Then only the title changes, and the
  // file is not prepared again.
  if (vm->playbackSession().currentPlaybackSource() == PlaybackSource::transcriptionSource &&
      holdsFile(*vm, *url)) {
    vm->playbackSession().setPlayerTitle(title);
  } else {
    vm->playbackSession().setPlayerTitle(title);
    vm->playbackSession().setCurrentPlaybackSource(PlaybackSource::transcriptionSource);
    player.preparePlayer(*url, std::nullopt, std::nullopt, loadsWaveformFor(*url));
  }
  QList<PlaybackTimeRange> ranges;
  for (const TranscriptKeptSpan& span : spans) ranges.push_back({span.first, span.second});
  player.playCurrentSpeech(ranges);
}

// Looks for repaired media cached under the given key prefix and otherwise takes the most recent
// repair; with neither, nothing plays.
void TranscriptPlaybackFlow::playTranscriptRepairMediaSegment(
    const TranscriptSegment& segment, const std::optional<QString>& cacheKeyPrefix) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  const SidecarDisplayState& state = vm->state();
  std::optional<SpeechResult> media;
  if (cacheKeyPrefix) {
    // The separator closes the prefix, so "seg1" matches "seg1|a" but not "seg12|a".
    const QString prefix = *cacheKeyPrefix + QLatin1Char('|');
    for (auto it = state.transcriptRepairMediaCache.constBegin();
         it != state.transcriptRepairMediaCache.constEnd(); ++it) {
      // Several keys may share the prefix; the first in the cache's iteration order wins.
      if (it.key().startsWith(prefix)) {
        media = it.value();
        break;
      }
    }
  }
  if (!media) media = state.lastTranscriptRepairMedia;
  if (!media) return;
  const SpeechResult clip = *media;
  // The position inside the repaired clip is an estimate worked out from the segment and the clip.
  playSegment(TranscriptPlaybackCoordinator::estimatedRepairSegment(segment, clip), clip.audioURL,
              vm->localizedPlayerTitle(QStringLiteral("player.title.repaired_media"),
                                       QStringLiteral("Repaired media")),
              PlaybackSource::audioArtifact(clip.audioURL.toLocalFile()),
              QStringLiteral("preview"));
}

QCoro::Task<void> TranscriptPlaybackFlow::startTranscriptClipRecording(qint64 segmentID,
                                                                       double targetDuration) {
  // A local copy of the weak pointer lives in the coroutine across the wait. What follows goes
  // through it and not through this object's members, which is also why startMetering is reached
  // by way of vm.
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm || vm->state_.isRecordingTranscriptClip) co_return;
  VoiceCloneRecordingService& recorder = vm->transcriptClipRecordingService_.recordingService();
  QCoro::Task<bool> access = recorder.requestMicrophoneAccess();
  const bool granted = co_await access;
  // The model may have been destroyed while the permission request was open.
  if (!vm) co_return;
  if (!granted) {
    // The desktop's own settings are named: no vendor's settings screen grants the microphone.
    vm->applyError(appError("transcript_clip_recording_permission_denied",
                            "Ondara does not have microphone access for clip recording.",
                            "Enable microphone permission for Ondara in system settings, then try "
                            "recording again."),
                   vm->state_.phase);
    co_return;
  }
  // A second start may have won the permission wait.
  if (vm->state_.isRecordingTranscriptClip) co_return;
  std::optional<QUrl> file;
  std::exception_ptr failure;
  // Naming the file and starting the recorder both happen before any recording state is set, so a
  // failure in either leaves the state as not recording.
  try {
    file = vm->transcriptClipRecordingService_.makeRecordingURL();
    vm->transcriptClipRecordingService_.recordingService().startRecording(file->toLocalFile());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const HandledFailure handled = classifyFailure(failure, [] {
      return appError(AppErrorEntry::transcriptClipRecordingStartFailed);
    });
    // A failure that is not to be published ends the start silently.
    if (handled.publish) vm->applyError(handled.error, vm->state_.phase);
    co_return;
  }
  // A target of 0 becomes 0.1 s and one of 100000 becomes 86400 s, so the timer below has a
  // positive, bounded wait.
  const double target = std::clamp(targetDuration, 0.1, kLongestRecordingSeconds);
  Clock* clock = vm->environment_.clock;
  // The start time and target are what stopTranscriptClipRecording computes the duration from. The
  // previous clip is cleared so that it cannot be taken for the result of this recording.
  vm->changeState([segmentID, target, clock](SidecarDisplayState& state) {
    state.isRecordingTranscriptClip = true;
    state.activeTranscriptClipRecordingSegmentID = segmentID;
    state.transcriptClipRecordingStartedAt = clock->wallNow();
    state.transcriptClipRecordingTargetDuration = target;
    state.lastTranscriptClipRecordingURL.reset();
    state.lastTranscriptClipRecordingDuration.reset();
  });
  vm->transcriptClipRecordingMeter().reset();
  vm->transcriptPlaybackFlow().startMetering();
  vm->transcriptClipAutoStopTask_.start([vm, segmentID, target,
                                         clock](CancelToken token) -> QCoro::Task<void> {
    // The target is rounded to whole milliseconds: 2.5 s sleeps for 2500.
    auto untilTarget =
        clock->sleep(std::chrono::milliseconds(static_cast<qint64>(std::llround(target * 1000))));
    co_await untilTarget;
    if (!vm || token.isCancelled()) co_return;
    // The segment is compared as well as the flag, so a timer left from one segment does not stop
    // a recording made for another. The returned clip is dropped because the stop has already put
    // it in the state.
    if (vm->state_.isRecordingTranscriptClip &&
        vm->state_.activeTranscriptClipRecordingSegmentID == segmentID) {
      (void)vm->transcriptPlaybackFlow().stopTranscriptClipRecording();
    }
  });
  // Reached only once recording runs, so a refused or failed start keeps its message.
  vm->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
}

// Called by the timer and open to other callers. Whichever comes second finds the flag cleared and
// gets nothing, so a clip is not finished twice.
std::optional<std::pair<QUrl, double>> TranscriptPlaybackFlow::stopTranscriptClipRecording() {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm || !vm->state_.isRecordingTranscriptClip) return std::nullopt;
  const QDateTime now = vm->environment_.clock->wallNow();
  const std::optional<QDateTime> startedAt = vm->state_.transcriptClipRecordingStartedAt;
  // Wall time can be set back during a recording; a negative difference counts as 0.
  const double elapsed = startedAt ? std::max(0.0, startedAt->msecsTo(now) / 1000.0) : 0.0;
  // Read before the state change below, which clears it.
  const std::optional<double> target = vm->state_.transcriptClipRecordingTargetDuration;
  vm->changeState([](SidecarDisplayState& state) {
    state.isRecordingTranscriptClip = false;
    state.transcriptClipRecordingStartedAt.reset();
    state.activeTranscriptClipRecordingSegmentID.reset();
    state.transcriptClipRecordingTargetDuration.reset();
  });
  vm->transcriptClipAutoStopTask_.cancel();
  stopMetering();
  const std::optional<QUrl> file =
      vm->transcriptClipRecordingService_.recordingService().stopRecording();
  // The start cleared the last clip, so after this failure the state offers none.
  if (!file) {
    vm->applyError(appError("transcript_clip_recording_stop_failed",
                            "Ondara stopped recording, but the clip file could not be resolved.",
                            "Record the clip again."),
                   vm->state_.phase);
    return std::nullopt;
  }
  // The timer fires after the target has passed, so elapsed usually runs slightly over: with a
  // target of 5 and 5.2 s elapsed, 5 is reported.
  const double duration = target ? std::min(*target, elapsed) : elapsed;
  vm->transcriptClipRecordingMeter().reset();
  vm->changeState([&file, duration](SidecarDisplayState& state) {
    state.lastTranscriptClipRecordingURL = file;
    state.lastTranscriptClipRecordingDuration = duration;
  });
  return std::make_pair(*file, duration);
}

// Samples the level, then sleeps, until the task is cancelled or the model is gone. Both are
// tested again after each sleep, before the recorder is touched.
void TranscriptPlaybackFlow::startMetering() {
  ViewModelPointer<TranscriptionWorkspaceModel> vm = transcription_;
  if (!vm) return;
  Clock* clock = vm->environment_.clock;
  vm->transcriptClipMeteringTask_.start([vm, clock](CancelToken token) -> QCoro::Task<void> {
    while (vm && !token.isCancelled()) {
      const double level = vm->transcriptClipRecordingService_.recordingService().currentLevel();
      vm->transcriptClipRecordingMeter().appendLevel(level, RecordingMeterModel::kLevelCount);
      auto nextSample = clock->sleep(RecordingMeterModel::kSampleInterval);
      co_await nextSample;
    }
  });
}

void TranscriptPlaybackFlow::stopMetering() {
  if (TranscriptionWorkspaceModel* vm = transcription_.data())
    vm->transcriptClipMeteringTask_.cancel();
}

}  // namespace ondara::core
