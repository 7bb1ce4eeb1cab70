/*
 * Builds the command and standard input that start a worker on the parent's side, and reads that
 * input and runs the worker on the child's side. The two sides meet in a two-line text:
 * worker_command writes it, parse_worker_input takes it apart, so a change to the format must be
 * made in both. The module search path links them too: its entries go into the configuration as
 * roots, and run_worker puts those roots in front of the child's own path before it calls the
 * worker's main.
 */
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::sealed_spawn {
namespace {

using nlohmann::ordered_json;

// The last path component, a trailing "/" ignored.
std::string_view last_component(std::string_view entry) {
  while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
  // The size check above leaves a lone "/" in place, which yields an empty component here;
  // "/x/site-packages/" yields "site-packages".
  const std::size_t slash = entry.rfind('/');
  return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

// The binary's folder goes first without the name check. Duplicates are compared as plain text, so
// "/x/site-packages" and "/x/site-packages/" both stay, in search-path order.
std::vector<std::string> worker_roots() {
  std::vector<std::string> roots{paths::sidecar_executable().parent_path().string()};
  for (const std::string& entry : runtime_features::module_search_path().entries()) {
    if (entry.empty() || last_component(entry) != "site-packages") continue;
    if (std::find(roots.begin(), roots.end(), entry) == roots.end()) roots.push_back(entry);
  }
  return roots;
}

json_text::Options line_options() {
  json_text::Options options;
  options.ensure_ascii = true;
  return options;
}

void report(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::vector<std::string> string_list(const ordered_json& value, const char* what) {
  if (!value.is_array()) throw std::invalid_argument(std::string(what) + " is not a list");
  std::vector<std::string> items;
  for (const auto& item : value) {
    if (!item.is_string()) throw std::invalid_argument(std::string(what) + " holds a non-text");
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

const std::vector<std::string>& WORKERS() {
  static const std::vector<std::string> workers = {
      "ondara_sidecar.omnivoice_child", "ondara_sidecar.voxcpm_child",
      "ondara_sidecar.stock_voice_listener", "ondara_sidecar.model_downloads._download_child"};
  return workers;
}

std::string worker_configuration(const std::string& module) {
  ordered_json configuration = {{"roots", worker_roots()}, {"module", module}};
  return json_text::dumps(configuration, line_options());
}

WorkerCommand worker_command(const std::string& module, const std::vector<std::string>& arguments) {
  const auto& workers = WORKERS();
  if (std::find(workers.begin(), workers.end(), module) == workers.end()) {
    throw std::invalid_argument("Unknown Ondara worker entry point");
  }
  WorkerCommand command;
  command.argv = {paths::sidecar_executable().string(), "--worker"};
  // Without arguments the second line is still written, as "[]", because the child rejects input
  // that lacks it. A line feed inside an argument is escaped by JSON and so can't split the line.
  command.input = worker_configuration(module) + "\n" +
                  json_text::dumps(ordered_json(arguments), line_options()) + "\n";
  return command;
}

child_process::Environment worker_environment() { return child_process::inherited_environment(); }

WorkerInput parse_worker_input(std::string_view input) {
  const std::size_t first_end = input.find('\n');
  if (first_end == std::string_view::npos) throw std::invalid_argument("no configuration line");
  std::string_view rest = input.substr(first_end + 1);
  const std::size_t second_end = rest.find('\n');
  // The second line feed must be the last byte: "{}\n[]\n" passes this check, while "{}\n[]\nx"
  // and a missing final line feed are refused.
  if (second_end == std::string_view::npos || second_end + 1 != rest.size()) {
    throw std::invalid_argument("no single arguments line");
  }
  // With exceptions turned off, malformed JSON comes back as a discarded value, so the checks
  // below can report it as std::invalid_argument like the other errors.
  const ordered_json configuration =
      ordered_json::parse(input.substr(0, first_end), nullptr, false);
  const ordered_json arguments = ordered_json::parse(rest.substr(0, second_end), nullptr, false);
  if (configuration.is_discarded() || !configuration.is_object()) {
    throw std::invalid_argument("the configuration is not a JSON object");
  }
  if (arguments.is_discarded()) throw std::invalid_argument("the arguments are not JSON");
  const auto roots = configuration.find("roots");
  const auto module = configuration.find("module");
  if (roots == configuration.end() || module == configuration.end() || !module->is_string()) {
    throw std::invalid_argument("the configuration lacks roots or module");
  }
  return {string_list(*roots, "roots"), module->get<std::string>(),
          string_list(arguments, "arguments")};
}

int run_worker(std::string_view input, const WorkerTable& table) {
  WorkerInput parsed;
  try {
    parsed = parse_worker_input(input);
  } catch (const std::exception& error) {
    report(std::string("ondara worker: bad input: ") + error.what());
    return 1;
  }
  // The lookup comes before the search path is changed, and it goes by the caller's table, not by
  // WORKERS.
  const auto it = table.find(parsed.module);
  if (it == table.end()) {
    report("ondara worker: unknown worker module: " + parsed.module);
    return 1;
  }
  // The roots must be in place before the main runs, since its module lookups may depend on them.
  runtime_features::module_search_path().insert_front(parsed.roots);
  std::vector<std::string> argv{parsed.module};
  argv.insert(argv.end(), parsed.arguments.begin(), parsed.arguments.end());
  try {
    return it->second(argv);
  } catch (const std::exception& error) {
    report("ondara worker: " + parsed.module + " failed: " + error.what());
    return 1;
  }
}

}  // namespace ondara::sidecar::sealed_spawn
