/*
 * Defines the engine's entry function, which returns exit status 0.
 */
#include "ondara_sidecar/engine_entry.hpp"

namespace ondara::sidecar::engine_entry {

int main() { return 0; }

}  // namespace ondara::sidecar::engine_entry
