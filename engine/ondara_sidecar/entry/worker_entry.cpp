/*
 * Gives a worker child its entry: it reads standard input to its end, then hands the whole text to
 * run_worker with a table from module name to function. The table is built on first use and shared
 * from then on.
 */
#include "ondara_sidecar/entry/worker_entry.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/omnivoice_child.hpp"
#include "ondara_sidecar/adapters/voxcpm_child.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_listener.hpp"
#include "ondara_sidecar/model_downloads/download_child.hpp"

namespace ondara::sidecar::sealed_spawn {
namespace {

// Needs a non-empty argv, since it names the module by its first element.
int not_built(const std::vector<std::string>& argv) {
  std::fprintf(stderr, "%s is not built yet.\n", argv.front().c_str());
  return 1;
}

}  // namespace

const WorkerTable& worker_table() {
  static const WorkerTable table = [] {
    WorkerTable workers;
    // Each listed name gets the placeholder first and the assignments below replace it, so a
    // listed module without an entry point fails with status 1.
    for (const std::string& module : WORKERS()) workers.emplace(module, not_built);
    workers["ondara_sidecar.stock_voice_listener"] = stock_voice_listener::main;
    workers["ondara_sidecar.model_downloads._download_child"] =
        model_downloads::download_child_main;
    workers["ondara_sidecar.omnivoice_child"] = omnivoice_child::main;
    workers["ondara_sidecar.voxcpm_child"] = voxcpm_child::main;
    return workers;
  }();
  return table;
}

int worker_main() {
  // A worker never outlives the thread that started it. Whatever process is the parent (the
  // engine may run as PID 1), the module runs.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      input.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // A read interrupted by a signal is retried; ending here would run the worker on partial
    // input.
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  return run_worker(input, worker_table());
}

}  // namespace ondara::sidecar::sealed_spawn
