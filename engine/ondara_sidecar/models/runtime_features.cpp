/*
 * Decides which runtime packages the engine can use and makes them findable. A capability is
 * either bundled or a managed layer, a folder below the runtime root with its own site-packages.
 * Installed checks look for module folders on one process-wide search path, then for the layer on
 * disk; activation puts layer folders on that path, which changes what later checks and imports
 * find. A second process-wide object, the module table, remembers what was imported. Both guard
 * their lists with a mutex of their own.
 */
#include "ondara_sidecar/models/runtime_features.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::runtime_features {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// For the managed rows the id and the dependency group are the same text, and that text must also
// be known to layer_folder_name and dependency_group_modules. A managed row added here alone would
// make the path functions throw.
const std::vector<RuntimeCapabilityDefinition> CAPABILITY_DEFINITIONS = {
    {"core", "Core Sidecar",
     "HTTP service, job orchestration, audit, storage and model management.", std::nullopt,
     "bundled", std::nullopt},
    {"tts-omnivoice", "OmniVoice Runtime", "On-demand OmniVoice speech runtime and dependencies.",
     "tts-omnivoice", "managed_data", 1271902208},
    {"tts-voxcpm", "VoxCPM Runtime", "On-demand VoxCPM speech runtime and dependencies.",
     "tts-voxcpm", "managed_data", std::nullopt},
};

namespace {

// The top-level module folders that must all be found for a group to count as importable:
// "tts-voxcpm" needs both voxcpm and torch. Being a local static, the map is built on first use,
// whatever the initialisation order of other files.
const std::map<std::string, std::vector<std::string>>& dependency_group_modules() {
  static const std::map<std::string, std::vector<std::string>> groups = {
      {"bundled-mlx-audio", {"mlx_audio"}},
      {"bundled-tts-text",
       {"cn2an", "espeakng_loader", "jieba", "num2words", "phonemizer", "pypinyin", "pypinyin_dict",
        "spacy", "spacy_pkuseg", "unidic_lite"}},
      {"tts-omnivoice", {"omnivoice"}},
      {"tts-voxcpm", {"voxcpm", "torch"}},
      {"bundled-llm-mlx", {"mlx_lm"}},
      {"bundled-litellm", {"litellm"}},
  };
  return groups;
}

// Throws for every id without a layer, "core" included, so the path functions built on it may be
// called with managed ids alone.
std::string layer_folder_name(const std::string& capability_id) {
  if (capability_id == "tts-omnivoice") return "omnivoice";
  if (capability_id == "tts-voxcpm") return "voxcpm";
  throw std::invalid_argument("Unsupported managed runtime capability: " + capability_id);
}

// The home folder the user database records for the process's user.
fs::path real_home_dir() {
  passwd entry{};
  passwd* found = nullptr;
  // Holds the strings that `entry` points to. A record that does not fit makes the call fail with
  // ERANGE, which is thrown below.
  std::vector<char> buffer(16384);
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // The call returns 0 with a null `found` when the user simply has no record, so ENOENT stands in
  // for the missing error code.
  if (found == nullptr || entry.pw_dir == nullptr) {
    throw std::system_error(error != 0 ? error : ENOENT, std::generic_category(),
                            "no user database entry for the process's user");
  }
  // The conversion to a path copies the text before `buffer` is released.
  return entry.pw_dir;
}

// The same lookup by name; an unknown user throws instead of leaving the "~name" text as it is.
fs::path named_home_dir(const std::string& user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr || entry.pw_dir == nullptr) {
    throw std::system_error(error != 0 ? error : ENOENT, std::generic_category(),
                            "no home folder for ~" + user);
  }
  return entry.pw_dir;
}

// "~" (HOME, else the user database), "~/rest" and "~name/rest" expanded; other text unchanged.
fs::path expand_home(const std::string& text) {
  if (text.empty() || text[0] != '~') return text;
  const std::size_t slash = text.find('/');
  // For "~svc/rt" the slash is at 4, so three characters from 1 give "svc". For "~" or "~/rt" the
  // name is empty and the process's own home is used.
  const std::string user =
      text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  fs::path home;
  if (user.empty()) {
    const auto variable = paths::env("HOME");
    home = variable ? fs::path(*variable) : real_home_dir();
  } else {
    home = named_home_dir(user);
  }
  if (slash == std::string::npos) return home;
  // The slash is left out because operator/ would take a rest that starts with one as absolute and
  // drop `home`.
  return home / text.substr(slash + 1);
}

// Follows links, and turns any failure, such as a parent that cannot be read, into false instead
// of an exception.
bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// Accepts a single string as well as a list. Items that are not strings are skipped, and any other
// type counts as no groups.
std::vector<std::string> required_groups(const ordered_json& entry) {
  std::vector<std::string> groups;
  const auto it = entry.find("required_dependency_groups");
  if (it == entry.end()) return groups;
  if (it->is_string()) return {it->get<std::string>()};
  if (!it->is_array()) return groups;
  for (const auto& item : *it) {
    if (item.is_string()) groups.push_back(item.get<std::string>());
  }
  return groups;
}

}  // namespace

