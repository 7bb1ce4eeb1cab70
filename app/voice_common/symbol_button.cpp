/*
 * Paints a button from one look value and answers size and press questions from that same value. A
 * look comes in through the constructor or setLook, which refresh the texts and the spinner timer.
 * The size hint and the painting measure symbol, gap and text with the same helpers, so a change
 * to one measure has to hold in both. Pointer enter and leave move a hover amount between 0 and 1,
 * by which painting mixes the resting and hover colours.
 */
#include "app/voice_common/symbol_button.hpp"

#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// Measuring and painting both take their font from here, so the width reserved matches the size
// the text is drawn at.
QFont lookFont(const SymbolButtonLook& look, const QFont& base) {
  return kitFont(base, look.fontPoints, look.weight);
}

// The text's width rounded up, with a pixel to spare: the whole-pixel advance can fall short of
// what the text draws at, and the text would then be cut at its own width.
int textAdvance(const SymbolButtonLook& look, const QFont& base) {
  // An advance of 40.2 gives 41 + 1 = 42 pixels.
  return static_cast<int>(
             std::ceil(QFontMetricsF(lookFont(look, base)).horizontalAdvance(look.text))) +
         1;
}

// With the 1.2 factor, 12 points become 14.4 and round to 14 pixels; 11 points become 13.2 and
// round to 13.
int symbolPixels(const SymbolButtonLook& look) {
  if (look.symbolAtPointSize) return designPixelSize(look.symbolPoints);
  return static_cast<int>(std::lround(look.symbolPoints * 1.2));
}

}  // namespace

SymbolButton::SymbolButton(SymbolButtonLook look, std::function<void()> action, QWidget* parent,
                           std::optional<HoverEffectStyle> hover)
    : QAbstractButton(parent), look_(std::move(look)) {
  applyTexts();
  syncSpinner();
  pointingCursor(*this);
  // An empty std::function throws when called, so without an action nothing is connected.
  if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
  // The default style reads look_.shape because the parameter has already been moved from.
  OndaraHoverEffect::apply(*this,
                           hover.value_or(HoverEffectStyle{look_.shape, 0.035, 0.1, 1.0, 0.12}));
}

void SymbolButton::setLook(SymbolButtonLook look) {
  look_ = std::move(look);
  applyTexts();
  syncSpinner();
  // The size hint depends on the look, so the parent layout has to ask again; update() alone would
  // repaint at the old size.
  updateGeometry();
  update();
}

int SymbolButton::symbolSide() const { return look_.symbol.isEmpty() ? 0 : symbolPixels(look_); }

void SymbolButton::applyTexts() {
  setText(look_.text);
  // With neither an accessible name nor a text, the symbol's own name is what gets read out.
  setAccessibleName(!look_.accessibleName.isEmpty() ? look_.accessibleName
                    : !look_.text.isEmpty()         ? look_.text
                                                    : look_.symbol);
}

void SymbolButton::syncSpinner() {
  if (!look_.spinning) {
    // The angle is kept, so a later spin carries on from where this one stopped.
    if (spin_) spin_->stop();
    return;
  }
  if (!spin_) {
    spin_ = new QTimer(this);
    spin_->setInterval(16);
    connect(spin_, &QTimer::timeout, this, [this] {
      // 8 degrees every 16 ms is 45 steps a turn, about 0.72 s; the remainder keeps the angle in 0
      // to 359.
      spinAngle_ = (spinAngle_ + 8) % 360;
      update();
    });
  }
  spin_->start();
}

QSize SymbolButton::sizeHint() const {
  // A fixed side overrides everything below: content, insets, minimum sizes and an own layout.
  if (look_.fixedSide > 0) return {look_.fixedSide, look_.fixedSide};
  const QFontMetrics metrics(lookFont(look_, font()));
  int width = 0;
  int height = 0;
  // A symbol takes precedence over a dot, as in paintEvent. For a 14-pixel symbol, a gap of 8, a
  // text of 42 and insets of 12, the width is 14 + 8 + 42 + 24 = 88.
  if (!look_.symbol.isEmpty()) {
    width += symbolPixels(look_);
    height = symbolPixels(look_);
  } else if (look_.dotColor.isValid()) {
    width += look_.dotDiameter;
    height = look_.dotDiameter;
  }
  if (!look_.text.isEmpty()) {
    if (width > 0) width += look_.spacing;
    width += textAdvance(look_, font());
    height = std::max(height, metrics.height());
  }
  QSize hint(std::max(look_.minimumWidth, width + 2 * look_.horizontalInset),
             std::max(look_.minimumHeight, height + 2 * look_.verticalInset));
  // A button that lays out widgets of its own is at least as tall as they need at its width.
  if (QLayout* own = layout()) {
    // The local `width` hides the member function, hence `this->`. A wrapping layout's height
    // depends on its width, so the current width is used, or the layout's own hint while the width
    // is 0.
    const int at = this->width() > 0 ? this->width() : own->totalSizeHint().width();
    hint.setHeight(std::max(hint.height(), own->hasHeightForWidth()
                                               ? own->totalHeightForWidth(at)
                                               : own->totalSizeHint().height()));
  }
  return hint;
}

void SymbolButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  easeHover(true);
}

void SymbolButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  easeHover(false);
}

void SymbolButton::easeHover(bool in) {
  // Without hover colours there is nothing to ease, so the amount jumps to its end value with no
  // animation. It still follows the pointer, so hover colours set by a later look start from the
  // right state.
  if (!look_.hoverFill.isValid() && !look_.hoverOutline.isValid()) {
    hoverAmount_ = in ? 1 : 0;
    return;
  }
  easeHoverAmount(*this, hoverEase_, hoverAmount_, in);
}

namespace {

// Mixes each channel linearly, alpha included: alpha 0.04 towards 0.08 at amount 0.5 gives 0.06.
// An invalid target returns the resting colour, which is how a look without a hover colour stays
// unchanged.
QColor mixed(const QColor& from, const QColor& to, double amount) {
  if (!to.isValid() || amount <= 0) return from;
  const auto at = [amount](double a, double b) { return a + (b - a) * amount; };
  return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())),
                          static_cast<float>(at(from.greenF(), to.greenF())),
                          static_cast<float>(at(from.blueF(), to.blueF())),
                          static_cast<float>(at(from.alphaF(), to.alphaF())));
}

}  // namespace

QPainterPath SymbolButton::surfacePath(const QRectF& area) const {
  switch (look_.shape.kind) {
    case OndaraHoverShape::Kind::rounded:
      return continuousRoundedRect(area, look_.shape.cornerRadius);
    case OndaraHoverShape::Kind::capsule:
      return capsulePath(area);
    case OndaraHoverShape::Kind::circle:
      // A circle button is square; one that is not keeps its length as a capsule.
      return std::abs(area.width() - area.height()) < 1 ? circlePath(area) : capsulePath(area);
  }
  return {};
}

