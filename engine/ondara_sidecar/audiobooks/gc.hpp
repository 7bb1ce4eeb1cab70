#pragma once
// Audiobook retention garbage collection.

#include <memory>
#include <optional>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::audiobooks {

class RetentionGCThread {
 public:
  explicit RetentionGCThread(std::optional<double> interval_seconds = std::nullopt);
  ~RetentionGCThread();
  void start();  // thread "ondara-audiobook-retention-gc"
  void stop();   // sets the stop event and waits at most 5 s

 private:
  double interval_seconds_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
