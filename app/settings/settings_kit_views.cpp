/*
 * Draws and lays out the shared widgets that settings pages are built from. Colours depend on the
 * appearance and theme, so a widget either reads them while painting and calls update() on
 * AppearanceContext::changed, or holds a pixmap or text colour and sets it again on that signal.
 * Custom-painted buttons and the picker repeat their margins and symbol sizes in sizeHint() and
 * paintEvent(), so the two must be changed together. The setters of the toggle row and the stepper
 * emit no change signal, which lets a page refresh them without writing back to its model.
 */
#include "app/settings/settings_kit_views.hpp"

#include <QFontDatabase>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// Plain text format shows characters such as < literally; left to itself, QLabel may take a text
// for rich text. The font starts from the application default, not from the parent's font.
QLabel* settingsLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(kitFont(QFont(), points, weight));
  return label;
}

}  // namespace

SettingsPageHeader::SettingsPageHeader(const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : QWidget(parent),
      title_(settingsLabel(title, 30, QFont::Bold, this)),
      subtitle_(settingsLabel(subtitle, 14, QFont::Medium, this)) {
  // The title is in the system's own font: Linux desktops ship no rounded design of it.
  setObjectName(QStringLiteral("SettingsPageHeader"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // The title keeps the palette's text colour, so just the subtitle needs to follow the
  // appearance.
  setFollowingTextColor(*subtitle_, settingsSecondaryText);
  layout->addWidget(title_);
  layout->addWidget(subtitle_);
}

namespace {

// The card under a section heading: white at 0.34 with a black 0.028 outline in the light
// scheme, the adaptive foreground at 0.028 with a 0.07 outline in the dark one.
class SettingsInsetList final : public QWidget {
 public:
  explicit SettingsInsetList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsInsetList"));
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool light = AppearanceContext::shared().isLight();
    paintRoundedSurface(painter, QRectF(rect()), 14,
                        light ? withOpacity(Qt::white, 0.34) : currentInk(0.028),
                        light ? withOpacity(Qt::black, 0.08 * 0.35) : currentInk(0.07));
  }
};

// The soft shadow under a section's card (black at 0.06, blur 12, 7 down in the light scheme;
// 0.16, 20 and 12 in the dark one), drawn by the section around its card alone, so the heading
// casts none and the shadow reaches past the section's edges into the page's spacing.
class SettingsCardShadow final : public QGraphicsEffect {
 public:
  SettingsCardShadow(QWidget& host, const QWidget& card)
      : QGraphicsEffect(&host), host_(&host), card_(card) {}

  // Painting outside this rectangle may be clipped or left behind on screen. In the dark scheme
  // the outermost layer grows 9 and is shifted 12 down, so it ends 21 below the card, within the
  // 32 allowed there.
  QRectF boundingRectFor(const QRectF& rect) const override {
    const double reach = 20;
    return rect.adjusted(-reach, -reach, reach, reach + 12);
  }

 protected:
  void draw(QPainter* painter) override {
    const bool light = AppearanceContext::shared().isLight();
    const double opacity = light ? 0.06 : 0.16;
    const int blur = light ? 12 : 20;
    // The card's position is mapped at each draw, so the shadow follows it when the heading or the
    // rows change the layout.
    const QRectF shape =
        QRectF(QRect(card_.mapTo(host_, QPoint(0, 0)), card_.size())).translated(0, light ? 7 : 12);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Nested rounded rectangles, each a share of the opacity, fade from the shape outwards.
    const int layers = blur / 2;
    // In the light scheme blur 12 gives 6 layers that grow by 5, 3, 1, -1, -3 and -5, each at
    // opacity 0.01. Outside the card few of them overlap, while under its middle all six add up to
    // almost 0.06. Layers larger than the card get a wider corner by the same amount; smaller ones
    // keep 14.
    for (int i = layers; i >= 1; --i) {
      const double grow = blur * (i - 0.5) / layers - blur / 2.0;
      painter->fillPath(continuousRoundedRect(shape.adjusted(-grow, -grow, grow, grow),
                                              14 + std::max(0.0, grow)),
                        withOpacity(Qt::black, opacity / layers));
    }
    painter->restore();
    // The source goes on last, over the shadow; in the reverse order the shadow would darken the
    // card and its text.
    drawSource(painter);
  }

 private:
  QWidget* host_;
  const QWidget& card_;
};

void castSettingsCardShadow(QWidget& host, const QWidget& card) {
  // The host takes ownership of the effect and deletes one it had before. The card is held by
  // reference, so it must live as long as the effect.
  host.setGraphicsEffect(new SettingsCardShadow(host, card));
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &host, [&host] {
    // The connection lasts as long as the host, but its effect may be removed earlier, as
    // castShadowFrom() does, hence the test.
    if (host.graphicsEffect()) host.graphicsEffect()->update();
  });
}

}  // namespace

SettingsCard::SettingsCard(const QString& heading, QWidget* parent) : QFrame(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(10);
  // An empty heading creates no heading line, and setHeadingIcon() and setTrailing() then do
  // nothing.
  if (!heading.isEmpty()) {
    heading_ = new QHBoxLayout();
    heading_->setSpacing(10);
    auto* label = settingsLabel(heading, 17, QFont::Bold, this);
    label->setObjectName(QStringLiteral("SettingsCardHeading"));
    heading_->addWidget(label, 1);
    outer->addLayout(heading_);
  }
  auto* list = new SettingsInsetList(this);
  outer->addWidget(list);
  castSettingsCardShadow(*this, *list);
  // The layout belongs to the inset list, so rows_->parentWidget() is that list; addRow() and
  // castShadowFrom() depend on this.
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(14, 8, 14, 8);
  rows_->setSpacing(0);
}

// A given colour stays the same in both appearances, while without one the accent is looked up at
// each redraw. Both cases are turned into a function for the overload below.
void SettingsCard::setHeadingIcon(const QString& symbol, std::optional<QColor> tint) {
  if (tint) {
    const QColor fixed = *tint;
    setHeadingIcon(symbol, std::function<QColor()>([fixed] { return fixed; }));
  } else {
    setHeadingIcon(symbol, std::function<QColor()>(currentAccentColor));
  }
}

void SettingsCard::setHeadingIcon(const QString& symbol, std::function<QColor()> tint) {
  if (!heading_) return;
  // 16 points light in a frame 24 wide, in the tint of the appearance and theme shown.
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("SettingsCardHeadingIcon"));
  icon->setFixedWidth(24);
  icon->setAlignment(Qt::AlignCenter);
  const auto paint = [icon, symbol, tint = std::move(tint)] {
    icon->setPixmap(symbolPixmap(symbol, 16, tint(), QFont::Light));
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, icon, paint);
  // Index 0 puts the icon before the heading text. Each call adds another icon, so a card should
  // be given one once.
  heading_->insertWidget(0, icon, 0, Qt::AlignVCenter);
}

