/*
 * Installs the engine from the application's payload into the user's runtime folder and reports
 * progress on the way. ensureInstalled first compares the installed program and its marker with
 * the configuration, and stops early when they agree. Otherwise it has commands fill a fresh
 * staging folder on worker threads, then moves the finished tree to the live path together with a
 * new marker. Command output runs through a line collector to the log and to a handler, whose
 * statuses pass a publication gate and are queued to the main thread. A phase counter, raised with
 * each published phase, discards queued output that arrives too late.
 */
#include "core/engine_control/local_engine_bootstrap.hpp"

#include <fcntl.h>
#include <poll.h>
#include <qcoro/qcorothread.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_control/pip_progress.hpp"
#include "core/platform/app_folders.hpp"
#include "core/support/atomic_file.hpp"
#include "core/support/spawn.hpp"
#include "core/support/unique_fd.hpp"

// POSIX leaves the declaration of this variable to the program; installerEnvironment walks it up
// to its closing null pointer.
extern char** environ;

namespace ondara::core {
namespace {

using Json = nlohmann::json;
using Mode = LocalEngineDistributionMode;
using Phase = LocalEngineBootstrapPhase;

const QString kConfigFileName = QStringLiteral("LocalEngineBootstrap.json");
const QString kInstallFailedSuggestion =
    QStringLiteral("Open Diagnostics Logs, inspect local-engine-bootstrap.log, then retry.");
const QString kInstallRetrySuggestion = QStringLiteral(
    "Retry the vezuv evezir installation. If the issue persists, inspect Diagnostics Logs.");

SidecarUserError installUnavailable() {
  return {"local_engine_install_unavailable", "The App Store build uses the bundled vezuv evezir.",
          "Reinstall the app from the App Store if its bundled engine is missing.", std::nullopt};
}

SidecarUserError bootstrapMissing() {
  return {"local_engine_bootstrap_missing",
          "Ondara could not locate the bootstrap vezuv evezir resources in this app bundle.",
          "Rebuild or reinstall the app, then try again.", std::nullopt};
}

SidecarUserError pythonMissing() {
  return {"local_engine_bootstrap_python_missing",
          "Ondara could not prepare the bootstrap Python environment for the vezuv evezir.",
          "Retry the vezuv evezir installation. If it keeps failing, reinstall the app.",
          std::nullopt};
}

SidecarUserError requirementsMissing() {
  return {"local_engine_bootstrap_requirements_missing",
          "Ondara could not determine which vezuv evezir dependencies to install.",
          "Rebuild or reinstall the app, then retry the vezuv evezir installation.", std::nullopt};
}

// Reads errno, so it belongs directly after the failed call, before another call can change the
// value.
[[noreturn]] void throwSystemError(const QString& what) {
  throw std::system_error(errno, std::generic_category(), what.toStdString());
}

// --- JSON ------------------------------------------------------------------------------------

std::optional<Json> parseObject(const QByteArray& bytes) {
  // With exceptions switched off, broken text comes back as a discarded value. Valid JSON that is
  // not an object, such as a list, is refused in the same way.
  Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// A missing member and one of another type look the same to the caller: both give an empty result.
std::optional<QString> stringMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

std::optional<QStringList> stringListMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  QStringList list;
  for (const Json& item : *it) {
    // One item that is not a text refuses the whole list. An empty array is still a valid, empty
    // list.
    if (!item.is_string()) return std::nullopt;
    list << QString::fromStdString(item.get<std::string>());
  }
  return list;
}

bool isAbsent(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

// An optional list member: absent (or null) is fine, a present value must be a list of texts.
bool readOptionalList(const Json& object, const char* key, std::optional<QStringList>& out) {
  if (isAbsent(object, key)) return true;
  out = stringListMember(object, key);
  return out.has_value();
}

Json toJson(const QStringList& list) {
  Json array = Json::array();
  for (const QString& item : list) array.push_back(item.toStdString());
  return array;
}

QByteArray dumpPretty(const Json& json) { return QByteArray::fromStdString(json.dump(2)); }

// --- files -----------------------------------------------------------------------------------

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  writeAtomicFile(path, bytes);
}

void makeFolder(const QString& path) {
  // mkpath also succeeds when the folder is already there, so repeated calls do no harm.
  if (!QDir().mkpath(path)) {
    throw std::runtime_error(("Could not create the folder " + path).toStdString());
  }
}

// A rename works within one file system and takes effect in one step. The staging folder lies in
// the runtime folder, next to the live root, so that it can be moved this way.
void movePath(const QString& from, const QString& to) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    throwSystemError("Could not move " + from + " to " + to);
  }
}

