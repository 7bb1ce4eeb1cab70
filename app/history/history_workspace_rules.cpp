/*
 * Turns history entries, sections, paging inputs and pending confirmations into plain values that
 * a history screen can show or act on: text, translation keys, page numbers and lookup requests.
 * The functions keep no mutable state between calls, so they can be called in any order.
 * Confirmation texts take two steps, first choosing a key from the kind, section and workspace
 * flags, then localizing it. Audit and artifact lookups for the entry types funnel into one shared
 * builder per kind, which yields nothing when the identifier is absent or empty.
 */
#include "app/history/history_workspace_rules.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

namespace {

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// The order is fixed as transcribe, speech, voice swap, so clearing just the speech workspace
// gives "false-true-false". The result becomes the tail of the confirmation id.
QString flagsPart(const HistoryPendingConfirmation& confirmation) {
  return flagText(confirmation.clearsTranscribeWorkspace) + QLatin1Char('-') +
         flagText(confirmation.clearsSpeechWorkspace) + QLatin1Char('-') +
         flagText(confirmation.clearsVoiceSwapWorkspace);
}

// Rounds up so a partly filled page still counts: 45 entries at 20 per page give ceil(2.25) = 3.
// Zero entries still give one page. The page size must be positive, because it is the divisor and
// the quotient is cast to int.
int pagesFor(double count, int pageSize) {
  const int pages = static_cast<int>(std::ceil(count / static_cast<double>(pageSize)));
  return std::max(pages, 1);
}

}  // namespace

// Parsing in historySectionFromRaw walks this array, so a new section must be added here, and the
// array size raised, before its raw value can be read back. The static array is built once and the
// returned reference stays valid between calls.
const std::array<HistorySection, 4>& allHistorySections() {
  static const std::array<HistorySection, 4> sections = {
      HistorySection::speech, HistorySection::voiceSwap, HistorySection::transcribe,
      HistorySection::requestAudit};
  return sections;
}

// These spellings are also what historySectionFromRaw compares against, so changing one stops text
// with the old spelling from parsing. The voice swap section reads "Voice Conversion" here, unlike
// its keys elsewhere.
QString rawValue(HistorySection section) {
  switch (section) {
    case HistorySection::speech:
      return QStringLiteral("Speech");
    case HistorySection::voiceSwap:
      return QStringLiteral("Voice Conversion");
    case HistorySection::transcribe:
      return QStringLiteral("Transcribe");
    case HistorySection::requestAudit:
      return QStringLiteral("Request Audit");
  }
  // Reached only by a value outside the listed enumerators; with no default label, compilers can
  // warn when a new section is left out of the switch.
  return {};
}

// The match is exact and case-sensitive: "Speech" is found, while "speech" gives nullopt.
std::optional<HistorySection> historySectionFromRaw(const QString& raw) {
  for (HistorySection section : allHistorySections())
    if (rawValue(section) == raw) return section;
  return std::nullopt;
}

QString titleKey(HistorySection section) {
  switch (section) {
    case HistorySection::speech:
      return QStringLiteral("history.section.speech");
    case HistorySection::voiceSwap:
      return QStringLiteral("history.section.voice_swap");
    case HistorySection::transcribe:
      return QStringLiteral("history.section.transcribe");
    case HistorySection::requestAudit:
      return QStringLiteral("history.section.request_audit");
  }
  return {};
}

QString symbolName(HistorySection section) {
  switch (section) {
    case HistorySection::speech:
      return QStringLiteral("waveform");
    case HistorySection::voiceSwap:
      return QStringLiteral("arrow.left.arrow.right");
    case HistorySection::transcribe:
      return QStringLiteral("text.badge.plus");
    case HistorySection::requestAudit:
      return QStringLiteral("list.bullet.rectangle");
  }
  return {};
}

// Request audit has no empty-state key, so emptyText returns an empty string for it instead of
// localizing anything.
std::optional<QString> emptyTextKey(HistorySection section) {
  switch (section) {
    case HistorySection::speech:
      return QStringLiteral("history.empty.speech");
    case HistorySection::voiceSwap:
      return QStringLiteral("history.empty.voice_swap");
    case HistorySection::transcribe:
      return QStringLiteral("history.empty.transcribe");
    case HistorySection::requestAudit:
      return std::nullopt;
  }
  return std::nullopt;
}

// Feeds the confirmation id, not a translation lookup. The transcribe section is spelled
// "transcription" here but "transcribe" in the translation keys, so the two sets are not
// interchangeable.
QString confirmationKey(HistorySection section) {
  switch (section) {
    case HistorySection::speech:
      return QStringLiteral("speech");
    case HistorySection::voiceSwap:
      return QStringLiteral("voice_swap");
    case HistorySection::transcribe:
      return QStringLiteral("transcription");
    case HistorySection::requestAudit:
      return QStringLiteral("request_audit");
  }
  return {};
}

