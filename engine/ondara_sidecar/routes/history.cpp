/*
 * Serves the history routes: listing, storing, deleting, clearing and purging entries. Each
 * handler reads its query, path or body, and all but the storing one set an audit context
 * themselves before calling the history functions, whose JSON becomes the response. Bad input
 * leaves by exception, so a handler that reaches its history call holds checked values. The
 * handlers keep no state between requests. The two body readers sit outside the unnamed namespace
 * because the header declares them.
 */
#include "ondara_sidecar/routes/history.hpp"

#include <charconv>
#include <set>
#include <string>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/history/history_work.hpp"
#include "ondara_sidecar/http/http_errors.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::routes {
namespace {

using history::Json;

constexpr std::int64_t kHistoryDefaultLimit = 20;
constexpr std::int64_t kHistoryMaxLimit = 100;

// Reports one problem located at ["query", name]. Callers rely on it not returning: they go
// straight on to use the value they have just tested.
[[noreturn]] void refuse_history_query(const char* name, const std::string& message,
                                       const char* type) {
  field_reader::raise_invalid(
      Json::array({field_reader::problem(Json::array({"query", name}), message, type)}));
}

// A missing parameter gives the fallback without a range check, so the fallback must itself lie in
// range. A parameter that is present but empty is an error, not a request for the fallback.
std::int64_t history_integer_param(const http::Request& request, const char* name,
                                   std::int64_t fallback, std::int64_t min,
                                   std::optional<std::int64_t> max) {
  const auto text = request.query_param(name);
  if (!text) return fallback;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character it cannot use, so the end test is what refuses "20x".
  // A number too large for 64 bits sets error and is also reported as int_parsing, while "-5"
  // parses and is left to the minimum check.
  if (text->empty() || error != std::errc() || end != text->data() + text->size()) {
    refuse_history_query(name,
                         "Input should be a valid integer, unable to parse string as an integer",
                         "int_parsing");
  }
  if (value < min) {
    refuse_history_query(name, "Input should be greater than or equal to " + std::to_string(min),
                         "greater_than_equal");
  }
  if (max && value > *max) {
    refuse_history_query(name, "Input should be less than or equal to " + std::to_string(*max),
                         "less_than_equal");
  }
  return value;
}

struct PageQuery {
  std::int64_t limit = kHistoryDefaultLimit;
  std::optional<std::string> cursor;
  std::int64_t offset = 0;
};

// The first bad value throws, so with limit=0 and offset=-1 only the limit is reported. The cursor
// is passed on as sent, and offset has no upper bound.
PageQuery history_page_query(const http::Request& request) {
  PageQuery query;
  query.limit = history_integer_param(request, "limit", kHistoryDefaultLimit, 1, kHistoryMaxLimit);
  query.cursor = request.query_param("cursor");
  query.offset = history_integer_param(request, "offset", 0, 0, std::nullopt);
  return query;
}

using support::optional_text;

http::Response list_speech_generations(http::Request& request) {
  const PageQuery query = history_page_query(request);
  // The check is on the exact text: a missing source_mode means "all", but "Single" is refused,
  // since lowering and stripping come only afterwards.
  const std::string sent = request.query_param("source_mode").value_or("all");
  if (sent != "all" && sent != "single" && sent != "script") {
    refuse_history_query("source_mode", "String should match pattern '^(all|single|script)$'",
                         "string_pattern_mismatch");
  }
  const std::string source_mode = unicode_text::lower(unicode_text::strip(sent));
  // Set only after the query has been accepted; a refused query throws before reaching this.
  audit::set_audit_context(request, "history.list",
                           {{"task_name", "speech_generations"},
                            {"limit", query.limit},
                            {"cursor", support::optional_text(query.cursor)},
                            {"offset", query.offset},
                            {"source_mode", source_mode}});
  // One page spans all the speech generation tasks, whereas list_history asks for a single task.
  const std::set<std::string> tasks(history::SPEECH_GENERATION_TASKS.begin(),
                                    history::SPEECH_GENERATION_TASKS.end());
  return http::Response::json(
      history::history_page(tasks, query.limit, query.cursor, query.offset, source_mode));
}

http::Response persist_speech_generation(http::Request& request) {
  const Json payload = _speech_generation_payload(request);
  return http::Response::json(history::persist_speech_generation_payload(payload, request));
}

// The audit context keeps the task name as sent, and is set before the name is looked up, so a
// request for an unknown task carries it too.
http::Response list_history(http::Request& request) {
  const PageQuery query = history_page_query(request);
  const std::string sent = request.path_param("task_name");
  audit::set_audit_context(request, "history.list",
                           {{"task_name", sent},
                            {"limit", query.limit},
                            {"cursor", support::optional_text(query.cursor)},
                            {"offset", query.offset}});
  const std::string task = history::normalize_task_name(sent);
  // A task name with no job task yields an empty list rather than an error.
  if (!history::job_task_for(task)) {
    return http::Response::json({{"object", "list"}, {"data", Json::array()}});
  }
  return http::Response::json(
      history::history_page({task}, query.limit, query.cursor, query.offset));
}

http::Response delete_history_entry(http::Request& request) {
  const std::string sent = request.path_param("task_name");
  const std::string entry_id = request.path_param("entry_id");
  audit::set_audit_context(request, "history.delete",
                           {{"task_name", sent}, {"entry_id", entry_id}});
  const std::string task = history::normalize_task_name(sent);
  // An unknown task gets an ordinary answer with nothing deleted, naming the normalized task, not
  // the text that was sent.
  if (!history::job_task_for(task)) {
    return http::Response::json(
        {{"deleted", false}, {"deleted_count", 0}, {"task", task}, {"entry_id", entry_id}});
  }
  // artifact_maintenance wraps the delete function and returns a callable, which is run at once
  // with these arguments. clear_history goes through the same wrapper.
  return http::Response::json(
      artifact_cleanup::artifact_maintenance(history::delete_entry)(task, entry_id));
}

http::Response clear_history(http::Request& request) {
  const std::string sent = request.path_param("task_name");
  audit::set_audit_context(request, "history.clear", {{"task_name", sent}});
  const std::string task = history::normalize_task_name(sent);
  if (!history::job_task_for(task)) {
    return http::Response::json(
        {{"deleted_count", 0}, {"task", task}, {"deleted_ids", Json::array()}});
  }
  return http::Response::json(artifact_cleanup::artifact_maintenance(history::clear_entries)(task));
}

http::Response purge_history(http::Request& request) {
  // The stored setting is read only when the body gives no days.
  const std::optional<std::int64_t> sent = _purge_retention_days(request);
  // A sent 0 is a value, not an absence, so it is used as 0 days. The conditional matters:
  // value_or would evaluate the stored setting on every call.
  const std::int64_t days = sent ? *sent : disk_keep_rules::resolved_history_retention_days();
  audit::set_audit_context(request, "history.purge", {{"retention_days", days}});
  Json answer = {{"object", "history.purge_result"}, {"retention_days", days}};
  const Json report = history::purge_expired_history(days);
  // The report's fields join the two above at the top level; a report field with the same name
  // would replace the one set here.
  for (auto it = report.begin(); it != report.end(); ++it) answer[it.key()] = it.value();
  return http::Response::json(answer);
}

}  // namespace

