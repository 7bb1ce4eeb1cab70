#include "ondara_sidecar/disk_janitor.hpp"

#include "ondara_sidecar/service_threads.hpp"

namespace ondara::sidecar::disk_janitor {
namespace {

constexpr double kDefaultIntervalSeconds = 86400;
constexpr double kStopWaitSeconds = 5;

}  // namespace

DiskJanitorThread::DiskJanitorThread(std::optional<double> interval_seconds)
    : interval_seconds_(interval_seconds.value_or(kDefaultIntervalSeconds)),
      stop_event_(std::make_shared<threads::StopEvent>()) {}

DiskJanitorThread::~DiskJanitorThread() { stop(); }

// The maintenance run itself (audit, history, stale-job and artifact retention) comes with the
// storage component; until then each cycle only waits.
void DiskJanitorThread::start() {
  if (thread_) return;
  thread_ =
      service_threads::start_idle_loop("ondara-storage-retention", stop_event_, interval_seconds_);
}

void DiskJanitorThread::stop() {
  service_threads::stop_within(*stop_event_, std::move(thread_), kStopWaitSeconds);
}

}  // namespace ondara::sidecar::disk_janitor
