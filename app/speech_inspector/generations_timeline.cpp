/*
 * Merges the generation queue and the speech history into one timeline, newest first, and supplies
 * the titles, status keys and mode labels for its entries. The steps form a chain: the queue is
 * filtered and sorted, the visible queue then decides which history entries are dropped as
 * duplicates, and both results are merged by time. Functions that take a visible queue expect the
 * filtered list, since they do no source mode or block filtering of their own. No state is kept
 * between calls, so a result depends only on the arguments and, for localized texts, on the string
 * lookup.
 */
#include "app/speech_inspector/generations_timeline.hpp"

#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

#include "app/ui_kit/text_lookup.hpp"
#include "core/support/internet_date.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::SpeechGenerationQueueDisplayMode;
using core::SpeechGenerationQueueItem;
using core::SpeechGenerationQueueStatus;
using core::SpeechHistoryEntry;

// Two missing values do not count as equal, unlike with the optional's own ==. Otherwise an item
// without a request id would match every entry that also lacks one.
bool same(const std::optional<QString>& left, const std::optional<QString>& right) {
  return left && right && *left == *right;
}

// One shared identity is enough. The same four are collected into sets in
// visibleSpeechHistoryEntries, so a change here belongs there too.
bool matches(const SpeechGenerationQueueItem& item, const SpeechHistoryEntry& entry) {
  return (item.historyID && *item.historyID == entry.id) || same(item.requestID, entry.requestID) ||
         same(item.primaryArtifactID(), entry.artifact.id) ||
         same(item.primaryArtifactPath(), entry.artifact.path);
}

// A missing mode, or one other than "script" and "single", keeps every item.
bool keptBySourceMode(const SpeechGenerationQueueItem& item,
                      const std::optional<QString>& sourceMode) {
  const bool script = item.displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks;
  if (sourceMode == QStringLiteral("script")) return script;
  if (sourceMode == QStringLiteral("single")) return !script;
  return true;
}

// Milliseconds since the epoch; the distant past for no time.
qint64 sortKey(const std::optional<QDateTime>& time) {
  // An invalid time is treated like a missing one; the minimum key puts both at the end of the
  // newest-first order.
  return time && time->isValid() ? time->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Skipping missing values keeps an empty entry out of the set, so containsPresent never pairs two
// absent ids.
void insertPresent(QSet<QString>& set, const std::optional<QString>& value) {
  if (value) set.insert(*value);
}

bool containsPresent(const QSet<QString>& set, const std::optional<QString>& value) {
  return value && set.contains(*value);
}

QString collapsedWhitespace(const QString& text) { return text.simplified(); }

}  // namespace

// The prefix keeps a queue item and a history entry with the same raw id apart. An entry without a
// queue item must hold a history entry, which is dereferenced unchecked.
QString SpeechGenerationTimelineEntry::id() const {
  if (const auto* item = queueItem()) return QStringLiteral("queue:") + item->id;
  return QStringLiteral("history:") + historyEntry()->id;
}

QList<SpeechGenerationQueueItem> visibleSpeechGenerationQueueItems(
    const QList<SpeechGenerationQueueItem>& queue, const QList<SpeechHistoryEntry>& history,
    const std::optional<QString>& sourceMode) {
  QList<SpeechGenerationQueueItem> sorted = queue;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SpeechGenerationQueueItem& a, const SpeechGenerationQueueItem& b) {
                     if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
                     return a.createdAt > b.createdAt;
                   });
  QList<SpeechGenerationQueueItem> visible;
  for (const SpeechGenerationQueueItem& item : sorted) {
    // Items that belong to a block are left out in every source mode.
    if (item.request.blockID) continue;
    if (!keptBySourceMode(item, sourceMode)) continue;
    // A completed item gives way to its history entry, but stays until a matching one is in the
    // list, so the generation does not drop out in between. An item in another status stays, and
    // its history entry is hidden instead.
    if (item.status == SpeechGenerationQueueStatus::completed &&
        std::any_of(history.begin(), history.end(),
                    [&item](const SpeechHistoryEntry& entry) { return matches(item, entry); })) {
      continue;
    }
    visible.append(item);
  }
  return visible;
}

QList<SpeechHistoryEntry> visibleSpeechHistoryEntries(
    const QList<SpeechGenerationQueueItem>& visibleQueue,
    const QList<SpeechHistoryEntry>& history) {
  // Sets gathered once replace a comparison of every entry with every item. Items already filtered
  // out of the queue add nothing here, so they hide no history.
  QSet<QString> historyIDs, requestIDs, artifactIDs, artifactPaths;
  for (const SpeechGenerationQueueItem& item : visibleQueue) {
    insertPresent(historyIDs, item.historyID);
    insertPresent(requestIDs, item.requestID);
    insertPresent(artifactIDs, item.primaryArtifactID());
    insertPresent(artifactPaths, item.primaryArtifactPath());
  }
  QList<SpeechHistoryEntry> visible;
  for (const SpeechHistoryEntry& entry : history) {
    if (historyIDs.contains(entry.id) || containsPresent(requestIDs, entry.requestID) ||
        containsPresent(artifactIDs, entry.artifact.id) ||
        containsPresent(artifactPaths, entry.artifact.path)) {
      continue;
    }
    visible.append(entry);
  }
  return visible;
}

