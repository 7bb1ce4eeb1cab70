#pragma once
// The artifact references that audiobook and dialogue projects hold, read for maintenance, and
// the one text form in which artifact paths are compared. Reading is fail-closed: a partial
// read raises instead of returning fewer references.

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::project_blobs {

// "~" and "~name" at the start become that home folder ("~" the user's, "~name" that
// account's); an unknown name stays as written.
std::string expand_user(const std::string& path);

// A leading "~" or "~name" expanded, made absolute against the working folder, "." dropped,
// every symbolic link resolved and ".." applied after what precedes it is resolved; parts that
// do not exist stay as written. Letter case is kept. A symbolic-link loop throws
// std::filesystem::filesystem_error (ELOOP).
std::string normalized_path(const std::string& path);

// normalized_path without the "~" expansion: a leading "~" is a folder of that name in the
// working folder, and the empty path is the working folder.
std::string resolved_path(const std::string& path);

// The desktop audiobook store's folder: "audiobooks" in the parent of the state folder, as
// given (not resolved).
std::filesystem::path audiobook_store_folder();

// Artifact ids as stored, and normalised paths.
struct ReferenceSets {
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> paths;
};

// What project holds a reference, for telling the user: "audiobook 'p'" or "dialogue 'd'".
using Holders = std::unordered_map<std::string, std::string>;

// Artifact ids as stored, and normalised paths, each with the first project found holding it.
struct ProjectHolders {
  Holders ids;
  Holders paths;
};

// Clean-up candidates: artifact ids and file paths.
struct ArtifactCandidates {
  std::vector<std::string> ids;
  std::vector<std::string> paths;

  bool operator==(const ArtifactCandidates&) const = default;
};

// The audiobook tables of the default state store and the desktop store's project list
// (<parent of the state folder>/audiobooks/projects.json; a missing file is no failure).
// Any database, file or format failure raises OndaraError "project_references_unavailable"
// (409, "Audiobook references could not be read; artifact cleanup was stopped.") with the
// failure nested as its cause.
ReferenceSets audiobook_artifact_references();

// The audiobook references plus those of the dialogue tables; a database failure there raises
// "project_references_unavailable" (409, "Dialogue references could not be read.").
ReferenceSets project_artifact_references();

// A path's comparable text.
using PathKey = std::string (*)(const std::string& path);

// project_artifact_references with the paths made into texts by `key` instead of
// normalized_path, for callers whose keys never fail (a link loop then fails only through `key`).
ReferenceSets project_artifact_references(PathKey key);

// The project references with their holders, widened through every artifact row of `store`
// that shares an id or a file with one (the row's id and file then held alike). Fails as
// project_artifact_references.
ProjectHolders project_holders(persistence::StateStore& store);

// The candidates that no project references, directly or through an artifact row of `store`
// that shares an id or a file with a reference; order, duplicates and the caller's text kept.
ArtifactCandidates exclude_project_blobs(persistence::StateStore& store,
                                         const std::vector<std::string>& artifact_ids,
                                         const std::vector<std::string>& artifact_paths);

}  // namespace ondara::sidecar::project_blobs
