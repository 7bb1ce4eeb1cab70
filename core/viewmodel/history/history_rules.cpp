/*
 * Merges history entries that describe the same request, groups and sorts entry IDs, and rebuilds
 * a script request from a stored entry. The merge sorts newest first, then keeps one entry per
 * merge key, chosen by a preference score. The rebuild accepts an entry only if each check passes,
 * and gives no request at the first gap or contradiction. The functions keep no state between
 * calls and work on copies, so callers' lists stay unchanged.
 */
#include "core/viewmodel/history/history_rules.hpp"

#include <QHash>
#include <algorithm>
#include <functional>

#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/history/history_speech_workspace.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// An empty string counts as missing, so entries with an empty request ID do not all fall under one
// key.
QString nonEmptyOr(const std::optional<QString>& preferred, const QString& fallback) {
  return preferred && !preferred->isEmpty() ? *preferred : fallback;
}

bool hasArtifactID(const std::optional<ArtifactSnapshot>& artifact) {
  return artifact && artifact->id.has_value();
}

// The weights make the ID prefix decide first: a "job_" entry without segments scores 4 and beats
// another entry with segments, which scores 2.
int preferenceScore(const SpeechHistoryEntry& entry) {
  return (entry.id.startsWith(QStringLiteral("job_")) ? 4 : 0) + (entry.speechSegments ? 2 : 0);
}

// The prefix again outweighs the rest together, 4 against at most 2 + 1 = 3.
int preferenceScore(const TranscriptionHistoryEntry& entry) {
  return (entry.id.startsWith(QStringLiteral("job_")) ? 4 : 0) +
         (hasArtifactID(entry.sourceArtifact) ? 2 : 0) +
         (entry.sourceMediaURL.path().contains(QStringLiteral("/artifacts/")) ? 1 : 0);
}

int preferenceScore(const VoiceSwapHistoryEntry& entry) {
  return (entry.id.startsWith(QStringLiteral("job_")) ? 4 : 0) +
         (hasArtifactID(entry.result.sourceArtifact) ? 2 : 0);
}

// Two entries with different IDs but the same request ID count as one. Without a request ID an
// entry merges only with entries whose key equals its own ID.
QString mergeKey(const SpeechHistoryEntry& entry) { return nonEmptyOr(entry.requestID, entry.id); }
QString mergeKey(const TranscriptionHistoryEntry& entry) {
  return nonEmptyOr(entry.requestID, entry.id);
}
QString mergeKey(const VoiceSwapHistoryEntry& entry) {
  return nonEmptyOr(entry.result.requestID, entry.id);
}

// `isNewer` must be a strict ordering, false for equal entries, as std::stable_sort requires.
// Entries that compare equal keep the order they came in.
template <typename Entry>
QList<Entry> deduplicated(QList<Entry> entries,
                          const std::function<bool(const Entry&, const Entry&)>& isNewer) {
  std::stable_sort(entries.begin(), entries.end(), isNewer);
  QList<Entry> merged;
  QHash<QString, qsizetype> positions;
  for (Entry& entry : entries) {
    // Taken before the entry is moved from, since the key is read out of it.
    const QString key = mergeKey(entry);
    const auto found = positions.constFind(key);
    if (found == positions.constEnd()) {
      // The size before appending is the index the entry will get. Nothing is ever removed from
      // `merged`, so stored positions stay valid.
      positions.insert(key, merged.size());
      merged.append(std::move(entry));
    } else if (preferenceScore(entry) > preferenceScore(merged[*found])) {
      // The better entry takes over the place of the newer one. If a plain entry from 10:05 and a
      // "job_" entry from 10:00 share a key, the latter is kept at the 10:05 position. On equal
      // scores the newer entry stays.
      merged[*found] = std::move(entry);
    }
  }
  return merged;
}

}  // namespace

QList<SpeechHistoryEntry> deduplicatedSpeechHistory(const QList<SpeechHistoryEntry>& entries) {
  return deduplicated<SpeechHistoryEntry>(entries, [](const auto& a, const auto& b) {
    // The time of the last update counts, and the creation time stands in where there is none.
    return historyTimestamp(a.updatedAt ? a.updatedAt : a.createdAt) >
           historyTimestamp(b.updatedAt ? b.updatedAt : b.createdAt);
  });
}

QList<TranscriptionHistoryEntry> deduplicatedTranscriptionHistory(
    const QList<TranscriptionHistoryEntry>& entries) {
  return deduplicated<TranscriptionHistoryEntry>(entries, isNewerTranscriptionHistoryEntry);
}

QList<VoiceSwapHistoryEntry> deduplicatedVoiceSwapHistory(
    const QList<VoiceSwapHistoryEntry>& entries) {
  return deduplicated<VoiceSwapHistoryEntry>(entries, isNewerVoiceSwapHistoryEntry);
}

