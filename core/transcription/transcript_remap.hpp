#pragma once
// Transcripts moved onto edited media without asking the engine: the removal ranges of a list of
// edit operations, times on the cut media, and whole transcripts remapped after cuts or after
// one clip was replaced.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/media_edit_operation.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// A removed stretch of the unedited media, start < end, in seconds.
struct TranscriptRemovalRange {
  double start = 0;
  double end = 0;

  bool operator==(const TranscriptRemovalRange&) const = default;
};

// Every operation counts as a removal, widened by its padding; the result is sorted and free of
// overlapping or touching neighbours.
QList<TranscriptRemovalRange> mergedRemovalRanges(const QList<MediaEditOperationBody>& operations);

// Each text trimmed, blanks dropped, the rest joined by one space (no script exceptions).
QString plainJoinedText(const QList<TranscriptSegment>& segments);

// A time of the unedited media on the cut media (never negative).
double mappedCutTime(double time, const QList<TranscriptRemovalRange>& ranges);

// The transcript on media from which the operations' ranges were cut; segments 1 ms long or
// shorter after the cut are dropped. Without `outputDuration` the duration shrinks by the cuts.
TranscriptResult remappedCutTranscript(const TranscriptResult& transcript,
                                       const QList<MediaEditOperationBody>& operations,
                                       const QUrl& mediaURL, const QString& requestID,
                                       std::optional<double> outputDuration);

// `editedSegments` with the window [windowStart, windowEnd) replaced by one estimated segment of
// `targetText` whose length follows the change of the media's duration; later segments move.
TranscriptResult remappedRepairTranscript(const TranscriptResult& transcript,
                                          const QList<TranscriptSegment>& editedSegments,
                                          double windowStart, double windowEnd,
                                          const QString& targetText, const QUrl& mediaURL,
                                          const QString& requestID, double outputDuration);

}  // namespace ondara::core
