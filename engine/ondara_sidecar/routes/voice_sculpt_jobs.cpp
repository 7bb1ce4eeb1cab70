/*
 * Turns a voice design request into a background job, saves a finished candidate as a library
 * voice, and answers lookups of a single voice. A design request passes repeat detection, the
 * model checks, dispatcher admission and job creation in that order, and is answered with 202 and
 * the job's state while the work itself is left to schedule_inference. Saving and lookup finish
 * within the request and read the voice list through current_voices each time. Refusals made here
 * leave as OndaraError with a code and a status.
 */
#include "ondara_sidecar/routes/voice_sculpt_jobs.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_design/voice_sculpts.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// find_submission and create_submission must be given the same task text, or a replay would not be
// matched with the job it repeats; the audit context uses it too.
constexpr const char* kDesignTask = "tts.voice_design";

OndaraError route_error(std::string code, std::string message, int status,
                        std::string suggestion = "") {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = status,
                      .suggestion = std::move(suggestion)});
}

// A model that is not in the registry arrives as null and counts as unable to design, so the
// result of find_entry can be passed in unchecked.
bool designs_voices(const registry::RegistryEntry* entry) {
  return entry != nullptr && std::find(entry->capability_tags.begin(), entry->capability_tags.end(),
                                       "voice_design") != entry->capability_tags.end();
}

using model_dispatch::dispatcher_of;

http::Response design_voice(http::Application& app, http::Request& request,
                            const app_providers::CurrentConfig& current_config,
                            const app_providers::CurrentTTSAdapters& current_tts_adapters) {
  const auto payload = schemas::VoiceDesignJobRequest::from_json(request.json_body());
  audit::set_audit_context(
      request, kDesignTask,
      ordered_json{{"candidate_count", payload.candidate_count},
                   {"sample_chars", field_reader::code_point_count(payload.sample_text)},
                   {"model", payload.origin_model_id},
                   {"language", payload.language ? ordered_json(*payload.language) : nullptr}});
  // Key and fingerprint travel as a pair into both the lookup and the creation below, so both
  // calls speak of the same submission.
  const std::string fingerprint =
      repeat_guard::request_fingerprint(payload.to_json({"idempotency_key"}));
  auto& manager = jobs::default_job_manager();
  // A replay answers before any model check, so it outlives a model's removal.
  if (const auto job = manager.find_submission(kDesignTask, payload.idempotency_key, fingerprint)) {
    return http::Response::json(job->to_json(), 202);
  }
  const registry::RegistryEntry* entry = registry::find_entry(payload.origin_model_id);
  const auto adapters = current_tts_adapters(current_config());
  const auto found = adapters->find(payload.origin_model_id);
  // The order of the two checks decides the answer: an unregistered model or one without the
  // voice_design tag gets 400 even when it has no adapter, and 503 is left for a model that can
  // design but has no adapter at present.
  if (!designs_voices(entry)) {
    throw route_error("voice_design_unsupported", "Model does not support voice design.", 400,
                      "Choose a model with the voice_design capability from /v1/models.");
  }
  if (found == adapters->end()) {
    throw route_error("model_unavailable", "Voice design model is not ready.", 503,
                      "Prepare the design model in Model Library.");
  }
  // A shared copy, so the adapter stays alive for the job after the adapter map and this request
  // are gone.
  const std::shared_ptr<adapters::TTSAdapter> adapter = found->second;
  auto& dispatcher = dispatcher_of(app);
  auto background_tasks = dispatcher.background_tasks();
  // Held until the function returns, so it spans both creation and scheduling. It is taken before
  // create_submission so that a failure here leaves no job behind that nobody schedules.
  const auto admission = dispatcher.admission();
  const auto [job, created] =
      manager.create_submission(kDesignTask, kDesignTask, payload.idempotency_key, fingerprint);
  // `created` is false when the manager hands back an existing job, as when two equal submissions
  // both got past the lookup above. Scheduling only for the creator keeps one job from being run
  // twice.
  if (created) {
    // The task captures by value because it may run after this function has returned.
    model_dispatch::schedule_inference(
        app, background_tasks, job.id, [job_id = job.id, adapter, payload] {
          voice_sculpts::run_voice_design_job(job_id, *adapter, payload);
        });
  }
  return http::Response::json(job.to_json(), 202);
}

