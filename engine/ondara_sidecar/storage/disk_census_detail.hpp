#pragma once
// Small pieces shared by the disk_census source files: resolved paths, the walk of a folder
// tree, and the unreferenced-artifact scan the summary counts; not for other callers.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::disk_census::detail {

// Absolute with links and dots resolved; parts that do not exist stay as written.
inline std::filesystem::path real_path(const std::filesystem::path& path) {
  return std::filesystem::path(project_blobs::normalized_path(path.string()));
}

// Whether `path` is one of `roots` or lies below one (_is_relative_to).
bool within_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// The size of a regular file following links, else 0.
inline std::int64_t regular_file_size(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// _normalize_path_key over many paths at once: an absolute path's folder is resolved once per
// pass and its last part examined on its own, which gives the same key while the folders do
// not change during the pass. A folder that many paths name is listed once for its links
// instead of examining each name.
class PathKeyer {
 public:
  std::string key(const std::string& path);

 private:
  struct Folder {
    std::optional<std::string> resolved;  // none when resolving it failed
    int uses = 0;
    bool listed = false;
    std::unordered_set<std::string> maybe_links;  // links, and entries of no listed type
  };
  std::unordered_map<std::string, Folder> folders_;
};

// The entries of a tree other than folders, by their own type as the listing gives it (a link
// is a link; none when it cannot be examined). No file is sized.
struct TreeEntry {
  std::string path;
  std::filesystem::file_type type;
};

// The tree below `root` (a link to a folder is followed there only), hidden entries too, linked
// folders and folders that cannot be listed not entered; empty when `root` cannot be listed.
std::vector<TreeEntry> file_tree(const std::filesystem::path& root);

// Every entry below `root` at any depth (hidden ones too), not descending into linked folders
// nor into folders that cannot be listed, for whatever reason: the walk goes on past them.
std::vector<std::filesystem::path> walk_entries(const std::filesystem::path& root);

// _referenced_artifact_paths: (path keys, artifact ids).
std::pair<std::unordered_set<std::string>, std::unordered_set<std::string>>
referenced_artifact_paths(persistence::StateStore& store);

// Both protected lists resolved as the scan compares them; a folder that cannot be resolved is
// left out.
std::vector<std::filesystem::path> resolved_sweep_protected_roots();

// The unreferenced artifacts: the scan result's records and real paths.
struct UnreferencedScan {
  std::vector<persistence::PersistedArtifactRecord> records;
  std::vector<std::string> paths;
};

// The scan over the artifact folder `root` (resolved): the references, the rows read and
// indexed, the walk, then the rows read again; the records only when `with_records`.
UnreferencedScan scan_unreferenced(persistence::StateStore& store,
                                   const std::filesystem::path& root, bool with_records);

}  // namespace ondara::sidecar::disk_census::detail
