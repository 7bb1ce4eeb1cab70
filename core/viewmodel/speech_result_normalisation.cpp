// Every speech result gets an artifact record with a usable path and media type before it is
// stored, played or exported; engine segment items become the application's segment items.
#include <sndfile.h>

#include <QFile>

#include "core/engine_client/speech_segment_result.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {
namespace {

// The duration of an audio file that opens, none for one that does not.
std::optional<double> openedDuration(const QUrl& url) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(url.toLocalFile()).constData(), SFM_READ, &info);
  if (!file) return std::nullopt;
  sf_close(file);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

}  // namespace

SpeechResult AppViewModel::normalizedSpeechResult(const SpeechResult& result) {
  SpeechResult normalized = result;
  if (!normalized.artifact.path) normalized.artifact.path = result.audioURL.toLocalFile();
  if (!normalized.artifact.mediaType) normalized.artifact.mediaType = QStringLiteral("audio/wav");
  normalized.artifact.sampleRate.reset();
  return normalized;
}

SpeechSegmentResultItem AppViewModel::speechSegmentResultItem(
    const SpeechSegmentResultItemResponse& item) {
  SpeechSegmentResultItem converted = speechSegmentResultItemOf(item);
  if (converted.playbackRange) {
    // The range's own length, never negative; the engine's duration is not used.
    const double length =
        converted.playbackRange->endSeconds - converted.playbackRange->startSeconds;
    converted.playbackRange->durationSeconds = length >= 0 ? length : 0;
  }
  return converted;
}

void AppViewModel::preparePlayer(const QUrl& url, const std::optional<QUrl>& playbackURL,
                                 const std::optional<ArtifactSnapshot>& artifact,
                                 bool /*loadsWaveform*/) {
  playbackService_.stop();
  const std::optional<double> duration = openedDuration(playbackURL.value_or(url));
  const QString path = artifact && artifact->path ? *artifact->path : url.toLocalFile();
  if (duration) {
    playbackSession_.setPlaybackState(PlaybackStateKind::ready);
    playbackSession_.setCurrentPlaybackDuration(
        artifact && artifact->durationSeconds ? *artifact->durationSeconds : *duration);
  } else {
    playbackSession_.setPlaybackState(
        PlaybackStateKind::failed,
        QStringLiteral("Generated WAV could not be loaded for playback."));
    playbackSession_.setCurrentPlaybackDuration(0);
  }
  playbackSession_.setCurrentPlaybackPath(path);
}

}  // namespace ondara::core
