#include "ondara_sidecar/storage/disk_census.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <regex>
#include <system_error>
#include <unordered_map>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/runtimes/cache_prune.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;
using persistence::PersistedArtifactRecord;
using persistence::StateStore;

namespace {

constexpr double kGraceSeconds = static_cast<double>(artifact_cleanup::DELIVERY_GRACE_SECONDS);

bool is_terminal(const std::string& status) {
  return status == "completed" || status == "failed" || status == "canceled";
}

fs::path expanded(const fs::path& path) { return paths::expand_user(path.string()); }

// Absolute with links and dots resolved; parts that do not exist stay as written.
fs::path real_path(const fs::path& path) {
  return fs::path(project_blobs::normalized_path(path.string()));
}

// Empty and "." components dropped; ".." stays as written.
fs::path without_dot_parts(const fs::path& path) {
  fs::path result;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    result /= part;
  }
  return result.empty() ? fs::path(".") : result;
}

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

bool within_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return _is_relative_to(path, root); });
}

// The status of the path following links; false when it is absent or cannot be examined (a
// folder on the way that may not be searched, a name too long): such a folder counts nothing.
bool exists_following_links(const fs::path& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0;
}

// Seconds since the file's last change, following links; absent on any failure.
std::optional<double> age_of(const fs::path& path, double now) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const double modified =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return now - modified;
}

// The size of a regular file following links, else 0.
std::int64_t regular_file_size(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

std::vector<ordered_json> results_of(const persistence::JobMap& jobs) {
  std::vector<ordered_json> results;
  results.reserve(jobs.size());
  for (const auto& job : jobs) {
    results.push_back(job.result && job.result->is_object() ? *job.result : ordered_json::object());
  }
  return results;
}

// Integer of a usage value: missing, null, false or zero give 0; fractions are truncated.
std::int64_t usage_integer(const ordered_json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end() || it->is_null()) return 0;
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) return static_cast<std::int64_t>(std::trunc(it->get<double>()));
  if (it->is_string()) {
    const std::string text = unicode_text::strip(it->get<std::string>());
    if (text.empty()) return 0;
    std::size_t used = 0;
    const std::int64_t value = std::stoll(text, &used);
    if (used != text.size()) throw std::invalid_argument("invalid literal for int(): " + text);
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

// For paths in normal form (absolute; no ".", ".." or repeated or trailing separators, as
// resolved paths and the entries walked from them are): `path` is `root` or lies below it.
bool normal_within(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

bool normal_within_any(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [path](const std::string& root) { return normal_within(path, root); });
}

// Lists the open folder `folder` whose path is `path`, calling `visit(path, type, bytes)` for
// each entry as walk_entries meets it: a folder before its contents, in listing order, hidden
// ones too, linked folders and folders that cannot be listed not entered. `type` is the entry's
// own type (a link is a link; none when it cannot be examined); `bytes` is the size of a
// regular file or of the file a link names, else 0. The listing's type spares a status call
// where it tells enough; the others are made relative to the open folder. `path` is the walk's
// buffer, restored on return.
template <class Visit>
void list_sized(int folder, std::string& path, Visit& visit) {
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
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
          bytes = static_cast<std::int64_t>(info.st_size);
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
          bytes = static_cast<std::int64_t>(info.st_size);
        }
        break;
      default:
        break;
    }
    if (type == fs::file_type::symlink && ::fstatat(folder, name, &info, 0) == 0 &&
        S_ISREG(info.st_mode)) {
      bytes = static_cast<std::int64_t>(info.st_size);
    }
    visit(std::as_const(path), type, bytes);
    if (type != fs::file_type::directory) continue;
    // O_NOFOLLOW: a folder swapped for a link since the listing is not entered.
    UniqueFd child(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child) list_sized(child.get(), path, visit);
  }
  path.resize(base);
}

// list_sized from `root` (a link to a folder is followed there only); nothing when it cannot be
// listed.
template <class Visit>
void visit_sized_entries(const fs::path& root, Visit&& visit) {
  const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  std::string path = root.native();
  list_sized(folder.get(), path, visit);
}

// The entries of a tree other than folders, with the sizes list_sized gives them.
struct SizedEntry {
  std::string path;
  fs::file_type type;
  std::int64_t bytes;
};

struct SizedTree {
  std::vector<SizedEntry> entries;
  std::int64_t bytes = 0;
};

