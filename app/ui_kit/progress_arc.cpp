/*
 * Draws a faint full ring with a 270-degree arc over it, and turns the arc with a timer that runs
 * from show to hide. Each tick moves the angle and asks for a repaint; painting reads only that
 * angle, the tint and the size.
 */
#include "app/ui_kit/progress_arc.hpp"

#include <QPainter>
#include <QTimerEvent>

#include "app/ui_kit/overlay_widgets.hpp"

namespace ondara::app {

ProgressArc::ProgressArc(int diameter, QColor tint, QWidget* parent)
    : QWidget(parent), diameter_(diameter), tint_(std::move(tint)) {
  setFixedSize(diameter_, diameter_);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressArc::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void ProgressArc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = tint_.isValid() ? tint_ : overlay::secondaryColor();
  const double pen = std::max(1.5, diameter_ / 8.0);
  // A stroke is centred on its path, so half the pen is taken off each side: diameter 16 gives a
  // pen of 2 and an inset of 1.
  const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  QColor track = color;
  track.setAlphaF(color.alphaF() * 0.2);
  painter.setPen(QPen(track, pen));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts angles in sixteenths of a degree, counter-clockwise.
  painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void ProgressArc::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // 0 means no timer, so a repeated show keeps the running one.
  if (!timer_) timer_ = startTimer(16);
}

void ProgressArc::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void ProgressArc::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return QWidget::timerEvent(event);
  // 60 ticks of 16 ms make one turn, just under a second.
  angle_ = (angle_ + 6) % 360;
  update();
}

}  // namespace ondara::app
