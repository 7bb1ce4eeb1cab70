#include "core/platform/app_folders.hpp"

#include <pwd.h>

#include <QDir>
#include <QString>
#include <cstdlib>
#include <vector>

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
  if (!path.startsWith('~')) return path;
  // "~name" or "~name/…": that user's home folder; an unknown user leaves the path as it is.
  const qsizetype slash = path.indexOf('/');
  const QByteArray name = path.mid(1, slash < 0 ? -1 : slash - 1).toLocal8Bit();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return path;
  }
  const QString home = QString::fromLocal8Bit(found->pw_dir);
  return slash < 0 ? home : home + path.mid(slash);
}

}  // namespace ondara::core
