/*
 * Registers, updates and removes the Ondara MCP server entry in the configuration of several
 * agents, and reports its state. Each operation starts with `read`, which resolves the target's
 * configuration path, loads its bytes and extracts the current entry; ownership and equality with
 * the expected entry then decide what happens. JSON and Hermes configurations are rebuilt in
 * memory and written through `commit`, whereas Codex entries are listed and changed by running the
 * `codex` program. Writers share one process-wide lock, and compare the file with the bytes first
 * read before they change anything.
 */
#include "core/agent/mcp_installer.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/agent/hermes_paths.hpp"
#include "core/agent/manifest_snippets.hpp"
#include "core/agent/mcp_installer_codex.hpp"
#include "core/agent/mcp_installer_hermes.hpp"
#include "core/agent/relaxed_json.hpp"
#include "core/support/atomic_file.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using MCPErrorCode = OndaraMCPInstallerError::Code;
using Json = nlohmann::json;

[[noreturn]] void raiseMCPError(MCPErrorCode code) { throw OndaraMCPInstallerError(code); }

// Takes the error code from `errno`, so a caller whose failing call does not set it must assign
// `errno` first, as the Qt-based callers do.
[[noreturn]] void systemError(const QString& what) {
  throw std::system_error(errno, std::generic_category(), what.toStdString());
}

// One mutex for all installer objects in the process. It is not recursive, so nothing called from
// `writeEntry` may lock it again. Other processes are not held back by it; `checkUnchanged` looks
// for their edits.
std::mutex& installerLock() {
  static std::mutex lock;
  return lock;
}

// Where `file` really lives: its links followed, the last component kept when it is missing.
QString resolveLinks(const QString& file) {
  QString path = QFileInfo(file).absoluteFilePath();
  // `exists()` follows links and is false for a dangling one, so such a link is followed by hand.
  // If mcp.json points to a missing /dots/mcp.json, the first pass moves to that path and the
  // second stops there. The limit of 40 ends link cycles.
  for (int hops = 0; hops < 40; ++hops) {
    const QFileInfo info(path);
    if (info.exists()) return info.canonicalFilePath();
    if (!info.isSymLink()) break;
    path = info.symLinkTarget();
  }
  const QFileInfo info(path);
  // The canonical path is empty when the folder does not exist; the path is then returned as it
  // stands, and `backUp` creates the folder before a write.
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

// Nothing returned means a missing file, and an empty array means an empty one. `checkUnchanged`
// and `backUp` rely on that difference.
std::optional<QByteArray> readIfPresent(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    errno = EACCES;
    systemError(QStringLiteral("Could not read ") + path);
  }
  return file.readAll();
}

void setPrivate(const QString& path) {
  if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
    systemError(QStringLiteral("Could not protect ") + path);
  }
}

// Keys from the document root down to the entry. Codex and Hermes get an empty list, so they must
// be handled before any code that calls `path.last()`.
QStringList keyPath(T target) {
  switch (target) {
    case T::cursor:
    case T::claudeCode:
      return {QStringLiteral("mcpServers"), QStringLiteral("ondara")};
    case T::openCode:
      return {QStringLiteral("mcp"), QStringLiteral("ondara")};
    case T::openClaw:
      return {QStringLiteral("mcp"), QStringLiteral("servers"), QStringLiteral("ondara")};
    default:
      return {};
  }
}

// A missing or empty file counts as `{}`, which lets a first install build the document from
// nothing.
Json parseDocument(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return Json::object();
  Json document;
  try {
    document = relaxed_json::parse(std::string_view(bytes->constData(), bytes->size()));
  } catch (const relaxed_json::ParseError& error) {
    // Only non-finite numbers become an installer error here; other syntax errors reach the caller
    // as `ParseError`.
    if (error.kind() == relaxed_json::ParseError::Kind::nonFiniteNumber) {
      raiseMCPError(MCPErrorCode::configurationInvalid);
    }
    throw;
  }
  if (!document.is_object()) raiseMCPError(MCPErrorCode::configurationInvalid);
  return document;
}

}  // namespace

OndaraMCPInstaller::OndaraMCPInstaller(QString homeDirectory, Environment environment,
                                       std::optional<QString> configurationDirectory)
    : homeDirectory_(std::move(homeDirectory)),
      environment_(std::move(environment)),
      configurationDirectory_(std::move(configurationDirectory)) {}

bool OndaraMCPInstaller::supports(T target) { return target != T::pi && target != T::sharedAgents; }

// A variable that is set but empty counts as unset, so the default folder under the home directory
// applies.
QString OndaraMCPInstaller::environmentFolder(const QString& variable,
                                              const QString& defaultComponent) const {
  const QString value = environment_.value(variable);
  if (!value.isEmpty()) return QDir::cleanPath(expandTilde(value, homeDirectory_));
  return QDir::cleanPath(homeDirectory_ + QLatin1Char('/') + defaultComponent);
}

