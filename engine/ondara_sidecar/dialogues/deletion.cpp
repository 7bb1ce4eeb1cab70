/*
 * Deletes a trashed dialogue project for good in two stages. One write transaction checks the
 * request, gathers job ids and artifact references, and then deletes the rows they were read from.
 * The gathered ids and paths outlive that transaction in local variables, and reclaim_artifacts
 * works through them only after the commit. A failure in this second stage is logged and does not
 * change the answer, because the rows are already gone. The overload without a remover passes one
 * that forwards to the artifact cleanup.
 */
#include "ondara_sidecar/dialogues/deletion.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/dialogues/maintenance.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::dialogues {
namespace {

// The ids of the project's generation runs and exports (both parameters: the project id).
constexpr const char* PROJECT_JOBS =
    "SELECT job_id FROM dialogue_runs WHERE project_id=? UNION SELECT job_id FROM "
    "dialogue_exports WHERE project_id=?";

// Each of these tables carries a project_id column, so one loop can clear them all.
// dialogue_run_items is not listed because its rows are found through run_id.
constexpr const char* kChildTables[] = {"dialogue_selections", "dialogue_takes", "dialogue_exports",
                                        "dialogue_runs", "dialogue_revisions"};

// Gives a condition such as "id IN (SELECT ... UNION SELECT ...)". The subquery has two
// placeholders, so each statement built with it must bind the project id twice.
std::string project_jobs_in(const char* prefix) {
  return std::string(prefix) + " IN (" + PROJECT_JOBS + ")";
}

// The readable name of a failure's type ("std::runtime_error").
std::string type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. The returned
  // std::string copies the text before the buffer is released; a nonzero status falls back to the
  // raw type name.
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? readable.get() : type.name();
}

// The remover used when the caller supplies none.
void remove_with_cleanup(persistence::StateStore& store, const std::vector<std::string>& ids,
                         const std::vector<std::string>& paths) {
  artifact_cleanup::delete_artifact_candidates(store, ids, paths);
}

}  // namespace

void reclaim_artifacts(persistence::StateStore& store, const std::string& project_id,
                       const std::set<std::string>& artifact_ids,
                       const std::vector<std::string>& artifact_paths,
                       const RemoveCandidates& remove) {
  // The deletion is already committed when this runs from delete_project, so nothing thrown here
  // may reach the caller and make a finished deletion look failed.
  try {
    const std::vector<std::string> ordered(artifact_ids.begin(), artifact_ids.end());
    // With 300 ids the calls take 0 to 127, 128 to 255 and 256 to 299, the last one holding 44. An
    // empty set makes no call at all.
    for (std::size_t start = 0; start < ordered.size(); start += ARTIFACT_BATCH_SIZE) {
      const auto end = std::min(ordered.size(), start + ARTIFACT_BATCH_SIZE);
      remove(store, std::vector<std::string>(ordered.begin() + start, ordered.begin() + end), {});
    }
    // Paths go in calls of their own with an empty id list, and are reached only if every id batch
    // succeeded.
    for (std::size_t start = 0; start < artifact_paths.size(); start += ARTIFACT_BATCH_SIZE) {
      const auto end = std::min(artifact_paths.size(), start + ARTIFACT_BATCH_SIZE);
      remove(
          store, {},
          std::vector<std::string>(artifact_paths.begin() + start, artifact_paths.begin() + end));
    }
  } catch (const std::exception& error) {
    // An exception carries no trace here: its type and text, on the same line, stand in for it.
    log::get("ondara.sidecar.dialogues.deletion")
        ->error("dialogue.project_reclaim_failed project_id={} error_type={} error={}", project_id,
                type_name(typeid(error)), error.what());
  } catch (...) {
    log::get("ondara.sidecar.dialogues.deletion")
        ->error("dialogue.project_reclaim_failed project_id={} error_type=unknown", project_id);
  }
}

Json delete_project(DialogueRepository& repo, const std::string& project_id,
                    const Mutation& payload) {
  return delete_project(repo, project_id, payload, remove_with_cleanup);
}

