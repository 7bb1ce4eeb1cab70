/*
 * Writes the audit row of a request with a single upsert, so recording the same request id again
 * replaces the earlier row instead of adding one. The two structured fields are turned into JSON
 * text first and bound with the plain columns.
 */
#include "ondara_sidecar/store_audit.hpp"

#include "ondara_sidecar/json_text.hpp"
#include "ondara_sidecar/store_records.hpp"

namespace ondara::sidecar::persistence {
namespace {

// The 13 columns, the 13 placeholders and the value list in record_request_audit must keep the
// same order. The update takes all its values from the new record, so a caller missing there also
// clears one stored before.
constexpr const char* kRecordAudit =
    "INSERT INTO request_audit_logs (\n"
    "request_id, method, path, status_code, client_host, user_agent, duration_ms, started_at,\n"
    "completed_at, capability_id, caller, input_summary_json, output_artifact_ids_json\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(request_id) DO UPDATE SET\n"
    "method=excluded.method,\n"
    "path=excluded.path,\n"
    "status_code=excluded.status_code,\n"
    "client_host=excluded.client_host,\n"
    "user_agent=excluded.user_agent,\n"
    "duration_ms=excluded.duration_ms,\n"
    "started_at=excluded.started_at,\n"
    "completed_at=excluded.completed_at,\n"
    "capability_id=excluded.capability_id,\n"
    "caller=excluded.caller,\n"
    "input_summary_json=excluded.input_summary_json,\n"
    "output_artifact_ids_json=excluded.output_artifact_ids_json";

// An absent list and an empty one both become an empty JSON array, so the column does not tell
// them apart.
std::string artifact_ids_json(const std::optional<std::vector<std::string>>& ids) {
  auto array = nlohmann::ordered_json::array();
  if (ids) {
    for (const auto& id : *ids) array.push_back(id);
  }
  json_text::Options options;
  options.sort_keys = true;
  options.ensure_ascii = true;
  return json_text::dumps(array, options);
}

}  // namespace

void SQLiteRequestAuditMixin::record_request_audit(const RequestAuditRecord& record) {
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute(
        kRecordAudit,
        {record.request_id, record.method, record.path, record.status_code, record.client_host,
         record.user_agent, record.duration_ms, record.started_at, record.completed_at,
         record.capability_id, record.caller, json_dump(record.input_summary),
         artifact_ids_json(record.output_artifact_ids)});
  });
}

}  // namespace ondara::sidecar::persistence
