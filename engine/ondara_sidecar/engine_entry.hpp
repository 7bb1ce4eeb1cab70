#pragma once
// Where the engine process begins.

namespace ondara::sidecar::engine_entry {

// Prepares the process (dictionary environment, engine log, network time-out), reads the
// listening address and serves the engine's HTTP application until SIGINT or SIGTERM.
// Returns the process exit status.
int main();

}  // namespace ondara::sidecar::engine_entry
