/*
 * Paints an ellipse over its whole rectangle, a circle because both sides get the same size; a new
 * colour schedules a repaint.
 */
#pragma once
// A filled circle of one colour, of a fixed size.

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace ondara::app {

class ColorDot final : public QWidget {
 public:
  ColorDot(const QColor& color, int size, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(size, size);
  }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }
  const QColor& color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's default pen would add an outline in another colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

 private:
  QColor color_;
};

}  // namespace ondara::app
