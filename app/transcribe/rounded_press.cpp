/*
 * Decides whether a press lands on a control's drawn shape, by reducing the widget to a rounded
 * path and testing one point against it.
 */
#include "app/transcribe/rounded_press.hpp"

#include <QPainterPath>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

bool pressInside(const QPainterPath& shape, const QPoint& pos) {
  return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

bool pressInsideRounded(const QWidget& widget, double radius, const QPoint& pos) {
  return pressInside(continuousRoundedRect(QRectF(widget.rect()), radius), pos);
}

bool pressInsideSurface(const QWidget& widget, const QPoint& pos) {
  const std::optional<double> radius = continuousSurfaceRadius(widget);
  // Without a surface the plain rectangle decides, so its corners count.
  if (!radius) return widget.rect().contains(pos);
  return pressInsideRounded(widget, *radius, pos);
}

}  // namespace ondara::app
