/*
 * Builds and paints the controls of the Agent API screen by hand, from the theme colours and
 * symbol pixmaps of the UI kit. Colours are read from the current scheme inside the paint
 * handlers, so an appearance change needs no more than a repaint. Titles are kept as keys; a
 * language change renews the names set on the widget, invalidates its size and repaints it, in
 * that order. The size hints and the paint handlers use the same margins and gaps, so a change to
 * one side needs the matching change on the other. Sections build their body on opening by running
 * a stored content builder and drop it on closing, while cards run theirs during construction.
 */
#include "app/agent_api_chrome/agent_api_widgets.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/accessible_value.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

// Asks for a repaint and nothing more, so a widget using this must look its colours up while
// painting; a colour cached in a member would stay at the old scheme. The widget is also the
// connection's context object, which ends the connection when the widget is destroyed and keeps
// the captured reference from being used afterwards.
void followAppearance(QWidget& widget) {
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget,
                   [&widget] { widget.update(); });
}

// At a change of interface language: `relabel`, then a new size from the title looked up again,
// then a repaint. A layout keeps the size a widget asked for until told it changed.
void followLanguage(QWidget& widget, std::function<void()> relabel = {}) {
  QObject::connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, &widget,
                   [&widget, relabel = std::move(relabel)](const QString& key) {
                     // The signal reports a change of whichever setting has this key, so other
                     // settings are filtered out before any text is looked up again.
                     if (key != QLatin1String(core::OndaraSettingKeys::appLanguage)) return;
                     // Runs before the geometry update because the size may depend on text that
                     // the callback replaces.
                     if (relabel) relabel();
                     widget.updateGeometry();
                     widget.update();
                   });
}

// The shape inset by half a pixel, so a 1-point outline is sharp; continuous corners.
QPainterPath hairlinePath(const QRectF& rect, double radius) {
  // With a pen 1 wide centred on this path, the stroke fills whole pixels: the left edge at 0.5
  // covers 0 to 1. Without the inset it would cover -0.5 to 0.5 and half of it would fall outside
  // the widget.
  return continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius);
}

}  // namespace

QColor agentAPIContrast(ColorScheme scheme, double opacity) {
  return withOpacity(adaptiveForegroundColor(scheme), opacity);
}

// --- Panel -------------------------------------------------------------------------------------

namespace {

// The card's contents, clipped to its radius-18 shape. A widget mask has no antialiasing
// (platform limit): the contents' corners are cut on whole pixels, the card's own fill and
// outline stay smooth.
class AgentAPIPanelClip final : public QWidget {
 public:
  explicit AgentAPIPanelClip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("agentAPIPanelClip"));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // A mask is given in widget coordinates and does not scale, so it is computed again at every
    // resize. The radius has to match the 18 used by the card's own paint handler, or contents
    // would show past the outline or be cut short of it.
    setMask(QRegion(continuousRoundedRect(QRectF(rect()), 18).toFillPolygon().toPolygon()));
  }
};

}  // namespace

// Nests two layouts: the outer one has no margins and stretches the clip widget over the whole
// card, the inner one carries the 16-point inset and is what the content builder receives. The
// card paints its surface beneath the clip widget, so the mask does not roughen the outline.
AgentAPIPanel::AgentAPIPanel(const AgentAPIContentBuilder& content, QWidget* parent)
    : QFrame(parent) {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  clip_ = new AgentAPIPanelClip(this);
  frame->addWidget(clip_);
  layout_ = new QVBoxLayout(clip_);
  layout_->setContentsMargins(16, 16, 16, 16);
  layout_->setSpacing(12);
  layout_->setAlignment(Qt::AlignTop);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Runs after the inner layout is set up, and may be empty: the expandable panel passes an empty
  // builder and adds its section afterwards.
  if (content) content(*layout_);
  followAppearance(*this);
}

AgentAPIPanel::Colors AgentAPIPanel::colors(ColorScheme scheme) {
  if (scheme == ColorScheme::light)
    return {withOpacity(Qt::white, 0.46), withOpacity(Qt::white, 0.34),
            withOpacity(Qt::black, 0.08 * 0.82)};
  return {agentAPIContrast(scheme, 0.055), agentAPIContrast(scheme, 0.025),
          agentAPIContrast(scheme, 0.09)};
}

