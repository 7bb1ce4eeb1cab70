#pragma once
// The tokens of a timeline row's text: timed units placed in the text, and text-only stretches.

#include <QList>
#include <QString>
#include <optional>
#include <set>

#include "app/transcribe/logic/character_range.hpp"
#include "app/transcribe/logic/transcript_text_run.hpp"
#include "core/api/transcription.hpp"

namespace ondara::app {

struct TranscriptTimelineToken {
  struct TimedUnit {
    qint64 unitID = 0;
    double start = 0;
    double end = 0;
    bool operator==(const TimedUnit&) const = default;
  };

  // "unit:" + unit id for a timed unit, "text:" + segment id + ":" + position otherwise.
  QString id;
  QString text;
  // Absent for a text-only token.
  std::optional<TimedUnit> timedUnit;
  std::optional<QString> timingOrigin;

  bool operator==(const TranscriptTimelineToken&) const = default;
};

struct TranscriptTimelineTokenPlacement {
  TranscriptTimelineToken token;
  // Where the token lies in the text; absent when it was not found there.
  std::optional<CharacterRange> range;

  bool operator==(const TranscriptTimelineTokenPlacement&) const = default;
};

struct TranscriptTimelineTokenBuilder {
  // The segment's tokens over `text` (the segment's own text when absent), in text order: the
  // units overlapping the segment, each at its text's next occurrence after the previous
  // placement (else an earlier one, else without a range), and text-only tokens for the
  // uncovered stretches that are not blank.
  static QList<TranscriptTimelineTokenPlacement> placements(
      const core::TranscriptSegment& segment,
      const std::optional<QList<core::TranscriptSegment>>& units,
      const std::optional<QString>& text = std::nullopt);
  // The placed timed units of placements() alone, in the same order with the same ranges,
  // without building the tokens.
  static QList<UnitPlacement> unitPlacements(const core::TranscriptSegment& segment,
                                             const QList<const core::TranscriptSegment*>& units,
                                             const QString& text);
  static QList<TranscriptTimelineToken> tokenList(
      const core::TranscriptSegment& segment,
      const std::optional<QList<core::TranscriptSegment>>& units);
  static std::set<qint64> timedUnitIDs(const core::TranscriptSegment& segment,
                                       const std::optional<QList<core::TranscriptSegment>>& units);
};

}  // namespace ondara::app
