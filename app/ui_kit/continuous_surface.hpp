#pragma once
// A rounded surface with continuous corners drawn under a widget's own painting, for widgets
// whose look is otherwise a style sheet (a style sheet's border-radius draws circular corners).
// The style sheet keeps the text, padding and a transparent 1-pixel border; the fill and the
// outline come from here.

#include <QBrush>
#include <QColor>
#include <functional>
#include <optional>

class QWidget;

namespace ondara::app {

struct SurfaceColors {
  QBrush fill;
  QColor stroke;
};

// A radius past half of any widget's shorter side: a capsule.
inline constexpr double kCapsuleRadius = 1e6;

// The colours of a surface for its widget's present state (hover, focus, enabled, checked),
// asked at every paint.
using SurfaceColorsOf = std::function<SurfaceColors(const QWidget&)>;

// Draws under `widget`'s own painting a rounded rectangle of `radius` with continuous corners
// filling the widget (its 1-point outline half a pixel in), in the colours `colors` gives at
// each paint; repaints at hover, focus, enabled and appearance changes. A button takes presses
// on that shape only. A second call replaces the first.
void setContinuousSurface(QWidget& widget, double radius, SurfaceColorsOf colors);
// The same in fixed colours, for a caller that gives them again at every appearance change.
void setContinuousSurface(QWidget& widget, double radius, const QBrush& fill,
                          const QColor& stroke);
// The colours `widget`'s surface has now, or nothing when it has none.
std::optional<SurfaceColors> continuousSurfaceColors(const QWidget& widget);
// The radius of `widget`'s surface, or nothing when it has none.
std::optional<double> continuousSurfaceRadius(const QWidget& widget);

}  // namespace ondara::app