// A file name's stem and extension as std::filesystem::path parts them.
std::pair<std::string_view, std::string_view> name_parts(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

SizedTree sized_tree(const fs::path& root) {
  SizedTree tree;
  visit_sized_entries(root,
                      [&tree](const std::string& path, fs::file_type type, std::int64_t bytes) {
                        if (type == fs::file_type::none || type == fs::file_type::directory) return;
                        tree.entries.push_back({path, type, bytes});
                        tree.bytes += bytes;
                      });
  return tree;
}

// Every entry below `root` at any depth (hidden ones too), not descending into linked folders
// nor into folders that cannot be listed, for whatever reason: the walk goes on past them.
std::vector<fs::path> walk_entries(const fs::path& root) {
  std::vector<fs::path> entries;
  visit_sized_entries(root, [&entries](const std::string& path, fs::file_type, std::int64_t) {
    entries.emplace_back(path);
  });
  return entries;
}

bool is_legacy_renderer_name(const std::string& name) {
  static const std::regex pattern(
      R"((?:media-edit-[a-f0-9]{32}\.mp4|media-repair-(?:replacement|manifest)-[a-f0-9]{32}\.(?:wav|json)))");
  return std::regex_match(name, pattern);
}

}  // namespace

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

// The unreferenced artifacts with the size of each path where the walk gave it (-1 where not).
struct UnreferencedScan : ScanResult {
  std::vector<std::int64_t> bytes;
};

UnreferencedScan scan_unreferenced(StateStore& store, const fs::path& root, const SizedTree& tree,
                                   bool with_records);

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
  // One walk of the artifact folder gives its bytes, the scan's entries and their sizes.
  StateStore& store = persistence::get_default_state_store();
  const fs::path artifact_root = artifacts::artifact_root();
  const fs::path artifact_real = real_path(artifact_root);
  const SizedTree artifact_tree = sized_tree(artifact_real);
  const UnreferencedScan unreferenced =
      scan_unreferenced(store, artifact_real, artifact_tree, false);
  const ordered_json usage = store.measure_database_usage().to_json();
  const std::int64_t artifact_bytes =
      measured_folder(without_dot_parts(expanded(artifact_root))) ? artifact_tree.bytes : 0;

  ordered_json categories = ordered_json::array();
  categories.push_back(_category("models", registry::hf_cache_dir().string()));
  categories.push_back(_category("artifacts", artifact_root.string(), artifact_bytes));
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

  std::int64_t total = 0;
  for (const auto& category : categories) total += category.at("bytes").get<std::int64_t>();
  std::int64_t unreferenced_bytes = 0;
  for (std::size_t i = 0; i < unreferenced.paths.size(); ++i) {
    const std::int64_t walked = unreferenced.bytes[i];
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

// ---- References ----

std::string normalize_path_key(const std::string& path) {
  try {
    return project_blobs::normalized_path(path);
  } catch (const fs::filesystem_error&) {
    return paths::expand_user(path).string();
  }
}

bool _is_relative_to(const fs::path& path, const fs::path& root) {
  return files::is_within(path, root);
}

PathKeys _media_edit_temporary_reference_paths(StateStore& store) {
  PathKeys keys;
  Ids unfinished;
  Ids referenced_ids;
  for (const auto& job : store.load_jobs()) {
    const bool open = !is_terminal(job.status);
    if (open) unfinished.insert(job.id);
    if (!job.result || !job.result->is_object() || job.result->empty()) continue;
    const auto pins = job.result->find("_artifact_dependencies");
    // A falsy value ("", 0, false, [], {}, null) pins nothing.
    const bool pinned = pins != job.result->end() && json_text::truthy(*pins);
    if (!open && job.task != MEDIA_EDIT_TASK && !pinned) continue;
    const auto refs = artifact_cleanup::artifact_references_from_results({*job.result});
    referenced_ids.insert(refs.ids.begin(), refs.ids.end());
    for (const auto& path : refs.paths) keys.insert(normalize_path_key(path));
  }
  for (const auto& row : store.load_artifacts()) {
    const bool owned = row.originating_job_id && unfinished.contains(*row.originating_job_id);
    if (referenced_ids.contains(row.id) || owned) keys.insert(normalize_path_key(row.path));
  }
  return keys;
}

std::vector<fs::path> _legacy_media_cache_orphans() {
  // Any non-empty value counts as moved, blanks too (the artifact root takes them as a name).
  const auto set = [](const char* name) {
    const auto value = paths::env(name);
    return value && !value->empty();
  };
  const bool moved = set("ONDARA_STATE_DIR") || set("ONDARA_ARTIFACT_DIR");
  if (moved && !paths::env_nonblank("ONDARA_CACHE_DIR")) return {};
  const fs::path folder = _cache_root() / "media-edits";
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(folder, error))) return {};
  fs::directory_iterator it(folder, error);
  if (error) return {};
  const double now = timefmt::unix_now();
  std::vector<fs::path> orphans;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    const fs::path entry = it->path();
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!is_legacy_renderer_name(entry.filename().string())) continue;
    const double modified =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    if (now - modified >= kGraceSeconds) orphans.push_back(entry);
  }
  // A listing that failed on the way gives nothing, as one that failed at once.
  if (error) return {};
  return orphans;
}