QString OndaraMCPInstaller::codexFolder() const {
  return environmentFolder(QStringLiteral("CODEX_HOME"), QStringLiteral(".codex"));
}

QString OndaraMCPInstaller::configURL(T target) const {
  const auto variable = [&](const char* name) {
    const QString value = environment_.value(QString::fromLatin1(name));
    return value.isEmpty() ? QString() : QDir::cleanPath(expandTilde(value, homeDirectory_));
  };
  switch (target) {
    case T::cursor:
      // The explicit configuration directory is used for Cursor and Hermes only; the other targets
      // are steered by environment variables.
      return QDir::cleanPath(configurationDirectory_.value_or(homeDirectory_ + "/.cursor") +
                             "/mcp.json");
    case T::claudeCode: {
      const QString folder = variable("CLAUDE_CONFIG_DIR");
      // By default the file lies directly in the home directory, not in a subfolder.
      return QDir::cleanPath((folder.isEmpty() ? homeDirectory_ : folder) + "/.claude.json");
    }
    case T::codex:
      return codexFolder() + QStringLiteral("/config.toml");
    case T::openCode: {
      const QString file = variable("OPENCODE_CONFIG");
      if (!file.isEmpty()) return file;
      const QString folder =
          environmentFolder(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(".config")) +
          QStringLiteral("/opencode");
      // An existing .jsonc file wins; with neither file present, the .json name is the one that
      // gets created.
      const QString commented = folder + QStringLiteral("/opencode.jsonc");
      return QFileInfo::exists(commented) ? commented : folder + QStringLiteral("/opencode.json");
    }
    case T::openClaw: {
      const QString file = variable("OPENCLAW_CONFIG_PATH");
      if (!file.isEmpty()) return file;
      return environmentFolder(QStringLiteral("OPENCLAW_STATE_DIR"), QStringLiteral(".openclaw")) +
             QStringLiteral("/openclaw.json");
    }
    case T::hermesAgent:
      return QDir::cleanPath(configurationDirectory_.value_or(
                                 OndaraHermesPaths::homeDirectory(homeDirectory_, environment_)) +
                             "/config.yaml");
    case T::pi:
    case T::sharedAgents:
      break;
  }
  raiseMCPError(MCPErrorCode::unsupportedTarget);
}

Json OndaraMCPInstaller::expectedEntry(T target, const QString& launcher, const QString& baseURL) {
  const Json env = {{"ONDARA_BASE_URL", agentBaseURLText(baseURL).toStdString()},
                    {"ONDARA_CALLER", ("mcp:" + agent_targets::displayName(target)).toStdString()}};
  const std::string command = launcher.toStdString();
  switch (target) {
    case T::cursor:
    case T::claudeCode:
      return {{"type", "stdio"}, {"command", command}, {"args", Json::array()}, {"env", env}};
    case T::openCode:
      return {{"type", "local"},
              {"command", Json::array({command})},
              {"environment", env},
              {"enabled", true}};
    case T::openClaw:
      return {{"command", command}, {"args", Json::array()}, {"env", env}, {"enabled", true}};
    case T::codex:
    case T::hermesAgent:
      return {{"command", command}, {"args", Json::array()}, {"env", env}};
    case T::pi:
    case T::sharedAgents:
      break;
  }
  raiseMCPError(MCPErrorCode::unsupportedTarget);
}

// Decides whether an entry may be replaced or removed. The launcher's folder and the base URL are
// not examined, so an entry with an outdated path or port is still owned and can be updated.
bool OndaraMCPInstaller::isOwnedEntry(const Json& entry) {
  if (!entry.is_object()) return false;
  std::string command;
  const auto found = entry.find("command");
  if (found != entry.end()) {
    if (found->is_string()) {
      command = found->get<std::string>();
    } else if (found->is_array() && !found->empty() &&
               std::all_of(found->begin(), found->end(),
                           [](const Json& part) { return part.is_string(); })) {
      command = found->front().get<std::string>();
    }
  }
  // Only the last path component counts: "/opt/bin/ondara-mcp" and plain "ondara-mcp" both pass.
  // An absent or unusable command leaves the string empty and fails here.
  const auto slash = command.rfind('/');
  if ((slash == std::string::npos ? command : command.substr(slash + 1)) != "ondara-mcp")
    return false;
  auto env = entry.find("env");
  if (env == entry.end()) env = entry.find("environment");
  if (env == entry.end() || !env->is_object() || env->empty()) return false;
  // With every value known to be a string, the `get<std::string>()` on the caller below cannot
  // throw a type error.
  for (const auto& value : *env) {
    if (!value.is_string()) return false;
  }
  const auto caller = env->find("ONDARA_CALLER");
  return caller != env->end() && caller->get<std::string>().rfind("mcp:", 0) == 0;
}

