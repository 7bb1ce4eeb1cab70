/*
 * Answers the storage management requests: disk summaries, retention and history settings,
 * targeted clean-ups and the full clearing of generated local data. The settings handlers check
 * the body first, then note the change in the audit context, then store it and send the stored
 * payload back as JSON. The full clearing works under the voice edit lock, the maintenance lock
 * and the dialogue worker gate, taken in that order. It empties the project tables in one
 * transaction, then collects ids and paths from the remaining jobs and artifact rows before it
 * deletes those rows, because the paths are needed afterwards to remove the files.
 */
#include "ondara_sidecar/routes/storage.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/stale_job_purge.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/dialogues/maintenance.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/store/dialogue_schema.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::routes {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// One range serves both day counts, so the two fields cannot drift apart in what they accept.
constexpr field_reader::IntBounds kDays{.min = 0, .max = disk_keep_rules::MAX_RETENTION_DAYS};
// clear_project_tables empties these front to back, exports first and projects last, so a new
// table belongs ahead of the tables its rows refer to. The count in the type must grow with the
// list: a count set too high would leave an empty name at the end and produce a DELETE without a
// table.
constexpr std::array<std::string_view, 11> kAudiobookTables{"audiobook_exports",
                                                            "audiobook_segment_selections",
                                                            "audiobook_run_items",
                                                            "audiobook_generations",
                                                            "audiobook_runs",
                                                            "audiobook_plan_items",
                                                            "audiobook_blocks",
                                                            "audiobook_plans",
                                                            "audiobook_chapter_revisions",
                                                            "audiobook_nodes",
                                                            "audiobook_projects"};

}  // namespace

// Both fields are read before the problem list is looked at, so a body with two bad values is
// refused with both problems in one answer. The "body" prefix tells the client which part of the
// request each location refers to.
DiskKeepRulesUpdateRequest _disk_keep_rules_update(http::Request& request) {
  const ordered_json body = request.json_body();
  ordered_json problems = ordered_json::array();
  field_reader::FieldReader reader(body, ordered_json::array({"body"}), problems);
  DiskKeepRulesUpdateRequest update;
  update.audit_retention_days = reader.required_integer("audit_retention_days", kDays);
  update.history_retention_days = reader.required_integer("history_retention_days", kDays);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return update;
}

// Collects problems in the same way as the day counts, and the flag leaves the function only when
// the list is still empty.
bool _history_rules_update(http::Request& request) {
  const ordered_json body = request.json_body();
  ordered_json problems = ordered_json::array();
  field_reader::FieldReader reader(body, ordered_json::array({"body"}), problems);
  const bool flag = reader.required_boolean("include_external_requests");
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return flag;
}

