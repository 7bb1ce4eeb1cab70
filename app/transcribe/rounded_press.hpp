#pragma once
// Press areas that follow a rounded shape: a control drawn as a rounded rectangle, a capsule or
// a circle takes a press only inside that shape, not in the corners of its rectangle.

#include <QPushButton>
#include <QToolButton>

class QPainterPath;

namespace ondara::app {

// Whether a press at `pos` (widget coordinates) falls inside `shape`, tested at the centre of
// the pressed pixel.
bool pressInside(const QPainterPath& shape, const QPoint& pos);
// Whether a press at `pos` falls inside the continuous rounded rectangle of `radius` that fills
// `widget`.
bool pressInsideRounded(const QWidget& widget, double radius, const QPoint& pos);
// Whether a press at `pos` falls inside `widget`'s continuous surface (setContinuousSurface);
// anywhere in a widget without one.
bool pressInsideSurface(const QWidget& widget, const QPoint& pos);

// A tool button whose press area is its continuous surface.
class SurfaceToolButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return pressInsideSurface(*this, pos); }
};

// A push button whose press area is its continuous surface.
class SurfacePushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return pressInsideSurface(*this, pos); }
};

}  // namespace ondara::app