void SettingsCard::setTrailing(QWidget* trailing) {
  if (heading_) heading_->addWidget(trailing, 0, Qt::AlignVCenter);
}

// Moves the shadow to an enclosing widget. The card's own effect goes first, or the shadow would
// be drawn twice. `host` must be an ancestor of the list, because the effect maps the list's
// position into it.
void SettingsCard::castShadowFrom(QWidget& host) {
  setGraphicsEffect(nullptr);
  castSettingsCardShadow(host, *rows_->parentWidget());
}

void SettingsCard::addRow(QLayout* row) {
  // A hand-built row gets the kit rows' 11 points above and below.
  auto* holder = new QWidget(rows_->parentWidget());
  auto* inset = new QVBoxLayout(holder);
  inset->setContentsMargins(0, 11, 0, 11);
  // Adding the layout hands it to the holder and reparents the widgets in it, so they may have
  // been created with the card as parent.
  inset->addLayout(row);
  rows_->addWidget(holder);
}

QColor settingsBadgeColor(SettingsBadgeTint tint) {
  // The platform's standard colours of the appearance shown.
  switch (tint) {
    case SettingsBadgeTint::green:
      return system_colors::green();
    case SettingsBadgeTint::orange:
      return system_colors::orange();
    case SettingsBadgeTint::accent:
      return accentColor(currentAppTheme());
    case SettingsBadgeTint::blue:
      break;
  }
  return system_colors::blue();
}

