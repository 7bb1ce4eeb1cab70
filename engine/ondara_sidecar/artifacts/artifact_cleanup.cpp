/*
 * Decides which artifacts are still needed and deletes the others. Retention is gathered from job
 * results, owning jobs and voices, spread across artifact rows that share a file, and then
 * combined with project references. Deletion runs under the maintenance lock in a fixed order:
 * widen the request, drop what is retained, remove files, then remove rows. Paths are compared in
 * normalised form, because one file may be spelled in several ways. The end-of-job cleanup feeds a
 * finished job's own rows into that same deletion and logs failures instead of throwing.
 */
#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/protected_roots.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::artifact_cleanup {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using project_blobs::ArtifactCandidates;
using project_blobs::normalized_path;
namespace {

bool is_terminal(std::string_view status) {
  return std::ranges::find(TERMINAL_STATUSES, status) != TERMINAL_STATUSES.end();
}

using json_text::truthy;

bool non_empty_text(const ordered_json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// The underscore belongs to the suffix: "audio_artifact" matches, while "artifacts" and
// "myartifact" do not.
bool ends_with_artifact(const std::string& key) {
  return key == "artifact" || key.ends_with("_artifact");
}

// Gathers references into sets, so one named by several results is reported once. A single
// collector may walk any number of results before sorted() is called.
class ReferenceCollector {
 public:
  explicit ReferenceCollector(bool include_input_paths)
      : include_input_paths_(include_input_paths) {}

  // Every node is examined once; an explicit stack keeps deep results off the call stack.
  void walk(const ordered_json& root) {
    std::vector<const ordered_json*> pending{&root};
    while (!pending.empty()) {
      const ordered_json& value = *pending.back();
      pending.pop_back();
      if (value.is_array()) {
        // Pushed in reverse so that elements are popped in document order; the outcome does not
        // depend on it, as sorted() orders the sets.
        for (auto it = value.rbegin(); it != value.rend(); ++it) pending.push_back(&*it);
      } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
          // Examined here because a popped value no longer knows its key. The child is pushed as
          // well, so references nested inside an artifact object are also found.
          examine(it.key(), it.value());
          pending.push_back(&it.value());
        }
      }
    }
  }

  ArtifactReferences sorted() const {
    ArtifactReferences references{{ids_.begin(), ids_.end()}, {paths_.begin(), paths_.end()}};
    std::ranges::sort(references.ids);
    std::ranges::sort(references.paths);
    return references;
  }

 private:
  // The first three keys expect artifact objects, or an array of them for
  // "_artifact_dependencies". "source_media_path" is tested apart because its value is the path
  // text itself.
  void examine(const std::string& key, const ordered_json& child) {
    if (ends_with_artifact(key)) {
      add(child);
    } else if (include_input_paths_ && key == "source_media") {
      add(child);
    } else if (include_input_paths_ && key == "_artifact_dependencies" && child.is_array()) {
      for (const auto& dependency : child) add(dependency);
    }
    if (include_input_paths_ && key == "source_media_path" && non_empty_text(child)) {
      paths_.insert(child.get<std::string>());
    }
  }

  // {"artifact_id": "art_1", "path": "/a.wav"} records the id art_1 and the path /a.wav. The
  // fallback key is read only when "id" is missing or not truthy; a truthy "id" that is not text
  // records no id and still hides the fallback.
  void add(const ordered_json& artifact) {
    if (!artifact.is_object()) return;
    const auto id_member = artifact.find("id");
    const ordered_json* id = id_member == artifact.end() ? nullptr : &*id_member;
    if (!id || !truthy(*id)) {
      const auto fallback = artifact.find("artifact_id");
      id = fallback == artifact.end() ? nullptr : &*fallback;
    }
    if (id && non_empty_text(*id)) ids_.insert(id->get<std::string>());
    if (const auto path = artifact.find("path"); path != artifact.end() && non_empty_text(*path)) {
      paths_.insert(path->get<std::string>());
    }
  }

  bool include_input_paths_;
  std::unordered_set<std::string> ids_;
  std::unordered_set<std::string> paths_;
};

[[noreturn]] void refuse_undecodable(const char* message) {
  OndaraErrorArgs args;
  args.code = "artifact_references_unavailable";
  args.message = message;
  args.type = "server_error";
  args.status_code = 409;
  args.retryable = false;
  args.suggestion = "Check the state database before retrying cleanup.";
  throw OndaraError(std::move(args));
}

