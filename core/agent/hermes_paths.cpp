/*
 * Finds the Hermes folder from HERMES_HOME or the user's home by working on the path text alone.
 */
#include "core/agent/hermes_paths.hpp"

#include <QDir>

namespace ondara::core {

QString expandTilde(const QString& path, const QString& home) {
  if (path == QLatin1String("~")) return QDir::cleanPath(home);
  // A form such as "~other/x" matches neither test and comes back unchanged.
  if (path.startsWith(QLatin1String("~/")))
    return QDir::cleanPath(home + QLatin1Char('/') + path.mid(2));
  return path;
}

QString OndaraHermesPaths::homeDirectory(const QString& userHome, const Environment& environment) {
  const QString value = environment.value(QStringLiteral("HERMES_HOME")).trimmed();
  if (value.isEmpty()) return QDir::cleanPath(userHome + QStringLiteral("/.hermes"));
  return QDir::cleanPath(expandTilde(value, userHome));
}

}  // namespace ondara::core