bool pathExists(const QString& path) {
  // exists() follows links and answers false for one whose target is gone. The second test still
  // counts such a link, because it occupies the name.
  return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void removePath(const QString& path) {
  const QFileInfo info(path);
  const bool removed =
      info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
  if (!removed) throw std::runtime_error(("Could not remove " + path).toStdString());
}

// Puts `incoming` at `live`. An existing live root is swapped out in one step (or, where the file
// system cannot swap, renamed aside first and put back when the move fails), so some environment
// is in place at every moment; the previous one ends up at `incoming`. Removing the live root
// before the move would leave no engine at all when the move fails.
void replaceLiveRoot(const QString& incoming, const QString& live) {
  const QByteArray from = QFile::encodeName(incoming);
  const QByteArray to = QFile::encodeName(live);
  // On a first install there is nothing to preserve, and one rename is enough.
  if (!pathExists(live)) return movePath(incoming, live);
  // The exchange swaps the two names in a single step, so a failure leaves both trees where they
  // were.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
    return;
  }
  // These two codes mean that the file system or the kernel does not offer the exchange, and the
  // renames below take over. Other errors, such as a refused permission, would hit those renames
  // too and are thrown at once.
  if (errno != EINVAL && errno != ENOSYS) throwSystemError("Could not replace " + live);
  const QString aside = incoming + "-previous";
  movePath(live, aside);
  try {
    movePath(incoming, live);
  } catch (...) {
    // Brings the previous environment back to its path before the error goes on to the caller.
    movePath(aside, live);
    throw;
  }
  // Ends in the same state as the exchange: the old tree lies at the incoming path, inside the
  // staging folder, and goes away when that folder is removed.
  movePath(aside, incoming);
}

// --- child processes -------------------------------------------------------------------------

// The application's environment less PYTHON*, DYLD_*, LD_* and *_API_KEY, then the overrides.
std::vector<std::string> installerEnvironment(
    const LocalEngineBootstrapInstaller::Environment& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    const QString variable = QString::fromStdString(name);
    // Variables that are also in the overrides are left out here, since the block would otherwise
    // hold the name twice and the child might see the old value.
    if (isStrippedVariable(variable) || variable.endsWith(QStringLiteral("_API_KEY")) ||
        extra.contains(variable)) {
      continue;
    }
    entries.push_back(text);
  }
  // The overrides skip the filter above, which is how PYTHONUTF8 reaches the copy command although
  // inherited PYTHON variables are dropped.
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    entries.push_back((it.key() + "=" + it.value()).toStdString());
  }
  return entries;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec keeps the four pipe ends out of the child; the copies made by dup2 at spawn do
  // not carry the flag. The read end is made non-blocking because drain reads until nothing is
  // left and would otherwise hang on a quiet child.
  if (::pipe2(fds, O_CLOEXEC) != 0) throwSystemError("Could not create a pipe");
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

pid_t spawnChild(const QStringList& command, const QString& workingDirectory,
                 const LocalEngineBootstrapInstaller::Environment& environment, int outFd,
                 int errFd) {
  // The strings in args and env have to stay alive and unchanged until the spawn call returns,
  // since argv and envp are arrays of pointers to their text.
  std::vector<std::string> args;
  for (const QString& piece : command) args.push_back(piece.toStdString());
  std::vector<std::string> env = installerEnvironment(environment);
  std::vector<char*> argv = nullTerminatedPointers(args);
  std::vector<char*> envp = nullTerminatedPointers(env);
  SpawnArguments spawn;
  ::posix_spawn_file_actions_adddup2(spawn.actions(), outFd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(spawn.actions(), errFd, STDERR_FILENO);
  const QByteArray folder = QFile::encodeName(workingDirectory);
  if (!workingDirectory.isEmpty()) {
    ::posix_spawn_file_actions_addchdir_np(spawn.actions(), folder.constData());
  }
  pid_t pid = -1;
  // posix_spawn does no PATH search, so the first piece of a command must be a path, as in
  // /bin/mkdir.
  const int failure =
      ::posix_spawn(&pid, argv[0], spawn.actions(), spawn.attributes(), argv.data(), envp.data());
  // The call returns its error number and does not report it through errno, which is why
  // throwSystemError does not fit here.
  if (failure != 0) {
    throw std::system_error(failure, std::generic_category(),
                            ("Could not start " + command.first()).toStdString());
  }
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; the wait starts again.
    if (errno != EINTR) throwSystemError("Could not wait for the installer command");
  }
  // A child ended by a signal yields the signal's number, for example 9 for SIGKILL. Signal
  // numbers start at 1, so 0 still means a normal and successful exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

// Splits one command's two output streams into lines, logs them and hands them on. Used from one
// thread at a time; the lock keeps the buffers and the line list consistent all the same.
class OutputCollector {
 public:
  // The handler is kept by reference and has to outlive the collector; runLoggedCommand passes on
  // its own parameter, which does.
  OutputCollector(QString logPath, const LocalEngineBootstrapInstaller::LineHandler& onLine)
      : logPath_(std::move(logPath)), onLine_(onLine) {}

  void append(int stream, const char* bytes, size_t size) {
    std::lock_guard lock(mutex_);
    QByteArray& buffer = buffers_[stream];
    buffer.append(bytes, static_cast<qsizetype>(size));
    // A piece may end in the middle of a line, and the rest waits in the stream's buffer. After
    // "ab\ncd" and then "ef\n" the lines are "ab" and "cdef".
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
      emitLine(stream, buffer.left(end));
      buffer.remove(0, end + 1);
    }
  }

  // What is left without a line feed counts as a last line: standard output first.
  void finish() {
    std::lock_guard lock(mutex_);
    for (int stream : {0, 1}) {
      if (!buffers_[stream].isEmpty()) emitLine(stream, buffers_[stream]);
      buffers_[stream].clear();
    }
  }

  // The last line of either stream in the order read. runLoggedCommand uses it as the message of a
  // failed command.
  std::optional<QString> lastLine() const {
    std::lock_guard lock(mutex_);
    if (lines_.isEmpty()) return std::nullopt;
    return lines_.last();
  }

 private:
  void emitLine(int stream, const QByteArray& bytes) {
    // Decoding starts afresh for each line, so one broken line does not affect the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    // A line that is not valid UTF-8 is dropped whole: it is neither logged nor handed on, and it
    // cannot become the last line.
    if (decoder.hasError()) return;
    const QString line = decoded.trimmed();
    if (line.isEmpty()) return;
    lines_ << line;
    try {
      LocalEngineBootstrapInstaller::appendLogLine((stream == 0 ? "[stdout] " : "[stderr] ") + line,
                                                   logPath_);
    } catch (const std::exception&) {
      // An output line that cannot be logged is still passed on.
    }
    // This runs with the collector's lock held, so a handler must not call back into the collector
    // or it would wait for itself.
    if (onLine_) onLine_(line);
  }

  mutable std::mutex mutex_;
  QString logPath_;
  const LocalEngineBootstrapInstaller::LineHandler& onLine_;
  // Index 0 is standard output and index 1 standard error, matching the stream numbers used by
  // drain and emitLine.
  QByteArray buffers_[2];
  QStringList lines_;
};

