/*
 * Keeps and reads the request audit table. One filter builder turns a RequestAuditFilter into
 * WHERE clauses and bound values, which the listing and the totals share; the caller list
 * assembles its own clauses. SQL runs on the connection that in_store_frame hands out, except the
 * size estimate, which works on its caller's connection. The reads call ensure_schema before
 * entering the frame, and listed rows are decoded after it has returned. Values travel as
 * placeholders, so the clause order and the parameter order must stay in step.
 */
#include "ondara_sidecar/store/store_audit.hpp"

#include <charconv>
#include <chrono>
#include <limits>

#include "ondara_sidecar/audit/audit_keep_rules.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::persistence {
namespace {

// An upsert rather than INSERT OR REPLACE, because a replace deletes the old row and inserts
// another, which could give it a new id and move it in the listing. The conflict target needs a
// unique constraint on request_id. A new column has to be added to the column list, the
// placeholders, the update list and the values bound in record_request_audit.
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

// _request_audit_from_row reads these columns by name, so one dropped here breaks the decoding.
// The text ends after the table name, ready for where_part's leading space.
constexpr const char* kAuditColumns =
    "SELECT id, request_id, method, path, status_code, client_host, user_agent, duration_ms,\n"
    "started_at, completed_at, capability_id, caller, input_summary_json,\n"
    "output_artifact_ids_json\n"
    "FROM request_audit_logs";

// Holds no placeholder, so it can be added to a clause list without a matching parameter.
constexpr const char* kExcludeAuditQueries =
    "path NOT IN ('/v1/audit/requests', '/v1/audit/callers')";

// The flat share of a row in the size estimate, covering what the two measured JSON texts do not.
constexpr std::int64_t kEstimatedRowBytes = 384;

// Absent ids and an empty list both become "[]", so a record saved without ids loads back with an
// empty list.
std::string artifact_ids_json(const std::optional<std::vector<std::string>>& ids) {
  auto array = nlohmann::ordered_json::array();
  if (ids) {
    for (const auto& id : *ids) array.push_back(id);
  }
  json_text::Options options;
  options.ensure_ascii = true;
  return json_text::dumps(array, options);
}

// A decimal integer with optional sign and surrounding white space (the engine's Unicode white
// space); anything else is 0. An integer beyond the 64-bit range stands for the nearest bound,
// so it still filters as that integer.
std::int64_t cursor_value(const std::string& text) {
  // Traced: " +42 " gives 42, "-7" gives -7, and "12a" gives 0 because parsing stops before the
  // end of the text.
  const std::string stripped = unicode_text::strip(text);
  std::string_view digits = stripped;
  const bool negative = digits.starts_with('-');
  if (digits.starts_with('+') || negative) digits.remove_prefix(1);
  // Sends a lone sign, empty text and a second sign as in "+-5" to 0.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint64_t magnitude = 0;
  // The magnitude is parsed unsigned so that 9223372036854775808, one more than the signed
  // maximum, can still be held for the negative case.
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Also right for a number too large to hold: from_chars then still returns the end of the
  // digits, so the range error is left for the checks below.
  if (end != digits.data() + digits.size()) return 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // On a range error from_chars leaves magnitude at 0, so the error code must be tested as well
    // as the value.
    if (error == std::errc::result_out_of_range || magnitude > kMax + 1) {
      return std::numeric_limits<std::int64_t>::min();
    }
    // The minimum has no positive counterpart in 64 signed bits, so it is returned directly
    // instead of by negation.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (error == std::errc::result_out_of_range || magnitude > kMax) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(magnitude);
}

// No clauses give empty text; "id < ?" and "caller = ?" give " WHERE id < ? AND caller = ?". AND
// binds tighter than OR, so a clause containing OR must bring its own parentheses.
std::string where_part(const std::vector<std::string>& clauses) {
  std::string text;
  for (const auto& clause : clauses) text += (text.empty() ? " WHERE " : " AND ") + clause;
  return text;
}

}  // namespace

