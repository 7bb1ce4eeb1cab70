#include "core/platform/app_folders.hpp"

#include <pwd.h>

#include <unicode/uchar.h>

#include <QDir>
#include <QString>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ondara::core {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else home/`fallback`.
QString xdgBase(const char* variable, const char* fallback) {
  const QString value = QString::fromLocal8Bit(std::getenv(variable));
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir(homeFolder()).filePath(QString::fromLatin1(fallback));
}

// The engine's white space: the Unicode White_Space property and U+001C to U+001F.
bool isEngineSpace(QChar unit) {
  const char16_t code = unit.unicode();
  return (code >= 0x1C && code <= 0x1F) || u_hasBinaryProperty(code, UCHAR_WHITE_SPACE);
}

// A folder variable as the engine reads it: trimmed, none when blank, a leading "~" or "~/"
// for the home folder.
std::optional<QString> engineFolderOverride(const char* variable) {
  const QString value = QString::fromLocal8Bit(std::getenv(variable));
  qsizetype begin = 0;
  qsizetype end = value.size();
  while (begin < end && isEngineSpace(value.at(begin))) ++begin;
  while (end > begin && isEngineSpace(value.at(end - 1))) --end;
  if (begin == end) return std::nullopt;
  const QString folder = value.mid(begin, end - begin);
  if (folder == "~") return homeFolder();
  if (folder.startsWith("~/")) return QDir(homeFolder()).filePath(folder.mid(2));
  return folder;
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

// The engine inherits ONDARA_MODEL_CACHE_ROOT from this process and keeps its models there.
QString modelCacheFolder() {
  return engineFolderOverride("ONDARA_MODEL_CACHE_ROOT")
      .value_or(homeFolder() + "/.ondara/models/hf-cache");
}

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
