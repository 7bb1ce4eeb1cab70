#include "ondara_sidecar/jobs/progress.hpp"

namespace ondara::sidecar::progress {

void stop_progress_thread(const std::shared_ptr<threads::StopEvent>& stop_event,
                          const std::shared_ptr<threads::NamedThread>& thread) {
  if (!thread) return;
  if (stop_event) stop_event->set();
  if (thread->join_for(1.0)) return;
  if (thread->join_for(0.5)) return;
  // Its event is set, so it ends at its next wake-up; dropping the handle must not wait for it.
  thread->detach();
}

}  // namespace ondara::sidecar::progress
