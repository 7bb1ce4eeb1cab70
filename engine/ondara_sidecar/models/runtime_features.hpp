#pragma once
// The runtime capabilities the engine knows, the managed runtime folder and its layers, the
// module probe of dependency groups, the runtime management descriptor of a registry entry and
// the activation of installed layers on the module search path.
//
// The module search path stands in for an interpreter's: one process-wide ordered folder list,
// changed in place; a module is found when a folder of its name lies in one of the folders.
// It starts with "assets/site-packages" beside the executable.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ondara::sidecar::runtime_features {

struct RuntimeCapabilityDefinition {
  std::string id;
  std::string title;
  std::string description;
  std::optional<std::string> dependency_group;
  std::string install_scope;  // "bundled" or "managed_data"
  std::optional<std::int64_t> approximate_size_bytes;
};

// "core", "tts-omnivoice", "tts-voxcpm", in this order.
extern const std::vector<RuntimeCapabilityDefinition> CAPABILITY_DEFINITIONS;
// The row of `id`, or null.
const RuntimeCapabilityDefinition* find_capability(const std::string& id);

class ModuleSearchPath {
 public:
  explicit ModuleSearchPath(std::vector<std::string> entries = {});
  std::vector<std::string> entries() const;
  // Removes every entry equal to `path`, then inserts it first.
  void prepend(const std::string& path);
  // Appends `path` unless an equal entry is already present.
  void append_if_absent(const std::string& path);
  // Inserts `paths` in their order before the current entries.
  void insert_front(const std::vector<std::string>& paths);
  // Drops every entry equal to a member of `paths`.
  void remove_entries(const std::set<std::string>& paths);
  // Whether a folder named `module` lies in one of the entries; no code runs.
  bool find_module(const std::string& module) const;
  // The first such folder; absent when there is none.
  std::optional<std::filesystem::path> locate_module(const std::string& module) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The process-wide search path, seeded with "<executable folder>/assets/site-packages".
ModuleSearchPath& module_search_path();

// A module import by name that no location provides.
class ModuleImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A module whose folder cannot be opened.
class ModuleOSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a module declares about where it came from. `search_path` and `spec_locations` may be one
// path text, a list of them, or a value that cannot be iterated.
struct NotIterable {
  bool operator==(const NotIterable&) const = default;
};
using SearchLocations = std::variant<std::string, std::vector<std::string>, NotIterable>;
struct ModuleRecord {
  bool has_namespace = true;  // false: a placeholder stored under the name, not a module
  std::optional<std::string> file{};
  std::optional<SearchLocations> search_path{};
  std::optional<SearchLocations> spec_locations{};
};
using Module = std::shared_ptr<const ModuleRecord>;

// The runtime host's process-wide module table: dotted name -> module, in insertion order.
class ModuleTable {
 public:
  // Null when there is no entry.
  Module find(const std::string& name) const;
  // Replaces the entry's module, or appends an entry.
  void insert(const std::string& name, Module module);
  // False when there is no entry.
  bool erase(const std::string& name);
  std::vector<std::pair<std::string, Module>> snapshot() const;
  // The entry of `name`, else the folder "<a>/<b>/..." of the dotted name on the module search
  // path, recorded with "<folder>/__init__.py" and the folder. ModuleImportError when no entry
  // holds it, ModuleOSError when the folder cannot be read.
  Module import_module(const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Module>> entries_;
};

ModuleTable& module_table();

// The managed runtime folder: ONDARA_RUNTIME_DIR trimmed ("~" and "~name" expanded, not made
// absolute), else ".local/share/Ondara/runtime" below the home folder of the user database.
std::filesystem::path runtime_root();

// Layer paths of "tts-omnivoice" ("omnivoice") and "tts-voxcpm" ("voxcpm"); any other id raises
// std::invalid_argument "Unsupported managed runtime capability: <id>".
std::filesystem::path managed_runtime_root_path(const std::string& capability_id);
std::filesystem::path managed_capability_root(const std::string& capability_id);
std::filesystem::path managed_capability_site_packages(const std::string& capability_id);
std::filesystem::path managed_capability_marker_path(const std::string& capability_id);

// Absent or empty: "core"; any other group: itself.
std::string managed_runtime_capability_id_for_dependency_group(
    const std::optional<std::string>& dependency_group);
std::vector<std::string> managed_runtime_capability_ids_for_dependency_group(
    const std::optional<std::string>& dependency_group);
// Absent: true; a known group: all its modules found (in order, stopping at the first missing);
// any other text: false.
bool bundled_dependency_group_importable(const std::optional<std::string>& dependency_group);

bool managed_capability_layer_installed(const std::string& capability_id);
bool runtime_capability_is_installed(const std::string& capability_id);
// Bytes of the regular files in the layer folder; absent when nothing is at its path.
std::optional<std::int64_t> managed_capability_installed_size_bytes(
    const std::string& capability_id);

// The capability ids a registry entry needs (never empty).
std::vector<std::string> runtime_capability_ids_for_entry(const nlohmann::ordered_json& entry);
// The runtime management descriptor of an entry needing exactly one managed capability, else
// null.
nlohmann::ordered_json runtime_management_descriptor_for_entry(const nlohmann::ordered_json& entry);

// Puts the existing "site-packages" folders of the managed layers of `capability_ids` (absent
// or empty: every managed layer) on the search path and returns them in the order handled.
std::vector<std::string> activate_managed_runtime_paths(
    const std::optional<std::vector<std::string>>& capability_ids = std::nullopt,
    bool include_managed_layers = true, bool prioritize = false);
// The callers' entry: managed layers included, moved to the front.
std::vector<std::string> activate_runtime_capability_paths(
    const std::vector<std::string>& capability_ids);

}  // namespace ondara::sidecar::runtime_features
