/*
 * Carries out the two kinds of dialogue job, speech generation and export, and decides which
 * selected takes still fit the current content. Generation publishes each new cue at a checkpoint
 * of its own, so finished cues are stored before the run ends, and it updates the project's
 * selection only on completion. Export joins the takes' audio into one file and saves it with a
 * manifest of cue times. Both run through on_job, which turns whatever they throw into the job's
 * error. Fingerprints and audio hashes stored with a take during generation are what
 * compatible_takes later compares against.
 */
#include "ondara_sidecar/dialogues/execution.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/dialogues/maintenance.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_recycle.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::dialogues {
namespace {

using task_finisher::PublicationList;

// A missing key or a value of another type gives an empty string instead of an exception.
std::string text_of(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing key or a value that is not an integer, such as 2.0, gives 0.
std::int64_t integer_of(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// Rethrows the captured exception to see its type, so the pointer must not be null. Only an
// OndaraError with the code job_canceled counts as a cancel.
bool is_cancel(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    return failure.code() == "job_canceled";
  } catch (...) {
    return false;
  }
}

// The update applies only while the job is still queued, so a job that was canceled before its
// worker started is not put back into processing.
void mark_processing(const std::string& job_id) {
  jobs::default_job_manager().update_job(
      job_id, {.status = jobs::JobStatus::PROCESSING,
               .progress = 0.0,
               .only_if_status = std::set<std::string>{jobs::JobStatus::QUEUED}});
}

// The flag is true only for a take made in this run. It is false for reused and for failed cues,
// which are told apart by the "error" key in the item.
struct GeneratedCue {
  Json item;  // {cue_id, take_id, artifact, reused} or {cue_id, error}
  bool generated = false;
};

// Builds both the partial result of a checkpoint and the final one. The counts come from the cues
// handled so far while items_total is the whole request: after one reused and one new cue out of
// five, it reports completed 2, reused 1, failed 0, total 5.
Json generation_result(const Json& record, const std::optional<std::string>& request_id,
                       const std::vector<GeneratedCue>& cues, std::size_t total) {
  Json items = Json::array();
  std::int64_t completed = 0, failed = 0, reused = 0;
  for (const auto& cue : cues) {
    items.push_back(cue.item);
    if (cue.item.contains("error")) {
      ++failed;
    } else {
      ++completed;
      if (cue.item.value("reused", false)) ++reused;
    }
  }
  return {{"object", "dialogue.generation"},
          {"request_id", request_id ? Json(*request_id) : Json(nullptr)},
          {"project_id", record.value("project_id", Json(""))},
          {"run_id", record.value("run_id", Json(""))},
          {"revision", record.value("revision", Json(0))},
          {"selection_revision", record.value("selection_revision", Json(0))},
          {"items_total", total},
          {"items_completed", completed},
          {"items_failed", failed},
          {"items_reused", reused},
          {"items", std::move(items)}};
}

// Works through the cues in request order. A failing cue is recorded and the run goes on; a cancel
// ends the run, and the job fails as a whole only when no cue succeeded.
void generate(DialogueRepository&, const Json& record, const schemas::SpeechSegmentRequest& request,
              const std::shared_ptr<adapters::TTSAdapter>& adapter, const TakeMap& reusable,
              const std::optional<std::string>& request_id) {
  const std::string job_id = text_of(record, "job_id");
  const std::string project_id = text_of(record, "project_id");
  const std::string run_id = text_of(record, "run_id");
  mark_processing(job_id);
  const std::set<std::string> regenerate(request.regenerate_item_ids.begin(),
                                         request.regenerate_item_ids.end());
  const std::size_t total = request.items.size();
  std::vector<GeneratedCue> cues;
  std::map<std::string, std::string> new_takes;
  for (std::size_t index = 0; index < total; ++index) {
    const auto& item = request.items[index];
    const std::string cue_id = item.id.value_or("");
    // Stands outside the try below, so a cancel found here leaves the function directly.
    speech_common::ensure_job_not_canceled(job_id, GENERATION_TASK);
    const auto reuse = reusable.find(cue_id);
    // A cue listed for regeneration is spoken again even when a fitting take exists.
    if (reuse != reusable.end() && !regenerate.contains(cue_id)) {
      // Nothing is published for a reused cue at this point. It appears in the result of the next
      // checkpoint, and its run item is written on completion.
      cues.push_back({{{"cue_id", cue_id},
                       {"take_id", reuse->second.value("take_id", Json(""))},
                       {"artifact", reuse->second.value("artifact", Json(nullptr))},
                       {"reused", true}},
                      false});
      continue;
    }
    try {
      const auto payload = speech_common::speech_segments_item_payload(request, item);
      // Taken from the very payload that is spoken. cue_fingerprint builds its payload the same
      // way, which is what lets compatible_takes recognise an unchanged cue later.
      const std::string fingerprint = speech_recycle::segment_fingerprint(payload, *adapter);
      const auto spoken = speech_common::generate_speech_locked(*adapter, payload);
      // Stored with the take so that compatible_takes can tell whether the file on disk still
      // holds these bytes.
      const std::string sha = digest::sha256_hex(spoken.audio);
      // Checked again because the job may have been canceled during synthesis; no take is stored
      // in that case.
      speech_common::ensure_job_not_canceled(job_id, GENERATION_TASK);
      // The share of cues handled: the second of four gives 50. The last cue would give 100, which
      // is replaced by 99 below because the job is not complete until the selection and the
      // remaining run items are written.
      const double progress = 100.0 * static_cast<double>(index + 1) / static_cast<double>(total);
      // The artifact, the take and the run item are all written through the connection handed to
      // the callback, so that they belong to the same checkpoint as the partial result.
      const bool published = task_finisher::checkpoint_result_job(
          job_id,
          [&](sqlite::Connection& connection, PublicationList& list) {
            artifacts::SaveOptions options;
            options.media_type = "audio/wav";
            options.extension = "wav";
            options.originating_job_id = job_id;
            options.connection = &connection;
            const auto artifact = artifacts::save_audio_artifact(spoken.audio, options);
            list.push_back(artifact);
            const Json described = speech_common::artifact_result_payload(artifact);
            const std::string take_id = DialogueRepository::add_take(
                connection, {project_id, cue_id, run_id, described, fingerprint, sha});
            DialogueRepository::set_run_item(connection, run_id, cue_id, "generated", take_id);
            // Added before the result is built, so the checkpoint's result already counts this
            // cue.
            cues.push_back({{{"cue_id", cue_id},
                             {"take_id", take_id},
                             {"artifact", described},
                             {"reused", false}},
                            true});
            new_takes[cue_id] = take_id;
            return generation_result(record, request_id, cues, total);
          },
          progress == 100.0 ? 99.0 : progress);
      if (!published) return;  // the job ended elsewhere
    } catch (...) {
      const auto error = std::current_exception();
      // A cancel must not be counted as a failed cue, or the loop would carry on with the next
      // one.
      if (is_cancel(error)) throw;
      cues.push_back(
          {{{"cue_id", cue_id}, {"error", speech_common::speech_error_payload(error)}}, false});
      log::get()->warn("dialogue.cue_failed job_id={} cue_id={}", job_id, cue_id);
    }
  }
  // Reused cues count as successes, so a run in which every new cue failed still completes if one
  // take was reused. An empty request has no success and ends in the error branch.
  const bool any_succeeded = std::any_of(cues.begin(), cues.end(), [](const GeneratedCue& cue) {
    return !cue.item.contains("error");
  });
  if (!any_succeeded) {
    service::update_job_error(
        job_id, std::make_exception_ptr(speech_common::speech_segments_all_failed_error(
                    static_cast<std::int64_t>(total))));
    return;
  }
  // The revisions passed are those the record was created with, and new_takes holds only takes
  // made in this run. The outcome is reported as selection_applied; the takes themselves were
  // stored at their checkpoints whether or not the selection is applied.
  task_finisher::complete_result_job(job_id, [&](sqlite::Connection& connection, PublicationList&) {
    const bool applied =
        DialogueRepository::apply_selection(connection, project_id, integer_of(record, "revision"),
                                            integer_of(record, "selection_revision"), new_takes);
    // Generated cues had their run item written at the checkpoint, so only failed and reused ones
    // are left to record.
    for (const auto& cue : cues) {
      const std::string cue_id = cue.item.value("cue_id", std::string());
      if (cue.item.contains("error")) {
        DialogueRepository::set_run_item(connection, run_id, cue_id, "failed", std::nullopt);
      } else if (!cue.generated) {
        DialogueRepository::set_run_item(connection, run_id, cue_id, "reused",
                                         cue.item.value("take_id", std::string()));
      }
    }
    Json result = generation_result(record, request_id, cues, total);
    result["selection_applied"] = applied;
    return result;
  });
}

// The order of takes is the order of the audio, and each take is paired with the content cue at
// the same index. Nothing is saved until all takes have been read, merged and transcoded.
void export_takes(DialogueRepository&, const Json& record, const DialogueContent& content,
                  const std::vector<Json>& takes, const std::string& format) {
  const std::string job_id = text_of(record, "job_id");
  const std::string export_id = text_of(record, "export_id");
  mark_processing(job_id);
  std::vector<std::string> audio;
  Json cues = Json::array();
  double position = 0.0;
  for (std::size_t index = 0; index < takes.size(); ++index) {
    speech_common::ensure_job_not_canceled(job_id, EXPORT_TASK);
    const Json& take = takes[index];
    // The take is checked against its own stored fingerprint, so no fingerprint is worked out here
    // from the current text or settings.
    auto bytes = speech_recycle::verified_reuse(take, take.value("generation_fingerprint", ""));
    if (!bytes) {
      // One unavailable take fails the whole export; it is not skipped, since that would leave a
      // gap in the dialogue.
      throw OndaraError(
          {.code = "dialogue_take_unavailable",
           .message = "A selected take's audio is no longer available.",
           .status_code = 409,
           .suggestion = "Generate affected cues or select compatible takes before exporting."});
    }
    // Must be read before the bytes are moved into the audio list further down.
    const double seconds = speech_common::wav_duration_seconds(*bytes);
    Json entry = {{"cue_id", take.value("cue_id", Json(""))},
                  {"take_id", take.value("take_id", Json(""))},
                  {"artifact_id", take.value("artifact", Json::object()).value("id", Json(""))}};
    // A take beyond the end of the content's cues still gets an entry, but without role and text.
    if (index < content.cues.size()) {
      entry["role_id"] = content.cues[index].role_id;
      entry["text"] = content.cues[index].text;
    }
    // Cues are laid end to end. Takes of 1.5 and 2 seconds get 0 to 1.5 and 1.5 to 3.5.
    entry["start_seconds"] = position;
    position += seconds;
    entry["end_seconds"] = position;
    cues.push_back(std::move(entry));
    audio.push_back(std::move(*bytes));
  }
  std::string merged = speech_wav::merge_pcm_segments(audio, 0, false);
  // Measured on the merged WAV before it is moved into the transcoder, so the same figure serves
  // every output format.
  const double duration = speech_common::wav_duration_seconds(merged);
  const auto encoded = media_intake::transcode_wav_bytes(std::move(merged), format);
  // Last check before anything is saved, as the job may have been canceled while transcoding.
  speech_common::ensure_job_not_canceled(job_id, EXPORT_TASK);
  // The format recorded is the extension the transcoder reports, not the argument as it was passed
  // in.
  const Json manifest = {{"schema", "ondara.dialogue_export.v1"},
                         {"project_id", record.value("project_id", Json(""))},
                         {"export_id", export_id},
                         {"format", encoded.extension},
                         {"revision", record.value("revision", Json(0))},
                         {"selection_revision", record.value("selection_revision", Json(0))},
                         {"duration_seconds", duration},
                         {"cues", std::move(cues)}};
  task_finisher::complete_result_job(job_id, [&](sqlite::Connection& connection,
                                                 PublicationList& list) {
    artifacts::SaveOptions options;
    options.media_type = encoded.media_type;
    options.extension = encoded.extension;
    options.duration_seconds = duration;
    options.originating_job_id = job_id;
    options.connection = &connection;
    const auto audio_artifact = artifacts::save_audio_artifact(encoded.data, options);
    list.push_back(audio_artifact);
    artifacts::SaveOptions manifest_options;
    manifest_options.media_type = "application/json";
    manifest_options.extension = "json";
    manifest_options.originating_job_id = job_id;
    manifest_options.connection = &connection;
    const auto manifest_artifact = artifacts::save_artifact(manifest.dump(2), manifest_options);
    list.push_back(manifest_artifact);
    // Needs the ids of both artifacts, so it has to follow both saves. It uses the same connection
    // as they do.
    DialogueRepository::finish_export(connection, export_id, encoded.extension, audio_artifact.id,
                                      manifest_artifact.id);
    return Json{{"object", "dialogue.export"},
                {"export_id", export_id},
                {"project_id", record.value("project_id", Json(""))},
                {"format", encoded.extension},
                {"duration_seconds", duration},
                {"artifact", speech_common::artifact_result_payload(audio_artifact)},
                {"manifest_artifact", speech_common::artifact_result_payload(manifest_artifact)}};
  });
}

// The SHA-256 of the take's file as its artifact row names it; absent when the take names no
// artifact row or no regular file, or the file cannot be read.
std::optional<std::string> take_file_sha256(
    const Json& take, const std::map<std::string, std::string>& artifact_paths) {
  // A take without an artifact yields a null value here, which fails the object test and counts as
  // having no file.
  const Json artifact = take.value("artifact", Json());
  if (!artifact.is_object() || !artifact.contains("id") || !artifact["id"].is_string()) {
    return std::nullopt;
  }
  const auto row = artifact_paths.find(artifact["id"].get<std::string>());
  if (row == artifact_paths.end()) return std::nullopt;
  const std::filesystem::path path = paths::expand_user(row->second);
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined is treated like a
  // missing file.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  try {
    return digest::sha256_file_hex(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Artifact id -> stored path of the takes' artifact rows, read in one statement.
std::map<std::string, std::string> artifact_paths_of(persistence::StateStore& store,
                                                     const std::map<std::string, Json>& takes) {
  std::map<std::string, std::string> found;
  if (takes.empty()) return found;
  // The ids travel as one JSON array, such as ["a","b"], which json_each expands into rows. The
  // statement therefore has one placeholder for any number of takes. An id without an artifact row
  // is simply absent from the map.
  Json ids = Json::array();
  for (const auto& [cue, take] : takes) {
    const Json artifact = take.value("artifact", Json());
    if (artifact.is_object() && artifact.contains("id") && artifact["id"].is_string()) {
      ids.push_back(artifact["id"]);
    }
  }
  store.ensure_schema();
  auto scope = store._connect();
  for (const auto& row :
       scope.connection()
           .execute("SELECT id, path FROM artifacts WHERE id IN (SELECT value FROM json_each(?))",
                    {ids.dump()})
           .fetchall()) {
    found.emplace(row.text("id"), row.text("path"));
  }
  scope.close();
  return found;
}

// Runs `work` and records any failure on the job.
template <class Work>
void on_job(const std::string& job_id, Work&& work) {
  try {
    work();
  } catch (...) {
    // Recording the error can fail as well. A standard exception from it is logged here, so it
    // does not escape into the code that started the job.
    try {
      service::update_job_error(job_id, std::current_exception());
    } catch (const std::exception& error) {
      log::get()->error("dialogue.job_error_unrecorded job_id={} error={}", job_id, error.what());
    }
  }
}

}  // namespace

std::string cue_fingerprint(const schemas::SpeechSegmentRequest& request,
                            const schemas::SpeechSegmentItem& item,
                            const adapters::TTSAdapter& adapter) {
  return speech_recycle::segment_fingerprint(
      speech_common::speech_segments_item_payload(request, item), adapter);
}

// Each cue of the request ends up either in the takes or with one issue, the first that applies:
// "unselected", "stale" when its fingerprint differs, or "missing" when its audio cannot be
// confirmed. Issues follow the order of the cues.
std::pair<TakeMap, std::vector<TakeIssue>> compatible_takes(DialogueRepository& repo,
                                                            const std::string& project_id,
                                                            const DialogueContent& content,
                                                            const adapters::TTSAdapter& adapter) {
  const auto selected = repo.selected(project_id);
  const auto artifact_paths = artifact_paths_of(repo.store(), selected);
  // The files are hashed on a helper thread beside the fingerprint work, the calling thread
  // taking its share of the files after that; a take is compatible exactly when verified_reuse
  // would hand its audio back.
  std::vector<std::pair<std::string, const Json*>> selection;
  // Holds pointers into selected, which must stay alive and unchanged while both threads read
  // through them.
  for (const auto& [cue_id, take] : selected) selection.emplace_back(cue_id, &take);
  // Sized in full before the thread starts. Each thread writes only its own range of elements and
  // the vector never grows, so no lock is needed.
  std::vector<std::optional<std::string>> file_digests(selection.size());
  // Integer division: of 7 files the helper hashes the first 4 and the calling thread the other 3.
  // A single file gives a share of 0 and is hashed by the calling thread.
  const std::size_t helper_share = selection.size() * 2 / 3;
  // The body is noexcept, so an exception leaving it would end the process; that is why everything
  // is caught inside.
  threads::NamedThread hasher("ondara-dlg-hash", [&]() noexcept {
    try {
      for (std::size_t i = 0; i < helper_share; ++i) {
        file_digests[i] = take_file_sha256(*selection[i].second, artifact_paths);
      }
    } catch (...) {
      // A file left unhashed reads as missing audio.
    }
  });
  const auto request = content.speech_request();
  std::vector<std::optional<std::string>> fingerprints;
  // An exception is held back until the helper has been joined, because the helper still uses
  // local variables that unwinding would destroy.
  std::exception_ptr failure;
  try {
    for (const auto& item : request.items) {
      const auto found = selected.find(item.id.value_or(""));
      // An unselected cue gets an empty entry, which keeps the list in step with request.items for
      // the lookup by index below.
      fingerprints.push_back(found == selected.end()
                                 ? std::nullopt
                                 : std::optional(cue_fingerprint(request, item, adapter)));
    }
    for (std::size_t i = helper_share; i < selection.size(); ++i) {
      file_digests[i] = take_file_sha256(*selection[i].second, artifact_paths);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The helper's hashes may be read only after this point.
  hasher.join();
  if (failure) std::rethrow_exception(failure);
  std::map<std::string, std::optional<std::string>> digests;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    digests[selection[i].first] = std::move(file_digests[i]);
  }
  TakeMap takes;
  std::vector<TakeIssue> issues;
  for (std::size_t index = 0; index < request.items.size(); ++index) {
    const std::string cue_id = request.items[index].id.value_or("");
    const auto found = selected.find(cue_id);
    if (found == selected.end()) {
      issues.push_back({cue_id, "unselected"});
      continue;
    }
    // The dereference relies on the check above: a cue found in selected always had its
    // fingerprint computed.
    if (found->second.value("generation_fingerprint", std::string()) != *fingerprints[index]) {
      issues.push_back({cue_id, "stale"});
      continue;
    }
    const auto& digest = digests[cue_id];
    // Also covers a file that exists but whose bytes no longer match the hash stored with the
    // take.
    if (!digest || *digest != found->second.value("audio_sha256", std::string())) {
      issues.push_back({cue_id, "missing"});
      continue;
    }
    takes.emplace(cue_id, found->second);
  }
  return {std::move(takes), std::move(issues)};
}

// The dialogue_worker wrapper is applied inside on_job, so a failure raised by the wrapper itself
// is recorded on the job as well.
void run_project_generation(DialogueRepository& repo, const Json& record,
                            const schemas::SpeechSegmentRequest& request,
                            std::shared_ptr<adapters::TTSAdapter> adapter, const TakeMap& reusable,
                            const std::optional<std::string>& request_id) {
  const std::string job_id = text_of(record, "job_id");
  on_job(job_id,
         [&] { dialogue_worker(generate)(repo, record, request, adapter, reusable, request_id); });
}

// Failures reach the job the same way as for generation, including the error for a take whose
// audio is unavailable.
void run_project_export(DialogueRepository& repo, const Json& record,
                        const DialogueContent& content, const std::vector<Json>& takes,
                        const std::string& format) {
  const std::string job_id = text_of(record, "job_id");
  on_job(job_id, [&] { dialogue_worker(export_takes)(repo, record, content, takes, format); });
}

}  // namespace ondara::sidecar::dialogues
