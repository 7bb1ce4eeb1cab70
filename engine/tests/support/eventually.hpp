#pragma once
// Waiting for a condition that another process or thread brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace ondara::test {

// True as soon as `condition` holds, checked every `every` (20 ms unless told); false when it
// still does not after `seconds` (a generous bound, not a timing claim).
inline bool eventually(const std::function<bool()>& condition, double seconds = 60,
                       std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace ondara::test
