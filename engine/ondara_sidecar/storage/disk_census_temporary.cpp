// The emptying of the managed temporary folders: one folder under strict containment, the six
// cache folders and the runtime scratch folders, and the clearing of temporary files.

#include <algorithm>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "ondara_sidecar/runtimes/cache_prune.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_census_detail.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;

namespace {

using detail::real_path;
using detail::walk_entries;
using detail::within_any;

}  // namespace

// ---- Temporary files ----

std::int64_t delete_directory_contents(const fs::path& path, const fs::path& allowed_root,
                                       const std::vector<fs::path>& protected_roots,
                                       const PathKeys& protected_paths) {
  fs::path folder;
  fs::path root;
  std::vector<fs::path> guarded;
  // All paths are resolved before any comparison, so the containment checks below work on real
  // locations. A file-system error while resolving any of them, a protected root included, returns
  // 0 with nothing deleted.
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
  // Stops the sweep when the folder is itself a protected root. Protected roots deeper down are
  // spared entry by entry in the loop.
  if (std::find(guarded.begin(), guarded.end(), folder) != guarded.end()) return 0;

  std::vector<fs::path> entries = walk_entries(folder);
  // Paths with more elements come first, so a folder's contents are handled before the folder:
  // /c/a/b.tmp has four elements, counting the root, and goes ahead of /c/a with three.
  std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  files::ConfinedRemover remover({folder});
  std::int64_t removed = 0;
  for (const fs::path& entry : entries) {
    if (within_any(entry, guarded)) continue;
    if (!protected_paths.empty() &&
        protected_paths.contains(detail::_normalize_path_key(entry.string())))
      continue;
    const auto outcome = remover.remove(entry, files::RemoveTarget::entry);
    // Only removed files and links are counted; any other outcome leaves the total as it is.
    if (outcome == files::Removed::file || outcome == files::Removed::link) ++removed;
  }
  return removed;
}

// The lock is held from the reading of the references to the last deletion, so code that takes the
// same lock cannot change them after `spared` was built.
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
  // The total already includes the bytecode files: 5 temporary and 2 bytecode files give 7 here
  // and 2 below, so adding both fields would count the bytecode twice.
  return {{"object", "storage.temporary.clear_result"},
          {"deleted_files", removed + bytecode.files},
          {"deleted_bytecode_files", bytecode.files},
          {"deleted_bytecode_bytes", bytecode.bytes}};
}

}  // namespace ondara::sidecar::disk_census
