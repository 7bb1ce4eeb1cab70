#pragma once
// The two row records of the edit draft: a row's edited text and removed flag, and a stretch of
// a row marked for removal.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/transcription.hpp"

namespace ondara::app {

struct TranscriptTimelineRowDraft {
  QString text;
  bool isRemoved = false;
  bool operator==(const TranscriptTimelineRowDraft&) const = default;
};

struct TranscriptTimelineRemovalSpan {
  QString id;
  // The suggestion the span came from; absent for the user's own spans.
  std::optional<QString> sourceSuggestionID;
  double start = 0;
  double end = 0;
  QString text;
  QList<qint64> matchedUnitIDs;
  bool operator==(const TranscriptTimelineRemovalSpan&) const = default;
};

// Timing that was estimated in whole or in part ("estimated" or "mixed").
inline bool containsEstimatedTiming(const core::TranscriptSegment& segment) {
  return segment.timingOrigin == QStringLiteral("estimated") ||
         segment.timingOrigin == QStringLiteral("mixed");
}

}  // namespace ondara::app