std::pair<Ids, PathKeys> _audiobook_generation_references(StateStore& store) {
  std::pair<Ids, PathKeys> found;
  try {
    auto scope = store.connect();
    auto& connection = scope.connection();
    for (const auto& row :
         connection
             .execute("SELECT a.id AS id, a.path AS path FROM audiobook_generations g "
                      "JOIN artifacts a ON a.id = g.artifact_id")
             .fetchall()) {
      found.first.insert(row.text("id"));
      found.second.insert(normalize_path_key(row.text("path")));
    }
    for (const auto& row :
         connection
             .execute("SELECT audio_artifact_id AS id FROM audiobook_exports WHERE "
                      "audio_artifact_id IS NOT NULL UNION SELECT manifest_artifact_id FROM "
                      "audiobook_exports WHERE manifest_artifact_id IS NOT NULL")
             .fetchall()) {
      found.first.insert(row.text("id"));
    }
    scope.close();
  } catch (const sqlite::Error&) {
    // A missing table or a busy database: what was read so far.
  }
  return found;
}

namespace {

// _referenced_artifact_paths over rows the caller has read.
std::pair<PathKeys, Ids> referenced_artifact_paths(
    StateStore& store, const std::vector<PersistedArtifactRecord>& rows) {
  const auto projects = project_blobs::project_artifact_references();
  Ids ids(projects.ids.begin(), projects.ids.end());
  PathKeys keys(projects.paths.begin(), projects.paths.end());
  const auto [book_ids, book_keys] = _audiobook_generation_references(store);
  ids.insert(book_ids.begin(), book_ids.end());
  keys.insert(book_keys.begin(), book_keys.end());

  const auto jobs = store.load_jobs();
  Ids live;
  for (const auto& job : jobs) {
    if (!is_terminal(job.status) || job.updated_at >= timefmt::unix_now() - kGraceSeconds) {
      live.insert(job.id);
    }
  }
  for (const auto& row : rows) {
    // The path is resolved only when the cheaper tests leave the answer open.
    std::optional<std::string> key;
    const bool referenced = ids.contains(row.id) ||
                            (row.originating_job_id && !row.originating_job_id->empty() &&
                             live.contains(*row.originating_job_id)) ||
                            (!keys.empty() && keys.contains(*(key = normalize_path_key(row.path))));
    if (!referenced) continue;
    if (!row.path.empty()) keys.insert(key ? *key : normalize_path_key(row.path));
    if (!row.id.empty()) ids.insert(row.id);
  }
  const auto refs = artifact_cleanup::artifact_references_from_results(results_of(jobs));
  ids.insert(refs.ids.begin(), refs.ids.end());
  for (const auto& path : refs.paths) keys.insert(normalize_path_key(path));
  for (const auto& voice : store.load_voice_assets().assets) {
    const auto it = voice.find("reference_audio_path");
    if (it == voice.end()) continue;
    if (const auto path = _string_value(*it)) keys.insert(normalize_path_key(*path));
  }
  return {std::move(keys), std::move(ids)};
}

}  // namespace

std::pair<PathKeys, Ids> _referenced_artifact_paths(StateStore& store) {
  // The artifact rows are read first here (the scan passes the rows it already holds), not
  // between the live jobs and the row pass: the snapshot is the same set of reads, in another
  // order.
  return referenced_artifact_paths(store, store.load_artifacts());
}

