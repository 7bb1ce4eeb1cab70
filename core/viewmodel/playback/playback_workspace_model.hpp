#pragma once
// The shared player, speech segment playback and previews, and the exports; one part of the
// application view model (app_view_model.hpp).

#include <QSet>
#include <QUrl>

#include "core/api/artifacts.hpp"
#include "core/api/audiobook_records.hpp"
#include "core/api/history_records.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"
#include "core/export/audio_export_service.hpp"
#include "core/playback/audio_post_processing.hpp"
#include "core/playback/playback_service.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

// A file waiting in the player's queue.
struct QueuedPlaybackItem {
  QString path;
  QString title;

  bool operator==(const QueuedPlaybackItem&) const = default;
};

class PlaybackWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Held services and models (fixed for the view model's life) --
  // The running audio export; each export starts its task here, cancelling the previous one.
  TaskHolder exportTask;

  // -- Result normalisation (core/viewmodel/speech/speech_result_normalisation.cpp) --
  // Loads the playback URL (else `url`) into the player and publishes its readiness, duration
  // (the artifact's when it has one) and path (the artifact's, else that of `url`); a file that
  // does not open publishes "Generated WAV could not be loaded for playback."
  // (core/viewmodel/playback/playback_workspace.cpp).
  void preparePlayer(const QUrl& url, const std::optional<QUrl>& playbackURL,
                     const std::optional<ArtifactSnapshot>& artifact, bool loadsWaveform);

  // -- Playback (core/viewmodel/playback/playback_workspace.cpp) --
  // Plays what the player holds (whole, up to an end time, or as ranges); a failure shows in
  // the session's state and ends queue playback.
  void playCurrentSpeech();
  void playCurrentSpeech(std::optional<double> until);
  void playCurrentSpeech(const QList<PlaybackTimeRange>& segments);
  void pausePlayback();
  void stopPlayback();
  // Nothing when no player is loaded.
  void seekPlayback(double toTime);
  void seekPlaybackToProgress(double fraction);
  void setPlaybackVolume(double volume);
  // Loads a result raw, or its tempo render when its model leaves the tempo to the application
  // (rendered in the background when not cached yet); does not play.
  void loadSpeechResultForPlayback(const SpeechResult& result);
  // Play/pause of one file.
  void toggleAudioArtifact(const QString& path, const QString& title, bool loadsWaveform = true);
  bool isPlayingAudioArtifact(const QString& path) const;
  void playAudioArtifactQueue(const QList<BookPlaybackItem>& items);
  void playNextQueuedAudio();
  // Stops playback and forgets the current speech result, segments, previews and generation
  // context.
  void clearCurrentSpeech();
  void openDiagnosticsLogs();
  // The engine's model cache folder, else its parent.
  void openModelLibraryFolder();

  // -- Speech segment playback and previews (core/viewmodel/playback/playback_workspace.cpp) --
  void playSpeechSegmentsContinuously(const SpeechSegmentResult& result, const QString& title);
  void stopSpeechSegmentsContinuousPlayback();
  // Plays one segment's range of the merged file, or pauses it when it is the one playing.
  void playSpeechSegment(const SpeechSegmentResultItem& item, const SpeechSegmentResult& result,
                         const QString& title);
  bool isPlayingSpeechSegment(const SpeechSegmentResultItem& item,
                              const SpeechSegmentResult& result) const;
  std::optional<SpeechResult> speechResultForSegmentsPlayback(
      const SpeechSegmentResult& result) const;
  bool prepareSpeechSegmentsPlayback(const SpeechSegmentResult& result, const QString& title);
  static QString speechSegmentsPlaybackIdentity(const SpeechSegmentResult& result);
  void beginSpeechSegmentsPreview(const QString& jobID);
  void previewCompletedSpeechSegment(const SpeechSegmentResult& snapshot);
  // True when the merged result now waits for the preview queue to play out.
  bool updateSpeechSegmentsPreviewResult(const SpeechResult& merged);
  // True when playback moved to the merged file at the preview's position and plays.
  bool finishSpeechSegmentsPreview(const SpeechResult& merged);
  std::optional<double> speechSegmentsPreviewResumeTime(const SpeechSegmentResult& result) const;
  void resetPlaybackForStreamingPreview();
  void appendStreamingPreviewAudio(const QByteArray& chunk, qint64 sampleRate);
  // The stream has delivered its last chunk; playback ends once it has drained.
  void finishStreamingPreviewIfDrained();
  void startStreamingPreviewPlayback(int sampleRate);
  void stopStreamingPreviewPlayback();
  // Which completed segment contains `time` while the current speech plays.
  void updatePlayingSpeechSegment(double time);
  // The end-of-playback handler: next queued file, pending merged or streamed result, or rest.
  void applyPendingSpeechSegmentsResultAfterPlayback();

  // -- Exports and reveal (core/viewmodel/playback/playback_exports.cpp) --
  void revealCurrentArtifact();
  void exportCurrentAudio();
  void exportSpeechHistoryEntry(const SpeechHistoryEntry& entry);
  void exportVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry);
  void exportAudioFile(const QUrl& source, const QString& defaultBaseName);
  void exportCurrentTranscript(const QString& format,
                               const std::optional<QList<TranscriptSegment>>& editedSegments,
                               const std::optional<TranscriptResult>& editedTranscript);
  void exportLastTranscriptCutMedia();
  void exportLastTranscriptCutTranscript(const QString& format);
  static QString exportFileExtension(const QUrl& url, const std::optional<QString>& mediaType);
  AudioExportService& audioExportService() { return *audioExportService_; }
  AudioPostProcessingService& audioPostProcessingService() { return audioPostProcessingService_; }
  // Playback working state (the speech view model writes the pending streamed result).
  TaskHolder postProcessWarmTask;
  QList<QueuedPlaybackItem> speechSegmentsPlaybackQueue;
  bool userStoppedStreamingPreview = false;
  // How much faster the loaded file plays than its source: the tempo of a tempo render, else 1.
  // Segment ranges are in source time.
  double loadedPlaybackTempo = 1.0;
  std::optional<QString> activeSpeechSegmentsPreviewJobID;
  QSet<QString> previewedSpeechSegmentIDs;
  std::optional<SpeechResult> pendingSpeechSegmentsMergedResult;
  std::optional<SpeechResult> pendingStreamingPreviewSpeechResult;

 private:
  void applyRestingPlaybackState();
  void clearActiveSpeechSegment();
  void applyPlaybackStart(bool started, const QString& failureMessage);
  void startPostProcessWarmTask(const SpeechResult& result);
  void applyPendingMergedResult(SpeechResult merged);
  // The format save panel, then the prepared source exported in a task; `rawSource` is the
  // file a destination may not be.
  void runAudioExport(const QString& rawSource, const QString& defaultBaseName,
                      std::function<QString()> prepareSource);
};

}  // namespace ondara::core
