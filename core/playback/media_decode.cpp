/*
 * Turns a media file into a cached WAV by running ffmpeg and blocks until that is done. The WAV's
 * name is derived from the source's identity, so an unchanged source is found again without
 * decoding. A new decode writes to a partial file and renames it only when complete, while a
 * second thread watches the cancel flag and ends the child. Both files are marked as in use first,
 * which keeps cache trimming away from them.
 */
#include "core/playback/media_decode.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/support/child_process.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// How often a running decode looks at its cancel flag, and how long ffmpeg gets to end on
// SIGTERM before SIGKILL.
constexpr auto kCancelPoll = 20ms;
constexpr auto kEndGrace = 200ms;

bool isSet(const std::atomic<bool>* flag) { return flag && flag->load(std::memory_order_relaxed); }

// Runs the started decoder to its exit, ending it as soon as `cancelled` is set; its status.
int waitUnlessCancelled(ChildProcess& decoder, const std::atomic<bool>* cancelled) {
  // Without a flag there is nothing to watch, so no thread is started.
  if (!cancelled) return decoder.wait();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      if (isSet(cancelled)) {
        lock.unlock();
        decoder.endAndWait(kEndGrace);
        return;
      }
      // Wakes at the notification below, so a decode that ends normally does not sit out the rest
      // of the poll interval.
      finished.wait_for(lock, kCancelPoll);
    }
  });
  const int status = decoder.wait();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  // The watcher refers to this function's locals, so it must have ended before they go.
  watcher.join();
  return status;
}

}  // namespace

std::optional<QString> executableOnPath(const QString& name) {
  const QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
  for (const QString& folder : folders) {
    // Relative and empty entries are skipped: with "/usr/bin::tools" only /usr/bin is searched.
    if (!folder.startsWith(QLatin1Char('/'))) continue;
    const QString candidate = folder + QLatin1Char('/') + name;
    if (ChildProcess::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<DecodedMediaUse> decodedWavForMedia(const QString& path,
                                                  const std::atomic<bool>* cancelled) {
  const QFileInfo source(path);
  if (!source.isFile() || isSet(cancelled)) return std::nullopt;
  const std::optional<QString> ffmpeg = executableOnPath(QStringLiteral("ffmpeg"));
  if (!ffmpeg) return std::nullopt;
  const QString folder = decodedMediaFolder();
  if (!QDir().mkpath(folder)) return std::nullopt;
  // An edited source gets a new name; its earlier WAV stays until the cache is trimmed or cleared.
  const QByteArray identity = QFile::encodeName(source.absoluteFilePath()) + '|' +
                              QByteArray::number(source.size()) + '|' +
                              QByteArray::number(source.lastModified().toMSecsSinceEpoch());
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
  // Taken before the look-up: a trim never removes a file found here.
  DecodedMediaUse target(folder + QLatin1Char('/') + name + QStringLiteral(".wav"));
  if (QFileInfo::exists(target.path())) {
    markDecodedMediaUsed(target.path());
    return target;
  }
  const DecodedMediaUse partial(folder + QLatin1Char('/') + partialDecodedMediaName(name));
  ChildProcess decoder(
      *ffmpeg,
      {QStringLiteral("-nostdin"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
       QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), path,
       QStringLiteral("-vn"), QStringLiteral("-map"), QStringLiteral("0:a:0"),
       QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
       QStringLiteral("wav"), partial.path()},
      {false, true});
  // The flag is read once more because a cancel can arrive just as ffmpeg exits with 0.
  const bool decoded =
      decoder.start() && waitUnlessCancelled(decoder, cancelled) == 0 && !isSet(cancelled);
  // QFile::rename does not overwrite. When another decode of the same source finished first, the
  // rename fails, this partial file is removed and the other's WAV is returned.
  if (!decoded || !QFile::rename(partial.path(), target.path())) {
    QFile::remove(partial.path());
    if (!decoded || !QFileInfo::exists(target.path())) return std::nullopt;
  }
  // The new WAV is still held by target, so it survives this trim even when it alone exceeds the
  // cap.
  trimDecodedMediaCache();
  return target;
}

}  // namespace ondara::core