std::optional<Json> OndaraMCPInstaller::entryIn(T target,
                                                const std::optional<QByteArray>& bytes) const {
  if (target == T::hermesAgent) return hermes_mcp::hermesEntry(bytes.value_or(QByteArray()));
  // For Codex the bytes only tell whether a configuration file exists; the entry itself comes from
  // the command, which is not run without a file.
  if (target == T::codex) return bytes ? codexEntry() : std::nullopt;
  const Json document = parseDocument(bytes);
  if (target == T::openClaw && document.contains("$include")) {
    raiseMCPError(MCPErrorCode::configurationInvalid);
  }
  // `contains` has to come before `[]`, because `[]` on a const document is undefined for a
  // missing key.
  if (target == T::openCode && document.contains("mcp") && document["mcp"].is_object() &&
      document["mcp"].contains("servers")) {
    raiseMCPError(MCPErrorCode::configurationInvalid);
  }
  const Json* node = &document;
  for (const QString& key : keyPath(target)) {
    const auto child = node->find(key.toStdString());
    if (child == node->end()) return std::nullopt;
    if (!child->is_object()) raiseMCPError(MCPErrorCode::configurationInvalid);
    // An empty object at any level, the entry itself included, counts as not installed, so an
    // install may fill it. A value of another type, null included, is refused above.
    if (child->empty()) return std::nullopt;
    node = &*child;
  }
  return *node;
}

OndaraMCPInstaller::Reading OndaraMCPInstaller::read(T target) const {
  Reading reading;
  // Links are resolved before reading, so the later comparison, backup and write all use the real
  // file behind a link.
  reading.file = resolveLinks(configURL(target));
  reading.bytes = readIfPresent(reading.file);
  reading.entry = entryIn(target, reading.bytes);
  return reading;
}

// Each exception, including the one for an unsupported target, turns into `unavailable`. For Codex
// this call may run the command and block up to its time limit. It does not take the installer
// lock.
OndaraMCPInstallStatus OndaraMCPInstaller::status(T target, const QString& launcher,
                                                  const QString& baseURL) const noexcept {
  try {
    const Reading reading = read(target);
    if (!reading.entry) return OndaraMCPInstallStatus::notInstalled;
    if (!isOwnedEntry(*reading.entry)) return OndaraMCPInstallStatus::conflict;
    return *reading.entry == expectedEntry(target, launcher, baseURL)
               ? OndaraMCPInstallStatus::installed
               : OndaraMCPInstallStatus::needsUpdate;
  } catch (...) {
    return OndaraMCPInstallStatus::unavailable;
  }
}

std::optional<QString> OndaraMCPInstaller::install(T target, const QString& launcher,
                                                   const QString& baseURL) const {
  // Checked before the configuration is read, so an unusable launcher leaves it untouched.
  if (!ChildProcess::isExecutableFile(QFileInfo(launcher).absoluteFilePath())) {
    raiseMCPError(MCPErrorCode::launcherUnavailable);
  }
  return writeEntry(target, expectedEntry(target, launcher, baseURL));
}

std::optional<QString> OndaraMCPInstaller::uninstall(T target) const {
  if (!supports(target)) raiseMCPError(MCPErrorCode::unsupportedTarget);
  return writeEntry(target, std::nullopt);
}

// An entry means install or update, none means uninstall. The result is the backup's path; it is
// empty when nothing had to change and also when there was no earlier file to back up.
std::optional<QString> OndaraMCPInstaller::writeEntry(T target,
                                                      const std::optional<Json>& entry) const {
  std::lock_guard lock(installerLock());
  const Reading reading = read(target);
  if (reading.entry) {
    if (!isOwnedEntry(*reading.entry)) raiseMCPError(MCPErrorCode::nameConflict);
    if (entry && *reading.entry == *entry) return std::nullopt;
  } else if (!entry) {
    return std::nullopt;
  }
  if (target == T::codex) return writeCodexEntry(reading, entry);
  QByteArray bytes;
  if (target == T::hermesAgent) {
    bytes = hermes_mcp::hermesConfigurationData(reading.bytes.value_or(QByteArray()), entry);
  } else {
    Json document = parseDocument(reading.bytes);
    const QStringList path = keyPath(target);
    Json* node = &document;
    // Walks every key but the last. For OpenClaw that is "mcp" and "servers"; `[]` inserts a
    // missing key as null, which then becomes an object.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
      Json& child = (*node)[path[i].toStdString()];
      if (child.is_null()) child = Json::object();
      if (!child.is_object()) raiseMCPError(MCPErrorCode::configurationInvalid);
      node = &child;
    }
    if (entry) {
      (*node)[path.last().toStdString()] = *entry;
    } else {
      // Removes the entry alone; parent objects stay even if they end up empty.
      node->erase(path.last().toStdString());
    }
    bytes = QByteArray::fromStdString(relaxed_json::write(document));
  }
  return commit(reading, bytes);
}

