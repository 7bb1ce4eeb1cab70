#include "ondara_sidecar/storage/disk_census.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/storage/disk_census_detail.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;
using persistence::StateStore;

namespace {

using detail::file_tree;
using detail::real_path;
using detail::regular_file_size;
using detail::scan_unreferenced;
using detail::UnreferencedScan;

fs::path expanded(const fs::path& path) { return paths::expand_user(path.string()); }

// Empty and "." components dropped; ".." stays as written.
fs::path without_dot_parts(const fs::path& path) {
  fs::path result;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    result /= part;
  }
  return result.empty() ? fs::path(".") : result;
}

// The status of the path following links; false when it is absent: missing, a non-folder on the
// way, a bad descriptor or a link loop. Any other failure (a folder on the way that may not be
// searched, a name too long) is no absence: it ends the measurement with its error.
bool exists_following_links(const fs::path& path, struct stat& info) {
  if (::stat(path.c_str(), &info) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == EBADF || error == ELOOP) return false;
  throw fs::filesystem_error("cannot examine", path,
                             std::error_code(error, std::generic_category()));
}

// Integer of a usage value: missing, null and every false value (false, 0, "", [], {}) give 0;
// fractions are truncated; anything else that is no integer (blanks, a word, a list) fails.
std::int64_t usage_integer(const ordered_json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end() || !json_text::truthy(*it)) return 0;
  if (it->is_boolean()) return 1;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) {
      throw std::invalid_argument("usage value is no integer");
    }
    return static_cast<std::int64_t>(value);
  }
  if (it->is_string()) {
    const std::string text = unicode_text::strip(it->get<std::string>());
    std::size_t used = 0;
    const std::int64_t value = text.empty() ? 0 : std::stoll(text, &used);
    if (text.empty() || used != text.size()) {
      throw std::invalid_argument("invalid literal for int(): " + it->get<std::string>());
    }
    return value;
  }
  throw std::invalid_argument("usage value is not a number");
}

std::string usage_path(const ordered_json& usage) {
  const auto it = usage.find("path");
  if (it != usage.end() && it->is_string() && !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  return state_db_path_fallback();
}

ordered_json usage_modified_at(const ordered_json& usage) {
  const auto it = usage.find("modified_at");
  return it == usage.end() ? ordered_json(nullptr) : *it;
}

// Lists the open folder `folder` whose path is `path`, calling `visit(path, type, bytes)` for
// each entry as walk_entries meets it: a folder before its contents, in listing order, hidden
// ones too, linked folders and folders that cannot be listed not entered. `type` is the entry's
// own type (a link is a link; none when it cannot be examined). When `sized`, `bytes` is the
// size of a regular file or of the file a link names, else 0, and an entry the listing calls a
// regular file that is none by now is of unknown type; otherwise `bytes` is 0 and only the
// entries the listing gives no type are examined. The listing's type spares a status call where
// it tells enough; the others are made relative to the open folder. `path` is the walk's
// buffer, restored on return.
template <class Visit>
void list_sized(int folder, std::string& path, bool sized, Visit& visit) {
  const int copy = ::dup(folder);
  if (copy < 0) return;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
  const std::size_t base = path.size();
  if (path.empty() || path.back() != '/') path += '/';
  const std::size_t name_at = path.size();
  while (const dirent* entry = ::readdir(stream)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    path.resize(name_at);
    path += name;
    struct stat info {};
    fs::file_type type = fs::file_type::unknown;
    std::int64_t bytes = 0;
    switch (entry->d_type) {
      case DT_DIR:
        type = fs::file_type::directory;
        break;
      case DT_REG:
        type = fs::file_type::regular;
        if (!sized) break;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
          bytes = static_cast<std::int64_t>(info.st_size);
        } else {
          type = fs::file_type::unknown;
        }
        break;
      case DT_LNK:
        type = fs::file_type::symlink;
        break;
      case DT_UNKNOWN:
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          type = fs::file_type::none;
        } else if (S_ISLNK(info.st_mode)) {
          type = fs::file_type::symlink;
        } else if (S_ISDIR(info.st_mode)) {
          type = fs::file_type::directory;
        } else if (S_ISREG(info.st_mode)) {
          type = fs::file_type::regular;
          if (sized) bytes = static_cast<std::int64_t>(info.st_size);
        }
        break;
      default:
        break;
    }
    if (sized && type == fs::file_type::symlink && ::fstatat(folder, name, &info, 0) == 0 &&
        S_ISREG(info.st_mode)) {
      bytes = static_cast<std::int64_t>(info.st_size);
    }
    visit(std::as_const(path), type, bytes);
    if (type != fs::file_type::directory) continue;
    // O_NOFOLLOW: a folder swapped for a link since the listing is not entered.
    UniqueFd child(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child) list_sized(child.get(), path, sized, visit);
  }
  path.resize(base);
}

// list_sized from `root` (a link to a folder is followed there only); nothing when it cannot be
// listed.
template <class Visit>
void visit_sized_entries(const fs::path& root, Visit&& visit, bool sized = true) {
  const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  std::string path = root.native();
  list_sized(folder.get(), path, sized, visit);
}

}  // namespace

