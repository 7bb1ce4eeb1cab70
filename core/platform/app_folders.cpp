#include "core/platform/app_folders.hpp"

#include <QDir>
#include <QString>
#include <cstdlib>

namespace ondara::core {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else home/`fallback`.
QString xdgBase(const char* variable, const char* fallback) {
  const QString value = QString::fromLocal8Bit(std::getenv(variable));
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir(homeFolder()).filePath(QString::fromLatin1(fallback));
}

}  // namespace

QString homeFolder() {
  const QString home = QString::fromLocal8Bit(std::getenv("HOME"));
  return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

QString appSupportFolder() { return xdgBase("XDG_DATA_HOME", ".local/share") + "/Ondara"; }

QString logsFolder() { return appSupportFolder() + "/logs"; }

QString artifactsFolder() { return appSupportFolder() + "/artifacts"; }

QString voicesFolder() { return appSupportFolder() + "/voices"; }

QString stateFolder() { return appSupportFolder() + "/state"; }

QString runtimeFolder() { return appSupportFolder() + "/runtime"; }

QString factoryStagingFolder() { return appSupportFolder() + "/factory-staging"; }

QString modelCacheFolder() { return appSupportFolder() + "/models/hf-cache"; }

QString ondaraCachesFolder() { return userCachesFolder() + "/Ondara"; }

QString userCachesFolder() { return xdgBase("XDG_CACHE_HOME", ".cache"); }

QString configFolder() { return xdgBase("XDG_CONFIG_HOME", ".config") + "/Ondara"; }

QString expandTilde(const QString& path) {
  if (path == "~") return homeFolder();
  if (path.startsWith("~/")) return homeFolder() + path.mid(1);
  return path;
}

}  // namespace ondara::core
