/*
 * Turns raw audit entries into what the screens show: a capability kind with its title, subtitle,
 * symbol and tint, then the caller, the status badge, the input rows and the transcript preview.
 * The per-entry title, symbol and tint all come from capabilityKind(), so a change there moves
 * them together. Order matters in the tables: classification takes the first needle that matches,
 * and the summary table also sets the order of the rows. The tables are constants built at first
 * use, so nothing is remembered between calls.
 */
#include "app/audit/request_audit_formatting.hpp"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/support/internet_date.hpp"

namespace ondara::app {

namespace {

using K = AuditCapabilityKind;

// Indexes by the enum's numeric value, so the names must stand in the order in which
// AuditCapabilityKind declares its cases; a kind put in the middle would shift the names after it.
// The name ends the title keys and some subtitle keys, so a changed spelling here needs the same
// change in the texts.
QString snakeName(AuditCapabilityKind kind) {
  static const std::array<const char*, 21> names = {
      "ai_text_review", "silence_review", "speech",        "speech_segments",
      "transcribe",     "conversion",     "voice_design",  "voice_clone",
      "analyze_script", "clip_media",     "voice_preview", "voice_update",
      "voice_delete",   "artifact",       "artifacts",     "job",
      "jobs",           "model_download", "storage",       "history",
      "unknown"};
  return QString::fromLatin1(names[static_cast<std::size_t>(kind)]);
}

// Needles are looked for anywhere in the lower-cased id, so they must be lower case themselves.
// The two kinds of a row differ only for artifacts and jobs, which have a singular and a plural
// form.
struct ClassifyRow {
  QList<QString> needles;
  K kind;
  K collectionKind;
};

// First match wins; the collection kind applies when collections are preferred.
const QList<ClassifyRow>& classifyRows() {
  // A needle must stand before any shorter one it contains: "tts.speech_segments" holds both
  // "speech_segments" and "speech", and would become plain speech if the rows were swapped. "job"
  // stands low for a like reason, so an id such as "jobs.speech" is classed by its work, not as a
  // job.
  static const QList<ClassifyRow> rows = {
      {{"models.download"}, K::modelDownload, K::modelDownload},
      {{"storage."}, K::storage, K::storage},
      {{"voice_swap", "voice.conversion"}, K::conversion, K::conversion},
      {{"voice_design", "voice.design"}, K::voiceDesign, K::voiceDesign},
      {{"voice_clone", "voice.clone"}, K::voiceClone, K::voiceClone},
      {{"transcription", "transcribe"}, K::transcribe, K::transcribe},
      {{"analyze.silence"}, K::silenceReview, K::silenceReview},
      {{"transcript.edits", "transcript_edits"}, K::aiTextReview, K::aiTextReview},
      {{"speech_script"}, K::analyzeScript, K::analyzeScript},
      {{"apply_edits"}, K::clipMedia, K::clipMedia},
      {{"speech_segments"}, K::speechSegments, K::speechSegments},
      {{"speech"}, K::speech, K::speech},
      {{"artifact"}, K::artifact, K::artifacts},
      {{"history"}, K::history, K::history},
      {{"job"}, K::job, K::jobs},
      {{"voice.preview"}, K::voicePreview, K::voicePreview},
      {{"voice.update"}, K::voiceUpdate, K::voiceUpdate},
      {{"voice.delete"}, K::voiceDelete, K::voiceDelete},
  };
  return rows;
}

// An id that is set but empty counts as none, which sends capabilityKind() on to the path. After a
// true result the optional may be dereferenced.
bool hasCapability(const core::RequestAuditEntry& entry) {
  return entry.capabilityID && !entry.capabilityID->isEmpty();
}

// Folds unset, empty and blank text into one case, so callerPresentation() needs a single test for
// a missing value.
std::optional<QString> trimmedValue(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString value = text->trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

// Gives "python-urllib · localhost" for a text and a host, and the text alone, with no separator,
// when there is no host.
QString joined(const QString& first, const std::optional<QString>& second) {
  if (!second) return first;
  return first + QStringLiteral(" \u00B7 ") + *second;
}

}  // namespace

// Lower-cases both sides by the default locale's rules, whereas classify() uses
// QString::toLower(), which does not depend on the locale.
bool localeContains(const QString& text, const QString& needle) {
  const QLocale locale;
  return locale.toLower(text).contains(locale.toLower(needle));
}

// Has the same order and the same size of 21 as the names in snakeName(); a new kind has to go
// into both.
const std::array<AuditCapabilityKind, 21>& allCases() {
  static const std::array<AuditCapabilityKind, 21> cases = {
      K::aiTextReview, K::silenceReview, K::speech,        K::speechSegments, K::transcribe,
      K::conversion,   K::voiceDesign,   K::voiceClone,    K::analyzeScript,  K::clipMedia,
      K::voicePreview, K::voiceUpdate,   K::voiceDelete,   K::artifact,       K::artifacts,
      K::job,          K::jobs,          K::modelDownload, K::storage,        K::history,
      K::unknown};
  return cases;
}

// There is no title for an unknown kind. capabilityTitleKey() and entryTitleKey() test for it
// first and show words from the id, or the method and path, instead.
QString titleKey(AuditCapabilityKind kind) {
  if (kind == K::unknown) return QString();
  return QStringLiteral("audit_overlay.capability.") + snakeName(kind);
}

// For "Jobs.List" the lower-cased id first meets the needle "job", which gives jobs when
// collections are preferred and job otherwise. An empty id contains no needle and is unknown.
AuditCapabilityKind classify(const QString& capabilityID, bool preferCollections) {
  const QString lower = capabilityID.toLower();
  for (const auto& row : classifyRows())
    for (const QString& needle : row.needles)
      if (lower.contains(needle)) return preferCollections ? row.collectionKind : row.kind;
  return K::unknown;
}

// Pairs exact ids with their kinds and derives each label key from the kind, so a label here
// cannot drift from titleKey(). The list is built at the first call, and later calls get the same
// one by reference.
const QList<AuditCapabilityRow>& auditCapabilityTable() {
  static const QList<AuditCapabilityRow> rows = [] {
    const QList<QPair<QString, K>> ids = {
        {QStringLiteral("tts.speech"), K::speech},
        {QStringLiteral("tts.speech_segments"), K::speechSegments},
        {QStringLiteral("stt.transcribe"), K::transcribe},
        {QStringLiteral("audio.analyze.silence"), K::silenceReview},
        {QStringLiteral("text.analyze.transcript_edits"), K::aiTextReview},
        {QStringLiteral("text.analyze.speech_script"), K::analyzeScript},
        {QStringLiteral("media.apply_edits"), K::clipMedia},
        {QStringLiteral("audio.voice_swap"), K::conversion},
        {QStringLiteral("tts.voice_design"), K::voiceDesign},
        {QStringLiteral("voice.clone"), K::voiceClone},
        {QStringLiteral("voice.preview"), K::voicePreview},
        {QStringLiteral("voice.update"), K::voiceUpdate},
        {QStringLiteral("voice.delete"), K::voiceDelete},
        {QStringLiteral("models.download"), K::modelDownload},
        {QStringLiteral("storage.temporary.clear"), K::storage},
    };
    QList<AuditCapabilityRow> list;
    for (const auto& [id, kind] : ids) list.append({id, titleKey(kind), kind});
    return list;
  }();
  return rows;
}

namespace RequestAuditFormatting {

// Tries the exact id, then the classification, then words made from the id itself. Collections are
// not preferred, so "jobs.list" gets the title key of a single job. The last step returns display
// text and not a key: "cache.clear" becomes "Cache Clear".
QString capabilityTitleKey(const QString& capabilityID) {
  for (const auto& row : auditCapabilityTable())
    if (row.capabilityID == capabilityID) return row.labelKey;
  const K kind = classify(capabilityID, false);
  if (kind != K::unknown) return titleKey(kind);
  return humanizedCapabilityName(capabilityID);
}

QString humanizedCapabilityName(const QString& capabilityID) {
  QString spaced = capabilityID;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
  // Skipping empty parts keeps doubled, leading and trailing separators from leaving extra spaces:
  // "cache__clear" gives the same two words as "cache_clear".
  QStringList pieces = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& piece : pieces) {
    // Every word of the piece ("cache-clear" has two) starts upper case, the rest lower case.
    const QString lower = piece.toLower();
    QString capitalised;
    // Boundaries fall on both sides of a hyphen, so "cache-clear" comes in as "cache", "-" and
    // "clear". Upper-casing leaves the hyphen as it is, and the piece becomes "Cache-Clear".
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, lower);
    qsizetype from = 0;
    for (qsizetype to = words.toNextBoundary(); to != -1; to = words.toNextBoundary()) {
      const QString word = lower.mid(from, to - from);
      // A character outside the basic plane takes two UTF-16 units; cutting after the first would
      // split the pair before upper-casing it.
      const qsizetype first = word.isEmpty() ? 0 : (word.at(0).isHighSurrogate() ? 2 : 1);
      capitalised += word.left(first).toUpper() + word.mid(first);
      from = to;
    }
    piece = capitalised;
  }
  return pieces.join(QLatin1Char(' '));
}

// The path is tested even when the id names some other capability, so either one is enough. Ids
// spell the words with a dot or an underscore, paths with a hyphen.
bool isAITextReview(const core::RequestAuditEntry& entry) {
  if (hasCapability(entry) &&
      (localeContains(*entry.capabilityID, QStringLiteral("transcript.edits")) ||
       localeContains(*entry.capabilityID, QStringLiteral("transcript_edits"))))
    return true;
  return localeContains(entry.path, QStringLiteral("transcript-edits"));
}

// Works like isAITextReview(), with a dot between the words in an id and a slash in a path.
bool isSilenceReview(const core::RequestAuditEntry& entry) {
  if (hasCapability(entry) && localeContains(*entry.capabilityID, QStringLiteral("analyze.silence")))
    return true;
  return localeContains(entry.path, QStringLiteral("analyze/silence"));
}

// The two review tests come first because they look at the path as well, so a matching path wins
// over what the id would be classed as. An id that matches no needle gives unknown; the path table
// is not tried for it.
AuditCapabilityKind capabilityKind(const core::RequestAuditEntry& entry) {
  if (isAITextReview(entry)) return K::aiTextReview;
  if (isSilenceReview(entry)) return K::silenceReview;
  if (hasCapability(entry)) return classify(*entry.capabilityID, true);
  // Used only without a capability id. The first match wins, so "/v1/jobs/audio/transcriptions" is
  // a transcription although it also holds "jobs", while "/v1/jobs/audio/speech" meets "jobs"
  // before "speech" and is a job. The table has no plural kinds, so a path alone leads to artifact
  // or job.
  static const QList<QPair<QString, K>> paths = {
      {QStringLiteral("voice-conversion"), K::conversion},
      {QStringLiteral("voices/designs"), K::voiceDesign},
      {QStringLiteral("voices/clones"), K::voiceClone},
      {QStringLiteral("transcriptions"), K::transcribe},
      {QStringLiteral("artifacts"), K::artifact},
      {QStringLiteral("jobs"), K::job},
      {QStringLiteral("speech"), K::speech},
  };
  for (const auto& [needle, kind] : paths)
    if (entry.path.contains(needle, Qt::CaseInsensitive)) return kind;
  return K::unknown;
}

// Compares whole ids and not parts of them, because "models.download" is also the start of the ids
// for pausing, resuming and cancelling, each with a text of its own. Case is ignored; an id
// outside the table gives nullopt, and subtitleKey() goes on by kind.
std::optional<QString> capabilitySubtitleKey(const QString& capabilityID) {
  static const QList<QPair<QString, QString>> table = {
      {"models.download", "model_download"},
      {"models.download.pause", "model_download_pause"},
      {"models.download.resume", "model_download_resume"},
      {"models.download.cancel", "model_download_cancel"},
      {"models.download.cache.clear", "model_download_cache_clear"},
      {"models.download.completed.clear", "model_download_completed_clear"},
      {"storage.temporary.clear", "storage_temporary_clear"},
      {"storage.unreferenced_artifacts.clear", "storage_unreferenced_clear"},
      {"storage.stale_jobs.purge", "storage_stale_jobs_purge"},
      {"storage.local_data.clear", "storage_local_data_clear"},
      {"history.delete", "history_delete"},
      {"history.clear", "history_clear"},
      {"history.purge", "history_purge"},
  };
  const QString lower = capabilityID.toLower();
  for (const auto& [id, suffix] : table)
    if (id == lower) return QStringLiteral("audit_overlay.capability.subtitle.") + suffix;
  return std::nullopt;
}

QString subtitleKey(const core::RequestAuditEntry& entry) {
  if (hasCapability(entry))
    if (auto key = capabilitySubtitleKey(*entry.capabilityID)) return *key;
  // Only these kinds have a subtitle text of their own. The others, among them single artifacts
  // and jobs, show the request path, so the result is either a text key or a path.
  switch (capabilityKind(entry)) {
    case K::aiTextReview:
    case K::silenceReview:
    case K::speech:
    case K::transcribe:
    case K::conversion:
    case K::voiceDesign:
    case K::voiceClone:
    case K::artifacts:
    case K::jobs:
      return QStringLiteral("audit_overlay.capability.subtitle.") +
             snakeName(capabilityKind(entry));
    default:
      return entry.path;
  }
}

// The kind decides between a key and plain text: a request to "/health" without a capability id is
// unknown and is titled "GET /health".
QString entryTitleKey(const core::RequestAuditEntry& entry) {
  const K kind = capabilityKind(entry);
  if (kind == K::unknown) return entry.method + QLatin1Char(' ') + entry.path;
  return titleKey(kind);
}

QString capabilitySymbolName(AuditCapabilityKind kind) {
  switch (kind) {
    case K::aiTextReview:
      return QStringLiteral("text.magnifyingglass");
    case K::silenceReview:
      return QStringLiteral("waveform.badge.minus");
    case K::speech:
      return QStringLiteral("waveform");
    case K::transcribe:
      return QStringLiteral("text.badge.checkmark");
    case K::conversion:
      return QStringLiteral("arrow.triangle.2.circlepath");
    case K::voiceDesign:
      return QStringLiteral("sparkles");
    case K::voiceClone:
      return QStringLiteral("person.wave.2");
    case K::artifact:
    case K::artifacts:
      return QStringLiteral("doc.text");
    case K::job:
    case K::jobs:
      return QStringLiteral("briefcase");
    case K::modelDownload:
      return QStringLiteral("arrow.down.circle");
    case K::storage:
      return QStringLiteral("externaldrive");
    // Takes in the kinds without a symbol of their own, such as speechSegments, history and
    // unknown. A kind added to the enum lands here too until it gets a case.
    default:
      return QStringLiteral("terminal");
  }
}

QString capabilitySymbolName(const core::RequestAuditEntry& entry) {
  return capabilitySymbolName(capabilityKind(entry));
}

// Returns a name and not a colour, so the choice is the same in both appearances; tintColor()
// turns it into a colour for one of them.
AuditTint capabilityTintName(AuditCapabilityKind kind) {
  switch (kind) {
    case K::aiTextReview:
    case K::artifact:
    case K::artifacts:
      return AuditTint::purple;
    case K::silenceReview:
      return AuditTint::teal;
    case K::speech:
    case K::conversion:
      return AuditTint::accent;
    case K::transcribe:
      return AuditTint::blue;
    case K::voiceDesign:
      return AuditTint::green;
    case K::voiceClone:
      return AuditTint::mint;
    case K::job:
    case K::jobs:
      return AuditTint::orange;
    case K::modelDownload:
      return AuditTint::indigo;
    case K::storage:
      return AuditTint::gray;
    default:
      return AuditTint::secondary;
  }
}

QColor tintColor(AuditTint tint, const QColor& accent, ColorScheme scheme) {
  // Any scheme other than dark is drawn with the light colours.
  const bool light = scheme != ColorScheme::dark;
  switch (tint) {
    // The accent is handed back as it came in, so the caller has to pass the one that fits the
    // look shown.
    case AuditTint::accent:
      return accent;
    case AuditTint::purple:
      return system_colors::purple(scheme);
    case AuditTint::teal:
      return light ? QColor(48, 176, 199) : QColor(64, 200, 224);
    case AuditTint::blue:
      return light ? QColor(0, 122, 255) : QColor(10, 132, 255);
    case AuditTint::green:
      return light ? QColor(52, 199, 89) : QColor(48, 209, 88);
    case AuditTint::mint:
      return light ? QColor(0, 199, 190) : QColor(99, 230, 226);
    case AuditTint::orange:
      return light ? QColor(255, 149, 0) : QColor(255, 159, 10);
    case AuditTint::indigo:
      return light ? QColor(88, 86, 214) : QColor(94, 92, 230);
    case AuditTint::gray:
      return QColor(142, 142, 147);
    // Leaves the switch for the return below. Without a default label a compiler can point out a
    // tint that was added to the enum but not handled here.
    case AuditTint::secondary:
      break;
  }
  return tones::secondaryText(scheme);
}

QColor capabilityTint(const core::RequestAuditEntry& entry, const QColor& accent,
                      ColorScheme scheme) {
  return tintColor(capabilityTintName(capabilityKind(entry)), accent, scheme);
}

// Makes paths comparable by leaving exactly one slash in front and none at the end: "//v1/models/"
// becomes "/v1/models", and both an empty path and "///" become "/". Slashes inside the path are
// kept.
QString normalizedPath(const QString& path) {
  qsizetype start = 0;
  qsizetype end = path.size();
  while (start < end && path.at(start) == QLatin1Char('/')) ++start;
  while (end > start && path.at(end - 1) == QLatin1Char('/')) --end;
  return QLatin1Char('/') + path.mid(start, end - start);
}

// The rules run from exact paths to prefixes and then to the capability id, and the first that
// applies decides. Each literal has to be written in the form normalizedPath() gives, without a
// slash at the end, unless it is meant as a prefix.
bool isMeaningfulRequest(const core::RequestAuditEntry& entry) {
  const QString path = normalizedPath(entry.path);
  static const QList<QString> quiet = {"/health",           "/voices",
                                       "/v1/models",        "/v1/audit/requests",
                                       "/v1/audit/callers", "/agent/manifest"};
  if (quiet.contains(path)) return false;
  if (path.startsWith(QStringLiteral("/v1/history/"))) return false;
  // These routes must be let through before the "/v1/jobs/" prefix turns the rest away; below that
  // test they would never be reached. A path with a job's id after "/v1/jobs/" is not in the list
  // and is dropped.
  static const QList<QString> jobRoutes = {"/v1/jobs/audio/speech", "/v1/jobs/audio/transcriptions",
                                           "/v1/jobs/audio/voice-conversion"};
  if (jobRoutes.contains(path)) return true;
  if (path.startsWith(QStringLiteral("/v1/jobs/"))) return false;
  if (path.startsWith(QStringLiteral("/v1/artifacts/"))) return false;
  if (!entry.capabilityID) return true;
  // Catches job requests the prefix misses: "/v1/jobs" has no slash at its end, so it gets this
  // far and is dropped only if its id starts with "jobs.".
  return !entry.capabilityID->startsWith(QStringLiteral("jobs."));
}

// Keeps the order of the entries, on which selectedEntry() relies when it falls back to the first
// one.
QList<core::RequestAuditEntry> visibleEntries(const QList<core::RequestAuditEntry>& entries,
                                              bool hideSystemNoise, bool meaningfulOnly) {
  QList<core::RequestAuditEntry> visible;
  for (const auto& entry : entries) {
    const QString path = normalizedPath(entry.path);
    // The audit's own queries are dropped whatever the flags say; otherwise reading the audit
    // would add rows to it.
    if (path == QStringLiteral("/v1/audit/requests") || path == QStringLiteral("/v1/audit/callers"))
      continue;
    // Both flags apply the same test, so one of them is enough to hide a request, and both must be
    // off to show it.
    if ((hideSystemNoise || meaningfulOnly) && !isMeaningfulRequest(entry)) continue;
    visible.append(entry);
  }
  return visible;
}

// Recognises the user agents of two common Python HTTP libraries and gives them one display name;
// other text gives nullopt and is shown as it stands.
std::optional<QString> knownAgentName(const QString& text) {
  const QString lower = text.toLower();
  if (lower.contains(QStringLiteral("python-urllib")) || lower.contains(QStringLiteral("urllib3")))
    return QStringLiteral("Hermes Agent");
  return std::nullopt;
}

// Tells program identifiers from names written for people; the detail panel sets a technical title
// in the monospaced font. The match is by substring, so any text with "agent" in it counts.
bool looksTechnical(const QString& text) {
  const QString lower = text.toLower();
  for (const char* needle : {"python-urllib", "urllib3", "curl/", "httpx", "requests/", "agent"})
    if (lower.contains(QLatin1String(needle))) return true;
  return false;
}

CallerPresentation callerPresentation(const core::RequestAuditEntry& entry) {
  const auto caller = trimmedValue(entry.caller);
  const auto agent = trimmedValue(entry.userAgent);
  const auto host = trimmedValue(entry.clientHost);
  const QString header = QStringLiteral("X-Ondara-Caller");
  const QString userAgentLabel = QStringLiteral("User-Agent");
  // A caller header that says something other than the user agent wins, even over a known library.
  // If the two are equal after trimming, the header adds nothing and the value is treated as a
  // user agent below.
  if (caller && (!agent || *agent != *caller))
    return {*caller, host, header, looksTechnical(*caller)};
  if (caller) {
    // The display name takes the title and the raw text moves into the subtitle with the host, so
    // nothing is lost. The title is then a readable name and not marked technical.
    if (auto name = knownAgentName(*caller))
      return {*name, joined(*caller, host), userAgentLabel, false};
    return {*caller, host, userAgentLabel, true};
  }
  if (agent) {
    if (auto name = knownAgentName(*agent))
      return {*name, joined(*agent, host), userAgentLabel, false};
    return {*agent, host, userAgentLabel, looksTechnical(*agent)};
  }
  // With neither a caller nor a user agent the title is already looked up here, so it is not a key
  // like the results of the title functions. The source label appears only if a host is known.
  return {localizedString(QStringLiteral("audit_workspace.local_client")), host,
          host ? std::optional<QString>(QStringLiteral("client host")) : std::nullopt, false};
}

}  // namespace RequestAuditFormatting