SettingsBadge::SettingsBadge(QWidget* parent, Kind kind) : QLabel(parent), kind_(kind) {
  setTextFormat(Qt::PlainText);
  if (kind_ == Kind::statusText) {
    // One line in the tint at 0.9, at least 54 points wide, aligned trailing.
    setFont(kitFont(QFont(), 11, QFont::DemiBold));
    setMinimumWidth(54);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else {
    setFont(kitFont(QFont(), 12, QFont::Bold));
    // The dot (7 points and 6 of spacing) is painted inside the leading margin.
    setContentsMargins(10 + 7 + 6, 5, 10, 5);
  }
  // A badge without text stays out of sight; showBadge() reveals it with the first text that is
  // not empty.
  hide();
  // A badge given by its tint takes that tint's colour of each appearance switched to.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // A badge given a plain colour is skipped: its owner has to set a new colour when the
    // appearance changes.
    if (byTint_) showBadge(text(), settingsBadgeColor(tint_));
  });
}

void SettingsBadge::setBadge(const QString& text, SettingsBadgeTint tint) {
  tint_ = tint;
  // Remembers that the colour came from a tint, so the appearance handler may resolve it again.
  byTint_ = true;
  showBadge(text, settingsBadgeColor(tint));
}

void SettingsBadge::setBadge(const QString& text, const QColor& color) {
  // Without clearing this, the next appearance change would replace the given colour with that of
  // an earlier tint.
  byTint_ = false;
  showBadge(text, color);
}

// Both setters and the appearance handler end here. An empty text hides the badge, which frees its
// place in the layout. The final update() matters when the text is unchanged, since the surface
// and dot are painted from color_.
void SettingsBadge::showBadge(const QString& text, const QColor& color) {
  color_ = color;
  setText(text);
  setTextColor(*this, withOpacity(color_, kind_ == Kind::statusText ? 0.9 : 1.0));
  setVisible(!text.isEmpty());
  update();
}

void SettingsBadge::paintEvent(QPaintEvent* event) {
  if (kind_ == Kind::badge) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 8, withOpacity(color_, 0.13),
                        withOpacity(color_, 0.22));
    // The dot covers x 10 to 17 and the text starts at 23, the sum in the constructor's margin. At
    // a height of 26 its top is 9.5, which the floating-point rectangle keeps exactly centred.
    painter.fillPath(circlePath(QRectF(10, (height() - 7) / 2.0, 7, 7)), color_);
  }
  // The base class draws the text last, on top of the surface.
  QLabel::paintEvent(event);
}

// Runs `apply` at once and then on each appearance change. The connection ends with `owner`, so
// `apply` may refer to it; whatever else it captures by reference or pointer must live as long.
void followAppearance(QWidget& owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &owner,
                   std::move(apply));
}

void setFollowingTextColor(QLabel& label, std::function<QColor()> color) {
  // The label is captured by reference, which holds because the same label owns the connection;
  // the colour function is moved in because it outlives this call.
  followAppearance(label, [&label, color = std::move(color)] { setTextColor(label, color()); });
}

QColor settingsSecondaryText() { return tones::secondaryText(currentColorScheme()); }

QColor settingsLabelText() { return tones::labelText(currentColorScheme()); }

QLabel* settingsRowTitle(const QString& title, QWidget* parent) {
  return settingsRowTitle(title, parent, 0.94);
}

QLabel* settingsRowTitle(const QString& title, QWidget* parent, double inkOpacity) {
  auto* label = settingsLabel(title, 13, QFont::Bold, parent);
  // The opacity is copied into the function, while the ink itself is looked up anew each time the
  // appearance changes.
  setFollowingTextColor(*label, [inkOpacity] { return currentInk(inkOpacity); });
  return label;
}

// The layout comes back without a parent for the caller to insert. An empty subtitle adds no
// label, so it leaves no gap under the title.
QVBoxLayout* settingsRowTexts(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  texts->addWidget(settingsRowTitle(title, parent));
  if (!subtitle.isEmpty()) {
    auto* detail = settingsLabel(subtitle, 12, QFont::Medium, parent);
    setFollowingTextColor(*detail, settingsSecondaryText);
    texts->addWidget(detail);
  }
  return texts;
}

