#pragma once
// Kept and removed pieces of a row's text, and the ranges the removal spans take in it.

#include <QList>
#include <QString>
#include <optional>
#include <set>

#include "app/transcribe/logic/character_range.hpp"
#include "app/transcribe/logic/transcript_draft_records.hpp"

namespace ondara::app {

// A timed unit's token position in a segment's text.
struct UnitPlacement {
  qint64 unitID = 0;
  CharacterRange range;
  bool operator==(const UnitPlacement&) const = default;
};

struct TranscriptTextRun {
  QString id;
  QString text;
  bool isRemoved = false;

  bool operator==(const TranscriptTextRun&) const = default;

  // Where the span's text lies in `text`: the occurrence around the span's placed units, else the
  // one nearest them, else the first.
  static std::optional<CharacterRange> matchedRange(const TranscriptTimelineRemovalSpan& span,
                                                    const QString& text,
                                                    const QList<UnitPlacement>& unitPlacements);
  // The ranges the spans take, sorted by lower bound; they may overlap.
  static QList<CharacterRange> removedRanges(const QList<TranscriptTimelineRemovalSpan>& spans,
                                             const QString& text,
                                             const QList<UnitPlacement>& unitPlacements);
  // Sorted, with overlapping and touching ranges joined.
  static QList<CharacterRange> mergedRanges(QList<CharacterRange> ranges);
  // `ranges` with every part covered by an exclusion cut out.
  static QList<CharacterRange> ranges(QList<CharacterRange> ranges,
                                      const QList<CharacterRange>& exclusions);
  // "plain:SEG:i" and "remove:SEG:i" runs around each range, then "tail:SEG".
  static QList<TranscriptTextRun> runs(const QString& text, qint64 segmentID,
                                       const QList<CharacterRange>& removedRanges);
};

// "unit:" + id for each unit id.
QList<QString> unitTokenIDs(const std::set<qint64>& unitIDs);
// The decimal integer between `prefix` and `suffix`, or none.
std::optional<qint64> integerValue(const QString& text, const QString& prefix,
                                   const QString& suffix);

}  // namespace ondara::app