// The text form of a voice's display name (None, True, ['a'] for values that are no text), as the
// library's own name check reads it; "" when absent.
std::string display_name_of(const ordered_json& voice) {
  const ordered_json* name = voice_kinds::member(voice, "display_name");
  if (name == nullptr) return "";
  return name->is_string() ? name->get<std::string>() : json_text::py_str(*name);
}

http::Response save_candidate(http::Request& request,
                              const app_providers::CurrentVoices& current_voices) {
  const auto payload = schemas::VoiceDesignCandidateSaveRequest::from_json(request.json_body());
  const std::string candidate_id = request.path_param("candidate_id");
  audit::set_audit_context(request, kDesignTask,
                           ordered_json{{"mode", "save_candidate"},
                                        {"candidate_id", candidate_id},
                                        {"display_name", payload.display_name}});
  // Trimmed, then folded: " NOVA " becomes "nova" and meets a built-in "Nova". A name of blanks
  // alone ends up empty and is refused before the voice list is fetched.
  const std::string wanted = unicode_text::casefold(unicode_text::strip(payload.display_name));
  if (wanted.empty()) throw route_error("invalid_voice_name", "Voice name must be nonempty.", 400);
  for (const ordered_json& voice : current_voices(std::nullopt)) {
    const auto source_type =
        voice_kinds::optional_string(voice_kinds::member(voice, "source_type"));
    // This loop compares with built-in voices only; a clash with a designed or cloned voice is not
    // decided here.
    if (source_type != "factory" && source_type != "preset") continue;
    if (unicode_text::casefold(display_name_of(voice)) == wanted) {
      throw route_error("voice_duplicate_name", "Voice name already exists.", 409);
    }
  }
  // The payload goes on with the name as it was sent; the trimmed and folded form serves the
  // comparison only.
  return http::Response::json(
      voice_kinds::slim_voice_dict(voice_sculpts::save_design_candidate(candidate_id, payload)));
}

http::Response get_voice(http::Request& request,
                         const app_providers::CurrentVoices& current_voices) {
  const std::string voice_id = request.path_param("voice_id");
  for (const ordered_json& voice : current_voices(std::nullopt)) {
    const ordered_json* id = voice_kinds::member(voice, "id");
    // The type test has to come first, since get<std::string>() throws on a JSON value that is no
    // string; a voice with such an id, or with none, is passed over.
    if (id != nullptr && id->is_string() && id->get<std::string>() == voice_id) {
      return http::Response::json(voice_kinds::slim_voice_dict(voice));
    }
  }
  throw route_error("voice_not_found", "Voice not found.", 404);
}

}  // namespace

void register_voice_design_job_routes(http::Application& app,
                                      app_providers::CurrentConfig current_config,
                                      app_providers::CurrentTTSAdapters current_tts_adapters,
                                      app_providers::CurrentVoices current_voices) {
  // `app` is captured by reference and must outlive its routes, while the lookups are copied into
  // the handlers.
  app.post("/v1/jobs/voices/design",
           [&app, current_config, current_tts_adapters](http::Request& request) {
             return design_voice(app, request, current_config, current_tts_adapters);
           });
  app.post(
      "/voices/designs/candidates/{candidate_id}/save",
      [current_voices](http::Request& request) { return save_candidate(request, current_voices); });
  // The read of a single voice is registered here; PATCH and DELETE on the same path are
  // registered in voices.cpp.
  app.get("/voices/{voice_id}",
          [current_voices](http::Request& request) { return get_voice(request, current_voices); });
}

}  // namespace ondara::sidecar::routes
