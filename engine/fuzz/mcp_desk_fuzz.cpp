// The MCP server's line reader and dispatch over arbitrary input: every answer is one JSON-RPC
// line. The engine client is pointed at a refused base URL, so nothing leaves the process.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.hpp"
#include "ondara_sidecar/mcp/mcp_desk.hpp"

namespace {

// Gives the server real descriptors without a file on disk. The name is only a label, so repeated
// calls with the same one still get separate files. A failed creation stops at the check instead
// of passing on -1, and the caller closes the descriptor.
int memory_file(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  ondara::fuzz::check(fd >= 0, "memfd_create");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar::mcp;
  int input = memory_file("input");
  int output = memory_file("output");
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so each round continues at the offset reached; empty
  // input skips the loop.
  while (written < size) {
    ssize_t n = ::write(input, data + written, size - written);
    ondara::fuzz::check(n > 0, "write input");
    written += static_cast<std::size_t>(n);
  }
  ::lseek(input, 0, SEEK_SET);
  MCPDesk desk(SidecarClient(
      Environment{{"ONDARA_BASE_URL", "http://refused.invalid"}, {"HOME", "/nonexistent"}}));
  serve(input, output, &desk);
  // The end offset is the length of all answers. pread names its own offset, so the output needs
  // no rewind.
  off_t length = ::lseek(output, 0, SEEK_END);
  std::string text(static_cast<std::size_t>(length), '\0');
  ondara::fuzz::check(::pread(output, text.data(), text.size(), 0) == length, "read output");
  ::close(input);
  ::close(output);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Must come before end is used: npos + 1 wraps to 0 and the scan would start over.
    ondara::fuzz::check(end != std::string::npos, "answer ends with a line feed");
    // With exceptions off, malformed text becomes a discarded value, which is_object refuses
    // before value() could throw on it.
    auto answer = nlohmann::ordered_json::parse(text.substr(start, end - start), nullptr, false);
    ondara::fuzz::check(answer.is_object() && answer.value("jsonrpc", "") == "2.0",
                        "answer is JSON-RPC");
    start = end + 1;
  }
  return 0;
}
