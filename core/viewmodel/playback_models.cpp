#include "core/viewmodel/playback_models.hpp"

#include <utility>

namespace ondara::core {

PlaybackService::PlaybackService(QObject* parent)
    : QObject(parent), waveformGeneration_(QUuid::createUuid()) {}

void PlaybackService::setPlaybackProgress(double progress) {
  playbackProgress_ = progress;
  Q_EMIT playbackProgressChanged(progress);
}

void PlaybackService::setCurrentPlaybackTime(double seconds) {
  currentPlaybackTime_ = seconds;
  Q_EMIT currentPlaybackTimeChanged(seconds);
}

void PlaybackService::setPlaybackDuration(double seconds) {
  playbackDuration_ = seconds;
  Q_EMIT playbackDurationChanged(seconds);
}

void PlaybackService::setStreamingPlayback(bool streaming) {
  isStreamingPlayback_ = streaming;
  Q_EMIT isStreamingPlaybackChanged(streaming);
}

void PlaybackService::stop() {
  setStreamingPlayback(false);
  setPlaybackProgress(0);
  setCurrentPlaybackTime(0);
  setPlaybackDuration(0);
}

void PlaybackService::finishPlayback() {
  if (onPlaybackFinished) onPlaybackFinished();
}

void PlaybackDisplayModel::setProgress(double progress) {
  progress_ = progress;
  Q_EMIT progressChanged(progress);
}

void PlaybackDisplayModel::setCurrentTime(double seconds) {
  currentTime_ = seconds;
  Q_EMIT currentTimeChanged(seconds);
}

void PlaybackSessionModel::setCurrentPlaybackDuration(double seconds) {
  currentPlaybackDuration_ = seconds;
  Q_EMIT currentPlaybackDurationChanged(seconds);
}

void PlaybackSessionModel::setStreamingPlaybackActive(bool active) {
  isStreamingPlaybackActive_ = active;
  Q_EMIT isStreamingPlaybackActiveChanged(active);
}

void RecordingMeterModel::setLevels(QList<double> levels) {
  levels_ = std::move(levels);
  Q_EMIT levelsChanged(levels_);
}

void SpeechProgressDisplayModel::setProgress(std::optional<double> progress) {
  progress_ = progress;
  Q_EMIT progressChanged(progress_);
}

}  // namespace ondara::core
