/*
 * A Qt layout that breaks its children into lines. Measuring and placing both go through
 * arrange(), so the height promised for a width matches the lines that setGeometry() later
 * produces at that width. The layout owns its items, from addItem() until takeAt() or the
 * destructor.
 */
#include "app/ui_kit/wrap_layout.hpp"

#include <QWidget>
#include <cmath>

namespace ondara::app {

FlowLayout::FlowLayout(double spacing, double lineSpacing, FlowReportedWidth reported,
                       QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing), reported_(reported) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass. takeAt(0) returns null once the list is empty, which
// ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

FlowArrangement FlowLayout::arrange(std::optional<double> width) const {
  QList<QSizeF> sizes;
  sizes.reserve(items_.size());
  for (const QLayoutItem* item : items_) {
    if (const QWidget* widget = item->widget(); widget && widget->isHidden()) {
      // A hidden widget still gets an entry, so that positions keep the same indexes as items_.
      sizes.append(QSizeF());
      continue;
    }
    sizes.append(QSizeF(item->sizeHint()));
  }
  return arrangeFlow(sizes, width, spacing_, lineSpacing_);
}

QSizeF FlowLayout::measure(std::optional<double> offeredWidth) const {
  return flowMeasuredSize(arrange(offeredWidth), offeredWidth, reported_);
}

QSize FlowLayout::sizeHint() const {
  // Without an offered width nothing forces a break. Rounding up keeps a fraction from being cut
  // off: 40.2 becomes 41.
  const QSizeF size = measure(std::nullopt);
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize FlowLayout::minimumSize() const {
  QSize smallest;
  // Wrapping can put every child on a line of its own, so the largest single child sets the
  // minimum.
  for (const QLayoutItem* item : items_) smallest = smallest.expandedTo(item->minimumSize());
  return smallest;
}

int FlowLayout::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(arrange(width).contentHeight));
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // Qt hands a layout only the rectangle it was given, not a separate offered size, so the lines
  // break at the rectangle's width (the offered width heightForWidth was asked for).
  const FlowArrangement arrangement = arrange(rect.width());
  for (qsizetype i = 0; i < items_.size(); ++i) {
    const QPointF at = arrangement.positions.at(i);
    items_[i]->setGeometry(QRect(QPoint(rect.x() + static_cast<int>(std::lround(at.x())),
                                        rect.y() + static_cast<int>(std::lround(at.y()))),
                                 items_[i]->sizeHint()));
  }
}

}  // namespace ondara::app