QString emptyText(HistorySection section) {
  const auto key = emptyTextKey(section);
  return key ? localizedString(*key) : QString();
}

QString rawValue(HistoryLayoutMode mode) {
  return mode == HistoryLayoutMode::grid ? QStringLiteral("grid") : QStringLiteral("list");
}

// Builds an id from the content, so equal requests get equal ids and a changed workspace flag
// gives a different one. Deleting b and a from speech while clearing the speech workspace yields
// "delete-speech-a,b-false-true-false". Clearing a section leaves the entry ids out.
QString HistoryPendingConfirmation::id() const {
  if (kind == Kind::clearSection)
    return QStringLiteral("clear-") + confirmationKey(section) + QLatin1Char('-') +
           flagsPart(*this);
  // Sorts a copy, so the order of selection does not affect the id and the member list keeps its
  // own order.
  QList<QString> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  return QStringLiteral("delete-") + confirmationKey(section) + QLatin1Char('-') +
         QStringList(sorted).join(QLatin1Char(',')) + QLatin1Char('-') + flagsPart(*this);
}

// Segment text wins whenever it is present, then the input with its whitespace collapsed, and a
// generic localized title is used when that is empty.
QString speechEntryTitle(const core::SpeechHistoryEntry& entry) {
  if (const auto segments = speechSegmentsText(entry.speechSegments)) return *segments;
  const QString input = collapsingWhitespace(entry.inputText);
  if (!input.isEmpty()) return input;
  return localizedString(QStringLiteral("speech.generated_speech"));
}

// Script blocks are tested first, so they decide the chip even when there are several segments. A
// result with a single segment still counts as standard.
SpeechModeChip speechModeChip(const std::optional<core::SpeechSegmentResult>& segments,
                              bool fromScriptBlocks) {
  if (fromScriptBlocks) return {QStringLiteral("history.speech_mode.multi_role"), true};
  if (segments && segments->itemsTotal > 1)
    return {QStringLiteral("speech.inspector.segments"), true};
  return {QStringLiteral("history.speech_mode.standard"), false};
}

// Lowercasing first lets "Video/MP4" match; a missing type becomes an empty string and gives
// false.
bool isVideoMediaType(const std::optional<QString>& mediaType) {
  return mediaType.value_or(QString()).toLower().startsWith(QStringLiteral("video/"));
}

// A stored artifact path takes precedence over the audio URL. In the fallback, toLocalFile gives
// an empty string for a URL that is not a local file.
QString voiceSwapPlaybackPath(const core::VoiceSwapHistoryEntry& entry) {
  if (entry.result.artifact.path) return *entry.result.artifact.path;
  return entry.result.audioURL.toLocalFile();
}

QString historyQuery(const QString& text) { return text.trimmed(); }

// Absent optional fields join as empty strings, so the text may hold consecutive spaces.
QString searchText(const core::SpeechHistoryEntry& entry) {
  return QStringList{entry.inputText,
                     speechSegmentsText(entry.speechSegments).value_or(QString()),
                     entry.voiceDisplayName,
                     entry.modelID,
                     entry.language.value_or(QString()),
                     entry.instructions.value_or(QString())}
      .join(QLatin1Char(' '));
}

QString searchText(const core::TranscriptionHistoryEntry& entry) {
  return QStringList{entry.sourceDisplayName, entry.text, entry.modelID,
                     entry.language.value_or(QString())}
      .join(QLatin1Char(' '));
}

QString searchText(const core::VoiceSwapHistoryEntry& entry) {
  return QStringList{entry.targetVoiceDisplayName, entry.sourceDisplayName,
                     entry.result.speechModelID, entry.result.transcriptText,
                     entry.result.transcriptLanguage.value_or(QString())}
      .join(QLatin1Char(' '));
}