// Null is an ordinary answer: runtime_capability_is_installed then treats the id as a plain
// dependency group. The pointer leads into the constant table and stays valid.
const RuntimeCapabilityDefinition* find_capability(const std::string& id) {
  for (const auto& row : CAPABILITY_DEFINITIONS) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// ---- Module search path ----

ModuleSearchPath::ModuleSearchPath(std::vector<std::string> entries)
    : entries_(std::move(entries)) {}

// Hands out a copy so that callers can walk the list and touch the disk without holding the mutex.
std::vector<std::string> ModuleSearchPath::entries() const {
  std::lock_guard guard(mutex_);
  return entries_;
}

// Moves a path that is already listed: "b" prepended to [a, b] gives [b, a], without a duplicate.
void ModuleSearchPath::prepend(const std::string& path) {
  std::lock_guard guard(mutex_);
  std::erase(entries_, path);
  entries_.insert(entries_.begin(), path);
}

// A path already listed keeps its position, so its precedence does not change.
void ModuleSearchPath::append_if_absent(const std::string& path) {
  std::lock_guard guard(mutex_);
  if (std::find(entries_.begin(), entries_.end(), path) == entries_.end()) {
    entries_.push_back(path);
  }
}

// Keeps the given order and does not look for duplicates: {x, a} put before [a] gives [x, a, a].
void ModuleSearchPath::insert_front(const std::vector<std::string>& paths) {
  std::lock_guard guard(mutex_);
  entries_.insert(entries_.begin(), paths.begin(), paths.end());
}

// Removes every occurrence, including the duplicates insert_front can leave.
void ModuleSearchPath::remove_entries(const std::set<std::string>& paths) {
  if (paths.empty()) return;
  std::lock_guard guard(mutex_);
  std::erase_if(entries_, [&](const std::string& entry) { return paths.count(entry) > 0; });
}

bool ModuleSearchPath::find_module(const std::string& module) const {
  return locate_module(module).has_value();
}

// The first entry holding a folder of that name wins, so list order is precedence. Just folders
// count: a module that is a single file is not found, and a dotted name is taken literally, not
// split as import_module does.
std::optional<fs::path> ModuleSearchPath::locate_module(const std::string& module) const {
  if (module.empty() || module.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& entry : entries()) {
    // An empty entry stands for the working directory, as in Python's own search path.
    const fs::path folder = fs::path(entry.empty() ? "." : entry) / module;
    if (is_folder(folder)) return folder;
  }
  return std::nullopt;
}

// Starts with the bundled site-packages next to the executable. Callers share this one object, so
// a layer activated anywhere is seen by every later lookup.
ModuleSearchPath& module_search_path() {
  static ModuleSearchPath path({(paths::executable_dir() / "assets" / "site-packages").string()});
  return path;
}

// ---- Module table ----

Module ModuleTable::find(const std::string& name) const {
  const std::lock_guard guard(mutex_);
  for (const auto& [held, module] : entries_) {
    if (held == name) return module;
  }
  return nullptr;
}

// A known name keeps its position and gets the new module, so a name stays unique in the table;
// new names go to the end.
void ModuleTable::insert(const std::string& name, Module module) {
  const std::lock_guard guard(mutex_);
  for (auto& [held, value] : entries_) {
    if (held == name) {
      value = std::move(module);
      return;
    }
  }
  entries_.emplace_back(name, std::move(module));
}

bool ModuleTable::erase(const std::string& name) {
  const std::lock_guard guard(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

std::vector<std::pair<std::string, Module>> ModuleTable::snapshot() const {
  const std::lock_guard guard(mutex_);
  return entries_;
}

// A name already in the table is returned without looking at the search path, so a path activated
// later has no effect on it until it is erased. Importing "a.b" adds that name alone, not its
// parent "a".
Module ModuleTable::import_module(const std::string& name) {
  if (Module held = find(name)) return held;
  fs::path relative;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    // Splits at the dots: in "mlx_audio.tts" the dot is at 9, giving "mlx_audio", then "tts" from
    // 10 on, for the relative path mlx_audio/tts.
    const std::string part = name.substr(start, dot == std::string::npos ? dot : dot - start);
    // An empty part covers an empty name, "a..b" and a trailing dot. A slash is refused because
    // one part must name one folder.
    if (part.empty() || part == ".." || part.find('/') != std::string::npos) {
      throw ModuleImportError("No module named '" + name + "'");
    }
    relative /= part;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  for (const std::string& entry : module_search_path().entries()) {
    const fs::path folder = fs::path(entry.empty() ? "." : entry) / relative;
    if (!is_folder(folder)) continue;
    // A folder that is there but cannot be read ends the search with its own error; later entries
    // are not tried and the module is not reported as missing.
    if (::access(folder.c_str(), R_OK | X_OK) != 0) {
      throw ModuleOSError("[Errno 13] Permission denied: '" + folder.string() + "'");
    }
    auto record = std::make_shared<ModuleRecord>();
    record->file = (folder / "__init__.py").string();
    record->search_path = std::vector<std::string>{folder.string()};
    // The lock is taken just now, after the disk work. Another thread may have added the same name
    // since the first lookup, so the table is searched again and the earlier module wins;
    // otherwise callers could hold two different records for one name.
    const std::lock_guard guard(mutex_);
    for (const auto& [held, module] : entries_) {
      if (held == name) return module;
    }
    entries_.emplace_back(name, record);
    return record;
  }
  throw ModuleImportError("No module named '" + name + "'");
}

ModuleTable& module_table() {
  static ModuleTable table;
  return table;
}

// ---- Managed runtime folder ----

fs::path runtime_root() {
  // The override is the root itself; no "Ondara/runtime" is added to it. A leading "~" is expanded
  // here and does follow HOME.
  if (const auto value = paths::env_nonblank("ONDARA_RUNTIME_DIR")) return expand_home(*value);
  // The product's data folder ($XDG_DATA_HOME/Ondara, as for every other folder of the engine);
  // without an absolute XDG_DATA_HOME it sits below the user database's home, never below HOME.
  if (const auto data = paths::env("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') {
    return fs::path(*data) / "Ondara" / "runtime";
  }
  return real_home_dir() / ".local" / "share" / "Ondara" / "runtime";
}

// With a default root, "tts-omnivoice" becomes .../Ondara/runtime/omnivoice. An unsupported id
// throws before the root is worked out.
fs::path managed_runtime_root_path(const std::string& capability_id) {
  const std::string name = layer_folder_name(capability_id);
  return runtime_root() / name;
}

fs::path managed_capability_root(const std::string& capability_id) {
  return managed_runtime_root_path(capability_id);
}

fs::path managed_capability_site_packages(const std::string& capability_id) {
  return managed_capability_root(capability_id) / "site-packages";
}

// The installed check in managed_capability_layer_installed looks at the site-packages folder and
// does not read this file.
fs::path managed_capability_marker_path(const std::string& capability_id) {
  return managed_capability_root(capability_id) / "install.json";
}

// ---- Dependency groups and installed state ----

std::string managed_runtime_capability_id_for_dependency_group(
    const std::optional<std::string>& dependency_group) {
  // No group means that the base engine is enough. Any other group passes through unchanged, even
  // when the capability table has no such id.
  if (!dependency_group || dependency_group->empty()) return "core";
  return *dependency_group;
}

std::vector<std::string> managed_runtime_capability_ids_for_dependency_group(
    const std::optional<std::string>& dependency_group) {
  return {managed_runtime_capability_id_for_dependency_group(dependency_group)};
}

bool bundled_dependency_group_importable(const std::optional<std::string>& dependency_group) {
  // Nothing required is trivially met, which is why "core" counts as installed. A group the map
  // does not know gives false.
  if (!dependency_group) return true;
  const auto& groups = dependency_group_modules();
  const auto it = groups.find(*dependency_group);
  if (it == groups.end()) return false;
  // This is the shared path, so modules of an activated managed layer are found here too, not just
  // the bundled ones.
  const ModuleSearchPath& search_path = module_search_path();
  for (const std::string& module : it->second) {
    if (!search_path.find_module(module)) return false;
  }
  return true;
}

bool managed_capability_layer_installed(const std::string& capability_id) {
  return is_folder(managed_capability_site_packages(capability_id));
}

bool runtime_capability_is_installed(const std::string& capability_id) {
  const RuntimeCapabilityDefinition* row = find_capability(capability_id);
  // An id outside the table, such as "bundled-llm-mlx", is judged by its modules alone.
  if (row == nullptr) return bundled_dependency_group_importable(capability_id);
  if (row->install_scope == "managed_data" && row->dependency_group) {
    // Modules already on the search path suffice. Failing that, the layer folder on disk counts,
    // so a layer is installed before it has been activated.
    if (bundled_dependency_group_importable(row->dependency_group)) return true;
    return managed_capability_layer_installed(capability_id);
  }
  return bundled_dependency_group_importable(row->dependency_group);
}

std::optional<std::int64_t> managed_capability_installed_size_bytes(
    const std::string& capability_id) {
  const fs::path root = managed_capability_root(capability_id);
  std::error_code error;
  // Looks at the root itself without following a link. An absent root gives no value, which
  // differs from an existing folder of size 0.
  if (!fs::exists(fs::symlink_status(root, error))) return std::nullopt;
  return files::tree_size(root);
}

// ---- Registry entries ----

std::vector<std::string> runtime_capability_ids_for_entry(const ordered_json& entry) {
  // Required groups come first, but those that are not capabilities are dropped; if none is left,
  // the entry's own group decides. With "bundled-mlx-audio" required and "tts-voxcpm" as own group
  // the result is "tts-voxcpm". The result is never empty: a value that is no object gives "core".
  std::vector<std::string> ids;
  if (entry.is_object()) {
    for (const std::string& group : required_groups(entry)) {
      if (find_capability(group) != nullptr) ids.push_back(group);
    }
  }
  if (!ids.empty()) return ids;
  std::optional<std::string> own;
  if (entry.is_object()) {
    if (const auto it = entry.find("dependency_group"); it != entry.end() && it->is_string()) {
      own = it->get<std::string>();
    }
  }
  return managed_runtime_capability_ids_for_dependency_group(own);
}

ordered_json runtime_management_descriptor_for_entry(const ordered_json& entry) {
  const std::vector<std::string> ids = runtime_capability_ids_for_entry(entry);
  // The descriptor describes one install, so an entry needing several capabilities gets null, as
  // do bundled and unknown ones. detect_model_status reads that null as not managed.
  if (ids.size() != 1) return nullptr;
  const RuntimeCapabilityDefinition* row = find_capability(ids.front());
  if (row == nullptr || row->install_scope != "managed_data") return nullptr;
  const bool installed = runtime_capability_is_installed(row->id);
  // Called with `installed` and its negation, so the id lands in exactly one of the two lists.
  const auto one = [&](bool present) {
    return present ? ordered_json::array({row->id}) : ordered_json::array();
  };
  // Independent of `installed`: the size is null when the modules come from elsewhere on the
  // search path and no layer folder exists.
  const auto size = managed_capability_installed_size_bytes(row->id);
  ordered_json approximate = nullptr;
  // Given just while the runtime is missing: 1271902208 for "tts-omnivoice", null for
  // "tts-voxcpm", whose row has no estimate.
  if (!installed && row->approximate_size_bytes) approximate = *row->approximate_size_bytes;
  return {{"capability_id", row->id},
          {"required_capability_ids", ordered_json::array({row->id})},
          {"installed_capability_ids", one(installed)},
          {"missing_capability_ids", one(!installed)},
          {"title", row->title},
          {"description", row->description},
          {"bundled", false},
          {"download_policy", "prompt_on_first_use"},
          {"install_scope", row->install_scope},
          {"managed_runtime_root", managed_runtime_root_path(row->id).string()},
          {"configuration_source", "managed_runtime_install"},
          {"installed_size_bytes", size ? ordered_json(*size) : ordered_json(nullptr)},
          {"approximate_missing_size_bytes", approximate}};
}

// ---- Activation ----

std::vector<std::string> activate_managed_runtime_paths(
    const std::optional<std::vector<std::string>>& capability_ids, bool include_managed_layers,
    bool prioritize) {
  std::vector<std::string> activated;
  if (!include_managed_layers) return activated;
  std::vector<std::string> ids;
  // An absent list and an empty one both mean every managed layer.
  if (capability_ids && !capability_ids->empty()) {
    for (const std::string& id : *capability_ids) {
      const RuntimeCapabilityDefinition* row = find_capability(id);
      if (row != nullptr && row->install_scope == "managed_data") ids.push_back(id);
    }
    // A list with no managed id in it, such as {"core"}, activates nothing; it does not widen to
    // every layer as an empty list does.
    if (ids.empty()) return activated;
  } else {
    for (const auto& row : CAPABILITY_DEFINITIONS) {
      if (row.install_scope == "managed_data") ids.push_back(row.id);
    }
  }
  ModuleSearchPath& search_path = module_search_path();
  for (const std::string& id : ids) {
    const fs::path folder = managed_capability_site_packages(id);
    // A layer that is not on disk is skipped without an error; the caller learns of it by its
    // absence from the result.
    if (!is_folder(folder)) continue;
    // Prepending one by one reverses the order: for omnivoice then voxcpm, voxcpm ends up first on
    // the search path, while the returned list keeps the order of `ids`.
    if (prioritize) {
      search_path.prepend(folder.string());
    } else {
      search_path.append_if_absent(folder.string());
    }
    // Reported even when the folder was on the path before, so the result lists the layers in
    // effect, not the changes made.
    activated.push_back(folder.string());
  }
  return activated;
}

std::vector<std::string> activate_runtime_capability_paths(
    const std::vector<std::string>& capability_ids) {
  // An empty list reaches the call as a present but empty value and so activates every managed
  // layer on disk.
  return activate_managed_runtime_paths(capability_ids, true, true);
}

}  // namespace ondara::sidecar::runtime_features