void AgentAPIPanel::paintEvent(QPaintEvent*) {
  const Colors c = colors(currentColorScheme());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = hairlinePath(rect(), 18);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, c.gradientStart);
  gradient.setColorAt(1, c.gradientEnd);
  painter.fillPath(path, gradient);
  // The painter has no brush set, so drawing the path with this pen strokes the outline and leaves
  // the gradient fill alone.
  painter.setPen(QPen(c.outline, 1));
  painter.drawPath(path);
}

// --- Expandable section --------------------------------------------------------------------------

// The clickable heading row: chevron, title, hover fill (radius 6).
class AgentAPISectionHeading final : public HoverTrackingButton {
 public:
  // The group style has the larger bold title with its chevron in front; the other style has a
  // medium title with the chevron at the far right. Both store the title as a key, so a language
  // change can look it up again.
  AgentAPISectionHeading(const QString& title, bool isGroup, QWidget* parent)
      : HoverTrackingButton(parent), title_(title), isGroup_(isGroup) {
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover fill depends
    // on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(kitFont(font(), isGroup ? 15 : 13, isGroup ? QFont::Bold : QFont::Medium));
    pointingCursor(*this);
    followAppearance(*this);
    // The title is the heading button's name for assistive technology: Qt's stand-in for the
    // label the platform's accessibility takes from a button's title.
    const auto name = [this] {
      setAccessibleName(localizedString(title_));
      setAccessibleValue(*this, accessibleValue());
    };
    // The callback is handed over for later language changes and then run once by hand, since
    // registering it does not run it. The expanded or collapsed text is translated too, so it is
    // renewed together with the name.
    followLanguage(*this, name);
    name();
  }

  // Changes the look and the accessible value of the heading alone; opening and closing the body
  // is the section's work. The flag has to be stored first, because the accessible value is
  // derived from it.
  void setExpanded(bool expanded) {
    expanded_ = expanded;
    setAccessibleValue(*this, accessibleValue());
    update();
  }

  // The accessible value: the expanded or collapsed text.
  QString accessibleValue() const {
    return localizedString(expanded_ ? QStringLiteral("agent_api.flow.expanded")
                                     : QStringLiteral("agent_api.flow.collapsed"));
  }

  // A group points right when closed and down when open, while the plain style points down when
  // closed and up when open.
  QString chevron() const {
    if (isGroup_)
      return expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    return expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
  }

  // Adds the padding of 8 on both sides and 22 for the chevron with its gap: a title 100 wide asks
  // for 100 + 16 + 22 = 138. The height is the font's plus 8 above and 8 below.
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(localizedString(title_)) + 16 + 22, fm.height() + 16};
  }
  // A minimum width of 0 lets a narrow column squeeze the heading, while its height is kept.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme s = currentColorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
      const QColor base =
          s == ColorScheme::light ? withOpacity(Qt::black, 0.86) : agentAPIContrast(s, 0.96);
      painter.fillPath(continuousRoundedRect(QRectF(rect()), 6), withOpacity(base, 0.035));
    }
    const QRect inner = rect().adjusted(8, 8, -8, -8);
    const int chevronPoints = isGroup_ ? 11 : 10;
    const QPixmap mark = symbolPixmap(chevron(), chevronPoints, tones::secondaryText(s),
                                      isGroup_ ? QFont::DemiBold : QFont::Medium);
    int x = inner.left();
    // The group chevron is centred in a slot 12 wide, followed by a gap of 10, so an 11-point mark
    // starts half a point into the slot and the title starts 22 after the padding.
    if (isGroup_) {
      painter.drawPixmap(
          QPointF(x + (12 - chevronPoints) / 2.0, inner.center().y() - chevronPoints / 2.0 + 0.5),
          mark);
      x += 12 + 10;
    }
    painter.setFont(font());
    // The title sets no colour of its own: the default text colour.
    painter.setPen(tones::labelText(s));
    // In the plain style the title ends 10 short of the chevron, so a long title does not run
    // under it.
    const int titleRight = isGroup_ ? inner.right() : inner.right() - chevronPoints - 10;
    painter.drawText(QRect(x, inner.top(), titleRight - x, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     localizedString(title_));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with right() at 107, a
    // 10-point mark starts at 98 and fills 98 to 107.
    if (!isGroup_)
      painter.drawPixmap(QPointF(inner.right() - chevronPoints + 1,
                                 inner.center().y() - chevronPoints / 2.0 + 0.5),
                         mark);
  }

 private:
  QString title_;
  bool isGroup_;
  bool expanded_ = false;
};

