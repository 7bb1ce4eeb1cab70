#include "core/engine_control/process_tools.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <charconv>
#include <climits>
#include <map>
#include <system_error>
#include <thread>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/support/atomic_file.hpp"

namespace ondara::core::process_tools {
namespace {

constexpr const char* kEngineName = "ondara-sidecar";

QString pidText(pid_t pid) { return QString::number(pid); }

void logEvent(const char* event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
  RuntimeDiagnosticsLogger::logAppEvent(QString::fromLatin1(event), metadata);
}

// Signals only real, foreign process ids: never a group (0, negative) nor this program.
void sendSignal(pid_t pid, int signal) {
  if (pid <= 0 || pid == ::getpid()) return;
  ::kill(pid, signal);
}

std::optional<QByteArray> readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// The numeric entries of /proc.
std::vector<pid_t> allProcessIDs() {
  std::vector<pid_t> ids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    const char* end = entry->d_name + std::char_traits<char>::length(entry->d_name);
    auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
    if (ec == std::errc() && ptr == end && pid > 0) ids.push_back(pid);
  }
  ::closedir(dir);
  return ids;
}

// The parent id from /proc/<pid>/stat: the field after the state, behind the last ')'.
std::optional<pid_t> parentProcessID(pid_t pid) {
  std::optional<QByteArray> stat = readWholeFile("/proc/" + pidText(pid) + "/stat");
  if (!stat) return std::nullopt;
  const qsizetype close = stat->lastIndexOf(')');
  if (close < 0) return std::nullopt;
  const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
  if (fields.size() < 2) return std::nullopt;
  bool ok = false;
  const int parent = fields[1].toInt(&ok);
  return ok ? std::optional<pid_t>(parent) : std::nullopt;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// The resolved executable of a process, without the kernel's " (deleted)" mark of a replaced
// file.
std::optional<QString> executablePath(pid_t pid) {
  const QByteArray link = QFile::encodeName("/proc/" + pidText(pid) + "/exe");
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::nullopt;
  QString path = QFile::decodeName(QByteArray(buffer, length));
  if (path.endsWith(" (deleted)")) path.chop(10);
  return path;
}

// The arguments of /proc/<pid>/cmdline, as the process received them.
QList<QByteArray> commandArguments(pid_t pid) {
  std::optional<QByteArray> raw = readWholeFile("/proc/" + pidText(pid) + "/cmdline");
  if (!raw || raw->isEmpty()) return {};
  if (raw->endsWith('\0')) raw->chop(1);
  return raw->split('\0');
}

// True when `pid` runs the engine launcher script by the interpreter its "#!" line names, as the
// kernel starts a script: argument 1 is the script, the running program its interpreter.
bool runsLauncherScript(pid_t pid, const QString& executable) {
  const QList<QByteArray> arguments = commandArguments(pid);
  if (arguments.size() < 2) return false;
  QString script = QFile::decodeName(arguments[1]);
  if (QFileInfo(script).fileName() != QLatin1String(kEngineName)) return false;
  if (QFileInfo(script).isRelative()) {
    const QString cwd = QFileInfo("/proc/" + pidText(pid) + "/cwd").symLinkTarget();
    if (cwd.isEmpty()) return false;
    script = QDir(cwd).filePath(script);
  }
  QFile file(script);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray firstLine = file.readLine(4096);
  if (!firstLine.startsWith("#!")) return false;
  const QString interpreter = QFile::decodeName(firstLine.mid(2).trimmed());
  if (interpreter.isEmpty()) return false;
  const QString resolved = QFileInfo(interpreter).canonicalFilePath();
  return !resolved.isEmpty() && resolved == QFileInfo(executable).canonicalFilePath();
}

bool ownedByCurrentUser(pid_t pid) {
  struct stat info {};
  const QByteArray path = QFile::encodeName("/proc/" + pidText(pid));
  return ::stat(path.constData(), &info) == 0 && info.st_uid == ::getuid();
}

bool allowedBy(const ProcessFilter& filter, pid_t pid) { return !filter || filter(pid); }

struct PortSockets {
  std::set<unsigned long> listening;
  std::set<unsigned long> other;
};

// Socket inodes from one /proc/net/tcp table whose local or remote port is `port`.
void collectPortSockets(const QString& table, int port, PortSockets& sockets) {
  std::optional<QByteArray> text = readWholeFile(table);
  if (!text) return;
  const QList<QByteArray> lines = text->split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() < 10) continue;
    auto portOf = [](const QByteArray& address) {
      bool ok = false;
      const int value = address.mid(address.lastIndexOf(':') + 1).toInt(&ok, 16);
      return ok ? value : -1;
    };
    bool ok = false;
    const unsigned long inode = fields[9].toULong(&ok);
    if (!ok || inode == 0) continue;
    const bool local = portOf(fields[1]) == port;
    if (local && fields[3] == "0A") {
      sockets.listening.insert(inode);
    } else if (local || portOf(fields[2]) == port) {
      sockets.other.insert(inode);
    }
  }
}

