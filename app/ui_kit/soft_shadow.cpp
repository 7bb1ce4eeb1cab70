/*
 * Paints a shadow by drawing the shape into an offscreen image at device resolution, blurring that
 * image's alpha, recolouring it and drawing it back in points. Only coverage matters, so the
 * colours the shape callback uses never reach the shadow.
 */
#include "app/ui_kit/soft_shadow.hpp"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ondara::app {

void blurAlpha(QImage& image, double sigma) {
  const int box = std::max(1, static_cast<int>(std::lround(sigma - 0.5)));
  const int width = image.width();
  const int height = image.height();
  std::vector<int> line(static_cast<size_t>(std::max(width, height)));
  const auto pass = [&](bool horizontal) {
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    for (int l = 0; l < lines; ++l) {
      const auto at = [&](int i) -> uchar& {
        auto* row = image.scanLine(horizontal ? l : i);
        return row[(horizontal ? i : l) * 4 + 3];
      };
      // The pass writes in place, so the running sum reads from this copy of the unblurred values.
      for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = at(i);
      int sum = 0;
      for (int i = -box; i <= box; ++i)
        sum += (i >= 0 && i < length) ? line[static_cast<size_t>(i)] : 0;
      for (int i = 0; i < length; ++i) {
        // Samples past the edge count as zero while the divisor stays the full window, so coverage
        // fades at the border.
        at(i) = static_cast<uchar>(sum / (2 * box + 1));
        const int out = i - box;
        const int in = i + box + 1;
        if (out >= 0) sum -= line[static_cast<size_t>(out)];
        if (in < length) sum += line[static_cast<size_t>(in)];
      }
    }
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

void paintSoftShadow(QPainter& painter, const QRectF& area,
                     const std::function<void(QPainter&)>& shape, const QColor& color,
                     double blurRadius, QPointF offset) {
  if (color.alpha() == 0 || area.isEmpty()) return;
  const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Three box passes spread about 1.5 times the radius: radius 8 at scale 1 gives sigma 4, box 4
  // and 12 pixels of spread, inside a margin of 13.
  const double reach = std::ceil(blurRadius * 1.5) + 1;
  const QRectF frame = area.adjusted(-reach, -reach, reach, reach);
  QImage image(static_cast<int>(std::ceil(frame.width() * scale)),
               static_cast<int>(std::ceil(frame.height() * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter mask(&image);
    mask.setRenderHints(painter.renderHints());
    mask.scale(scale, scale);
    mask.translate(-frame.topLeft());
    mask.setFont(painter.font());
    shape(mask);
  }
  blurAlpha(image, blurRadius / 2 * scale);
  {
    QPainter tint(&image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the blurred alpha and replaces the colour bytes, which the blur left
    // unchanged.
    tint.fillRect(image.rect(), color);
  }
  // Set only now, because the steps above work in pixels.
  image.setDevicePixelRatio(scale);
  painter.drawImage(frame.topLeft() + offset, image);
}

}  // namespace ondara::app
