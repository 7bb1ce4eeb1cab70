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

 private:
  QHash<QString, std::optional<double>> known_;
};

}  // namespace ondara::core
