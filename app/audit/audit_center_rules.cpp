/*
 * Turns the audit centre's filter state into fetch arguments, and audit entries into the rows,
 * counts and texts shown. The functions keep no state between calls apart from constant tables
 * built on first use, so results depend on the arguments and those tables. Page arguments are
 * built on top of the summary arguments, which keeps the count and the list on the same filters.
 * Loaded entries are then filtered again locally by normalised path, while one ordered key list
 * decides how an entry's inputs are split between two texts. Several functions return text keys
 * and others finished texts, so a caller must know which it holds before looking it up.
 */
#include "app/audit/audit_center_rules.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/text_values.hpp"

namespace ondara::app {

namespace {

bool meaningfulOf(const std::optional<AuditCenterQuery>& query) {
  return query ? query->meaningfulOnly : true;
}

// The list has two jobs: it sets the order of the labelled lines in inputSummaryText, and it names
// the keys otherInputSummaryText leaves out. Adding a key here therefore moves it from the second
// text to the first.
const QList<QString>& inputSummaryKeyOrder() {
  static const QList<QString> keys = {
      QStringLiteral("input_preview"),     QStringLiteral("transcript_preview"),
      QStringLiteral("sample_preview"),    QStringLiteral("design_preview"),
      QStringLiteral("reference_preview"), QStringLiteral("source_note"),
      QStringLiteral("display_name"),      QStringLiteral("voice_asset_id"),
      QStringLiteral("language"),          QStringLiteral("model"),
      QStringLiteral("conversion_model"),  QStringLiteral("transcription_model")};
  return keys;
}

// A missing key, an empty value and the literal text "null" count alike as no value; the
// comparison is case-sensitive.
bool usableValue(const QMap<QString, QString>& summary, const QString& key) {
  const auto found = summary.constFind(key);
  return found != summary.constEnd() && !found->isEmpty() && *found != QStringLiteral("null");
}

}  // namespace

AuditFetchArguments auditPageArguments(const AuditCenterFilters& filters,
                                       const std::optional<AuditCenterQuery>& initialQuery,
                                       qint64 pageSize, std::optional<QString> cursor) {
  // Starting from the summary arguments means a new filter needs adding in one place only. Limit
  // and cursor are set for a focused request too.
  AuditFetchArguments arguments = auditSummaryArguments(filters, initialQuery);
  arguments.limit = pageSize;
  arguments.cursor = std::move(cursor);
  return arguments;
}

AuditFetchArguments auditSummaryArguments(const AuditCenterFilters& filters,
                                          const std::optional<AuditCenterQuery>& initialQuery) {
  AuditFetchArguments arguments;
  // Returning early leaves capability, caller and query unset, so filters still held by the
  // overlay cannot exclude the focused request.
  if (filters.focusedRequestID) {
    arguments.requestID = filters.focusedRequestID;
    arguments.failedOnly = false;
    arguments.meaningfulOnly = false;
    return arguments;
  }
  arguments.capabilityID = nonEmpty(filters.selectedCapability);
  arguments.caller = nonEmpty(filters.selectedCaller);
  arguments.failedOnly = filters.failuresOnly;
  // The query is set even for a blank search, where it holds an empty string rather than no value;
  // this matters when arguments are compared.
  arguments.query = filters.searchText.trimmed();
  arguments.meaningfulOnly = meaningfulOf(initialQuery);
  return arguments;
}

// "//v1/models/" becomes "/v1/models", while an empty path and "///" both become "/". Slashes
// inside the path are kept. The second loop stops at start, so a path of slashes alone never gives
// a negative length.
QString normalisedAuditPath(const QString& path) {
  qsizetype start = 0;
  qsizetype end = path.size();
  while (start < end && path.at(start) == QLatin1Char('/')) ++start;
  while (end > start && path.at(end - 1) == QLatin1Char('/')) --end;
  return QLatin1Char('/') + path.mid(start, end - start);
}

bool isSystemNoiseEntry(const core::RequestAuditEntry& entry) {
  const QString path = normalisedAuditPath(entry.path);
  static const QList<QString> noise = {
      QStringLiteral("/health"), QStringLiteral("/v1/models"), QStringLiteral("/v1/audit/requests"),
      QStringLiteral("/v1/audit/callers"), QStringLiteral("/agent/manifest")};
  if (noise.contains(path) || path.startsWith(QStringLiteral("/v1/history/")) ||
      path.startsWith(QStringLiteral("/v1/artifacts/")))
    return true;
  static const QList<QString> jobs = {QStringLiteral("/v1/jobs/audio/speech"),
                                      QStringLiteral("/v1/jobs/audio/transcriptions"),
                                      QStringLiteral("/v1/jobs/audio/voice-conversion")};
  // This must come before the prefix test below, which would match these three paths as well. The
  // match is exact: "/v1/jobs/audio/speech" is kept, but "/v1/jobs/audio/speech/42" falls through
  // and counts as noise.
  if (jobs.contains(path)) return false;
  if (path.startsWith(QStringLiteral("/v1/jobs/"))) return true;
  // Reached only by paths no rule above decided; an entry without a capability id is not noise.
  return entry.capabilityID && entry.capabilityID->startsWith(QStringLiteral("jobs."));
}

QList<core::RequestAuditEntry> visibleAuditEntries(
    const QList<core::RequestAuditEntry>& loaded, const std::optional<QString>& focusedRequestID,
    const std::optional<AuditCenterQuery>& initialQuery) {
  // A focused request is shown whatever its path, even one that would otherwise be hidden.
  if (focusedRequestID) return loaded;
  const bool hideNoise = !initialQuery || initialQuery->hideSystemNoise;
  QList<core::RequestAuditEntry> visible;
  for (const auto& entry : loaded) {
    const QString path = normalisedAuditPath(entry.path);
    // The audit listing calls are dropped even when the query turns hideSystemNoise off, so the
    // result can be shorter than the loaded page.
    if (path == QStringLiteral("/v1/audit/requests") || path == QStringLiteral("/v1/audit/callers"))
      continue;
    if (hideNoise && isSystemNoiseEntry(entry)) continue;
    visible.append(entry);
  }
  return visible;
}

QString previewText(const QString& text, int limit) { return collapsedPreview(text, limit); }

QString inputSummaryLabel(const QString& key) {
  static const QList<QPair<QString, QString>> labels = {
      {QStringLiteral("input_preview"), QStringLiteral("audit_workspace.input_type.input")},
      {QStringLiteral("sample_preview"), QStringLiteral("audit_workspace.input_type.sample")},
      {QStringLiteral("design_preview"), QStringLiteral("audit_workspace.input_type.design")},
      {QStringLiteral("reference_preview"), QStringLiteral("audit_workspace.input_type.reference")},
      {QStringLiteral("source_note"), QStringLiteral("audit_workspace.input_type.source_note")},
      {QStringLiteral("display_name"), QStringLiteral("audit_workspace.input_type.name")},
      {QStringLiteral("voice_asset_id"), QStringLiteral("audit_workspace.input_type.voice")},
      {QStringLiteral("conversion_model"),
       QStringLiteral("audit_workspace.input_type.conversion_model")},
      {QStringLiteral("transcription_model"),
       QStringLiteral("audit_workspace.input_type.transcription_model")},
  };
  for (const auto& [name, textKey] : labels)
    if (name == key) return localizedString(textKey);
  // Each word capitalised where it stands: runs of spaces and spaces at the ends are kept.
  QStringList words =
      QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
  // Keys without a table entry end here: "voice_STYLE" becomes "Voice Style". Two underscores in a
  // row give an empty word, which left and mid handle and which keeps the double space.
  for (QString& word : words) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(QLatin1Char(' '));
}

std::optional<core::TranscriptionHistoryEntry> transcriptionHistoryEntry(
    const core::RequestAuditEntry& entry, const QList<core::TranscriptionHistoryEntry>& history) {
  return matchingTranscriptionEntry(entry, history);
}

std::optional<QString> inputSummaryText(const core::RequestAuditEntry& entry,
                                        const QList<core::TranscriptionHistoryEntry>& history) {
  // A transcript replaces all labelled lines, so none of the other inputs appear beside it.
  if (const auto preview = transcriptPreview(entry, history))
    return localizedFormat(QStringLiteral("audit_workspace.transcript_arg"), *preview);
  QStringList lines;
  for (const QString& key : inputSummaryKeyOrder()) {
    if (key == QStringLiteral("transcript_preview")) continue;
    if (!usableValue(entry.inputSummary, key)) continue;
    lines.append(localizedFormat(QStringLiteral("audit_workspace.arg_colon_arg"),
                                 inputSummaryLabel(key), entry.inputSummary.value(key)));
    // Only usable values count towards the four. With source_note, display_name, voice_asset_id,
    // language and model all filled, model is left out because it comes last in the key order.
    if (lines.size() == 4) break;
  }
  if (lines.isEmpty()) return std::nullopt;
  return lines.join(QLatin1Char('\n'));
}

QString otherInputSummaryText(const core::RequestAuditEntry& entry) {
  QStringList parts;
  // QMap iterates in ascending key order.
  for (auto it = entry.inputSummary.constBegin(); it != entry.inputSummary.constEnd(); ++it) {
    // Keys of the ordered list are skipped whether or not inputSummaryText had room for them.
    if (inputSummaryKeyOrder().contains(it.key())) continue;
    parts.append(it.key() + QStringLiteral(": ") + it.value());
    if (parts.size() == 6) break;
  }
  return parts.join(QStringLiteral("  \u2022  "));
}

QString auditCountLabel(const std::optional<core::RequestAuditSummary>& summary,
                        qsizetype visibleCount, bool hasMore) {
  // The summary's count comes from the engine and may differ from the number of rows, since hidden
  // entries are removed only after loading. Without a summary, 37 visible rows with more pages
  // give "37+".
  if (summary) return QString::number(summary->requestCount);
  return QString::number(visibleCount) + (hasMore ? QStringLiteral("+") : QString());
}

QString auditHeaderTitle(const std::optional<AuditCenterQuery>& query, bool focused) {
  if (focused) return query ? query->title : QStringLiteral("audit_overlay.title");
  if (query && !query->title.isEmpty()) return query->title;
  return QStringLiteral("settings.audit_center");
}

QString auditHeaderSubtitle(const std::optional<AuditCenterQuery>& query, bool focused) {
  // The query's own subtitle is used only while a request is focused; after "show all" the general
  // hint takes its place.
  if (focused && query && query->subtitle && !query->subtitle->isEmpty()) return *query->subtitle;
  return localizedString(QStringLiteral("audit_overlay.hint.review_capability"));
}

// 399 is not a failure and 400 is, so redirects count as successful.
bool auditStatusIsFailure(qint64 statusCode) { return statusCode > 399; }

QString auditStatusText(qint64 statusCode) {
  return QStringLiteral("#") + QString::number(statusCode);
}

QString auditDurationText(double milliseconds) {
  // The same text in every language, to the nearest whole millisecond.
  return QString::asprintf("%.0f ms", milliseconds);
}

// An unknown kind shows the path as recorded, not its normalised form.
QString auditRowTitle(const core::RequestAuditEntry& entry) {
  const AuditCapabilityKind kind = auditCapabilityKind(entry);
  if (kind == AuditCapabilityKind::unknown) return entry.method + QLatin1Char(' ') + entry.path;
  return labelKey(kind);
}

ArtifactLookupContext auditArtifactLookup(const QString& artifactID) {
  return ArtifactLookupContext{artifactID, QStringLiteral("audit_overlay.artifact.request_title"),
                               std::nullopt, std::nullopt};
}

// Built once and kept for the life of the program, so the returned reference stays valid. The
// first option's empty id stands for no capability filter.
const QList<AuditFilterOption>& capabilityFilterOptions() {
  static const QList<AuditFilterOption> options = [] {
    QList<AuditFilterOption> list{
        {QString(), QStringLiteral("audit_overlay.filter.all_capabilities")}};
    for (const auto& row : auditCapabilityTable()) list.append({row.capabilityID, row.labelKey});
    return list;
  }();
  return options;
}

// Built anew on each call because the callers are loaded data. Each value serves as both id and
// label, in the given order and with duplicates kept.
QList<AuditFilterOption> callerFilterOptions(const QList<QString>& callerValues) {
  QList<AuditFilterOption> options{{QString(), QStringLiteral("audit_overlay.filter.all_callers")}};
  for (const QString& value : callerValues) options.append({value, value});
  return options;
}

}  // namespace ondara::app
