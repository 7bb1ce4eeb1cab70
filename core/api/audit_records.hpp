#pragma once
// Request audit records: the engine's answers of the audit routes and the application's page,
// entry and summary built from them.

#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"

namespace ondara::core {

// One audited request as the engine sends it.
struct RequestAuditResponse {
  QString requestID;
  QString method;
  QString path;
  qint64 statusCode = 0;
  std::optional<QString> clientHost;
  std::optional<QString> userAgent;
  double durationMs = 0;
  QString startedAt;
  QString completedAt;
  std::optional<QString> capabilityID;
  std::optional<QString> caller;
  // Input name to its JSON value.
  std::optional<JSONValue::Object> inputSummary;
  std::optional<QList<QString>> outputArtifactIDs;

  bool operator==(const RequestAuditResponse&) const = default;
  static RequestAuditResponse fromJson(const codec::Value& value);
};

struct RequestAuditListResponse {
  QList<RequestAuditResponse> data;
  std::optional<QString> nextCursor;
  std::optional<bool> hasMore;

  bool operator==(const RequestAuditListResponse&) const = default;
  static RequestAuditListResponse fromJson(const codec::Value& value);
};

struct RequestAuditCallersResponse {
  QList<QString> data;

  bool operator==(const RequestAuditCallersResponse&) const = default;
  static RequestAuditCallersResponse fromJson(const codec::Value& value);
};

struct RequestAuditSummaryResponse {
  qint64 requestCount = 0;
  qint64 failureCount = 0;
  qint64 artifactCount = 0;
  qint64 callerCount = 0;

  bool operator==(const RequestAuditSummaryResponse&) const = default;
  static RequestAuditSummaryResponse fromJson(const codec::Value& value);
};

// One audited request as the application shows it; its identity is its request id.
struct RequestAuditEntry {
  QString id;
  QString requestID;
  QString method;
  QString path;
  qint64 statusCode = 0;
  std::optional<QString> clientHost;
  std::optional<QString> userAgent;
  double durationMs = 0;
  QString startedAt;
  QString completedAt;
  std::optional<QString> capabilityID;
  std::optional<QString> caller;
  // Input name to its display text.
  QMap<QString, QString> inputSummary;
  QList<QString> outputArtifactIDs;

  bool operator==(const RequestAuditEntry&) const = default;
};

struct RequestAuditPage {
  QList<RequestAuditEntry> entries;
  std::optional<QString> nextCursor;
  bool hasMore = false;

  bool operator==(const RequestAuditPage&) const = default;
};

struct RequestAuditSummary {
  qint64 requestCount = 0;
  qint64 failureCount = 0;
  qint64 artifactCount = 0;
  qint64 callerCount = 0;

  bool operator==(const RequestAuditSummary&) const = default;
};

// The display text of one input-summary value: strings unquoted, whole numbers within the
// 64-bit range without a decimal point, "true", "false" and "null", lists joined with ", ",
// objects as "key: value" pairs in ascending key order joined with ", ".
QString auditSummaryText(const JSONValue& value);
// The same for a JSON value as parsed.
QString auditSummaryText(const nlohmann::json& value);

RequestAuditEntry makeRequestAuditEntry(const RequestAuditResponse& response);
RequestAuditPage makeRequestAuditPage(const RequestAuditListResponse& response);

}  // namespace ondara::core