// Reads whatever `fd` has now; false at end of stream.
bool drain(int fd, int stream, OutputCollector& collector) {
  char chunk[4096];
  // Loops until the pipe is empty, so one wake-up from poll takes everything that has arrived,
  // however many chunks that is.
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      collector.append(stream, chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // True means "empty for now, ask again later". End of stream and real read errors both give
    // false, and the caller stops watching that pipe.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Reads both pipes until the child has exited (or both streams ended), then takes what is left.
int collectUntilExit(pid_t pid, Pipe& out, Pipe& err, OutputCollector& collector) {
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  int status = 0;
  for (;;) {
    // With both streams ended nothing is left to poll, and a blocking wait for the exit is enough.
    if (fds[0].fd < 0 && fds[1].fd < 0) return waitForExit(pid);
    // The exit is checked on each round as well as the streams, because a process started by the
    // child can hold the pipes open long after the child is gone.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    // The 100 millisecond limit bounds how long an exit goes unnoticed while no output arrives.
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) throwSystemError("Could not read output");
    for (int stream : {0, 1}) {
      if (fds[stream].fd >= 0 && fds[stream].revents != 0 &&
          !drain(fds[stream].fd, stream, collector)) {
        // poll skips entries with a negative descriptor, so an ended stream stops waking the loop.
        fds[stream].fd = -1;
      }
    }
  }
  // Output written just before the exit may still sit in the pipes. One pass takes it without
  // waiting for end of stream, which might be held off by another process.
  for (int stream : {0, 1}) {
    if (fds[stream].fd >= 0) drain(fds[stream].fd, stream, collector);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

// --- running work off the main thread ----------------------------------------------------------

// Runs `work` on a thread of its own and resumes on the main thread once it has finished; its
// exception comes back here.
template <typename Work>
QCoro::Task<void> offMainThread(Work work) {
  // Written by the worker and read after it has finished, so it needs no lock.
  std::exception_ptr failure;
  // The thread works on references into this coroutine's frame, so the frame has to outlive the
  // thread.
  std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
    try {
      work();
    } catch (...) {
      // An exception must not leave the thread's function, so it is carried over and thrown again
      // in the awaiting coroutine.
      failure = std::current_exception();
    }
  }));
  thread->setObjectName(QStringLiteral("engine-install"));
  // Waits for the thread even when the coroutine is destroyed while suspended. Being declared last
  // it is destroyed first, before the QThread object, the stored exception and the work that the
  // thread still uses.
  struct Joiner {
    QThread* thread;
    ~Joiner() { thread->wait(); }
  } joiner{thread.get()};
  thread->start();
  co_await qCoro(thread.get()).waitForFinished();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

QString rawValue(LocalEngineDistributionMode mode) {
  // This text goes into configuration files and install markers, and activate writes the bootstrap
  // text as a literal. If the two drift apart, matches() fails and the engine is installed again
  // on the next run.
  return mode == Mode::bundled ? QStringLiteral("bundled") : QStringLiteral("bootstrap-download");
}

std::optional<LocalEngineDistributionMode> distributionModeFromRawValue(const QString& raw) {
  if (raw == "bundled") return Mode::bundled;
  if (raw == "bootstrap-download") return Mode::bootstrapDownload;
  return std::nullopt;
}

QString rawValue(LocalEngineBootstrapPhase phase) {
  switch (phase) {
    case Phase::notRequired:
      return QStringLiteral("notRequired");
    case Phase::checking:
      return QStringLiteral("checking");
    case Phase::preparing:
      return QStringLiteral("preparing");
    case Phase::installing:
      return QStringLiteral("installing");
    case Phase::activating:
      return QStringLiteral("activating");
    case Phase::ready:
      return QStringLiteral("ready");
    case Phase::failed:
      return QStringLiteral("failed");
  }
  // Reached just by a value outside the enumeration; the switch names the known phases without a
  // default.
  return {};
}

LocalEngineBundle LocalEngineBundle::main() {
  const QString resources = installPrefix() + "/share/ondara";
  return {resources, resources + "/Sidecar/payload", currentDistributionChannel()};
}

// --- configuration and marker ----------------------------------------------------------------

std::optional<LocalEngineBootstrapConfig> LocalEngineBootstrapConfig::decode(
    const QByteArray& json) {
  const auto object = parseObject(json);
  if (!object) return std::nullopt;
  const auto modeText = stringMember(*object, "mode");
  // An unknown mode text counts as a missing mode and makes the whole configuration invalid.
  const auto mode = modeText ? distributionModeFromRawValue(*modeText) : std::nullopt;
  const auto resourceRoot = stringMember(*object, "resourceRootRelativePath");
  const auto project = stringMember(*object, "projectRelativePath");
  const auto python = stringMember(*object, "pythonRelativePath");
  const auto installRoot = stringMember(*object, "installRootName");
  const auto extras = stringListMember(*object, "installExtras");
  // These six members are mandatory. Nothing is filled in from defaults, so a file with one of
  // them missing is refused as a whole.
  if (!mode || !resourceRoot || !project || !python || !installRoot || !extras) return std::nullopt;
  LocalEngineBootstrapConfig config;
  config.mode = *mode;
  config.resourceRootRelativePath = *resourceRoot;
  config.projectRelativePath = *project;
  config.pythonRelativePath = *python;
  config.installRootName = *installRoot;
  config.installExtras = *extras;
  // The two lists may be absent, but a present one of the wrong type still refuses the file.
  if (!readOptionalList(*object, "installExpectedPackages", config.installExpectedPackages) ||
      !readOptionalList(*object, "installRequirementSpecifiers",
                        config.installRequirementSpecifiers)) {
    return std::nullopt;
  }
  return config;
}

QByteArray LocalEngineBootstrapConfig::encode() const {
  Json json = {{"mode", rawValue(mode).toStdString()},
               {"resourceRootRelativePath", resourceRootRelativePath.toStdString()},
               {"projectRelativePath", projectRelativePath.toStdString()},
               {"pythonRelativePath", pythonRelativePath.toStdString()},
               {"installRootName", installRootName.toStdString()},
               {"installExtras", toJson(installExtras)}};
  // An unset list is left out and an empty one is written as [], so decode can tell the two apart
  // again.
  if (installExpectedPackages) json["installExpectedPackages"] = toJson(*installExpectedPackages);
  if (installRequirementSpecifiers) {
    json["installRequirementSpecifiers"] = toJson(*installRequirementSpecifiers);
  }
  return dumpPretty(json);
}

LocalEngineBootstrapConfig LocalEngineBootstrapConfig::load(const LocalEngineBundle& bundle) {
  // A store build does not look at the file at all, so a stray configuration cannot switch it to
  // downloading.
  if (bundle.channel == AppDistributionChannel::macAppStore) return builtInDefault();
  if (bundle.resourceFolder.isEmpty()) return builtInDefault();
  QFile file(bundle.resourceFolder + "/" + kConfigFileName);
  if (!file.open(QIODevice::ReadOnly)) return builtInDefault();
  // A damaged file has the same effect as a missing one: the built-in configuration applies and no
  // error is reported.
  return decode(file.readAll()).value_or(builtInDefault());
}

std::optional<LocalEngineInstallMarker> LocalEngineInstallMarker::decode(const QByteArray& json) {
  const auto object = parseObject(json);
  if (!object) return std::nullopt;
  LocalEngineInstallMarker marker;
  // Members may be absent but not of the wrong type. An empty object therefore decodes to a marker
  // without a mode, which matches() then turns down.
  if (!isAbsent(*object, "mode")) {
    marker.mode = stringMember(*object, "mode");
    if (!marker.mode) return std::nullopt;
  }
  if (!isAbsent(*object, "installed_at")) {
    const Json& at = object->at("installed_at");
    if (!at.is_number()) return std::nullopt;
    marker.installedAt = at.get<double>();
  }
  if (!readOptionalList(*object, "extras", marker.extras) ||
      !readOptionalList(*object, "requirement_specifiers", marker.requirementSpecifiers)) {
    return std::nullopt;
  }
  return marker;
}

QByteArray LocalEngineInstallMarker::encode() const {
  Json json = Json::object();
  if (extras) json["extras"] = toJson(*extras);
  if (installedAt) json["installed_at"] = *installedAt;
  if (mode) json["mode"] = mode->toStdString();
  if (requirementSpecifiers) json["requirement_specifiers"] = toJson(*requirementSpecifiers);
  return dumpPretty(json);
}

// Lists are compared in order, so the extras [a, b] and [b, a] differ and lead to a new
// installation. An unset list equals an empty one. The install time and the expected packages play
// no part.
bool LocalEngineInstallMarker::matches(const LocalEngineBootstrapConfig& config) const {
  return mode && *mode == rawValue(config.mode) &&
         extras.value_or(QStringList{}) == config.installExtras &&
         requirementSpecifiers.value_or(QStringList{}) ==
             config.installRequirementSpecifiers.value_or(QStringList{});
}

// --- installed layout --------------------------------------------------------------------------

QString LocalEngineBootstrapInstaller::applicationSupportRoot() { return appSupportFolder(); }

QString LocalEngineBootstrapInstaller::runtimeFolder() {
  return applicationSupportRoot() + "/runtime";
}

QString LocalEngineBootstrapInstaller::installRootURL(const LocalEngineBootstrapConfig& config) {
  return runtimeFolder() + "/" + config.installRootName;
}

QString LocalEngineBootstrapInstaller::installedEnvironmentURL(
    const LocalEngineBootstrapConfig& config) {
  return installRootURL(config) + "/venv";
}

QString LocalEngineBootstrapInstaller::installedInterpreterURL(
    const LocalEngineBootstrapConfig& config) {
  // stagingEngine() repeats this layout below the staging folder. The two must stay in step, since
  // activate moves the venv folder over as it is.
  return installedEnvironmentURL(config) + "/bin/ondara-sidecar";
}

QString LocalEngineBootstrapInstaller::installMarkerURL(const LocalEngineBootstrapConfig& config) {
  return installRootURL(config) + "/install.json";
}

std::optional<QString> LocalEngineBootstrapInstaller::installedSitePackagesURL(
    const LocalEngineBootstrapConfig& config) {
  // Searches below lib at whatever depth, so the name of the folder between lib and site-packages
  // does not matter. The first match is returned, and a missing lib folder gives an empty result.
  QDirIterator it(installedEnvironmentURL(config) + "/lib", QDir::Dirs | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (it.fileName() == "site-packages") return path;
  }
  return std::nullopt;
}

QString LocalEngineBootstrapInstaller::logFileURL() {
  return applicationSupportRoot() + "/logs/local-engine-bootstrap.log";
}

bool LocalEngineBootstrapInstaller::isInstallCurrent(const LocalEngineBootstrapConfig& config) {
  // A marker without a runnable program is not enough, nor is a program without a readable marker
  // that fits the configuration; both cases lead to a new installation.
  if (!isUserExecutableFile(installedInterpreterURL(config))) return false;
  QFile file(installMarkerURL(config));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const auto marker = LocalEngineInstallMarker::decode(file.readAll());
  return marker && marker->matches(config);
}

std::optional<QString> LocalEngineBootstrapInstaller::bundledProjectURL(
    const LocalEngineBootstrapConfig& config) const {
  if (bundle_.resourceFolder.isEmpty()) return std::nullopt;
  // Just builds the path; ensureInstalled checks that something exists there.
  return bundle_.resourceFolder + "/" + config.projectRelativePath;
}

// --- log and command runner --------------------------------------------------------------------

void LocalEngineBootstrapInstaller::prepareLogFile(const QString& logPath) {
  RuntimeDiagnosticsLogger::logAppEvent("bootstrap.log.prepare", {{"path", logPath}});
  makeFolder(QFileInfo(logPath).absolutePath());
  // Every installation starts with an empty log. Removing the old entry first also means that a
  // link at this path is dropped and its target left untouched.
  if (pathExists(logPath)) removePath(logPath);
  QFile file(logPath);
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error(("Could not create " + logPath).toStdString());
  }
}