namespace {

// The body: content inset on its leading edge, with the group style's guide line.
class SectionBody final : public QWidget {
 public:
  // The group margin of 22 leaves room for the guide line painted at 13 to 15. The layout has to
  // stay a QVBoxLayout, because the section casts it to that type before passing it to the content
  // builder.
  SectionBody(bool isGroup, QWidget* parent) : QWidget(parent), isGroup_(isGroup) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(isGroup ? 22 : 8, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!isGroup_) return;
    const ColorScheme s = currentColorScheme();
    const QColor base = s == ColorScheme::light ? QColor(Qt::black) : agentAPIContrast(s, 1);
    QPainter painter(this);
    // The line's centre, 14, is also the centre of the heading's chevron slot, which runs from 8
    // to 20, so the guide hangs straight below the chevron.
    painter.fillRect(QRectF(13, 0, 2, height()), withOpacity(base, 0.08 * 0.5));
  }

 private:
  bool isGroup_;
};

}  // namespace

// Creates the heading alone; the builder is stored rather than run, since each opening needs it
// again. The 12-point spacing separates the heading from the body once there is one.
AgentAPIExpandableSection::AgentAPIExpandableSection(const QString& title, bool isGroup,
                                                     AgentAPIContentBuilder content,
                                                     QWidget* parent)
    : QWidget(parent),
      title_(title),
      isGroup_(isGroup),
      content_(std::move(content)),
      layout_(new QVBoxLayout(this)),
      heading_(new AgentAPISectionHeading(title, isGroup, this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  layout_->setAlignment(Qt::AlignTop);
  layout_->addWidget(heading_);
  heading_->setExpanded(false);
  connect(heading_, &QAbstractButton::clicked, this, [this] { toggle(); });
}

QAbstractButton* AgentAPIExpandableSection::heading() const { return heading_; }

QString AgentAPIExpandableSection::chevronSymbol() const { return heading_->chevron(); }

// Uses the body pointer itself as the expanded state, so there is no separate flag that could
// disagree with it.
void AgentAPIExpandableSection::toggle() {
  if (body_) {
    QWidget* old = body_;
    // Cleared before the old body is taken down, so isExpanded() answers false at once although
    // the widget lives on until the event loop deletes it.
    body_ = nullptr;
    layout_->removeWidget(old);
    old->hide();
    old->deleteLater();
    heading_->setExpanded(false);
    return;
  }
  auto* body = new SectionBody(isGroup_, this);
  // The body is filled before it joins the layout and before the pointer is set, so a builder that
  // asks the section during this call still finds it collapsed.
  if (content_) content_(*static_cast<QVBoxLayout*>(body->layout()));
  layout_->addWidget(body);
  body_ = body;
  heading_->setExpanded(true);
  // A child created after its parent came on screen is not visible of itself, so it is shown
  // explicitly.
  body->show();
}

AgentAPIExpandablePanel::AgentAPIExpandablePanel(const QString& title,
                                                 AgentAPIContentBuilder content, QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent),
      section_(new AgentAPIExpandableSection(title, true, std::move(content), this)) {
  // The section is created as a child of the panel; adding it to this layout moves it under the
  // clip widget, where the rounded mask applies to it.
  contentLayout()->addWidget(section_);
}

// --- Buttons
// --------------------------------------------------------------------------------------

AgentAPIButtonTints agentAPIButtonTints(bool hovered) {
  // Hovering exactly doubles both opacities.
  return hovered ? AgentAPIButtonTints{0.07, 0.16} : AgentAPIButtonTints{0.035, 0.08};
}

// Stores what the two button styles share and wires the action to the click; an empty action makes
// the click do nothing. The painted title comes from the key, while setText() gives the standard
// button text the same words and has to be renewed at a language change.
AgentAPIButtonBase::AgentAPIButtonBase(QString title, std::optional<QString> icon, Metrics metrics,
                                       std::function<void()> action, QWidget* parent)
    : HoverTrackingButton(parent),
      metrics_(metrics),
      title_(std::move(title)),
      icon_(std::move(icon)) {
  setText(localizedString(title_));
  setFont(kitFont(font(), metrics_.points, QFont::DemiBold));
  setAttribute(Qt::WA_Hover);
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  followAppearance(*this);
  followLanguage(*this, [this] { setText(localizedString(title_)); });
}

// Affects painting alone: the enabled state and the press area stay as they are.
void AgentAPIButtonBase::setDrawnOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

double AgentAPIButtonBase::drawnOpacity() const {
  // No disabled look of its own: a caller that disables the button lowers its opacity.
  return opacity_;
}

int AgentAPIButtonBase::titleWidth() const {
  // Whole pixels, rounded up: the painted glyphs never run past the measured width.
  return static_cast<int>(
      std::ceil(QFontMetricsF(font()).horizontalAdvance(localizedString(title_))));
}

// The natural label: with a title 80 wide, a spacing of 8 and a symbol it is 80 + 8 + 12 = 100.
// The height does not fall below the symbol's 12.
QSize AgentAPIButtonBase::labelSize() const {
  int width = titleWidth();
  if (icon_) width += metrics_.spacing + 12;
  return {width, std::max(QFontMetrics(font()).height(), 12)};
}

// Gives the title what the margins and symbol leave, but not more than it needs. With margins of
// 12, a spacing of 8, a symbol and a title of 80, a button 100 wide leaves 76 - 20 = 56, so the
// title is elided; from 124 on it gets its full 80. A width too small for the symbol gives 0, not
// a negative room.
int AgentAPIButtonBase::titleRoom() const {
  const int inner = width() - 2 * metrics_.horizontalMargin;
  return std::max(0, std::min(titleWidth(), inner - (icon_ ? metrics_.spacing + 12 : 0)));
}

QString AgentAPIButtonBase::shownTitle() const {
  const QString title = localizedString(title_);
  const int room = titleRoom();
  return room < titleWidth() ? QFontMetrics(font()).elidedText(title, Qt::ElideRight, room) : title;
}

bool AgentAPIButtonBase::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), 10, pos);
}

