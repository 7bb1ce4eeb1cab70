#pragma once
// The child side of `ondara-sidecar --worker`: the table of the built-in worker modules and the
// main that reads standard input and runs one of them.

#include "ondara_sidecar/runtimes/sealed_spawn.hpp"

namespace ondara::sidecar::sealed_spawn {

// The built-in workers.
const WorkerTable& worker_table();

// `ondara-sidecar --worker`: run_worker over all of standard input with worker_table().
int worker_main();

}  // namespace ondara::sidecar::sealed_spawn
