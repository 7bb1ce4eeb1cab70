#pragma once
// Durations read off the steady clock in whole milliseconds, as the engine's log events report
// them.

#include <chrono>
#include <cstdint>

namespace ondara::sidecar::support {

// The whole milliseconds (rounded down) since `start`, a steady-clock reading.
inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace ondara::sidecar::support