namespace {

http::Response storage_summary(http::Request&) {
  return http::Response::json(disk_census::build_storage_summary());
}

http::Response disk_keep_rules(http::Request&) {
  return http::Response::json(disk_keep_rules::disk_keep_rules_payload());
}

// The body is parsed before the audit context is set, so the audit entry carries checked numbers,
// and a refused body gets no context from here.
http::Response update_disk_keep_rules(http::Request& request) {
  const auto update = _disk_keep_rules_update(request);
  audit::set_audit_context(request, "storage.retention_policy.update",
                           {{"audit_retention_days", update.audit_retention_days},
                            {"history_retention_days", update.history_retention_days}});
  return http::Response::json(disk_keep_rules::set_disk_keep_rules(update.audit_retention_days,
                                                                   update.history_retention_days));
}

http::Response update_storage_history_rules(http::Request& request) {
  const bool flag = _history_rules_update(request);
  audit::set_audit_context(request, "storage.history_rules.update",
                           {{"include_external_requests", flag}});
  return http::Response::json(history_rules::set_include_external_requests_in_history(flag));
}

// The audit context is set ahead of the deletion, so it is already on the request if the deletion
// throws.
http::Response clear_storage_unreferenced_artifacts(http::Request& request) {
  audit::set_audit_context(request, "storage.unreferenced_artifacts.clear",
                           {{"scope", "orphan_files_under_artifact_root"}});
  return http::Response::json(disk_census::clear_unreferenced_artifacts());
}

http::Response clear_storage_temporary_files(http::Request& request) {
  audit::set_audit_context(request, "storage.temporary.clear", {{"scope", "app_cache_dir"}});
  return http::Response::json(disk_census::clear_temporary_files());
}

// Copies each group's count into the result under its own name and adds their sum as the last key:
// two groups with counts 2 and 3 give deleted_jobs 5.
http::Response purge_storage_stale_jobs(http::Request& request) {
  audit::set_audit_context(request, "storage.stale_jobs.purge",
                           {{"scope", "model_download_jobs,skipped_history_jobs,failed_jobs"}});
  // Kept in a named variable because items() only refers to the JSON object it iterates; called on
  // a temporary, it would leave the loop reading a destroyed object.
  const ordered_json groups = stale_job_purge::purge_stale_jobs().to_json();
  ordered_json result{{"object", "storage.stale_jobs.purge_result"}};
  std::int64_t total = 0;
  for (const auto& [name, count] : groups.items()) {
    result[name] = count;
    total += count.get<std::int64_t>();
  }
  result["deleted_jobs"] = total;
  return http::Response::json(result);
}

http::Response clear_local_data_route(http::Request& request) {
  return http::Response::json(clear_local_generated_data(request));
}

// Every refusal of the clearing is a 409. It is thrown out of the open transaction, so the commit
// in clear_local_generated_data is not reached.
[[noreturn]] void refuse_clear(const char* code, const char* message,
                               const std::string& suggestion = {}) {
  throw OndaraError(
      {.code = code, .message = message, .status_code = 409, .suggestion = suggestion});
}

// Steps on the one connection inside its BEGIN IMMEDIATE: the three refusals, then the project
// tables, the voice import receipts and the audiobook jobs.
void clear_project_tables(persistence::StateStore& store, sqlite::Connection& connection) {
  // Builds one placeholder per task, so the values are bound rather than written into the SQL.
  // Three tasks give "?,?,?" with three entries in `tasks`; the two must stay the same length.
  std::vector<sqlite::Value> tasks;
  std::string marks;
  for (const std::string& task : disk_census::GENERATED_TASKS) {  // a sorted set
    marks += marks.empty() ? "?" : ",?";
    tasks.emplace_back(task);
  }
  // The three checks stand ahead of the first write, so a refusal leaves the tables as they were.
  // A paused job blocks the clearing just as a queued one does.
  if (connection
          .execute("SELECT 1 FROM jobs WHERE task IN (" + marks +
                       ") AND status IN ('queued','processing','paused') LIMIT 1",
                   tasks)
          .fetchone()) {
    refuse_clear(
        "generated_job_active",
        "Stop running speech, transcription, voice conversion, and media jobs before "
        "clearing local data.",
        "Cancel the running jobs or wait for them to finish, then clear local data again.");
  }
  if (connection.execute("SELECT 1 FROM audiobook_runs WHERE active=1").fetchone()) {
    refuse_clear("audiobook_run_active", "Stop active audiobook runs before clearing local data.");
  }
  if (connection
          .execute("SELECT 1 FROM audiobook_exports e JOIN jobs j ON j.id=e.job_id WHERE "
                   "j.status IN ('queued','processing')")
          .fetchone()) {
    refuse_clear("audiobook_export_active",
                 "Stop active audiobook exports before clearing local data.");
  }
  // A run can name another run of the same table as its parent. With the links dropped first, the
  // deletion does not depend on whether parent or child rows go first.
  connection.execute("UPDATE audiobook_runs SET parent_run_id=NULL");
  // SQL cannot bind a table name as a parameter, so the names are joined into the text; they must
  // come from fixed lists like this one, not from input.
  for (std::string_view table : dialogues::CLEAR_TABLES) {
    connection.execute("DELETE FROM " + std::string(table));
  }
  // Handed the transaction's own connection, so the receipts go or stay together with the project
  // tables.
  store.clear_voice_import_receipts(connection);
  for (std::string_view table : kAudiobookTables) {
    connection.execute("DELETE FROM " + std::string(table));
  }
  // Comes after the table loop because rows of audiobook_exports name their job through job_id.
  connection.execute("DELETE FROM jobs WHERE task IN ('tts.audiobook','audio.audiobook.export')");
}

// The reference audio of every voice that stays (anything but designed and cloned), as path
// keys: deletion by name must not reach it even when a result names it.
std::unordered_set<std::string> kept_voice_files(const std::vector<ordered_json>& voices) {
  std::unordered_set<std::string> kept;
  for (const auto& voice : voices) {
    // When no type text comes back, neither comparison holds and the voice counts as one that
    // stays, so a doubtful record protects its file.
    const auto type = disk_census::_string_value(voice.value("source_type", ordered_json()));
    if (type == "designed" || type == "cloned") continue;
    const auto path =
        disk_census::_string_value(voice.value("reference_audio_path", ordered_json()));
    // Stored as a normalised key because the same file may be spelled differently in a voice
    // record and in a job result. The lookup in clear_local_generated_data has to use the same
    // normalisation.
    if (path) kept.insert(disk_census::detail::_normalize_path_key(*path));
  }
  return kept;
}

// Keeps the order of first appearance while the set answers whether a value was seen: a, b, a
// leaves a, b in the list.
template <typename T>
void append_once(std::vector<T>& list, std::set<T>& seen, const T& value) {
  if (seen.insert(value).second) list.push_back(value);
}

}  // namespace

