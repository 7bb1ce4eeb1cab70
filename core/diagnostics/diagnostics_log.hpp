#pragma once
// The application's diagnostics log ("app.log" in the logs folder, rotated at 5 MiB into
// app.1.log to app.3.log) and the engine's log sink ("sidecar.log"), which the application hands
// to the engine it starts.

#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "core/support/unique_fd.hpp"

namespace ondara::core {

class RuntimeDiagnosticsLogger {
 public:
  using Metadata = QMap<QString, QString>;
  using Observer = std::function<void(const QString& event, const Metadata& metadata)>;

  // The size at which app.log is rotated before the next line.
  static constexpr qint64 kRotationBytes = 5'242'880;

  // appSupportFolder(), its "logs" folder, and the "runtime/logs" folder of earlier versions,
  // fixed on first use for the life of the process.
  static QString appSupportDirectoryPath();
  static QString logsDirectoryPath();
  static QString legacyRuntimeLogsDirectoryPath();
  static QString appLogPath();
  static QString sidecarLogPath();
  // The logs folder's path, for display.
  static QString logsDirectoryHint();
  // Forgets the fixed locations, so that the next use reads the environment again (a test's own
  // home).
  static void resetLocationsForTesting();

  // Appends "[time] event" or "[time] event | a=1 b=2" (pairs sorted by key) to app.log under
  // one process-wide lock; never fails towards the caller. Keys and values are written as they
  // are, unquoted: a line break in a value continues the event on the next line.
  static void logAppEvent(const QString& event, const Metadata& metadata = {});
  // Logs the event with "duration_ms" (two decimals) when the time since `startedAt` (seconds of
  // absoluteTime()) reaches the threshold.
  static void logTimedAppEvent(const QString& event, double startedAt, const Metadata& metadata,
                               double thresholdMilliseconds);
  // Seconds of the monotonic clock that logTimedAppEvent measures with.
  static double absoluteTime();

  // sidecar.log open for appending (close-on-exec), after a "--- sidecar session started ---"
  // header. Throws std::system_error when the folder or the file cannot be prepared or written.
  static UniqueFd makeSidecarLogHandle();

  // Every event also goes to the observer (tests capture events with it); empty to remove.
  static void setObserver(Observer observer);
  // The logger's time format: UTC ISO 8601 with milliseconds (2026-03-01T09:15:02.417Z).
  static QString timestamp();
};

// Removes every entry (file or folder) whose name begins with "media-repair-" from `folder`,
// hidden entries excepted. Refuses an empty or relative folder; never fails towards the caller.
void removeMediaRepairPreviewFiles(const QString& folder);

namespace diagnostics_detail {

// The app.log line for an event, without its line feed.
QString formatLine(const QString& timestamp, const QString& event,
                   const RuntimeDiagnosticsLogger::Metadata& metadata);
// The metadata with "duration_ms" when `now - startedAt` reaches the threshold; absent when not.
std::optional<RuntimeDiagnosticsLogger::Metadata> timedMetadata(
    double now, double startedAt, const RuntimeDiagnosticsLogger::Metadata& metadata,
    double thresholdMilliseconds);

}  // namespace diagnostics_detail

}  // namespace ondara::core
