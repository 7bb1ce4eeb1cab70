/*
 * Sets the stop event before joining, in two bounded waits (1.0, then 0.5), and returns even if
 * the thread still runs.
 */
#include "ondara_sidecar/progress.hpp"

namespace ondara::sidecar::progress {

void stop_progress_thread(const std::shared_ptr<threads::StopEvent>& stop_event,
                          const std::shared_ptr<threads::NamedThread>& thread) {
  if (!thread) return;
  if (stop_event) stop_event->set();
  if (thread->join_for(1.0)) return;
  if (stop_event) stop_event->set();
  thread->join_for(0.5);
}

}  // namespace ondara::sidecar::progress