// Each block appends its clause and its values together, which keeps the values in placeholder
// order. An unset filter adds nothing.
std::pair<std::vector<std::string>, std::vector<sqlite::Value>> _request_audit_filter_clauses(
    const RequestAuditFilter& filter) {
  std::vector<std::string> clauses;
  std::vector<sqlite::Value> params;
  if (filter.cursor) {
    clauses.emplace_back("id < ?");
    params.emplace_back(cursor_value(*filter.cursor));
  }
  if (filter.request_id) {
    clauses.emplace_back("request_id = ?");
    params.emplace_back(*filter.request_id);
  }
  if (filter.capability_id) {
    const std::vector<std::string>* aliases = nullptr;
    for (const auto& [capability, paths] : audit_keep_rules::CAPABILITY_PATH_ALIASES()) {
      if (capability == *filter.capability_id) aliases = &paths;
    }
    // A capability with aliases also matches rows by path. Two alias paths give "(capability_id =
    // ? OR path = ? OR path = ?)" with three values: the capability, then the paths in their
    // listed order.
    if (aliases && !aliases->empty()) {
      std::string clause = "(capability_id = ?";
      params.emplace_back(*filter.capability_id);
      for (const auto& path : *aliases) {
        clause += " OR path = ?";
        params.emplace_back(path);
      }
      clauses.push_back(clause + ")");
    } else {
      clauses.emplace_back("capability_id = ?");
      params.emplace_back(*filter.capability_id);
    }
  }
  if (filter.caller) {
    clauses.emplace_back("caller = ?");
    params.emplace_back(*filter.caller);
  }
  // Any status other than "failed", or none, leaves the rows unrestricted.
  if (filter.status == "failed") clauses.emplace_back("status_code >= 400");
  // Empty search text is treated like an absent one.
  if (filter.query_text && !filter.query_text->empty()) {
    clauses.emplace_back(
        "(LOWER(request_id) LIKE ? OR LOWER(method) LIKE ? OR LOWER(path) LIKE ? OR "
        "LOWER(COALESCE(capability_id, '')) LIKE ? OR LOWER(COALESCE(caller, '')) LIKE ? OR "
        "LOWER(COALESCE(input_summary_json, '')) LIKE ? OR "
        "LOWER(COALESCE(output_artifact_ids_json, '')) LIKE ?)");
    const std::string pattern = "%" + unicode_text::lower(*filter.query_text) + "%";
    // One copy of the pattern for each of the seven LIKE placeholders above; a column added to the
    // search needs this count raised too.
    for (int i = 0; i < 7; ++i) params.emplace_back(pattern);
  }
  // Nothing is bound for this SQL, so it must not contain placeholders.
  if (filter.meaningful_only) clauses.push_back(audit_keep_rules::meaningful_request_audit_sql());
  if (filter.exclude_audit_queries) clauses.emplace_back(kExcludeAuditQueries);
  return {std::move(clauses), std::move(params)};
}

// The values are bound by position and must follow the column order of kRecordAudit.
void SQLiteAuditMixin::record_request_audit(const PersistedRequestAuditRecord& record) {
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute(
        kRecordAudit,
        {record.request_id, record.method, record.path, record.status_code, record.client_host,
         record.user_agent, record.duration_ms, record.started_at, record.completed_at,
         record.capability_id, record.caller, json_dump(record.input_summary),
         artifact_ids_json(record.output_artifact_ids)});
  });
}

// To page on, pass the last row's id as the next cursor: after a page ending at id 41, cursor "41"
// selects ids below 41.
std::vector<PersistedRequestAuditRecord> SQLiteAuditMixin::load_request_audits(
    std::int64_t limit, const RequestAuditFilter& filter) {
  ensure_schema();
  auto where = _request_audit_filter_clauses(filter);
  std::vector<sqlite::Value> params = std::move(where.second);
  const std::string sql =
      std::string(kAuditColumns) + where_part(where.first) + " ORDER BY id DESC LIMIT ?";
  // LIMIT is the last placeholder in the statement, so its value goes in after the filter's.
  params.emplace_back(limit);
  const auto rows = in_store_frame(
      [&](sqlite::Connection& connection) { return connection.execute(sql, params).fetchall(); });
  std::vector<PersistedRequestAuditRecord> records;
  records.reserve(rows.size());
  for (const auto& row : rows) records.push_back(_request_audit_from_row(row));
  return records;
}

RequestAuditSummary SQLiteAuditMixin::summarize_request_audits(const RequestAuditFilter& filter) {
  ensure_schema();
  // Works on a copy without the cursor, so the totals stay the same whichever page is being shown.
  RequestAuditFilter without_cursor = filter;
  without_cursor.cursor.reset();
  const auto where = _request_audit_filter_clauses(without_cursor);
  const std::vector<sqlite::Value>& params = where.second;
  // SUM over no rows is NULL, hence the COALESCE to 0. The caller CASE yields NULL for an empty
  // caller, which COUNT(DISTINCT) skips. Artifacts are counted per row, so an id present in two
  // rows counts twice.
  const std::string sql =
      "SELECT COUNT(*) AS request_count,\n"
      "COALESCE(SUM(CASE WHEN status_code >= 400 THEN 1 ELSE 0 END), 0) AS failure_count,\n"
      "COUNT(DISTINCT CASE WHEN caller IS NOT NULL AND caller != '' THEN caller END)"
      " AS caller_count,\n"
      "COALESCE(SUM(CASE WHEN output_artifact_ids_json IS NULL OR output_artifact_ids_json = "
      "'[]' THEN 0 ELSE json_array_length(output_artifact_ids_json) END), 0) AS artifact_count\n"
      "FROM request_audit_logs" +
      where_part(where.first);
  const auto row = in_store_frame(
      [&](sqlite::Connection& connection) { return connection.execute(sql, params).fetchone(); });
  if (!row) return {};
  return RequestAuditSummary{.request_count = row->optional_integer("request_count").value_or(0),
                             .failure_count = row->optional_integer("failure_count").value_or(0),
                             .caller_count = row->optional_integer("caller_count").value_or(0),
                             .artifact_count = row->optional_integer("artifact_count").value_or(0)};
}

