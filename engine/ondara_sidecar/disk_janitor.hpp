#pragma once
// The storage maintenance thread.

#include <memory>
#include <optional>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::disk_janitor {

class DiskJanitorThread {
 public:
  explicit DiskJanitorThread(std::optional<double> interval_seconds = std::nullopt);
  ~DiskJanitorThread();
  void start();  // thread "ondara-storage-retention"
  void stop();   // sets the stop event and waits for the thread

 private:
  double interval_seconds_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::disk_janitor
