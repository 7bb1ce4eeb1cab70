#pragma once
// How audited requests are classified, titled and presented: capability kinds with their keys,
// symbols and tints, the meaningful-request test and visible entries, the caller presentation,
// and the widget-free rules of the request-audit workspace (metrics, selection, status badge,
// input summary rows and previews).

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "app/ui_kit/theme.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"

namespace ondara::app {

// Case-insensitive containment under the user's locale (a Turkish "I" is no "i").
bool localeContains(const QString& text, const QString& needle);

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

// Every kind, in declaration order.
const std::array<AuditCapabilityKind, 21>& allCases();
// "audit_overlay.capability." and the kind in snake case; empty for `unknown`.
QString titleKey(AuditCapabilityKind kind);
// The kind of a capability id or task name by ordered substring rows over its lower case.
AuditCapabilityKind classify(const QString& capabilityID, bool preferCollections);

// The capability ids of the capability filter with their title keys, in menu order.
struct AuditCapabilityRow {
  QString capabilityID;
  QString labelKey;
  AuditCapabilityKind kind;
};
const QList<AuditCapabilityRow>& auditCapabilityTable();

enum class AuditTint { accent, purple, teal, blue, green, mint, orange, indigo, gray, secondary };
enum class AuditBadgeColor { red, orange, green };
struct AuditStatusBadge {
  AuditBadgeColor color;
  QString textKey;
  bool operator==(const AuditStatusBadge&) const = default;
};

struct AuditSummaryRow {
  QString id;
  QString label;
  QString value;
  bool operator==(const AuditSummaryRow&) const = default;
};

namespace RequestAuditFormatting {

struct CallerPresentation {
  QString title;
  std::optional<QString> subtitle;
  std::optional<QString> sourceLabel;
  bool isTechnical = false;

  bool operator==(const CallerPresentation&) const = default;
};

QString capabilityTitleKey(const QString& capabilityID);
QString humanizedCapabilityName(const QString& capabilityID);
bool isAITextReview(const core::RequestAuditEntry& entry);
bool isSilenceReview(const core::RequestAuditEntry& entry);
AuditCapabilityKind capabilityKind(const core::RequestAuditEntry& entry);
std::optional<QString> capabilitySubtitleKey(const QString& capabilityID);
// A subtitle key, or the entry's path.
QString subtitleKey(const core::RequestAuditEntry& entry);
// The key looked up for the entry's title: the kind's title key, or "METHOD path" for `unknown`.
QString entryTitleKey(const core::RequestAuditEntry& entry);
QString capabilitySymbolName(AuditCapabilityKind kind);
QString capabilitySymbolName(const core::RequestAuditEntry& entry);
AuditTint capabilityTintName(AuditCapabilityKind kind);
// The platform's colour of the tint in `scheme` (the accent as given).
QColor tintColor(AuditTint tint, const QColor& accent, ColorScheme scheme = currentColorScheme());
QColor capabilityTint(const core::RequestAuditEntry& entry, const QColor& accent,
                      ColorScheme scheme = currentColorScheme());
// "/" followed by the path without its leading and trailing slashes.
QString normalizedPath(const QString& path);
bool isMeaningfulRequest(const core::RequestAuditEntry& entry);
QList<core::RequestAuditEntry> visibleEntries(const QList<core::RequestAuditEntry>& entries,
                                              bool hideSystemNoise, bool meaningfulOnly);

std::optional<QString> knownAgentName(const QString& text);
bool looksTechnical(const QString& text);
CallerPresentation callerPresentation(const core::RequestAuditEntry& entry);

}  // namespace RequestAuditFormatting

using CallerPresentation = RequestAuditFormatting::CallerPresentation;

// Workspace rules.
// The completion moment: with fractional seconds, then without; none otherwise.
std::optional<QDateTime> auditCompletedAt(const QString& completedAt);
// Entries completed on the local day of `now`.
int requestsTodayCount(const QList<core::RequestAuditEntry>& entries, const QDateTime& now);
// "audit.status.no_activity" text, or the interface language's relative phrase for the first
// entry's completion.
QString lastActivityText(const QList<core::RequestAuditEntry>& entries, const QDateTime& now);
// The visible entry with the selected id, else the first; none for an empty list.
std::optional<core::RequestAuditEntry> selectedEntry(const QList<core::RequestAuditEntry>& visible,
                                                     const std::optional<QString>& selectedID);
AuditStatusBadge statusBadge(const core::RequestAuditEntry& entry);
// The platform's colour of the badge in `scheme`.
QColor badgeColor(AuditBadgeColor color, ColorScheme scheme = currentColorScheme());

// The summary keys that can become rows, in display order.
const QList<QString>& auditSummaryKeys();
QString summaryLabel(const QString& key);
QString summaryValue(const QString& value, const QString& key);
QList<AuditSummaryRow> summaryRows(const core::RequestAuditEntry& entry);
// Space above a row: 0 for the first, 10 for model keys, else 1.
int summaryRowSpacing(const QString& key, bool isFirst);
// Whitespace runs become one space; beyond `limit` characters (grapheme clusters) the first
// limit - 1, trimmed, then "...".
QString collapsedPreview(const QString& text, int limit);
std::optional<core::TranscriptionHistoryEntry> matchingTranscriptionEntry(
    const core::RequestAuditEntry& entry, const QList<core::TranscriptionHistoryEntry>& history);
std::optional<QString> transcriptPreview(const core::RequestAuditEntry& entry,
                                         const QList<core::TranscriptionHistoryEntry>& history);

// Older names the audit centre uses.
inline QString labelKey(AuditCapabilityKind kind) { return titleKey(kind); }
inline AuditCapabilityKind auditCapabilityKind(const core::RequestAuditEntry& entry) {
  return RequestAuditFormatting::capabilityKind(entry);
}
inline QString auditCapabilityLabelKey(const QString& capabilityID) {
  return RequestAuditFormatting::capabilityTitleKey(capabilityID);
}
inline QString auditKindSymbol(AuditCapabilityKind kind) {
  return RequestAuditFormatting::capabilitySymbolName(kind);
}
inline QString auditKindSymbol(const core::RequestAuditEntry& entry) {
  return RequestAuditFormatting::capabilitySymbolName(entry);
}
inline QColor auditKindTint(const core::RequestAuditEntry& entry, const QColor& accent) {
  return RequestAuditFormatting::capabilityTint(entry, accent);
}
inline CallerPresentation callerPresentation(const core::RequestAuditEntry& entry) {
  return RequestAuditFormatting::callerPresentation(entry);
}

}  // namespace ondara::app