std::optional<QDateTime> speechHistoryTimelineTime(const SpeechHistoryEntry& entry) {
  // createdAt is used only when updatedAt is missing; an updatedAt that is present but cannot be
  // parsed gets no second try with createdAt.
  const std::optional<QString>& text = entry.updatedAt ? entry.updatedAt : entry.createdAt;
  if (!text) return std::nullopt;
  // Whole-second times ("2025-03-01T10:00:00+00:00") are accepted too: the engine leaves the
  // fraction out when it is zero (and for an imported file's whole-second mtime), and read strictly
  // such an entry would sort as the distant past, below every older dated entry.
  return core::parseInternetDateTime(*text);
}

QList<SpeechGenerationTimelineEntry> speechGenerationTimelineEntries(
    const QList<SpeechGenerationQueueItem>& visibleQueue,
    const QList<SpeechHistoryEntry>& visibleHistory) {
  // Holds the sort keys next to the entry, so that times are parsed and ids built once per entry
  // and not in each comparison.
  struct Timed {
    qint64 time;
    QString id;
    SpeechGenerationTimelineEntry entry;
  };
  std::vector<Timed> timed;
  timed.reserve(static_cast<size_t>(visibleQueue.size() + visibleHistory.size()));
  for (const SpeechGenerationQueueItem& item : visibleQueue) {
    SpeechGenerationTimelineEntry entry(item);
    // Braced initializers run left to right, so the id is read before the entry is moved from.
    // Keep the entry last.
    timed.push_back({sortKey(item.updatedAt), entry.id(), std::move(entry)});
  }
  for (const SpeechHistoryEntry& history : visibleHistory) {
    SpeechGenerationTimelineEntry entry(history);
    timed.push_back({sortKey(speechHistoryTimelineTime(history)), entry.id(), std::move(entry)});
  }
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
    if (a.time != b.time) return a.time > b.time;
    // The swapped arguments sort ids in descending order on equal times: "queue:a" comes before
    // "history:b", as q is above h. Entries without a time all share one key and are ordered this
    // way too.
    return core::text::codePointLess(b.id, a.id);
  });
  QList<SpeechGenerationTimelineEntry> entries;
  entries.reserve(static_cast<qsizetype>(timed.size()));
  for (Timed& each : timed) entries.append(std::move(each.entry));
  return entries;
}

bool isActive(SpeechGenerationQueueStatus status) { return !core::isTerminal(status); }

// Takes the first active item in the given order, which is the newest one only if the list is
// sorted as visibleSpeechGenerationQueueItems returns it.
std::optional<SpeechGenerationQueueItem> activeQueueItem(
    const QList<SpeechGenerationQueueItem>& visibleQueue) {
  for (const SpeechGenerationQueueItem& item : visibleQueue) {
    if (isActive(item.status)) return item;
  }
  return std::nullopt;
}