QLabel* settingsIconBadge(const QString& symbol, QColor tint, QWidget* parent) {
  auto* badge = new QLabel(parent);
  badge->setFixedSize(34, 34);
  badge->setAlignment(Qt::AlignCenter);
  // The symbol's name is kept on the label so that tintSettingsIconBadge() can redraw it later
  // from the label alone; it must be set before the first tinting.
  badge->setProperty("ondara.symbol", symbol);
  tintSettingsIconBadge(*badge, tint);
  return badge;
}

// Expects a label made by settingsIconBadge(), since it reads the symbol from that label's
// property. It does not follow the appearance itself: the owner calls it again with a new tint.
void tintSettingsIconBadge(QLabel& badge, const QColor& tint) {
  badge.setPixmap(symbolPixmap(badge.property("ondara.symbol").toString(), 14, tint, QFont::Light));
  // The tint at 0.13 of its own opacity on a rounded rectangle with continuous corners.
  setContinuousSurface(badge, 8, withOpacity(tint, 0.13), Qt::transparent);
}

SettingsToggleRow::SettingsToggleRow(const QString& icon, const QString& title,
                                     const QString& subtitle, QWidget* parent)
    : QWidget(parent),
      icon_(settingsIconBadge(icon, currentAccentColor(), this)),
      toggle_(new OndaraSwitch({}, this)),
      badge_(new SettingsBadge(this, SettingsBadge::Kind::statusText)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 11, 0, 11);
  layout->setSpacing(14);
  layout->addWidget(icon_);
  layout->addLayout(settingsRowTexts(title, subtitle, this), 1);
  layout->addWidget(badge_, 0, Qt::AlignVCenter);
  layout->addWidget(toggle_);
  toggle_->setAccessibleName(title);
  // The switch's signal is passed on as the row's own, so pages connect to the row and need not
  // know the switch.
  connect(toggle_, &OndaraSwitch::toggled, this, &SettingsToggleRow::toggled);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { tintSettingsIconBadge(*icon_, currentAccentColor()); });
}

void SettingsToggleRow::setChecked(bool checked) {
  // With the switch's signals blocked, a value set by the page does not come back through
  // toggled() as a user's change. The earlier blocking state returns when this object goes out of
  // scope.
  const QSignalBlocker blocker(toggle_);
  toggle_->setChecked(checked);
}

void SettingsToggleRow::setBadge(const QString& badge) {
  badge_->setBadge(badge, settingsToggleBadgeTint(badge));
}

// The constructor takes a lookup key, whereas a later setText() takes the text to show.
SettingsLinkButton::SettingsLinkButton(const QString& titleKey, const QString& icon,
                                       QWidget* parent, bool showsChevron)
    : QPushButton(localizedString(titleKey), parent), icon_(icon), showsChevron_(showsChevron) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(QFont(), 12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The accent is read at each paint, so a theme or appearance change recolours it.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

namespace {
constexpr int kLinkSpacing = 5;
constexpr int kLinkSymbol = 11;
constexpr int kLinkChevron = 9;
}  // namespace

// For an advance of 80.3 with both symbols, the title takes 81 + 1, the icon 11 + 5 and the
// chevron 5 + 9, which makes 112.
QSize SettingsLinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The fractional advance rounded up, so the whole title fits without a cut.
  int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  if (!icon_.isEmpty()) width += kLinkSymbol + kLinkSpacing;
  if (showsChevron_) width += kLinkSpacing + kLinkChevron;
  return {width, std::max(metrics.height(), kLinkSymbol)};
}

void SettingsLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Set before anything is drawn, so the symbols and the title fade together when the button is
  // disabled.
  if (!isEnabled()) painter.setOpacity(0.55);
  const QColor accent = accentColor(currentAppTheme());
  const QFontMetrics metrics(font());
  const int middle = height() / 2;
  int x = 0;
  if (!icon_.isEmpty()) {
    painter.drawPixmap(x, middle - kLinkSymbol / 2,
                       symbolPixmap(icon_, kLinkSymbol, accent, QFont::DemiBold));
    x += kLinkSymbol + kLinkSpacing;
  }
  // The chevron's 14 points are reserved before the title is cut, so a long title loses letters
  // and the chevron stays.
  const int chevronRoom = showsChevron_ ? kLinkSpacing + kLinkChevron : 0;
  const QString title =
      metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - x - chevronRoom));
  painter.setFont(font());
  painter.setPen(accent);
  painter.drawText(QRect(x, 0, width() - x - chevronRoom, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  if (showsChevron_) {
    // Measured on the title as cut, so the chevron follows the visible text instead of standing at
    // the right edge.
    x += metrics.horizontalAdvance(title) + kLinkSpacing;
    painter.drawPixmap(
        x, middle - kLinkChevron / 2,
        symbolPixmap(QStringLiteral("chevron.right"), kLinkChevron, accent, QFont::Bold));
  }
}

SettingsActionButton::SettingsActionButton(const QString& titleKey, const QString& symbol,
                                           SettingsActionRole role, QWidget* parent)
    : QPushButton(localizedString(titleKey), parent), symbol_(symbol), role_(role) {
  setFlat(true);
  setFont(kitFont(QFont(), 13, QFont::Bold));
  // The button fills the width its layout offers unless a fixed width is set, as
  // settingsActionButton() does.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*this);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void SettingsActionButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  update();
}

QSize SettingsActionButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // A symbol takes 12 plus a gap of 7. With a title 60 wide and 16 high the hint is 12 + 19 + 60 +
  // 12 = 103 by 9 + 16 + 9 = 34.
  const int symbolWidth = symbol_.isEmpty() ? 0 : 12 + 7;
  return {12 + symbolWidth + metrics.horizontalAdvance(text()) + 12,
          9 + std::max(metrics.height(), 12) + 9};
}

// Qt asks this before it accepts a press, so the cut-off corners do not react. The radius of 8 has
// to match the painted surface and the hover shape.
bool SettingsActionButton::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
}

