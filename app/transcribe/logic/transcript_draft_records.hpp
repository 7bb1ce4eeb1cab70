#pragma once
// The two row records of the edit draft: a row's edited text and removed flag, and a stretch of
// a row marked for removal.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/transcription.hpp"

namespace ondara::app {

// The engine-stored payload's own row records.
using TranscriptTimelineRowDraft = core::TranscriptTimelineRowDraft;
using TranscriptTimelineRemovalSpan = core::TranscriptTimelineRemovalSpan;

// Timing that was estimated in whole or in part ("estimated" or "mixed").
inline bool containsEstimatedTiming(const core::TranscriptSegment& segment) {
  return segment.timingOrigin == QStringLiteral("estimated") ||
         segment.timingOrigin == QStringLiteral("mixed");
}

}  // namespace ondara::app
