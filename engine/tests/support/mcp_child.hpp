#pragma once
// The MCP server binary as a child process of a test, spoken to over pipes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::test {

class McpChild {
 public:
  // Starts `binary` with exactly `environment` and no arguments.
  explicit McpChild(const Environment& environment, const std::string& binary = ONDARA_MCP_DESK_BIN,
                    const std::vector<std::string>& arguments = {});
  ~McpChild();
  McpChild(const McpChild&) = delete;
  McpChild& operator=(const McpChild&) = delete;

  // Writes `bytes` to the child's standard input (false once the child stopped reading).
  bool send(const std::string& bytes);
  void close_input();
  void close_output();
  void interrupt();
  // The next line of standard output without its line feed; nothing at end of output.
  std::optional<std::string> read_line();
  // Feeds `input` from a thread, closes the input and returns every output line.
  std::vector<std::string> run(const std::string& input);
  // The exit status (128 + n after signal n), once the child has ended.
  int wait();
  // Everything written to standard error; complete after wait().
  std::string error_text();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string err_text_;
  std::thread err_reader_;
  std::optional<int> status_;
};

}  // namespace ondara::test