void LocalEngineBootstrapInstaller::appendLogLine(const QString& line, const QString& logPath) {
  const QByteArray bytes = (line + "\n").toUtf8();
  // Opened without O_CREAT, so a log that has disappeared is not recreated here but by the
  // fallback below, which writes a new file holding just this line.
  UniqueFd fd(::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd) return writeFileAtomically(logPath, bytes);
  writeAllOrThrow(fd.get(), bytes, logPath);
}

void LocalEngineBootstrapInstaller::runLoggedCommand(const QStringList& command,
                                                     const QString& workingDirectory,
                                                     const Environment& environment,
                                                     const QString& logPath,
                                                     const LineHandler& onLine) {
  // The call blocks until the command has ended, so the installation steps run it through
  // offMainThread.
  Pipe out = makePipe();
  Pipe err = makePipe();
  OutputCollector collector(logPath, onLine);
  // Logged before the start, so a command that cannot even be started still shows in the log.
  appendLogLine("[command] " + command.join(' '), logPath);
  const pid_t pid =
      spawnChild(command, workingDirectory, environment, out.write.get(), err.write.get());
  // The parent has to close its own write ends, or the pipes would stay open after the child is
  // gone and the reads would not see the end of the stream.
  out.write.reset();
  err.write.reset();
  const int status = collectUntilExit(pid, out, err, collector);
  // Comes before the exit line and before lastLine(), so a final line without a line feed is
  // logged and can serve as the error message.
  collector.finish();
  appendLogLine("[exit] status=" + QString::number(status), logPath);
  if (status == 0) return;
  throw SidecarUserError(
      "local_engine_bootstrap_install_failed",
      collector.lastLine().value_or("Command exited with status " + QString::number(status) + "."),
      kInstallFailedSuggestion, std::nullopt);
}

