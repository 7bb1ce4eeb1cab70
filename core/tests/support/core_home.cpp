/*
 * Points the process at a temporary home through environment variables and puts the old values
 * back at the end. The first change of a variable records its earlier value, and the destructor
 * replays these records before the folder itself is deleted. The environment is shared by the
 * whole process, so homes that overlap in time must end in reverse order.
 */
#include "support/core_home.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_control/process_tools.hpp"

namespace ondara::core::test {

CoreHome::CoreHome() {
  setEnv("HOME", dir_.path());
  setEnv("XDG_DATA_HOME", dir_.filePath(".local/share"));
  setEnv("XDG_CACHE_HOME", dir_.filePath(".cache"));
  setEnv("XDG_CONFIG_HOME", dir_.filePath(".config"));
  RuntimeDiagnosticsLogger::resetLocationsForTesting();
  process_tools::removePIDFile();
}

CoreHome::~CoreHome() {
  process_tools::removePIDFile();
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  RuntimeDiagnosticsLogger::resetLocationsForTesting();
}

void CoreHome::setEnv(const char* name, const QString& value) {
  // Only the first call saves: a variable changed from a to b and then to c still goes back to a.
  // An empty optional means it was unset, which differs from set but empty.
  if (!saved_.count(name)) {
    const char* previous = std::getenv(name);
    saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
  }
  ::setenv(name, value.toLocal8Bit().constData(), 1);
  RuntimeDiagnosticsLogger::resetLocationsForTesting();
}

void CoreHome::write(const QString& relative, const QByteArray& bytes) const {
  const QString target = dir_.filePath(relative);
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile file(target);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

void pinPIDFile(const QString& folder) {
  const std::optional<QByteArray> saved =
      qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME"))
                                                 : std::nullopt;
  qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
  (void)process_tools::pidFilePath();
  if (saved) {
    qputenv("XDG_DATA_HOME", *saved);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
}

}  // namespace ondara::core::test
