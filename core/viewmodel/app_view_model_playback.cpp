// The view model's share of playback: forgetting the current speech, and the small stand-ins the
// speech road calls until the player and its audio output take them over.
#include <QFileInfo>

#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

// Playback stops before the result is cleared, and the four speech fields go in one changeState
// call, so no observer sees a result without its segments or context.
void AppViewModel::clearCurrentSpeech() {
  stopPlayback();
  changeState([](SidecarDisplayState& state) {
    state.lastSpeech.reset();
    state.lastSpeechGeneration.reset();
    state.lastSpeechSegments.reset();
    state.lastSpeechGenerationContext.reset();
  });
}

void AppViewModel::loadSpeechResultForPlayback(const SpeechResult& result) {
  preparePlayer(result.audioURL, std::nullopt, result.artifact, true);
}

// Works from the published playback state alone: ready or playing becomes playing, and any other
// state becomes failed with a message. The failing path also ends continuous segment playback and
// empties its queue, so no queued segment is left waiting behind the error.
void AppViewModel::playCurrentSpeech() {
  if (playbackSession_.playbackState() == PlaybackStateKind::ready ||
      playbackSession_.playbackState() == PlaybackStateKind::playing) {
    playbackSession_.setPlaybackState(PlaybackStateKind::playing);
    return;
  }
  playbackSession_.setPlaybackState(PlaybackStateKind::failed,
                                    QStringLiteral("No generated WAV is ready to play."));
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
}

void AppViewModel::pausePlayback() {
  // The current source decides where a pause lands. With a source the state is ready, from which
  // playCurrentSpeech can go on; without one it is idle, from which playCurrentSpeech reports a
  // failure.
  playbackSession_.setPlaybackState(playbackSession_.currentPlaybackSource()
                                        ? PlaybackStateKind::ready
                                        : PlaybackStateKind::idle);
}

void AppViewModel::exportCurrentAudio() {
  if (!state_.lastSpeech) {
    // Both errors here are published with the phase already in state_, so a failed export does not
    // ask for a different engine phase.
    applyError(SidecarUserError(QStringLiteral("audio_missing"),
                                QStringLiteral("No generated audio is available to export."),
                                QStringLiteral("Generate speech before exporting.")),
               state_.phase);
    return;
  }
  // The result in the state can outlive its file on disk. A URL that is not a local file gives an
  // empty path, which also fails this test.
  if (!QFileInfo(state_.lastSpeech->audioURL.toLocalFile()).isFile()) {
    applyError(
        SidecarUserError(QStringLiteral("cached_audio_not_found"),
                         QStringLiteral("The generated audio file no longer exists."),
                         QStringLiteral("Generate speech again, then export the new result.")),
        state_.phase);
  }
}

void AppViewModel::resetPlaybackForStreamingPreview() { stopPlayback(); }

void AppViewModel::appendStreamingPreviewAudio(const QByteArray& /*pcm*/, qint64 /*sampleRate*/) {
  // The streaming flag is held twice, in the service and in the session, and
  // finishStreamingPreviewIfDrained clears both. Change them together.
  playbackService_.setStreamingPlayback(true);
  playbackSession_.setStreamingPlaybackActive(true);
}

void AppViewModel::stopStreamingPreviewPlayback() {
  stopPlayback();
  playbackSession_.setCurrentPlaybackSource(std::nullopt);
}

void AppViewModel::finishStreamingPreviewIfDrained() {
  // The service's flag is the one tested; when it is off, the session is left untouched.
  if (!playbackService_.isStreamingPlayback()) return;
  playbackService_.setStreamingPlayback(false);
  playbackSession_.setStreamingPlaybackActive(false);
}

// Forgets what an earlier preview left behind, so segment IDs, a pending merged result or queued
// segments of another job cannot be taken for this one's.
void AppViewModel::beginSpeechSegmentsPreview(const QString& jobID) {
  activeSpeechSegmentsPreviewJobID = jobID;
  previewedSpeechSegmentIDs.clear();
  pendingSpeechSegmentsMergedResult.reset();
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  speechSegmentsPlaybackQueue.clear();
}

void AppViewModel::previewCompletedSpeechSegment(const SpeechSegmentResult& /*segments*/) {}

bool AppViewModel::finishSpeechSegmentsPreview(const SpeechResult& /*result*/) { return false; }

bool AppViewModel::updateSpeechSegmentsPreviewResult(const SpeechResult& /*result*/) {
  return false;
}

}  // namespace ondara::core
