/*
 * Paints a voice's avatar and wraps it in a fixed-size widget. paintVoiceAvatar() works from the
 * bottom up: base gradient, motif, rim, then initials or a waveform, all clipped to the face, and
 * last the optional badge outside that clip. The motif is painted into an image of its own, so its
 * blend modes and the colour adjustment act on its layers and not on the base gradient. Lengths
 * scale with the width of the face, apart from shadows and line widths. VoiceAvatarView reserves
 * room for the badge and passes the matching face rectangle on each paint.
 */
#include "app/ui_kit/voice_avatar_view.hpp"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/voice_avatar_seed.hpp"

namespace ondara::app {
namespace {

using core::VoiceSourceType;

// Takes a whole grapheme, so a letter with combining marks or a joined emoji is not cut apart.
// Only a lone a to z is raised, as full case mapping can lengthen a text ("ß" becomes "SS"). Empty
// text gives an empty result.
QString firstCharacter(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  QString first = text.left(end > 0 ? end : 1);
  if (first.size() == 1 && first.at(0) >= QLatin1Char('a') && first.at(0) <= QLatin1Char('z')) {
    first = first.toUpper();
  }
  return first;
}

QPainterPath tilePath(const QRectF& rect, double radius) {
  return continuousRoundedRect(rect, radius);
}

template <typename Gradient>
void addStops(Gradient& gradient, const QList<QColor>& colors) {
  // Spreads the colours evenly: five land at 0, 0.25, 0.5, 0.75 and 1. A single colour goes to 0,
  // which avoids dividing by zero.
  const qsizetype count = colors.size();
  for (qsizetype i = 0; i < count; ++i) {
    gradient.setColorAt(count == 1 ? 0.0 : static_cast<double>(i) / (count - 1), colors.at(i));
  }
}

// Draws a layer around its own centre as the origin. The save and restore pair keeps its rotation,
// opacity and blend mode from reaching the next layer.
void paintLayer(QPainter& painter, const AvatarLayer& layer, const QPointF& centre, double size) {
  const double w = layer.width * size;
  const double h = layer.height * size;
  painter.save();
  // Moving before rotating keeps the offset in the avatar's axes: 0.1 on a side of 96 is 9.6 to
  // the right whatever the angle, and the layer turns about its own centre.
  painter.translate(centre + QPointF(layer.offsetX * size, layer.offsetY * size));
  if (layer.rotation) painter.rotate(*layer.rotation);
  const QRectF rect(-w / 2, -h / 2, w, h);
  QPainterPath path;
  if (layer.shape == AvatarLayer::Shape::roundedRectangle) {
    path = tilePath(rect, layer.cornerRadius * size);
  } else {
    // Covers the circle too, which relies on the layer having equal width and height.
    path.addEllipse(rect);
  }
  QBrush brush;
  if (layer.radial) {
    QRadialGradient gradient(QPointF(0, 0), layer.radialEndRadius * size, QPointF(0, 0), 1.0);
    addStops(gradient, layer.stops);
    brush = QBrush(gradient);
  } else {
    // The unit points are mapped onto the unrotated rectangle; the painter's rotation then turns
    // the gradient together with the shape.
    QLinearGradient gradient(rect.left() + layer.start.x() * w, rect.top() + layer.start.y() * h,
                             rect.left() + layer.end.x() * w, rect.top() + layer.end.y() * h);
    addStops(gradient, layer.stops);
    brush = QBrush(gradient);
  }
  // The blend modes mix with the layers already in the target image. Where that is still
  // transparent, multiply and screen lay down the layer's own colour.
  switch (layer.effect) {
    case AvatarLayer::Effect::opacity:
      painter.setOpacity(layer.opacity);
      break;
    case AvatarLayer::Effect::multiply:
      painter.setCompositionMode(QPainter::CompositionMode_Multiply);
      break;
    case AvatarLayer::Effect::screen:
      painter.setCompositionMode(QPainter::CompositionMode_Screen);
      break;
    case AvatarLayer::Effect::none:
      break;
  }
  painter.fillPath(path, brush);
  painter.restore();
}

// Saturation 1.18 and contrast 1.08 over a premultiplied picture.
void adjustColours(QImage& image) {
  // Works in place on 32-bit pixels, so the image has to be in the premultiplied ARGB32 format
  // that the caller creates; the cast of the scan line depends on it.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = line[x];
      const int alpha = qAlpha(pixel);
      // A clear pixel has no colour to adjust, and dividing by its alpha would fail.
      if (alpha == 0) continue;
      double rgb[3] = {qRed(pixel) / double(alpha), qGreen(pixel) / double(alpha),
                       qBlue(pixel) / double(alpha)};
      // Channels are pushed away from the pixel's luminance, then away from 0.5. Premultiplied
      // (160, 100, 100) at alpha 200 is 0.8, 0.5, 0.5 with luminance 0.564, and comes out as (174,
      // 98, 98).
      const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
      int out[3];
      for (int i = 0; i < 3; ++i) {
        const double saturated = luminance + (rgb[i] - luminance) * 1.18;
        const double contrasted = (saturated - 0.5) * 1.08 + 0.5;
        // Clamping before multiplying by alpha keeps every channel at or below alpha, as a
        // premultiplied pixel requires.
        out[i] = static_cast<int>(std::lround(std::clamp(contrasted, 0.0, 1.0) * alpha));
      }
      line[x] = qRgba(out[0], out[1], out[2], alpha);
    }
  }
}

}  // namespace

