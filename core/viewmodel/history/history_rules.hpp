#pragma once
// Pure rules of the operation history lists: the newest-first merge that keeps one entry per
// request, the id lists of deletions, the player title of a speech entry and the retry request
// of a partly failed script generation.

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::core {

// Newest first; one entry per request id (else id): the first met keeps its place, a later one
// replaces it only with a strictly higher preference score.
QList<SpeechHistoryEntry> deduplicatedSpeechHistory(const QList<SpeechHistoryEntry>& entries);
QList<TranscriptionHistoryEntry> deduplicatedTranscriptionHistory(
    const QList<TranscriptionHistoryEntry>& entries);
QList<VoiceSwapHistoryEntry> deduplicatedVoiceSwapHistory(
    const QList<VoiceSwapHistoryEntry>& entries);

// The distinct ids in ascending text order.
QList<QString> distinctSortedHistoryIDs(const QList<QString>& ids);
// Each id under its mapped task ("speech_generation" when unmapped), in the given order.
QMap<QString, QList<QString>> groupHistoryEntryIDsByTask(
    const QList<QString>& ids, const QMap<QString, QString>& taskNamesByID);

// The segments' texts (else the input text) with white space collapsed, cut to 40 characters.
QString speechPlayerTitle(const QString& inputText,
                          const std::optional<SpeechSegmentResult>& segments);

// The request that generates a partly failed script job again; none unless the entry holds a
// complete, uniform snapshot. `isScriptBlocks` tells a script's segments result.
std::optional<SpeechSegmentsRequest> speechScriptRetryRequest(const SpeechHistoryEntry& entry,
                                                              qint64 crossfadeMilliseconds,
                                                              bool normalizeAudio,
                                                              bool isScriptBlocks);

}  // namespace ondara::core
