#pragma once
// The permanent deletion of a trashed dialogue project: its rows, its generation and export
// jobs and, after the commit, the artifacts nothing else retains.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/dialogues/repository.hpp"

namespace ondara::sidecar::dialogues {

// Artifact ids or paths per removal call.
inline constexpr std::size_t ARTIFACT_BATCH_SIZE = 128;

// One removal call: the store, artifact ids, paths.
using RemoveCandidates = std::function<void(
    persistence::StateStore&, const std::vector<std::string>&, const std::vector<std::string>&)>;

// In one write transaction holding the worker gate: replay, the trashed and job checks, the
// artifacts collected, receipts that name the project turned into a tombstone, every row of
// the project and its jobs deleted, the receipt written. Then the artifacts are removed.
// Answers {"object": "dialogue.project.delete.result", "project_id", "deleted": true} or the
// replayed answer.
Json delete_project(DialogueRepository& repo, const std::string& project_id,
                    const Mutation& payload);
Json delete_project(DialogueRepository& repo, const std::string& project_id,
                    const Mutation& payload, const RemoveCandidates& remove);

// The removal after the commit: the ids in ascending order, then the paths, ARTIFACT_BATCH_SIZE
// per call; the first failure stops it and is logged as "dialogue.project_reclaim_failed".
void reclaim_artifacts(persistence::StateStore& store, const std::string& project_id,
                       const std::set<std::string>& artifact_ids,
                       const std::vector<std::string>& artifact_paths,
                       const RemoveCandidates& remove);

}  // namespace ondara::sidecar::dialogues