void AgentAPIButtonBase::paintEvent(QPaintEvent*) {
  const ColorScheme s = currentColorScheme();
  const AgentAPIButtonTints tints = agentAPIButtonTints(isHovered());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call, so the fill, outline, symbol and title fade together.
  painter.setOpacity(drawnOpacity());
  const QPainterPath path = hairlinePath(rect(), 10);
  painter.fillPath(path, agentAPIContrast(s, tints.fill));
  painter.setPen(QPen(agentAPIContrast(s, tints.outline), 1));
  painter.drawPath(path);

  const QColor ink = agentAPIContrast(s, metrics_.textOpacity);
  const QSize label = labelSize();
  const QRect inner = rect().adjusted(metrics_.horizontalMargin, 0, -metrics_.horizontalMargin, 0);
  // Centres the label: a button 200 wide with margins of 12 and a label of 100 starts it at 12 +
  // 38 = 50. A label wider than the inner area gets offset 0 and starts at the margin instead of
  // moving out to the left.
  int x = inner.left() + std::max(0, (inner.width() - label.width()) / 2);
  const int room = titleRoom();
  const QPixmap symbol = icon_ ? symbolPixmap(*icon_, 12, ink, QFont::DemiBold) : QPixmap();
  const double symbolY = (height() - 12) / 2.0;
  painter.setFont(font());
  painter.setPen(ink);
  if (icon_ && metrics_.iconFirst) {
    painter.drawPixmap(QPointF(x, symbolY), symbol);
    x += 12 + metrics_.spacing;
  }
  painter.drawText(QRect(x, 0, room, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
  // Advances by the room granted, not by the full title width, so the trailing symbol stays beside
  // an elided title.
  x += room;
  if (icon_ && !metrics_.iconFirst)
    painter.drawPixmap(QPointF(x + metrics_.spacing, symbolY), symbol);
}

// The braces fill Metrics in order: font size 13, ink opacity 0.9, margins 12 and 9, gap 8, symbol
// last.
AgentAPIButton::AgentAPIButton(const QString& title, std::optional<QString> icon,
                               std::function<void()> action, QWidget* parent)
    : AgentAPIButtonBase(title, std::move(icon), {13, 0.9, 12, 9, 8, false}, std::move(action),
                         parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A label of 100 by 16 gives 124 by 34.
QSize AgentAPIButton::sizeHint() const {
  const QSize label = labelSize();
  return {label.width() + 2 * metrics_.horizontalMargin,
          label.height() + 2 * metrics_.verticalMargin};
}

// If the ellipsis measures 10, the minimum width is 10 + 20 + 24 = 54 with a symbol and 34 without
// one.
QSize AgentAPIButton::minimumSizeHint() const {
  const int ellipsis =
      static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QChar(0x2026))));
  const int symbol = icon() ? metrics_.spacing + 12 : 0;
  return {ellipsis + symbol + 2 * metrics_.horizontalMargin, sizeHint().height()};
}

