/*
 * Draws the small pieces of the transcription review widgets: text blocks, buttons and rounded
 * boxes, with the colours, fonts and state transitions they use. Text with struck runs is written
 * into a QTextDocument, which DocumentBlock measures for its layout and paints at its current
 * width. PaintedButton takes its measurements, hit area and painting from one Look value, so a new
 * look must bring both a new layout pass and a repaint. Colour helpers read the light or dark
 * scheme at the moment of the call, so a colour kept by a caller does not follow a later switch.
 */
#include "app/transcribe/review_widgets.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"

namespace ondara::app {

namespace review_look {

// No rounded face ships with the application: titles of the rounded design take the system font.
QFont textFont(double points, QFont::Weight weight) {
  return kitFont(QApplication::font(), points, weight);
}

QLabel* textLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                  QWidget* parent, bool selectable) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(textFont(points, weight));
  setTextColor(*label, color);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QColor secondaryText() { return tones::secondaryText(currentColorScheme()); }
QColor primaryText() { return tones::labelText(currentColorScheme()); }

}  // namespace review_look

// The same red in both appearances, unlike the three platform colours below.
QColor suggestionStrikeColor() { return QColor::fromRgbF(0.96f, 0.28f, 0.36f); }
QColor suggestionGreen() {
  return currentSchemeIsLight() ? QColor(52, 199, 89) : QColor(48, 209, 88);
}
QColor suggestionBlue() {
  return currentSchemeIsLight() ? QColor(0, 122, 255) : QColor(10, 132, 255);
}
QColor platformRed() { return currentSchemeIsLight() ? QColor(255, 59, 48) : QColor(255, 69, 58); }

// Works in floating point on each channel, alpha included. From a fully clear colour to opaque red
// at 0.5, the start first becomes red at opacity 0, so the result is pure red at half opacity. The
// progress is not clamped here.
QColor blendedColor(const QColor& from, const QColor& to, double progress) {
  const QColor start = from.alpha() == 0 ? withOpacity(to, 0) : from;
  const QColor end = to.alpha() == 0 ? withOpacity(from, 0) : to;
  const auto mix = [progress](float a, float b) {
    return static_cast<float>(a + (b - a) * progress);
  };
  return QColor::fromRgbF(mix(start.redF(), end.redF()), mix(start.greenF(), end.greenF()),
                          mix(start.blueF(), end.blueF()), mix(start.alphaF(), end.alphaF()));
}

// Give the animation its parent before this call, since the parent is looked up once, here;
// without a parent widget nothing is repainted. Call it once per animation, because each call adds
// another connection. The caller starts the animation.
void prepareStateTransition(QVariantAnimation& transition, const QString& name) {
  transition.setObjectName(name);
  transition.setStartValue(0.0);
  transition.setEndValue(1.0);
  transition.setDuration(160);
  transition.setEasingCurve(easeInOutCurve());
  if (auto* widget = qobject_cast<QWidget*>(transition.parent())) {
    QObject::connect(&transition, &QVariantAnimation::valueChanged, widget,
                     [widget] { widget->update(); });
  }
}

// Walks the ranges once, writing the plain text before each and then the struck run. Whatever the
// document held is replaced. A DocumentBlock showing the document still needs contentChanged()
// afterwards.
void fillStruckDocument(QTextDocument& document, const QString& text,
                        const QList<CharacterRange>& ranges, const QFont& font,
                        const QColor& plainColor) {
  document.clear();
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  QTextCursor cursor(&document);
  QTextCharFormat plain;
  plain.setForeground(plainColor);
  QTextCharFormat struck;
  struck.setForeground(suggestionStrikeColor());
  struck.setFontStrikeOut(true);
  struck.setFontWeight(QFont::Bold);
  qsizetype position = 0;
  for (const auto& range : ranges) {
    // Clamping keeps the walk moving forward and inside the text. With 10 characters and ranges
    // 2-5 and 4-12, the second becomes 5-10, so no character is written twice.
    const qsizetype lower = std::clamp(range.lower, position, text.size());
    const qsizetype upper = std::clamp(range.upper, lower, text.size());
    if (lower > position) cursor.insertText(text.mid(position, lower - position), plain);
    if (upper > lower) cursor.insertText(text.mid(lower, upper - lower), struck);
    position = upper;
  }
  if (position < text.size()) cursor.insertText(text.mid(position), plain);
}