std::optional<QDateTime> auditCompletedAt(const QString& completedAt) {
  return core::parseInternetDateTime(completedAt);
}

int requestsTodayCount(const QList<core::RequestAuditEntry>& entries, const QDateTime& now) {
  // Days are compared in local time: a request completed at 23:30 UTC counts for the next day
  // where the clock is two hours ahead. An entry whose time cannot be read is not counted.
  const QDate today = now.toLocalTime().date();
  int count = 0;
  for (const auto& entry : entries)
    if (const auto moment = auditCompletedAt(entry.completedAt))
      if (moment->toLocalTime().date() == today) ++count;
  return count;
}

QString lastActivityText(const QList<core::RequestAuditEntry>& entries, const QDateTime& now) {
  const QString none = localizedString(QStringLiteral("audit.status.no_activity"));
  if (entries.isEmpty()) return none;
  // Only the first entry is read, so the list has to come with the newest one in front. If its
  // time cannot be parsed, the text is the same as for an empty list.
  const auto moment = auditCompletedAt(entries.first().completedAt);
  if (!moment) return none;
  return relativeDateTimeText(*moment, now);
}

// A selected request that the filters have hidden falls back to the first visible entry, so the
// result is empty only when the list is.
std::optional<core::RequestAuditEntry> selectedEntry(const QList<core::RequestAuditEntry>& visible,
                                                     const std::optional<QString>& selectedID) {
  if (selectedID)
    for (const auto& entry : visible)
      if (entry.requestID == *selectedID) return entry;
  if (visible.isEmpty()) return std::nullopt;
  return visible.first();
}

