/*
 * Stores new values in the observable models and emits their signals within the same call, so a
 * getter already returns the new value when its change signal arrives. Session setters share one
 * shape: assign, emit the field's own signal, then emit changed(), and reset() runs through those
 * same setters. The display model pulls its two values from a PlaybackService, while the meter
 * model keeps a bounded window of levels.
 */
#include "core/viewmodel/playback_models.hpp"

#include <utility>

namespace ondara::core {

// The signal passes the member, not the parameter, because `value` has been moved from by then.
// The macro fits only fields whose signal takes the field's value.
#define ONDARA_SESSION_SETTER(Setter, field, Signal, Type) \
  void PlaybackSessionModel::Setter(Type value) {          \
    field = std::move(value);                              \
    Q_EMIT Signal(field);                                  \
    Q_EMIT changed();                                      \
  }

ONDARA_SESSION_SETTER(setPlayerTitle, playerTitle_, playerTitleChanged, QString)
ONDARA_SESSION_SETTER(setPlaybackState, playbackState_, playbackStateChanged, PlaybackState)
ONDARA_SESSION_SETTER(setCurrentPlaybackSource, currentPlaybackSource_,
                      currentPlaybackSourceChanged, std::optional<PlaybackSource>)
ONDARA_SESSION_SETTER(setActiveSpeechSegmentPlaybackID, activeSpeechSegmentPlaybackID_,
                      activeSpeechSegmentPlaybackIDChanged, std::optional<QString>)
ONDARA_SESSION_SETTER(setCurrentPlaybackDuration, currentPlaybackDuration_,
                      currentPlaybackDurationChanged, double)
ONDARA_SESSION_SETTER(setCurrentPlaybackPath, currentPlaybackPath_, currentPlaybackPathChanged,
                      std::optional<QString>)
ONDARA_SESSION_SETTER(setPlaybackWaveformSamples, playbackWaveformSamples_,
                      playbackWaveformSamplesChanged, QList<double>)
ONDARA_SESSION_SETTER(setStreamingPlaybackActive, isStreamingPlaybackActive_,
                      isStreamingPlaybackActiveChanged, bool)
ONDARA_SESSION_SETTER(setPlaybackVolume, playbackVolume_, playbackVolumeChanged, double)
ONDARA_SESSION_SETTER(setSpeechSegmentsContinuousPlaybackActive,
                      speechSegmentsContinuousPlaybackActive_,
                      speechSegmentsContinuousPlaybackActiveChanged, bool)

#undef ONDARA_SESSION_SETTER

void PlaybackSessionModel::setActiveSpeechSegmentPlaybackSegments(
    std::optional<SpeechSegmentResult> segments) {
  // The macro does not fit this field, as its signal takes no argument; listeners read the
  // segments back through the getter.
  activeSpeechSegmentPlaybackSegments_ = std::move(segments);
  Q_EMIT activeSpeechSegmentPlaybackSegmentsChanged();
  Q_EMIT changed();
}

// Each call notifies on its own, so changed() fires ten times and listeners see half-reset states:
// at the first one the title is empty while the old source is still set.
void PlaybackSessionModel::reset() {
  setPlayerTitle(QString());
  setPlaybackState(PlaybackState::idle());
  setCurrentPlaybackSource(std::nullopt);
  setActiveSpeechSegmentPlaybackID(std::nullopt);
  setActiveSpeechSegmentPlaybackSegments(std::nullopt);
  setCurrentPlaybackDuration(0);
  setCurrentPlaybackPath(std::nullopt);
  setPlaybackWaveformSamples({});
  setStreamingPlaybackActive(false);
  setSpeechSegmentsContinuousPlaybackActive(false);
}

void PlaybackDisplayModel::setProgress(double progress) {
  progress_ = progress;
  Q_EMIT progressChanged(progress);
}

void PlaybackDisplayModel::setCurrentTime(double seconds) {
  currentTime_ = seconds;
  Q_EMIT currentTimeChanged(seconds);
}

void PlaybackDisplayModel::update(const PlaybackService& service) {
  // During progressChanged, currentTime() still returns the previous time.
  setProgress(service.playbackProgress());
  setCurrentTime(service.currentPlaybackTime());
}

void RecordingMeterModel::appendLevel(double level, qint64 maximumCount) {
  levels_.push_back(level);
  // A negative maximum counts as 0, which empties the list and still emits.
  const qint64 keep = std::max<qint64>(maximumCount, 0);
  // With a maximum of 3 and three levels held, the append makes four and remove(0, 1) drops the
  // oldest.
  if (levels_.size() > keep) levels_.remove(0, levels_.size() - keep);
  Q_EMIT levelsChanged(levels_);
}

void RecordingMeterModel::reset() {
  if (levels_.isEmpty()) return;
  levels_.clear();
  Q_EMIT levelsChanged(levels_);
}

void SpeechProgressDisplayModel::setProgress(std::optional<double> progress) {
  Q_EMIT objectWillChange();
  progress_ = progress;
  Q_EMIT progressChanged(progress_);
}

}  // namespace ondara::core