QList<QString> distinctSortedHistoryIDs(const QList<QString>& ids) {
  QList<QString> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // std::unique removes only neighbouring duplicates, hence the sort first: b, a, b becomes a, b,
  // b and then a, b.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

QMap<QString, QList<QString>> groupHistoryEntryIDsByTask(
    const QList<QString>& ids, const QMap<QString, QString>& taskNamesByID) {
  QMap<QString, QList<QString>> groups;
  for (const QString& id : ids) {
    // An ID without a known task goes to "speech_generation". Within a group the IDs keep their
    // given order, duplicates included.
    groups[taskNamesByID.value(id, QStringLiteral("speech_generation"))].append(id);
  }
  return groups;
}

QString speechPlayerTitle(const QString& inputText,
                          const std::optional<SpeechSegmentResult>& segments) {
  return HistorySpeechWorkspace::speechGenerationDisplayTitle(inputText, segments);
}

// Rebuilds the request of a partly failed script, or returns nothing if the entry does not hold
// all of it. Crossfade and normalization come from the caller, not from the entry.
std::optional<SpeechSegmentsRequest> speechScriptRetryRequest(const SpeechHistoryEntry& entry,
                                                              qint64 crossfadeMilliseconds,
                                                              bool normalizeAudio,
                                                              bool isScriptBlocks) {
  if (!entry.speechSegments || !isScriptBlocks) return std::nullopt;
  const SpeechSegmentResult& segments = *entry.speechSegments;
  // Only a partial failure qualifies: 2 completed and 1 failed pass, while 3 failed and none
  // completed do not.
  if (segments.itemsFailed <= 0 || segments.itemsCompleted <= 0) return std::nullopt;
  // Also rules out an empty list, which the front() calls below depend on.
  if (segments.itemsTotal == 0 || segments.items.size() != segments.itemsTotal) {
    return std::nullopt;
  }
  QSet<QString> seen;
  for (const SpeechSegmentResultItem& item : segments.items) seen.insert(item.id);
  // Item IDs must be unique: a, b, a gives a set of 2 against 3 items and is refused.
  if (seen.size() != segments.items.size()) return std::nullopt;
  if (text::trimmedWhitespaceAndNewlines(segments.jobID).isEmpty()) return std::nullopt;
  const std::optional<SpeechSegmentItemRequestSnapshot>& firstRequest =
      segments.items.front().request;
  // Model and speed are dereferenced when the request is built, so they must be present here.
  if (!firstRequest || !firstRequest->model || firstRequest->model->isEmpty() ||
      !firstRequest->speed) {
    return std::nullopt;
  }
  const SpeechSegmentItemRequestSnapshot& first = *firstRequest;
  QList<SpeechSegmentDraftItem> drafts;
  for (const SpeechSegmentResultItem& item : segments.items) {
    if (item.id.isEmpty()) return std::nullopt;
    // One item in any other state, such as one still running, rejects the whole entry.
    if (item.status != QStringLiteral("completed") && item.status != QStringLiteral("failed")) {
      return std::nullopt;
    }
    if (!item.request || !item.request->input ||
        text::trimmedWhitespaceAndNewlines(*item.request->input).isEmpty()) {
      return std::nullopt;
    }
    const SpeechSegmentItemRequestSnapshot& request = *item.request;
    if (!request.voice || request.voice->isEmpty()) return std::nullopt;
    if (request.model != first.model || request.modelRef != first.modelRef) return std::nullopt;
    // The request has room for a single value of each of these settings, so items that differ
    // cannot be expressed in it. Voice, language and instructions may differ, because each draft
    // carries its own.
    if (!request.speed || request.speed != first.speed ||
        request.temperature != first.temperature || request.topP != first.topP ||
        request.repetitionPenalty != first.repetitionPenalty || request.steps != first.steps ||
        request.cfgScale != first.cfgScale || request.pace != first.pace ||
        request.exaggeration != first.exaggeration || request.textCleanup != first.textCleanup) {
      return std::nullopt;
    }
    // Completed items are included as well as failed ones, in their original order, so the request
    // describes the full script.
    drafts.append(SpeechSegmentDraftItem(item.id, *request.input, request.voice,
                                         request.voiceAssetID, request.language,
                                         request.instructions, item.outputName, item.metadata));
  }
  // Gives the value shared by all items, or none if one differs: "en", "en", "de" yields no common
  // language. It dereferences each item's request, which the loop above has required to exist.
  const auto common = [&segments](auto field) {
    const auto& value = (*segments.items.front().request).*field;
    for (const SpeechSegmentResultItem& item : segments.items) {
      if ((*item.request).*field != value) return std::optional<QString>();
    }
    return value;
  };
  // The first item's voice serves as the request's own voice. The original job ID goes along so
  // the retry can find that job again.
  return SpeechSegmentsRequest(
      *first.model, first.modelRef, *first.voice, std::nullopt, std::move(drafts),
      crossfadeMilliseconds, normalizeAudio, first.textCleanup,
      common(&SpeechSegmentItemRequestSnapshot::instructions), *first.speed, first.temperature,
      first.topP, first.repetitionPenalty, first.steps, first.cfgScale, first.pace,
      first.exaggeration, common(&SpeechSegmentItemRequestSnapshot::language), segments.jobID, true,
      std::nullopt);
}

}  // namespace ondara::core