// The order of the tests sets the meaning: 400 and above is an error, 202 is work accepted but not
// yet finished, and every other code is green. For those the method changes only the wording, so a
// GET reads as ok and a POST as completed.
AuditStatusBadge statusBadge(const core::RequestAuditEntry& entry) {
  if (entry.statusCode >= 400)
    return {AuditBadgeColor::red, QStringLiteral("audit_workspace.status.error")};
  if (entry.statusCode == 202)
    return {AuditBadgeColor::orange, QStringLiteral("audit_workspace.status.accepted")};
  if (entry.method == QStringLiteral("GET"))
    return {AuditBadgeColor::green, QStringLiteral("audit_workspace.status.ok")};
  return {AuditBadgeColor::green, QStringLiteral("audit_workspace.status.completed")};
}

QColor badgeColor(AuditBadgeColor color, ColorScheme scheme) {
  const bool light = scheme != ColorScheme::dark;
  switch (color) {
    case AuditBadgeColor::red:
      return light ? QColor(255, 59, 48) : QColor(255, 69, 58);
    case AuditBadgeColor::orange:
      // The accent is used only for the accent tint, so an invalid colour can stand in its place
      // here and for green below.
      return RequestAuditFormatting::tintColor(AuditTint::orange, QColor(), scheme);
    case AuditBadgeColor::green:
      break;
  }
  return RequestAuditFormatting::tintColor(AuditTint::green, QColor(), scheme);
}

