#include "ondara_sidecar/audiobooks/gc.hpp"

#include "ondara_sidecar/service_threads.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

constexpr double kDefaultIntervalSeconds = 86400;
constexpr double kStopWaitSeconds = 5;

}  // namespace

RetentionGCThread::RetentionGCThread(std::optional<double> interval_seconds)
    : interval_seconds_(interval_seconds.value_or(kDefaultIntervalSeconds)),
      stop_event_(std::make_shared<threads::StopEvent>()) {}

RetentionGCThread::~RetentionGCThread() { stop(); }

// The retention pass comes with the audiobook store; until then each cycle only waits.
void RetentionGCThread::start() {
  if (thread_) return;
  thread_ = service_threads::start_idle_loop("ondara-audiobook-retention-gc", stop_event_,
                                             interval_seconds_);
}

void RetentionGCThread::stop() {
  service_threads::stop_within(*stop_event_, std::move(thread_), kStopWaitSeconds);
}

}  // namespace ondara::sidecar::audiobooks
