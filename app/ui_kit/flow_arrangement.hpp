#pragma once
// Flow arrangement of a wrapping container: children left to right at their ideal sizes, a new
// line whenever the next child would run past the available width. Lines are top- and
// left-aligned; the first child of a line never moves, so one wider than the width overflows on a
// line of its own. Pure: the widget layouts and any other wrapping view measure and place with it.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

namespace ondara::app {

struct FlowArrangement {
  // Top-left corner of every child, relative to the container, in child order.
  QList<QPointF> positions;
  // The largest right edge of any child (trailing spacing not counted); 0 without children.
  double contentWidth = 0;
  // The bottom of the last line; 0 without children.
  double contentHeight = 0;
};

// Arranges children of the given ideal sizes. `availableWidth` absent (or infinite) means
// unbounded: everything on one line. `spacing` is the gap after each child on a line,
// `lineSpacing` the gap between lines.
FlowArrangement arrangeFlow(const QList<QSizeF>& childSizes, std::optional<double> availableWidth,
                            double spacing, double lineSpacing);

// Which width a wrapping container reports as its own size.
enum class FlowReportedWidth {
  Content,  // shrinks to the widest line
  Offered,  // claims the whole offered width (the content width when none is offered)
};

// The container's measured size for an arrangement made with `offeredWidth`.
QSizeF flowMeasuredSize(const FlowArrangement& arrangement, std::optional<double> offeredWidth,
                        FlowReportedWidth reported);

}  // namespace ondara::app
