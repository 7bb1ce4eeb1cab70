#pragma once
// The application's one audio player: a file played whole, up to an end time or as a list of
// ranges, or a stream of 16-bit PCM chunks played as they arrive. It publishes position,
// progress, duration and whether a stream is set up, and asks the waveform cache for the bars of
// the loaded file. Main thread only; it knows nothing of titles or sources.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "core/playback/audio_output.hpp"
#include "core/playback/waveform_sample_cache.hpp"

namespace ondara::core {

class Clock;

// A time range of a file, in seconds.
struct PlaybackTimeRange {
  double start = 0;
  double end = 0;

  bool operator==(const PlaybackTimeRange&) const = default;
};

class PlaybackService final : public QObject {
  Q_OBJECT
 public:
  enum class Mode { idle, file, stream };

  PlaybackService(AudioOutput& output, Clock& clock,
                  WaveformSampleCache& waveformCache = WaveformSampleCache::shared(),
                  QObject* parent = nullptr);
  ~PlaybackService() override;

  // -- Published values --
  double playbackProgress() const { return playbackProgress_; }
  double currentPlaybackTime() const { return currentPlaybackTime_; }
  // File mode: the file's duration; stream mode: the length scheduled so far.
  double playbackDuration() const { return playbackDuration_; }
  bool isStreamingPlayback() const { return isStreamingPlayback_; }

  // -- State --
  Mode mode() const { return mode_; }
  bool streamFinished() const { return streamFinished_; }
  // Stream mode, finished and every scheduled buffer played: nothing of the stream sounds any more.
  bool streamDrained() const {
    return mode_ == Mode::stream && streamFinished_ && streamPendingBuffers_ == 0;
  }
  AudioFilePlayer* audioPlayer() const { return audioPlayer_.get(); }
  AudioStreamPlayer* audioPlayerNode() const { return audioPlayerNode_.get(); }
  // Replaced by every waveform request and by stop().
  QUuid waveformGeneration() const { return waveformGeneration_; }

  // The active player's volume (1.0 with none); setting reaches the file player and the node.
  double volume() const;
  void setVolume(double volume);
  // Stream mode: a node exists; otherwise a file player exists.
  bool isReady() const;
  bool isPlaying() const;
  bool isStreamingActive() const;
  double duration() const;

  // -- File mode --
  // Stops, then opens the file; the loaded player, or null (the service is then idle).
  AudioFilePlayer* loadFile(const QString& path);
  // The bars of the file, delivered on the main thread only while this is the latest request
  // and the file is loaded; an empty list when none could be computed.
  void loadWaveformSamples(const QString& path, qint64 sampleCount,
                           std::function<void(const QList<double>&)> completion);
  bool play();
  // Plays from the current position up to `until` (to the end when absent).
  bool play(std::optional<double> until);
  // Plays the ranges one after another (negative bounds raised to 0, ranges of 0.01 s or less
  // dropped, sorted by start); false and nothing changed when none remains.
  bool play(const QList<PlaybackTimeRange>& segments);
  void pause();
  void seek(double toTime);
  void seekToProgress(double fraction);
  void stop();

  // -- Stream mode --
  bool startStreamingPCMPlayback(int sampleRate, int channels);
  // Interleaved signed 16-bit little-endian samples; starts a stream when none is set up.
  bool appendStreamingPCM16(const QByteArray& chunk, int sampleRate, int channels);
  void finishStreamingPCMPlayback();
  void finishStreamIfDrained();

  // Called at a natural end: the file's end, the last range's end, a drained finished stream.
  std::function<void()> onPlaybackFinished;

 Q_SIGNALS:
  void playbackProgressChanged(double progress);
  void currentPlaybackTimeChanged(double seconds);
  void playbackDurationChanged(double seconds);
  void isStreamingPlaybackChanged(bool streaming);

 private:
  void setPlaybackProgress(double progress);
  void setCurrentPlaybackTime(double seconds);
  void setPlaybackDuration(double seconds);
  void setStreamingPlayback(bool streaming);
  void publishPosition();
  void rewindIfAtEnd(bool clearEndTime);
  double cappedTime(double seconds) const;
  void realignSegments();
  bool startPlayer();
  void startProgressTimer();
  void cancelTimer();
  QCoro::Task<void> runProgressTimer(quint64 generation);
  void handleTimerTick();
  void handleFileTick();
  void handleFileFinished(AudioFilePlayer* player);
  void updateStreamProgress();
  void handleStreamBufferPlayed(quint64 stream);
  void restartStreamEngineIfNeeded();
  void callPlaybackFinished();

  AudioOutput& output_;
  Clock& clock_;
  WaveformSampleCache& waveformCache_;
  WaveformCancelFlag waveformTask_;
  QUuid waveformGeneration_;
  std::unique_ptr<AudioFilePlayer> audioPlayer_;
  Mode mode_ = Mode::idle;
  quint64 timerGeneration_ = 0;
  bool timerRunning_ = false;
  std::optional<double> playbackEndTime_;
  QList<PlaybackTimeRange> playbackSegments_;
  qsizetype playbackSegmentIndex_ = 0;
  std::unique_ptr<AudioStreamPlayer> audioPlayerNode_;
  quint64 streamGeneration_ = 0;
  qint64 streamEnqueuedFrames_ = 0;
  qint64 streamPendingBuffers_ = 0;
  bool streamFinished_ = false;
  bool streamPaused_ = false;
  double playbackProgress_ = 0;
  double currentPlaybackTime_ = 0;
  double playbackDuration_ = 0;
  bool isStreamingPlayback_ = false;
  // Lets buffer completions from audio threads reach the main thread only while this lives.
  std::shared_ptr<QObject> anchor_;
};

}  // namespace ondara::core