void LocalEngineBootstrapInstaller::removeStaleStagingDirectories(
    const QString& runtimeFolder, const LocalEngineBootstrapConfig& config) {
  // For the root name engine this matches .install-engine-1700000000000, the form the Run
  // constructor builds. Two runs for one root name must not overlap, since the second would delete
  // the first one's staging folder.
  const QString prefix = ".install-" + config.installRootName + "-";
  const QDir folder(runtimeFolder);
  // The names begin with a dot, so they are not listed without the Hidden flag.
  const QFileInfoList entries =
      folder.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (!entry.fileName().startsWith(prefix)) continue;
    // A link goes by itself: removing through it would empty the folder it points to.
    if (entry.isSymLink()) {
      QFile::remove(entry.filePath());
      continue;
    }
    // The result is not checked: a leftover that resists removal costs disk space but does not
    // block the new run, which uses a name of its own.
    QDir(entry.filePath()).removeRecursively();
  }
}

SidecarUserError LocalEngineBootstrapInstaller::bootstrapUserError(std::exception_ptr error) {
  try {
    // Throwing the stored exception again is the way to sort it by type. A SidecarUserError passes
    // through unchanged; the others are wrapped with their text and the retry suggestion.
    std::rethrow_exception(error);
  } catch (const SidecarUserError& userError) {
    return userError;
  } catch (const std::exception& other) {
    return {"local_engine_bootstrap_failed", QString::fromLocal8Bit(other.what()),
            kInstallRetrySuggestion, std::nullopt};
  } catch (...) {
    return {"local_engine_bootstrap_failed", "The vezuv evezir installation failed.",
            kInstallRetrySuggestion, std::nullopt};
  }
}

