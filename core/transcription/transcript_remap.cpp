/*
 * Recomputes transcript times after the media was edited, using arithmetic on seconds alone. For
 * cuts, mergedRemovalRanges turns the operations into disjoint ranges, mappedCutTime subtracts
 * what was removed before a given time, and remappedCutTranscript applies that to segments and
 * timing units. For a replaced clip, remappedRepairTranscript uses no ranges: it derives one shift
 * from the change in duration and moves what follows the window. Both build their result on
 * onEditedMedia and rebuild the text from the segments that remain.
 */
#include "core/transcription/transcript_remap.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// Negative or not a number becomes 0.
double nonNegative(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

// The segments whose mapped copy is longer than 1 ms, with mapped times.
QList<TranscriptSegment> mappedSegments(const QList<TranscriptSegment>& segments,
                                        const QList<TranscriptRemovalRange>& ranges) {
  QList<TranscriptSegment> kept;
  // The loop variable is a copy on purpose: its times are overwritten and it is then moved into
  // the result, leaving the original transcript unchanged.
  for (TranscriptSegment segment : segments) {
    const double start = mappedCutTime(segment.start, ranges);
    const double end = mappedCutTime(segment.end, ranges);
    if (!(start + 0.001 < end)) continue;
    segment.start = start;
    segment.end = end;
    kept.push_back(std::move(segment));
  }
  return kept;
}

// What a remapped transcript keeps of the original, on the edited media; no source artifact and
// no job, since neither belongs to the edited media.
TranscriptResult onEditedMedia(const TranscriptResult& transcript, const QUrl& mediaURL,
                               const QString& requestID) {
  TranscriptResult result;
  result.language = transcript.language;
  result.modelID = transcript.modelID;
  result.timestampSource = transcript.timestampSource;
  result.timestampGranularity = transcript.timestampGranularity;
  result.artifact = transcript.artifact;
  result.extractedAudioArtifact = transcript.extractedAudioArtifact;
  result.requestID = requestID;
  result.sourceMediaURL = mediaURL;
  return result;
}

}  // namespace

QList<TranscriptRemovalRange> mergedRemovalRanges(const QList<MediaEditOperationBody>& operations) {
  QList<TranscriptRemovalRange> pairs;
  for (const MediaEditOperationBody& operation : operations) {
    // Padding is in milliseconds and times are in seconds: 2 to 3 s with 100 ms before and 200 ms
    // after becomes 1.9 to 3.2 s. Padding that reaches before the start of the media stops at 0.
    const double start =
        nonNegative(operation.start - operation.paddingBeforeMilliseconds / 1000.0);
    double end = operation.end + operation.paddingAfterMilliseconds / 1000.0;
    // Written as a negated test so that an end that is not a number is caught too; the range
    // becomes empty and the next line drops it.
    if (!(end >= start)) end = start;
    if (start < end) pairs.push_back({start, end});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  QList<TranscriptRemovalRange> merged;
  for (const TranscriptRemovalRange& pair : pairs) {
    // Sorting by start means only the last merged range can meet the next one. The max keeps a
    // long range from being shortened by one inside it: 1 to 5 and 2 to 3 stay 1 to 5.
    if (!merged.isEmpty() && pair.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, pair.end);
    } else {
      merged.push_back(pair);
    }
  }
  return merged;
}

QString plainJoinedText(const QList<TranscriptSegment>& segments) {
  QStringList parts;
  for (const TranscriptSegment& segment : segments) {
    const QString text = text::trimmedWhitespaceAndNewlines(segment.text);
    if (!text.isEmpty()) parts.push_back(text);
  }
  return parts.join(QLatin1Char(' '));
}

double mappedCutTime(double time, const QList<TranscriptRemovalRange>& ranges) {
  double removed = 0;
  for (const TranscriptRemovalRange& range : ranges) {
    // Ranges must be disjoint, as mergedRemovalRanges leaves them, or an overlap would be
    // subtracted twice. With 1 to 2 and 3 to 6 s cut, time 5 loses 1 + 2 and maps to 2; any time
    // inside a cut lands where that cut begins.
    if (time > range.start) removed += std::max(0.0, std::min(time, range.end) - range.start);
  }
  return nonNegative(time - removed);
}

