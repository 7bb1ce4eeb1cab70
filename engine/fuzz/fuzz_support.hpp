#pragma once
// What the engine's fuzz targets share: a failure that stops the run with a message.

#include <cstdio>
#include <cstdlib>

namespace ondara::fuzz {

// Reports a broken property and aborts, which libFuzzer records as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace ondara::fuzz