// The vertical margin is 0 here because the size hint fixes the height itself. The fixed size
// policy keeps a layout from stretching or squeezing the button.
AgentAPICompactButton::AgentAPICompactButton(const QString& title, const QString& icon,
                                             std::function<void()> action, QWidget* parent)
    : AgentAPIButtonBase(title, icon, {12, 0.88, 11, 0, 7, true}, std::move(action), parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AgentAPICompactButton::sizeHint() const {
  return {labelSize().width() + 2 * metrics_.horizontalMargin, 34};
}

// --- Pill and orb -------------------------------------------------------------------------------

AgentAPIPill::AgentAPIPill(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setFont(kitFont(font(), 12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  followAppearance(*this);
  // The shown title as the accessible name: Qt's stand-in for the label the platform's
  // accessibility takes from a text; a painted widget has none of its own.
  followLanguage(*this, [this] { setAccessibleName(text()); });
  setAccessibleName(text());
}

QString AgentAPIPill::text() const { return localizedString(title_); }

// The 20 and 12 are the paddings of 10 and 6 a side that the paint handler takes off again: a text
// 50 wide makes a chip 70 wide.
QSize AgentAPIPill::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text()) + 20, fm.height() + 12};
}

void AgentAPIPill::paintEvent(QPaintEvent*) {
  const ColorScheme s = currentColorScheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = hairlinePath(rect(), 8);
  painter.fillPath(path, agentAPIContrast(s, 0.035));
  painter.setPen(QPen(agentAPIContrast(s, 0.08), 1));
  painter.drawPath(path);
  painter.setFont(font());
  painter.setPen(tones::secondaryText(s));
  painter.drawText(rect().adjusted(10, 6, -10, -6), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// The widget takes whole pixels, rounded up, while painting keeps the exact size: 33.5 gives a
// widget of 34. The badge does not follow the appearance by itself, so a tint that depends on the
// scheme has to be passed in again through setTint().
AgentAPIOrb::AgentAPIOrb(const QString& systemName, const QColor& tint, double size, bool showsRing,
                         QWidget* parent)
    : QWidget(parent), systemName_(systemName), tint_(tint), size_(size), showsRing_(showsRing) {
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
}

// Scales the parts with the badge: size 34 gives a line of 1, an inset of 2.04 and a symbol of
// 12.92, size 68 twice as much. Below 34 the line stays at 1. Inside this class the name hides
// QWidget::geometry().
AgentAPIOrb::Geometry AgentAPIOrb::geometry(double size) {
  return {std::max(1.0, size / 34.0), size * 0.06, size * 0.38};
}

void AgentAPIOrb::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void AgentAPIOrb::paintEvent(QPaintEvent*) {
  const Geometry g = geometry(size_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square(0, 0, size_, size_);
  painter.fillPath(circlePath(square), withOpacity(tint_, 0.15));
  if (showsRing_) {
    // The line is centred on the inset circle.
    painter.strokePath(
        circlePath(square.adjusted(g.ringInset, g.ringInset, -g.ringInset, -g.ringInset)),
        QPen(withOpacity(tint_, 0.55), g.ringLineWidth));
  }
  // Symbols are drawn at whole points: the next one up, scaled to the exact measure.
  const int symbolSide = std::max(1, static_cast<int>(std::ceil(g.symbolPoints)));
  const QPixmap symbol = symbolPixmap(systemName_, symbolSide, tint_, QFont::DemiBold);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double offset = (size_ - g.symbolPoints) / 2.0;
  painter.drawPixmap(QRectF(offset, offset, g.symbolPoints, g.symbolPoints), symbol,
                     QRectF(QPointF(0, 0), QSizeF(symbol.size())));
}

namespace {

// A choice card reads as a button that is selected or not, not as a toggle that is checked.
class ChoiceCardAccessible final : public QAccessibleWidget {
 public:
  explicit ChoiceCardAccessible(AgentAPIChoiceCard* card)
      : QAccessibleWidget(card, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }
  QAccessible::State state() const override {
    // Starts from the standard state, so enabled, focus and the like stay right, and then moves
    // the checked flag over to selected.
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = false;
    state.checked = false;
    state.selectable = true;
    state.selected = static_cast<const QAbstractButton*>(widget())->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Goes through click(), so assistive technology triggers the same signal as the mouse, and a
      // disabled card ignores it.
      static_cast<QAbstractButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Qt offers objects of all kinds to this factory; null for the others lets it go on to the next
// one. The test is a dynamic_cast because the card has no Q_OBJECT, so its meta-object reports the
// base class name.
QAccessibleInterface* choiceCardAccessible(const QString&, QObject* object) {
  auto* card = dynamic_cast<AgentAPIChoiceCard*>(object);
  return card ? new ChoiceCardAccessible(card) : nullptr;
}

}  // namespace

AgentAPIChoiceCard::AgentAPIChoiceCard(bool outlined, QWidget* parent)
    : QPushButton(parent), outlined_(outlined) {
  // The static initialiser installs the factory once, however many cards are created.
  static const bool installed = [] {
    QAccessible::installFactory(choiceCardAccessible);
    return true;
  }();
  (void)installed;
  // An interface made while the button was built (only while assistive technology listens) is a
  // plain button's: drop it.
  if (QAccessible::isActive()) {
    // While the base constructors run, the object is not yet a choice card, so the factory's cast
    // fails and Qt caches a plain interface. Deleting that one lets the next query reach the
    // factory with the finished type.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
    if (made && !dynamic_cast<ChoiceCardAccessible*>(made))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
  connect(this, &QAbstractButton::toggled, this, [this] {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // Marks which part of the state changed, not its new value; the listener reads that from
    // state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  });
  // Needed for setChecked() to have an effect, as Qt ignores it on a button that is not checkable.
  setCheckable(true);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(58);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
                   [this] { update(); });
}

// A push button's own hint knows nothing of widgets laid out inside it, so the size comes from the
// layout the caller installs; a card without one falls back to 150 by 58.
QSize AgentAPIChoiceCard::sizeHint() const {
  return layout() ? layout()->sizeHint() : QSize(150, 58);
}

QSize AgentAPIChoiceCard::minimumSizeHint() const {
  return layout() ? layout()->minimumSize() : QSize(0, 58);
}

bool AgentAPIChoiceCard::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), 10, pos);
}

// Replaces the push button's painting altogether, so no style frame or button text appears; the
// contents are child widgets.
void AgentAPIChoiceCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  const QColor fill = isChecked() ? withOpacity(accent, 0.12) : agentAPIContrast(scheme, 0.025);
  QColor stroke = Qt::transparent;
  if (outlined_) stroke = isChecked() ? withOpacity(accent, 0.40) : agentAPIContrast(scheme, 0.08);
  paintRoundedSurface(painter, QRectF(rect()), 10, fill, stroke);
}

// The fill function has to be non-empty, since painting calls it without a test. When the colour
// depends on more than the appearance, the caller has to call update() as well.
AgentAPIFilledFrame::AgentAPIFilledFrame(std::function<QColor()> fill, std::optional<double> radius,
                                         QWidget* parent)
    : QFrame(parent), fill_(std::move(fill)), radius_(radius) {
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
                   [this] { update(); });
}

void AgentAPIFilledFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (radius_) {
    paintRoundedSurface(painter, QRectF(rect()), *radius_, fill_(), Qt::transparent);
  } else {
    painter.fillPath(capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), fill_());
  }
}

}  // namespace ondara::app
