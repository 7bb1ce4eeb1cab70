#include "app/ui_kit/flow_arrangement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondara::app {

FlowArrangement arrangeFlow(const QList<QSizeF>& childSizes, std::optional<double> availableWidth,
                            double spacing, double lineSpacing) {
  const double width = availableWidth && !std::isnan(*availableWidth)
                           ? *availableWidth
                           : std::numeric_limits<double>::infinity();
  FlowArrangement result;
  result.positions.reserve(childSizes.size());
  double x = 0;
  double y = 0;
  double lineHeight = 0;
  bool placedAny = false;
  for (const QSizeF& size : childSizes) {
    // An invalid size marks a hidden child: it keeps its index but takes no room and no spacing.
    if (!size.isValid()) {
      result.positions.append(QPointF(x, y));
      continue;
    }
    placedAny = true;
    const double w = std::max(0.0, size.width());
    const double h = std::max(0.0, size.height());
    if (x > 0 && x + w > width) {
      y += lineHeight + lineSpacing;
      lineHeight = 0;
      x = 0;
    }
    result.positions.append(QPointF(x, y));
    lineHeight = std::max(lineHeight, h);
    result.contentWidth = std::max(result.contentWidth, x + w);
    x += w + spacing;
  }
  result.contentHeight = placedAny ? y + lineHeight : 0;
  return result;
}

QSizeF flowMeasuredSize(const FlowArrangement& arrangement, std::optional<double> offeredWidth,
                        FlowReportedWidth reported) {
  const bool offered = offeredWidth && std::isfinite(*offeredWidth);
  const double width =
      reported == FlowReportedWidth::Offered && offered ? *offeredWidth : arrangement.contentWidth;
  return QSizeF(width, arrangement.contentHeight);
}

}  // namespace ondara::app