TranscriptResult remappedCutTranscript(const TranscriptResult& transcript,
                                       const QList<MediaEditOperationBody>& operations,
                                       const QUrl& mediaURL, const QString& requestID,
                                       std::optional<double> outputDuration) {
  const QList<TranscriptRemovalRange> ranges = mergedRemovalRanges(operations);
  TranscriptResult result = onEditedMedia(transcript, mediaURL, requestID);
  result.segments = mappedSegments(transcript.segments, ranges);
  if (transcript.timingUnits) result.timingUnits = mappedSegments(*transcript.timingUnits, ranges);
  // The text is built from the surviving segments, so words of dropped segments disappear from it
  // as well.
  result.text = plainJoinedText(result.segments);
  if (outputDuration) {
    result.durationSeconds = *outputDuration;
  } else {
    double removed = 0;
    for (const TranscriptRemovalRange& range : ranges)
      removed += std::max(0.0, range.end - range.start);
    result.durationSeconds = nonNegative(transcript.durationSeconds - removed);
  }
  return result;
}

TranscriptResult remappedRepairTranscript(const TranscriptResult& transcript,
                                          const QList<TranscriptSegment>& editedSegments,
                                          double windowStart, double windowEnd,
                                          const QString& targetText, const QUrl& mediaURL,
                                          const QString& requestID, double outputDuration) {
  const double windowLength = windowEnd - windowStart > 0 ? windowEnd - windowStart : 0;
  // The whole change in duration is credited to the window. For a 60 s transcript, a window of 10
  // to 12 s and a 61.5 s output, the replacement is 2 + 1.5 = 3.5 s long and the shift is 1.5 s.
  double replacementLength = windowLength + (outputDuration - transcript.durationSeconds);
  if (std::isnan(replacementLength) || replacementLength < 0.01) replacementLength = 0.01;
  // Taken after the floor of 0.01 s, so a segment that began at the window's end moves to the
  // replacement's end and not before it.
  const double shift = replacementLength - windowLength;

  QList<TranscriptSegment> segments;
  const TranscriptSegment* firstOverlap = nullptr;
  for (const TranscriptSegment& segment : editedSegments) {
    // Remembers the first segment that overlaps the window, because the replacement takes over its
    // id and speaker. The pointer refers into editedSegments, which stays unchanged here.
    if (!firstOverlap && windowStart < segment.end && segment.start < windowEnd) {
      firstOverlap = &segment;
    }
    // A segment that only touches the window's edge is kept; one that overlaps it, even partly,
    // matches neither branch and is left out whole.
    if (segment.end <= windowStart) {
      segments.push_back(segment);
    } else if (windowEnd <= segment.start) {
      TranscriptSegment moved = segment;
      moved.start = std::max(0.0, segment.start + shift);
      moved.end = std::max(0.0, segment.end + shift);
      segments.push_back(std::move(moved));
    }
  }
  TranscriptSegment replacement;
  // With no overlapping segment, the id is -1 and there is no speaker.
  replacement.id = firstOverlap ? firstOverlap->id : -1;
  replacement.start = windowStart;
  replacement.end = windowStart + replacementLength;
  replacement.text = targetText;
  replacement.speaker = firstOverlap ? firstOverlap->speaker : std::nullopt;
  replacement.timingOrigin = QStringLiteral("estimated");
  segments.push_back(std::move(replacement));

  // This also removes the replacement when targetText is blank, while later segments keep their
  // shift.
  segments.removeIf([](const TranscriptSegment& segment) {
    return text::trimmedWhitespaceAndNewlines(segment.text).isEmpty();
  });
  // The replacement was appended last and has to be sorted into its place before the text is
  // joined in list order.
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });

  TranscriptResult result = onEditedMedia(transcript, mediaURL, requestID);
  result.text = plainJoinedText(segments);
  result.durationSeconds = outputDuration;
  result.segments = std::move(segments);
  return result;
}

}  // namespace ondara::core
