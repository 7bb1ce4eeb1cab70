#pragma once
// Soft shadows painted by hand, for shapes drawn inside a widget that can carry no effect of its
// own (a glyph or a disc among other painting).

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <functional>

class QImage;
class QPainter;

namespace ondara::app {

// Three box blurs of the alpha channel of a 32-bit image, together close to a Gaussian of
// standard deviation `sigma` pixels.
void blurAlpha(QImage& image, double sigma);

// Paints the shadow of what `shape` draws (in `painter`'s coordinates, inside `area`): the shape's
// coverage blurred by `blurRadius` points, tinted `color` and moved by `offset`.
void paintSoftShadow(QPainter& painter, const QRectF& area,
                     const std::function<void(QPainter&)>& shape, const QColor& color,
                     double blurRadius, QPointF offset);

}  // namespace ondara::app