Json delete_project(DialogueRepository& repo, const std::string& project_id,
                    const Mutation& payload, const RemoveCandidates& remove) {
  // The project id goes into the fingerprint with the payload fields, so the fingerprint depends
  // on which project is being deleted as well as on the request's options.
  Json input = {{"project_id", project_id}};
  const Json dump = payload.to_json({"idempotency_key"});
  for (const auto& [key, value] : dump.items()) input[key] = value;
  const std::string fingerprint = repeat_guard::request_fingerprint(input);
  // Declared outside the transaction's block because they are filled inside it and used after it
  // has closed. The set also merges ids that several of the queries below find.
  std::set<std::string> artifact_ids;
  std::vector<std::string> artifact_paths;
  Json result;
  {
    persistence::WriteTransaction transaction(repo.connection());
    auto& connection = transaction.connection();
    // Looked up before the project is read: after a successful deletion the project row no longer
    // exists, so a repeated request can only be answered from its receipt. This return also skips
    // the artifact removal.
    if (auto previous = DialogueRepository::replay(connection, "delete_project",
                                                   payload.idempotency_key, fingerprint)) {
      return *previous;
    }
    const Json project =
        DialogueRepository::project(connection, project_id, payload.expected_revision);
    if (project.value("status", std::string()) != "trashed") {
      throw OndaraError({.code = "project_not_trashed",
                         .message = "Move the project to trash before permanent deletion.",
                         .status_code = 409});
    }
    // Any status other than these three counts as unfinished, so a queued or processing job blocks
    // the deletion. The error is marked retryable since the job may still end.
    if (connection
            .execute("SELECT 1 FROM jobs WHERE " + project_jobs_in("id") +
                         " AND status NOT IN ('completed','failed','canceled') LIMIT 1",
                     {project_id, project_id})
            .fetchone()) {
      throw OndaraError({.code = "project_busy",
                         .message = "The project has unfinished generation/export jobs.",
                         .status_code = 409,
                         .retryable = true});
    }
    const auto gate = dialogue_worker_gate(true);
    project_blobs::project_artifact_references();
    // The ids are copied out now because PROJECT_JOBS reads dialogue_runs and dialogue_exports,
    // which are emptied before the jobs are deleted.
    std::vector<std::string> job_ids;
    for (const auto& row : connection.execute(PROJECT_JOBS, {project_id, project_id}).fetchall()) {
      if (auto id = row.optional_text("job_id")) job_ids.push_back(*id);
    }
    // A UNION names its column after the first SELECT, so audio and manifest ids are read as
    // artifact_id too. Null ids are skipped.
    for (const auto& row :
         connection
             .execute("SELECT artifact_id FROM dialogue_takes WHERE project_id=? UNION SELECT "
                      "audio_artifact_id FROM dialogue_exports WHERE project_id=? UNION SELECT "
                      "manifest_artifact_id FROM dialogue_exports WHERE project_id=?",
                      {project_id, project_id, project_id})
             .fetchall()) {
      if (auto id = row.optional_text("artifact_id")) artifact_ids.insert(*id);
    }
    // Adds artifacts made by the project's jobs even when no take or export row names them.
    for (const auto& row :
         connection
             .execute("SELECT id FROM artifacts WHERE " + project_jobs_in("originating_job_id"),
                      {project_id, project_id})
             .fetchall()) {
      artifact_ids.insert(row.text("id"));
    }
    // Runs before this deletion writes its own receipt, which also carries the project_id and
    // would otherwise be overwritten by the tombstone.
    const Json tombstone = {{"project_id", project_id}, {"_deleted", true}};
    connection.execute(
        "UPDATE dialogue_receipts SET result_json=? WHERE "
        "json_extract(result_json,'$.project_id')=? OR json_extract(result_json,'$.id')=?",
        {audiobooks::AudiobookRepository::canonical_json(tombstone), project_id, project_id});
    // Job results can name further artifacts by id or path, so they must be read before the job
    // rows go. A job with no result adds an empty object.
    std::vector<Json> results;
    for (const auto& row :
         connection
             .execute("SELECT * FROM jobs WHERE " + project_jobs_in("id"), {project_id, project_id})
             .fetchall()) {
      const auto job = persistence::StateStore::_job_record_from_row(row);
      results.push_back(job.result && !job.result->empty() ? *job.result : Json::object());
    }
    const auto references = artifact_cleanup::artifact_references_from_results(results, false);
    artifact_ids.insert(references.ids.begin(), references.ids.end());
    artifact_paths = references.paths;
    // Must precede the loop below: the subquery finds the run items through dialogue_runs, and
    // would match nothing once those rows were deleted.
    connection.execute(
        "DELETE FROM dialogue_run_items WHERE run_id IN (SELECT id FROM dialogue_runs WHERE "
        "project_id=?)",
        {project_id});
    for (const char* table : kChildTables) {
      connection.execute("DELETE FROM " + std::string(table) + " WHERE project_id=?", {project_id});
    }
    connection.execute("DELETE FROM dialogue_projects WHERE id=?", {project_id});
    // One statement for every job: the connection's cache hands back the same prepared one.
    for (const auto& job_id : job_ids) {
      connection.execute("DELETE FROM jobs WHERE id=?", {job_id});
    }
    result = {{"object", "dialogue.project.delete.result"},
              {"project_id", project_id},
              {"deleted", true}};
    // Written in the same transaction as the deletes, so the deletion and the answer for a
    // repeated request are committed together.
    DialogueRepository::receipt(connection, "delete_project", payload.idempotency_key, fingerprint,
                                result);
    transaction.commit();
  }
  reclaim_artifacts(repo.store(), project_id, artifact_ids, artifact_paths, remove);
  return result;
}

}  // namespace ondara::sidecar::dialogues
