// What keeps an artifact: path keys, the references of jobs, projects, audiobooks, voices and
// media edits, the protected roots, and the check that the managed roots are the engine's own.

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_census_detail.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;
using persistence::StateStore;

namespace {

using detail::real_path;
using detail::referenced_artifact_paths;

constexpr double kGraceSeconds = static_cast<double>(artifact_cleanup::DELIVERY_GRACE_SECONDS);

bool is_terminal(const std::string& status) {
  return status == "completed" || status == "failed" || status == "canceled";
}

std::vector<ordered_json> results_of(const persistence::JobMap& jobs) {
  std::vector<ordered_json> results;
  results.reserve(jobs.size());
  for (const auto& job : jobs) {
    results.push_back(job.result && job.result->is_object() ? *job.result : ordered_json::object());
  }
  return results;
}

bool is_legacy_renderer_name(const std::string& name) {
  static const std::regex pattern(
      R"((?:media-edit-[a-f0-9]{32}\.mp4|media-repair-(?:replacement|manifest)-[a-f0-9]{32}\.(?:wav|json)))");
  return std::regex_match(name, pattern);
}

// The failures SQLite reports of the database's state at the moment (a missing table, a busy or
// locked database, a failed read or open), as against corruption, misuse or a value that does
// not convert.
bool is_operational(const sqlite::Error& failure) {
  switch (failure.code() & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
      return true;
    default:
      return false;
  }
}

// Each row of `cursor` to `take` as it is read. A step that fails has the row before it taken
// first (the cursor reads that row, then steps past it), so the failure keeps every row read.
template <class Take>
void take_rows(sqlite::Cursor&& cursor, Take&& take) {
  for (;;) {
    sqlite::Row row;
    try {
      if (!cursor.fetch_into(row)) return;
    } catch (const sqlite::Error&) {
      if (row.size() != 0) take(row);
      throw;
    }
    take(row);
  }
}

}  // namespace

// ---- References ----

std::string detail::_normalize_path_key(const std::string& path) {
  try {
    return project_blobs::normalized_path(path);
  } catch (const fs::filesystem_error&) {
    // The same expansion as the resolving branch, "~name" too.
    return project_blobs::expand_user(path);
  }
}

namespace detail {

std::string PathKeyer::key(const std::string& path) {
  // Past this many names in one folder, one listing costs less than examining each.
  constexpr int kListAfter = 16;
  const std::string expanded = project_blobs::expand_user(path);
  const std::size_t slash = expanded.rfind('/');
  if (!expanded.starts_with('/') || slash == std::string::npos) return _normalize_path_key(path);
  const std::string_view name = std::string_view(expanded).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return _normalize_path_key(path);
  const std::string folder_text = slash == 0 ? std::string("/") : expanded.substr(0, slash);
  auto found = folders_.find(folder_text);
  if (found == folders_.end()) {
    Folder folder;
    try {
      folder.resolved = project_blobs::resolved_path(folder_text);
    } catch (const fs::filesystem_error&) {
    }
    found = folders_.emplace(folder_text, std::move(folder)).first;
  }
  Folder& folder = found->second;
  // A folder that cannot be resolved fails the whole path: its text is the key.
  if (!folder.resolved) return expanded;
  std::string joined = *folder.resolved;
  if (joined.back() != '/') joined += '/';
  const std::size_t name_at = joined.size();
  joined += name;
  if (!folder.listed && ++folder.uses == kListAfter) {
    if (DIR* stream = ::opendir(folder.resolved->c_str())) {
      errno = 0;
      while (const dirent* entry = ::readdir(stream)) {
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
          folder.maybe_links.emplace(entry->d_name);
        }
        errno = 0;
      }
      // A listing cut short by an error is no listing: each name is then examined on its own.
      folder.listed = errno == 0;
      if (!folder.listed) folder.maybe_links.clear();
      ::closedir(stream);
    }
  }
  // A name the listing gave as no link is none; one it did not list does not exist.
  if (folder.listed && !folder.maybe_links.contains(joined.substr(name_at))) return joined;
  struct stat status {};
  if (::lstat(joined.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return _normalize_path_key(path);
  }
  return joined;
}

}  // namespace detail

bool _is_relative_to(const fs::path& path, const fs::path& root) {
  return files::is_within(path, root);
}

