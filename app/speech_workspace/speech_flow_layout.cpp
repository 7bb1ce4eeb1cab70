/*
 * Two Qt layouts, one wrapping items of their own preferred size into lines, the other filling a
 * grid of equally wide columns. Each measures and places through the same calculation,
 * arrangeFlow() or arrange(), so the height reported for a width agrees with what setGeometry()
 * lays out at that width. Both own the items added to them and pass over the empty ones, which
 * leave no gap.
 */
#include "app/speech_workspace/speech_flow_layout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/flow_arrangement.hpp"

namespace ondara::app {

SpeechFlowLayout::SpeechFlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt() gives up ownership, so each item is deleted here; the list itself holds plain pointers
// and would leak them.
SpeechFlowLayout::~SpeechFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void SpeechFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

// Null past the end is how Qt's own walks over a layout know to stop.
QLayoutItem* SpeechFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* SpeechFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// The items that are there: a hidden one takes no room and no spacing.
QList<QSizeF> SpeechFlowLayout::itemSizes() const {
  QList<QSizeF> sizes;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) sizes.append(QSizeF(item->sizeHint()));
  }
  return sizes;
}

int SpeechFlowLayout::heightForWidth(int width) const {
  const auto arrangement = arrangeFlow(itemSizes(), width, spacing_, lineSpacing_);
  return static_cast<int>(std::ceil(arrangement.contentHeight));
}

QSize SpeechFlowLayout::sizeHint() const {
  // Unbounded: one line.
  const auto arrangement = arrangeFlow(itemSizes(), std::nullopt, spacing_, lineSpacing_);
  return QSize(static_cast<int>(std::ceil(arrangement.contentWidth)),
               static_cast<int>(std::ceil(arrangement.contentHeight)));
}

// Large enough for the largest single item, since the lines can wrap down to one item each.
QSize SpeechFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

void SpeechFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const auto sizes = itemSizes();
  const auto arrangement = arrangeFlow(sizes, rect.width(), spacing_, lineSpacing_);
  // Sizes and positions cover the non-empty items alone, so they need their own index: with the
  // second of three items hidden, the third reads entry 1.
  qsizetype shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QPointF at = arrangement.positions.at(shown) + rect.topLeft();
    item->setGeometry(QRect(at.toPoint(), sizes.at(shown).toSize()));
    ++shown;
  }
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                                       QWidget* parent)
    : QLayout(parent),
      minimumColumnWidth_(minimumColumnWidth),
      columnSpacing_(columnSpacing),
      rowSpacing_(rowSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// One spacing is added to the width because n columns have only n - 1 gaps. With a minimum of 100
// and a spacing of 10, a width of 320 gives 330 / 110 = 3 columns and 319 gives 2. A narrower
// width than the minimum still gets one.
int AdaptiveGridLayout::columnCount(int width) const {
  return std::max(1, (width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_));
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool place) const {
  const int columns = columnCount(rect.width());
  // The fraction is kept for the x positions so that rounding doesn't add up across the row: 325
  // wide with 3 columns and a spacing of 10 gives 101.67, cells 101 wide at x 0, 112 and 223.
  const double columnWidth =
      std::max(0.0, double(rect.width() - (columns - 1) * columnSpacing_) / columns);
  const int cellWidth = static_cast<int>(std::floor(columnWidth));
  int y = rect.top();
  int rowHeight = 0;
  int column = 0;
  bool any = false;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // The row breaks only when another item follows, so a full last row adds no trailing spacing.
    if (column == columns) {
      y += rowHeight + rowSpacing_;
      rowHeight = 0;
      column = 0;
    }
    const int height =
        item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
    if (place) {
      const int x =
          rect.left() + static_cast<int>(std::round(column * (columnWidth + columnSpacing_)));
      item->setGeometry(QRect(x, y, cellWidth, height));
    }
    rowHeight = std::max(rowHeight, height);
    ++column;
    any = true;
  }
  return any ? y + rowHeight - rect.top() : 0;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

// At the minimum width the grid has a single column, so this height is that of all shown items
// stacked.
QSize AdaptiveGridLayout::minimumSize() const {
  return QSize(minimumColumnWidth_, heightForWidth(minimumColumnWidth_));
}

QSize AdaptiveGridLayout::sizeHint() const {
  return QSize(minimumColumnWidth_, heightForWidth(minimumColumnWidth_));
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

}  // namespace ondara::app