bool SymbolButton::hitButton(const QPoint& pos) const {
  if (look_.pressesWholeRect) return QAbstractButton::hitButton(pos);
  // The position names a whole pixel, so its centre is tested against the shape. The surface
  // margin is taken off as in painting, and presses in the room above and below the surface do not
  // count.
  return surfacePath(QRectF(rect()).adjusted(0, look_.surfaceMargin, 0, -look_.surfaceMargin))
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look_.opacity);
  const QColor fill = mixed(look_.fill, look_.hoverFill, hoverAmount_);
  const QColor outline = mixed(look_.outline, look_.hoverOutline, hoverAmount_);
  // The half-pixel inset puts the centre line of a 1-pixel outline on pixel centres, so its outer
  // edge stays inside the widget.
  const QRectF area =
      QRectF(rect()).adjusted(0.5, 0.5 + look_.surfaceMargin, -0.5, -0.5 - look_.surfaceMargin);
  double radius = look_.shape.cornerRadius;
  // Half the height makes fully round ends for both capsules and circles; the look's corner radius
  // counts for the rounded kind alone.
  if (look_.shape.kind != OndaraHoverShape::Kind::rounded) radius = area.height() / 2;
  // The kit's surface painter takes one fill, one outline and no width, so a gradient, a dashed
  // line or another outline width goes through the path instead.
  if (!look_.fillEnd.isValid() && !look_.dashedOutline && look_.outlineWidth == 1.0) {
    paintRoundedSurface(painter, area, radius, fill, outline);
  } else {
    const QPainterPath shape = surfacePath(area);
    if (look_.fillEnd.isValid()) {
      QLinearGradient gradient(area.topLeft(), area.topRight());
      // Hovering changes the leading colour alone; the trailing one stays as the look gives it.
      gradient.setColorAt(0, fill);
      gradient.setColorAt(1, look_.fillEnd);
      painter.fillPath(shape, gradient);
    } else {
      painter.fillPath(shape, fill);
    }
    if (outline.alpha() > 0) {
      // A dashed outline uses its own 1.5 width and ignores outlineWidth.
      QPen pen(outline, look_.dashedOutline ? 1.5 : look_.outlineWidth);
      // Dash lengths are in units of the pen width.
      if (look_.dashedOutline) pen.setDashPattern({7 / 1.5, 6 / 1.5});
      painter.strokePath(shape, pen);
    }
  }

  const QFont font = lookFont(look_, this->font());
  const QFontMetrics metrics(font);
  const bool dot = look_.symbol.isEmpty() && look_.dotColor.isValid();
  const int symbolSize = dot ? look_.dotDiameter : look_.symbol.isEmpty() ? 0 : symbolPixels(look_);
  const int textWidth = look_.text.isEmpty() ? 0 : textAdvance(look_, this->font());
  const int gap = symbolSize > 0 && textWidth > 0 ? look_.spacing : 0;
  // A text keeps the insets on both sides: one wider than the room left shrinks (down to the
  // minimum scale), then is cut, and what is drawn stays centred.
  QFont shown = font;
  int shownTextWidth = textWidth;
  if (textWidth > 0) {
    const int textRoom = std::max(0, width() - 2 * look_.horizontalInset - symbolSize - gap);
    if (look_.minimumScale < 1.0 && textWidth > textRoom) {
      // With a room of 80 for a text of 100 the scale is 0.8, and a 15-pixel font becomes 12. With
      // a room of 50 and a minimum scale of 0.7 it stops at 0.7, the font becomes 10 pixels, and
      // the text is cut below.
      const double scale =
          std::max(look_.minimumScale, static_cast<double>(textRoom) / textWidth);
      // QFont reports a pixel size of -1 when it was set in points, so the unit the font really
      // uses is the one scaled.
      if (font.pixelSize() > 0) {
        shown.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
      } else {
        shown.setPointSizeF(font.pointSizeF() * scale);
      }
      // Measured again, since rounding the font size down makes the text width differ from the
      // scaled one.
      shownTextWidth =
          static_cast<int>(std::ceil(QFontMetricsF(shown).horizontalAdvance(look_.text))) + 1;
    }
    shownTextWidth = std::min(shownTextWidth, textRoom);
  }
  const int contentWidth = std::min(width(), symbolSize + gap + shownTextWidth);
  // Centres symbol, gap and text as one group: a content of 64 in a width of 100 starts at 18.
  int x = (width() - contentWidth) / 2;
  if (look_.symbolTrailing && symbolSize > 0 && !dot) {
    // A menu's label: the text from the leading inset, the symbol at the trailing one.
    const int symbolX = width() - look_.horizontalInset - symbolSize;
    painter.drawPixmap(
        QPoint(symbolX, (height() - symbolSize) / 2),
        symbolPixmap(look_.symbol, symbolSize,
                     look_.symbolColor.isValid() ? look_.symbolColor : look_.foreground,
                     look_.symbolWeight));
    if (textWidth > 0) {
      // The full-size font is used here: a long label is cut with an ellipsis rather than shrunk.
      painter.setFont(font);
      painter.setPen(look_.foreground);
      const QRect textRect(look_.horizontalInset, 0,
                           std::max(0, symbolX - gap - look_.horizontalInset), height());
      painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(look_.text, Qt::ElideRight, textRect.width()));
    }
    return;
  }
  if (dot) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(look_.dotColor);
    painter.drawPath(circlePath(QRectF(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize)));
    x += symbolSize + gap;
  } else if (symbolSize > 0 && look_.spinning) {
    // Three quarters of a ring, turning.
    const double side = symbolSize - 2.0;
    const QRectF ring(x + 1.0, (height() - side) / 2.0, side, side);
    // The line grows with the ring but not below 1.5: a 14-pixel symbol gives a side of 12 and a
    // line of 1.5, a 26-pixel one a side of 24 and a line of 3.
    QPen pen(look_.foreground, std::max(1.5, side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // angle makes the arc turn clockwise.
    painter.drawArc(ring, -spinAngle_ * 16, 270 * 16);
    x += symbolSize + gap;
  } else if (symbolSize > 0) {
    const QPixmap pixmap = symbolPixmap(
        look_.symbol, symbolSize,
        look_.symbolColor.isValid() ? look_.symbolColor : look_.foreground, look_.symbolWeight);
    painter.drawPixmap(QPoint(x, (height() - symbolSize) / 2), pixmap);
    x += symbolSize + gap;
  }
  if (textWidth > 0) {
    const QRect textRect(x, 0, shownTextWidth, height());
    painter.setFont(shown);
    painter.setPen(look_.foreground);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(shown).elidedText(look_.text, Qt::ElideRight, textRect.width()));
  }
}

SymbolButtonLook circleSymbolLook(const QString& symbol, QFont::Weight weight,
                                  const QColor& foreground, const QColor& fill, int side) {
  SymbolButtonLook look;
  look.symbol = symbol;
  look.symbolWeight = weight;
  look.foreground = foreground;
  look.fill = fill;
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::circle();
  look.symbolPoints = 11;
  // The fixed side sets the size hint by itself, so the default insets do not widen the circle.
  look.fixedSide = side;
  return look;
}

HoverEffectStyle circleHover() { return {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12}; }

}  // namespace ondara::app
