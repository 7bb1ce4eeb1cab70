/*
 * Draws the rounded buttons of dialogs and runs the action handed to each when it is clicked. The
 * shared base sets up title, font, hover effect and size; its paintEvent asks the subclass's
 * colors() at each paint, so a change of look needs only a repaint. Role-based buttons get their
 * colours from modalRoleColors, the panel control from its hover state. The close control stands
 * outside that base and keeps its own hover flag.
 */
#include "app/ui_kit/modal_controls.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// The platform's accent, not the theme's.
QColor systemAccent() { return platformAccentColor(); }

// `pos` names a pixel by its top-left corner, so half a unit is added to test its centre: (0, 0)
// is tested as (0.5, 0.5).
bool insideRoundedRect(const QWidget& widget, const QPoint& pos, double radius) {
  return continuousRoundedRect(QRectF(widget.rect()), radius)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace

// `accent` matters to the primary role alone, as its fill and, at 35 % opacity, its outline; the
// other two ignore it.
RoleColors modalRoleColors(ModalActionRole role, ColorScheme scheme, const QColor& accent) {
  switch (role) {
    case ModalActionRole::primary:
      return {Qt::white, accent, withOpacity(accent, 0.35)};
    case ModalActionRole::secondary:
      return {tones::strongText(scheme), tones::hoverFill(scheme), tones::hairline(scheme)};
    case ModalActionRole::danger: {
      // The platform red of the scheme.
      const QColor red = scheme == ColorScheme::light ? QColor(255, 59, 48) : QColor(255, 69, 58);
      return {red, withOpacity(red, scheme == ColorScheme::light ? 0.08 : 0.12),
              withOpacity(red, 0.4)};
    }
  }
  // Reached only by a value outside the enum; the colours are then invalid ones.
  return {};
}

ModalControlBase::ModalControlBase(const QString& titleKey, Metrics metrics,
                                   std::function<void()> action, QWidget* parent)
    : HoverTrackingButton(parent), titleKey_(titleKey), metrics_(metrics) {
  setText(localizedString(titleKey_));
  setFont(kitFont(font(), 13));
  setAttribute(Qt::WA_Hover);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(metrics_.radius));
  // An empty action is allowed: calling an empty std::function would throw, so the click then does
  // nothing.
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void ModalControlBase::setTitleKey(const QString& titleKey) {
  if (titleKey == titleKey_) return;
  titleKey_ = titleKey;
  setText(localizedString(titleKey_));
  // The size hint depends on the width of the title, so the layout has to ask for it again.
  updateGeometry();
}

void ModalControlBase::setDisabledOpacity(double opacity) {
  metrics_.disabledOpacity = opacity;
  update();
}

QSize ModalControlBase::sizeHint() const {
  const QFontMetrics fm(font());
  // With the panel control's metrics, a line height of 16 and a title 80 wide: max(16, 18) + 2 * 9
  // = 36 high and 80 + 2 * 12 = 104 wide.
  const int height = std::max(fm.height(), metrics_.minimumContentHeight);
  return {fm.horizontalAdvance(text()) + 2 * metrics_.horizontalMargin,
          height + 2 * metrics_.verticalMargin};
}

QSize ModalControlBase::minimumSizeHint() const {
  const QSize hint = sizeHint();
  if (!metrics_.flexibleWidth) return hint;
  // Down to a lone ellipsis, without margins, since paintEvent cuts a flexible title to the full
  // width of the control. The height stays that of the size hint.
  return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("\u2026")), hint.height()};
}

void ModalControlBase::paintEvent(QPaintEvent*) {
  const RoleColors c = colors();
  QPainter painter(this);
  // Set before anything is drawn, so fill, outline and title fade together.
  if (!isEnabled()) painter.setOpacity(metrics_.disabledOpacity);
  paintRoundedSurface(painter, rect(), metrics_.radius, c.fill, c.outline);
  painter.setPen(c.text);
  painter.setFont(font());
  if (metrics_.flexibleWidth) {
    const QString title = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title);
    return;
  }
  painter.drawText(rect().adjusted(metrics_.horizontalMargin, 0, -metrics_.horizontalMargin, 0),
                   Qt::AlignCenter | Qt::TextSingleLine, text());
}

AppModalActionButton::AppModalActionButton(const QString& title, ModalActionRole role,
                                           std::function<void()> action, QWidget* parent)
    : ModalControlBase(title, {10, 12, 10, 0, true}, std::move(action), parent), role_(role) {
  // Beside a stretch a Qt row gives the button only its size hint, where a flexible frame would
  // take a share of the row: the hint keeps 12 pt of room on each side of the title there.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

RoleColors AppModalActionButton::colors() const {
  return modalRoleColors(role_, currentColorScheme(),
                         AppearanceContext::shared().themePalette().accent);
}

AppModalCompactActionControl::AppModalCompactActionControl(const QString& title,
                                                           ModalActionRole role,
                                                           std::function<void()> action,
                                                           QWidget* parent)
    : ModalControlBase(title, {8, 12, 8, 0}, std::move(action), parent), role_(role) {
  // Fixed both ways, so a layout keeps the control at its size hint, where the title fits uncut.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

RoleColors AppModalCompactActionControl::colors() const {
  return modalRoleColors(role_, currentColorScheme(), systemAccent());
}

AppModalPanelControl::AppModalPanelControl(const QString& title, std::function<void()> action,
                                           QWidget* parent)
    : ModalControlBase(title, {10, 12, 9, 18}, std::move(action), parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool AppModalPanelControl::hitButton(const QPoint& pos) const {
  // The same radius as in the metrics given to the base, which are private there; change both
  // together.
  return insideRoundedRect(*this, pos, 10);
}

RoleColors AppModalPanelControl::colors() const {
  const ColorScheme s = currentColorScheme();
  return {isHovered() ? tones::strongText(s) : tones::mutedText(s),
          isHovered() ? tones::hoverFill(s) : tones::restFill(s), tones::hairline(s)};
}

AppModalDismissControl::AppModalDismissControl(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("AppModalDismissControl"));
  setFixedSize(36, 36);
  setAttribute(Qt::WA_Hover);
  pointingCursor(*this);
  // The button shows no text, so assistive tools need a name to read out.
  setAccessibleName(localizedString(QStringLiteral("alert.action.close")));
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void AppModalDismissControl::paintEvent(QPaintEvent*) {
  const ColorScheme s = currentColorScheme();
  QPainter painter(this);
  if (hovering_) paintRoundedSurface(painter, rect(), 10, tones::hoverFill(s), tones::hairline(s));
  const QPixmap mark =
      symbolPixmap(QStringLiteral("xmark"), 14,
                   hovering_ ? tones::strongText(s) : tones::mutedText(s), QFont::Bold);
  // Centres the 14-unit mark: (36 - 14) / 2 = 11 from the left and from the top.
  painter.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), mark);
}

bool AppModalDismissControl::hitButton(const QPoint& pos) const {
  return insideRoundedRect(*this, pos, 10);
}

void AppModalDismissControl::enterEvent(QEnterEvent* event) {
  // The flag drives the colours in paintEvent; update() only queues that paint, and the base class
  // still gets the event.
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void AppModalDismissControl::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace ondara::app
