#include "ondara_sidecar/routes/sketch_routes.hpp"

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

OndaraError draft_error(const std::string& code, int status, std::string message,
                        std::string suggestion, bool retryable = false) {
  return OndaraError({.code = code,
                      .message = std::move(message),
                      .type = "invalid_request_error",
                      .status_code = status,
                      .retryable = retryable,
                      .suggestion = std::move(suggestion)});
}

ordered_json load_draft(const std::string& job_id) {
  const auto record = persistence::get_default_state_store().load_transcript_edit_draft(job_id);
  if (!record) {
    throw draft_error("draft_not_found", 404,
                      "No edit draft exists for transcription job '" + job_id + "'.",
                      "The transcript has no saved edits yet.");
  }
  return {{"object", DRAFT_OBJECT},          {"transcription_job_id", record->transcription_job_id},
          {"revision", record->revision},    {"schema_version", record->schema_version},
          {"payload", record->payload},      {"created_at", record->created_at},
          {"updated_at", record->updated_at}};
}

ordered_json save_draft(const std::string& job_id, const TranscriptDraftUpdateRequest& update) {
  if (_measured_draft_payload_bytes(update.payload) > persistence::MAX_DRAFT_PAYLOAD_BYTES) {
    throw draft_error("draft_payload_too_large", 413,
                      "Draft payload exceeds the " +
                          std::to_string(persistence::MAX_DRAFT_PAYLOAD_BYTES / 1048576) +
                          " MiB limit.",
                      "Reduce the number of pending timeline edits before saving.");
  }
  auto& store = persistence::get_default_state_store();
  const auto job = store.get_job(job_id);
  if (!job) {
    throw draft_error("draft_job_not_found", 404, "Transcription job '" + job_id + "' not found.",
                      "Save edits for an existing transcription job.");
  }
  if (job->task != TRANSCRIPTION_TASK) {
    throw draft_error("draft_job_task_mismatch", 409,
                      "Job '" + job_id + "' is a '" + job->task + "' job, not a transcription job.",
                      "Use the transcription job id from the history entry.");
  }
  if (job->status != "completed") {
    throw draft_error("draft_job_not_completed", 409,
                      "Transcription job '" + job_id + "' is still '" + job->status +
                          "'; edits can only be saved for finished transcriptions.",
                      "Wait for the transcription to finish, then save edits again.", true);
  }
  const auto record =
      store.save_transcript_edit_draft({.transcription_job_id = job_id,
                                        .expected_revision = update.expected_revision,
                                        .schema_version = update.schema_version,
                                        .payload = update.payload});
  return {{"object", DRAFT_OBJECT},
          {"transcription_job_id", record.transcription_job_id},
          {"revision", record.revision},
          {"updated_at", record.updated_at}};
}

ordered_json delete_draft(const std::string& job_id) {
  const std::int64_t removed =
      persistence::get_default_state_store().delete_transcript_edit_drafts({job_id});
  return {{"object", "transcription.edit_draft.deleted"},
          {"transcription_job_id", job_id},
          {"deleted", removed > 0}};
}

}  // namespace

TranscriptDraftUpdateRequest TranscriptDraftUpdateRequest::from_json(const ordered_json& body) {
  using field_reader::FieldReader;
  ordered_json problems = ordered_json::array();
  FieldReader reader(body, ordered_json::array({"body"}), problems);
  TranscriptDraftUpdateRequest update;
  update.expected_revision =
      reader.required_integer("expected_revision", {.min = 0, .max = std::nullopt});
  update.schema_version = reader.required_integer("schema_version", {.min = 1, .max = 999});
  if (reader.is_object() && !body.contains("payload")) {
    problems.push_back(field_reader::problem({"body", "payload"}, "Field required", "missing"));
  } else {
    update.payload = reader.object("payload");
  }
  reader.refuse_unread_members();
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return update;
}

void _validate_draft_job_id(const std::string& job_id) {
  const bool acceptable =
      !unicode_text::strip(job_id).empty() && field_reader::code_point_count(job_id) <= 200 &&
      job_id.find('/') == std::string::npos && job_id != "." && job_id.front() != '.';
  if (!acceptable) {
    throw draft_error("draft_invalid_job_id", 400,
                      "Transcription job id must be a plain identifier without separators.",
                      "Use the job id from the transcription history entry.");
  }
}

std::int64_t _measured_draft_payload_bytes(const ordered_json& payload) {
  json_text::Options options;
  options.sort_keys = true;
  options.ensure_ascii = true;
  return static_cast<std::int64_t>(json_text::dumps(payload, options).size());
}

void register_transcript_draft_routes(http::Application& app) {
  static constexpr char kPath[] = "/v1/transcription-drafts/{job_id}";
  app.get(kPath, [](http::Request& request) {
    const std::string job_id = request.path_param("job_id");
    _validate_draft_job_id(job_id);
    return http::Response::json(load_draft(job_id));
  });
  app.put(kPath, [](http::Request& request) {
    const auto update = TranscriptDraftUpdateRequest::from_json(request.json_body());
    const std::string job_id = request.path_param("job_id");
    _validate_draft_job_id(job_id);
    return http::Response::json(save_draft(job_id, update));
  });
  app.del(kPath, [](http::Request& request) {
    const std::string job_id = request.path_param("job_id");
    _validate_draft_job_id(job_id);
    return http::Response::json(delete_draft(job_id));
  });
}

}  // namespace ondara::sidecar::routes
