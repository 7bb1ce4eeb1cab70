#pragma once
// How audit entries are classified and named: the capability kind of an entry with its label
// key, symbol and tint, the label key of a capability id, and the caller an entry names.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "core/api/audit_records.hpp"

namespace ondara::app {

enum class AuditCapabilityKind {
  aiTextReview,
  silenceReview,
  speech,
  speechSegments,
  transcribe,
  conversion,
  voiceDesign,
  voiceClone,
  analyzeScript,
  clipMedia,
  voicePreview,
  voiceUpdate,
  voiceDelete,
  artifact,
  artifacts,
  job,
  jobs,
  modelDownload,
  storage,
  history,
  unknown
};

// The capability ids of the capability filter with their label keys, in menu order.
struct AuditCapabilityRow {
  QString capabilityID;
  QString labelKey;
  AuditCapabilityKind kind;
};
const QList<AuditCapabilityRow>& auditCapabilityTable();

// "audit_overlay.capability." followed by the case in snake case.
QString labelKey(AuditCapabilityKind kind);
// The kind of the table's exact capability id; else `transcribe` for a path holding
// "transcriptions" in any case; else `unknown`.
AuditCapabilityKind auditCapabilityKind(const core::RequestAuditEntry& entry);
// The table's label key; else the kind's; for an unknown kind the id with "_" and "." turned
// into spaces and every word capitalised.
QString auditCapabilityLabelKey(const QString& capabilityID);
QString auditKindSymbol(AuditCapabilityKind kind);
QString auditKindSymbol(const core::RequestAuditEntry& entry);
// The accent for speech and conversion kinds, else the secondary text colour.
QColor auditKindTint(const core::RequestAuditEntry& entry, const QColor& accent);

struct CallerPresentation {
  QString title;
  std::optional<QString> subtitle;
  std::optional<QString> sourceLabel;
  bool isTechnical = false;

  bool operator==(const CallerPresentation&) const = default;
};
// The trimmed caller, else the trimmed user agent, else the trimmed client host.
CallerPresentation callerPresentation(const core::RequestAuditEntry& entry);

}  // namespace ondara::app