// Whether the job's own result names every one of `records` (by id or path). The retention pass
// keeps every artifact a stored result names, and every row sharing a kept file, so it would
// remove nothing: the pass over every job, voice and artifact is not needed.
bool all_named_by_result(const persistence::PersistedJobRecord& job,
                         const std::vector<persistence::PersistedArtifactRecord>& records) {
  // Without a result nothing can be matched, so the caller goes on to the full pass.
  if (!job.result) return false;
  ReferenceCollector collector(/*include_input_paths=*/true);
  collector.walk(*job.result);
  const auto references = collector.sorted();
  const std::unordered_set<std::string> ids(references.ids.begin(), references.ids.end());
  std::unordered_set<std::string> paths;
  for (const auto& path : references.paths) paths.insert(normalized_path(path));
  // all_of is true for an empty list, so the caller tests for rows before relying on this answer.
  return std::ranges::all_of(records, [&](const persistence::PersistedArtifactRecord& record) {
    return ids.contains(record.id) || paths.contains(normalized_path(record.path));
  });
}

// What each kept id and (normalised) path is kept by: "job 'job_1'", "voice 'voice_1'".
struct KeepSets {
  project_blobs::Holders ids;
  project_blobs::Holders paths;
};

std::string named(const char* kind, const std::string& id) {
  return id.empty() ? std::string(kind) : std::string(kind) + " '" + id + "'";
}

std::string voice_name(const ordered_json& voice) {
  const auto id = voice.find("id");
  return named("voice", id != voice.end() && id->is_string() ? id->get<std::string>() : "");
}

// The holder of the id, else of the path.
std::optional<std::string> holder_of(const project_blobs::Holders& ids,
                                     const project_blobs::Holders& paths, const std::string& id,
                                     const std::string& path) {
  if (const auto by_id = ids.find(id); by_id != ids.end()) return by_id->second;
  if (const auto by_path = paths.find(path); by_path != paths.end()) return by_path->second;
  return std::nullopt;
}

// Steps shared by every exclusion: what job results, owning jobs and voices retain.
KeepSets retained_by_jobs_and_voices(persistence::StateStore& store,
                                     const RetentionOptions& options) {
  const auto& deleting = options.deleting_job_ids;
  auto ignored_owners = options.ignore_owner_job_ids;
  ignored_owners.insert(deleting.begin(), deleting.end());
  const auto jobs = store.load_jobs();
  const double now = options.now ? options.now() : timefmt::unix_now();
  // The grace period is 604800 seconds, or seven days. A job finished at 1000000 gives a cutoff
  // equal to its own update time when now is 1604800, and still owns its artifacts at that second
  // because the comparison below is >=.
  const double owner_cutoff = now - static_cast<double>(DELIVERY_GRACE_SECONDS);
  KeepSets keep;
  std::unordered_set<std::string> owners;
  for (const auto& job : jobs) {
    // Both skips come before the undecodable check, so an unreadable result does not block the
    // deletion of its own job, nor a removal in which finished jobs hold nothing.
    if (deleting.contains(job.id)) continue;
    if (!options.finished_jobs_hold && is_terminal(job.status)) continue;
    // A result nobody can read may reference anything.
    if (job.result_undecodable) {
      refuse_undecodable("Stored job results could not be read; artifact cleanup was stopped.");
    }
    if (job.result) {
      ReferenceCollector collector(/*include_input_paths=*/true);
      collector.walk(*job.result);
      const auto references = collector.sorted();
      // Ids and paths are kept separately because a result may name an artifact by either one; the
      // row pass below ties the two together.
      const std::string holder = named("job", job.id);
      for (const auto& id : references.ids) keep.ids.emplace(id, holder);
      for (const auto& path : references.paths) keep.paths.emplace(normalized_path(path), holder);
    }
    // An active job owns its artifacts however old it is, a finished one only within the grace
    // period. An ignored owner has already had its result counted above, so it loses ownership and
    // nothing else.
    if (!ignored_owners.contains(job.id) &&
        (!is_terminal(job.status) || job.updated_at >= owner_cutoff)) {
      owners.insert(job.id);
    }
  }
  // A voice holds its reference audio by path alone; the id of the matching row is added in the
  // row pass.
  for (const auto& voice : store.load_voice_assets().assets) {
    const auto reference = voice.find("reference_audio_path");
    if (reference != voice.end() && non_empty_text(*reference)) {
      keep.paths.emplace(normalized_path(reference->get<std::string>()), voice_name(voice));
    }
  }
  const auto records = store.load_artifacts();
  std::vector<std::string> record_paths;
  record_paths.reserve(records.size());
  // Spreads retention through the rows: a row held by its id also keeps its file, and a row held
  // by its file also keeps its id. Ownership is tested first, so an owned row is named after its
  // job even if a voice refers to it too.
  for (const auto& record : records) {
    auto path = normalized_path(record.path);
    const bool owned = record.originating_job_id && owners.contains(*record.originating_job_id);
    auto holder = owned ? std::optional(named("job", *record.originating_job_id))
                        : holder_of(keep.ids, keep.paths, record.id, path);
    if (holder) {
      keep.ids.emplace(record.id, *holder);
      keep.paths.emplace(path, *holder);
    }
    record_paths.push_back(std::move(path));
  }
  // Rows sharing a file with a row retained later in the pass above.
  for (std::size_t i = 0; i < records.size(); ++i) {
    // With rows A and B both at /x.wav and only B named by a result, the loop above passes A
    // without a holder and then adds /x.wav for B; this loop then keeps A. It adds ids and no
    // paths, so it cannot bring in another file.
    if (const auto by = keep.paths.find(record_paths[i]); by != keep.paths.end()) {
      keep.ids.emplace(records[i].id, by->second);
    }
  }
  return keep;
}

