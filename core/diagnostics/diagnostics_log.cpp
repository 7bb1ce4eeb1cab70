/*
 * Appends time-stamped event lines to app.log, rotating it by size, and opens the sidecar's log
 * for a caller to write to. An app event is formatted, shown to the observer and then appended
 * under one mutex, while the log paths are resolved once under a second mutex. Each append first
 * prepares the folder, which also moves in logs from the old location. App logging drops a line it
 * cannot write, whereas opening the sidecar log throws. A separate clean-up deletes media repair
 * previews from a given folder.
 */
#include "core/diagnostics/diagnostics_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

namespace fs = std::filesystem;

// Guards the observer and the writing and rotation of app.log. It is not recursive and is held
// while the observer runs, so an observer must neither log an app event nor call setObserver, or
// it would deadlock.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

RuntimeDiagnosticsLogger::Observer& observer() {
  static RuntimeDiagnosticsLogger::Observer current;
  return current;
}

fs::path toEncodedPath(const QString& path) {
  return fs::path(QFile::encodeName(path).toStdString());
}

bool isHidden(const fs::path& entry) { return entry.filename().string().starts_with('.'); }

// Moves the logs of earlier versions (runtime/logs) into the logs folder, keeping entries that
// already exist there, then deletes the old folder.
void migrateLegacyLogs(const fs::path& legacy, const fs::path& logs) {
  std::error_code error;
  if (!fs::exists(legacy, error)) return;
  fs::create_directories(logs, error);
  fs::directory_iterator entries(legacy, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    // Entries skipped here or below are not moved; they go when the old folder is deleted.
    if (isHidden(entry.path())) continue;
    const fs::path target = logs / entry.path().filename();
    std::error_code ignored;
    // Looks at the entry itself without following links, so even a dangling link counts as taken
    // and is not replaced by the rename.
    if (fs::exists(fs::symlink_status(target, ignored))) continue;
    fs::rename(entry.path(), target, ignored);
  }
  fs::remove_all(legacy, error);
}

// Runs before every app line as well as for the sidecar log; once the old folder is gone, the
// migration ends at its first check.
bool prepareLogsFolder() {
  const fs::path logs = toEncodedPath(RuntimeDiagnosticsLogger::logsDirectoryPath());
  migrateLegacyLogs(toEncodedPath(RuntimeDiagnosticsLogger::legacyRuntimeLogsDirectoryPath()),
                    logs);
  std::error_code error;
  fs::create_directories(logs, error);
  // Success is judged by the error code, since create_directories also returns false when the
  // folder already exists.
  return !error && fs::is_directory(logs, error);
}

