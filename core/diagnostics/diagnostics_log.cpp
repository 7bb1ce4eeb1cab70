#include "core/diagnostics/diagnostics_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <stdexcept>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

RuntimeDiagnosticsLogger::Observer& observer() {
  static RuntimeDiagnosticsLogger::Observer current;
  return current;
}

UniqueFd openForAppend(const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {};
  return UniqueFd(::open(QFile::encodeName(path).constData(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

QString RuntimeDiagnosticsLogger::timestamp() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString RuntimeDiagnosticsLogger::appLogPath() { return logsFolder() + "/app.log"; }

QString RuntimeDiagnosticsLogger::sidecarLogPath() { return logsFolder() + "/sidecar.log"; }

void RuntimeDiagnosticsLogger::logAppEvent(const QString& event, const Metadata& metadata) {
  QString line = "[" + timestamp() + "] " + event;
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    line += " " + it.key() + "=" + it.value();
  }
  line += "\n";
  std::lock_guard lock(logMutex());
  if (observer()) observer()(event, metadata);
  if (UniqueFd fd = openForAppend(appLogPath())) writeAll(fd.get(), line.toUtf8());
}

UniqueFd RuntimeDiagnosticsLogger::makeSidecarLogHandle() {
  UniqueFd fd = openForAppend(sidecarLogPath());
  if (!fd) throw std::runtime_error("cannot open the engine log sink");
  const QString banner = "\n[" + timestamp() + "] --- sidecar session started ---\n";
  if (!writeAll(fd.get(), banner.toUtf8())) {
    throw std::runtime_error("cannot write the engine log sink");
  }
  return fd;
}

void RuntimeDiagnosticsLogger::setObserver(Observer next) {
  std::lock_guard lock(logMutex());
  observer() = std::move(next);
}

}  // namespace ondara::core