bool inside(const std::string& path, const std::string& root) {
  // "/" needs its own case, since for "/tmp" the character after the root is 't', not '/'. For the
  // root "/data" the boundary test accepts "/data/a" and refuses "/database/a".
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

bool is_protected(const fs::path& candidate) {
  const auto resolved = normalized_path(candidate.string());
  // The roots are compared as supplied, so they must already be normalised and, apart from "/",
  // carry no trailing slash.
  return std::ranges::any_of(protected_roots::artifact_scan_protected_roots(),
                             [&](const fs::path& root) { return inside(resolved, root.string()); });
}

// False when nothing is there (a dangling link included); other stat failures throw.
bool file_exists(const fs::path& candidate) {
  struct stat status {};
  if (::stat(candidate.c_str(), &status) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  // A permission or I/O error must not count as a missing file, because a missing file allows its
  // row to be deleted.
  throw fs::filesystem_error("stat", candidate, std::error_code(errno, std::generic_category()));
}

struct Widened {
  std::set<std::string> ids;
  std::set<std::string> paths;
};

// Completes the request from the stored rows: asking for id art_1, whose row has the path
// /cache/a.wav, also requests that path, and asking for the path also requests art_1. The paths
// come out normalised, not in the caller's spelling.
Widened widen(persistence::StateStore& store, const std::vector<std::string>& artifact_ids,
              const std::vector<std::string>& artifact_paths) {
  const auto all_records = store.load_artifacts();
  Widened requested{{artifact_ids.begin(), artifact_ids.end()}, {}};
  for (const auto& path : artifact_paths) requested.paths.insert(normalized_path(path));
  for (const auto& record : all_records) {
    auto path = normalized_path(record.path);
    if (requested.ids.contains(record.id) || requested.paths.contains(path)) {
      requested.ids.insert(record.id);
      requested.paths.insert(std::move(path));
    }
  }
  return requested;
}

// The normalised paths whose file this deletion removed or found missing, and the count removed.
struct Removal {
  std::unordered_set<std::string> removed_paths;
  std::int64_t deleted_files = 0;
};

// Visits each path once and sorts the outcomes: removed or already missing files are recorded,
// while protected files and those the unlink refuses are passed over unrecorded, which keeps their
// rows.
Removal remove_files(const std::vector<std::string>& visits) {
  const std::vector<fs::path> managed_roots{normalized_path(artifacts::artifact_root().string()),
                                            normalized_path(artifacts::cache_root().string())};
  Removal removal;
  for (const auto& visited : visits) {
    const auto candidate = paths::expand_user(visited);
    if (is_protected(candidate)) continue;
    if (!file_exists(candidate)) {
      // Recorded from the visited text, not the expanded candidate, because the caller looks a row
      // up by normalising its stored path.
      removal.removed_paths.insert(normalized_path(visited));
      continue;
    }
    if (!artifacts::safe_unlink_within_roots(candidate, managed_roots)) continue;
    removal.removed_paths.insert(normalized_path(visited));
    // Two spellings of one file count once: the second visit finds it missing and takes the branch
    // above.
    ++removal.deleted_files;
  }
  return removal;
}

// The error and every cause nested in it, outermost first.
std::string describe_current_exception() {
  try {
    // A bare throw needs an exception in flight, so this may be called only from inside a handler;
    // elsewhere it would terminate the process. An error "a" with a nested cause "b" reads "a;
    // caused by: b".
    throw;
  } catch (const std::exception& error) {
    std::string text = error.what();
    try {
      std::rethrow_if_nested(error);
    } catch (...) {
      text += "; caused by: " + describe_current_exception();
    }
    return text;
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

ArtifactReferences artifact_references_from_results(const std::vector<ordered_json>& results,
                                                    bool include_input_paths) {
  ReferenceCollector collector(include_input_paths);
  for (const auto& result : results) collector.walk(result);
  return collector.sorted();
}

ArtifactCandidates exclude_retained_artifacts(persistence::StateStore& store,
                                              const std::vector<std::string>& artifact_ids,
                                              const std::vector<std::string>& artifact_paths,
                                              const RetentionOptions& options) {
  // Runs even when there are no candidates, so an unreadable job result stops an empty request
  // too.
  const auto keep = retained_by_jobs_and_voices(store, options);
  const auto candidates = project_blobs::exclude_project_blobs(store, artifact_ids, artifact_paths);
  ArtifactCandidates free;
  for (const auto& id : candidates.ids) {
    if (!keep.ids.contains(id)) free.ids.push_back(id);
  }
  for (const auto& path : candidates.paths) {
    if (!keep.paths.contains(normalized_path(path))) free.paths.push_back(path);
  }
  return free;
}

std::optional<std::string> artifact_holder(persistence::StateStore& store,
                                           const persistence::PersistedArtifactRecord& record,
                                           const RetentionOptions& options) {
  const auto path = normalized_path(record.path);
  const auto keep = retained_by_jobs_and_voices(store, options);
  // Project references are read only if no job or voice holds the artifact, so a project that
  // cannot be read does not hide a holder already found.
  if (auto holder = holder_of(keep.ids, keep.paths, record.id, path)) return holder;
  const auto projects = project_blobs::project_holders(store);
  return holder_of(projects.ids, projects.paths, record.id, path);
}

std::int64_t delete_artifact_candidates(persistence::StateStore& store,
                                        const std::vector<std::string>& artifact_ids,
                                        const std::vector<std::string>& artifact_paths,
                                        const RetentionOptions& options) {
  // Taken before the first read, so no other holder of this lock can change what is retained
  // between the decision and the removals.
  std::lock_guard guard(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  const auto requested = widen(store, artifact_ids, artifact_paths);
  const auto [ids, paths] =
      exclude_retained_artifacts(store, {requested.ids.begin(), requested.ids.end()},
                                 {requested.paths.begin(), requested.paths.end()}, options);
  const std::unordered_set<std::string> free_ids(ids.begin(), ids.end());
  std::unordered_map<std::string, std::string> row_paths;
  std::vector<std::string> visits;
  std::unordered_set<std::string> listed;
  // Keeps first-seen order and drops repeats of the same text; different spellings of one path
  // both stay.
  const auto visit = [&](const std::string& path) {
    if (listed.insert(path).second) visits.push_back(path);
  };
  for (const auto& path : paths) visit(path);
  for (const auto& record : store.load_artifacts()) {
    if (!free_ids.contains(record.id)) continue;
    row_paths.emplace(record.id, record.path);
    // The stored spelling is visited beside the normalised one from the request, and the two may
    // name the same file.
    visit(record.path);
  }
  const auto removal = remove_files(visits);
  std::vector<std::string> gone;
  for (const auto& id : ids) {
    const auto row = row_paths.find(id);
    // A row goes only when its file is gone. If art_1's file was removed and art_2's is protected,
    // only art_1 is listed, and art_2's row remains for a later call to find. An id without a row
    // has no file to wait for and is listed directly.
    if (row == row_paths.end() || removal.removed_paths.contains(normalized_path(row->second))) {
      gone.push_back(id);
    }
  }
  store.delete_artifacts(gone);
  return removal.deleted_files;
}

void cleanup_unpublished_job_artifacts(const std::string& job_id) noexcept {
  try {
    auto& store = persistence::get_default_state_store();
    const auto job = store.get_job(job_id);
    if (!job || !is_terminal(job->status)) return;
    const auto records = store.load_job_artifacts(job_id);
    // A job whose own result names every row it made keeps them all, so the pass is skipped
    // (a fault fixed): it would read every job, voice, row and project under the maintenance lock
    // at the end of every request, so each request would slow as the history grows, to remove
    // nothing. What goes with it is only the failure line of a retention read that fails
    // meanwhile (an unreadable project or stored result); the next pass that needs it reports it.
    if (!records.empty() && all_named_by_result(*job, records)) return;
    // Both the id and the path of each row are passed on, so the request covers the files as well
    // as the rows.
    std::vector<std::string> ids;
    std::vector<std::string> paths;
    for (const auto& record : records) {
      ids.push_back(record.id);
      paths.push_back(record.path);
    }
    RetentionOptions options;
    // The job has only just finished and is within its grace period; without this it would own all
    // its artifacts and the call would remove nothing.
    options.ignore_owner_job_ids = {job_id};
    delete_artifact_candidates(store, ids, paths, options);
  } catch (...) {
    // The function is noexcept, so an exception escaping from the logging itself would terminate
    // the process.
    try {
      log::get()->error("artifact.cleanup_failed job_id={} error={}", job_id,
                        describe_current_exception());
    } catch (...) {
      // Nothing is left to report a failing log write to.
    }
  }
}

}  // namespace ondara::sidecar::artifact_cleanup
