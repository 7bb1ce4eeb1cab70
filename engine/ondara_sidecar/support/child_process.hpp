#pragma once
// The engine's one runner of child processes: fork and exec with an explicit argument vector,
// environment and working folder (never a shell), standard input from given bytes, the engine's
// own or /dev/null, standard output and error captured (drained with poll, so a chatty child
// never blocks) or discarded, an optional deadline and stop check. A child that has to be ended
// gets SIGTERM, a grace period, then SIGKILL, and is always reaped before the call returns. A child
// never outlives the engine: it gets SIGKILL when the engine ends.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::sidecar::child_process {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  Environment environment;        // the child's complete environment
  std::optional<std::string> working_folder = std::nullopt;
  std::optional<std::string> input = std::nullopt;  // absent: /dev/null
  // With no `input`: the engine's own standard input instead of /dev/null, when descriptor 0 is
  // open and not close-on-exec (a close-on-exec one is a file of the engine's own).
  bool inherit_input = false;
  bool capture_output = true;  // false: both streams to /dev/null
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  // Asked about every 50 ms; true ends the child.
  std::function<bool()> should_stop = nullptr;
  std::chrono::milliseconds grace{2000};  // between SIGTERM and SIGKILL
  // The grace after the time-out (absent: `grace`); zero sends SIGKILL at once.
  std::optional<std::chrono::milliseconds> timeout_grace = std::nullopt;
  // When set, each line of standard output (without its line feed) is handed over as it
  // arrives instead of being collected; a line longer than `max_line_bytes` ends the child.
  std::function<void(std::string_view line)> on_output_line = nullptr;
  // When set, each line of standard error is handed over as it arrives (longer lines in pieces).
  std::function<void(std::string_view line)> on_error_line = nullptr;
  // When set, the child's standard error goes to this descriptor as the child writes it, and is
  // neither captured nor handed over.
  std::optional<int> error_descriptor = std::nullopt;
  std::size_t max_line_bytes = 1u << 20;
  // How long a child may outlive its SIGKILL (absent: no limit). Past it `run` raises
  // std::system_error (ETIMEDOUT) and leaves the child, which a later run reaps once it has ended.
  std::optional<std::chrono::milliseconds> kill_wait = std::nullopt;
};

struct ChildResult {
  int exit_status = -1;  // 128 + n after signal n
  int signal = 0;        // the signal that ended the child; 0 when it exited
  std::string standard_output;
  std::string standard_error;
  bool timed_out = false;
  bool stopped = false;        // should_stop answered true
  bool line_too_long = false;  // an output line passed max_line_bytes
};

// Runs the child to its end. A child that cannot be started, or outlives its SIGKILL by the
// request's `kill_wait`, raises std::system_error.
ChildResult run(const ChildRequest& request);

// Variables no child ever inherits: names beginning "LD_", "DYLD_" or "PYTHON", or ending
// "_API_KEY".
bool is_withheld_variable(std::string_view name);

// The engine's environment as children inherit it: the process environment in its order with
// the in-process overlay laid over it (overlay values replace, removals drop, new names follow),
// without the withheld variables.
Environment inherited_environment();

// `base` with `overrides` laid over it: a name present in both keeps its place with the new
// value; new names are appended in the overrides' order.
Environment with_overrides(Environment base, const Environment& overrides);

}  // namespace ondara::sidecar::child_process
