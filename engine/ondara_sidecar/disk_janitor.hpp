#pragma once
// The storage maintenance thread.

#include <memory>
#include <optional>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::disk_janitor {

class DiskJanitorThread {
 public:
  // Default interval: 86400 s between runs.
  explicit DiskJanitorThread(std::optional<double> interval_seconds = std::nullopt);
  ~DiskJanitorThread();  // stops the thread
  DiskJanitorThread(const DiskJanitorThread&) = delete;
  DiskJanitorThread& operator=(const DiskJanitorThread&) = delete;

  void start();  // thread "ondara-storage-retention"; a second start changes nothing
  void stop();   // sets the stop event and waits at most 5 s for the thread

 private:
  double interval_seconds_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::disk_janitor
