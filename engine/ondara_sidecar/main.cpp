#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "ondara_sidecar/engine_entry.hpp"
#include "ondara_sidecar/log.hpp"

// Service threads may outlive the shut-down hook; ending here keeps them away from freed state.
int main() {
  // Audio buffers of a few hundred KiB pass between many handler threads; with an arena per
  // thread glibc keeps the freed space of each, and the process grew by ~0.7 MB per request.
  ::mallopt(M_ARENA_MAX, 2);
  const int status = ondara::sidecar::engine_entry::main();
  ondara::sidecar::log::flush();
  std::fflush(nullptr);
  ::_exit(status);
}
