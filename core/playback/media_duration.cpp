/*
 * Finds how long a media file plays, asking libsndfile for the header first and starting ffprobe
 * only when that fails. The cache stores results under a key that changes when the file does; its
 * asynchronous lookup measures in a concurrent task, while known only reads what is stored. The
 * opened-media lookup combines these, blocking for ffprobe only as a last resort.
 */
#include "core/playback/media_duration.hpp"

#include <sndfile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <chrono>
#include <cmath>

#include "core/playback/media_decode.hpp"
#include "core/support/child_process.hpp"
#include "core/support/concurrent_task.hpp"

namespace ondara::core {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{3000};

// The length libsndfile reads from the file's header; none for a format it does not open.
std::optional<double> soundFileDuration(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file) return std::nullopt;
  sf_close(file);
  // Guards the division below; 441000 frames at 44100 Hz give 10.0 seconds.
  if (info.samplerate <= 0) return std::nullopt;
  return static_cast<double>(info.frames) / info.samplerate;
}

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

// Stricter than measuredAudioDuration, which can return 0 for an empty sound file: here a zero or
// infinite length counts as none.
std::optional<double> MediaDurationCache::measure(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  const std::optional<double> seconds = measuredAudioDuration(path);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return seconds;
}

// None means either not measured yet or measured without a result; the two look the same to the
// caller.
std::optional<double> MediaDurationCache::known(const QString& path) const {
  const std::optional<QString> key = fileKey(path);
  if (!key) return std::nullopt;
  return known_.value(*key, std::nullopt);
}

QCoro::Task<std::optional<double>> MediaDurationCache::duration(QString path) {
  const std::optional<QString> key = fileKey(path);
  if (!key) co_return std::nullopt;
  if (const auto found = known_.constFind(*key); found != known_.constEnd()) co_return *found;
  auto secondsTask = runConcurrently([path] { return measure(path); });
  const std::optional<double> seconds = co_await secondsTask;
  // Failures are stored too, so an unreadable file is not probed again until its size or
  // modification time changes. The key dates from before the measurement, so a file rewritten
  // meanwhile is measured anew at the next call.
  known_.insert(*key, seconds);
  co_return seconds;
}

std::optional<double> measuredAudioDuration(const QString& path) {
  if (const std::optional<double> seconds = soundFileDuration(path)) return seconds;
  const std::optional<QString> ffprobe = executableOnPath(QStringLiteral("ffprobe"));
  if (!ffprobe || !QFile::exists(path)) return std::nullopt;
  ChildProcess probe(*ffprobe,
                     {QStringLiteral("-v"), QStringLiteral("error"),
                      QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                      QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path},
                     {true, false});
  if (!probe.start() || probe.wait(kProbeLimit) != 0) return std::nullopt;
  bool ok = false;
  const double seconds = QString::fromUtf8(probe.standardOutput()).trimmed().toDouble(&ok);
  // The arguments make ffprobe print the bare number, so "12.480000" gives 12.48. Text such as
  // "N/A" fails the conversion and gives none.
  return ok && seconds >= 0 ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> openedMediaDuration(const QString& path) {
  if (const std::optional<double> seconds = soundFileDuration(path)) return seconds;
  // Spares an ffprobe run when the cache has a length. A length measured below is returned but not
  // stored.
  if (const std::optional<double> seconds = MediaDurationCache::shared().known(path)) {
    return seconds;
  }
  return measuredAudioDuration(path);
}

}  // namespace ondara::core
