#include "app/speech_workspace/speech_flow_layout.hpp"

#include <QWidget>
#include <cmath>

#include "app/ui_kit/flow_arrangement.hpp"

namespace ondara::app {

SpeechFlowLayout::SpeechFlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

SpeechFlowLayout::~SpeechFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void SpeechFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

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

QSize SpeechFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

void SpeechFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const auto sizes = itemSizes();
  const auto arrangement = arrangeFlow(sizes, rect.width(), spacing_, lineSpacing_);
  qsizetype shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QPointF at = arrangement.positions.at(shown) + rect.topLeft();
    item->setGeometry(QRect(at.toPoint(), sizes.at(shown).toSize()));
    ++shown;
  }
}

}  // namespace ondara::app
