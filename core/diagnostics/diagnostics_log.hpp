#pragma once
// The application's diagnostics log ("app.log" in the logs folder) and the engine's log sink
// ("sidecar.log"), which the application hands to the engine it starts.

#include <QMap>
#include <QString>
#include <functional>

#include "core/support/unique_fd.hpp"

namespace ondara::core {

class RuntimeDiagnosticsLogger {
 public:
  using Metadata = QMap<QString, QString>;
  using Observer = std::function<void(const QString& event, const Metadata& metadata)>;

  // Appends "[time] event key=value ..." to app.log; never fails towards the caller.
  static void logAppEvent(const QString& event, const Metadata& metadata = {});
  static QString appLogPath();
  static QString sidecarLogPath();
  // sidecar.log open for appending (close-on-exec), after a "--- sidecar session started ---"
  // line. Throws std::runtime_error when the folder or the file cannot be opened.
  static UniqueFd makeSidecarLogHandle();
  // Every event also goes to the observer (tests capture events with it); empty to remove.
  static void setObserver(Observer observer);
  // The logger's time format: UTC ISO 8601 with milliseconds.
  static QString timestamp();
};

}  // namespace ondara::core