namespace detail {

std::vector<TreeEntry> file_tree(const fs::path& root) {
  std::vector<TreeEntry> entries;
  visit_sized_entries(
      root,
      [&entries](const std::string& path, fs::file_type type, std::int64_t) {
        if (type != fs::file_type::none && type != fs::file_type::directory) {
          entries.push_back({path, type});
        }
      },
      false);
  return entries;
}

std::vector<fs::path> walk_entries(const fs::path& root) {
  std::vector<fs::path> entries;
  visit_sized_entries(root, [&entries](const std::string& path, fs::file_type, std::int64_t) {
    entries.emplace_back(path);
  });
  return entries;
}

}  // namespace detail

// ---- Folders ----

// The runtime installs' own folder (their reading of ONDARA_RUNTIME_DIR trims it), so what the
// summary counts and the clean-up empties is the folder the runtimes use.
fs::path runtime_root_path() { return runtime_features::runtime_root(); }

fs::path diagnostics_logs_root_path() { return paths::log_dir(); }

fs::path _cache_root() { return paths::cache_root(); }

std::vector<fs::path> managed_temporary_cache_paths() {
  const fs::path cache = _cache_root();
  std::vector<fs::path> folders;
  for (std::string_view name : MANAGED_TEMPORARY_CACHE_DIR_NAMES) folders.push_back(cache / name);
  return folders;
}

std::vector<fs::path> managed_runtime_paths() {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(runtime_root_path(), error);
  if (error) return {};
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return {};
    if (it->path().filename() != "logs") entries.push_back(it->path());
  }
  return entries;
}

std::vector<fs::path> managed_runtime_scratch_paths() {
  const fs::path runtime = runtime_root_path();
  return {runtime / "tmp", runtime / "temp"};
}

// ---- Measurement ----

namespace {

// Whether directory_byte_count measures the folder at all.
bool measured_folder(const fs::path& folder) {
  struct stat info {};
  return exists_following_links(folder, info) && S_ISDIR(info.st_mode);
}

}  // namespace

std::int64_t directory_byte_count(const fs::path& path) {
  const fs::path folder = expanded(path);
  if (!measured_folder(folder)) return 0;
  std::int64_t total = 0;
  visit_sized_entries(
      folder, [&total](const std::string&, fs::file_type, std::int64_t bytes) { total += bytes; });
  return total;
}

std::optional<std::string> directory_content_modification_iso(const fs::path& path) {
  struct stat info {};
  if (!exists_following_links(expanded(path), info)) return std::nullopt;
  // Microseconds rounded half to even, as the time's text form has no finer digits.
  const std::int64_t nanos = info.st_mtim.tv_nsec;
  std::int64_t micros = nanos / 1000;
  const std::int64_t rest = nanos % 1000;
  if (rest > 500 || (rest == 500 && micros % 2 == 1)) ++micros;
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::microseconds(micros));
  return timefmt::isoformat_utc(when);
}

ordered_json _category(const std::string& category_id, const std::string& path,
                       std::optional<std::int64_t> bytes_override,
                       const std::optional<std::vector<std::string>>& extra_paths) {
  const fs::path folder = without_dot_parts(expanded(path));
  ordered_json category{{"id", category_id}, {"path", folder.string()}};
  category["bytes"] = bytes_override ? *bytes_override : directory_byte_count(folder);
  const auto modified = directory_content_modification_iso(folder);
  category["modified_at"] = modified ? ordered_json(*modified) : ordered_json(nullptr);
  if (extra_paths && !extra_paths->empty()) category["extra_paths"] = *extra_paths;
  return category;
}

std::string state_db_path_fallback() {
  return (persistence::state_root() / "ondara.sqlite3").string();
}

ordered_json _state_database_category(const ordered_json& state_usage) {
  const std::int64_t file_bytes = usage_integer(state_usage, "file_bytes");
  return {{"id", "state"},
          {"path", usage_path(state_usage)},
          {"bytes", file_bytes},
          {"modified_at", usage_modified_at(state_usage)},
          {"file_bytes", file_bytes},
          {"state_table_bytes", usage_integer(state_usage, "state_bytes")},
          {"audit_table_bytes", usage_integer(state_usage, "audit_bytes")},
          {"main_file_bytes", usage_integer(state_usage, "main_file_bytes")},
          {"wal_bytes", usage_integer(state_usage, "wal_bytes")},
          {"freelist_bytes", usage_integer(state_usage, "freelist_bytes")}};
}

ordered_json _audit_log_category(const ordered_json& state_usage) {
  ordered_json category{{"id", "audit"},
                        {"path", usage_path(state_usage)},
                        {"bytes", 0},
                        {"modified_at", usage_modified_at(state_usage)},
                        {"audit_table_bytes", usage_integer(state_usage, "audit_bytes")}};
  const auto rows = state_usage.find("audit_row_count");
  if (rows != state_usage.end() && rows->is_number_integer()) category["row_count"] = *rows;
  const std::int64_t file_bytes = usage_integer(state_usage, "file_bytes");
  if (file_bytes != 0) category["file_bytes"] = file_bytes;
  return category;
}

