#include "core/playback/media_duration.hpp"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <cmath>

#include "core/playback/qt_audio_output.hpp"
#include "core/support/concurrent_task.hpp"

namespace ondara::core {
namespace {

// Path, size and modification time: a rewritten file is measured again.
std::optional<QString> fileKey(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) +
         QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace

MediaDurationCache& MediaDurationCache::shared() {
  static MediaDurationCache cache;
  return cache;
}

std::optional<double> MediaDurationCache::measure(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  const std::optional<double> seconds = measuredAudioDuration(path);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return seconds;
}

QCoro::Task<std::optional<double>> MediaDurationCache::duration(QString path) {
  const std::optional<QString> key = fileKey(path);
  if (!key) co_return std::nullopt;
  if (const auto found = known_.constFind(*key); found != known_.constEnd()) co_return *found;
  auto secondsTask = runConcurrently([path] { return measure(path); });
  const std::optional<double> seconds = co_await secondsTask;
  known_.insert(*key, seconds);
  co_return seconds;
}

}  // namespace ondara::core
