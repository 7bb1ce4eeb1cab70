#pragma once
// The progress-pump contract shared by the routes that run indeterminate model work.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::progress {

struct PumpOptions {
  double initial_progress = 1.0;
  double max_progress = 95.0;
  double interval_seconds = 0.5;
};

// (stop event, started thread). The thread may be null.
using PumpHandle =
    std::pair<std::shared_ptr<threads::StopEvent>, std::shared_ptr<threads::NamedThread>>;

// StartIndeterminateJobProgress: starts a pump for the job and returns its handle.
using StartIndeterminateJobProgress =
    std::function<PumpHandle(const std::string& job_id, const PumpOptions& options)>;

// Sets the event, waits up to 1.0 s for the thread, then up to 0.5 s more; a thread still running
// after that is detached (it ends at its next wake-up). Does nothing for a null thread, not even
// set the event.
void stop_progress_thread(const std::shared_ptr<threads::StopEvent>& stop_event,
                          const std::shared_ptr<threads::NamedThread>& thread);

}  // namespace ondara::sidecar::progress