std::optional<std::string> _string_value(const ordered_json& value) {
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  return std::nullopt;
}

namespace {

std::vector<std::string> texts_of(const std::vector<fs::path>& folders) {
  std::vector<std::string> texts;
  for (const fs::path& folder : folders) texts.push_back(folder.string());
  return texts;
}

}  // namespace

ordered_json build_storage_summary() {
  const fs::path runtime = runtime_root_path();
  const fs::path logs = diagnostics_logs_root_path();
  const fs::path cache = _cache_root();
  const auto temporary = managed_temporary_cache_paths();
  const auto runtime_entries = managed_runtime_paths();
  std::vector<fs::path> runtime_caches;
  for (std::string_view name : RUNTIME_CACHE_DIR_NAMES) runtime_caches.push_back(cache / name);

  const auto summed = [](const std::vector<fs::path>& folders) {
    std::int64_t total = 0;
    for (const fs::path& folder : folders) total += directory_byte_count(folder);
    return total;
  };
  const std::int64_t temporary_bytes = summed(temporary);
  const std::int64_t runtime_bytes = summed(runtime_entries);
  StateStore& store = persistence::get_default_state_store();
  const fs::path artifact_root = artifacts::artifact_root();
  const fs::path artifact_real = real_path(artifact_root);
  const UnreferencedScan unreferenced = scan_unreferenced(store, artifact_real, false);
  const ordered_json usage = store.measure_database_usage().to_json();

  ordered_json categories = ordered_json::array();
  categories.push_back(_category("models", registry::hf_cache_dir().string()));
  categories.push_back(_category("temporary", cache.string(), temporary_bytes));
  categories.push_back(
      _category("runtime", runtime.string(), runtime_bytes, texts_of(runtime_entries)));
  categories.push_back(
      _category("runtime_cache", cache.string(), summed(runtime_caches), texts_of(runtime_caches)));
  categories.push_back(
      _category("voice_candidates", stock_voice_base::factory_voice_staging_root().string()));
  categories.push_back(_state_database_category(usage));
  categories.push_back(_audit_log_category(usage));
  categories.push_back(_category("logs", logs.string()));
  categories.push_back(_category("voices", voice_vault::voice_library_root().string()));

  // The artifact folder is sized last, each file once: its bytes, and the unreferenced files
  // among them as they are now, so that a file gone since the scan adds nothing. Files the walk
  // does not size as such (outside the folder, in a folder that cannot be listed, no longer a
  // file or a link) are sized on their own.
  // The walked files come first in the list, in the order this walk meets them, so each is
  // tried against the next in the list before it is looked up.
  const std::vector<std::string>& listed = unreferenced.paths;
  std::vector<std::int64_t> unreferenced_sizes(listed.size(), -1);
  std::unordered_map<std::string_view, std::size_t> unreferenced_at;
  std::size_t next = 0;
  std::int64_t walked_bytes = 0;
  const auto size_entry = [&](const std::string& path, fs::file_type type, std::int64_t bytes) {
    walked_bytes += bytes;
    if (type != fs::file_type::regular && type != fs::file_type::symlink) return;
    if (next < listed.size() && listed[next] == path) {
      unreferenced_sizes[next++] = bytes;
      return;
    }
    if (unreferenced_at.empty()) {
      unreferenced_at.reserve(listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) unreferenced_at.emplace(listed[i], i);
    }
    if (const auto found = unreferenced_at.find(path); found != unreferenced_at.end()) {
      unreferenced_sizes[found->second] = bytes;
    }
  };
  // The category's folder is its path as shown; the walk starts from that folder resolved.
  const fs::path artifact_folder = without_dot_parts(expanded(artifact_root));
  if (measured_folder(artifact_folder)) {
    visit_sized_entries(fs::path(project_blobs::resolved_path(artifact_folder.string())),
                        size_entry);
  }
  categories.insert(categories.begin() + 1,
                    _category("artifacts", artifact_root.string(), walked_bytes));

  std::int64_t total = 0;
  for (const auto& category : categories) total += category.at("bytes").get<std::int64_t>();
  std::int64_t unreferenced_bytes = 0;
  for (std::size_t i = 0; i < unreferenced.paths.size(); ++i) {
    const std::int64_t walked = unreferenced_sizes[i];
    unreferenced_bytes += walked >= 0 ? walked : regular_file_size(unreferenced.paths[i]);
  }

  ordered_json summary{{"object", "storage.summary"}};
  summary["total_bytes"] = total;
  summary["categories"] = std::move(categories);
  summary["unreferenced_artifacts"] = {{"bytes", unreferenced_bytes},
                                       {"file_count", unreferenced.paths.size()}};
  summary["history_rules"] = history_rules::history_rules_payload();
  summary["retention_policy"] = disk_keep_rules::disk_keep_rules_payload();
  return summary;
}

}  // namespace ondara::sidecar::disk_census
