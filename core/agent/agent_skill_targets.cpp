/*
 * Answers, for an agent tool, what it is called, where its skills live and whether it seems to be
 * present. The fixed facts sit in one table indexed by the enum value, and the name, logo and note
 * getters read straight from it. Folder questions start from the table's relative path, which a
 * granted configuration folder, CODEX_HOME or HERMES_HOME can override. Presence is probed through
 * desktop entries, commands and non-empty folders. No result is kept between calls, so each call
 * looks at the disk and the given environment afresh.
 */
#include "core/agent/agent_skill_targets.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "core/agent/hermes_paths.hpp"
#include "core/platform/app_folders.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core::agent_targets {
namespace {

using T = OndaraAgentSkillTarget;

// The texts point at string literals, so rows own nothing. skillsRoot is relative to the home
// folder, and a null note means the target has none.
struct Row {
  T target;
  const char* raw;
  const char* display;
  const char* logo;
  const char* extension;
  const char* skillsRoot;
  const char* note;
};

// Rows must stand in the order of the enum, because row() uses the enum value as the index: codex
// has the value 2 and so reads the third row. A target added at different places in the two would
// shift names and folders without a compile error.
const Row kRows[] = {
    {T::cursor, "cursor", "Cursor", "cursor", "png", ".cursor/skills", nullptr},
    {T::claudeCode, "claudeCode", "Claude Code", "claude", "png", ".claude/skills", nullptr},
    {T::codex, "codex", "Codex", "codex", "png", ".codex/skills",
     "Uses $CODEX_HOME/skills when CODEX_HOME is set (default ~/.codex/skills)."},
    {T::openCode, "openCode", "OpenCode", "opencode", "png", ".config/opencode/skills", nullptr},
    {T::openClaw, "openClaw", "OpenClaw", "openclaw", "svg", ".openclaw/skills",
     "Matches openclaw skills install --global (managed local skills)."},
    {T::hermesAgent, "hermesAgent", "Hermes Agent", "hermes", "svg", ".hermes/skills",
     "Uses $HERMES_HOME/skills (default ~/.hermes/skills); optional external_dirs are not used by "
     "one-click install."},
    {T::pi, "pi", "Pi", "pi", "svg", ".pi/agent/skills", nullptr},
    {T::sharedAgents, "sharedAgents", "Shared (.agents)", "shared-agents", "svg", ".agents/skills",
     "Shared by OpenCode, OpenClaw, Pi, Codex, and other Agent Skills-compatible tools."},
};

const Row& row(T target) { return kRows[static_cast<int>(target)]; }

// cleanPath folds doubled slashes, so a folder with a trailing slash gives the same result:
// "/home/u/" and ".pi" become "/home/u/.pi".
QString join(const QString& folder, const QString& relative) {
  return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

// An existing folder with at least one entry that is not hidden.
bool isNonEmptyFolder(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir()) return false;
  // QDir::Hidden is not among the filters, so a folder that holds nothing but dot files counts as
  // empty.
  return !QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty();
}

// A desktop entry "<name>.desktop" (or in lower case) among the user's and the system's
// applications; the user's are in the current user's own home, not the home argument. Linux has
// no application bundles in /Applications: its installed applications are these entries.
bool hasApplication(const QString& name, const Environment& environment) {
  QStringList dataFolders;
  const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
  // An empty XDG_DATA_HOME is treated like an unset one.
  dataFolders << (dataHome.isEmpty() ? join(homeFolder(), QStringLiteral(".local/share"))
                                     : dataHome);
  QString dataDirs = environment.value(QStringLiteral("XDG_DATA_DIRS"));
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  // Empty parts are dropped, so "/a::/b" gives two folders; an empty one would make the lookup
  // start at "/applications/".
  dataFolders << dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& folder : dataFolders) {
    // File names are case-sensitive on Linux, so "Cursor" is tried as Cursor.desktop and then as
    // cursor.desktop.
    for (const QString& file : {name, name.toLower()}) {
      if (QFileInfo::exists(folder + QStringLiteral("/applications/") + file +
                            QStringLiteral(".desktop"))) {
        return true;
      }
    }
  }
  return false;
}