// Only a blank name gives no value, which makes the caller draw the waveform instead. One word
// gives one initial and further words after the second are ignored: "anna" gives "A", "Anna Maria
// Lee" gives "AM".
std::optional<QString> avatarInitials(const QString& displayName) {
  const QString trimmed = displayName.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Words split at every Unicode white space (QChar::isSpace), not only the ASCII ones.
  QList<QStringView> words;
  qsizetype start = -1;
  // The loop runs one step past the end, where the end counts as a space and closes the last word.
  // That test comes first so that at() is not called out of range.
  for (qsizetype i = 0; i <= trimmed.size() && words.size() < 2; ++i) {
    const bool space = i == trimmed.size() || trimmed.at(i).isSpace();
    if (space && start >= 0) {
      words.append(QStringView(trimmed).sliced(start, i - start));
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  if (words.size() < 2) return firstCharacter(trimmed);
  return firstCharacter(words.at(0).toString()) + firstCharacter(words.at(1).toString());
}

// The switch has no default, so a compiler can warn when a source type is added; a value outside
// the enumerators gets an empty name.
QString avatarBadgeSymbol(VoiceSourceType sourceType) {
  switch (sourceType) {
    case VoiceSourceType::preset:
      return QStringLiteral("sparkle");
    case VoiceSourceType::factory:
      return QStringLiteral("shippingbox.fill");
    case VoiceSourceType::designed:
      return QStringLiteral("wand.and.stars");
    case VoiceSourceType::cloned:
      return QStringLiteral("waveform.badge.plus");
  }
  return {};
}

// Has to cover the same source types as avatarBadgeSymbol(), as the badge uses both; an unlisted
// value gets an invalid colour.
QColor avatarBadgeAccent(VoiceSourceType sourceType) {
  switch (sourceType) {
    case VoiceSourceType::preset:
      return QColor::fromRgbF(0.45, 0.39, 0.98);
    case VoiceSourceType::factory:
      return QColor::fromRgbF(0.22, 0.66, 0.54);
    case VoiceSourceType::designed:
      return QColor::fromRgbF(0.94, 0.63, 0.20);
    case VoiceSourceType::cloned:
      return QColor::fromRgbF(0.90, 0.34, 0.44);
  }
  return {};
}

// The face is taken to be square: its width alone sets every proportion and the size of the motif
// image.
void paintVoiceAvatar(QPainter& painter, const QRectF& face, const core::VoiceAsset& voice,
                      double cornerRadius, bool withBadge) {
  const double size = face.width();
  const VoiceAvatarPalette palette = avatarPalette(voice);
  const QPainterPath facePath = tilePath(face, cornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Holds until the restore before the badge. It cuts off motif layers larger than the face, the
  // outer half of the rim and any overflow of the initials.
  painter.setClipPath(facePath);

  QLinearGradient base(face.topLeft(), face.bottomRight());
  addStops(base, {palette.primary, palette.secondary, palette.tertiary});
  painter.fillPath(facePath, base);

  // The motif as one group, drawn apart so that its colours can be adjusted together.
  const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Rounded up so that the image covers the face at fractional scales: 33 at 1.25 is 41.25, so 42
  // pixels. At least 1, since an image without pixels cannot be painted on.
  const int side = std::max(1, static_cast<int>(std::ceil(size * scale)));
  QImage motif(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, and the layers blend with what is there.
  motif.fill(Qt::transparent);
  {
    // The inner block ends this painter before the pixels are rewritten below.
    QPainter group(&motif);
    group.setRenderHint(QPainter::Antialiasing);
    group.scale(scale, scale);
    for (const AvatarLayer& layer : avatarMotifLayers(voice)) {
      paintLayer(group, layer, QPointF(size / 2, size / 2), size);
    }
  }
  adjustColours(motif);
  // Set only after painting: a painter on an image with a pixel ratio scales by itself, which
  // would double the scale applied above. Here it makes the image draw at its logical size.
  motif.setDevicePixelRatio(scale);
  painter.drawImage(face.topLeft(), motif);

  painter.setPen(QPen(QColor(255, 255, 255, 36), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(facePath);

  if (const auto initials = avatarInitials(voice.displayName())) {
    // Compares graphemes, not UTF-16 units, so a single initial made of several units still gets
    // the larger size.
    const bool one =
        QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, *initials).toNextBoundary() ==
        initials->size();
    // No rounded face ships with the application: the system font stands for the rounded
    // design (platform limit).
    QFont font = painter.font();
    // Fractional sizes, set in points of the painted device: whole pixels would round 9.6 at
    // S = 24 up to 10 and 38.4 at S = 96 down to 38, and one voice would not be the same picture
    // at every size.
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    // Points are pixels × 72 / dpi: 9.6 pixels at 96 dpi is 7.2 points. The floor is there because
    // Qt requires a point size above zero.
    const auto setPixels = [&font, dpi](double pixels) {
      font.setPointSizeF(std::max(0.01, pixels) * 72.0 / dpi);
    };
    const double pixels = (one ? 0.4 : 0.28) * size;
    setPixels(pixels);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, one ? 0 : -0.03 * size);
    // Too wide for the face, the initials shrink, at most to 0.7 of their size.
    const double wide = QFontMetricsF(font, painter.device()).horizontalAdvance(*initials);
    // On a side of 96, two initials start at 26.88; measured 120 wide they shrink by 0.8 to
    // 21.504. At 160 the factor stops at 0.7 and the clip cuts the rest.
    if (wide > size) setPixels(pixels * std::max(0.7, size / wide));
    painter.setFont(font);
    const QString text = *initials;
    // Painted before the white text so that it lies beneath it.
    paintSoftShadow(
        painter, face,
        [&](QPainter& mask) {
          mask.setPen(Qt::black);
          mask.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text);
        },
        withOpacity(Qt::black, 0.18), 1.2, QPointF(0, 1));
    painter.setPen(Qt::white);
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text);
  } else {
    const int glyph = std::max(1, static_cast<int>(std::lround(0.34 * size)));
    const QPixmap waveform =
        symbolPixmap(QStringLiteral("waveform"), glyph, Qt::white, QFont::Bold);
    if (!waveform.isNull()) {
      // The logical size is used for centring, because the pixmap may hold more pixels than it
      // covers on a dense screen.
      const QSizeF shown = waveform.deviceIndependentSize();
      painter.drawPixmap(
          QPointF(face.center().x() - shown.width() / 2, face.center().y() - shown.height() / 2),
          waveform);
    }
  }
  painter.restore();

  if (!withBadge) return;
  const double disc = 0.3 * size;
  // The disc passes the face by 0.08 of the side above and at the right. On a side of 96 it is
  // 28.8 wide and reaches out 7.68, the room VoiceAvatarView sets aside.
  const QRectF badge(face.right() - disc + 0.08 * size, face.top() - 0.08 * size, disc, disc);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  paintSoftShadow(
      painter, badge,
      [&](QPainter& mask) { mask.fillPath(circlePath(badge), Qt::black); },
      withOpacity(Qt::black, 0.14), 3, QPointF(0, 1));
  const QPainterPath badgeDisc = circlePath(badge);
  painter.fillPath(badgeDisc, palette.badgeFill);
  painter.strokePath(badgeDisc, QPen(QColor(255, 255, 255, 56), 0.8));
  const int glyph = std::max(1, static_cast<int>(std::lround(0.18 * size)));
  const QPixmap symbol = symbolPixmap(avatarBadgeSymbol(voice.sourceType()), glyph,
                                      avatarBadgeAccent(voice.sourceType()), QFont::Black);
  if (!symbol.isNull()) {
    const QSizeF shown = symbol.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(badge.center().x() - shown.width() / 2, badge.center().y() - shown.height() / 2),
        symbol);
  }
  painter.restore();
}

VoiceAvatarView::VoiceAvatarView(core::VoiceAsset voice, double size, double cornerRadius,
                                 BadgePlacement badgePlacement, QWidget* parent)
    : QWidget(parent),
      voice_(std::move(voice)),
      size_(size),
      cornerRadius_(cornerRadius),
      badgePlacement_(badgePlacement) {
  setObjectName(QStringLiteral("VoiceAvatarView"));
  // A widget cannot draw outside its rectangle (platform limit): with the badge it is 0.08·S
  // larger above and at the trailing side, where the disc reaches past the face.
  const double room = badgePlacement_ == BadgePlacement::corner ? 0.08 * size_ : 0;
  // A side of 96 with a badge needs 103.68, so the widget is 104 square.
  setFixedSize(static_cast<int>(std::ceil(size_ + room)),
               static_cast<int>(std::ceil(size_ + room)));
  setToolTip(QString());
}

QRectF VoiceAvatarView::faceRect() const {
  const double room = badgePlacement_ == BadgePlacement::corner ? 0.08 * size_ : 0;
  return QRectF(0, room, size_, size_);
}

void VoiceAvatarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintVoiceAvatar(painter, faceRect(), voice_, cornerRadius_,
                   badgePlacement_ == BadgePlacement::corner);
}

}  // namespace ondara::app