Json _speech_generation_payload(http::Request& request) {
  const auto refuse = [] {
    throw OndaraError(
        OndaraErrorArgs{.code = "history_invalid_payload",
                        .message = "Speech generation history requires a JSON object.",
                        .type = "invalid_request_error",
                        .status_code = 400,
                        .suggestion = "Send a JSON object with the speech generation fields."});
  };
  // The engine's one JSON body rule, nesting bound included: a deeper body would overflow the
  // stack when it is copied or written.
  Json payload;
  // Only a validation error becomes history_invalid_payload; other exceptions pass through
  // unchanged.
  try {
    payload = request.json_body();
  } catch (const http::ValidationError&) {
    refuse();
  }
  // Valid JSON such as [] or null parses but still ends in the same refusal.
  if (!payload.is_object()) refuse();
  return payload;
}

// An empty result means retention_days was absent or null, which tells purge_history to use the
// stored setting. Unlike the payload reader above, this one lets JSON validation errors through as
// they are.
std::optional<std::int64_t> _purge_retention_days(http::Request& request) {
  if (request.body().empty()) {
    field_reader::raise_invalid(
        Json::array({field_reader::problem(Json::array({"body"}), "Field required", "missing")}));
  }
  const Json body = request.json_body();
  Json problems = Json::array();
  field_reader::FieldReader reader(body, Json::array({"body"}), problems);
  // The reader records a bad value in problems instead of throwing, so days must not be used until
  // problems has been found empty.
  const auto days = reader.optional_integer("retention_days",
                                            {.min = 0, .max = disk_keep_rules::MAX_RETENTION_DAYS});
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return days;
}

void register_history_routes(http::Application& app) {
  // This literal path also fits the GET {task_name} pattern below, which would answer without the
  // source_mode filter. The POST purge path has no such overlap, as no POST route takes a task
  // name.
  app.get("/v1/history/speech_generations", list_speech_generations);
  app.post("/v1/history/speech_generations", persist_speech_generation);
  app.get("/v1/history/{task_name}", list_history);
  app.del("/v1/history/{task_name}/{entry_id}", delete_history_entry);
  app.del("/v1/history/{task_name}", clear_history);
  app.post("/v1/history/purge", purge_history);
}

}  // namespace ondara::sidecar::routes