bool onMainThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  // Without an application object the answer is false, so hasCommand() then goes on to run
  // `which`.
  return application != nullptr && QThread::currentThread() == application->thread();
}

// An executable `command` in /opt/homebrew/bin, /usr/local/bin or the current user's own
// ~/.local/bin; else, off the main thread only, what /usr/bin/which finds. `which` runs with the
// caller's environment, which the application takes from its own process.
bool hasCommand(const QString& command, const Environment& environment) {
  const QStringList folders{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                            homeFolder() + QStringLiteral("/.local/bin")};
  for (const QString& folder : folders) {
    if (ChildProcess::isExecutableFile(folder + QLatin1Char('/') + command)) return true;
  }
  // Waiting for a child process here would stall the event loop. The price is that the answer
  // depends on the thread: a command found only through PATH is reported from a worker thread but
  // not from the main one.
  if (onMainThread()) return false;
  ChildProcess::Options options;
  options.captureStdout = true;
  options.captureStderr = true;
  options.environment = environment;
  ChildProcess which(QStringLiteral("/usr/bin/which"), {command}, std::move(options));
  // A non-zero status is how `which` says that it found nothing; a failed start is treated the
  // same way.
  if (!which.start() || which.wait() != 0) return false;
  // The output ends in a line break, which would make the path name a file that does not exist, so
  // it is trimmed before the check.
  const QString found = QString::fromUtf8(which.standardOutput()).trimmed();
  return !found.isEmpty() && ChildProcess::isExecutableFile(found);
}

// A CODEX_HOME of spaces alone comes back empty, which callers treat as not set.
QString trimmedCodexHome(const Environment& environment) {
  return environment.value(QStringLiteral("CODEX_HOME")).trimmed();
}

}  // namespace

const QList<T>& allCases() {
  static const QList<T> list{T::cursor,   T::claudeCode,  T::codex, T::openCode,
                             T::openClaw, T::hermesAgent, T::pi,    T::sharedAgents};
  return list;
}
// Holds the same eight targets as allCases() in another order, so a new target has to be added to
// both.
const QList<T>& installDisplayOrder() {
  static const QList<T> list{T::sharedAgents, T::openClaw, T::cursor, T::claudeCode,
                             T::codex,        T::openCode, T::pi,     T::hermesAgent};
  return list;
}
// This group, the primary one and the coding one together contain each target exactly once.
const QList<T>& sharedInstallTargets() {
  static const QList<T> list{T::sharedAgents};
  return list;
}
const QList<T>& primaryInstallTargets() {
  static const QList<T> list{T::openClaw, T::hermesAgent};
  return list;
}
const QList<T>& codingInstallTargets() {
  static const QList<T> list{T::cursor, T::claudeCode, T::codex, T::openCode, T::pi};
  return list;
}
// isRuntimeInstalled() spells out the same four targets for sharedAgents; the two lists need to
// change together.
const QList<T>& sharedSkillsConsumers() {
  static const QList<T> list{T::codex, T::openCode, T::openClaw, T::pi};
  return list;
}

QString rawValue(T target) { return QString::fromLatin1(row(target).raw); }

// The comparison is case-sensitive: "claudeCode" is found, "claudecode" gives nullopt.
std::optional<T> fromRawValue(const QString& raw) {
  for (const Row& r : kRows) {
    if (raw == QLatin1String(r.raw)) return r.target;
  }
  return std::nullopt;
}

QString displayName(T target) { return QString::fromUtf8(row(target).display); }
QString logoResourceBasename(T target) { return QString::fromLatin1(row(target).logo); }
QString logoResourceExtension(T target) { return QString::fromLatin1(row(target).extension); }
QString skillsRootDirectoryName(T target) { return QString::fromLatin1(row(target).skillsRoot); }
std::optional<QString> skillsPathNote(T target) {
  if (row(target).note == nullptr) return std::nullopt;
  return QString::fromUtf8(row(target).note);
}

