/*
 * Clears the transcription workspace for a new, repeated or absent source, and plays, pauses or
 * reloads the media of a history entry. The flow keeps no state of its own beyond a pointer to the
 * workspace model; it works on the model's display state, the shared playback session and the
 * sibling flows. If the model is gone, both operations return without effect. A reset runs in a
 * fixed order: background work, player, published results, preview files, clip recording, and
 * finally the source preview.
 */
#include "core/viewmodel/transcription/workspace_flow.hpp"

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/transcription/playback_coordinator.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/transcription/job_flow.hpp"
#include "core/viewmodel/transcription/playback_flow.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {

TranscriptWorkspaceFlow::TranscriptWorkspaceFlow(TranscriptionWorkspaceModel* transcription)
    : transcription_(transcription) {}

void TranscriptWorkspaceFlow::resetTranscriptionWorkspaceState(
    const std::optional<QUrl>& sourceURL) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  const std::optional<QUrl>& current = vm->state_.selectedTranscriptionSourceURL;
  // Has to be worked out before the state changes, because current refers into state_ and would
  // read the new URL afterwards. Two absent sources count as the same; otherwise local paths are
  // compared.
  const bool sameSource =
      (!current && !sourceURL) ||
      (current && sourceURL && current->toLocalFile() == sourceURL->toLocalFile());

  // Timing-unit work belongs to the outgoing transcript, so its job is cancelled and its prefetch
  // forgotten before that transcript is cleared.
  vm->transcriptionJobFlow().cancelTranscriptTimingUnitsJobDetached();
  TranscriptionJobFlow::forgetTimingUnitsPrefetch(*vm);

  PlaybackSessionModel& session = vm->playbackSession();
  // Applies when the source is being removed while the player still holds it. Playback of other
  // origins, such as a history entry, carries on. The session fields are written after the stop,
  // so they override whatever it leaves behind.
  if (!sourceURL && session.currentPlaybackSource() == PlaybackSource::transcriptionSource) {
    viewModelPart<PlaybackWorkspaceModel>(vm->viewModel()).stopPlayback();
    session.setCurrentPlaybackSource(std::nullopt);
    session.setPlayerTitle(QString());
    session.setPlaybackState(PlaybackState::idle());
    session.setCurrentPlaybackDuration(0);
    session.setCurrentPlaybackPath(std::nullopt);
    session.setPlaybackWaveformSamples({});
  }

  // Runs for an unchanged source too: choosing the same file again still drops its transcript,
  // suggestions, cuts and repairs.
  vm->changeState([&sourceURL](SidecarDisplayState& state) {
    state.selectedTranscriptionSourceURL = sourceURL;
    state.lastTranscript.reset();
    state.lastTranscriptEditSuggestions.reset();
    state.lastTranscriptSilenceSuggestions.reset();
    state.lastTranscriptSpeechActivity.reset();
    state.transcriptEditSuggestionError.reset();
    state.transcriptSilenceSuggestionError.reset();
    state.transcriptSpeechActivityError.reset();
    state.lastTranscriptMediaEdit.reset();
    state.lastTranscriptCutMedia.reset();
    state.lastTranscriptCutMediaCacheKey.reset();
    state.lastTranscriptCutTranscript.reset();
    state.lastTranscriptModificationPreviewMedia.reset();
    state.lastTranscriptRepairMedia.reset();
    state.lastTranscriptRepairMediaCacheKey.reset();
    state.activeTranscriptRepairMediaCacheKey.reset();
    state.transcriptRepairMediaCache.clear();
  });
  // Repair previews are deleted from disk only when the source differs, after the state has let go
  // of them.
  if (!sameSource) removeMediaRepairPreviewFiles(mediaSpliceDirectory());

  TranscriptPlaybackFlow& playback = vm->transcriptPlaybackFlow();
  (void)playback.stopTranscriptClipRecording();
  // Follows the stop so that a URL or duration it may publish is cleared as well.
  vm->changeState([](SidecarDisplayState& state) {
    state.isRecordingTranscriptClip = false;
    state.activeTranscriptClipRecordingSegmentID.reset();
    state.transcriptClipRecordingStartedAt.reset();
    state.transcriptClipRecordingTargetDuration.reset();
    state.lastTranscriptClipRecordingURL.reset();
    state.lastTranscriptClipRecordingDuration.reset();
  });
  vm->transcriptClipRecordingMeter().reset();
  // Comes last because it needs the new source in the state and the recording ended.
  playback.restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
}

void TranscriptWorkspaceFlow::toggleTranscriptionHistoryPlayback(
    const TranscriptionHistoryEntry& entry) {
  TranscriptionWorkspaceModel* vm = transcription_.data();
  if (!vm) return;
  PlaybackWorkspaceModel& player = viewModelPart<PlaybackWorkspaceModel>(vm->viewModel());
  PlaybackSessionModel& session = vm->playbackSession();
  // Keyed by entry id, so two entries made from the same file are told apart.
  const PlaybackSource source = PlaybackSource::transcriptionHistorySource(entry.id);
  if (session.currentPlaybackSource() == source) {
    if (session.playbackState().isPlaying()) {
      player.pausePlayback();
      return;
    }
    // For the entry already loaded, playing pauses and ready plays. Any other state falls through
    // and loads the file again.
    if (session.playbackState() == PlaybackState::ready()) {
      player.playCurrentSpeech();
      return;
    }
  }
  vm->changeState([&entry](SidecarDisplayState& state) { state.requestID = entry.requestID; });
  session.setPlayerTitle(entry.sourceDisplayName);
  session.setCurrentPlaybackSource(source);

  QUrl file = entry.sourceMediaURL;
  // The original file is preferred. The stored copy steps in when the original is unreadable and
  // the copy is audio with a readable path; if neither works, the original URL is passed on as it
  // stands.
  if (!TranscriptPlaybackCoordinator::isReadableFile(file) && entry.sourceArtifact) {
    const ArtifactSnapshot& copy = *entry.sourceArtifact;
    if (copy.mediaType && copy.mediaType->startsWith(QLatin1String("audio/")) && copy.path &&
        !copy.path->isEmpty() &&
        TranscriptPlaybackCoordinator::isReadableFile(QUrl::fromLocalFile(*copy.path))) {
      file = QUrl::fromLocalFile(*copy.path);
    }
  }
  // The last argument is true for non-video media. It is judged on the file finally chosen, so an
  // audio copy replacing a lost video counts as audio.
  player.preparePlayer(file, std::nullopt, std::nullopt,
                       !TranscriptPlaybackCoordinator::isVideoMedia(file, std::nullopt));
  player.playCurrentSpeech();
}

}  // namespace ondara::core
