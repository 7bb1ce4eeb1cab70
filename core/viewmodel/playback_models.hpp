#pragma once
// The shared player's observable parts as the view model holds them: the session model (what is
// loaded, in which state), the display model (position), the recording level meters and the
// speech progress display. Every setter announces the new value, equal or not, through the
// field's signal and then changed(); the speech progress display announces a change before it
// (objectWillChange()) and the new value after it (progressChanged()).

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "core/api/speech_requests.hpp"
#include "core/playback/playback_service.hpp"

namespace ondara::core {

// The state of the session; `failed` carries the message the user sees.
struct PlaybackState {
  enum class Kind { idle, ready, playing, failed };
  Kind kind = Kind::idle;
  QString message;

  static PlaybackState idle() { return {Kind::idle, {}}; }
  static PlaybackState ready() { return {Kind::ready, {}}; }
  static PlaybackState playing() { return {Kind::playing, {}}; }
  static PlaybackState failed(QString message) { return {Kind::failed, std::move(message)}; }

  bool isPlaying() const { return kind == Kind::playing; }
  bool isFailed() const { return kind == Kind::failed; }
  bool operator==(const PlaybackState& other) const {
    return kind == other.kind && (kind != Kind::failed || message == other.message);
  }
};

// Which kind of item the session plays; three kinds carry the item's identity (for
// audioArtifact the file path).
struct PlaybackSource {
  enum class Kind {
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
  Kind kind = Kind::speechGeneration;
  QString identity;

  static PlaybackSource transcriptionHistorySource(QString id) {
    return {Kind::transcriptionHistorySource, std::move(id)};
  }
  static PlaybackSource voiceAssetPreview(QString id) {
    return {Kind::voiceAssetPreview, std::move(id)};
  }
  static PlaybackSource audioArtifact(QString path) {
    return {Kind::audioArtifact, std::move(path)};
  }
  // The six kinds without an identity, as values.
  static const PlaybackSource speechGeneration;
  static const PlaybackSource transcriptionSource;
  static const PlaybackSource voiceDesignPreview;
  static const PlaybackSource voiceCloneReference;
  static const PlaybackSource voiceSwapSource;
  static const PlaybackSource voiceSwap;

  bool carriesIdentity() const {
    return kind == Kind::transcriptionHistorySource || kind == Kind::voiceAssetPreview ||
           kind == Kind::audioArtifact;
  }
  bool operator==(const PlaybackSource& other) const {
    return kind == other.kind && (!carriesIdentity() || identity == other.identity);
  }
};

inline const PlaybackSource PlaybackSource::speechGeneration{Kind::speechGeneration, {}};
inline const PlaybackSource PlaybackSource::transcriptionSource{Kind::transcriptionSource, {}};
inline const PlaybackSource PlaybackSource::voiceDesignPreview{Kind::voiceDesignPreview, {}};
inline const PlaybackSource PlaybackSource::voiceCloneReference{Kind::voiceCloneReference, {}};
inline const PlaybackSource PlaybackSource::voiceSwapSource{Kind::voiceSwapSource, {}};
inline const PlaybackSource PlaybackSource::voiceSwap{Kind::voiceSwap, {}};

// What is loaded and in which state. The view model writes it; screens read it.
class PlaybackSessionModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const QString& playerTitle() const { return playerTitle_; }
  const PlaybackState& playbackState() const { return playbackState_; }
  const std::optional<PlaybackSource>& currentPlaybackSource() const {
    return currentPlaybackSource_;
  }
  const std::optional<QString>& activeSpeechSegmentPlaybackID() const {
    return activeSpeechSegmentPlaybackID_;
  }
  const std::optional<SpeechSegmentResult>& activeSpeechSegmentPlaybackSegments() const {
    return activeSpeechSegmentPlaybackSegments_;
  }
  double currentPlaybackDuration() const { return currentPlaybackDuration_; }
  const std::optional<QString>& currentPlaybackPath() const { return currentPlaybackPath_; }
  const QList<double>& playbackWaveformSamples() const { return playbackWaveformSamples_; }
  bool isStreamingPlaybackActive() const { return isStreamingPlaybackActive_; }
  double playbackVolume() const { return playbackVolume_; }
  bool speechSegmentsContinuousPlaybackActive() const {
    return speechSegmentsContinuousPlaybackActive_;
  }

