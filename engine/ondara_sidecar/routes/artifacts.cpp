#include "ondara_sidecar/routes/artifacts.hpp"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifact_delivery.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/transcription/artifact_intake.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The last named component of a stored path; the id when the path names none.
std::string display_name_of(const persistence::PersistedArtifactRecord& record) {
  std::string last;
  for (const auto& part : std::filesystem::path(record.path)) {
    const std::string name = part.string();
    if (!name.empty() && name != "." && name != "/") last = name;
  }
  return last.empty() ? record.id : last;
}

// The row as the app reads it; the sample rate comes from the file's WAV header, as the row has
// none, and only a managed file is looked at.
http::Response artifact_record(http::Request& request) {
  const std::string artifact_id = request.path_param("artifact_id");
  const auto record = persistence::get_default_state_store().get_artifact(artifact_id);
  if (!record) throw artifacts::artifact_not_found(artifact_id);
  const auto file = artifacts::managed_file(record->path);
  ordered_json body = {{"id", record->id},
                       {"object", "artifact"},
                       {"path", record->path},
                       {"display_name", display_name_of(*record)}};
  if (!record->media_type.empty()) body["media_type"] = record->media_type;
  body["size"] = record->size_bytes;
  if (record->duration_seconds) body["duration"] = *record->duration_seconds;
  if (file) {
    if (const auto rate = artifacts::detail::_wav_sample_rate(*file)) body["sample_rate"] = *rate;
  }
  if (!record->created_at.empty()) body["created_at"] = record->created_at;
  if (record->originating_job_id) body["originating_job_id"] = *record->originating_job_id;
  body["exists"] = file.has_value();
  return http::Response::json(body);
}

OndaraError in_use(const std::string& artifact_id, const std::string& holder) {
  OndaraErrorArgs args;
  args.code = "artifact_in_use";
  args.message = "Artifact '" + artifact_id + "' is still used by " + holder + ".";
  args.status_code = 409;
  args.retryable = false;
  args.suggestion = "Remove it from what uses it, or let that job finish, then delete it again.";
  args.fallback_capability = "artifact.delete";
  return OndaraError(std::move(args));
}

OndaraError not_removed(const std::string& artifact_id) {
  OndaraErrorArgs args;
  args.code = "artifact_not_removed";
  args.message = "Artifact '" + artifact_id + "' could not be removed.";
  args.type = "server_error";
  args.status_code = 409;
  args.retryable = false;
  args.suggestion = "Check the folder and permissions of the artifact's file, then try again.";
  args.fallback_capability = "artifact.delete";
  return OndaraError(std::move(args));
}

// Removes the artifact's file and row unless an active job, a voice or a project still uses
// it; finished jobs and history entries that name it keep their record without the file. A
// file the remover may not touch (outside the managed folders, or not a plain file there) is
// left as it is while the row goes.
http::Response delete_artifact(http::Request& request) {
  const std::string artifact_id = request.path_param("artifact_id");
  auto& store = persistence::get_default_state_store();
  std::lock_guard guard(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  artifacts::ReadOptions read;
  read.fallback_capability = "artifact.delete";
  const auto record = store.get_artifact(artifact_id);
  if (!record) throw artifacts::artifact_not_found(artifact_id, read);
  artifact_cleanup::RetentionOptions options;
  options.finished_jobs_hold = false;
  if (const auto holder = artifact_cleanup::artifact_holder(store, *record, options)) {
    throw in_use(artifact_id, *holder);
  }
  artifact_cleanup::delete_artifact_candidates(store, {artifact_id}, {}, options);
  if (store.get_artifact(artifact_id)) {
    if (artifacts::managed_file(record->path)) throw not_removed(artifact_id);
    store.delete_artifacts({artifact_id});
  }
  return http::Response::json({{"id", artifact_id}, {"object", "artifact"}, {"deleted", true}});
}

http::Response artifact_content(http::Request& request) {
  return artifact_delivery::artifact_delivery_response(request.path_param("artifact_id"),
                                                       request.method == "HEAD");
}

http::Response import_artifact(http::Request& request) {
  const auto staging =
      request.app ? request.app->state<scribe_stage::ScribeStage>("scribe_stage") : nullptr;
  if (!staging) throw std::logic_error("The application has no transcription staging.");
  return http::Response::json(artifact_intake::import_media(request, *staging));
}

}  // namespace

void register_artifact_routes(http::Application& app) {
  app.get("/v1/artifacts/{artifact_id}/content", artifact_content);
  app.post("/v1/artifacts/import", import_artifact);
  app.get("/v1/artifacts/{artifact_id}", artifact_record);
  app.del("/v1/artifacts/{artifact_id}", delete_artifact);
}

}  // namespace ondara::sidecar::routes