// --- the run ---------------------------------------------------------------------------------

// The values one run shares between its steps and its commands' output handlers. Phase statuses
// are published from the main thread; output statuses are posted to it and dropped when a later
// phase has begun since.
struct LocalEngineBootstrapInstaller::Run {
  // The parameter is moved into the member of the same name, so later initialisers and the body
  // must read this->config. That works for the estimator because config is declared, and so
  // initialised, before it.
  Run(const LocalEngineBootstrapInstaller& installer, LocalEngineBootstrapConfig config,
      StatusHandler onStatus)
      : config(std::move(config)),
        onStatus(std::move(onStatus)),
        gate(installer.progressPublishThreshold_, installer.progressPublishInterval_),
        estimator(this->config.installExpectedPackages.value_or(QStringList{})) {
    const qint64 milliseconds = QDateTime::currentMSecsSinceEpoch();
    // The time stamp gives each run a fresh folder, and its place in the runtime folder lets the
    // result be renamed to the live path.
    staging = runtimeFolder() + "/.install-" + this->config.installRootName + "-" +
              QString::number(milliseconds);
  }

  QString stagingEnvironment() const { return staging + "/venv"; }
  QString stagingEngine() const { return stagingEnvironment() + "/bin/ondara-sidecar"; }
  // Collects the finished environment and its marker. This folder, not the staging folder around
  // it, becomes the live root.
  QString stagingLive() const { return staging + "/live"; }

  void publish(LocalEngineBootstrapStatus status) {
    // Raised even when no status handler is set, and before the status goes out, so output queued
    // for the earlier phase is stale from here on.
    ++phaseGeneration;
    if (onStatus) onStatus(status);
  }

