/*
 * Paints the bar by hand as two capsules, the second as wide as the share of the range that is
 * done.
 */
#include "app/ui_kit/capsule_progress_bar.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

CapsuleProgressBar::CapsuleProgressBar(std::function<Colors()> colors, QWidget* parent)
    : QProgressBar(parent), colors_(std::move(colors)) {
  setTextVisible(false);
  repaintOnLookChange(*this);
}

void CapsuleProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Colors shown = colors_();
  const QRectF track(rect());
  painter.fillPath(capsulePath(track), shown.track);
  const double span = maximum() - minimum();
  // An empty range would divide by zero, so only the track is drawn.
  if (span <= 0) return;
  const double done = std::clamp((value() - minimum()) / span, 0.0, 1.0);
  if (done <= 0) return;
  QRectF filled = track;
  // In a range of 0 to 200, a value of 50 fills a quarter.
  filled.setWidth(track.width() * done);
  painter.fillPath(capsulePath(filled), shown.fill);
}

}  // namespace ondara::app