bool supportsConfigurationDirectory(T target) {
  return target == T::cursor || target == T::hermesAgent;
}

QString skillsRootDirectory(T target, const QString& homeDirectory, const Environment& environment,
                            const std::optional<QString>& configurationDirectory) {
  // Tested first, so a granted folder wins over HERMES_HOME too. For the other targets it is
  // ignored and the rules below apply.
  if (configurationDirectory && supportsConfigurationDirectory(target)) {
    return join(*configurationDirectory, QStringLiteral("skills"));
  }
  if (target == T::codex) {
    const QString codexHome = trimmedCodexHome(environment);
    if (!codexHome.isEmpty()) {
      // With CODEX_HOME "~/cx" the result is cx/skills in homeFolder(), whatever homeDirectory
      // says.
      return join(expandTilde(codexHome, homeFolder()), QStringLiteral("skills"));
    }
  }
  if (target == T::hermesAgent) {
    // With HERMES_HOME unset and home "/home/u" this gives "/home/u/.hermes/skills", the same path
    // the table row would give.
    return join(OndaraHermesPaths::homeDirectory(homeDirectory, environment),
                QStringLiteral("skills"));
  }
  return join(homeDirectory, skillsRootDirectoryName(target));
}

QString destinationDirectory(T target, const QString& homeDirectory, const Environment& environment,
                             const std::optional<QString>& configurationDirectory) {
  return join(skillsRootDirectory(target, homeDirectory, environment, configurationDirectory),
              QStringLiteral("ondara"));
}

bool isRuntimeInstalled(T target, const QString& homeDirectory, const Environment& environment,
                        const std::optional<QString>& configurationDirectory,
                        bool includeApplicationBundleChecks) {
  const QString& home = homeDirectory;
  if (configurationDirectory && supportsConfigurationDirectory(target)) {
    // The granted folder alone decides: neither commands nor desktop entries are consulted, and
    // unlike the folder checks below it may be empty.
    return QFileInfo(*configurationDirectory).isDir();
  }
  // The flag comes first, so no desktop entry is looked up when the caller turned these checks
  // off.
  const auto application = [&](const char* name) {
    return includeApplicationBundleChecks && hasApplication(QString::fromLatin1(name), environment);
  };
  const auto command = [&](const char* name) {
    return hasCommand(QString::fromLatin1(name), environment);
  };
  const auto folder = [&](const char* relative) {
    return isNonEmptyFolder(join(home, QString::fromLatin1(relative)));
  };
  switch (target) {
    case T::cursor:
      return application("Cursor") || folder(".cursor");
    case T::claudeCode:
      return application("Claude") || command("claude") || folder(".claude");
    case T::codex: {
      if (command("codex")) return true;
      const QString codexHome = trimmedCodexHome(environment);
      // Once CODEX_HOME is set, ~/.codex is no longer looked at, so a folder left there does not
      // count as an installation.
      if (!codexHome.isEmpty()) return isNonEmptyFolder(expandTilde(codexHome, homeFolder()));
      return folder(".codex");
    }
    case T::openCode:
      return command("opencode") || folder(".config/opencode");
    case T::openClaw:
      return command("openclaw") || folder(".openclaw");
    case T::hermesAgent:
      return command("hermes") ||
             isNonEmptyFolder(OndaraHermesPaths::homeDirectory(home, environment));
    case T::pi:
      return command("pi") || folder(".pi");
    case T::sharedAgents:
      if (folder(".agents")) return true;
      // None of these four is sharedAgents, so the recursion goes one level deep. None supports a
      // configuration folder either, so passing it on changes nothing for them.
      for (T consumer : {T::codex, T::openCode, T::openClaw, T::pi}) {
        if (isRuntimeInstalled(consumer, home, environment, configurationDirectory,
                               includeApplicationBundleChecks)) {
          return true;
        }
      }
      return false;
  }
  // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new target is not handled.
  return false;
}

}  // namespace ondara::core::agent_targets
