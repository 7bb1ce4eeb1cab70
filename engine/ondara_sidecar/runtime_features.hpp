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
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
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