std::pair<Ids, PathKeys> _live_generation_references(StateStore& store) {
  const auto jobs = store.load_jobs();
  Ids live_ids;
  const double cutoff = timefmt::unix_now() - kGraceSeconds;
  for (const auto& job : jobs) {
    if (!is_terminal(job.status) || job.updated_at >= cutoff) live_ids.insert(job.id);
  }
  const Ids live_jobs = live_ids;
  const auto refs = artifact_cleanup::artifact_references_from_results(results_of(jobs));
  live_ids.insert(refs.ids.begin(), refs.ids.end());
  PathKeys live_paths;
  for (const auto& path : refs.paths) live_paths.insert(normalize_path_key(path));
  for (const auto& row : store.load_artifacts()) {
    if (!row.originating_job_id || !live_jobs.contains(*row.originating_job_id)) continue;
    if (!row.id.empty()) live_ids.insert(row.id);
    if (!row.path.empty()) live_paths.insert(normalize_path_key(row.path));
  }
  return {std::move(live_ids), std::move(live_paths)};
}

std::vector<fs::path> _protected_roots() {
  std::vector<fs::path> roots{persistence::state_root(), voice_vault::voice_library_root(),
                              runtime_root_path()};
  if (const auto model_cache = paths::env_nonblank("ONDARA_MODEL_CACHE_ROOT")) {
    roots.push_back(paths::expand_user(*model_cache));
  }
  return roots;
}