void SettingsActionButton::paintEvent(QPaintEvent*) {
  QColor ink;
  QColor fill;
  QColor stroke;
  // Each role sets all three colours. Primary and destructive derive the fill and outline from
  // their ink; secondary takes three strengths of the neutral ink.
  switch (role_) {
    case SettingsActionRole::primary:
      ink = currentAccentColor();
      fill = withOpacity(ink, 0.12);
      stroke = withOpacity(ink, 0.36);
      break;
    case SettingsActionRole::destructive:
      ink = system_colors::red();
      fill = withOpacity(ink, 0.13);
      stroke = withOpacity(ink, 0.34);
      break;
    case SettingsActionRole::secondary:
      ink = currentInk(0.9);
      fill = currentInk(0.06);
      stroke = currentInk(0.11);
      break;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.55);
  paintRoundedSurface(painter, QRectF(rect()), 8, fill, stroke);
  // The title shrinks to 0.8 of its size before it is cut, on one line.
  const QRect inner = rect().adjusted(12, 9, -12, -9);
  const int symbolWidth = symbol_.isEmpty() ? 0 : 12 + 7;
  // The font is fitted first, and the title is then cut and measured with that font's metrics;
  // measuring with the original font would cut a title that fits once shrunk.
  const QFont titleFont = fittedActionTitleFont(font(), text(), inner.width() - symbolWidth);
  const QFontMetrics metrics(titleFont);
  const QString title =
      metrics.elidedText(text(), Qt::ElideRight, std::max(0, inner.width() - symbolWidth));
  const int contentWidth = symbolWidth + metrics.horizontalAdvance(title);
  // Centres symbol and title as one group. In a button 250 wide the inner width is 226; a symbol
  // of 19 and a title of 100 make 119, so drawing starts at 12 + 53 = 65. The lower bound of 0
  // stops a too wide group from starting left of the padding.
  int x = inner.left() + std::max(0, (inner.width() - contentWidth) / 2);
  if (!symbol_.isEmpty()) {
    painter.drawPixmap(x, inner.center().y() - 5, symbolPixmap(symbol_, 12, ink, QFont::Bold));
    x += symbolWidth;
  }
  painter.setFont(titleFont);
  painter.setPen(ink);
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the full remaining
  // width.
  painter.drawText(QRect(x, inner.top(), inner.right() - x + 1, inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, title);
}

QFont fittedActionTitleFont(const QFont& font, const QString& title, int width) {
  const double advance = QFontMetricsF(font).horizontalAdvance(title);
  // A title that fits keeps its exact font, without any rounding of the size.
  if (advance <= width) return font;
  // The kit's fonts are sized in pixels, so the size is scaled through the design size.
  const double size = designSize(font);
  // A title 230 wide in 207 gives 0.9, so a size of 13 becomes 11.7 and is rounded down to 11. One
  // 400 wide stops at 0.8: 10.4 would round down to 10, but the smallest size below, rounded up,
  // holds it at 11. A width of zero or less also ends at 0.8, and the caller then cuts the title.
  const double scale = std::clamp(width / advance, 0.8, 1.0);
  QFont fitted = font;
  // Whole pixels: as small as the title needs, never below 0.8 of the size.
  const int smallest = static_cast<int>(std::ceil(size * 0.8));
  fitted.setPixelSize(std::max({1, smallest, static_cast<int>(std::floor(size * scale))}));
  return fitted;
}

SettingsActionButton* settingsActionButton(const QString& titleKey, const QString& icon, int width,
                                           QWidget* parent, SettingsActionRole role) {
  auto* button = new SettingsActionButton(titleKey, icon, role, parent);
  // Overrides the expanding policy from the constructor, so the button keeps this width whatever
  // its title.
  button->setFixedWidth(width);
  return button;
}

SettingsInfoPanel::SettingsInfoPanel(const QString& icon, const QString& title,
                                     const QString& message, QWidget* parent,
                                     const QString& actionTitle, std::function<void()> action)
    : QFrame(parent),
      title_(settingsLabel(title, 15, QFont::Bold, this)),
      message_(settingsLabel(message, 12, QFont::Medium, this)) {
  setObjectName(QStringLiteral("SettingsInfoPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(14);
  auto* badge = settingsIconBadge(icon, settingsSecondaryText(), this);
  layout->addWidget(badge);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  title_->setObjectName(QStringLiteral("SettingsInfoPanelTitle"));
  message_->setObjectName(QStringLiteral("SettingsInfoPanelMessage"));
  setFollowingTextColor(*message_, settingsSecondaryText);
  texts->addWidget(title_);
  texts->addWidget(message_);
  layout->addLayout(texts, 1);
  // A button is made when there is both a title and a function to call. The action title is looked
  // up as a text key, while the panel's title and message are shown as given.
  if (!actionTitle.isEmpty() && action) {
    action_ = settingsActionButton(actionTitle, QStringLiteral("arrow.right"), 140, this);
    connect(action_, &QPushButton::clicked, this, std::move(action));
    layout->addWidget(action_);
  }
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this, badge] {
    // The badge's pixmap and surface hold the old colour and must be set again; the panel's own
    // surface needs just a repaint.
    tintSettingsIconBadge(*badge, settingsSecondaryText());
    update();
  });
}

void SettingsInfoPanel::setTexts(const QString& title, const QString& message) {
  title_->setText(title);
  message_->setText(message);
}

void SettingsInfoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The contrast ink: white in the dark appearance, black in the light one.
  paintRoundedSurface(painter, QRectF(rect()), 14, currentInk(0.035), currentInk(0.08));
}

namespace {

class SettingsDivider final : public QWidget {
 public:
  SettingsDivider(QWidget* parent, double opacity) : QWidget(parent), opacity_(opacity) {
    setObjectName(QStringLiteral("SettingsDivider"));
    setFixedHeight(1);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  // The ink is read at each paint, so the appearance signal has nothing to do but ask for one.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), currentInk(opacity_)); }

 private:
  double opacity_;
};

}  // namespace

QWidget* settingsDivider(QWidget* parent, double opacity) {
  return new SettingsDivider(parent, opacity);
}

namespace {

// A value that cannot be edited, on a faint rounded field.
class SettingsReadonlyField final : public QWidget {
 public:
  SettingsReadonlyField(const QString& value, const QString& icon, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsReadonlyField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    auto* text = kitElidingLabel(value, 13, QFont::Bold, currentInk(0.82), this);
    setFollowingTextColor(*text, [] { return currentInk(0.82); });
    text->setObjectName(QStringLiteral("SettingsReadonlyValue"));
    // Cutting in the middle keeps both the start and the end of a long value readable.
    text->setElideMode(Qt::ElideMiddle);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Replaces the font given by kitElidingLabel() with the system's fixed-pitch one at the same
    // size and weight.
    text->setFont(kitFont(mono, 13, QFont::Bold));
    // The value cannot be edited, but it can be selected with the mouse for copying.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    // At least 6 after the value, besides the row's spacing on both sides of it (a spacer takes
    // none of its own).
    row->addSpacing(6 + 8);
    if (!icon.isEmpty()) {
      auto* mark = new QLabel(this);
      followAppearance(
          *mark, [mark, icon] {
            mark->setPixmap(symbolPixmap(icon, 12, settingsSecondaryText(), QFont::DemiBold));
          });
      row->addWidget(mark);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.05), currentInk(0.1));
  }
};

}  // namespace

