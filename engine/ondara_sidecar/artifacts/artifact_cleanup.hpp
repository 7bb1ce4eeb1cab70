#pragma once
// When a managed artifact may go, and the one way it goes: the retention rules (job results,
// owning jobs, voices, shared files, projects) and the deletion of files and rows under the
// maintenance lock.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::artifact_cleanup {

inline constexpr std::array<std::string_view, 3> TERMINAL_STATUSES{"completed", "failed",
                                                                   "canceled"};
// How long after its last update a finished job still owns the artifacts it produced.
inline constexpr std::int64_t DELIVERY_GRACE_SECONDS = 604800;
// Offered to the stale-job purge of the state store; the rules here do not read it.
inline constexpr std::int64_t INTERNAL_JOB_GRACE_SECONDS = 86400;

// Wraps `operation` so that every call runs holding AUDIOBOOK_MAINTENANCE_LOCK (re-entrant, so
// the operation may call delete_artifact_candidates). Arguments, result and failures pass
// through unchanged; the lock is released on every way out.
template <typename Operation>
auto artifact_maintenance(Operation operation) {
  return [operation = std::move(operation)](auto&&... args) -> decltype(auto) {
    std::lock_guard guard(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
    return std::invoke(operation, std::forward<decltype(args)>(args)...);
  };
}

// Artifact ids and file paths (as written, not normalised) that job results reference, each
// sorted by code point and free of duplicates.
struct ArtifactReferences {
  std::vector<std::string> ids;
  std::vector<std::string> paths;

  bool operator==(const ArtifactReferences&) const = default;
};

// Walks the results at any depth (without recursion) for "artifact", "*_artifact" and, with
// `include_input_paths`, "source_media", "_artifact_dependencies" and "source_media_path".
// Values of other shapes are ignored; it never fails.
ArtifactReferences artifact_references_from_results(
    const std::vector<nlohmann::ordered_json>& results, bool include_input_paths = true);

// Seconds since the Unix epoch.
using Clock = std::function<double()>;

struct RetentionOptions {
  // Jobs deleted together with the candidates: neither their results nor their ownership
  // retain anything.
  std::set<std::string> deleting_job_ids;
  // Jobs whose ownership retains nothing; their results still do.
  std::set<std::string> ignore_owner_job_ids;
  // The current time for the owners' grace period; empty: the system clock.
  Clock now;
  // False: completed, failed and canceled jobs retain nothing, by their results or as owners
  // (the user removing one artifact); only active jobs, voices and projects still do.
  bool finished_jobs_hold = true;
};

// The candidates that nothing retains, in the caller's order and text, duplicates kept. Reads
// jobs, artifact rows, voices and project references; writes nothing and takes no lock (hold
// the maintenance lock around it and any deletion based on it). Every error passes on:
// OndaraError "project_references_unavailable" (409) when project references cannot be read,
// and "artifact_references_unavailable" (409) when a job result or a voice that may hold
// references is stored in a form that cannot be decoded.
project_blobs::ArtifactCandidates exclude_retained_artifacts(
    persistence::StateStore& store, const std::vector<std::string>& artifact_ids,
    const std::vector<std::string>& artifact_paths, const RetentionOptions& options = {});

// What retains the artifact of `record` (by its id or its file) under the rules of
// exclude_retained_artifacts, named for the user: "job 'job_1'", "voice 'voice_1'",
// "audiobook 'book_1'" or "dialogue 'dlg_1'"; absent when nothing does. Reads, locks and
// errors as exclude_retained_artifacts.
std::optional<std::string> artifact_holder(persistence::StateStore& store,
                                           const persistence::PersistedArtifactRecord& record,
                                           const RetentionOptions& options = {});

// The one deletion path. Holding the maintenance lock throughout: widens the candidates (ids
// and paths) through the artifact rows, drops what exclude_retained_artifacts retains, removes
// the remaining regular files that lie inside the artifact or cache folder and in no protected
// folder, and deletes the rows whose file it removed or found missing. Returns the number of
// files removed. Errors pass on; one before the first removal leaves every file and row, one
// during the removals leaves every row.
std::int64_t delete_artifact_candidates(persistence::StateStore& store,
                                        const std::vector<std::string>& artifact_ids,
                                        const std::vector<std::string>& artifact_paths,
                                        const RetentionOptions& options = {});

// After job `job_id` is stored as completed, failed or canceled: deletes the artifacts it
// produced that nothing else retains (its own ownership ignored, its result still counted).
// Does nothing for an unknown or active job. Never throws: a failure is logged
// ("artifact.cleanup_failed job_id=...") and the call returns.
void cleanup_unpublished_job_artifacts(const std::string& job_id) noexcept;

// Runs cleanup_unpublished_job_artifacts for the job when the scope ends, however it ends.
struct UnpublishedCleanupScope {
  std::string job_id;
  ~UnpublishedCleanupScope() { cleanup_unpublished_job_artifacts(job_id); }
};

}  // namespace ondara::sidecar::artifact_cleanup