  // The output handler of one command; runs on the command's thread.
  LineHandler outputHandler(Phase phase) {
    // Taken when the handler is made, so the phase has to be published first. Made before that,
    // the handler would carry the old number and its statuses would be dropped.
    const quint64 generation = phaseGeneration;
    return [this, phase, generation](const QString& line) {
      // Just the installing phase moves the progress value. While preparing, the candidate stays 0
      // and a status normally gets out through a change of activity.
      const double candidate = phase == Phase::installing
                                   ? std::clamp(estimator.update(line).value_or(0.0), 0.0, 1.0)
                                   : 0.0;
      const auto activity = activityKey(line);
      std::optional<detail::OutputPublicationGate::Publication> publication;
      {
        std::lock_guard lock(publicationMutex);
        publication = gate.admit(candidate, activity, std::chrono::steady_clock::now());
      }
      if (!publication) return;
      LocalEngineBootstrapStatus status{config.mode, phase, publication->progress,
                                        publication->activity};
      // The status is copied into the call and delivered by the event loop of the thread that
      // created the Run.
      QMetaObject::invokeMethod(
          &context,
          [this, generation, status] {
            // Compared at delivery, not when posting. In a full run checking is 1, preparing 2,
            // installing 3 and activating 4: a line posted under 3 that is delivered once
            // activating is out finds 4 and is dropped.
            if (generation == phaseGeneration && onStatus) onStatus(status);
          },
          Qt::QueuedConnection);
    };
  }

  LocalEngineBootstrapConfig config;
  StatusHandler onStatus;
  QString staging;
  // Main thread only.
  quint64 phaseGeneration = 0;
  std::mutex publicationMutex;
  detail::OutputPublicationGate gate;
  PipInstallProgressEstimator estimator;
  // Receives the posted output statuses; pending ones go with it.
  QObject context;
};

LocalEngineBootstrapInstaller::LocalEngineBootstrapInstaller(
    double activateProgress, double progressPublishThreshold,
    std::chrono::milliseconds progressPublishInterval, LocalEngineBundle bundle)
    : activateProgress_(activateProgress),
      progressPublishThreshold_(progressPublishThreshold),
      progressPublishInterval_(progressPublishInterval),
      bundle_(std::move(bundle)) {}

LocalEngineBootstrapInstaller::~LocalEngineBootstrapInstaller() = default;

QCoro::Task<void> LocalEngineBootstrapInstaller::ensureInstalled(LocalEngineBootstrapConfig config,
                                                                 bool isMacAppStoreBuild,
                                                                 StatusHandler onStatus) {
  // Configuration, handler and staging path live in this coroutine's frame, so the worker lambdas
  // and output handlers may refer to them across the suspensions.
  Run run(*this, std::move(config), std::move(onStatus));
  const LocalEngineBootstrapConfig& cfg = run.config;
  if (cfg.mode == Mode::bundled) {
    run.publish({Mode::bundled, Phase::notRequired});
    co_return;
  }
  // Thrown before a status is published, so the caller learns of it from the exception alone.
  if (isMacAppStoreBuild) throw installUnavailable();
  run.publish({Mode::bootstrapDownload, Phase::checking});
  bool current = false;
  // Both steps touch the disk and deleting an old staging tree can take long, so they stay off the
  // main thread. Leftovers are removed even when the installation turns out to be current.
  co_await offMainThread([&] {
    removeStaleStagingDirectories(runtimeFolder(), cfg);
    current = isInstallCurrent(cfg);
  });
  if (current) {
    run.publish({Mode::bootstrapDownload, Phase::ready, 1.0});
    co_return;
  }
  const auto project = bundledProjectURL(cfg);
  // The payload folder holds the installable engine (its base interpreter elsewhere).
  if (!project || !pathExists(*project) || !QFileInfo(bundle_.payloadFolder).isDir()) {
    throw bootstrapMissing();
  }
  const QString logPath = logFileURL();
  prepareLogFile(logPath);
  makeFolder(run.staging);

  std::exception_ptr failure;
  // A coroutine cannot await inside a catch block, so the exception is stored and the cleanup that
  // has to be awaited comes after it.
  try {
    co_await installInto(run, *project, logPath);
  } catch (...) {
    failure = std::current_exception();
  }
  // After a successful replacement the staging folder holds the previous installation, so this
  // deletes the old engine too. After a failure it clears whatever was half copied.
  const auto removeStaging = [&run] { QDir(run.staging).removeRecursively(); };
  if (!failure) {
    // Published before the removal, so the caller is not kept waiting while the old tree is
    // deleted.
    run.publish({Mode::bootstrapDownload, Phase::ready, 1.0,
                 QStringLiteral("Vezuv evezir installation complete")});
    co_await offMainThread(removeStaging);
    co_return;
  }
  const SidecarUserError error = bootstrapUserError(failure);
  run.publish({Mode::bootstrapDownload, Phase::failed, std::nullopt, std::nullopt, error.code,
               error.message, error.suggestion});
  co_await offMainThread(removeStaging);
  // The caller receives the same converted error that the failed status has just shown.
  throw error;
}

