#pragma once
// The generations tab's timeline: which queue items and history entries it shows, how one
// generation present on both sides is shown once, and the newest-first order of the merged
// entries; and the texts of the rows (titles, status keys, mode labels). Pure functions of the
// display state's lists.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "core/api/history_records.hpp"
#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// One line of the timeline; identified by its id alone.
class SpeechGenerationTimelineEntry {
 public:
  explicit SpeechGenerationTimelineEntry(core::SpeechGenerationQueueItem item)
      : value_(std::move(item)) {}
  explicit SpeechGenerationTimelineEntry(core::SpeechHistoryEntry entry)
      : value_(std::move(entry)) {}

  // "queue:<item id>" or "history:<entry id>".
  QString id() const;
  const core::SpeechGenerationQueueItem* queueItem() const {
    return std::get_if<core::SpeechGenerationQueueItem>(&value_);
  }
  const core::SpeechHistoryEntry* historyEntry() const {
    return std::get_if<core::SpeechHistoryEntry>(&value_);
  }

 private:
  std::variant<core::SpeechGenerationQueueItem, core::SpeechHistoryEntry> value_;
};

// The queue newest first, without single-block items, filtered by the source mode ("script":
// script items only; "single": the others), without completed items that a loaded history
// entry already shows.
QList<core::SpeechGenerationQueueItem> visibleSpeechGenerationQueueItems(
    const QList<core::SpeechGenerationQueueItem>& queue,
    const QList<core::SpeechHistoryEntry>& history, const std::optional<QString>& sourceMode);
// The loaded history without the entries a visible queue item stands for.
QList<core::SpeechHistoryEntry> visibleSpeechHistoryEntries(
    const QList<core::SpeechGenerationQueueItem>& visibleQueue,
    const QList<core::SpeechHistoryEntry>& history);
// Both lists merged, latest first; at equal times the greater id first, so queue entries lead;
// history entries without a readable time come last.
QList<SpeechGenerationTimelineEntry> speechGenerationTimelineEntries(
    const QList<core::SpeechGenerationQueueItem>& visibleQueue,
    const QList<core::SpeechHistoryEntry>& visibleHistory);
// A history entry's time (updated, else created); none when absent or unreadable.
std::optional<QDateTime> speechHistoryTimelineTime(const core::SpeechHistoryEntry& entry);
// The first visible item that is still running or waiting.
std::optional<core::SpeechGenerationQueueItem> activeQueueItem(
    const QList<core::SpeechGenerationQueueItem>& visibleQueue);
// The same item as activeQueueItem(visibleSpeechGenerationQueueItems(...)), found without
// sorting or copying the queue.
std::optional<core::SpeechGenerationQueueItem> activeVisibleQueueItem(
    const QList<core::SpeechGenerationQueueItem>& queue, const std::optional<QString>& sourceMode);
bool isActive(core::SpeechGenerationQueueStatus status);
// A visible failed item that needs no submission confirmation.
bool showsClearFailedHeader(const QList<core::SpeechGenerationQueueItem>& visibleQueue);
// The appearing history entry is the last loaded one and another page may be asked for.
bool shouldLoadMoreSpeechHistory(const core::SidecarDisplayState& state,
                                 const QString& appearingEntryID);

// The joined request texts of the segments (white space runs collapsed); none when empty.
std::optional<QString> segmentRequestText(const std::optional<core::SpeechSegmentResult>& segments);
// At most 72 grapheme clusters; the generated-speech text when empty.
QString generationTitle(const QString& text);
QString queueItemTitle(const core::SpeechGenerationQueueItem& item);
QString speechHistoryEntryTitle(const core::SpeechHistoryEntry& entry);
QString queueStatusTextKey(const core::SpeechGenerationQueueItem& item);
// The failed-segment count a row shows: itemsFailed when 1 or more.
std::optional<qint64> failedSegmentCount(const std::optional<core::SpeechSegmentResult>& segments);

struct GenerationModeLabel {
  QString key;
  bool highlighted = false;
};
// `displayMode` is given for queue rows only; `isScriptBlocks` is whether the segments came from a
// script generation.
GenerationModeLabel generationModeLabel(
    const std::optional<core::SpeechSegmentResult>& segments, bool isScriptBlocks,
    std::optional<core::SpeechGenerationQueueDisplayMode> displayMode);
// "<completed> · <count> <failed>".
QString failedSegmentsText(qint64 count);

}  // namespace ondara::app