// A known total for the section settles the count outright: a speech total of 45 at 20 per page
// gives 3. Without one, or during a search, the filtered entries are counted instead.
int historyPageCount(const HistoryPagingInputs& inputs, int pageSize) {
  if (!inputs.searchActive) {
    if (inputs.section == HistorySection::speech && inputs.speechTotal)
      return pagesFor(static_cast<double>(*inputs.speechTotal), pageSize);
    if (inputs.section == HistorySection::transcribe && inputs.transcriptionTotal)
      return pagesFor(static_cast<double>(*inputs.transcriptionTotal), pageSize);
  }
  // Request audit counts as zero entries here, which pagesFor turns into a single page.
  const qsizetype count = inputs.section == HistorySection::requestAudit ? 0 : inputs.filteredCount;
  int pages = pagesFor(static_cast<double>(count), pageSize);
  // Adds one page for entries still to be loaded: 40 filtered speech entries at 20 per page, with
  // more available, give 2 + 1 = 3. A search never gets this extra page.
  if (!inputs.searchActive &&
      ((inputs.section == HistorySection::speech && inputs.hasMoreSpeech) ||
       (inputs.section == HistorySection::transcribe && inputs.hasMoreTranscription)))
    ++pages;
  return pages;
}

// Page 0 becomes 1, and page 5 of 3 becomes 3. The upper bound is applied last, so the result
// stays within 1 to pageCount as long as pageCount is at least 1, which historyPageCount ensures.
int shownHistoryPage(int currentPage, int pageCount) {
  return std::min(std::max(currentPage, 1), pageCount);
}

// Covers only the entries passed in, so it can be lower than historyPageCount: 20 loaded entries
// at 20 per page give 1 even when a total of 45 gives 3.
int loadedHistoryPageCount(qsizetype entryCount, int pageSize) {
  return pagesFor(static_cast<double>(entryCount), pageSize);
}

// Returns the zero-based index of the page's first entry. Page 3 at 20 per page starts at 40,
// which is valid for 45 entries but gives nullopt for 40, where no entry exists at that index.
std::optional<qsizetype> historyPageStart(qsizetype entryCount, int shownPage, int pageSize) {
  // Widening to qsizetype before multiplying keeps the product out of int range limits; a page
  // below 1 is raised to index 0.
  const qsizetype start = std::max<qsizetype>(static_cast<qsizetype>(shownPage - 1) * pageSize, 0);
  if (entryCount == 0 || start >= entryCount) return std::nullopt;
  return start;
}

QString confirmationTitleKey(const HistoryPendingConfirmation& c) {
  // The flags are tested in a fixed order, so when several are set the title names only the first:
  // transcribe, then speech, then voice swap.
  if (c.kind == HistoryPendingConfirmation::Kind::deleteSelected) {
    if (c.clearsTranscribeWorkspace)
      return QStringLiteral("history.confirm.delete_and_clear.transcribe");
    if (c.clearsSpeechWorkspace) return QStringLiteral("history.confirm.delete_and_clear.speech");
    if (c.clearsVoiceSwapWorkspace)
      return QStringLiteral("history.confirm.delete_and_clear.voice_swap");
    return QStringLiteral("history.confirm.delete_selected");
  }
  // When clearing a section, only the flag of that same section affects the title. Request audit
  // yields an empty key, which confirmationTitle passes on as empty text.
  switch (c.section) {
    case HistorySection::speech:
      return c.clearsSpeechWorkspace ? QStringLiteral("history.confirm.clear.speech_and_workspace")
                                     : QStringLiteral("history.confirm.clear.speech");
    case HistorySection::voiceSwap:
      return c.clearsVoiceSwapWorkspace
                 ? QStringLiteral("history.confirm.clear.voice_swap_and_workspace")
                 : QStringLiteral("history.confirm.clear.voice_swap");
    case HistorySection::transcribe:
      return c.clearsTranscribeWorkspace
                 ? QStringLiteral("history.confirm.clear.transcribe_and_workspace")
                 : QStringLiteral("history.confirm.clear.transcribe");
    case HistorySection::requestAudit:
      return {};
  }
  return {};
}

// Keys are assembled from pieces, so a search for a complete key will not find it here. Removing
// three entries and clearing the speech workspace gives
// "history.confirm.message.remove_many_and_clear.speech".
QString confirmationMessageKey(const HistoryPendingConfirmation& c) {
  if (c.kind == HistoryPendingConfirmation::Kind::clearSection) {
    const QString base = QStringLiteral("history.confirm.message.clear_all.");
    switch (c.section) {
      case HistorySection::speech:
        return base + (c.clearsSpeechWorkspace ? QStringLiteral("speech_and_workspace")
                                               : QStringLiteral("speech"));
      case HistorySection::voiceSwap:
        return base + (c.clearsVoiceSwapWorkspace ? QStringLiteral("voice_swap_and_workspace")
                                                  : QStringLiteral("voice_swap"));
      case HistorySection::transcribe:
        return base + (c.clearsTranscribeWorkspace ? QStringLiteral("transcribe_and_workspace")
                                                   : QStringLiteral("transcribe"));
      case HistorySection::requestAudit:
        return {};
    }
    return {};
  }
  // Only a count of exactly one selects the singular form; an empty list also reads as "many".
  const QString count = c.ids.size() == 1 ? QStringLiteral("one") : QStringLiteral("many");
  const QString base = QStringLiteral("history.confirm.message.remove_") + count;
  if (c.clearsTranscribeWorkspace) return base + QStringLiteral("_and_clear.transcribe");
  if (c.clearsSpeechWorkspace) return base + QStringLiteral("_and_clear.speech");
  if (c.clearsVoiceSwapWorkspace) return base + QStringLiteral("_and_clear.voice_swap");
  return base;
}