namespace {

// `labelIsKey` tells whether the label goes through the text lookup or is shown as written. `unit`
// carries its own leading space and is empty for values without one.
struct SummaryKey {
  QString key;
  QString label;
  bool labelIsKey;
  QString unit;
};

const QList<SummaryKey>& summaryKeyTable() {
  // The order of this table is the order of the rows on screen. A summary entry whose key is not
  // listed gets no row.
  static const QList<SummaryKey> table = {
      {"input_preview", "audit_workspace.input_type.input", true, {}},
      {"sample_preview", "audit_workspace.input_type.sample", true, {}},
      {"design_preview", "audit_workspace.input_type.design", true, {}},
      {"reference_preview", "audit_workspace.input_type.reference", true, {}},
      {"source_note", "audit_workspace.input_type.source_note", true, {}},
      {"display_name", "audit_workspace.input_type.name", true, {}},
      {"voice_asset_id", "audit_workspace.input_type.voice", true, {}},
      {"source_artifact_id", "Source", false, {}},
      {"source_media_type", "Media Type", false, {}},
      {"language", "audit_workspace.input_type.language", true, {}},
      {"model", "audit_workspace.input_type.model", true, {}},
      {"conversion_model", "audit_workspace.input_type.conversion_model", true, {}},
      {"transcription_model", "audit_workspace.input_type.transcription_model", true, {}},
      {"threshold_db", "Threshold", false, " dB"},
      {"frame_duration_ms", "Frame", false, " ms"},
      {"minimum_duration_ms", "Min Silence", false, " ms"},
      {"minimum_speech_ms", "Min Speech", false, " ms"},
      {"minimum_gap_ms", "Min Gap", false, " ms"},
      {"padding_ms", "Padding", false, " ms"},
  };
  return table;
}

// The text "null" counts as missing, just as an absent or empty value does, so it never shows up
// as a row or a preview.
bool usable(const QMap<QString, QString>& summary, const QString& key) {
  const auto found = summary.constFind(key);
  return found != summary.cend() && !found->isEmpty() && *found != QStringLiteral("null");
}

}  // namespace

