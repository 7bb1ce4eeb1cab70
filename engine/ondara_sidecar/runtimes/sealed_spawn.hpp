#pragma once
// The isolated worker children: the command and standard input that start one, the environment
// it gets, and the child's own side (`ondara-sidecar --worker`). The child reads everything on
// standard input, never from its arguments: a configuration line {"roots": [...], "module": ...}
// and then the caller's arguments as a JSON array line.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/support/child_process.hpp"

namespace ondara::sidecar::sealed_spawn {

// The four worker modules.
const std::vector<std::string>& WORKERS();

struct WorkerCommand {
  std::vector<std::string> argv;  // [<real path of ondara-sidecar>, "--worker"]
  std::string input;              // configuration line, arguments line
};

// The start of `module` with `arguments`. A module outside WORKERS raises std::invalid_argument
// "Unknown Ondara worker entry point".
WorkerCommand worker_command(const std::string& module,
                             const std::vector<std::string>& arguments = {});

// The configuration line without its line feed: "roots" (the folder holding the engine binary,
// then the search-path entries whose last component is exactly "site-packages", first
// occurrences only) and "module", in ASCII with ", " and ": " separators.
std::string worker_configuration(const std::string& module);

// The engine's environment without the variables no child inherits.
child_process::Environment worker_environment();

// What the child read from its standard input.
struct WorkerInput {
  std::vector<std::string> roots;
  std::string module;
  std::vector<std::string> arguments;
};
// Raises std::invalid_argument for input that is not the two lines described above.
WorkerInput parse_worker_input(std::string_view input);

// A worker's main: argv[0] is the module name, then the caller's arguments; the result is the
// exit status.
using WorkerMain = std::function<int(const std::vector<std::string>& argv)>;
using WorkerTable = std::map<std::string, WorkerMain>;

// The child's side over `input`: puts the roots first on the module search path and returns the
// status of the module's main from `table`. Bad input or an unknown module: a report on standard
// error and status 1.
int run_worker(std::string_view input, const WorkerTable& table);

}  // namespace ondara::sidecar::sealed_spawn