QString confirmationTitle(const HistoryPendingConfirmation& c) {
  const QString key = confirmationTitleKey(c);
  return key.isEmpty() ? QString() : localizedString(key);
}

// Clearing uses fixed text, while deleting also supplies the number of entries and the localized
// section title to the count format.
QString confirmationMessage(const HistoryPendingConfirmation& c) {
  const QString key = confirmationMessageKey(c);
  if (key.isEmpty()) return {};
  if (c.kind == HistoryPendingConfirmation::Kind::clearSection) return localizedString(key);
  return localizedCountFormat(key, c.ids.size(), localizedString(titleKey(c.section)));
}

QString confirmButtonKey(const HistoryPendingConfirmation& c) {
  return c.kind == HistoryPendingConfirmation::Kind::clearSection
             ? QStringLiteral("history.action.clear_all")
             : QStringLiteral("history.action.delete");
}

// The title arrives as a key and is localized here, whereas the subtitle is used as given. Both
// noise filters are always switched on for a single request.
std::optional<AuditCenterQuery> historyAuditQuery(const std::optional<QString>& requestID,
                                                  const QString& titleKey,
                                                  const QString& subtitle) {
  if (!requestID || requestID->isEmpty()) return std::nullopt;
  AuditCenterQuery query;
  query.requestID = requestID;
  query.title = localizedString(titleKey);
  query.subtitle = subtitle;
  query.meaningfulOnly = true;
  query.hideSystemNoise = true;
  return query;
}

std::optional<AuditCenterQuery> auditQuery(const core::SpeechHistoryEntry& entry) {
  return historyAuditQuery(entry.requestID, QStringLiteral("history.audit.speech_request"),
                           speechEntryTitle(entry));
}

std::optional<AuditCenterQuery> auditQuery(const core::TranscriptionHistoryEntry& entry) {
  return historyAuditQuery(entry.requestID, QStringLiteral("history.audit.transcription_request"),
                           entry.sourceDisplayName);
}

std::optional<AuditCenterQuery> auditQuery(const core::VoiceSwapHistoryEntry& entry) {
  return historyAuditQuery(entry.result.requestID,
                           QStringLiteral("history.audit.voice_swap_request"),
                           entry.targetVoiceDisplayName);
}

// An identifier is required but a path is not: an unset path is handed on unchanged. The braces
// fill ArtifactLookupContext by position, so reordering its fields would misplace these values.
std::optional<ArtifactLookupContext> historyArtifactLookup(const core::ArtifactSnapshot& artifact,
                                                           const QString& title,
                                                           const QString& subtitle) {
  if (!artifact.id || artifact.id->isEmpty()) return std::nullopt;
  return ArtifactLookupContext{*artifact.id, title, subtitle, artifact.path};
}

std::optional<ArtifactLookupContext> artifactLookup(const core::SpeechHistoryEntry& entry) {
  return historyArtifactLookup(entry.artifact,
                               localizedString(QStringLiteral("history.artifact.speech")),
                               speechEntryTitle(entry));
}

std::optional<ArtifactLookupContext> artifactLookup(const core::TranscriptionHistoryEntry& entry) {
  return historyArtifactLookup(entry.artifact,
                               localizedString(QStringLiteral("history.artifact.transcript")),
                               entry.sourceDisplayName);
}

std::optional<ArtifactLookupContext> artifactLookup(const core::VoiceSwapHistoryEntry& entry) {
  return historyArtifactLookup(entry.result.artifact,
                               localizedString(QStringLiteral("history.artifact.voice_swap")),
                               entry.targetVoiceDisplayName);
}

// Sets no request id or subtitle, and takes both filter settings from the caller, unlike the
// queries built for a single entry.
AuditCenterQuery generalAuditQuery(bool meaningfulRequestsOnly, bool hideSystemNoise) {
  AuditCenterQuery query;
  query.title = localizedString(QStringLiteral("history.section.request_audit"));
  query.meaningfulOnly = meaningfulRequestsOnly;
  query.hideSystemNoise = hideSystemNoise;
  return query;
}

}  // namespace ondara::app
