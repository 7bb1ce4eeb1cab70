/*
 * Answers the HTTP requests on stored dialogue projects: a handler parses the body or query, works
 * on a DialogueRepository and returns its JSON. Generate, select and export first look up their
 * idempotency key together with a fingerprint of the request, so a repeat gets the earlier answer
 * before any revision is compared. After that they load the project through content_for, compare
 * revisions with check_snapshot and match stored takes against the current cues. Generate and
 * export then start a run in the repository, and only a newly created run is announced and handed
 * to the task pool, where the worker opens a repository of its own.
 */
#include "ondara_sidecar/routes/dialogues.hpp"

#include <charconv>
#include <limits>
#include <set>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/dialogues/deletion.hpp"
#include "ondara_sidecar/dialogues/execution.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_recycle.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/task_pool.hpp"

namespace ondara::sidecar::routes {
namespace {

using dialogues::DialogueRepository;
using dialogues::Json;

constexpr const char* kBase = "/v1/dialogue-projects";

using http::refuse_input;

// Returns nothing when the parameter is absent, so the caller can choose the default; a parameter
// that is there but empty is refused instead. Both bounds are inclusive, and an empty maximum
// leaves the upper end open.
std::optional<std::int64_t> integer_query(const http::Request& request, const char* name,
                                          std::int64_t minimum,
                                          std::optional<std::int64_t> maximum) {
  const auto text = request.query_param(name);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that is not part of the number and still reports
  // success. For "12a" it yields 12 with end on the "a", so only this test refuses the text.
  const bool whole = end == text->data() + text->size();
  // An integer past 64 bits is taken at its bound (an offset past every end).
  if (!text->empty() && error == std::errc::result_out_of_range && whole) {
    // from_chars leaves value untouched on overflow, so the bound has to be set by hand. The range
    // checks below then apply as usual: a 20-digit limit still fails its maximum, while a 20-digit
    // offset, which has none, passes as 2^63-1.
    value = text->front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max();
  } else if (text->empty() || error != std::errc() || !whole) {
    refuse_input("query", name, "Input should be a valid integer", "int_parsing");
  }
  if (value < minimum) {
    refuse_input("query", name,
                 "Input should be greater than or equal to " + std::to_string(minimum),
                 "greater_than_equal");
  }
  if (maximum && value > *maximum) {
    refuse_input("query", name, "Input should be less than or equal to " + std::to_string(*maximum),
                 "less_than_equal");
  }
  return value;
}

// One window of a listing: at most limit entries, starting at the zero-based offset.
struct Page {
  std::int64_t limit;
  std::int64_t offset;
};

// Only a limit sent by the client is held to 1..maximum. The fallback is used as given, so callers
// must pass one that lies within the maximum themselves.
Page dialogue_page_query(const http::Request& request, std::int64_t fallback,
                         std::int64_t maximum) {
  const auto limit = integer_query(request, "limit", 1, maximum);
  const auto offset = integer_query(request, "offset", 0, std::nullopt);
  return {limit.value_or(fallback), offset.value_or(0)};
}

// {"project_id": id} followed by the body's fields without its key.
std::string fingerprint_of(const std::string& project_id, const Json& dump) {
  // The project id is part of the input, so the same body sent to two projects is fingerprinted as
  // two different requests. A body member also called "project_id" would replace it in the loop
  // below.
  Json input = {{"project_id", project_id}};
  for (const auto& [key, value] : dump.items()) input[key] = value;
  return repeat_guard::request_fingerprint(input);
}

// Builds the adapter set from the configuration current at this call. The returned shared pointer
// keeps the chosen adapter alive after the local set is gone.
std::shared_ptr<adapters::TTSAdapter> adapter_for(
    const speech_common::SpeechRouteDependencies& deps, const std::string& model) {
  const auto config = deps.current_config();
  const auto adapters = deps.current_tts_adapters(config);
  return speech_common::tts_adapter_for_model(*adapters, model);
}

// A job whose work the pool no longer takes (the engine is shutting down) fails at once.
void fail_unqueued(const std::string& job_id) {
  // The error is recorded on the job and not thrown, so the handlers still answer 202 with the run
  // as it was created. The client learns of the failure when it looks at the job.
  service::update_job_error(
      job_id, std::make_exception_ptr(OndaraError({.code = "job_interrupted",
                                                   .message = "The engine is shutting down.",
                                                   .status_code = 503,
                                                   .retryable = true})));
}

// Without a status the active projects are listed; any word other than the two accepted ones is
// refused before the store is read.
http::Response list_projects(http::Request& request) {
  const auto status = request.query_param("status").value_or("active");
  if (status != "active" && status != "trashed") {
    refuse_input("query", "status", "Input should be 'active' or 'trashed'", "literal_error");
  }
  const auto page = dialogue_page_query(request, 50, 100);
  return http::Response::json(
      {{"data", repository().list_projects(status, page.limit, page.offset)}});
}

http::Response create_project(http::Request& request) {
  const auto body = dialogues::CreateDialogue::from_json(request.json_body());
  // The audit context gets the title and the number of cues, not the text of the script. It is set
  // after parsing, so a body that was refused leaves no context behind.
  audit::set_audit_context(request, "audio.dialogue.project.create",
                           Json{{"title", body.title}, {"cues", body.cues.size()}});
  return http::Response::json(repository().create(body));
}

http::Response get_project(http::Request& request) {
  const auto page = dialogue_page_query(request, 50, 200);
  const auto revision = integer_query(request, "revision", 1, std::nullopt);
  // The offset comes before the limit here, while list_projects takes the limit first. Both are
  // 64-bit integers, so a swapped pair would compile and page wrongly. The cue id and the revision
  // stay empty when the client did not send them.
  return http::Response::json(repository().get(request.path_param("project_id"), page.offset,
                                               page.limit, request.query_param("cue_id"),
                                               revision));
}

http::Response update_project(http::Request& request) {
  const auto body = dialogues::UpdateDialogue::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  audit::set_audit_context(request, "audio.dialogue.project.update",
                           Json{{"project_id", project_id}});
  // The type of the body picks the overload of edit: UpdateDialogue here, EditCue in edit_cue.
  return http::Response::json(repository().edit(project_id, body));
}

http::Response permanently_delete_project(http::Request& request) {
  // The body is parsed before the repository is opened, so a malformed one deletes nothing.
  const auto body = dialogues::Mutation::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  audit::set_audit_context(request, "audio.dialogue.project.delete",
                           Json{{"project_id", project_id}});
  auto repo = repository();
  return http::Response::json(dialogues::delete_project(repo, project_id, body));
}

http::Response edit_cue(http::Request& request) {
  const auto body = dialogues::EditCue::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  audit::set_audit_context(
      request, "audio.dialogue.project.edit",
      Json{{"project_id", project_id}, {"cue_id", body.cue_id}, {"operation", body.operation}});
  return http::Response::json(repository().edit(project_id, body));
}

// Every check that can refuse the request stands before repo.start, so a refused request creates
// no run. The synthesis itself happens in the worker, and the answer is only the run's record.
http::Response generate_project(http::Request& request,
                                const speech_common::SpeechRouteDependencies& deps) {
  const auto body = dialogues::GenerateDialogue::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  auto repo = repository();
  // The key is left out of the fingerprint because it is passed beside it: the key names the
  // submission, the fingerprint says what was asked for.
  const std::string fingerprint = fingerprint_of(project_id, body.to_json({"idempotency_key"}));
  // This has to come before check_snapshot. Say a request for revision 3 was accepted and the
  // project has since moved to revision 4: its retry must still get the first run back, not a
  // revision conflict.
  if (auto previous = repo.submission("generate", body.idempotency_key, fingerprint)) {
    return http::Response::json(*previous, 202);
  }
  auto [record, content] = content_for(repo, project_id);
  // Only the script's revision is compared, as the body's selection revision is not consulted
  // here; the run below records the selection revision of the loaded record.
  check_snapshot(record, body.expected_revision);
  auto speech = content.speech_request();
  std::set<std::string> cue_ids;
  // Only membership is tested, so an id given twice passes, but a single unknown id refuses the
  // whole request.
  for (const auto& cue : content.cues) cue_ids.insert(cue.id);
  for (const auto& id : body.regenerate_cue_ids) {
    if (!cue_ids.contains(id)) {
      throw OndaraError({.code = "cue_not_found",
                         .message = "Regenerate ids must reference current cues.",
                         .status_code = 404});
    }
  }
  speech.regenerate_item_ids = body.regenerate_cue_ids;
  const auto config = deps.current_config();
  const auto adapters = deps.current_tts_adapters(config);
  const auto adapter = speech_common::tts_adapter_for_model(*adapters, speech.model);
  // Each cue is checked as a speech request of its own while the client is still waiting, so that
  // a refusal reaches it directly instead of turning up later as a failed job.
  for (const auto& item : speech.items) {
    service::validate_speech_request(speech_common::speech_segments_item_payload(speech, item),
                                     deps.current_speech_model_ids(config),
                                     deps.current_voices_by_model(config),
                                     deps.current_model_refs_by_model(config));
  }
  // Asked before the run is started, so that a refusal at this point leaves no job without a
  // worker.
  runtime_latch::ensure_mlx_available_for_async_job(
      std::string(speech_common::SPEECH_GENERATION_TASK), "tts.speech");
  // The issues in the second half of the pair are dropped on purpose: cues with missing or stale
  // audio are what generation is there to fill. Export treats the same issues as a refusal.
  auto reusable = dialogues::compatible_takes(repo, project_id, content, *adapter).first;
  const auto [run, created] =
      repo.start(project_id, {.revision = body.expected_revision,
                              .selection_revision = record.value("selection_revision", 0),
                              .key = body.idempotency_key,
                              .fingerprint = fingerprint,
                              .operation = "generate",
                              .payload = content.to_json()});
  const std::string job_id = run.value("job_id", std::string());
  audit::set_audit_context(request, dialogues::GENERATION_TASK,
                           Json{{"project_id", project_id}, {"job_id", job_id}});
  // A run that was not created by this call has already been dealt with by the request that made
  // it. Announcing or queueing it again would do its work twice, so it is only returned.
  if (created) {
    jobs::default_job_manager().announce_created(job_id);
    // The worker may start after this handler has returned, so everything it needs is captured by
    // value. The shared adapter pointer keeps the adapter alive until the task is done, and the
    // request id is copied out of the request.
    const bool queued = support::default_task_pool().submit(
        [run = run, speech = std::move(speech), adapter, reusable = std::move(reusable),
         request_id = request.state.request_id] {
          // The handler's repository is a local that may be gone by now, so the worker opens its
          // own.
          auto worker_repo = repository();
          dialogues::run_project_generation(worker_repo, run, speech, adapter, reusable,
                                            request_id);
        });
    if (!queued) fail_unqueued(job_id);
  }
  return http::Response::json(run, 202);
}

// Selected and compatible are independent. A take chosen before its cue was edited can be listed
// as selected and yet not compatible, because its audio no longer fits the current fingerprint.
Json take_entry(const Json& take, const std::string& fingerprint,
                const std::optional<std::string>& selected_id) {
  const std::string take_id = take.value("take_id", std::string());
  return {{"id", take_id},
          {"artifact", take.value("artifact", Json(nullptr))},
          {"compatible", speech_recycle::verified_reuse(take, fingerprint).has_value()},
          {"selected", selected_id.has_value() && *selected_id == take_id}};
}

http::Response list_takes(http::Request& request,
                          const speech_common::SpeechRouteDependencies& deps) {
  const auto page = dialogue_page_query(request, 20, 100);
  const std::string project_id = request.path_param("project_id");
  const std::string cue_id = request.path_param("cue_id");
  auto repo = repository();
  const auto [record, content] = content_for(repo, project_id);
  const auto speech = content.speech_request();
  // Points into speech.items, so speech must stay in place and unchanged for as long as item is
  // used.
  const schemas::SpeechSegmentItem* item = nullptr;
  for (const auto& candidate : speech.items) {
    if (candidate.id == cue_id) {
      item = &candidate;
      break;
    }
  }
  if (item == nullptr) {
    throw OndaraError({.code = "cue_not_found", .message = "Cue not found.", .status_code = 404});
  }
  const auto adapter = adapter_for(deps, speech.model);
  // All takes listed belong to this one cue, so the fingerprint is computed once and compared with
  // each of them.
  const std::string fingerprint = dialogues::cue_fingerprint(speech, *item, *adapter);
  const auto takes = repo.takes(project_id, cue_id);
  const auto selections = repo.selected(project_id);
  std::optional<std::string> selected_id;
  // A cue without a selection leaves selected_id empty, and then no entry is marked as selected.
  if (const auto found = selections.find(cue_id); found != selections.end()) {
    selected_id = found->second.value("take_id", std::string());
  }
  Json data = Json::array();
  // Signed like the page's offset and limit, so the comparisons below do not mix signed and
  // unsigned values.
  const auto total = static_cast<std::int64_t>(takes.size());
  // Compared without sums: an offset near 2^63 would overflow one.
  for (std::int64_t i = page.offset; i < total && i - page.offset < page.limit; ++i) {
    data.push_back(take_entry(takes[static_cast<std::size_t>(i)], fingerprint, selected_id));
  }
  // With 25 takes and a limit of 20, offset 0 has more because 20 < 25, and offset 20 has not
  // because 20 < 5 fails. For an offset past the end the first test already settles it.
  return http::Response::json(
      {{"project_id", project_id},
       {"revision", record.value("revision", Json(0))},
       {"selection_revision", record.value("selection_revision", Json(0))},
       {"data", std::move(data)},
       {"has_more", page.offset < total && page.limit < total - page.offset}});
}

// Unlike generate and export, a selection is finished within the request, so both a first call and
// a repeat answer with the default status and not 202.
http::Response select_take(http::Request& request,
                           const speech_common::SpeechRouteDependencies& deps) {
  const auto body = dialogues::SelectDialogueTake::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  auto repo = repository();
  const std::string fingerprint = fingerprint_of(project_id, body.to_json({"idempotency_key"}));
  if (auto previous = repo.submission("select", body.idempotency_key, fingerprint)) {
    return http::Response::json(*previous);
  }
  const auto [record, content] = content_for(repo, project_id);
  // Both revisions must match: the choice depends on the script as the client saw it and on the
  // selections it saw.
  check_snapshot(record, body.expected_revision, body.expected_selection_revision);
  const auto speech = content.speech_request();
  const schemas::SpeechSegmentItem* item = nullptr;
  for (const auto& candidate : speech.items) {
    if (candidate.id == body.cue_id) {
      item = &candidate;
      break;
    }
  }
  // Holds a copy, so the take outlives the list that the loop below walks through.
  std::optional<Json> take;
  for (const auto& candidate : repo.takes(project_id, body.cue_id)) {
    if (candidate.value("take_id", std::string()) == body.take_id) {
      take = candidate;
      break;
    }
  }
  const auto adapter = adapter_for(deps, speech.model);
  // The order of the tests matters: item and take are dereferenced in the last one, which runs
  // only when both were found. A missing cue therefore ends in this 409, not in the 404 that
  // list_takes gives.
  if (item == nullptr || !take ||
      !speech_recycle::verified_reuse(*take, dialogues::cue_fingerprint(speech, *item, *adapter))) {
    throw OndaraError({.code = "take_incompatible",
                       .message = "Take does not match the current cue or audio is unavailable.",
                       .status_code = 409});
  }
  audit::set_audit_context(
      request, "audio.dialogue.project.select",
      Json{{"project_id", project_id}, {"cue_id", body.cue_id}, {"take_id", body.take_id}});
  // The key and fingerprint go in with the selection, the same pair that the submission lookup
  // above asks for when the request is repeated.
  return http::Response::json(
      repo.select(project_id, {.revision = body.expected_revision,
                               .selection_revision = body.expected_selection_revision,
                               .cue_id = body.cue_id,
                               .take_id = body.take_id,
                               .key = body.idempotency_key,
                               .fingerprint = fingerprint}));
}

// Export makes no audio of its own: it needs a usable, selected take for each cue and refuses the
// project as a whole otherwise.
http::Response export_project(http::Request& request,
                              const speech_common::SpeechRouteDependencies& deps) {
  const auto body = dialogues::ExportDialogue::from_json(request.json_body());
  const std::string project_id = request.path_param("project_id");
  auto repo = repository();
  const std::string fingerprint = fingerprint_of(project_id, body.to_json({"idempotency_key"}));
  if (auto previous = repo.submission("export", body.idempotency_key, fingerprint)) {
    return http::Response::json(*previous, 202);
  }
  auto [record, content] = content_for(repo, project_id);
  check_snapshot(record, body.expected_revision, body.expected_selection_revision);
  const auto adapter = adapter_for(deps, content.speech_request().model);
  auto [takes, issues] = dialogues::compatible_takes(repo, project_id, content, *adapter);
  // The takes.at lookup further down relies on this refusal, since it throws for a cue that has no
  // entry.
  if (!issues.empty()) {
    throw OndaraError(
        {.code = "dialogue_not_ready",
         .message = "Project has missing, stale or unselected audio.",
         .status_code = 409,
         .suggestion = "Generate affected cues or select compatible takes before exporting."});
  }
  const auto [job, created] =
      repo.start(project_id, {.revision = body.expected_revision,
                              .selection_revision = body.expected_selection_revision,
                              .key = body.idempotency_key,
                              .fingerprint = fingerprint,
                              .operation = "export",
                              .payload = Json::object()});
  const std::string job_id = job.value("job_id", std::string());
  audit::set_audit_context(request, dialogues::EXPORT_TASK,
                           Json{{"project_id", project_id}, {"job_id", job_id}});
  if (created) {
    jobs::default_job_manager().announce_created(job_id);
    std::vector<Json> ordered;
    // The takes are looked up by cue id, so this loop puts them into script order. It must run
    // before content is moved into the task below.
    for (const auto& cue : content.cues) ordered.push_back(takes.at(cue.id));
    const bool queued =
        support::default_task_pool().submit([job = job, content = std::move(content),
                                             ordered = std::move(ordered), format = body.format] {
          // As in generate_project, the worker cannot use the handler's repository.
          auto worker_repo = repository();
          dialogues::run_project_export(worker_repo, job, content, ordered, format);
        });
    if (!queued) fail_unqueued(job_id);
  }
  return http::Response::json(job, 202);
}

}  // namespace

DialogueRepository repository() {
  return DialogueRepository(persistence::get_default_state_store());
}

// The full record is returned beside the parsed content because the content carries no revisions,
// and callers need those for check_snapshot and for their answers.
std::pair<Json, dialogues::DialogueContent> content_for(DialogueRepository& repo,
                                                        const std::string& project_id) {
  // Stands outside the try block, so an error from the lookup itself, such as one for an unknown
  // project, reaches the client unchanged.
  Json record = repo.get(project_id, 0, 200);
  Json cues = Json::array();
  for (const auto& cue : record.value("cues", Json::array())) {
    // The selection is removed from a copy, so the record handed back to the caller still has it.
    Json copy = cue;
    copy.erase("selected_take_id");
    cues.push_back(std::move(copy));
  }
  // Only the script's own members are passed on, and a missing one becomes an empty value. They
  // are copies, so the record can be moved into the result below.
  const Json mapping = {{"title", record.value("title", Json(""))},
                        {"roles", record.value("roles", Json::array())},
                        {"settings", record.value("settings", Json::object())},
                        {"cues", std::move(cues)}};
  try {
    return {std::move(record), dialogues::DialogueContent::from_json(mapping)};
  } catch (const OndaraError&) {
    // Stored data that does not parse is not the client's mistake, so the parser's own error, with
    // whatever status it carries, is replaced by a 500.
    throw OndaraError({.code = "dialogue_project_unreadable",
                       .message = "The stored dialogue project could not be read.",
                       .status_code = 500});
  }
}

void check_snapshot(const Json& record, std::int64_t revision,
                    std::optional<std::int64_t> selection_revision) {
  dialogues::check_revisions(record, revision, selection_revision);
}

// The handlers that need speech adapters capture a copy of the shared dependencies, which keeps
// them alive as long as the routes. The others are plain functions.
void register_dialogue_routes(http::Application& app,
                              const speech_common::SharedSpeechRouteDependencies& deps) {
  const std::string base = kBase;
  const std::string project = base + "/{project_id}";
  app.get(base, list_projects);
  app.post(base, create_project);
  app.get(project, get_project);
  app.patch(project, update_project);
  app.del(project, permanently_delete_project);
  app.post(project + "/cues", edit_cue);
  app.post(project + "/generate",
           [deps](http::Request& request) { return generate_project(request, *deps); });
  app.get(project + "/cues/{cue_id}/takes",
          [deps](http::Request& request) { return list_takes(request, *deps); });
  app.post(project + "/selection",
           [deps](http::Request& request) { return select_take(request, *deps); });
  app.post(project + "/export",
           [deps](http::Request& request) { return export_project(request, *deps); });
}

}  // namespace ondara::sidecar::routes