// Finds what activeQueueItem would find in the filtered queue, in one pass without copying or
// sorting the list. Its filters and time order must stay in step with
// visibleSpeechGenerationQueueItems.
std::optional<SpeechGenerationQueueItem> activeVisibleQueueItem(
    const QList<SpeechGenerationQueueItem>& queue, const std::optional<QString>& sourceMode) {
  // A running item is never completed, so no history entry hides it; the first of the newest
  // wins, as in the stable sort.
  const SpeechGenerationQueueItem* best = nullptr;
  for (const SpeechGenerationQueueItem& item : queue) {
    if (!isActive(item.status) || item.request.blockID || !keptBySourceMode(item, sourceMode)) {
      continue;
    }
    // The strict comparisons leave the earlier item in place when both times are equal.
    if (!best || item.updatedAt > best->updatedAt ||
        (item.updatedAt == best->updatedAt && item.createdAt > best->createdAt)) {
      best = &item;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

// A failed item whose submission still needs confirmation does not count, so a queue with only
// such failures shows no header.
bool showsClearFailedHeader(const QList<SpeechGenerationQueueItem>& visibleQueue) {
  return std::any_of(visibleQueue.begin(), visibleQueue.end(),
                     [](const SpeechGenerationQueueItem& item) {
                       return item.status == SpeechGenerationQueueStatus::failed &&
                              !item.submissionNeedsConfirmation();
                     });
}

// Expects the history entry's own id, without the "history:" prefix of the timeline id. A page
// already loading blocks a second request, and the empty check must come before last(), which
// needs a non-empty list.
bool shouldLoadMoreSpeechHistory(const core::SidecarDisplayState& state,
                                 const QString& appearingEntryID) {
  return state.hasMoreSpeechHistory && !state.isLoadingSpeechHistoryPage &&
         !state.recentSpeechHistory.isEmpty() &&
         state.recentSpeechHistory.last().id == appearingEntryID;
}

// Joins the segments' texts with single spaces: " Hi\n there " and "Bye" give "Hi there Bye".
// Returns nothing when no text is left, so that the titles fall back to the whole input.
std::optional<QString> segmentRequestText(
    const std::optional<core::SpeechSegmentResult>& segments) {
  if (!segments) return std::nullopt;
  QList<QString> texts;
  for (const core::SpeechSegmentResultItem& item : segments->items) {
    if (!item.request) continue;
    const auto& request = *item.request;
    // The first text present is taken even if it is blank; such a segment is then skipped below,
    // without trying the next field.
    const std::optional<QString>& text = request.input           ? request.input
                                         : request.originalInput ? request.originalInput
                                                                 : request.processedInput;
    if (!text) continue;
    const QString collapsed = collapsedWhitespace(*text);
    if (!collapsed.isEmpty()) texts.append(collapsed);
  }
  if (texts.isEmpty()) return std::nullopt;
  return texts.join(QLatin1Char(' '));
}

QString generationTitle(const QString& text) {
  if (text.isEmpty()) return localizedString(QStringLiteral("speech.generation.generated_speech"));
  // Counting grapheme clusters keeps the cut from splitting an emoji or a combined accent. The
  // position is in UTF-16 units, so 72 emoji of two units each are cut at 144, not 72.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int clusters = 0;
  qsizetype position = 0;
  while (clusters < 72) {
    const qsizetype next = finder.toNextBoundary();
    // A negative boundary means the text ended before 72 clusters, so it is returned whole.
    if (next < 0) return text;
    position = next;
    ++clusters;
  }
  return text.left(position);
}

// The fallback input is only trimmed at its ends, so inner line breaks stay in the title, while
// segment texts have theirs collapsed.
QString queueItemTitle(const SpeechGenerationQueueItem& item) {
  return generationTitle(
      segmentRequestText(item.speechSegments)
          .value_or(core::text::trimmedWhitespaceAndNewlines(item.request.input)));
}

QString speechHistoryEntryTitle(const SpeechHistoryEntry& entry) {
  return generationTitle(segmentRequestText(entry.speechSegments)
                             .value_or(core::text::trimmedWhitespaceAndNewlines(entry.inputText)));
}

QString queueStatusTextKey(const SpeechGenerationQueueItem& item) {
  switch (item.status) {
    case SpeechGenerationQueueStatus::queued:
      return QStringLiteral("speech.inspector.queue.queued");
    case SpeechGenerationQueueStatus::loadingModel:
      return QStringLiteral("speech.inspector.queue.loading_model");
    case SpeechGenerationQueueStatus::generating:
      return QStringLiteral("speech.action.generating");
    case SpeechGenerationQueueStatus::streamingPreview:
      return QStringLiteral("speech.inspector.queue.previewing");
    case SpeechGenerationQueueStatus::finalizing:
      return QStringLiteral("speech.inspector.queue.finalizing");
    case SpeechGenerationQueueStatus::completed:
      return QStringLiteral("speech.generation.completed");
    case SpeechGenerationQueueStatus::failed:
      return item.submissionNeedsConfirmation()
                 ? QStringLiteral("speech.inspector.queue.submission_unknown")
                 : QStringLiteral("speech.generation.failed");
    // Leaves the switch for the shared return below, which also covers a value without a case.
    case SpeechGenerationQueueStatus::canceled:
      break;
  }
  return QStringLiteral("speech.inspector.queue.canceled");
}

// Zero failures give no value rather than 0, so a result that is present is at least 1.
std::optional<qint64> failedSegmentCount(const std::optional<core::SpeechSegmentResult>& segments) {
  if (!segments || segments->itemsFailed < 1) return std::nullopt;
  return segments->itemsFailed;
}

GenerationModeLabel generationModeLabel(
    const std::optional<core::SpeechSegmentResult>& segments, bool isScriptBlocks,
    std::optional<SpeechGenerationQueueDisplayMode> displayMode) {
  // The highlight ignores displayMode: a scriptBlocks display mode with isScriptBlocks false and
  // one segment gives the multi-role label without highlight. Three segments outside a script give
  // the segments label, highlighted.
  const bool highlighted = isScriptBlocks || (segments && segments->itemsTotal > 1);
  const QString multiRole = QStringLiteral("speech.inspector.generation.mode.multi_role");
  if (displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks)
    return {multiRole, highlighted};
  if (isScriptBlocks) return {multiRole, highlighted};
  if (!segments || segments->itemsTotal < 2) {
    return {QStringLiteral("speech.inspector.generation.mode.standard"), highlighted};
  }
  return {QStringLiteral("speech.inspector.segments"), highlighted};
}

// Puts the count between the two localized words, as in "Completed · 2 Failed" with English
// strings. The count is printed as given, with no check for zero.
QString failedSegmentsText(qint64 count) {
  return localizedString(QStringLiteral("speech.generation.completed")) +
         QStringLiteral(" \u00B7 ") + QString::number(count) + QLatin1Char(' ') +
         localizedString(QStringLiteral("speech.generation.failed"));
}

}  // namespace ondara::app
