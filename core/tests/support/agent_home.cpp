/*
 * Builds a throwaway home folder and an environment map that points into it, for running agent
 * tools away from the user's own files. All relative paths are resolved against one canonical
 * root, and guard() checks writes and new folders against it. Scripts go into bin, which stands
 * first on the map's PATH and so wins over a system program of the same name.
 */
#include "agent_home.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/support/atomic_file.hpp"

namespace ondara::core::test {

// The mask belongs to the whole process, so the old one is kept for the destructor to restore.
AgentHome::AgentHome() : previousMask_(::umask(022)) {
  // Resolves links in the temporary path, so that it matches what a tool reports as its real
  // location.
  root_ = QFileInfo(dir_.path()).canonicalFilePath();
  for (const char* folder : {"bin", "tmp", ".config", ".local/share", ".local/state", ".cache"}) {
    makeFolder(QString::fromLatin1(folder));
  }
  environment_ = {
      {QStringLiteral("HOME"), root_},
      {QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral(".config"))},
      {QStringLiteral("XDG_DATA_HOME"), file(QStringLiteral(".local/share"))},
      {QStringLiteral("XDG_STATE_HOME"), file(QStringLiteral(".local/state"))},
      {QStringLiteral("XDG_CACHE_HOME"), file(QStringLiteral(".cache"))},
      {QStringLiteral("XDG_DATA_DIRS"), file(QStringLiteral("share"))},
      {QStringLiteral("TMPDIR"), file(QStringLiteral("tmp"))},
      {QStringLiteral("PATH"), file(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin")},
  };
}

const QByteArray& fakeCodexScript() {
  // Calls are logged before the mode is looked at, so hanging and failing ones leave a trace too.
  // For "mcp add ondara --env A=1 -- cmd", shift 3 leaves "--env A=1 -- cmd", the loop takes the
  // pair, the next shift drops "--", and cmd is stored.
  static const QByteArray script = R"(#!/bin/sh
log="$FAKE_CODEX_LOG"
printf '%s\n' "$*" >> "$log"
env > "$log.env"
cfg="$CODEX_HOME/config.toml"
[ "$FAKE_CODEX_MODE" = hang ] && exec sleep 600
[ "$FAKE_CODEX_MODE" = fail ] && exit 3
case "$1 $2" in
  "mcp list") if [ -s "$cfg" ]; then cat "$cfg"; else echo '[]'; fi ;;
  "mcp add")
    shift 3; envs=""
    while [ "$1" = "--env" ]; do
      k=${2%%=*}; v=${2#*=}; envs="$envs${envs:+,}\"$k\":\"$v\""; shift 2
    done
    shift
    printf '[{"name":"ondara","enabled":true,"transport":{"type":"stdio","command":"%s","args":[],"env":{%s}}}]\n' "$1" "$envs" > "$cfg" ;;
  "mcp remove") echo '[]' > "$cfg" ;;
esac
)";
  return script;
}

AgentHome::~AgentHome() { ::umask(previousMask_); }

QString AgentHome::file(const QString& relative) const {
  return QDir::cleanPath(root_ + QLatin1Char('/') + relative);
}

Environment AgentHome::with(const QString& name, const QString& value) const {
  Environment copy = environment_;
  // Null and empty differ: an empty value keeps the variable, set to nothing.
  if (value.isNull()) {
    copy.remove(name);
  } else {
    copy.insert(name, value);
  }
  return copy;
}

void AgentHome::write(const QString& relative, const QByteArray& bytes, mode_t mode) const {
  const QString path = file(relative);
  if (!guard(path)) return;
  QDir().mkpath(QFileInfo(path).absolutePath());
  writeAtomicFile(path, bytes, mode);
  ::chmod(QFile::encodeName(path).constData(), mode);
}

QByteArray AgentHome::read(const QString& relative) const {
  QFile in(file(relative));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return in.readAll();
}

void AgentHome::makeFolder(const QString& relative) const {
  const QString path = file(relative);
  if (guard(path)) QDir().mkpath(path);
}

void AgentHome::writeCommand(const QString& name, const QByteArray& script) const {
  write(QStringLiteral("bin/") + name, script, 0755);
}

bool AgentHome::guard(const QString& path) const {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The added slash keeps a sibling such as "/tmp/home2" from passing as part of "/tmp/home".
  const bool inside = clean == root_ || clean.startsWith(root_ + QLatin1Char('/'));
  if (!inside) {
    ADD_FAILURE() << "path outside the temporary home: " << path.toStdString();
  }
  return inside;
}

mode_t fileMode(const QString& path) {
  struct stat info {};
  // lstat reads a link's own bits, not its target's.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace ondara::core::test
