#pragma once
// The engine's background service threads: a loop that waits on its stop event between cycles,
// and a bounded stop.

#include <memory>
#include <string>

#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::service_threads {

// Starts the thread `name`, which waits on `stop` for `interval_seconds` per cycle until it is
// set. The thread owns everything it uses.
std::unique_ptr<threads::NamedThread> start_idle_loop(std::string name,
                                                      std::shared_ptr<threads::StopEvent> stop,
                                                      double interval_seconds);

// Sets the event and waits at most `seconds` for the thread (null: nothing to wait for). A
// thread that does not end in time is detached; it must own everything it uses.
void stop_within(threads::StopEvent& stop, std::unique_ptr<threads::NamedThread> thread,
                 double seconds);

}  // namespace ondara::sidecar::service_threads
