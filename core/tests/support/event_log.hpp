#pragma once
// Records the diagnostics events written while it lives (from any thread).

#include <QString>
#include <mutex>
#include <utility>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"

namespace ondara::core::test {

class EventLog {
 public:
  using Metadata = RuntimeDiagnosticsLogger::Metadata;

  EventLog() {
    RuntimeDiagnosticsLogger::setObserver([this](const QString& event, const Metadata& metadata) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, metadata);
    });
  }
  ~EventLog() { RuntimeDiagnosticsLogger::setObserver({}); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The metadata of every event with this name, in the order written.
  std::vector<Metadata> named(const QString& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Metadata> found;
    for (const auto& [name, metadata] : events_) {
      if (name == event) found.push_back(metadata);
    }
    return found;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<QString, Metadata>> events_;
};

}  // namespace ondara::core::test
