#pragma once
// The tokens of a timeline row's text: timed units placed in the text, and text-only stretches.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <map>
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
  // placement (searched forwards only: a unit found only earlier stays without a range), and
  // text-only tokens for the uncovered stretches that are not blank.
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

// Flows token views left to right and wraps them into lines; a view wider than the width gets a
// line of its own. Each view is centred vertically in its line.
struct TranscriptTokenWrapLayout {
  struct Row {
    int count = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Row&) const = default;
  };
  double spacing = 2;
  double lineSpacing = 4;

  QList<Row> rows(const QList<QSizeF>& sizes, double maxWidth) const;
  // The size the views need within `maxWidth`.
  QSizeF sizeThatFits(const QList<QSizeF>& sizes, double maxWidth) const;
  // Each view's rectangle within bounds `width` wide, from the top-left corner.
  QList<QRectF> placements(const QList<QSizeF>& sizes, double width) const;
};

// A rubber-band drag over a row's tokens: a drag that starts on a selected token deselects what
// it covers, any other selects; tokens the band leaves return to their state at its start.
class TranscriptTokenDragSelection {
 public:
  struct Step {
    std::set<QString> select;
    std::set<QString> deselect;
    bool operator==(const Step&) const = default;
  };

  bool isActive() const { return start_.has_value(); }
  bool selects() const { return selects_; }
  // One change of the drag at `point`; `frames` are the tokens' rectangles, `selection` the
  // current selection. Answers the step to apply, if it changes anything.
  std::optional<Step> update(QPointF start, QPointF point, const std::map<QString, QRectF>& frames,
                             const std::set<QString>& selection);
  void end();

 private:
  std::optional<QPointF> start_;
  std::set<QString> baseline_;
  std::set<QString> previous_;
  bool selects_ = true;
};

}  // namespace ondara::app
