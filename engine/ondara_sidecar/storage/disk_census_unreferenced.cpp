// The scan for the artifact rows and files nothing references, and their clearing under the
// maintenance lock.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_census_detail.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;
using persistence::PersistedArtifactRecord;
using persistence::StateStore;

namespace {

using detail::file_tree;
using detail::real_path;
using detail::regular_file_size;
using detail::scan_unreferenced;
using detail::TreeEntry;
using detail::UnreferencedScan;
using detail::within_any;

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

// The file a stored path names, as resolving it reads it: an empty one is the working folder.
fs::path as_named(const fs::path& path) { return path.empty() ? fs::path(".") : path; }

// Seconds since the file's last change, following links; absent on any failure.
std::optional<double> age_of(const fs::path& path, double now) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const double modified =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return now - modified;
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

// A file name's stem and extension as std::filesystem::path parts them.
std::pair<std::string_view, std::string_view> name_parts(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

// ---- Scan ----

namespace detail {

UnreferencedScan scan_unreferenced(StateStore& store, const fs::path& root, bool with_records) {
  const auto [referenced_key_set, referenced_id_set] = referenced_artifact_paths(store);
  // The sweep's protected folders with the scan's own: the model cache (ONDARA_MODEL_CACHE_ROOT)
  // is kept out too, so that a model cache set inside the artifact folder is neither counted as
  // unreferenced nor deleted by the clearing; every clear keeps the downloaded models.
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

  // The rows as they are before the walk, indexed by path key and by id; a later row replaces
  // an earlier one. Views into rows and keys, neither of which changes below.
  const std::vector<PersistedArtifactRecord> rows = store.load_artifact_paths();
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  detail::PathKeyer keyer;
  for (const PersistedArtifactRecord& row : rows) {
    keys.push_back(row.path.empty() ? std::string() : keyer.key(row.path));
  }
  std::unordered_map<std::string_view, const PersistedArtifactRecord*> by_key;
  std::unordered_map<std::string_view, const PersistedArtifactRecord*> by_id;
  by_key.reserve(rows.size());
  by_id.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].path.empty()) by_key[keys[i]] = &rows[i];
    if (!rows[i].id.empty()) by_id[rows[i].id] = &rows[i];
  }

  // The walk starts at a resolved folder and enters no linked folder, so a regular file it
  // meets that is no link is its own real path and path key: those are known without resolving.
  const std::vector<TreeEntry> tree = file_tree(root);
  struct Candidate {
    std::string_view path;
    bool known_real = false;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(tree.size());
  // Those files, by path.
  std::unordered_set<std::string_view> real_files;
  real_files.reserve(tree.size());
  for (const TreeEntry& entry : tree) {
    const bool regular = entry.type == fs::file_type::regular;
    if (regular) real_files.insert(entry.path);
    candidates.push_back({entry.path, regular});
  }
  const std::vector<fs::path> orphans = _legacy_media_cache_orphans();
  for (const fs::path& orphan : orphans) candidates.push_back({orphan.native()});
  // A stored path's key after the walk; `walked` tells whether it is a walked file's.
  const auto key_of = [&real_files](const std::string& path, bool& walked) {
    walked = true;
    if (path.starts_with('/')) {
      if (real_files.contains(path)) return path;
    } else if (path.starts_with('~')) {
      const std::string expanded = project_blobs::expand_user(path);
      if (expanded.starts_with('/') && real_files.contains(expanded)) return expanded;
    }
    std::string key = detail::_normalize_path_key(path);
    walked = real_files.contains(key);
    return key;
  };

