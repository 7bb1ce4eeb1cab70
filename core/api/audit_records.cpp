#include "core/api/audit_records.hpp"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <string>

namespace ondara::core {
namespace {

QString numberText(double number) {
  if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
      number < 9223372036854775808.0) {
    return QString::number(static_cast<qint64>(number));
  }
  // Shortest text that reads back as the same double.
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString objectText(const nlohmann::json& object) {
  // nlohmann's object keeps its keys sorted by byte value, which for UTF-8 is code point order.
  QStringList pieces;
  for (const auto& [key, member] : object.items()) {
    pieces.append(QString::fromStdString(key) + QStringLiteral(": ") + auditSummaryText(member));
  }
  return pieces.join(QStringLiteral(", "));
}

std::optional<QList<std::pair<QString, nlohmann::json>>> decodeSummary(const codec::Value& value) {
  codec::Value member = value["input_summary"];
  if (member.isAbsent()) return std::nullopt;
  member.requireObject();
  QList<std::pair<QString, nlohmann::json>> out;
  for (const auto& [key, item] : member.json().items()) {
    out.append({QString::fromStdString(key), item});
  }
  return out;
}

}  // namespace

QString auditSummaryText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer:
      return QString::number(value.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
      return QString::number(value.get<quint64>());
    case nlohmann::json::value_t::number_float:
      return numberText(value.get<double>());
    case nlohmann::json::value_t::array: {
      QStringList pieces;
      for (const auto& item : value) pieces.append(auditSummaryText(item));
      return pieces.join(QStringLiteral(", "));
    }
    case nlohmann::json::value_t::object:
      return objectText(value);
    default:
      return QStringLiteral("null");
  }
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
  if (r.inputSummary) {
    for (const auto& [key, value] : *r.inputSummary)
      e.inputSummary.insert(key, auditSummaryText(value));
  }
  e.outputArtifactIDs = r.outputArtifactIDs.value_or(QList<QString>{});
  return e;
}

RequestAuditPage makeRequestAuditPage(const RequestAuditListResponse& response) {
  RequestAuditPage page;
  for (const auto& item : response.data) page.entries.append(makeRequestAuditEntry(item));
  page.nextCursor = response.nextCursor;
  page.hasMore = response.hasMore.value_or(false);
  return page;
}

}  // namespace ondara::core
