#pragma once
// The playable length of media files, measured off the main thread (libsndfile, else ffprobe)
// and remembered by path, size and modification time. Remembered because a measurement by
// ffprobe starts a process: callers that ask at every progress update would start one each time.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <optional>

namespace ondara::core {

class MediaDurationCache {
 public:
  // The process-wide cache of the main thread.
  static MediaDurationCache& shared();

  // Seconds when the file is readable and its length finite and above 0; else none. Main
  // thread only; the measuring runs on the thread pool.
  QCoro::Task<std::optional<double>> duration(QString path);
  // The blocking measurement behind it.
  static std::optional<double> measure(const QString& path);
  // What duration() measured for the file as it is now; none when it measured nothing of it or
  // nothing above 0. Main thread only.
  std::optional<double> known(const QString& path) const;

 private:
  QHash<QString, std::optional<double>> known_;
};

// A file's duration in seconds: libsndfile, else ffprobe with a short time limit. Blocks while
// ffprobe runs.
std::optional<double> measuredAudioDuration(const QString& path);

// The duration a player opens a file with, on the main thread: libsndfile, else what the shared
// cache measured off the main thread (the workspaces measure a chosen source when it is picked),
// else measuredAudioDuration. A player must know its file's length when it opens it, so a file
// nothing measured before still waits for ffprobe.
std::optional<double> openedMediaDuration(const QString& path);

}  // namespace ondara::core
