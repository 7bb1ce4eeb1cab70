/*
 * Decodes the engine's audit answers and turns them into the page and entries the application
 * shows. Input summaries stay JSON values in the response and become text only when an entry is
 * made, where auditSummaryText and the object and array helpers call each other for nested values.
 * On the way, a missing list or flag becomes empty or false, while missing texts stay absent.
 */
#include "core/api/audit_records.hpp"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace ondara::core {
namespace {

QString numberText(double number) {
  // Whole numbers print without a point or exponent: 3.0 gives "3", 0.5 stays "0.5". The range
  // test guards the cast, which is undefined outside qint64; the upper bound is exclusive because
  // 2^63 itself does not fit. Infinity fails the range test and NaN the equality, so both take the
  // general path.
  if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
      number < 9223372036854775808.0) {
    return QString::number(static_cast<qint64>(number));
  }
  // Shortest text that reads back as the same double.
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// Nested values are joined without brackets: {"a": 1, "b": [2, 3]} becomes "a: 1, b: 2, 3". The
// text is for display and cannot be parsed back; an empty object gives an empty text.
QString objectText(const JSONValue::Object& object) {
  QStringList pieces;
  for (const auto& [key, member] : object) {
    pieces.append(key + QStringLiteral(": ") + auditSummaryText(member));
  }
  return pieces.join(QStringLiteral(", "));
}

QString arrayText(const JSONValue::Array& array) {
  QStringList pieces;
  for (const auto& item : array) pieces.append(auditSummaryText(item));
  return pieces.join(QStringLiteral(", "));
}

std::optional<JSONValue::Object> decodeSummary(const codec::Value& value) {
  codec::Value member = value["input_summary"];
  // An absent member gives no summary at all, while {} gives a present but empty one.
  if (member.isAbsent()) return std::nullopt;
  member.requireObject();
  JSONValue::Object out;
  for (const auto& [key, _] : member.json().items()) {
    out.emplace(QString::fromStdString(key), JSONValue::fromJson(member[key.c_str()]));
  }
  return out;
}

}  // namespace

QString auditSummaryText(const JSONValue& value) {
  // Each accessor is dereferenced only under its matching kind. The text does not keep the kind:
  // the string "true" and the boolean true read the same.
  switch (value.kind()) {
    case JSONValue::Kind::string:
      return *value.stringValue();
    case JSONValue::Kind::boolean:
      return *value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case JSONValue::Kind::number:
      return numberText(*value.numberValue());
    case JSONValue::Kind::array:
      return arrayText(*value.arrayValue());
    case JSONValue::Kind::object:
      return objectText(*value.objectValue());
    case JSONValue::Kind::null:
      break;
  }
  return QStringLiteral("null");
}

QString auditSummaryText(const nlohmann::json& value) {
  // Converting first keeps a single set of formatting rules for both overloads.
  return auditSummaryText(JSONValue::fromJson(codec::Value(value, "$")));
}

RequestAuditResponse RequestAuditResponse::fromJson(const codec::Value& v) {
  RequestAuditResponse r;
  r.requestID = v.required<QString>("request_id");
  r.method = v.required<QString>("method");
  r.path = v.required<QString>("path");
  r.statusCode = v.required<qint64>("status_code");
  r.clientHost = v.optional<QString>("client_host");
  r.userAgent = v.optional<QString>("user_agent");
  r.durationMs = v.required<double>("duration_ms");
  r.startedAt = v.required<QString>("started_at");
  r.completedAt = v.required<QString>("completed_at");
  r.capabilityID = v.optional<QString>("capability_id");
  r.caller = v.optional<QString>("caller");
  // Gets the whole record, because the helper looks up its own key.
  r.inputSummary = decodeSummary(v);
  r.outputArtifactIDs = v.optional<QList<QString>>("output_artifact_ids");
  return r;
}

RequestAuditListResponse RequestAuditListResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<RequestAuditResponse>>("data"), v.optional<QString>("next_cursor"),
          v.optional<bool>("has_more")};
}

RequestAuditCallersResponse RequestAuditCallersResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<QString>>("data")};
}

RequestAuditSummaryResponse RequestAuditSummaryResponse::fromJson(const codec::Value& v) {
  // Four integers filled by position; their order must match the struct, as a swap would go
  // unnoticed.
  return {v.required<qint64>("request_count"), v.required<qint64>("failure_count"),
          v.required<qint64>("artifact_count"), v.required<qint64>("caller_count")};
}

RequestAuditEntry makeRequestAuditEntry(const RequestAuditResponse& r) {
  RequestAuditEntry e;
  e.id = r.requestID;
  e.requestID = r.requestID;
  e.method = r.method;
  e.path = r.path;
  e.statusCode = r.statusCode;
  e.clientHost = r.clientHost;
  e.userAgent = r.userAgent;
  e.durationMs = r.durationMs;
  e.startedAt = r.startedAt;
  e.completedAt = r.completedAt;
  e.capabilityID = r.capabilityID;
  e.caller = r.caller;
  // An absent summary and an empty one both end as an empty map in the entry.
  if (r.inputSummary) {
    for (const auto& [key, value] : *r.inputSummary) {
      e.inputSummary.insert(key, auditSummaryText(value));
    }
  }
  e.outputArtifactIDs = r.outputArtifactIDs.value_or(QList<QString>{});
  return e;
}

RequestAuditPage makeRequestAuditPage(const RequestAuditListResponse& response) {
  RequestAuditPage page;
  for (const auto& item : response.data) page.entries.append(makeRequestAuditEntry(item));
  page.nextCursor = response.nextCursor;
  // Without "has_more" the page reports no more entries, even if a cursor came along.
  page.hasMore = response.hasMore.value_or(false);
  return page;
}

}  // namespace ondara::core