// O_APPEND puts each write at the current end of the file, even with several descriptors open on
// it. O_CLOEXEC closes the descriptor on exec, so a child process needs a duplicate, such as one
// made by dup2.
UniqueFd openForAppend(const QString& path) {
  return UniqueFd(
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

// A single write may take only part of the bytes, so the loop goes on from where it stopped and
// retries after a signal. On failure the part already written stays in the file.
bool tryWriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

// The number goes before the extension: app.log with 2 gives app.2.log in the same folder.
fs::path backupPath(const fs::path& log, int number) {
  return log.parent_path() /
         (log.stem().string() + "." + std::to_string(number) + log.extension().string());
}

// app.log becomes app.1.log, older backups move up by one, app.3.log is dropped.
void rotate(const fs::path& log) {
  std::error_code ignored;
  fs::remove(backupPath(log, 3), ignored);
  // Goes from the highest number down, so each target is already free: app.2.log moves to
  // app.3.log before app.1.log moves to app.2.log. The other way round, app.1.log would overwrite
  // app.2.log.
  for (int number = 2; number >= 1; --number) {
    if (fs::exists(backupPath(log, number), ignored)) {
      fs::rename(backupPath(log, number), backupPath(log, number + 1), ignored);
    }
  }
  fs::rename(log, backupPath(log, 1), ignored);
  // Opened only for its O_CREAT effect, which leaves a new empty app.log in place.
  openForAppend(QString::fromStdString(log.string()));
}

// Called with logMutex held, so no other app event can write between the size check and the
// rotation.
void appendLine(const QString& line) {
  if (!prepareLogsFolder()) return;
  const QString path = RuntimeDiagnosticsLogger::appLogPath();
  // Creates the file if needed, so that the size query below does not fail on the very first line.
  if (!openForAppend(path)) return;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(toEncodedPath(path), error);
  if (error) return;
  // The size is checked before the line is added, so the file can pass the limit by one line; the
  // next event then rotates it.
  if (size >= static_cast<std::uintmax_t>(RuntimeDiagnosticsLogger::kRotationBytes)) {
    rotate(toEncodedPath(path));
  }
  // Opened again by path, because after a rotation the name refers to the new file.
  if (UniqueFd fd = openForAppend(path)) tryWriteAll(fd.get(), (line + "\n").toUtf8());
}

[[noreturn]] void throwFileError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

namespace diagnostics_detail {

// Event "start" with the metadata a=1 becomes "[time] start | a=1"; without metadata the line ends
// after the event. Values are written as they are, without quoting.
QString formatLine(const QString& timestamp, const QString& event,
                   const RuntimeDiagnosticsLogger::Metadata& metadata) {
  QString line = "[" + timestamp + "] " + event;
  if (metadata.isEmpty()) return line;
  QStringList pairs;
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    pairs.append(it.key() + "=" + it.value());
  }
  return line + " | " + pairs.join(QLatin1Char(' '));
}

// Both times are in seconds: 12.25 to 12.5 gives a duration_ms of "250.00". With a threshold of
// 300 the result is absent, and a duration equal to the threshold is still reported. A start later
// than now counts as zero, and a duration_ms passed in by the caller is replaced.
std::optional<RuntimeDiagnosticsLogger::Metadata> timedMetadata(
    double now, double startedAt, const RuntimeDiagnosticsLogger::Metadata& metadata,
    double thresholdMilliseconds) {
  const double elapsed = std::max(0.0, (now - startedAt) * 1000.0);
  if (elapsed < thresholdMilliseconds) return std::nullopt;
  RuntimeDiagnosticsLogger::Metadata timed = metadata;
  timed.insert(QStringLiteral("duration_ms"), QString::asprintf("%.2f", elapsed));
  return timed;
}

}  // namespace diagnostics_detail

namespace {

// The log locations, fixed on first use for the life of the process.
struct LogLocations {
  QString support;
  QString logs;
  QString legacyLogs;
};

// Separate from logMutex because appendLine looks up paths while that one is held; sharing a
// single mutex would deadlock.
std::mutex& locationsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<LogLocations>& storedLocations() {
  static std::optional<LogLocations> locations;
  return locations;
}

// Returns a copy, so callers can use the paths after the lock is released, even if a reset
// follows.
LogLocations logLocations() {
  std::lock_guard lock(locationsMutex());
  std::optional<LogLocations>& locations = storedLocations();
  if (!locations) {
    const QString support = appSupportFolder();
    locations = LogLocations{support, support + "/logs", support + "/runtime/logs"};
  }
  return *locations;
}

}  // namespace

QString RuntimeDiagnosticsLogger::appSupportDirectoryPath() { return logLocations().support; }

QString RuntimeDiagnosticsLogger::logsDirectoryPath() { return logLocations().logs; }

QString RuntimeDiagnosticsLogger::legacyRuntimeLogsDirectoryPath() {
  return logLocations().legacyLogs;
}

void RuntimeDiagnosticsLogger::resetLocationsForTesting() {
  std::lock_guard lock(locationsMutex());
  storedLocations().reset();
}

QString RuntimeDiagnosticsLogger::appLogPath() { return logsDirectoryPath() + "/app.log"; }

QString RuntimeDiagnosticsLogger::sidecarLogPath() { return logsDirectoryPath() + "/sidecar.log"; }

QString RuntimeDiagnosticsLogger::logsDirectoryHint() { return logsDirectoryPath(); }

QString RuntimeDiagnosticsLogger::timestamp() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void RuntimeDiagnosticsLogger::logAppEvent(const QString& event, const Metadata& metadata) {
  const QString line = diagnostics_detail::formatLine(timestamp(), event, metadata);
  std::lock_guard lock(logMutex());
  // The observer is told before the file is touched, so it sees the event even when the line
  // cannot be written.
  if (observer()) observer()(event, metadata);
  appendLine(line);
}

// The start time must come from absoluteTime(), since the two are subtracted.
void RuntimeDiagnosticsLogger::logTimedAppEvent(const QString& event, double startedAt,
                                                const Metadata& metadata,
                                                double thresholdMilliseconds) {
  const std::optional<Metadata> timed =
      diagnostics_detail::timedMetadata(absoluteTime(), startedAt, metadata, thresholdMilliseconds);
  if (timed) logAppEvent(event, *timed);
}

// Uses the steady clock, which changes to the system time do not affect. Only differences between
// two values mean anything; it is not a time of day.
double RuntimeDiagnosticsLogger::absoluteTime() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller owns the returned descriptor. The header marks where each session begins, as the file
// is appended to and not rotated here.
UniqueFd RuntimeDiagnosticsLogger::makeSidecarLogHandle() {
  if (!prepareLogsFolder()) throwFileError("cannot create the logs folder");
  UniqueFd fd = openForAppend(sidecarLogPath());
  if (!fd) throwFileError("cannot open the engine log sink");
  const QString header = "\n[" + timestamp() + "] --- sidecar session started ---\n";
  if (!tryWriteAll(fd.get(), header.toUtf8())) throwFileError("cannot write the engine log sink");
  return fd;
}

// Waits for an event in progress, so the previous observer is no longer running once this returns.
// An empty observer turns the calls off.
void RuntimeDiagnosticsLogger::setObserver(Observer next) {
  std::lock_guard lock(logMutex());
  observer() = std::move(next);
}

void removeMediaRepairPreviewFiles(const QString& folder) {
  // An empty or relative path would resolve against the working directory, and the matches below
  // are deleted with all their contents.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return;
  std::error_code error;
  fs::directory_iterator entries(toEncodedPath(folder), error);
  if (error) return;
  // Advanced with an error code: a listing that fails part-way ends the clean-up quietly.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path path = entries->path();
    if (isHidden(path) || !path.filename().string().starts_with("media-repair-")) continue;
    // Kept apart from the loop's error code, so an entry that cannot be deleted does not stop the
    // rest.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace ondara::core