std::vector<fs::path> sweep_protected_roots() {
  std::vector<fs::path> roots = _protected_roots();
  for (const fs::path& root : artifact_scan_protected_roots()) {
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

namespace {

// Both lists resolved as the scan compares them; a folder that cannot be resolved is left out.
std::vector<fs::path> resolved_sweep_protected_roots() {
  std::vector<fs::path> roots;
  for (const fs::path& root : sweep_protected_roots()) {
    try {
      const fs::path resolved = real_path(root);
      if (std::find(roots.begin(), roots.end(), resolved) == roots.end()) roots.push_back(resolved);
    } catch (const std::system_error&) {
    }
  }
  return roots;
}

}  // namespace

void ensure_managed_roots_are_own() {
  const std::vector<fs::path> shared{paths::home_dir(), paths::product_dir(), _cache_root()};
  std::vector<fs::path> protected_roots;
  for (const fs::path& root : sweep_protected_roots()) protected_roots.push_back(real_path(root));
  const auto refuse = [](const fs::path& root) {
    log::get()->warn("storage.unsafe_root_refused path={}", root.string());
    throw OndaraError(
        {.code = "artifact_root_unsafe",
         .message = "Ondara does not manage this folder alone, so it will not clean it up.",
         .status_code = 409,
         .suggestion = "Point ONDARA_ARTIFACT_DIR and ONDARA_VOICE_LIBRARY_DIR at folders of their "
                       "own, then retry."});
  };
  const fs::path voices = voice_vault::voice_library_root();
  // The voice-library folder is itself a protected root; only that entry is its own.
  const std::pair<fs::path, std::optional<fs::path>> configured_roots[] = {
      {artifacts::artifact_root(), std::nullopt}, {voices, real_path(voices)}};
  for (const auto& [configured, own] : configured_roots) {
    fs::path root;
    try {
      root = real_path(configured);
    } catch (const fs::filesystem_error&) {
      refuse(configured);
    }
    if (root == root.root_path()) refuse(root);
    for (const fs::path& folder : shared) {
      if (_is_relative_to(real_path(folder), root)) refuse(root);
    }
    for (const fs::path& guarded : protected_roots) {
      if (guarded != own && _is_relative_to(guarded, root)) refuse(root);
    }
  }
}

// ---- Scan ----

namespace {

// The scan over the artifact folder `root` (resolved) as `tree` lists it.
UnreferencedScan scan_unreferenced(StateStore& store, const fs::path& root, const SizedTree& tree,
                                   bool with_records) {
  const auto rows = store.load_artifacts();
  const auto [referenced_key_set, referenced_id_set] = referenced_artifact_paths(store, rows);
  const auto protected_roots = resolved_sweep_protected_roots();
  const fs::path legacy = real_path(_cache_root() / "media-edits");
  const double now = timefmt::unix_now();
  // The same folders as texts, for the resolved paths below.
  const std::string root_text = root.string();
  const std::string legacy_text = legacy.string();
  const std::string books_text = (root / "audiobooks").string();
  const std::string exports_text = (root / "audiobook-exports").string();
  std::vector<std::string> protected_texts;
  for (const auto& folder : protected_roots) protected_texts.push_back(folder.string());
  // Views of the references, so that paths and names are looked up without copies.
  const std::unordered_set<std::string_view> referenced_keys(referenced_key_set.begin(),
                                                             referenced_key_set.end());
  const std::unordered_set<std::string_view> referenced_ids(referenced_id_set.begin(),
                                                            referenced_id_set.end());

  // The walk starts at a resolved folder and enters no linked folder, so a regular file it
  // meets that is no link is its own real path and path key: those are known without resolving.
  struct Candidate {
    std::string_view path;
    bool known_real = false;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(tree.entries.size());
  // The sizes of those files, by path.
  std::unordered_map<std::string_view, std::int64_t> real_files;
  real_files.reserve(tree.entries.size());
  for (const SizedEntry& entry : tree.entries) {
    const bool regular = entry.type == fs::file_type::regular;
    if (regular) real_files.emplace(entry.path, entry.bytes);
    candidates.push_back({entry.path, regular});
  }
  const std::vector<fs::path> orphans = _legacy_media_cache_orphans();
  for (const fs::path& orphan : orphans) candidates.push_back({orphan.native()});
  const auto key_of = [&real_files](const std::string& path) {
    if (path.starts_with('/')) {
      if (real_files.contains(path)) return path;
    } else if (path.starts_with('~')) {
      const std::string expanded = paths::expand_user(path).string();
      if (expanded.starts_with('/') && real_files.contains(expanded)) return expanded;
    }
    return normalize_path_key(path);
  };

  // Views into rows and row_keys, neither of which changes below.
  std::unordered_map<std::string_view, const PersistedArtifactRecord*> by_key;
  std::unordered_map<std::string_view, const PersistedArtifactRecord*> by_id;
  by_key.reserve(rows.size());
  by_id.reserve(rows.size());
  std::vector<std::optional<std::string>> row_keys;
  row_keys.reserve(rows.size());
  for (const auto& row : rows) {
    row_keys.push_back(row.path.empty() ? std::nullopt : std::optional(key_of(row.path)));
    if (row_keys.back()) by_key[*row_keys.back()] = &row;
    if (!row.id.empty()) by_id[row.id] = &row;
  }

  UnreferencedScan scan;
  const auto add_path = [&scan](std::string path, std::int64_t bytes) {
    scan.paths.push_back(std::move(path));
    scan.bytes.push_back(bytes);
  };
  std::vector<const PersistedArtifactRecord*> records;
  std::unordered_set<std::string_view> collected;
  for (const Candidate& candidate : candidates) {
    std::string resolved;
    if (!candidate.known_real) {
      const fs::path entry(candidate.path);
      std::error_code error;
      if (!fs::is_regular_file(entry, error)) continue;
      try {
        resolved = real_path(entry).native();
      } catch (const fs::filesystem_error&) {
        continue;
      }
    }
    const std::string_view real_text = candidate.known_real ? candidate.path : resolved;
    if (!normal_within(real_text, root_text) && !normal_within(real_text, legacy_text)) continue;
    if (normal_within_any(real_text, protected_texts)) continue;
    const auto [stem, extension] = name_parts(real_text.substr(real_text.rfind('/') + 1));
    const std::string suffix = support::ascii_lower(extension);
    if (suffix == ".sqlite3" || suffix == ".db") continue;
    const std::string normalized =
        candidate.known_real ? std::string() : normalize_path_key(std::string(real_text));
    const std::string_view key = candidate.known_real ? real_text : normalized;
    if (referenced_keys.contains(key)) continue;
    if (referenced_ids.contains(stem)) continue;
    if (normal_within(real_text, books_text) || normal_within(real_text, exports_text)) {
      // Not guarded: a time that cannot be read ends the scan with its error.
      struct stat info {};
      if (::stat(std::string(real_text).c_str(), &info) != 0) {
        throw fs::filesystem_error("cannot examine", fs::path(std::string(real_text)),
                                   std::error_code(errno, std::generic_category()));
      }
      const double modified = static_cast<double>(info.st_mtim.tv_sec) +
                              static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
      if (now - modified < AUDIOBOOK_MINIMUM_AGE_SECONDS) continue;
    }
    const PersistedArtifactRecord* row = nullptr;
    if (const auto found = by_key.find(key); found != by_key.end()) {
      row = found->second;
    } else if (const auto found_id = by_id.find(stem); found_id != by_id.end()) {
      row = found_id->second;
    }
    if (row) {
      records.push_back(row);
      if (!row->id.empty()) collected.insert(row->id);
    }
    const auto walked = candidate.known_real ? real_files.find(real_text) : real_files.end();
    add_path(std::string(real_text), walked != real_files.end() ? walked->second : -1);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (referenced_ids.contains(row.id)) continue;
    const std::optional<std::string>& key = row_keys[i];
    if (key && referenced_keys.contains(*key)) continue;
    const auto walked = key ? real_files.find(*key) : real_files.end();
    if (key && (walked != real_files.end() ? normal_within_any(*key, protected_texts)
                                           : within_any(fs::path(*key), protected_roots))) {
      continue;
    }
    if (!row.id.empty() && collected.contains(row.id)) continue;
    records.push_back(&row);
    if (!row.id.empty()) collected.insert(row.id);
    if (!key) continue;
    if (walked != real_files.end()) {
      add_path(*key, walked->second);
      continue;
    }
    const fs::path stored = paths::expand_user(row.path);
    // Absence is no file; any other file-system error ends the scan unchanged.
    std::error_code error;
    const bool regular = fs::is_regular_file(stored, error);
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory && error != std::errc::too_many_symbolic_link_levels) {
      throw fs::filesystem_error("cannot examine", stored, error);
    }
    if (regular) add_path(real_path(stored).string(), -1);
  }
  // Repeated records and paths go, the first of each kept. Rows with an id are one row per id.
  {
    std::unordered_set<std::string_view> seen_paths;
    seen_paths.reserve(scan.paths.size());
    std::vector<bool> keep;
    keep.reserve(scan.paths.size());
    for (const std::string& path : scan.paths) keep.push_back(seen_paths.insert(path).second);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scan.paths.size(); ++i) {
      if (!keep[i]) continue;
      if (kept != i) {
        scan.paths[kept] = std::move(scan.paths[i]);
        scan.bytes[kept] = scan.bytes[i];
      }
      ++kept;
    }
    scan.paths.resize(kept);
    scan.bytes.resize(kept);
  }
  if (!with_records) return scan;
  // Rows are unique by id; only records without one need the full comparison.
  std::vector<const PersistedArtifactRecord*> records_once;
  std::unordered_set<std::string_view> ids_once;
  for (const PersistedArtifactRecord* record : records) {
    const bool repeated = record->id.empty()
                              ? std::any_of(records_once.begin(), records_once.end(),
                                            [record](const PersistedArtifactRecord* kept) {
                                              return *kept == *record;
                                            })
                              : !ids_once.insert(record->id).second;
    if (!repeated) records_once.push_back(record);
  }
  scan.records.reserve(records_once.size());
  for (const PersistedArtifactRecord* record : records_once) scan.records.push_back(*record);
  return scan;
}

}  // namespace

ScanResult _unreferenced_artifact_records_and_paths(StateStore& store) {
  const fs::path root = real_path(artifacts::artifact_root());
  UnreferencedScan scan = scan_unreferenced(store, root, sized_tree(root), true);
  return {std::move(scan.records), std::move(scan.paths)};
}

std::vector<std::string> list_unreferenced_artifact_paths() {
  return _unreferenced_artifact_records_and_paths(persistence::get_default_state_store()).paths;
}

// ---- Clearing ----

ordered_json clear_unreferenced_artifacts(std::int64_t min_age_seconds) {
  ensure_managed_roots_are_own();
  std::lock_guard guard(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  return _clear_unreferenced_artifacts_locked(min_age_seconds);
}

ordered_json _clear_unreferenced_artifacts_locked(std::int64_t min_age_seconds) {
  StateStore& store = persistence::get_default_state_store();
  const ScanResult scan = _unreferenced_artifact_records_and_paths(store);
  const auto live = _live_generation_references(store);
  const Ids& live_ids = live.first;
  const PathKeys& live_paths = live.second;
  const fs::path artifact_root = real_path(artifacts::artifact_root());
  std::vector<fs::path> managed_roots{artifact_root};
  for (const fs::path& folder : managed_temporary_cache_paths()) {
    managed_roots.push_back(real_path(folder));
  }
  const double now = timefmt::unix_now();

  const auto record_is_live = [&](const PersistedArtifactRecord& record) {
    if (live_ids.contains(record.id)) return true;
    if (record.originating_job_id && live_ids.contains(*record.originating_job_id)) return true;
    if (record.path.empty()) return false;
    return live_paths.contains(normalize_path_key(record.path));
  };
  const auto path_is_live = [&](const std::string& path) {
    return live_ids.contains(stem_of(path)) || live_paths.contains(normalize_path_key(path));
  };
  // A record's stored path is taken as it is written: a leading "~" is no home folder.
  const auto old_managed_path = [&](const fs::path& path, bool stored) {
    const fs::path resolved = stored ? fs::weakly_canonical(fs::absolute(path)) : real_path(path);
    if (!within_any(resolved, managed_roots)) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    const auto age = age_of(path, now);
    return age && *age >= static_cast<double>(min_age_seconds);
  };

  files::ConfinedRemover remover(managed_roots);
  std::int64_t deleted_files = 0;
  std::int64_t deleted_bytes = 0;
  for (const std::string& path : scan.paths) {
    if (path_is_live(path) || !old_managed_path(path, false)) continue;
    const std::int64_t size = regular_file_size(path);
    if (remover.remove(path) != files::Removed::file) continue;
    deleted_files += 1;
    deleted_bytes += size;
  }
  std::vector<std::string> gone;
  for (const auto& record : scan.records) {
    if (record.id.empty() || record_is_live(record) || !old_managed_path(record.path, true)) {
      continue;
    }
    std::error_code error;
    if (!fs::exists(fs::path(record.path), error) && !error) gone.push_back(record.id);
  }
  store.delete_artifacts(gone);
  return {{"object", "storage.unreferenced_artifacts.clear_result"},
          {"deleted_files", deleted_files},
          {"deleted_bytes", deleted_bytes}};
}

// ---- Temporary files ----

std::int64_t delete_directory_contents(const fs::path& path, const fs::path& allowed_root,
                                       const std::vector<fs::path>& protected_roots,
                                       const PathKeys& protected_paths) {
  fs::path folder;
  fs::path root;
  std::vector<fs::path> guarded;
  try {
    folder = real_path(path);
    root = real_path(allowed_root);
    for (const fs::path& protected_root : protected_roots) {
      guarded.push_back(real_path(protected_root));
    }
  } catch (const fs::filesystem_error&) {
    return 0;
  }
  if (!_is_relative_to(folder, root)) return 0;
  if (files::is_shared_folder(root)) {
    log::get()->warn("storage.unsafe_root_refused path={}", root.string());
    return 0;
  }
  std::error_code error;
  if (!fs::exists(folder, error)) return 0;
  if (std::find(guarded.begin(), guarded.end(), folder) != guarded.end()) return 0;

  std::vector<fs::path> entries = walk_entries(folder);
  std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  files::ConfinedRemover remover({folder});
  std::int64_t removed = 0;
  for (const fs::path& entry : entries) {
    if (within_any(entry, guarded)) continue;
    if (!protected_paths.empty() && protected_paths.contains(normalize_path_key(entry.string())))
      continue;
    const auto outcome = remover.remove(entry, files::RemoveTarget::entry);
    if (outcome == files::Removed::file || outcome == files::Removed::link) ++removed;
  }
  return removed;
}

std::int64_t delete_managed_temporary_files() {
  std::lock_guard guard(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  const PathKeys spared =
      _media_edit_temporary_reference_paths(persistence::get_default_state_store());
  // Every sweep keeps out of the managed roots, also a state or voice folder set inside the cache.
  const auto guarded = sweep_protected_roots();
  std::int64_t removed = 0;
  const fs::path cache = _cache_root();
  for (const fs::path& folder : managed_temporary_cache_paths()) {
    removed += delete_directory_contents(folder, cache, guarded, spared);
  }
  const fs::path runtime = runtime_root_path();
  for (const fs::path& folder : managed_runtime_scratch_paths()) {
    removed += delete_directory_contents(folder, runtime);
  }
  return removed;
}

ordered_json clear_temporary_files() {
  const auto bytecode = cache_prune::prune_obsolete_bytecode();
  const std::int64_t removed = delete_managed_temporary_files();
  return {{"object", "storage.temporary.clear_result"},
          {"deleted_files", removed + bytecode.files},
          {"deleted_bytecode_files", bytecode.files},
          {"deleted_bytecode_bytes", bytecode.bytes}};
}

}  // namespace ondara::sidecar::disk_census
