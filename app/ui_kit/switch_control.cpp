/*
 * Paints a checkable button as a label plus a sliding knob and keeps the picture in step with the
 * checked state. One number from 0 to 1, the knob position, sets both the knob's place and the
 * blend of the track colour. A user's toggle runs the animation, whose ticks merely request
 * repaints; painting reads the position from the animation while it runs and from the checked
 * state otherwise. The size hints, the track and the label room rest on the same constants and a
 * margin of 2, so they have to change together.
 */
#include "app/ui_kit/switch_control.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr double kTrackWidth = 30;
constexpr double kTrackHeight = 18;
constexpr double kKnobInset = 2;
constexpr int kLabelGap = 8;
constexpr int kSlideMilliseconds = 160;

}  // namespace

OndaraSwitch::OndaraSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setText(label);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(label.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
  slide_.setDuration(kSlideMilliseconds);
  slide_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // Colours are read while painting, so a repaint is enough to follow a new scheme or accent.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

QSize OndaraSwitch::sizeHint() const {
  const QFontMetrics metrics(font());
  // The 4 is a margin of 2 on either side of the track: without a label the widget is 34 wide and
  // the track starts at 2.
  int width = static_cast<int>(kTrackWidth) + 4;
  if (!text().isEmpty()) width += metrics.horizontalAdvance(text()) + kLabelGap;
  return {width, std::max(static_cast<int>(kTrackHeight) + 4, metrics.height() + 4)};
}

QSize OndaraSwitch::minimumSizeHint() const {
  const QSize hint = sizeHint();
  if (text().isEmpty()) return hint;
  // Leaves the label two font heights of room; paintEvent() elides what does not fit.
  return {static_cast<int>(kTrackWidth) + 4 + kLabelGap + QFontMetrics(font()).height() * 2,
          hint.height()};
}

QRectF OndaraSwitch::trackRect() const {
  return {width() - kTrackWidth - 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight};
}

double OndaraSwitch::knobPosition() const {
  // The animated value counts only during a slide; a stopped animation may still hold an old one.
  if (slide_.state() == QAbstractAnimation::Running) return slide_.currentValue().toDouble();
  return isChecked() ? 1 : 0;
}

void OndaraSwitch::nextCheckState() {
  // Only a user's toggle slides; a state set by code shows at once.
  const double from = knobPosition();
  // The position is read before this call because the base class flips isChecked(). A second click
  // at 0.4 on the way to 1 therefore slides from 0.4 back to 0 without a jump.
  QAbstractButton::nextCheckState();
  slide_.stop();
  slide_.setStartValue(from);
  slide_.setEndValue(isChecked() ? 1.0 : 0.0);
  slide_.start();
}

void OndaraSwitch::checkStateSet() {
  // Stopping makes knobPosition() fall through to isChecked(), which already has the new value.
  slide_.stop();
  update();
}

bool OndaraSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

QRect OndaraSwitch::labelRect() const {
  // Clamped to zero for a widget narrower than the track and the gap. At a width of 100 the track
  // starts at 68 and the label gets 60.
  return {0, 0, std::max(0, static_cast<int>(trackRect().left()) - kLabelGap), height()};
}

bool OndaraSwitch::labelIsElided() const {
  return QFontMetrics(font()).horizontalAdvance(text()) > labelRect().width();
}

void OndaraSwitch::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // A cut label shows whole in the tooltip.
  setToolTip(!text().isEmpty() && labelIsElided() ? text() : QString());
}

void OndaraSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const ColorScheme scheme = currentColorScheme();
  const QRectF track = trackRect();
  const double position = knobPosition();

  if (!text().isEmpty()) {
    const QRect room = labelRect();
    painter.setPen(tones::strongText(scheme));
    painter.setFont(font());
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room.width());
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  }

  const QColor off = tones::ink(scheme, 0.14, 0.2);
  const QColor on = currentAccentColor();
  QColor fill;
  // Alpha is blended along with the colour because the off tone is translucent.
  fill.setRgbF(off.redF() + (on.redF() - off.redF()) * position,
               off.greenF() + (on.greenF() - off.greenF()) * position,
               off.blueF() + (on.blueF() - off.blueF()) * position,
               off.alphaF() + (on.alphaF() - off.alphaF()) * position);
  const double radius = track.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(continuousRoundedRect(track, radius));

  const double knob = track.height() - 2 * kKnobInset;
  // With the constants above the knob is 18 - 4 = 14 wide and travels 30 - 4 - 14 = 12.
  const double travel = track.width() - 2 * kKnobInset - knob;
  const QRectF knobRect(track.left() + kKnobInset + travel * position, track.top() + kKnobInset,
                        knob, knob);
  painter.setBrush(withOpacity(Qt::black, 0.18));
  // The shadow is the knob's own circle 0.75 lower, drawn first so the white knob covers all but
  // its edge.
  painter.drawEllipse(knobRect.translated(0, 0.75));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knobRect);

  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(on, 0.6), 2));
    painter.drawPath(continuousRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5));
  }
}

}  // namespace ondara::app
