#pragma once
// The audit centre's rules without widgets: the arguments of a page and summary load from the
// filters, which loaded entries the list shows, the texts of an expanded entry and the small
// labels of the header, the list heading and a row.

#include <QList>
#include <QString>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"

namespace ondara::app {

// The filter state a load reads.
struct AuditCenterFilters {
  std::optional<QString> focusedRequestID;
  QString selectedCapability;
  QString selectedCaller;
  bool failuresOnly = false;
  QString searchText;
};

// The arguments of one audit page or summary request.
struct AuditFetchArguments {
  qint64 limit = 0;
  std::optional<QString> cursor;
  std::optional<QString> requestID;
  std::optional<QString> capabilityID;
  std::optional<QString> caller;
  bool failedOnly = false;
  std::optional<QString> query;
  bool meaningfulOnly = true;

  bool operator==(const AuditFetchArguments&) const = default;
};

// A focused request id overrides every filter; meaningfulOnly comes from the query (true
// without one) and is off while a request is focused.
AuditFetchArguments auditPageArguments(const AuditCenterFilters& filters,
                                       const std::optional<AuditCenterQuery>& initialQuery,
                                       qint64 pageSize, std::optional<QString> cursor);
// The same filters without limit and cursor.
AuditFetchArguments auditSummaryArguments(const AuditCenterFilters& filters,
                                          const std::optional<AuditCenterQuery>& initialQuery);

// The path without leading and trailing "/" and with one "/" in front.
QString normalisedAuditPath(const QString& path);
bool isSystemNoiseEntry(const core::RequestAuditEntry& entry);
QList<core::RequestAuditEntry> visibleAuditEntries(
    const QList<core::RequestAuditEntry>& loaded, const std::optional<QString>& focusedRequestID,
    const std::optional<AuditCenterQuery>& initialQuery);

// White space collapsed; longer than `limit` → its first limit − 1 characters, trimmed, "...".
QString previewText(const QString& text, int limit);
QString inputSummaryLabel(const QString& key);
// transcriptPreview comes from the request-audit formatting.
std::optional<core::TranscriptionHistoryEntry> transcriptionHistoryEntry(
    const core::RequestAuditEntry& entry, const QList<core::TranscriptionHistoryEntry>& history);
// At most four labelled lines, or the one transcript line.
std::optional<QString> inputSummaryText(const core::RequestAuditEntry& entry,
                                        const QList<core::TranscriptionHistoryEntry>& history);
// The first six keys outside the key order as "key: value", joined with "  •  ".
QString otherInputSummaryText(const core::RequestAuditEntry& entry);

// The request count of the summary, else the visible count with "+" while more pages exist.
QString auditCountLabel(const std::optional<core::RequestAuditSummary>& summary,
                        qsizetype visibleCount, bool hasMore);
// The header title (a key or a plain text, to be looked up) and the subtitle (already a text).
QString auditHeaderTitle(const std::optional<AuditCenterQuery>& query, bool focused);
QString auditHeaderSubtitle(const std::optional<AuditCenterQuery>& query, bool focused);

bool auditStatusIsFailure(qint64 statusCode);
QString auditStatusText(qint64 statusCode);
QString auditDurationText(double milliseconds);
// The row title: the kind's label key, or "METHOD path" for an unknown kind.
QString auditRowTitle(const core::RequestAuditEntry& entry);

// The lookup of an output artifact opened from an expanded entry.
ArtifactLookupContext auditArtifactLookup(const QString& artifactID);

const QList<AuditFilterOption>& capabilityFilterOptions();
QList<AuditFilterOption> callerFilterOptions(const QList<QString>& callerValues);

}  // namespace ondara::app
