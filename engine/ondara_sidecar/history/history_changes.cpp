// Persisting speech generations (with the merged audio's import), and deleting, clearing and
// purging history entries.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/history/history_work.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::history {
namespace {

namespace fs = std::filesystem;

// Task name that marks a stored job as a speech generation. persist_locked refuses to replace a
// job whose task differs from it and writes it into the record it stores.
constexpr const char* kSpeechTask = "tts.speech_generation";
// Result members that may hold an artifact object. _collect_history_payload_artifact_references
// walks this list for each result, so a member left out is found by cleanup only through the
// artifact's originating job.
constexpr std::array<std::string_view, 10> kArtifactMembers{"artifact",
                                                            "primary_artifact",
                                                            "source_artifact",
                                                            "manifest_artifact",
                                                            "merged_artifact",
                                                            "zip_artifact",
                                                            "extracted_audio_artifact",
                                                            "transcript_artifact",
                                                            "replacement_artifact",
                                                            "output_artifact"};

// Named below the engine logger ("ondara.sidecar."), not "ondara_sidecar.routes.history": only
// loggers of that hierarchy reach the engine log, so the other name would write nowhere.
std::shared_ptr<spdlog::logger> history_log() { return log::get("ondara.sidecar.routes.history"); }

// Builds the error for a refused history request. The error type is fixed; retryable is passed as
// true where the same request can succeed later, as when a job still has to finish, and as false
// where the request itself must change.
OndaraError history_error(std::string code, std::string message, int status, bool retryable,
                          std::string suggestion) {
  return OndaraError(OndaraErrorArgs{.code = std::move(code),
                                     .message = std::move(message),
                                     .type = "invalid_request_error",
                                     .status_code = status,
                                     .retryable = retryable,
                                     .suggestion = std::move(suggestion)});
}

// Anything but a string becomes an empty string, because get<std::string> throws on other JSON
// types.
std::string text_or_empty(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// ---- import ----

// Repeated slashes, "." components and a trailing slash dropped; ".." kept; links untouched.
std::string cleaned_path(const fs::path& path) {
  const std::string text = path.string();
  std::string out = text.starts_with('/') ? "/" : "";
  std::size_t start = 0;
  // The bound is inclusive so that the empty text is handled too: it yields one empty part,
  // nothing is added and the result is ".". After the last part, start becomes size + 1 and the
  // loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part(text.data() + start, end - start);
    // Empty parts come from repeated, leading or trailing slashes. For example "/a//b/./c/"
    // becomes "/a/b/c". A ".." is copied as it stands, since removing it together with the part
    // before it could name another file when that part is a link.
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? "." : out;
}

// Component by component: `path` is `root` or lies below it.
bool is_within(const fs::path& path, const fs::path& root) {
  // Whole components are compared, so "/data/artifacts" is not within "/data/art", which a plain
  // text prefix test would accept. Links and ".." are not resolved here, so both paths have to be
  // resolved by the caller first.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Resolves links in a folder that may not exist yet, which is why weakly_canonical is used instead
// of canonical. On an error the result is nullopt, and the caller then treats the source as lying
// outside that folder.
std::optional<fs::path> real_folder(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(folder, error);
  if (error) return std::nullopt;
  return real;
}

// The source's extension with its full stop, when the full stop is neither first nor last.
std::string copy_extension(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // "take.mp3" gives ".mp3", while "take", ".hidden" and "take." fall back to ".wav".
  if (dot == std::string::npos || dot == 0 || dot + 1 == file_name.size()) return ".wav";
  return file_name.substr(dot);
}

// Joins seconds and nanoseconds into one number: 10 s and 500000000 ns give 10.5.
double mtime_seconds(const struct stat& info) {
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// Copies the regular file at `source` (opened without following a final link) to `target`
// through an exclusive temporary file beside it; the target name is never overwritten.
// Returns false on any failure, leaving no file behind.
bool copy_without_clobbering(const fs::path& source, const fs::path& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // The type is checked on the open descriptor, not on the name, so the check holds for the very
  // file that is read below even if the name is changed in between.
  if (!in || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The temporary file sits in the target's own folder because a rename works only within one file
  // system. The random part keeps two copies to the same target from using the same temporary
  // name.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + "." +
                                                     ids::random_hex(16) + ".tmp");
  // O_EXCL makes the open fail if the name already exists, so the unlink at the end can remove
  // only a file created here. Mode 0600 keeps the content private to the owner until the copy is
  // complete.
  UniqueFd out(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return false;
  bool ok = true;
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means end of file and counts as success; a negative result other than EINTR is a
    // read failure.
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // A write may accept fewer bytes than offered, so the rest is offered again from where it
    // stopped. If 65536 bytes were read and 40000 written, the next call sends the remaining
    // 25536. A write of zero bytes counts as failure, which keeps this loop from spinning.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t wrote = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      ok = wrote > 0;
      if (ok) done += wrote;
    }
  }
  // The times were taken before the first read and are set after the last write, because writing
  // would move the modification time. It matters beyond the copy: _import_history_artifact uses
  // the stored file's modification time as created_at when the payload gives none.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ok = ok && ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::fsync(out.get()) == 0 &&
       ::futimens(out.get(), times) == 0;
  // The close comes first in the expression so that it runs even after an earlier failure, and its
  // own error also makes the copy fail.
  ok = out.close() == 0 && ok;
  // The target name appears only now, when the content is complete and synced. RENAME_NOREPLACE
  // makes the call fail if that name is already taken, whereas a plain rename would replace the
  // file.
  ok = ok &&
       ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// The shape that an import returns for a registered artifact, whether it was known before or has
// just been recorded. An unknown duration is written as null, so the member is present either way.
Json imported(const std::string& id, const std::string& path, const std::string& media_type,
              std::int64_t size_bytes, const std::optional<double>& duration,
              const std::string& created_at) {
  return {{"id", id},
          {"path", path},
          {"media_type", media_type},
          {"size_bytes", size_bytes},
          {"duration_seconds", duration ? Json(*duration) : Json(nullptr)},
          {"created_at", created_at}};
}

// ---- references ----

void append_reference(const Json& artifact, std::vector<std::string>& ids,
                      std::vector<std::string>& paths) {
  // The id and the path are collected independently: an artifact with only one of them adds to
  // only one list. The two lists therefore need not have the same length, and equal positions need
  // not belong together.
  if (!artifact.is_object()) return;
  if (const Json& id = member(artifact, "id"); non_empty_text(id))
    ids.push_back(id.get<std::string>());
  if (const Json& path = member(artifact, "path"); non_empty_text(path)) {
    paths.push_back(path.get<std::string>());
  }
}

// Removes repeats and keeps the order of first appearance: a, b, a becomes a, b. The insert
// reports false for a value already seen, and that is the value erased.
void keep_first(std::vector<std::string>& values) {
  std::unordered_set<std::string> seen;
  std::erase_if(values, [&seen](const std::string& value) { return !seen.insert(value).second; });
}

std::set<std::string> id_set(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end());
}

// Copies the results in the order of the records. A record without an object as its result
// contributes an empty object, which yields no references.
std::vector<Json> results_of(const std::vector<PersistedJobRecord>& records) {
  std::vector<Json> results;
  results.reserve(records.size());
  for (const auto& record : records) results.push_back(result_of(record));
  return results;
}

std::vector<std::string> ids_of(const std::vector<PersistedJobRecord>& records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

// Artifacts first, then the rows, then the drafts; the number of rows deleted.
std::int64_t remove_jobs(StateStore& store, const std::vector<PersistedJobRecord>& records) {
  const auto ids = ids_of(records);
  // This has to come before delete_jobs: if artifact deletion throws, the rows are still there and
  // the same request can be repeated.
  _delete_history_payload_artifacts(store, results_of(records), ids);
  const std::int64_t deleted = store.delete_jobs(ids);
  store.delete_transcript_edit_drafts(ids);
  return deleted;
}

// ---- persisting ----

Json result_items(const Json& items) {
  // Copies the items for the stored result, skipping elements that are not objects and setting the
  // artifact of the others to null. As a consequence, item artifacts named by a replaced result
  // are missing from the new one, and delete_replaced_artifacts hands them over for deletion.
  Json copies = Json::array();
  for (const auto& element : items) {
    if (!element.is_object()) continue;
    Json copy = element;
    copy["artifact"] = nullptr;
    copies.push_back(std::move(copy));
  }
  return copies;
}

// A count sent by the caller wins over the one computed from the items; the computed one is used
// when the sent value is empty after _int_value.
Json counter(const Json& stored, std::int64_t computed) {
  const Json value = _int_value(stored);
  return is_empty(value) ? Json(computed) : value;
}

std::string manifest_text(const Json& manifest) {
  json_text::Options options;
  // With sorted keys the text depends on the manifest's values and not on the order in which its
  // members were built.
  options.sort_keys = true;
  options.ensure_ascii = true;
  options.indent = 2;
  options.item_separator = ",";
  options.key_separator = ": ";
  return json_text::dumps(manifest, options);
}

// Hands over for deletion what the old result referred to and the new one does not. With old ids
// a, b and new ids b, c, only a is a candidate. Ids and paths are compared separately, so a file
// kept under a new id has its old id listed but not its path.
void delete_replaced_artifacts(StateStore& store, const Json& existing_result,
                               const Json& new_result, const std::string& job_id) {
  const auto old_refs = _collect_history_payload_artifact_references(store, {existing_result});
  const auto new_refs = _collect_history_payload_artifact_references(store, {new_result});
  const auto not_in = [](const std::vector<std::string>& values,
                         const std::vector<std::string>& other) {
    std::vector<std::string> kept;
    for (const auto& value : values) {
      if (std::find(other.begin(), other.end(), value) == other.end()) kept.push_back(value);
    }
    return kept;
  };
  const auto ids = not_in(old_refs.ids, new_refs.ids);
  const auto paths = not_in(old_refs.paths, new_refs.paths);
  artifact_cleanup::RetentionOptions options;
  // The job itself lives on here, so its id is passed as ignore_owner_job_ids, unlike the deleting
  // routes, which pass theirs as deleting_job_ids.
  options.ignore_owner_job_ids = {job_id};
  artifact_cleanup::delete_artifact_candidates(store, ids, paths, options);
  if (!ids.empty() || !paths.empty()) {
    history_log()->info(
        "history.persist_speech_generation.replaced_artifacts deleted_ids={} deleted_paths={} "
        "kept_ids={} kept_paths={}",
        ids.size(), paths.size(), new_refs.ids.size(), new_refs.paths.size());
  }
}

// Stores a speech generation in this order: check the job to be replaced, import the merged audio,
// save a manifest, write the job row, and then delete what the old result no longer shares. The
// checks come first so that a refused request has changed nothing. It is run through
// persist_speech_generation_payload, inside artifact_maintenance.
Json persist_locked(const Json& payload, http::Request& request) {
  StateStore& store = persistence::get_default_state_store();
  const Json& given_id = member(payload, "job_id");
  const std::string job_id =
      non_empty_text(given_id) ? given_id.get<std::string>() : "local_speech_" + ids::random_hex(8);
  const Json& items_member = member(payload, "items");
  const Json items = items_member.is_array() ? items_member : Json::array();

  std::optional<Json> replaced_result;
  std::optional<double> replaced_created_at;
  if (const auto existing = store.get_job(job_id)) {
    if (existing->task != kSpeechTask) {
      throw history_error("history_job_task_mismatch",
                          "Job '" + job_id + "' belongs to task '" + existing->task +
                              "' and cannot be replaced by a speech generation history entry.",
                          409, false,
                          "Pass the job id of an existing speech generation, or omit job_id to "
                          "create a new history entry.");
    }
    // A job still running could write its own result later, so the request is refused with a
    // retryable error until the job has a terminal status.
    if (!is_terminal_status(existing->status)) {
      throw history_error("history_entry_active",
                          "Job '" + job_id + "' is still '" + existing->status +
                              "' and cannot be replaced by a speech generation history entry yet.",
                          409, true,
                          "Cancel the job or wait for it to finish, then persist it again.");
    }
    if (existing->result && existing->result->is_object()) replaced_result = existing->result;
    // The creation time is carried over to the new record. Persisting an entry again thus moves
    // updated_at but not created_at, and since purge_locked goes by created_at, it does not extend
    // the entry's retention.
    replaced_created_at = existing->created_at;
  }

  // This may be null when id or path is missing, or the payload as sent when the file could not be
  // registered. The entry is stored in both cases; with null it has no artifact.
  const Json merged = _import_history_artifact(member(payload, "merged_artifact"), job_id);
  const Json request_id =
      non_empty_text(member(payload, "request_id")) ? member(payload, "request_id") : Json(job_id);
  const Json execution_mode = non_empty_text(member(payload, "execution_mode"))
                                  ? member(payload, "execution_mode")
                                  : Json("local_reuse");
  const Json execution_reason = _string_value(member(payload, "execution_reason"));

  Json manifest_entry = nullptr;
  // A manifest is saved only when there are items and a merged artifact to describe. It takes the
  // items as sent, with their artifacts, unlike the stored result, where these are nulled.
  if (!items.empty() && merged.is_object()) {
    const Json manifest = {{"schema_version", "ondara.speech_segments.v1"},
                           {"job_id", job_id},
                           {"kind", "speech_segments"},
                           {"request_id", request_id},
                           {"execution", {{"mode", execution_mode}, {"reason", execution_reason}}},
                           {"export", {{"create_merged_audio", true}, {"merged_artifact", merged}}},
                           {"items", items}};
    artifacts::SaveOptions options;
    options.media_type = "application/vnd.ondara.speech-segments+json";
    options.extension = "json";
    // Ties the manifest to the job, so that deleting the job also finds it by its owner.
    options.originating_job_id = job_id;
    const auto saved = artifacts::save_artifact(manifest_text(manifest), options);
    manifest_entry =
        _artifact_payload({{"id", saved.id},
                           {"path", saved.path.string()},
                           {"media_type", saved.media_type},
                           {"size_bytes", saved.size_bytes},
                           {"duration_seconds",
                            saved.duration_seconds ? Json(*saved.duration_seconds) : Json(nullptr)},
                           {"created_at", saved.created_at}});
  }

  Json stored_items = result_items(items);
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  for (const auto& item : stored_items) {
    const Json& status = member(item, "status");
    // An item with another status than "completed" counts as failed, and one without a status
    // counts as neither. Statuses "completed", "error" and none give 1 completed, 1 failed and a
    // count of 3.
    if (status == "completed") {
      ++completed;
    } else if (!status.is_null()) {
      ++failed;
    }
  }
  const auto count = static_cast<std::int64_t>(stored_items.size());
  const Json items_total = counter(member(payload, "items_total"), count);
  Json result = {{"request_id", request_id},
                 {"kind", "speech_generation"},
                 {"primary_artifact", merged},
                 {"artifact", merged},
                 {"items_total", items_total},
                 {"items_completed", counter(member(payload, "items_completed"), completed)},
                 {"items_failed", counter(member(payload, "items_failed"), failed)},
                 {"items", std::move(stored_items)},
                 {"execution_mode", execution_mode},
                 {"execution_reason", execution_reason},
                 {"manifest_artifact", manifest_entry},
                 {"merged_artifact", merged},
                 {"zip_artifact", nullptr}};

  const double now = timefmt::unix_now();
  const double created_at = replaced_created_at.value_or(now);
  PersistedJobRecord record;
  record.id = job_id;
  record.task = kSpeechTask;
  record.status = "completed";
  record.progress = 100.0;
  record.result = result;
  record.created_at = created_at;
  record.updated_at = now;
  // The new row is written before old artifacts are deleted. In the reverse order, a failure in
  // between would leave the old entry pointing to files that are gone.
  store.upsert_job(record);
  if (replaced_result) delete_replaced_artifacts(store, *replaced_result, result, job_id);

  audit::set_audit_context(request, "history.persist_speech_generation",
                           {{"job_id", job_id}, {"items_total", items_total}});
  // Audits the artifacts that this entry now refers to. Either can be null, and one without a text
  // id is passed over.
  for (const Json* artifact : std::array<const Json*, 2>{&merged, &manifest_entry}) {
    if (!artifact->is_object()) continue;
    const std::string id = text_or_empty(member(*artifact, "id"));
    if (!id.empty()) audit::add_output_artifact_id(request, id);
  }
  return history_item("speech_generation", job_id, result, created_at, now);
}

// Deletes completed entries older than the retention period, together with the media jobs linked
// to purged transcriptions. A period of zero or less turns purging off and returns the report with
// zero counts.
Json purge_locked(std::int64_t retention_days) {
  Json report = {{"deleted_jobs", 0}, {"deleted_artifacts", 0}};
  // Seeds a zero for each task name, so the report has the same members when nothing is purged.
  // The counting below relies on it, since get<std::int64_t> throws on a null member.
  for (std::string_view name : HISTORY_PURGE_TASK_NAMES) report[std::string(name)] = 0;
  if (retention_days <= 0) return report;
  // The period is counted back in seconds: 30 days are 2592000 seconds. A record created exactly
  // at the cutoff is kept.
  const double cutoff = timefmt::unix_now() -
                        86400.0 * static_cast<double>(std::max<std::int64_t>(retention_days, 1));
  StateStore& store = persistence::get_default_state_store();
  std::vector<PersistedJobRecord> selected;
  std::set<std::string> seen;
  const auto jobs = store.load_jobs();
  for (const auto& record : jobs) {
    if (record.status != "completed") continue;
    if (!record.result || !record.result->is_object() || record.result->empty()) continue;
    if (!is_empty(member(*record.result, "_skip_history"))) continue;
    const auto short_name = short_name_for(record.task);
    if (!short_name || std::find(HISTORY_PURGE_TASK_NAMES.begin(), HISTORY_PURGE_TASK_NAMES.end(),
                                 *short_name) == HISTORY_PURGE_TASK_NAMES.end()) {
      continue;
    }
    if (record.created_at >= cutoff) continue;
    if (!_has_history_artifact(*short_name, *record.result)) continue;
    // A linked media job may already have been selected, either in its own right or through
    // another transcription. The set keeps it from being listed and counted twice.
    if (!seen.insert(record.id).second) continue;
    selected.push_back(record);
    if (*short_name != "transcription") continue;
    // Linked media jobs go with their transcription whatever their own age, because their status
    // is tested in the called function but their creation time is not tested at all.
    for (auto& related : _related_media_records_for_transcription(store, record)) {
      if (seen.insert(related.id).second) selected.push_back(std::move(related));
    }
  }
  if (selected.empty()) return report;
  for (const auto& record : selected) {
    // A linked job whose task has no short name is left out of the counts by task, though it still
    // counts in deleted_jobs.
    if (const auto short_name = short_name_for(record.task)) {
      report[*short_name] = report[*short_name].get<std::int64_t>() + 1;
    }
  }
  const auto ids = ids_of(selected);
  const auto results = results_of(selected);
  // Counted before the deletion, while the artifact rows that the count reads are still there.
  report["deleted_artifacts"] = _count_history_payload_artifacts(store, results, ids);
  _delete_history_payload_artifacts(store, results, ids);
  const std::int64_t deleted = store.delete_jobs(ids);
  report["deleted_jobs"] = deleted;
  // Drafts are removed and the database files compacted only if rows were really deleted.
  if (deleted > 0) {
    store.delete_transcript_edit_drafts(ids);
    store.compact_database_files();
  }
  return report;
}

}  // namespace

// Turns an artifact sent by a caller into a registered one. Three outcomes are possible besides an
// error: null when id or path is missing, the registered form, or the payload unchanged when the
// file is absent, refused or cannot be copied. Callers therefore can't take an object in return as
// proof that the artifact was recorded.
Json _import_history_artifact(const Json& value,
                              const std::optional<std::string>& originating_job_id) {
  const Json payload = _artifact_payload(value);
  const Json& id_value = member(payload, "id");
  const Json& path_value = member(payload, "path");
  if (!non_empty_text(id_value) || !non_empty_text(path_value)) return nullptr;
  const std::string id = id_value.get<std::string>();
  const std::string path_text = path_value.get<std::string>();
  // An id holding NUL is refused too: the id becomes a file name, and no file name can hold
  // that byte.
  if (unicode_text::strip(id).empty() || id.find('/') != std::string::npos || id.starts_with('.') ||
      id.find('\0') != std::string::npos) {
    // The id becomes part of a file name below the artifact root, so a slash could lead into
    // another folder and a leading full stop could form a hidden name.
    throw history_error("history_invalid_artifact_id",
                        "Artifact id must be a plain file name without separators.", 400, false,
                        "Use a unique id such as 'art_' followed by a hex token.");
  }
  StateStore& store = persistence::get_default_state_store();
  // An id already registered is accepted only for the same path, and then the stored record is
  // returned, not the values sent. Sending the same artifact twice thus makes no second copy and
  // does not change its originating job.
  if (const auto record = store.get_artifact(id)) {
    const auto registered = _normalized_path(record->path);
    if (registered && registered == _normalized_path(path_text)) {
      return imported(record->id, record->path, record->media_type, record->size_bytes,
                      record->duration_seconds, record->created_at);
    }
    throw history_error("history_artifact_id_conflict",
                        "Artifact '" + id + "' is already registered with a different path.", 409,
                        false,
                        "Re-send the artifact with its registered path, or supply a new unique "
                        "artifact id.");
  }

  // File system calls take the path as a C string and would stop at the NUL, so they would look at
  // a different, shorter path.
  if (path_text.find('\0') != std::string::npos) return payload;
  const fs::path source = fs::absolute(paths::expand_user(path_text));
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return payload;
  // The location tests need the resolved path: a link inside the artifact root that points
  // elsewhere is judged by where it leads.
  const fs::path real_source = fs::canonical(source, error);
  if (error) return payload;

  const fs::path root = artifacts::artifact_root();
  const auto real_root = real_folder(root);
  const auto real_temp = real_folder(artifacts::temporary_artifact_root());
  fs::path stored;
  std::string stored_text;
  if (real_root && is_within(real_source, *real_root)) {
    // A file already under the root is registered in place. The path kept is the one sent, made
    // absolute and cleaned, and not the resolved one.
    stored = source;
    stored_text = cleaned_path(source);
  } else if (real_temp && is_within(real_source, *real_temp)) {
    // The id gives the new name and the source just the extension: id "art_1f" with source
    // "take.mp3" is stored as "art_1f.mp3".
    const fs::path target = root / (id + copy_extension(source.filename().string()));
    bool copied = false;
    // Failing to create the folder is handled like a failed copy: a warning is logged and the
    // payload returned, so the caller can still store its entry.
    try {
      files::create_private_directories(root);
      copied = copy_without_clobbering(real_source, target);
    } catch (const std::exception&) {
      copied = false;
    }
    if (!copied) {
      history_log()->warn("history.import_artifact.copy_failed artifact_id={} source={}", id,
                          path_text);
      return payload;
    }
    stored = target;
    stored_text = cleaned_path(target);
  } else {
    // For safety a file anywhere else is not copied in, or any caller could turn a
    // private file of the user into an artifact the engine serves. Logged and passed through.
    history_log()->warn("history.import_artifact.source_refused artifact_id={} source={}", id,
                        path_text);
    return payload;
  }

  const Json& media_type = member(payload, "media_type");
  const Json& size = member(payload, "size");
  const Json& duration = member(payload, "duration");
  const Json& created_at = member(payload, "created_at");
  struct stat info {};
  // The file is examined only when the size or creation time has to come from it. Otherwise info
  // stays zeroed, and neither fallback below reads it.
  const bool need_stat = is_empty(size) || !non_empty_text(created_at);
  if (need_stat && ::stat(stored.c_str(), &info) != 0) throw_errno("stat " + stored.string());
  persistence::PersistedArtifactRecord record;
  record.id = id;
  record.path = stored_text;
  record.media_type =
      non_empty_text(media_type) ? media_type.get<std::string>() : "application/octet-stream";
  record.size_bytes =
      is_empty(size) ? static_cast<std::int64_t>(info.st_size) : size.get<std::int64_t>();
  if (duration.is_number()) record.duration_seconds = duration.get<double>();
  record.created_at = non_empty_text(created_at) ? created_at.get<std::string>()
                                                 : _timestamp_iso(mtime_seconds(info));
  // Records the job as owner, which lets _collect_history_payload_artifact_references find this
  // artifact by job id later, even if no result member names it.
  record.originating_job_id = originating_job_id;
  store.record_artifact(record);
  return imported(record.id, record.path, record.media_type, record.size_bytes,
                  record.duration_seconds, record.created_at);
}

Json persist_speech_generation_payload(const Json& payload, http::Request& request) {
  return artifact_cleanup::artifact_maintenance(persist_locked)(payload, request);
}

// Collects what the results name plus what the given jobs originated, as one list of ids and one
// of paths. Counting and deletion both start from here, so a purge reports on the same candidates
// that it deletes.
ArtifactReferencePair _collect_history_payload_artifact_references(
    StateStore& store, const std::vector<Json>& results, const std::vector<std::string>& job_ids) {
  ArtifactReferencePair pair;
  for (const auto& result : results) {
    for (const auto key : kArtifactMembers)
      append_reference(member(result, key), pair.ids, pair.paths);
    const Json& items = member(result, "items");
    if (!items.is_array()) continue;
    for (const auto& item : items) append_reference(member(item, "artifact"), pair.ids, pair.paths);
  }
  // Empty job ids are dropped, and without an owner left the artifact table isn't loaded at all.
  std::set<std::string> owners;
  for (const auto& id : job_ids) {
    if (!id.empty()) owners.insert(id);
  }
  if (!owners.empty()) {
    for (const auto& row : store.load_artifacts()) {
      if (!row.originating_job_id || !owners.contains(*row.originating_job_id)) continue;
      pair.ids.push_back(row.id);
      pair.paths.push_back(row.path);
    }
  }
  // Repeats are normal: persist_locked stores the same merged artifact under three members of one
  // result.
  keep_first(pair.ids);
  keep_first(pair.paths);
  auto kept = project_blobs::exclude_project_blobs(store, pair.ids, pair.paths);
  return {std::move(kept.ids), std::move(kept.paths)};
}

// Counts what would be left to delete once retained artifacts are excluded. Ids and paths are
// added up, so three ids and three paths give 6.
std::int64_t _count_history_payload_artifacts(StateStore& store, const std::vector<Json>& results,
                                              const std::vector<std::string>& job_ids) {
  const auto pair = _collect_history_payload_artifact_references(store, results, job_ids);
  artifact_cleanup::RetentionOptions options;
  options.deleting_job_ids = id_set(job_ids);
  const auto kept =
      artifact_cleanup::exclude_retained_artifacts(store, pair.ids, pair.paths, options);
  return static_cast<std::int64_t>(kept.ids.size() + kept.paths.size());
}

// The job ids serve twice: to find the artifacts these jobs originated, and as deleting_job_ids to
// tell the cleanup which jobs are about to go.
void _delete_history_payload_artifacts(StateStore& store, const std::vector<Json>& results,
                                       const std::vector<std::string>& job_ids) {
  const auto pair = _collect_history_payload_artifact_references(store, results, job_ids);
  artifact_cleanup::RetentionOptions options;
  options.deleting_job_ids = id_set(job_ids);
  artifact_cleanup::delete_artifact_candidates(store, pair.ids, pair.paths, options);
}

// Deletes one entry and, for a transcription, the finished media jobs linked to it. The count
// covers those too: a transcription with two linked jobs gives 3.
Json delete_entry(const std::string& task_name, const std::string& entry_id) {
  StateStore& store = persistence::get_default_state_store();
  const auto job = store.get_job(entry_id);
  const auto report = [&](std::int64_t deleted) {
    return Json{{"deleted", deleted > 0},
                {"deleted_count", deleted},
                {"task", task_name},
                {"entry_id", entry_id}};
  };
  // An unknown id, an unknown task name or a job of another task is reported as zero deleted, not
  // as an error, so deleting the same entry twice is harmless to the caller.
  if (!job || job->task != job_task_for(task_name)) return report(0);
  if (!is_terminal_status(job->status)) {
    throw history_error("history_entry_active",
                        "Job '" + entry_id + "' is still '" + job->status +
                            "' and cannot be deleted from history yet.",
                        409, true,
                        "Cancel the job or wait for it to finish, then delete its history entry.");
  }
  std::vector<PersistedJobRecord> records{*job};
  if (task_name == "transcription") {
    for (auto& related : _related_media_records_for_transcription(store, *job)) {
      records.push_back(std::move(related));
    }
  }
  return report(remove_jobs(store, records));
}

Json clear_entries(const std::string& task_name) {
  StateStore& store = persistence::get_default_state_store();
  std::set<std::string> tasks;
  if (auto task = job_task_for(task_name)) tasks.insert(*task);
  if (task_name == "transcription") {
    for (const auto task : TRANSCRIPTION_CLEAR_TASKS) tasks.insert(std::string(task));
  }
  // The whole request is refused if a single job of these tasks is still active. The check runs
  // over the complete set before the first deletion, so a refusal leaves the history as it was.
  for (const auto& record : store.load_filtered_jobs(tasks)) {
    if (!is_terminal_status(record.status)) {
      throw history_error(
          "generated_job_active",
          "Stop running speech, transcription, voice conversion, and media jobs before clearing "
          "history.",
          409, true,
          "Cancel the running jobs or wait for them to finish, then clear history again.");
    }
  }
  const std::set<std::string> terminal(TERMINAL_JOB_STATUSES.begin(), TERMINAL_JOB_STATUSES.end());
  std::vector<PersistedJobRecord> records;
  // Selects finished jobs whatever their outcome, since the filter takes the terminal statuses and
  // not just "completed".
  for (const auto& record : store.load_filtered_jobs(tasks, terminal)) records.push_back(record);
  const auto ids = ids_of(records);
  const std::int64_t deleted = remove_jobs(store, records);
  return {{"deleted_count", deleted}, {"task", task_name}, {"deleted_ids", ids}};
}

Json purge_expired_history(std::int64_t retention_days) {
  return artifact_cleanup::artifact_maintenance(purge_locked)(retention_days);
}

}  // namespace ondara::sidecar::history