// The socket inodes among a process's open descriptors.
std::vector<unsigned long> socketInodes(pid_t pid) {
  std::vector<unsigned long> inodes;
  const QByteArray folder = QFile::encodeName("/proc/" + pidText(pid) + "/fd");
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return inodes;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char buffer[64];
    const QByteArray link = folder + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
    if (length <= 0) continue;
    const QByteArray target(buffer, length);
    if (!target.startsWith("socket:[") || !target.endsWith(']')) continue;
    bool ok = false;
    const unsigned long inode = target.mid(8, target.size() - 9).toULong(&ok);
    if (ok) inodes.push_back(inode);
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace

QString pidFilePath() {
  // Fixed at the first use: the record stays where this program put it.
  static const QString path = appSupportFolder() + "/sidecar.pid";
  return path;
}

std::optional<pid_t> parsePIDText(const QByteArray& text) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(text);
  if (decoder.hasError()) return std::nullopt;
  // Unicode white space and line ends (U+00A0, U+2028, U+3000, ...), not only ASCII.
  const QByteArray trimmed = decoded.trimmed().toUtf8();
  const char* begin = trimmed.constData();
  const char* end = begin + trimmed.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || (begin + 1 == end && *begin == '-')) return std::nullopt;
  int value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value <= 0) return std::nullopt;
  return value;
}

std::optional<pid_t> readPIDFile() {
  std::optional<QByteArray> text = readWholeFile(pidFilePath());
  if (!text) return std::nullopt;
  return parsePIDText(*text);
}

void writePIDFile(pid_t pid) {
  QDir().mkpath(QFileInfo(pidFilePath()).path());
  try {
    writeAtomicFile(pidFilePath(), QByteArray::number(pid));
  } catch (const std::system_error&) {
    // Without a pid file the next start only finds no engine to reclaim.
  }
}

void removePIDFile() { QFile::remove(pidFilePath()); }

bool isProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::set<pid_t> descendantProcessIDs(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (pid_t candidate : allProcessIDs()) {
    if (std::optional<pid_t> parent = parentProcessID(candidate)) {
      children.emplace(*parent, candidate);
    }
  }
  std::set<pid_t> found;
  std::vector<pid_t> pending{pid};
  while (!pending.empty()) {
    const pid_t current = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(current);
    for (auto it = first; it != last; ++it) {
      if (it->second != pid && found.insert(it->second).second) pending.push_back(it->second);
    }
  }
  return found;
}

void terminateProcessTree(pid_t pid, TreeTermination timing) {
  if (pid <= 0 || pid == ::getpid()) return;
  const std::set<pid_t> descendants = descendantProcessIDs(pid);
  for (pid_t child : descendants) sendSignal(child, SIGTERM);
  sendSignal(pid, SIGTERM);
  for (int check = 0; check < timing.checks; ++check) {
    if (isProcessGone(pid)) return;
    std::this_thread::sleep_for(timing.interval);
  }
  for (pid_t child : descendants) sendSignal(child, SIGKILL);
  sendSignal(pid, SIGKILL);
}

