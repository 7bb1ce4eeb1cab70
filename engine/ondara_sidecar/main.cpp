#include <unistd.h>

#include <cstdio>

#include "ondara_sidecar/engine_entry.hpp"
#include "ondara_sidecar/log.hpp"

// Service threads may outlive the shut-down hook; ending here keeps them away from freed state.
int main() {
  const int status = ondara::sidecar::engine_entry::main();
  ondara::sidecar::log::flush();
  std::fflush(nullptr);
  ::_exit(status);
}