void discardLayoutItems(QLayout& layout) {
  // takeAt() hands the item over to this loop, which must delete it; always taking index 0 empties
  // the layout.
  while (QLayoutItem* item = layout.takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden first, as a widget without a parent counts as a window of its own.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      // A nested layout is emptied before it is deleted, because deleting a layout leaves its
      // widgets alive.
      discardLayoutItems(*inner);
    }
    // For a widget this frees only the layout's wrapper; for a nested layout the item is the
    // layout itself.
    delete item;
  }
}

// --- DocumentBlock -------------------------------------------------------------------------------

DocumentBlock::DocumentBlock(QWidget* parent) : QWidget(parent) {
  document_.setDocumentMargin(0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Agrees with hasHeightForWidth(): the wrapped text sets the height once the width is known.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void DocumentBlock::contentChanged() {
  updateGeometry();
  update();
}

// Measuring lays the document out again at the asked width and leaves it so, which is why the
// document is mutable. The width is at least 1, as a negative text width would turn wrapping off.
// The height is rounded up so that the last line is not cut.
int DocumentBlock::heightForWidth(int width) const {
  document_.setTextWidth(std::max(1, width));
  return static_cast<int>(std::ceil(document_.size().height()));
}

QSize DocumentBlock::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {static_cast<int>(std::ceil(document_.idealWidth())), heightForWidth(width)};
}

QSize DocumentBlock::minimumSizeHint() const { return {40, heightForWidth(std::max(width(), 40))}; }

void DocumentBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  document_.setTextWidth(width());
}

void DocumentBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Set again before drawing, since a layout may have measured other widths after the last resize.
  document_.setTextWidth(width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  document_.documentLayout()->draw(&painter, context);
}

// --- PaintedButton -------------------------------------------------------------------------------

PaintedButton::PaintedButton(const QString& title, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), spin_(new QVariantAnimation(this)) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  // Under this policy a layout holds the button at sizeHint(); the smaller minimumSizeHint() of a
  // shrinking title counts only once the owner sets a policy that may shrink.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The busy ring turns once a second, for as long as it shows.
  spin_->setObjectName(QStringLiteral("busySpin"));
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(1000);
  // Loops until stopped, so followSpin() has to end it.
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// Keeps one rule: the ring turns exactly while the button is busy and visible. It runs after each
// change of either, so a hidden busy button causes no timer work and resumes turning when shown.
void PaintedButton::followSpin() {
  const bool spins = busy_ && isVisible();
  if (spins && spin_->state() != QAbstractAnimation::Running) spin_->start();
  if (!spins && spin_->state() != QAbstractAnimation::Stopped) spin_->stop();
}

void PaintedButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  followSpin();
}

void PaintedButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  followSpin();
}

void PaintedButton::setLook(Look look) {
  look_ = std::move(look);
  updateGeometry();
  update();
}

void PaintedButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  followSpin();
  update();
}

namespace {
// Shared by measuring and painting, so the widths computed in the size hints match the drawn
// title.
QFont titleFont(const QFont& base, const PaintedButton::Look& look) {
  return kitFont(base, look.titlePoints, static_cast<QFont::Weight>(look.titleWeight));
}

// Alpha stays as it is and the channels stop at 1: a component of 0.9 lifted by 0.2 gives 1.0.
QColor brightened(const QColor& color, double amount) {
  if (amount == 0.0) return color;
  const auto lifted = [amount](float component) {
    return std::clamp(component + static_cast<float>(amount), 0.0f, 1.0f);
  };
  return QColor::fromRgbF(lifted(color.redF()), lifted(color.greenF()), lifted(color.blueF()),
                          color.alphaF());
}
}  // namespace

QPainterPath PaintedButton::shape(const QRectF& box) const {
  return look_.cornerRadius < 0 ? capsulePath(box) : continuousRoundedRect(box, look_.cornerRadius);
}

bool PaintedButton::hitButton(const QPoint& pos) const {
  if (look_.pressesWholeRectangle) return rect().contains(pos);
  return pressInside(shape(QRectF(rect())), pos);
}

// With the default look, a symbol and a title 50 wide, the width is 24 padding + 13 symbol + 6 gap
// + 50 = 93. The gap counts only when both symbol and title are there.
QSize PaintedButton::sizeHint() const {
  const QFontMetrics metrics(titleFont(font(), look_));
  const bool hasSymbol = !look_.systemImage.isEmpty() || busy_;
  const int symbol = hasSymbol ? static_cast<int>(std::ceil(look_.symbolPoints + 2)) : 0;
  const int gap = hasSymbol && !text().isEmpty() ? look_.spacing : 0;
  const int width = 2 * look_.horizontalPadding + look_.leadingReserve + symbol + gap +
                    (text().isEmpty() ? 0 : metrics.horizontalAdvance(text()));
  const int height = 2 * look_.verticalPadding + std::max(metrics.height(), symbol);
  return {width, height};
}

