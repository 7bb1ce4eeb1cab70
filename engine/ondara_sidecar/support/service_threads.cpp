/*
 * Runs a thread that does nothing but wait on a shared stop event, and ends such a thread by
 * setting its event before a time-limited join.
 */
#include "ondara_sidecar/support/service_threads.hpp"

#include <utility>

namespace ondara::sidecar::service_threads {

std::unique_ptr<threads::NamedThread> start_idle_loop(std::string name,
                                                      std::shared_ptr<threads::StopEvent> stop,
                                                      double interval_seconds) {
  // The lambda copies the shared pointer, so the event stays alive for a thread that stop_within
  // has detached.
  return std::make_unique<threads::NamedThread>(std::move(name), [stop, interval_seconds] {
    while (!stop->wait_for(interval_seconds)) {
      // One cycle per interval.
    }
  });
}

void stop_within(threads::StopEvent& stop, std::unique_ptr<threads::NamedThread> thread,
                 double seconds) {
  stop.set();
  if (thread && !thread->join_for(seconds)) thread->detach();
}

}  // namespace ondara::sidecar::service_threads
