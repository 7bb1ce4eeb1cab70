/*
 * Places two items side by side, or one above the other when the width is too small for that.
 * connectionFrames() does the arithmetic on plain sizes and a height callback, and the layout
 * feeds it from its items through frames(). The size hint, the height for a width and the final
 * geometry all take that one path, so they agree on when the row stacks. Ideal sizes sit in a
 * cache that invalidate() drops; adding or taking an item calls it.
 */
#include "app/agent/agent_connection_layout.hpp"

#include <QWidget>
#include <cmath>

namespace ondara::app {

AgentConnectionFrames connectionFrames(std::optional<double> width, const QList<QSizeF>& idealSizes,
                                       double spacing, std::optional<double> minimumLeadingWidth,
                                       const std::function<double(int, double)>& heightForWidth) {
  // The code below indexes 0 and 1 directly, so any other count has to leave here.
  if (idealSizes.size() != 2) return {{}, QSizeF(0, 0)};
  const double li = idealSizes[0].width();
  const double ti = idealSizes[1].width();
  const double th = idealSizes[1].height();
  const double s = spacing;
  // Without a finite width the row gets its ideal one: 200 and 80 with spacing 12 give 292.
  double available = (width && std::isfinite(*width)) ? *width : li + s + ti;
  if (!(available >= 0)) available = 0;  // also NaN
  // Capping the minimum at the ideal width keeps a short text from stacking too early. With a
  // minimum of 240, spacing 12 and a trailing width of 80, an ideal of 300 needs 332 for a row, an
  // ideal of 100 only 192.
  const double minimum = minimumLeadingWidth ? std::min(li, *minimumLeadingWidth) : li;
  if (minimum + s + ti <= available) {
    // The leading item absorbs all the slack, the trailing one keeps its ideal width at the right
    // edge, and the lower of the two is centred vertically.
    const double lw = available - s - ti;
    const double lh = heightForWidth(0, lw);
    const double h = std::max(lh, th);
    return {{QRectF(0, (h - lh) / 2, lw, lh), QRectF(available - ti, (h - th) / 2, ti, th)},
            QSizeF(available, h)};
  }
  const double lh = heightForWidth(0, available);
  const double tHeight = heightForWidth(1, available);
  return {{QRectF(0, 0, available, lh), QRectF(0, lh + s, available, tHeight)},
          QSizeF(available, lh + s + tHeight)};
}

AgentConnectionLayout::AgentConnectionLayout(double spacing,
                                             std::optional<double> minimumLeadingWidth,
                                             QWidget* parent)
    : QLayout(parent), spacing_(spacing), minimumLeadingWidth_(minimumLeadingWidth) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout leaves deleting them to the subclass that stores them.
AgentConnectionLayout::~AgentConnectionLayout() {
  while (!items_.isEmpty()) delete items_.takeFirst();
}

void AgentConnectionLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* AgentConnectionLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* AgentConnectionLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

void AgentConnectionLayout::invalidate() {
  cache_.reset();
  QLayout::invalidate();
}

// The returned reference points into the cache, so it must not be kept across invalidate().
const QList<QSizeF>& AgentConnectionLayout::idealSizes() const {
  if (!cache_) {
    QList<QSizeF> sizes;
    for (QLayoutItem* item : items_) sizes.append(QSizeF(item->sizeHint()));
    cache_ = std::move(sizes);
    ++measurements_;
  }
  return *cache_;
}

AgentConnectionFrames AgentConnectionLayout::frames(std::optional<double> width) const {
  return connectionFrames(width, idealSizes(), spacing_, minimumLeadingWidth_,
                          [this](int index, double w) -> double {
                            QLayoutItem* item = items_[index];
                            if (item->hasHeightForWidth()) {
                              return item->heightForWidth(static_cast<int>(std::lround(w)));
                            }
                            return item->sizeHint().height();
                          });
}

QSize AgentConnectionLayout::sizeHint() const { return frames(std::nullopt).size.toSize(); }

QSize AgentConnectionLayout::minimumSize() const {
  // The narrowest row stacks: as wide as the wider view's minimum.
  int width = 0;
  for (QLayoutItem* item : items_) width = std::max(width, item->minimumSize().width());
  // The height stays 0 because it depends on the width, which heightForWidth() answers.
  return QSize(width, 0);
}

int AgentConnectionLayout::heightForWidth(int width) const {
  // Rounded up, so that a height of 40.2 reserves 41 and the last fraction is not cut off.
  return static_cast<int>(std::ceil(frames(width).size.height()));
}

void AgentConnectionLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const AgentConnectionFrames result = frames(rect.width());
  for (int i = 0; i < result.frames.size() && i < items_.size(); ++i) {
    // The frames are computed from the origin and must be moved to where the parent put this
    // layout.
    const QRectF frame = result.frames[i].translated(rect.topLeft());
    items_[i]->setGeometry(frame.toRect());
  }
}

}  // namespace ondara::app