void OndaraMCPInstaller::checkUnchanged(const Reading& reading) const {
  // The hook runs before the second read, so a change it makes to the file is detected. It runs
  // with the installer lock held and must not call `install` or `uninstall` on the same thread.
  if (beforeCommit_) beforeCommit_();
  if (readIfPresent(reading.file) != reading.bytes) {
    raiseMCPError(MCPErrorCode::configurationChanged);
  }
}

std::optional<QString> OndaraMCPInstaller::backUp(const Reading& reading) const {
  const QString folder = QFileInfo(reading.file).absolutePath();
  // Needed even without a file to back up, since the write that follows a first install expects
  // the folder to exist.
  if (!QDir().mkpath(folder)) {
    errno = EACCES;
    systemError(QStringLiteral("Could not create the folder ") + folder);
  }
  if (!reading.bytes) return std::nullopt;
  // The random part gives each backup its own name, so earlier backups are not overwritten.
  const QString backup = reading.file + QStringLiteral(".ondara-backup-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  writeAtomicFile(backup, *reading.bytes, 0600);
  setPrivate(backup);
  return backup;
}

// The check comes first, so a file changed meanwhile gets neither a backup nor a write. The backup
// precedes the write, so the old bytes are on disk before they are replaced.
std::optional<QString> OndaraMCPInstaller::commit(const Reading& reading,
                                                  const QByteArray& bytes) const {
  checkUnchanged(reading);
  std::optional<QString> backup = backUp(reading);
  writeAtomicFile(reading.file, bytes, 0600);
  setPrivate(reading.file);
  return backup;
}

// -- Codex ---------------------------------------------------------------------------------------

QByteArray OndaraMCPInstaller::runCodex(const QStringList& arguments) const {
  const std::optional<QString> program = codex_mcp::codexExecutable(homeDirectory_, environment_);
  if (!program) raiseMCPError(MCPErrorCode::commandUnavailable);
  QString temporaryRoot = environment_.value(QStringLiteral("TMPDIR"));
  if (temporaryRoot.isEmpty()) temporaryRoot = QDir::tempPath();
  const QString folder = QDir::cleanPath(temporaryRoot) + QStringLiteral("/ondara-mcp-config-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // Unlike `mkpath`, `mkdir` fails if the folder already exists, so the folder used is new and
  // open to its owner only.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
    systemError(QStringLiteral("Could not create the folder ") + folder);
  }
  // Removes the folder on every way out, exceptions included. Being declared before `child`, it is
  // destroyed after it.
  struct RemoveFolder {
    QString path;
    ~RemoveFolder() { QDir(path).removeRecursively(); }
  } removeFolder{folder};
  const QString output = folder + QStringLiteral("/output");
  try {
    writeAtomicFile(output, QByteArray(), 0600);
  } catch (const std::system_error&) {
    raiseMCPError(MCPErrorCode::commandFailed);
  }
  Environment environment = environment_;
  // Points the command at the folder `configURL` uses, so it edits the same configuration that was
  // read, compared and backed up.
  environment.insert(QStringLiteral("CODEX_HOME"), codexFolder());
  ChildProcess::Options options;
  options.captureStdout = false;
  options.captureStderr = false;
  options.environment = environment;
  options.stdoutFile = output;
  ChildProcess child(*program, arguments, options);
  if (!child.start()) {
    errno = ENOEXEC;
    systemError(QStringLiteral("Could not start ") + *program);
  }
  const int status = child.wait(commandTimeLimit_);
  if (child.timedOut() || status != 0) raiseMCPError(MCPErrorCode::commandFailed);
  const std::optional<QByteArray> bytes = readIfPresent(output);
  return bytes.value_or(QByteArray());
}

std::optional<Json> OndaraMCPInstaller::codexEntry() const {
  return codex_mcp::entryInList(
      runCodex({QStringLiteral("mcp"), QStringLiteral("list"), QStringLiteral("--json")}));
}

std::optional<QString> OndaraMCPInstaller::writeCodexEntry(const Reading& reading,
                                                           const std::optional<Json>& entry) const {
  // The reverse of the order in `commit`: the comparison comes last, right before the command that
  // edits the file itself. A change found there leaves the new backup in place.
  std::optional<QString> backup = backUp(reading);
  checkUnchanged(reading);
  runCodex(codex_mcp::writeArguments(entry));
  // A zero exit status is not taken as proof. The entry is listed again and must equal the
  // requested one after an install, or be absent after an uninstall.
  const std::optional<Json> after = codexEntry();
  if (entry ? after != entry : after.has_value()) raiseMCPError(MCPErrorCode::commandFailed);
  return backup;
}

}  // namespace ondara::core
