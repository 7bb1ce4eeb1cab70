#include "ondara_sidecar/routes/audit.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/optional_text.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

constexpr std::int64_t kAuditDefaultLimit = 50;
constexpr std::int64_t kAuditMaxLimit = 200;

using http::refuse_input;

std::int64_t limit_param(const http::Request& request) {
  const auto text = request.query_param("limit");
  if (!text) return kAuditDefaultLimit;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || text->empty()) {
    refuse_input("query", "limit", "Input should be a valid integer", "int_parsing");
  }
  if (value < 1)
    refuse_input("query", "limit", "Input should be greater than or equal to 1",
                 "greater_than_equal");
  if (value > kAuditMaxLimit) {
    refuse_input("query", "limit", "Input should be less than or equal to 200", "less_than_equal");
  }
  return value;
}

bool flag_param(const http::Request& request, const char* name) {
  const auto text = request.query_param(name);
  if (!text) return false;
  const std::string value = support::ascii_lower(*text);
  if (value == "true" || value == "1" || value == "yes" || value == "on") return true;
  if (value == "false" || value == "0" || value == "no" || value == "off") return false;
  refuse_input("query", name, "Input should be a valid boolean", "bool_parsing");
}

persistence::RequestAuditFilter audit_filter_of(const http::Request& request) {
  return persistence::RequestAuditFilter{.cursor = request.query_param("cursor"),
                                         .request_id = request.query_param("request_id"),
                                         .capability_id = request.query_param("capability_id"),
                                         .caller = request.query_param("caller"),
                                         .status = request.query_param("status"),
                                         .query_text = request.query_param("q"),
                                         .meaningful_only = flag_param(request, "meaningful_only")};
}

using support::optional_text;

ordered_json entry_json(const persistence::PersistedRequestAuditRecord& record) {
  return {{"request_id", record.request_id},
          {"method", record.method},
          {"path", record.path},
          {"status_code", record.status_code},
          {"client_host", support::optional_text(record.client_host)},
          {"user_agent", support::optional_text(record.user_agent)},
          {"duration_ms", record.duration_ms},
          {"started_at", record.started_at},
          {"completed_at", record.completed_at},
          {"capability_id", support::optional_text(record.capability_id)},
          {"caller", support::optional_text(record.caller)},
          {"input_summary", record.input_summary},
          {"output_artifact_ids", record.output_artifact_ids.value_or(std::vector<std::string>{})}};
}

}  // namespace

AuditPageQuery _audit_page_query(const http::Request& request) {
  return AuditPageQuery{.limit = limit_param(request), .filter = audit_filter_of(request)};
}

std::optional<std::int64_t> _requested_retention_days(http::Request& request) {
  if (request.body().empty()) return std::nullopt;
  const ordered_json body = request.json_body();
  if (!body.is_object())
    refuse_input("body", "retention_days", "Input should be an object", "model_type");
  const auto it = body.find("retention_days");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) {
    refuse_input("body", "retention_days", "Input should be a valid integer", "int_type");
  }
  const std::int64_t days = it->get<std::int64_t>();
  if (days < 0) {
    refuse_input("body", "retention_days", "Input should be greater than or equal to 0",
                 "greater_than_equal");
  }
  if (days > disk_keep_rules::MAX_RETENTION_DAYS) {
    refuse_input("body", "retention_days", "Input should be less than or equal to 3650",
                 "less_than_equal");
  }
  return days;
}

namespace {

http::Response list_requests(http::Request& request) {
  const auto [limit, filter] = _audit_page_query(request);
  // One row more than asked tells whether another page follows.
  auto records = persistence::get_default_state_store().load_request_audits(limit + 1, filter);
  const bool has_more = static_cast<std::int64_t>(records.size()) > limit;
  if (has_more) records.resize(static_cast<std::size_t>(limit));
  ordered_json data = ordered_json::array();
  for (const auto& record : records) data.push_back(entry_json(record));
  ordered_json next_cursor = nullptr;
  if (has_more) next_cursor = std::to_string(records.back().row_id);
  return http::Response::json(
      {{"data", std::move(data)}, {"next_cursor", next_cursor}, {"has_more", has_more}});
}

http::Response list_callers(http::Request& request) {
  const auto callers = persistence::get_default_state_store().load_request_audit_callers(
      request.query_param("capability_id"), flag_param(request, "meaningful_only"));
  return http::Response::json({{"data", callers}});
}

http::Response summary(http::Request& request) {
  auto filter = audit_filter_of(request);
  filter.cursor.reset();
  const auto totals = persistence::get_default_state_store().summarize_request_audits(filter);
  return http::Response::json({{"request_count", totals.request_count},
                               {"failure_count", totals.failure_count},
                               {"caller_count", totals.caller_count},
                               {"artifact_count", totals.artifact_count}});
}

http::Response purge(http::Request& request) {
  const std::int64_t days =
      _requested_retention_days(request).value_or(disk_keep_rules::resolved_audit_retention_days());
  const std::int64_t deleted = persistence::get_default_state_store().purge_request_audits(days);
  return http::Response::json({{"retention_days", days}, {"deleted_rows", deleted}});
}

}  // namespace

void register_audit_routes(http::Application& app) {
  app.get("/v1/audit/requests", list_requests);
  app.get("/v1/audit/callers", list_callers);
  app.get("/v1/audit/summary", summary);
  app.post("/v1/audit/purge", purge);
}

}  // namespace ondara::sidecar::routes