bool _is_relative_to(const fs::path& path, const fs::path& root) {
  return files::is_within(path, root);
}

// Any outcome of the remover other than a removed file is reported as false, so false does not
// tell a refused path from one that is simply gone.
bool _safe_unlink(const fs::path& path, const std::vector<fs::path>& allowed_roots) {
  return files::remove_within_roots(path, allowed_roots) == files::Removed::file;
}

// Repeats are recognised by exact text. The count covers files really removed, so it can be lower
// than the number of distinct paths.
std::int64_t _delete_referenced_files(const std::vector<std::string>& paths) {
  const std::vector<fs::path> allowed{artifacts::artifact_root(),
                                      voice_vault::voice_library_root()};
  files::ConfinedRemover remover(allowed);
  std::set<std::string> seen;
  std::int64_t removed = 0;
  for (const std::string& path : paths) {
    if (!seen.insert(path).second) continue;
    if (remover.remove(path) == files::Removed::file) ++removed;
  }
  return removed;
}

// A record without an id or of another type is passed over. A deletion is counted when the voice
// vault says "deleted"; a missing key counts as not deleted.
std::int64_t _delete_voice_assets(const std::vector<ordered_json>& records) {
  std::int64_t deleted = 0;
  for (const auto& record : records) {
    const auto id = disk_census::_string_value(record.value("id", ordered_json()));
    const auto type = disk_census::_string_value(record.value("source_type", ordered_json()));
    if (!id || (type != "designed" && type != "cloned")) continue;
    const ordered_json result = voice_vault::delete_voice_asset(*id);
    if (result.value("deleted", false)) ++deleted;
  }
  return deleted;
}

