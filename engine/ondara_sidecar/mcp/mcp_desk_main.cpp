// ondara-mcp-desk: the MCP server over standard input and output.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "ondara_sidecar/mcp/mcp_desk.hpp"

namespace {
extern "C" void on_interrupt(int) { _exit(0); }
}  // namespace

int main() {
  // The launcher names its install folder here; nothing below reads it.
  unsetenv("ONDARA_MCP_PACKAGED_MODULE_ROOT");
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, on_interrupt);
  try {
    ondara::sidecar::mcp::serve(STDIN_FILENO, STDOUT_FILENO);
  } catch (const std::system_error& e) {
    if (e.code().value() == EPIPE) return 0;
    std::fprintf(stderr, "ondara-mcp: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ondara-mcp: %s\n", e.what());
    return 1;
  }
  return 0;
}
