#pragma once
// Waiting for a condition that another process or thread brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace ondara::test {

// True as soon as `condition` holds, checked every 20 ms; false when it still does not after
// `seconds` (a generous bound, not a timing claim).
inline bool eventually(const std::function<bool()>& condition, double seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ondara::test
