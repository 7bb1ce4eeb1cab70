#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/entry/engine_entry.hpp"
#include "ondara_sidecar/entry/worker_entry.hpp"
#include "ondara_sidecar/factory_voices/factory_voice_audit_cli.hpp"
#include "ondara_sidecar/runtimes/runtime_setup.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/process_memory.hpp"

namespace {

// The child modes of the binary, chosen before anything of the engine starts.
// Other arguments are ignored: the engine itself takes none.
int run_mode(int argc, char** argv, bool& is_child) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  is_child = true;
  if (mode == "--worker") return ondara::sidecar::sealed_spawn::worker_main();
  if (mode == "--factory-voice-audit") {
    return ondara::sidecar::factory_voice_audit_cli::main(
        std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  if (mode == "--create-bootstrap-environment") {
    return ondara::sidecar::runtime_setup::create_bootstrap_environment_main(
        std::vector<std::string>(argv + 2, argv + argc));
  }
  if (mode == "--install-runtime-packages") {
    return ondara::sidecar::runtime_setup::install_runtime_packages_main(
        std::vector<std::string>(argv + 2, argv + argc));
  }
  is_child = false;
  return 0;
}

}  // namespace

// Service threads may outlive the shut-down hook; ending here keeps them away from freed state.
int main(int argc, char** argv) {
  bool is_child = false;
  const int child_status = run_mode(argc, argv, is_child);
  if (is_child) {
    std::fflush(nullptr);
    ::_exit(child_status);
  }
  ondara::sidecar::process_memory::configure_allocator();
  const int status = ondara::sidecar::engine_entry::main();
  ondara::sidecar::log::flush();
  std::fflush(nullptr);
  ::_exit(status);
}