QWidget* settingsReadonlyField(const QString& value, const QString& icon, QWidget* parent) {
  return new SettingsReadonlyField(value, icon, parent);
}

namespace {

// The menu's entries, the chosen one with a check at its end.
class SettingsPickerItemDelegate final : public QStyledItemDelegate {
 public:
  SettingsPickerItemDelegate(const QComboBox& picker, QObject* parent)
      : QStyledItemDelegate(parent), picker_(picker) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // Compares with the picker's current index, so the check marks the chosen entry and not the
    // one under the pointer.
    if (index.row() != picker_.currentIndex()) return;
    // A menu entry's check: the regular weight of the entry's text.
    const QPixmap check = symbolPixmap(QStringLiteral("checkmark"), 11,
                                       option.palette.color(QPalette::Text), QFont::Normal);
    const QRect area = option.rect.adjusted(0, 0, -10, 0);
    painter->drawPixmap(area.right() - 11, area.center().y() - 5, check);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for the check, 11 wide, and 18 of space around it, so the check does not cover the
    // longest entry.
    size.rwidth() += 11 + 18;
    return size;
  }

 private:
  const QComboBox& picker_;
};

}  // namespace

SettingsPicker::SettingsPicker(QWidget* parent) : QComboBox(parent) {
  setFont(kitFont(QFont(), 14, QFont::DemiBold));
  // A view does not take ownership of its delegate, so the picker is passed as its parent too; the
  // reference the delegate keeps therefore stays valid.
  setItemDelegate(new SettingsPickerItemDelegate(*this, this));
  pointingCursor(*this);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

QSize SettingsPicker::sizeHint() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  // Measures all entries, not just the current one, so the picker keeps its width when the choice
  // changes. A widest entry of 80 gives 139, and an empty picker 59.
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  // The label, at least 8 of space with the row's 8 on either side, the chevron.
  return {12 + widest + 8 + 8 + 8 + 11 + 12, 8 + std::max(metrics.height(), 11) + 8};
}

void SettingsPicker::mousePressEvent(QMouseEvent* event) {
  // The menu opens from the rounded label only, not from its cut-off corners.
  if (!insideContinuousRoundedRect(QRectF(rect()), 12, event->position().toPoint())) {
    // An ignored press goes on to the parent widget, as if the corner were not part of the picker.
    event->ignore();
    return;
  }
  QComboBox::mousePressEvent(event);
}

void SettingsPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 12, currentInk(0.05), currentInk(0.08));
  const QRect inner = rect().adjusted(12, 8, -12, -8);
  const QPixmap chevron =
      symbolPixmap(QStringLiteral("chevron.up.chevron.down"), 11, settingsSecondaryText(),
                   QFont::DemiBold);
  // The chevron is 11 wide, so starting 10 before the last inner pixel makes it end exactly there.
  painter.drawPixmap(inner.right() - 10, inner.center().y() - 5, chevron);
  const QColor ink =
      AppearanceContext::shared().isLight() ? withOpacity(Qt::black, 0.86) : currentInk(0.96);
  painter.setPen(ink);
  painter.setFont(font());
  // Keeps 35 free at the end, the chevron and three gaps of 8, the same amounts sizeHint() adds; a
  // longer label is cut before it reaches the chevron.
  const QRect textArea = inner.adjusted(0, 0, -(11 + 8 + 8 + 8), 0);
  // With no entry chosen the index is -1 and the label is drawn empty.
  const QString label = currentIndex() < 0 ? QString() : currentText();
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(label, Qt::ElideRight, textArea.width()));
}