// The first stage is the sole one inside the explicit transaction. The later stages run after its
// commit, so an exception there does not bring the project tables back.
ordered_json clear_local_generated_data(http::Request& request) {
  audit::set_audit_context(
      request, "storage.local_data.clear",
      {{"scope", "generated_artifacts, histories, voice_assets, temporary_files"},
       {"keeps_model_cache", true},
       {"keeps_diagnostic_logs", true}});
  // Runs before any lock is taken and before anything is deleted, since the later stages empty
  // whole folders under these roots.
  disk_census::ensure_managed_roots_are_own();
  // The voice deletions below are voice-library edits: they must not run beside a rename or a
  // save, and the edit lock comes before the maintenance lock, as in every voice edit. Taken
  // inside the maintenance lock it would invert that order against the voice routes.
  std::lock_guard edits(voice_vault::voice_library_edit_mutex());
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  // Named so that the gate is held until the function returns; as an unnamed temporary it would
  // end on this line.
  const auto gate = dialogues::dialogue_worker_gate(true);
  persistence::StateStore& store = persistence::get_default_state_store();
  {
    // The inner braces end the transaction before the store is used again below; SQLite admits one
    // writer at a time.
    persistence::WriteTransaction transaction(audiobooks::AudiobookRuns(store)._connection());
    clear_project_tables(store, transaction.connection());
    transaction.commit();
  }

  const auto rows = store.load_artifacts();
  std::vector<std::string> job_ids;
  std::vector<ordered_json> results;
  for (const auto& job : store.load_jobs()) {
    if (!disk_census::GENERATED_TASKS.contains(job.task)) continue;
    job_ids.push_back(job.id);
    // A job without an object as its result still adds an empty object, so nothing after this has
    // to deal with null or other shapes.
    results.push_back(job.result && job.result->is_object() ? *job.result : ordered_json::object());
  }
  const auto refs = artifact_cleanup::artifact_references_from_results(results);
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  std::set<std::string> seen_ids;
  std::set<std::string> seen_paths;
  // Ids and paths come from two sources: a file that a job result names without having a row is
  // still reached, and so is a row that no result names.
  for (const auto& id : refs.ids) append_once(ids, seen_ids, id);
  for (const auto& path : refs.paths) append_once(paths, seen_paths, path);
  for (const auto& row : rows) {
    append_once(ids, seen_ids, row.id);
    append_once(paths, seen_paths, row.path);
  }

  ordered_json result{{"object", "storage.local_data.clear_result"}};
  // ordered_json keeps insertion order, so this count waits in a variable until deleted_jobs has
  // taken its place in the result.
  const std::int64_t artifact_rows = store.delete_artifacts(ids);
  result["deleted_jobs"] = store.delete_jobs(job_ids);
  result["deleted_artifact_records"] = artifact_rows;
  const std::int64_t drafts = store.delete_transcript_edit_drafts(job_ids);

  // Loaded once, before any voice is deleted: the list first shows which reference files must
  // survive and later which voices to delete.
  const auto voices = store.load_voice_assets().assets;
  const auto kept = kept_voice_files(voices);
  if (!kept.empty()) {
    std::erase_if(paths, [&](const std::string& path) {
      return kept.contains(disk_census::detail::_normalize_path_key(path));
    });
  }
  const fs::path artifact_root = artifacts::artifact_root();
  // The sweep also keeps out of the folders the artifact scan protects (factory-voice staging,
  // the audiobooks beside the state), so no such folder set inside the artifact folder is lost.
  // By name first, then the sweep: the operands of "+" would run in no fixed order.
  const std::int64_t by_name = _delete_referenced_files(paths);
  const std::int64_t swept = disk_census::delete_directory_contents(
      artifact_root, artifact_root, disk_census::sweep_protected_roots());
  result["deleted_files"] = by_name + swept;
  result["deleted_voice_assets"] = _delete_voice_assets(voices);
  result["deleted_temporary_files"] = disk_census::delete_managed_temporary_files();
  const fs::path state = persistence::state_root();
  // The snapshots go after the audiobook tables were emptied by the committed transaction, so an
  // earlier refusal leaves them in place.
  result["deleted_audiobook_snapshots"] =
      disk_census::delete_directory_contents(state / "audiobook-inputs", state);
  result["deleted_sketch_routes"] = drafts;
  result["kept_model_cache"] = true;
  result["kept_diagnostic_logs"] = true;
  return result;
}

// The retention-policy path is registered twice, GET to read and POST to change. The other
// changing routes are POST as well.
void register_storage_routes(http::Application& app) {
  app.get("/v1/storage/summary", storage_summary);
  app.get("/v1/storage/retention-policy", disk_keep_rules);
  app.post("/v1/storage/retention-policy", update_disk_keep_rules);
  app.post("/v1/storage/history-policy", update_storage_history_rules);
  app.post("/v1/storage/unreferenced-artifacts/clear", clear_storage_unreferenced_artifacts);
  app.post("/v1/storage/temporary/clear", clear_storage_temporary_files);
  app.post("/v1/storage/stale-jobs/purge", purge_storage_stale_jobs);
  app.post("/v1/storage/local-data/clear", clear_local_data_route);
}

}  // namespace ondara::sidecar::routes