namespace detail {

bool within_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return _is_relative_to(path, root); });
}

}  // namespace detail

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
    for (const auto& path : refs.paths) keys.insert(detail::_normalize_path_key(path));
  }
  for (const auto& row : store.load_artifacts()) {
    const bool owned = row.originating_job_id && unfinished.contains(*row.originating_job_id);
    if (referenced_ids.contains(row.id) || owned)
      keys.insert(detail::_normalize_path_key(row.path));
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
    auto scope = store._connect();
    auto& connection = scope.connection();
    take_rows(connection.execute("SELECT a.id AS id, a.path AS path FROM audiobook_generations g "
                                 "JOIN artifacts a ON a.id = g.artifact_id"),
              [&found](const sqlite::Row& row) {
                found.first.insert(row.text("id"));
                found.second.insert(detail::_normalize_path_key(row.text("path")));
              });
    take_rows(connection.execute("SELECT audio_artifact_id AS id FROM audiobook_exports WHERE "
                                 "audio_artifact_id IS NOT NULL UNION SELECT manifest_artifact_id "
                                 "FROM audiobook_exports WHERE manifest_artifact_id IS NOT NULL"),
              [&found](const sqlite::Row& row) { found.first.insert(row.text("id")); });
    scope.close();
  } catch (const sqlite::Error& failure) {
    // A missing table or a busy database: what was read so far.
    if (!is_operational(failure)) throw;
  }
  return found;
}

namespace detail {

std::pair<PathKeys, Ids> referenced_artifact_paths(StateStore& store) {
  // Keyed as every other path here: a project path through a link loop keys as its text.
  const auto projects = project_blobs::project_artifact_references(&detail::_normalize_path_key);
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
  for (const auto& row : store.load_artifact_paths()) {
    // The path is resolved only when the cheaper tests leave the answer open.
    std::optional<std::string> key;
    const bool referenced =
        ids.contains(row.id) ||
        (row.originating_job_id && !row.originating_job_id->empty() &&
         live.contains(*row.originating_job_id)) ||
        (!keys.empty() && keys.contains(*(key = detail::_normalize_path_key(row.path))));
    if (!referenced) continue;
    if (!row.path.empty()) keys.insert(key ? *key : detail::_normalize_path_key(row.path));
    if (!row.id.empty()) ids.insert(row.id);
  }
  const auto refs = artifact_cleanup::artifact_references_from_results(results_of(jobs));
  ids.insert(refs.ids.begin(), refs.ids.end());
  for (const auto& path : refs.paths) keys.insert(detail::_normalize_path_key(path));
  for (const auto& voice : store.load_voice_assets().assets) {
    const auto it = voice.find("reference_audio_path");
    if (it == voice.end()) continue;
    if (const auto path = _string_value(*it)) keys.insert(detail::_normalize_path_key(*path));
  }
  return {std::move(keys), std::move(ids)};
}

}  // namespace detail

std::pair<PathKeys, Ids> _referenced_artifact_paths(StateStore& store) {
  return referenced_artifact_paths(store);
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
  for (const auto& path : refs.paths) live_paths.insert(detail::_normalize_path_key(path));
  for (const auto& row : store.load_artifacts()) {
    if (!row.originating_job_id || !live_jobs.contains(*row.originating_job_id)) continue;
    if (!row.id.empty()) live_ids.insert(row.id);
    if (!row.path.empty()) live_paths.insert(detail::_normalize_path_key(row.path));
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

namespace detail {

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

}  // namespace detail

void ensure_managed_roots_are_own() {
  // The home folder and the XDG bases are shared with other programs; the product and cache
  // folders hold what no protected list spares (the diagnostic logs, the runtime caches), which
  // every clear keeps. A protected root inside a managed root is no reason: the clears spare it.
  std::vector<fs::path> shared{paths::home_dir(), paths::product_dir(), _cache_root()};
  for (const fs::path& base : paths::xdg_base_dirs()) shared.push_back(base);
  const auto refuse = [](const fs::path& root) {
    log::get()->warn("storage.unsafe_root_refused path={}", root.string());
    throw OndaraError(
        {.code = "artifact_root_unsafe",
         .message = "Ondara does not manage this folder alone, so it will not clean it up.",
         .status_code = 409,
         .suggestion = "Point ONDARA_ARTIFACT_DIR and ONDARA_VOICE_LIBRARY_DIR at folders of their "
                       "own, then retry."});
  };
  for (const fs::path& configured :
       {artifacts::artifact_root(), voice_vault::voice_library_root()}) {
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
  }
}

}  // namespace ondara::sidecar::disk_census