  UnreferencedScan scan;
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
        candidate.known_real ? std::string() : detail::_normalize_path_key(std::string(real_text));
    const std::string_view key = candidate.known_real ? real_text : normalized;
    if (referenced_keys.contains(key)) continue;
    if (referenced_ids.contains(stem)) continue;
    if (normal_within(real_text, books_text) || normal_within(real_text, exports_text)) {
      // Not guarded: a time that cannot be read ends the scan with its error. A listed file gone
      // since the listing is passed over, as its resolution would have passed it over.
      struct stat info {};
      if (::stat(std::string(real_text).c_str(), &info) != 0) {
        if (errno == ENOENT && candidate.known_real) continue;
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
    scan.paths.emplace_back(real_text);
  }
  // The rows read again: those no walked file claimed, their files gone or elsewhere.
  const std::vector<PersistedArtifactRecord> rows_again = store.load_artifact_paths();
  for (const PersistedArtifactRecord& row : rows_again) {
    if (referenced_ids.contains(row.id)) continue;
    bool walked = false;
    const std::optional<std::string> key =
        row.path.empty() ? std::nullopt : std::optional(key_of(row.path, walked));
    if (key && referenced_keys.contains(*key)) continue;
    if (key && (walked ? normal_within_any(*key, protected_texts)
                       : within_any(fs::path(*key), protected_roots))) {
      continue;
    }
    if (!row.id.empty() && collected.contains(row.id)) continue;
    records.push_back(&row);
    if (!row.id.empty()) collected.insert(row.id);
    if (!key) continue;
    if (walked) {
      scan.paths.push_back(*key);
      continue;
    }
    // "~" and "~name", expanded as for the path key.
    const fs::path stored = project_blobs::expand_user(row.path);
    // Absence is no file; any other file-system error ends the scan unchanged.
    std::error_code error;
    const bool regular = fs::is_regular_file(stored, error);
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory && error != std::errc::too_many_symbolic_link_levels) {
      throw fs::filesystem_error("cannot examine", stored, error);
    }
    if (regular) scan.paths.push_back(real_path(stored).string());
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
      if (kept != i) scan.paths[kept] = std::move(scan.paths[i]);
      ++kept;
    }
    scan.paths.resize(kept);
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

}  // namespace detail

ScanResult _unreferenced_artifact_records_and_paths(StateStore& store) {
  const fs::path root = real_path(artifacts::artifact_root());
  UnreferencedScan scan = scan_unreferenced(store, root, true);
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
    return live_paths.contains(detail::_normalize_path_key(record.path));
  };
  const auto path_is_live = [&](const std::string& path) {
    return live_ids.contains(stem_of(path)) ||
           live_paths.contains(detail::_normalize_path_key(path));
  };
  // A record's stored path is taken as it is written: a leading "~" is no home folder, and an
  // empty one is the working folder. Links are followed even when their target is gone.
  const auto old_managed_path = [&](const fs::path& path, bool stored) {
    const fs::path resolved =
        stored ? fs::path(project_blobs::resolved_path(path.string())) : real_path(path);
    if (!within_any(resolved, managed_roots)) return false;
    const fs::path examined = as_named(path);
    struct stat info {};
    if (::stat(examined.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    const auto age = age_of(examined, now);
    return age && *age >= static_cast<double>(min_age_seconds);
  };

  // Both choices are made before anything is deleted, so that a path that cannot be resolved
  // ends the clearing with nothing deleted.
  std::vector<const PersistedArtifactRecord*> deletable_records;
  for (const auto& record : scan.records) {
    if (!record_is_live(record) && old_managed_path(record.path, true)) {
      deletable_records.push_back(&record);
    }
  }
  std::vector<const std::string*> deletable_paths;
  for (const std::string& path : scan.paths) {
    if (!path_is_live(path) && old_managed_path(path, false)) deletable_paths.push_back(&path);
  }

  files::ConfinedRemover remover(managed_roots);
  std::int64_t deleted_files = 0;
  std::int64_t deleted_bytes = 0;
  for (const std::string* path : deletable_paths) {
    const std::int64_t size = regular_file_size(*path);
    if (remover.remove(*path) != files::Removed::file) continue;
    deleted_files += 1;
    deleted_bytes += size;
  }
  std::vector<std::string> gone;
  for (const PersistedArtifactRecord* record : deletable_records) {
    if (record->id.empty()) continue;
    std::error_code error;
    if (!fs::exists(as_named(record->path), error) && !error) gone.push_back(record->id);
  }
  store.delete_artifacts(gone);
  return {{"object", "storage.unreferenced_artifacts.clear_result"},
          {"deleted_files", deleted_files},
          {"deleted_bytes", deleted_bytes}};
}

}  // namespace ondara::sidecar::disk_census
