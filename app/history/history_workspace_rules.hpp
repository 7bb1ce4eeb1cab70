#pragma once
// The history workspace's rules without widgets: sections, layouts and pending confirmations
// with their keys and identities, entry labels, the search match, the page values and the page
// slice, the confirmation texts, and the queries and lookups the row actions store.

#include <QList>
#include <QLocale>
#include <QString>
#include <array>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/ui_kit/jobs_entries.hpp"
#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::app {

enum class HistorySection { speech, voiceSwap, transcribe, requestAudit };
const std::array<HistorySection, 4>& allHistorySections();
QString rawValue(HistorySection section);
std::optional<HistorySection> historySectionFromRaw(const QString& raw);
QString titleKey(HistorySection section);
QString symbolName(HistorySection section);
std::optional<QString> emptyTextKey(HistorySection section);
QString confirmationKey(HistorySection section);
// The looked-up empty text; empty for a section without a key.
QString emptyText(HistorySection section);

enum class HistoryLayoutMode { list, grid };
QString rawValue(HistoryLayoutMode mode);

struct HistoryPendingConfirmation {
  enum class Kind { deleteSelected, clearSection };
  Kind kind = Kind::deleteSelected;
  HistorySection section = HistorySection::speech;
  QList<QString> ids;  // deleteSelected only
  bool clearsTranscribeWorkspace = false;
  bool clearsSpeechWorkspace = false;
  bool clearsVoiceSwapWorkspace = false;

  QString id() const;
  bool operator==(const HistoryPendingConfirmation&) const = default;
};

// -- Labels --
// collapsingWhitespace and speechSegmentsText come from the jobs entries of the UI kit.
QString speechEntryTitle(const core::SpeechHistoryEntry& entry);
// The display name of the first option with exactly that id, else the id.
template <typename Option>
QString modelDisplayName(const QList<Option>& catalogue, const QString& modelID) {
  for (const auto& option : catalogue)
    if (option.id == modelID) return option.displayName;
  return modelID;
}

struct SpeechModeChip {
  QString titleKey;
  bool accent = false;
  bool operator==(const SpeechModeChip&) const = default;
};
SpeechModeChip speechModeChip(const std::optional<core::SpeechSegmentResult>& segments,
                              bool fromScriptBlocks);
bool isVideoMediaType(const std::optional<QString>& mediaType);
// The artifact's path when present, else the audio URL's file path.
QString voiceSwapPlaybackPath(const core::VoiceSwapHistoryEntry& entry);

// -- Search --
QString historyQuery(const QString& searchText);
QString searchText(const core::SpeechHistoryEntry& entry);
QString searchText(const core::TranscriptionHistoryEntry& entry);
QString searchText(const core::VoiceSwapHistoryEntry& entry);
template <typename Entry>
QList<Entry> filteredHistoryEntries(const QList<Entry>& entries, const QString& query) {
  if (query.isEmpty()) return entries;
  // Case folded by the user's locale (a Turkish "I" folds to the dotless "ı").
  const QLocale locale;
  const QString folded = locale.toLower(query);
  QList<Entry> kept;
  for (const auto& entry : entries)
    if (locale.toLower(searchText(entry)).contains(folded)) kept.append(entry);
  return kept;
}

// -- Pages --
inline constexpr int kHistoryPageSize = 20;

struct HistoryPagingInputs {
  HistorySection section = HistorySection::speech;
  bool searchActive = false;
  qsizetype filteredCount = 0;
  std::optional<qint64> speechTotal;
  std::optional<qint64> transcriptionTotal;
  bool hasMoreSpeech = false;
  bool hasMoreTranscription = false;
};
int historyPageCount(const HistoryPagingInputs& inputs, int pageSize = kHistoryPageSize);
int shownHistoryPage(int currentPage, int pageCount);
int loadedHistoryPageCount(qsizetype entryCount, int pageSize = kHistoryPageSize);
// The start index of a page when it lies within the list; none when the page starts beyond the
// held entries: the page must be loaded first, since the first page's entries standing in for it
// would show under the wrong page number.
std::optional<qsizetype> historyPageStart(qsizetype entryCount, int shownPage,
                                          int pageSize = kHistoryPageSize);
template <typename Entry>
QList<Entry> historyPageSlice(const QList<Entry>& entries, int shownPage,
                              int pageSize = kHistoryPageSize) {
  const auto start = historyPageStart(entries.size(), shownPage, pageSize);
  if (!start) return {};
  return entries.mid(*start, std::min<qsizetype>(pageSize, entries.size() - *start));
}

// -- Confirmations --
QString confirmationTitleKey(const HistoryPendingConfirmation& confirmation);
QString confirmationMessageKey(const HistoryPendingConfirmation& confirmation);
QString confirmationTitle(const HistoryPendingConfirmation& confirmation);
QString confirmationMessage(const HistoryPendingConfirmation& confirmation);
QString confirmButtonKey(const HistoryPendingConfirmation& confirmation);

// -- Row actions --
// Each none when the request or artifact id is absent or empty.
std::optional<AuditCenterQuery> historyAuditQuery(const std::optional<QString>& requestID,
                                                  const QString& titleKey, const QString& subtitle);
std::optional<AuditCenterQuery> auditQuery(const core::SpeechHistoryEntry& entry);
std::optional<AuditCenterQuery> auditQuery(const core::TranscriptionHistoryEntry& entry);
std::optional<AuditCenterQuery> auditQuery(const core::VoiceSwapHistoryEntry& entry);
std::optional<ArtifactLookupContext> historyArtifactLookup(const core::ArtifactSnapshot& artifact,
                                                           const QString& title,
                                                           const QString& subtitle);
std::optional<ArtifactLookupContext> artifactLookup(const core::SpeechHistoryEntry& entry);
std::optional<ArtifactLookupContext> artifactLookup(const core::TranscriptionHistoryEntry& entry);
std::optional<ArtifactLookupContext> artifactLookup(const core::VoiceSwapHistoryEntry& entry);
// The general audit centre of the header.
AuditCenterQuery generalAuditQuery(bool meaningfulRequestsOnly, bool hideSystemNoise);

}  // namespace ondara::app
