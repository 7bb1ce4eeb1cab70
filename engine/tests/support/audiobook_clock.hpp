#pragma once
// Moves the clock that audiobook runs stamp their writes with, for the life of a scope.

#include <utility>

#include "ondara_sidecar/audiobooks/runs.hpp"

namespace ondara::sidecar::audiobooks {

// Defined beside the runs store; an empty clock means the wall clock.
void set_runs_clock(WallClock clock);

}  // namespace ondara::sidecar::audiobooks

namespace ondara::test {

class ScopedRunsClock {
 public:
  explicit ScopedRunsClock(sidecar::audiobooks::WallClock clock) {
    sidecar::audiobooks::set_runs_clock(std::move(clock));
  }
  ~ScopedRunsClock() { sidecar::audiobooks::set_runs_clock(nullptr); }
  ScopedRunsClock(const ScopedRunsClock&) = delete;
  ScopedRunsClock& operator=(const ScopedRunsClock&) = delete;
};

}  // namespace ondara::test