  void setPlayerTitle(QString title);
  void setPlaybackState(PlaybackState state);
  void setCurrentPlaybackSource(std::optional<PlaybackSource> source);
  void setActiveSpeechSegmentPlaybackID(std::optional<QString> id);
  void setActiveSpeechSegmentPlaybackSegments(std::optional<SpeechSegmentResult> segments);
  void setCurrentPlaybackDuration(double seconds);
  void setCurrentPlaybackPath(std::optional<QString> path);
  void setPlaybackWaveformSamples(QList<double> samples);
  void setStreamingPlaybackActive(bool active);
  void setPlaybackVolume(double volume);
  void setSpeechSegmentsContinuousPlaybackActive(bool active);

  // Every field back to its initial value except the volume.
  void reset();

 Q_SIGNALS:
  void playerTitleChanged(const QString& title);
  void playbackStateChanged(const ondara::core::PlaybackState& state);
  void currentPlaybackSourceChanged(const std::optional<ondara::core::PlaybackSource>& source);
  void activeSpeechSegmentPlaybackIDChanged(const std::optional<QString>& id);
  void activeSpeechSegmentPlaybackSegmentsChanged();
  void currentPlaybackDurationChanged(double seconds);
  void currentPlaybackPathChanged(const std::optional<QString>& path);
  void playbackWaveformSamplesChanged(const QList<double>& samples);
  void isStreamingPlaybackActiveChanged(bool active);
  void playbackVolumeChanged(double volume);
  void speechSegmentsContinuousPlaybackActiveChanged(bool active);
  // After any field's own signal.
  void changed();

 private:
  QString playerTitle_;
  PlaybackState playbackState_;
  std::optional<PlaybackSource> currentPlaybackSource_;
  std::optional<QString> activeSpeechSegmentPlaybackID_;
  std::optional<SpeechSegmentResult> activeSpeechSegmentPlaybackSegments_;
  double currentPlaybackDuration_ = 0;
  std::optional<QString> currentPlaybackPath_;
  QList<double> playbackWaveformSamples_;
  bool isStreamingPlaybackActive_ = false;
  double playbackVolume_ = 1.0;
  bool speechSegmentsContinuousPlaybackActive_ = false;
};

// The two values that change on every progress tick.
class PlaybackDisplayModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  double progress() const { return progress_; }
  double currentTime() const { return currentTime_; }
  void setProgress(double progress);
  void setCurrentTime(double seconds);
  // Progress, then time, from the service (after a seek).
  void update(const PlaybackService& service);

 Q_SIGNALS:
  void progressChanged(double progress);
  void currentTimeChanged(double seconds);

 private:
  double progress_ = 0;
  double currentTime_ = 0;
};

// Recent input levels (0 silence ... 1 full scale), oldest first.
class RecordingMeterModel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The levels a recording's meter keeps, and how often the recording reads one (about 30 a
  // second, in the whole milliseconds the clock and Qt's timers count).
  static constexpr qint64 kLevelCount = 75;
  static constexpr std::chrono::milliseconds kSampleInterval{33};

  const QList<double>& levels() const { return levels_; }
  // Appends, then drops the oldest values beyond `maximumCount`.
  void appendLevel(double level, qint64 maximumCount);
  // Empties the list; an empty list is left alone (no notification).
  void reset();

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
  // Before every set, while progress() still gives the old value.
  void objectWillChange();
  void progressChanged(const std::optional<double>& progress);

 private:
  std::optional<double> progress_;
};

}  // namespace ondara::core
