/*
 * Supplies the coloured labels, self-painting rounded panel, chip look and label pictures that
 * cards and lists are put together from. Colours are fixed when a piece is made: a chip's look
 * reads the accent and the scheme at the call, so it has to be made again to follow a change of
 * theme.
 */
#include "app/voice_swap/voice_swap_look.hpp"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

QLabel* swapText(const QString& value, double points, QFont::Weight weight, const QColor& color,
                 QWidget* parent, const QString& name) {
  auto* label = plainTextLabel(value, parent, false);
  label->setFont(kitFont(label->font(), points, weight));
  setTextColor(*label, color);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

SwapPanel::SwapPanel(double radius, QColor fill, QColor stroke, QWidget* parent, QColor fillEnd)
    : QFrame(parent),
      radius_(radius),
      fill_(std::move(fill)),
      stroke_(std::move(stroke)),
      fillEnd_(std::move(fillEnd)) {}

// The gradient's end colour stays as constructed, so on a gradient panel this changes only the
// start and the outline.
void SwapPanel::setColors(QColor fill, QColor stroke) {
  fill_ = std::move(fill);
  stroke_ = std::move(stroke);
  update();
}

void SwapPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!fillEnd_.isValid()) {
    paintRoundedSurface(painter, QRectF(rect()), radius_, fill_, stroke_);
    return;
  }
  // Half a unit in on each side keeps the 1-wide outline inside the widget: at a width of 100 the
  // path runs from 0.5 to 99.5 and its stroke covers 0 to 100.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Painter coordinates are not mirrored with the layout, so the leading corner is picked by hand.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QLinearGradient gradient(rtl ? area.topRight() : area.topLeft(),
                           rtl ? area.bottomLeft() : area.bottomRight());
  gradient.setColorAt(0, fill_);
  gradient.setColorAt(1, fillEnd_);
  const QPainterPath shape = continuousRoundedRect(area, radius_);
  painter.fillPath(shape, gradient);
  painter.strokePath(shape, QPen(stroke_, 1.0));
}

SymbolButtonLook swapChipLook(const QString& symbol, const QString& title, bool accentChip) {
  SymbolButtonLook look;
  look.symbol = symbol;
  look.text = title;
  look.foreground = accentChip ? currentAccentColor()
                               : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.7)
                                                         : withOpacity(currentInk(), 0.66));
  look.fill = accentChip ? withOpacity(currentAccentColor(), 0.14)
                         : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.045)
                                                   : withOpacity(currentInk(), 0.04));
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::rounded(8);
  look.fontPoints = 11;
  look.symbolPoints = 10;
  look.horizontalInset = 10;
  look.verticalInset = 7;
  look.spacing = 5;
  return look;
}

void paintSwapPicture(QLabel& label, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = label.devicePixelRatioF();
  // At a ratio of 2 a 48 x 48 label gets 96 x 96 pixels, while `draw` still works in 48 x 48
  // coordinates. The label needs its final size before this call.
  QPixmap drawing(label.size() * ratio);
  drawing.setDevicePixelRatio(ratio);
  drawing.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the label takes the pixmap.
    QPainter painter(&drawing);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  label.setPixmap(drawing);
}

}  // namespace ondara::app