// Derived from the table, so the keys cannot fall out of step with the rows shown.
const QList<QString>& auditSummaryKeys() {
  static const QList<QString> keys = [] {
    QList<QString> list;
    for (const auto& row : summaryKeyTable()) list.append(row.key);
    return list;
  }();
  return keys;
}

// A key outside the table gives an empty label.
QString summaryLabel(const QString& key) {
  for (const auto& row : summaryKeyTable())
    if (row.key == key) return row.labelIsKey ? localizedString(row.label) : row.label;
  return QString();
}

// Adds the unit only once: for "threshold_db" both "-40" and "-40 dB" come out as "-40 dB". Values
// of keys without a unit, or outside the table, pass through unchanged.
QString summaryValue(const QString& value, const QString& key) {
  for (const auto& row : summaryKeyTable()) {
    if (row.key != key) continue;
    if (row.unit.isEmpty() || value.endsWith(row.unit)) return value;
    return value + row.unit;
  }
  return value;
}

QList<AuditSummaryRow> summaryRows(const core::RequestAuditEntry& entry) {
  QList<AuditSummaryRow> rows;
  for (const auto& row : summaryKeyTable())
    if (usable(entry.inputSummary, row.key))
      rows.append({row.key, summaryLabel(row.key),
                   summaryValue(entry.inputSummary.value(row.key), row.key)});
  return rows;
}