// Linux has no bundled interpreter and no package index for the engine (a native program): the
// environment command creates the staging environment folder and the package step copies the
// named payload entries into it. The installed engine program stands for the staging
// interpreter, so its check follows the copy that brings it.
QCoro::Task<void> LocalEngineBootstrapInstaller::installInto(Run& run, QString project,
                                                             QString logPath) {
  // The order of the three phases matters: the folder must exist before the copy, and the program
  // must be in place before activation. An exception from here is turned into the failed status by
  // ensureInstalled.
  run.publish({Mode::bootstrapDownload, Phase::preparing, 0.0,
               QStringLiteral("Creating bootstrap Python environment")});
  const LineHandler preparing = run.outputHandler(Phase::preparing);
  co_await offMainThread([&] {
    // mkdir runs without -p: the staging folder above was made by ensureInstalled, and an
    // environment folder that already exists is an error.
    runLoggedCommand({"/bin/mkdir", run.stagingEnvironment()}, project, {}, logPath, preparing);
  });
  if (!QFileInfo(run.stagingEnvironment()).isDir()) throw pythonMissing();

  run.publish({Mode::bootstrapDownload, Phase::installing, 0.0,
               QStringLiteral("Installing official vezuv evezir packages")});
  const QStringList specifiers = run.config.installRequirementSpecifiers.value_or(QStringList{});
  // Without specifiers cp would be given just a target, so the run stops here with an error of its
  // own.
  if (specifiers.isEmpty()) throw requirementsMissing();
  // The -v flag makes cp print a line per file, and those lines feed the log, the activity text
  // and the progress estimate.
  QStringList copy = {"/bin/cp", "-R", "-v"};
  // A specifier is the name of an entry in the payload folder. The target folder exists, so cp
  // puts the entry inside it: bin becomes venv/bin.
  for (const QString& specifier : specifiers) copy << bundle_.payloadFolder + "/" + specifier;
  copy << run.stagingEnvironment();
  const LineHandler installing = run.outputHandler(Phase::installing);
  const Environment overrides = {
      {"PIP_DEFAULT_TIMEOUT", "120"}, {"PIP_DISABLE_PIP_VERSION_CHECK", "1"}, {"PYTHONUTF8", "1"}};
  co_await offMainThread([&] { runLoggedCommand(copy, project, overrides, logPath, installing); });
  // A successful copy does not prove that the named entries included the engine, so the program is
  // checked before anything replaces the live root.
  if (!isUserExecutableFile(run.stagingEngine())) throw pythonMissing();

  run.publish({Mode::bootstrapDownload, Phase::activating, activateProgress_,
               QStringLiteral("Activating installed vezuv evezir")});
  co_await offMainThread([&] { activate(run); });
}

void LocalEngineBootstrapInstaller::activate(const Run& run) {
  makeFolder(run.stagingLive());
  // The environment moves and the marker is written while the tree is still in staging. The live
  // root then appears with both in place, and isInstallCurrent does not meet one without the
  // other.
  movePath(run.stagingEnvironment(), run.stagingLive() + "/venv");
  // Seconds with a fraction: 1700000000500 milliseconds become 1700000000.5.
  const double installedAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  // Records the settings this installation was made with; matches() compares them on the next
  // start. Unset specifiers are stored as an empty list, which it treats as equal.
  const LocalEngineInstallMarker marker{
      QStringLiteral("bootstrap-download"), installedAt, run.config.installExtras,
      run.config.installRequirementSpecifiers.value_or(QStringList{})};
  writeFileAtomically(run.stagingLive() + "/install.json", marker.encode());
  makeFolder(runtimeFolder());
  // The last step, and the one that touches the live path. A failure in an earlier step leaves the
  // installed engine as it was.
  replaceLiveRoot(run.stagingLive(), installRootURL(run.config));
}

namespace detail {

std::optional<OutputPublicationGate::Publication> OutputPublicationGate::admit(
    double candidateProgress, const std::optional<QString>& activity, TimePoint now) {
  // A line without a recognised activity is no change; it can get through on progress alone.
  const bool activityChanged = activity && *activity != lastActivity_;
  // Measured from the last published value. With a threshold of 0.01 and 0.40 published, 0.405 is
  // held back and 0.42 counts as an advance.
  const bool progressAdvanced = candidateProgress > lastProgress_ + threshold_;
  if (!activityChanged && !progressAdvanced) return std::nullopt;
  // A new activity passes at once, while mere progress has to wait out the interval. With 250
  // milliseconds, an advance arriving after 100 is dropped and one after 300 goes out. A dropped
  // value changes no state, so small steps add up until they pass.
  if (!activityChanged && lastPublication_ && now - *lastPublication_ < interval_) {
    return std::nullopt;
  }
  if (activity) lastActivity_ = *activity;
  // Published progress does not go back: a new activity that comes with 0.30 after 0.40 is
  // published with 0.40.
  lastProgress_ = std::max(lastProgress_, candidateProgress);
  lastPublication_ = now;
  std::optional<QString> published = activity;
  // A status for progress alone repeats the last known activity, so the text shown does not vanish
  // between two activities.
  if (!published && !lastActivity_.isEmpty()) published = lastActivity_;
  return Publication{lastProgress_, published};
}

}  // namespace detail

}  // namespace ondara::core