std::optional<QString> commandLine(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<QByteArray> raw = readWholeFile("/proc/" + pidText(pid) + "/cmdline");
  if (!raw) return std::nullopt;
  raw->replace('\0', ' ');
  std::optional<QString> text = decodeUtf8(*raw);
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

bool isEngineCommandLine(const QString& commandLine) {
  static const QRegularExpression separators("[ \t]+");
  const QStringList pieces = commandLine.toLower().split(separators, Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const QString& piece = pieces[i];
    if (piece.endsWith("/ondara-sidecar")) return true;
    if (piece == "ondara-sidecar" && (i == 0 || pieces[i - 1] == "run")) return true;
    if (piece == "ondara_sidecar" && i > 0 && pieces[i - 1] == "-m") return true;
  }
  return false;
}

// The programs the launch plans run as the recorded process: the native engine, the checkout's
// ".venv" script when its interpreter is Python and "env uv run" (env becomes uv).
bool isEngineExecutableName(const QString& name) {
  static const QRegularExpression python("^python\\d*(\\.\\d+)?$");
  return name == QLatin1String(kEngineName) || name == QLatin1String("uv") ||
         python.match(name).hasMatch();
}

// The command line alone would also match a foreign program that merely names the engine (an
// editor opened on ".../ondara-sidecar"), and a recorded pid may since belong to another user's
// process: the running program and its owner must match too before anything is signalled. A
// ".venv" launcher with another interpreter (a shell script) runs as that interpreter.
bool isEngineProcess(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  std::optional<QString> line = commandLine(pid);
  if (!line || !isEngineCommandLine(*line)) return false;
  std::optional<QString> executable = executablePath(pid);
  if (!executable) return false;
  const bool engineProgram = isEngineExecutableName(QFileInfo(*executable).fileName()) ||
                             runsLauncherScript(pid, *executable);
  return engineProgram && ownedByCurrentUser(pid);
}

bool terminateIfEngine(pid_t pid, TreeTermination timing) {
  if (isEngineProcess(pid)) {
    terminateProcessTree(pid, timing);
    return true;
  }
  logEvent("sidecar.stop.pid_identity_mismatch", {{"pid", pidText(pid)}});
  return false;
}

// The processes of the port's TCP sockets read from /proc, the listener first: a client still
// connected to the port is not the engine that serves it, and the engine serves TCP only.
std::vector<pid_t> processIDsUsingPort(int port) {
  PortSockets sockets;
  collectPortSockets("/proc/net/tcp", port, sockets);
  collectPortSockets("/proc/net/tcp6", port, sockets);
  std::vector<pid_t> listeners;
  std::vector<pid_t> others;
  if (sockets.listening.empty() && sockets.other.empty()) return {};
  for (pid_t pid : allProcessIDs()) {
    bool listens = false;
    bool holds = false;
    for (unsigned long inode : socketInodes(pid)) {
      listens = listens || sockets.listening.count(inode) > 0;
      holds = holds || sockets.other.count(inode) > 0;
    }
    if (listens) {
      listeners.push_back(pid);
    } else if (holds) {
      others.push_back(pid);
    }
  }
  listeners.insert(listeners.end(), others.begin(), others.end());
  return listeners;
}

std::optional<pid_t> processIDUsingPort(int port) {
  std::vector<pid_t> holders = processIDsUsingPort(port);
  if (holders.empty()) return std::nullopt;
  return holders.front();
}

void cleanUpPort(int port, const ProcessFilter& filter) {
  const std::vector<pid_t> holders = processIDsUsingPort(port);
  if (holders.empty()) return;
  for (pid_t pid : holders) {
    const RuntimeDiagnosticsLogger::Metadata metadata{{"port", QString::number(port)},
                                                      {"pid", pidText(pid)}};
    if (isEngineProcess(pid) && allowedBy(filter, pid)) {
      logEvent("sidecar.stop.port_kill", metadata);
      sendSignal(pid, SIGKILL);
    } else {
      logEvent("sidecar.stop.port_kill_skipped", metadata);
    }
  }
  killStrayEngines(filter);
}

void killStrayEngines(const ProcessFilter& filter) {
  for (pid_t pid : allProcessIDs()) {
    if (pid == ::getpid()) continue;
    std::optional<QString> line = commandLine(pid);
    if (!line || !line->contains(QLatin1String(kEngineName))) continue;
    if (!isEngineProcess(pid) || !allowedBy(filter, pid)) continue;
    logEvent("sidecar.stop.residual_cleanup", {{"pid", pidText(pid)}});
    sendSignal(pid, SIGKILL);
  }
}

}  // namespace ondara::core::process_tools
