#pragma once
// Audiobook retention garbage collection.

#include <memory>
#include <optional>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::audiobooks {

class RetentionGCThread {
 public:
  // Default interval: 86400 s between passes.
  explicit RetentionGCThread(std::optional<double> interval_seconds = std::nullopt);
  ~RetentionGCThread();  // stops the thread
  RetentionGCThread(const RetentionGCThread&) = delete;
  RetentionGCThread& operator=(const RetentionGCThread&) = delete;

  void start();  // thread "ondara-audiobook-retention-gc"; a second start changes nothing
  void stop();   // sets the stop event (for good) and waits at most 5 s for the thread

 private:
  double interval_seconds_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
