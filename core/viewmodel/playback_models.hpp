#pragma once
// The shared player's observable parts as the view model holds them: the playback service's
// published position, the player bar's display model, the session model, the recording level
// meters and the speech progress display. Every setter announces the new value, equal or not.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace ondara::core {

class PlaybackService final : public QObject {
  Q_OBJECT
 public:
  explicit PlaybackService(QObject* parent = nullptr);

  double playbackProgress() const { return playbackProgress_; }
  double currentPlaybackTime() const { return currentPlaybackTime_; }
  double playbackDuration() const { return playbackDuration_; }
  bool isStreamingPlayback() const { return isStreamingPlayback_; }
  // New for every service.
  QUuid waveformGeneration() const { return waveformGeneration_; }

  void setPlaybackProgress(double progress);
  void setCurrentPlaybackTime(double seconds);
  void setPlaybackDuration(double seconds);
  void setStreamingPlayback(bool streaming);
  // Stops whatever plays: position and duration back to 0, streaming off.
  void stop();
  // A playback reached its end: calls onPlaybackFinished when set.
  void finishPlayback();

  std::function<void()> onPlaybackFinished;

 Q_SIGNALS:
  void playbackProgressChanged(double progress);
  void currentPlaybackTimeChanged(double seconds);
  void playbackDurationChanged(double seconds);
  void isStreamingPlaybackChanged(bool streaming);

 private:
  double playbackProgress_ = 0;
  double currentPlaybackTime_ = 0;
  double playbackDuration_ = 0;
  bool isStreamingPlayback_ = false;
  QUuid waveformGeneration_;
};

class PlaybackDisplayModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  double progress() const { return progress_; }
  double currentTime() const { return currentTime_; }
  void setProgress(double progress);
  void setCurrentTime(double seconds);

 Q_SIGNALS:
  void progressChanged(double progress);
  void currentTimeChanged(double seconds);

 private:
  double progress_ = 0;
  double currentTime_ = 0;
};

// What the loaded audio is.
enum class PlaybackSource {
  transcriptionHistorySource,
  voiceAssetPreview,
  audioArtifact,
  speechGeneration,
  transcriptionSource,
  voiceDesignPreview,
  voiceCloneReference,
  voiceSwapSource,
  voiceSwap
};

enum class PlaybackStateKind { failed, idle, ready, playing };

class PlaybackSessionModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  double currentPlaybackDuration() const { return currentPlaybackDuration_; }
  bool isStreamingPlaybackActive() const { return isStreamingPlaybackActive_; }
  void setCurrentPlaybackDuration(double seconds);
  void setStreamingPlaybackActive(bool active);

  const QString& playerTitle() const { return playerTitle_; }
  void setPlayerTitle(QString title) { playerTitle_ = std::move(title); }
  PlaybackStateKind playbackState() const { return playbackState_; }
  // The message of a failed state.
  const QString& playbackFailureMessage() const { return playbackFailureMessage_; }
  void setPlaybackState(PlaybackStateKind state, QString failureMessage = {}) {
    playbackState_ = state;
    playbackFailureMessage_ = std::move(failureMessage);
  }
  const std::optional<PlaybackSource>& currentPlaybackSource() const {
    return currentPlaybackSource_;
  }
  void setCurrentPlaybackSource(std::optional<PlaybackSource> source) {
    currentPlaybackSource_ = source;
  }
  const std::optional<QString>& currentPlaybackPath() const { return currentPlaybackPath_; }
  void setCurrentPlaybackPath(std::optional<QString> path) {
    currentPlaybackPath_ = std::move(path);
  }
  bool speechSegmentsContinuousPlaybackActive() const {
    return speechSegmentsContinuousPlaybackActive_;
  }
  void setSpeechSegmentsContinuousPlaybackActive(bool active) {
    speechSegmentsContinuousPlaybackActive_ = active;
  }

 Q_SIGNALS:
  void currentPlaybackDurationChanged(double seconds);
  void isStreamingPlaybackActiveChanged(bool active);

 private:
  double currentPlaybackDuration_ = 0;
  bool isStreamingPlaybackActive_ = false;
  QString playerTitle_;
  PlaybackStateKind playbackState_ = PlaybackStateKind::idle;
  QString playbackFailureMessage_;
  std::optional<PlaybackSource> currentPlaybackSource_;
  std::optional<QString> currentPlaybackPath_;
  bool speechSegmentsContinuousPlaybackActive_ = false;
};

class RecordingMeterModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const QList<double>& levels() const { return levels_; }
  void setLevels(QList<double> levels);

 Q_SIGNALS:
  void levelsChanged(const QList<double>& levels);

 private:
  QList<double> levels_;
};

class SpeechProgressDisplayModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const std::optional<double>& progress() const { return progress_; }
  void setProgress(std::optional<double> progress);

 Q_SIGNALS:
  void progressChanged(const std::optional<double>& progress);

 private:
  std::optional<double> progress_;
};

}  // namespace ondara::core