SettingsStepper::SettingsStepper(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsStepper"));
  // The stepper itself takes the keyboard focus and its two arrows take none, so the Up and Down
  // keys arrive at keyPressEvent() after a click as well.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto arrow = [this, column](const char* symbol, const char* name, int by) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // While an arrow is held down, clicked is emitted repeatedly, and each one makes a step.
    button->setAutoRepeat(true);
    button->setFixedSize(20, 13);
    button->setIconSize(QSize(9, 9));
    const QString symbolName = QString::fromLatin1(symbol);
    const auto paint = [button, symbolName] {
      // The platform stepper's arrows: the regular weight.
      button->setIcon(QIcon(symbolPixmap(symbolName, 9, currentInk(0.8), QFont::Normal)));
    };
    paint();
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, button, paint);
    connect(button, &QAbstractButton::clicked, this, [this, by] { step(by); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    return button;
  };
  up_ = arrow("chevron.up", "SettingsStepperUp", 1);
  down_ = arrow("chevron.down", "SettingsStepperDown", -1);
  setFixedWidth(48);
  pointingCursor(*up_);
  pointingCursor(*down_);
}

void SettingsStepper::paintEvent(QPaintEvent*) {
  // The two arrows on one faint rounded field.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The field covers the two arrows, not the stepper's whole width of 48.
  const QRect field = up_->geometry().united(down_->geometry());
  paintRoundedSurface(painter, QRectF(field), 6, currentInk(0.05), currentInk(0.1));
}

void SettingsStepper::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum is raised to it, because std::clamp in step() needs ordered
  // bounds. The current value is left alone.
  maximum_ = std::max(minimum, maximum);
}

// Neither clamps nor emits: a stored value outside the range is kept until the user steps, and a
// refresh is not reported as a change.
void SettingsStepper::setValue(int value) { value_ = value; }

void SettingsStepper::step(int by) {
  // A value stored outside the bounds steps back inside them.
  const int next = std::clamp(value_ + by, minimum_, maximum_);
  // At either end the clamped value equals the current one, so nothing is emitted and no setting
  // is written. With a maximum of 65535, a value of 70000 becomes 65535 on the first step in
  // either direction.
  if (next == value_) return;
  value_ = next;
  Q_EMIT valueChanged(value_);
}

void SettingsStepper::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    stepUp();
  } else if (event->key() == Qt::Key_Down) {
    stepDown();
  } else {
    // Other keys go to the base class, which leaves them to the parent widget.
    QWidget::keyPressEvent(event);
  }
}

// Returns the text label, not the whole note: the caller has to place its parentWidget(), which
// holds the symbol as well.
QLabel* settingsNoteLabel(QWidget* parent) {
  // A note on what keeps a setting from working: the warning symbol and the text in orange,
  // padded 11 points above and below.
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("SettingsNote"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 11, 0, 11);
  row->setSpacing(6);
  auto* mark = new QLabel(holder);
  auto* label = settingsLabel({}, 12, QFont::Normal, holder);
  // One function colours both the text and the symbol. It is tied to the label, and the symbol it
  // also uses sits in the same holder.
  followAppearance(*label, [label, mark] {
    const QColor orange = system_colors::orange();
    setTextColor(*label, orange);
    // The label's system font 12 gives the symbol the regular weight.
    mark->setPixmap(
        symbolPixmap(QStringLiteral("exclamationmark.triangle"), 12, orange, QFont::Normal));
  });
  row->addWidget(mark, 0, Qt::AlignTop);
  row->addWidget(label, 1);
  // Label and holder are both hidden explicitly, so both have to be shown again, as
  // showLoginItemState() does.
  label->hide();
  holder->hide();
  return label;
}

// The note must have a parent, as one from settingsNoteLabel() has, because that parent is shown
// and hidden with it. A missing error and an empty one are treated alike.
void showLoginItemState(QLabel& note, const std::optional<QString>& error) {
  const QString text = error.value_or(QString());
  note.setText(text);
  note.setVisible(!text.isEmpty());
  // Hiding the holder takes the symbol and the padding away too; hiding the label alone would
  // leave a warning sign without text.
  note.parentWidget()->setVisible(!text.isEmpty());
}

}  // namespace ondara::app