// Leaves room for the ellipsis alone: with a hint of 93, a title of 50 and an ellipsis of 10, the
// minimum is 53. A title narrower than the ellipsis takes nothing off.
QSize PaintedButton::minimumSizeHint() const {
  const QSize hint = sizeHint();
  if (!look_.titleShrinks || text().isEmpty()) return hint;
  const QFontMetrics metrics(titleFont(font(), look_));
  const int cut = metrics.horizontalAdvance(text()) - metrics.horizontalAdvance(QChar(0x2026));
  return {hint.width() - std::max(0, cut), hint.height()};
}

void PaintedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look_.opacity);
  if (look_.scale != 1.0) {
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(look_.scale, look_.scale);
    painter.translate(-centre);
  }
  const double lift = look_.brightness;
  // Half a pixel inside the edge, so that the 1-pixel outline falls within the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = shape(box);
  if (look_.fillEnd) {
    QLinearGradient gradient(box.topLeft(),
                             look_.diagonalFill ? box.bottomRight() : box.topRight());
    gradient.setColorAt(0, brightened(look_.fill, lift));
    gradient.setColorAt(1, brightened(*look_.fillEnd, lift));
    painter.fillPath(path, gradient);
  } else {
    painter.fillPath(path, brightened(look_.fill, lift));
  }
  if (look_.stroke.alpha() > 0) {
    painter.setPen(QPen(brightened(look_.stroke, lift), 1));
    painter.drawPath(path);
  }
  const QFont font = titleFont(this->font(), look_);
  const QFontMetrics metrics(font);
  const QSize hint = sizeHint();
  const int natural = metrics.horizontalAdvance(text());
  // The title alone gives up the missing width: at 80 wide with a hint of 93, a title of 50 gets
  // 37.
  const QString title = width() < hint.width()
                            ? metrics.elidedText(text(), Qt::ElideRight,
                                                 std::max(0, natural - (hint.width() - width())))
                            : text();
  // The width of everything drawn, leading reserve included, with the shown title in place of the
  // full one. The whole is centred, then the reserve is skipped.
  const int content =
      hint.width() - 2 * look_.horizontalPadding - natural + metrics.horizontalAdvance(title);
  double x = (width() - content) / 2.0 + look_.leadingReserve;
  const int symbol = static_cast<int>(std::ceil(look_.symbolPoints + 2));
  if (busy_) {
    const QRectF ring(x + 1, (height() - symbol) / 2.0 + 1, symbol - 2, symbol - 2);
    painter.setPen(QPen(brightened(look_.foreground, lift), 1.6, Qt::SolidLine, Qt::RoundCap));
    const double turn = spin_->currentValue().toDouble();
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Subtracting the
    // turn moves the arc clockwise from the top, and the 270 degree span leaves a quarter open.
    painter.drawArc(ring, int((90 - turn) * 16), -270 * 16);
    x += symbol + look_.spacing;
  } else if (!look_.systemImage.isEmpty()) {
    const QPixmap pixmap = symbolPixmap(look_.systemImage, symbol,
                                        brightened(look_.foreground, lift), look_.symbolWeight);
    if (!pixmap.isNull()) {
      painter.drawPixmap(QRectF(x, (height() - symbol) / 2.0, symbol, symbol), pixmap,
                         QRectF(pixmap.rect()));
    }
    // Advances even when no pixmap was found, so the title keeps the place sizeHint() reserved.
    x += symbol + (text().isEmpty() ? 0 : look_.spacing);
  }
  painter.setFont(font);
  painter.setPen(brightened(look_.foreground, lift));
  painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(title) + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, title);
}

// --- RoundedBox ----------------------------------------------------------------------------------

RoundedBox::RoundedBox(QColor fill, double radius, QWidget* parent, QColor stroke)
    : QFrame(parent), fill_(std::move(fill)), stroke_(std::move(stroke)), radius_(radius) {}

// Leaving out the stroke clears an earlier one; the radius stays as constructed.
void RoundedBox::setColors(QColor fill, QColor stroke) {
  fill_ = std::move(fill);
  stroke_ = std::move(stroke);
  update();
}

// Does not call QFrame's painting, so a frame style set on the box would not show.
void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), radius_, fill_, stroke_);
}

}  // namespace ondara::app