// Extra pixels above a row, on top of the list's own spacing. The larger gap sets the model rows
// apart, but the first row gets none even if it is a model.
int summaryRowSpacing(const QString& key, bool isFirst) {
  if (isFirst) return 0;
  if (key == QStringLiteral("model") || key == QStringLiteral("conversion_model") ||
      key == QStringLiteral("transcription_model"))
    return 10;
  return 1;
}

// Turns each run of white space, line breaks included, into one space and cuts by visible
// characters, so an accent or an emoji made of several UTF-16 units is never split.
QString collapsedPreview(const QString& text, int limit) {
  QStringList pieces;
  QString current;
  for (const QChar ch : text) {
    if (ch.isSpace()) {
      if (!current.isEmpty()) pieces.append(current);
      current.clear();
    } else {
      current.append(ch);
    }
  }
  if (!current.isEmpty()) pieces.append(current);
  const QString collapsed = pieces.join(QLatin1Char(' '));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, collapsed);
  // The UTF-16 offset after the first `count` characters; none when there are fewer.
  int characters = 0;
  qsizetype cut = 0;
  // One less than the limit is kept: for a limit of 5, "abcdefg" gives "abcd...", while "abcde" is
  // returned whole. A limit of 0 keeps nothing, and max() stops the count from going negative.
  const int keep = std::max(limit - 1, 0);
  while (finder.toNextBoundary() != -1) {
    ++characters;
    if (characters == keep) cut = finder.position();
    // One character beyond the limit proves the text too long, so a long transcript is not walked
    // to its end.
    if (characters > limit) break;
  }
  if (characters <= limit) return collapsed;
  // Trimming removes a space left at the cut: "ab cdef" with a limit of 4 keeps "ab " and shows
  // "ab...".
  return collapsed.left(cut).trimmed() + QStringLiteral("...");
}

std::optional<core::TranscriptionHistoryEntry> matchingTranscriptionEntry(
    const core::RequestAuditEntry& entry, const QList<core::TranscriptionHistoryEntry>& history) {
  // An entry of another kind has no match even if a history item carries its request id, so it
  // gets neither a source audio row nor a transcript from the history.
  if (RequestAuditFormatting::capabilityKind(entry) != K::transcribe) return std::nullopt;
  for (const auto& item : history)
    if (item.requestID && *item.requestID == entry.requestID) return item;
  return std::nullopt;
}

std::optional<QString> transcriptPreview(const core::RequestAuditEntry& entry,
                                         const QList<core::TranscriptionHistoryEntry>& history) {
  // A preview stored with the request comes first and is returned as it stands. Only text from the
  // history is collapsed and held to 180 characters.
  if (usable(entry.inputSummary, QStringLiteral("transcript_preview")))
    return entry.inputSummary.value(QStringLiteral("transcript_preview"));
  if (const auto item = matchingTranscriptionEntry(entry, history))
    return collapsedPreview(item->text, 180);
  return std::nullopt;
}

}  // namespace ondara::app