std::vector<std::string> SQLiteAuditMixin::load_request_audit_callers(
    const std::optional<std::string>& capability_id, bool meaningful_only,
    bool exclude_audit_queries) {
  ensure_schema();
  // These two conditions hold for every call, so the statement has a WHERE even without options.
  std::vector<std::string> clauses{"caller IS NOT NULL", "caller != ''"};
  std::vector<sqlite::Value> params;
  if (capability_id) {
    clauses.emplace_back("capability_id = ?");
    params.emplace_back(*capability_id);
  }
  if (meaningful_only) clauses.push_back(audit_keep_rules::meaningful_request_audit_sql());
  if (exclude_audit_queries) clauses.emplace_back(kExcludeAuditQueries);
  const std::string sql = "SELECT DISTINCT caller\nFROM request_audit_logs" + where_part(clauses) +
                          " ORDER BY LOWER(caller) ASC";
  const auto rows = in_store_frame(
      [&](sqlite::Connection& connection) { return connection.execute(sql, params).fetchall(); });
  std::vector<std::string> callers;
  callers.reserve(rows.size());
  for (const auto& row : rows) callers.push_back(row.text("caller"));
  return callers;
}

std::int64_t SQLiteAuditMixin::purge_request_audits(std::int64_t retention_days) {
  if (retention_days <= 0) return 0;
  using namespace std::chrono;
  constexpr std::int64_t kDayMicros = 86'400'000'000;
  // Worked in microseconds, where the days cannot overflow on their way to the cut-off. A
  // cut-off before the clock's earliest time (some 290 years back) cannot be written; no row
  // the engine stamped is that old, so nothing goes.
  const std::int64_t now_us =
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t earliest_us =
      duration_cast<microseconds>(system_clock::time_point::min().time_since_epoch()).count();
  // Compares by division, so a huge day count is rejected before it is multiplied. Past this check
  // the product fits: 30 days are 2,592,000,000,000 microseconds.
  if (retention_days > (now_us - earliest_us) / kDayMicros) return 0;
  const auto cutoff = timefmt::isoformat_utc(system_clock::time_point(
      duration_cast<system_clock::duration>(microseconds(now_us - retention_days * kDayMicros))));
  // The comparison is between texts, so it follows time order as long as completed_at is stored in
  // the same UTC form that isoformat_utc writes.
  const std::int64_t removed = in_store_frame([&](sqlite::Connection& connection) {
    return connection.execute("DELETE FROM request_audit_logs WHERE completed_at < ?", {cutoff})
        .changes();
  });
  if (removed > 0) _compact_database_files();
  return removed;
}

// Ten rows with 2,000 characters of input summaries and 500 of output ids give 10 * 384 + 2,000 +
// 500 = 6,340. An empty table gives 0.
std::int64_t SQLiteAuditMixin::_estimate_request_audit_bytes_on(sqlite::Connection& connection) {
  const auto row =
      connection
          .execute(
              "SELECT COUNT(*) AS count,\n"
              "COALESCE(SUM(LENGTH(COALESCE(input_summary_json, ''))), 0) AS input_bytes,\n"
              "COALESCE(SUM(LENGTH(COALESCE(output_artifact_ids_json, ''))), 0) AS "
              "output_bytes\n"
              "FROM request_audit_logs")
          .fetchone();
  if (!row) return 0;
  const std::int64_t count = row->optional_integer("count").value_or(0);
  if (count == 0) return 0;
  return count * kEstimatedRowBytes + row->integer("input_bytes") + row->integer("output_bytes");
}

PersistedRequestAuditRecord SQLiteAuditMixin::_request_audit_from_row(const sqlite::Row& row) {
  std::string ids_text = row.optional_text("output_artifact_ids_json").value_or("");
  // A NULL or empty column is read as an empty list, since empty text would fail the JSON parse.
  if (ids_text.empty()) ids_text = "[]";
  const auto decoded = nlohmann::json::parse(ids_text);  // a malformed text fails the call
  std::vector<std::string> ids;
  // Valid JSON that is not an array yields no ids, and items that are not strings are passed over:
  // ["a1", 7] gives just "a1".
  if (decoded.is_array()) {
    for (const auto& item : decoded) {
      if (item.is_string()) ids.push_back(item.get<std::string>());
    }
  }
  // When json_load gives no value, the record carries a JSON null as its summary.
  auto summary = json_load(row.optional_text("input_summary_json"));
  return PersistedRequestAuditRecord{
      .row_id = row.integer("id"),
      .request_id = row.text("request_id"),
      .method = row.text("method"),
      .path = row.text("path"),
      .status_code = static_cast<int>(row.integer("status_code")),
      .client_host = row.optional_text("client_host"),
      .user_agent = row.optional_text("user_agent"),
      .duration_ms = row.real("duration_ms"),
      .started_at = row.text("started_at"),
      .completed_at = row.text("completed_at"),
      .capability_id = row.optional_text("capability_id"),
      .caller = row.optional_text("caller"),
      .input_summary = summary ? std::move(*summary) : nlohmann::ordered_json(nullptr),
      .output_artifact_ids = std::move(ids)};
}

}  // namespace ondara::sidecar::persistence
