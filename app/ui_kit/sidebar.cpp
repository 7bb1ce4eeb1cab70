/*
 * Draws a sidebar that slides between a 78-wide icon column and a 180-wide one with titles. One
 * number from 0 (collapsed) to 1 (expanded) drives the layout: applyExpansion passes it to the
 * header, section titles and buttons, which work out their positions and title opacity from it.
 * ShellState holds the selection and the collapsed flag; a click changes that state, and the view
 * adjusts itself when the state's signals come back. Colours are looked up through
 * AppearanceContext at paint time, so a change of appearance needs a repaint and no rebuilding.
 */
#include "app/ui_kit/sidebar.hpp"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/brand.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

constexpr double kCollapsedWidth = 78;
constexpr double kExpandedWidth = 180;
constexpr int kTransitionMs = 180;
constexpr double kMaxPressDistance = 14;

// The value between the collapsed and the expanded one.
double lerp(double collapsed, double expanded, double t) {
  // With t = 0.5 the column is 78 + (180 - 78) * 0.5 = 129 wide. t is not limited here;
  // applyExpansion clamps it.
  return collapsed + (expanded - collapsed) * t;
}

void paintRoundedFill(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush) {
  painter.fillPath(continuousRoundedRect(rect, radius), brush);
}

// How a one-line title fits its room: at most `minimumScale` smaller, then (when `tightens`)
// with its letters up to 5 % closer, and only then cut with an ellipsis.
struct TitleFit {
  double minimumScale = 1;
  bool tightens = false;
};

struct FittedTitle {
  QFont font;
  QString text;
};

// Returns at the first font in which the text fits, together with the text to draw. The steps add
// up: tightening starts from the smallest size reached, and the ellipsis is measured with the
// tightened spacing. Without any room there is no text to draw.
FittedTitle fittedTitle(const QString& text, const QFont& font, double room, TitleFit fit) {
  if (room <= 0) return {font, {}};
  const auto widthIn = [&text](const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text); };
  const double natural = widthIn(font);
  if (natural <= room) return {font, text};
  QFont shown = font;
  if (fit.minimumScale < 1 && natural > 0) {
    // Fractional sizes: in whole pixels a small font would not shrink at all.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY()
                                                                    : 96.0;
    // pixelSize() is -1 for a font set in points, which then gives its size directly. A 13-pixel
    // font at 96 dpi is 13 * 72 / 96 = 9.75 points.
    const double points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / dpi : font.pointSizeF();
    const double smallest = points * fit.minimumScale;
    // Starts at the size the widths suggest and goes down by 1 % of the full size, as text width
    // does not shrink exactly with font size. At 9.75 points with a text 110 wide, a room of 99
    // and a minimum scale of 0.8, it starts at 8.775, steps by 0.0975 and ends at 7.8 at the
    // latest, whether or not the text fits there.
    for (double size = points * std::max(fit.minimumScale, room / natural);;
         size = std::max(smallest, size - points / 100)) {
      shown.setPointSizeF(size);
      if (size <= smallest || widthIn(shown) <= room) break;
    }
    if (widthIn(shown) <= room) return {shown, text};
  }
  if (fit.tightens) {
    // The platform does not state how far it tightens: at most 5 % of the letter spacing.
    for (int spacing = 99; spacing >= 95; --spacing) {
      shown.setLetterSpacing(QFont::PercentageSpacing, spacing);
      if (widthIn(shown) <= room) return {shown, text};
    }
  }
  return {shown, QFontMetricsF(shown).elidedText(text, Qt::ElideRight, room)};
}

// Draws `text` from `x` in the vertical middle of `height`, fitted to end at `right`, at
// `opacity`.
void paintTitle(QPainter& painter, const QString& text, const QFont& font, const QColor& color,
                double x, double right, double height, double opacity, TitleFit fit = {}) {
  // Titles of a fully collapsed sidebar are skipped here, as the callers pass the expansion as the
  // opacity.
  if (opacity <= 0 || right <= x) return;
  const FittedTitle fitted = fittedTitle(text, font, right - x, fit);
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.setFont(fitted.font);
  painter.setPen(color);
  const QRectF area(x, 0, right - x, height);
  painter.setClipRect(area);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fitted.text);
  painter.restore();
}

constexpr TitleFit kNameFit{0.9, true};
constexpr TitleFit kModuleTitleFit{0.8, true};

// The mark and the product name; below them, while collapsed, the room the toggle moves into.
class SidebarHeader final : public QWidget {
 public:
  SidebarHeader(OndaraBrandIcon*& brand, QWidget* parent)
      : QWidget(parent), name_(localizedString(QStringLiteral("common.ondara"))) {
    setObjectName(QStringLiteral("sidebar.header"));
    // Also handed out through the reference, so that the view's own brand_ points at the icon; the
    // header stays its parent.
    brand = new OndaraBrandIcon(this);
    brand->setFixedSize(34, 34);
    brand_ = brand;
    // No rounded face ships with the platform's fonts (platform limit): the system font stands
    // for the rounded design.
    font_ = kitFont(font(), 16, QFont::DemiBold);
  }

  void setExpansion(double t) {
    t_ = t;
    // 20 above the mark, 34 for the mark, 8 below it and up to 26 for the toggle: 62 expanded, 88
    // collapsed. With the column's top margin of 16 the toggle's room starts at 78, its collapsed
    // y in applyExpansion.
    setFixedHeight(static_cast<int>(std::lround(20 + 34 + 8 + 26 * (1 - t))));
    place();
    update();
  }

 protected:
  // The mark's x depends on the width, which the layout may set after setExpansion has run.
  void resizeEvent(QResizeEvent*) override { place(); }

  void paintEvent(QPaintEvent*) override {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(0, 20);
    paintTitle(painter, name_, font_, tones::strongText(scheme), iconX() + 34 + 12 * t_,
               width() - inset(), 34, t_, kNameFit);
  }

 private:
  double inset() const { return lerp(12, 18, t_); }
  double iconX() const {
    // Slides from the centre to the inset as the sidebar opens. Collapsed at width 78 it gives 12
    // + (78 - 24 - 34) / 2 = 22, which centres the 34-wide mark; expanded the second term is 0 and
    // x is 18.
    return inset() + (1 - t_) * std::max(width() - 2 * inset() - 34, 0.0) / 2;
  }
  void place() { brand_->move(static_cast<int>(std::lround(iconX())), 20); }

  QString name_;
  QFont font_;
  OndaraBrandIcon* brand_ = nullptr;
  double t_ = 1;
};

// A section's capsule and title.
class SidebarSectionTitle final : public QWidget {
 public:
  SidebarSectionTitle(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    font_ = kitFont(font(), 10, QFont::Bold);
    font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(font_).height())));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  const QString& title() const { return title_; }

  void setExpansion(double t) {
    t_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = lerp(0, 6, t_);
    const double capsuleWidth = lerp(18, 20, t_);
    // Centred when collapsed: in a width of 54 it gives 0 + (54 - 18) / 2 = 18. Expanded, the
    // capsule sits at the inset of 6.
    const double capsuleX =
        inset + (1 - t_) * std::max(width() - 2 * inset - capsuleWidth, 0.0) / 2;
    const QRectF capsule(capsuleX, (height() - 3) / 2.0, capsuleWidth, 3);
    paintRoundedFill(painter, capsule, 1.5,
                     withOpacity(AppearanceContext::shared().themePalette().accent, 0.75));
    paintTitle(painter, title_, font_, tones::mutedText(scheme), capsule.right() + 8 * t_,
               width() - inset, height(), t_);
  }

 private:
  QString title_;
  QFont font_;
  double t_ = 1;
};

// The collapse toggle: a 26-point chevron with a faint rounded fill and outline.
class SidebarCollapseToggle final : public HoverTrackingButton {
 public:
  explicit SidebarCollapseToggle(QWidget* parent) : HoverTrackingButton(parent) {
    setObjectName(QStringLiteral("sidebar.toggle"));
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
    pointingCursor(*this);
  }

  QString symbol;

 protected:
  // Clicks count inside the rounded rectangle of radius 8 only.
  bool hitButton(const QPoint& pos) const override {
    // The added half moves the test to the middle of the clicked pixel, so pixels on opposite
    // edges are treated alike.
    return continuousRoundedRect(QRectF(rect()), 8).contains(QPointF(pos) + QPointF(0.5, 0.5));
  }

  void paintEvent(QPaintEvent*) override {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    const bool pressed = isDown();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = pressed ? 0.96 : 1.0;
    // Moves the origin to the centre before scaling, so the button shrinks in place instead of
    // toward its top-left corner.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-width() / 2.0, -height() / 2.0);
    const double fillOpacity = pressed ? 0.95 : isHovered() ? 0.72 : 0.48;
    paintRoundedSurface(painter, rect(), 8, withOpacity(tones::hoverFill(scheme), fillOpacity),
                        withOpacity(tones::hairline(scheme), 0.65));
    const QColor foreground =
        pressed || isHovered() ? tones::strongText(scheme) : tones::mutedText(scheme);
    painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0),
                       symbolPixmap(symbol, 13, foreground, QFont::DemiBold));
  }
};

// The trailing divider's tone.
QColor dividerColor(ColorScheme scheme) { return tones::ink(scheme, 0.08 * 0.72, 0.08); }

// The 2 points by which the trailing divider runs past the column's bottom. A widget paints only
// inside itself, so a sibling 1 × 2 below the column's trailing edge draws them, under whatever
// comes after the column in its parent, as an overlay past a view's edge lies.
class SidebarDividerTail final : public QWidget {
 public:
  static constexpr int kOverrun = 2;

  // As a child of the column's parent the tail gets no share in the column's moves or visibility
  // by itself; the event filter is what keeps it in step.
  explicit SidebarDividerTail(QWidget& column)
      : QWidget(column.parentWidget()), column_(&column) {
    setObjectName(QStringLiteral("sidebar.dividerTail"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    column.installEventFilter(this);
    // It goes with the column.
    connect(&column, &QObject::destroyed, this, &QObject::deleteLater);
    // followAppearance repaints the column's children, and the tail is not one of them.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
            [this] { update(); });
    follow();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        follow();
        break;
      case QEvent::ParentChange:
        // setParent hides a widget, so follow() must run afterwards to show it again.
        if (column_) setParent(column_->parentWidget());
        follow();
        break;
      default:
        break;
    }
    return false;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), dividerColor(AppearanceContext::shared().scheme()));
  }

 private:
  void follow() {
    if (!column_) return;
    const QRect column = column_->geometry();
    // QRect's right() and bottom() are the last column and row inside. A 180 by 600 column at (0,
    // 0) gives a tail at (179, 600), straight below the divider.
    setGeometry(column.right(), column.bottom() + 1, 1, kOverrun);
    // isHidden() tells whether the column itself is hidden, so a column whose window is not shown
    // yet does not hide the tail. Without a parent the tail would become a window of its own, so
    // it stays hidden.
    setVisible(parentWidget() && !column_->isHidden());
  }

  QPointer<QWidget> column_;
};

}  // namespace

// The order decides: a selected button looks active even while pressed or under the pointer, and a
// press beats hovering.
SidebarButtonState sidebarButtonState(bool isActive, bool isPressed, bool isHovered) {
  if (isActive) return SidebarButtonState::active;
  if (isPressed) return SidebarButtonState::pressed;
  if (isHovered) return SidebarButtonState::hovered;
  return SidebarButtonState::idle;
}

QColor sidebarButtonForeground(SidebarButtonState state, ColorScheme scheme) {
  switch (state) {
    case SidebarButtonState::active:
    case SidebarButtonState::pressed:
      return Qt::white;
    case SidebarButtonState::hovered:
      return tones::strongText(scheme);
    case SidebarButtonState::idle:
      break;
  }
  return tones::ink(scheme, 0.86 * 0.76, 0.66);
}

std::pair<QColor, QColor> sidebarButtonGradient(const AppThemePalette& palette) {
  return {palette.accentDeep, palette.accentSolid};
}

SidebarModuleButton::SidebarModuleButton(ProductShellModule module, std::function<void()> action,
                                         QWidget* parent)
    : HoverTrackingButton(parent),
      module_(module),
      action_(std::move(action)),
      scaleAnimation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("sidebar.module.") + rawValue(module));
  setText(localizedString(titleKey(module)));
  setAccessibleName(text());
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  scaleAnimation_->setDuration(120);
  scaleAnimation_->setEasingCurve(easeOutCurve());
  connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    scale_ = value.toDouble();
    update();
  });
}

void SidebarModuleButton::setActive(bool active) {
  if (active == isActive_) return;
  isActive_ = active;
  update();
}

SidebarButtonState SidebarModuleButton::state() const {
  return sidebarButtonState(isActive_, isPressed_, isHovered());
}

void SidebarModuleButton::setExpansion(double expansion) {
  expansion_ = expansion;
  update();
}

bool SidebarModuleButton::hitButton(const QPoint& pos) const {
  return continuousRoundedRect(QRectF(rect()), 10).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// A left press runs the action at once, without waiting for the release. It does not reach
// QAbstractButton, so it neither sets isDown() nor leads to clicked; isPressed_ is this class's
// own state.
void SidebarModuleButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
  // Presses count inside the rounded rectangle of radius 10 only.
  if (!hitButton(event->position().toPoint())) return event->ignore();
  pressOrigin_ = event->position();
  setPressed(true);
  // Runs the action once per press: endPress clears the flag on release or when the pointer moves
  // too far from the press point.
  if (!didTriggerCurrentPress_) {
    didTriggerCurrentPress_ = true;
    if (action_) action_();
  }
}

void SidebarModuleButton::mouseMoveEvent(QMouseEvent* event) {
  // Moving by (10, 10) from the press point is about 14.1 and ends the press; exactly 14 does not.
  // Coming back does not press the button again.
  if (isPressed_ && QLineF(pressOrigin_, event->position()).length() > kMaxPressDistance) {
    endPress();
  }
}

void SidebarModuleButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractButton::mouseReleaseEvent(event);
  endPress();
}

void SidebarModuleButton::endPress() {
  setPressed(false);
  didTriggerCurrentPress_ = false;
}

void SidebarModuleButton::setPressed(bool pressed) {
  if (pressed == isPressed_) return;
  isPressed_ = pressed;
  scaleAnimation_->stop();
  // Starts from the scale shown now, so a release during the press animation turns back without a
  // jump.
  scaleAnimation_->setStartValue(scale_);
  scaleAnimation_->setEndValue(pressed ? 0.985 : 1.0);
  scaleAnimation_->start();
  update();
}

void SidebarModuleButton::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const SidebarButtonState look = state();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale_, scale_);
  painter.translate(-width() / 2.0, -height() / 2.0);
  const QRectF area(rect());
  if (look == SidebarButtonState::active || look == SidebarButtonState::pressed) {
    const auto [from, to] = sidebarButtonGradient(AppearanceContext::shared().themePalette());
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    paintRoundedFill(painter, area, 10, gradient);
  } else if (look == SidebarButtonState::hovered) {
    paintRoundedFill(painter, area, 10, tones::hoverFill(scheme));
  }
  const QColor foreground = sidebarButtonForeground(look, scheme);
  // The 14-wide symbol is centred in a 22-wide frame, hence the offset of (22 - 14) / 2 = 4.
  painter.drawPixmap(QPointF(iconFrameX() + 4, (height() - 14) / 2.0),
                     symbolPixmap(iconName(module_), 14, foreground, QFont::DemiBold));
  paintTitle(painter, text(), titleFont(), foreground, titleX(), titleRight(), height(),
             expansion_, kModuleTitleFit);
}

QFont SidebarModuleButton::titleFont() const { return kitFont(font(), 13, QFont::DemiBold); }

double SidebarModuleButton::iconFrameX() const {
  constexpr double inset = 5;
  // A collapsed button is 54 wide: 5 + (54 - 10 - 22) / 2 = 16, which centres the icon's frame.
  // Expanded, the frame starts at 5.
  return inset + (1 - expansion_) * std::max(width() - 2 * inset - 22, 0.0) / 2;
}

// Expanded, the title starts at 5 + 22 + 9 = 36; in a button 148 wide it ends at 143, which leaves
// a room of 107.
double SidebarModuleButton::titleX() const { return iconFrameX() + 22 + 9 * expansion_; }

double SidebarModuleButton::titleRight() const { return width() - 5.0; }

QString SidebarModuleButton::shownTitle() const {
  if (expansion_ <= 0) return {};
  // Repeats the fit that paintTitle makes from the same values, so it returns the drawn text with
  // any ellipsis. A change to the fit in paintEvent must be made here and in shownTitleFont too.
  return fittedTitle(text(), titleFont(), titleRight() - titleX(), kModuleTitleFit).text;
}

QFont SidebarModuleButton::shownTitleFont() const {
  return fittedTitle(text(), titleFont(), titleRight() - titleX(), kModuleTitleFit).font;
}

ProductSidebarView::ProductSidebarView(ShellState& shellState, QWidget* parent)
    : QFrame(parent), shellState_(shellState), animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("ProductSidebarView"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(0);
  header_ = new SidebarHeader(brand_, this);
  column->addWidget(header_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sidebar.sections"));
  scroll_->setWidgetResizable(true);
  auto* content = new QWidget(scroll_);
  sections_ = new QVBoxLayout(content);
  sections_->setSpacing(22);
  for (const SidebarSection section :
       {SidebarSection::studio, SidebarSection::library, SidebarSection::system}) {
    static const QHash<SidebarSection, QString> keys{
        {SidebarSection::studio, QStringLiteral("shell.sidebar.studio")},
        {SidebarSection::library, QStringLiteral("shell.sidebar.library")},
        {SidebarSection::system, QStringLiteral("shell.sidebar.system")}};
    auto* block = new QVBoxLayout();
    block->setSpacing(8);
    auto* title = new SidebarSectionTitle(localizedString(keys.value(section)), content);
    sectionTitles_.push_back(title);
    block->addWidget(title);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(6);
    for (const ProductShellModule module : sidebarModules(section)) {
      auto* button = new SidebarModuleButton(
          module, [this, module] { choose(module); }, content);
      buttons_.insert(module, button);
      buttons->addWidget(button);
    }
    block->addLayout(buttons);
    sections_->addLayout(block);
  }
  sections_->addStretch(1);
  scroll_->setWidget(content);
  configureScrollChrome(*scroll_, true);
  // Must follow configureScrollChrome, which sets both policies to as-needed. The sections still
  // scroll without bars, for example by the wheel.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);
  column->addSpacing(12);

  // Not in the layout: applyExpansion moves it by hand, as it travels from beside the name to
  // below the mark.
  toggle_ = new SidebarCollapseToggle(this);
  // The click changes only the shell state; the symbol and the width follow through
  // isSidebarCollapsedChanged.
  connect(toggle_, &QAbstractButton::clicked, this,
          [this] { shellState_.setSidebarCollapsed(!shellState_.isSidebarCollapsed()); });

  animation_->setDuration(kTransitionMs);
  animation_->setEasingCurve(easeInOutCurve());
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { applyExpansion(value.toDouble()); });

  connect(&shellState_, &ShellState::selectedModuleChanged, this, [this] { followSelection(); });
  connect(&shellState_, &ShellState::isSidebarCollapsedChanged, this,
          [this] { followCollapsed(true); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  // Sets the starting look without animation. This must come after the widgets are made, since
  // applyExpansion uses the header, titles, buttons and toggle.
  followSelection();
  followCollapsed(false);
  // No pointer is kept: the tail follows the column through its event filter and deletes itself
  // with it.
  new SidebarDividerTail(*this);
}

void ProductSidebarView::choose(ProductShellModule module) {
  // The highlight is left to followSelection, which runs when ShellState signals the new module.
  shellState_.setSelectedModule(module);
  shellState_.commitModuleSelection();
}

SidebarModuleButton* ProductSidebarView::moduleButton(ProductShellModule module) const {
  return buttons_.value(module, nullptr);
}

QString ProductSidebarView::toggleSymbolName() const {
  return static_cast<SidebarCollapseToggle*>(toggle_)->symbol;
}

QStringList ProductSidebarView::sectionTitles() const {
  QStringList titles;
  for (QWidget* title : sectionTitles_) {
    titles.push_back(static_cast<SidebarSectionTitle*>(title)->title());
  }
  return titles;
}

void ProductSidebarView::finishTransition() {
  if (animation_->state() != QAbstractAnimation::Running) return;
  // stop() leaves the value where it was, so the end value must be applied by hand.
  animation_->stop();
  applyExpansion(animation_->endValue().toDouble());
}

void ProductSidebarView::followSelection() {
  const ProductShellModule selected = shellState_.selectedModule();
  for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
    // One pass both clears the earlier choice and marks the new one. A selected module without a
    // button here leaves none active.
    it.value()->setActive(it.key() == selected);
  }
}

void ProductSidebarView::followCollapsed(bool animated) {
  const bool collapsed = shellState_.isSidebarCollapsed();
  auto* toggle = static_cast<SidebarCollapseToggle*>(toggle_);
  toggle->symbol = collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
  toggle->setAccessibleName(localizedString(collapsed ? QStringLiteral("Expand Sidebar")
                                                      : QStringLiteral("Collapse Sidebar")));
  toggle->update();
  const double target = collapsed ? 0 : 1;
  animation_->stop();
  // A sidebar that is not on screen jumps to its target, as its movement would not be seen.
  if (!animated || !isVisible()) {
    applyExpansion(target);
    return;
  }
  // Starts from the present expansion, so a second click partway, at 0.4 for example, turns back
  // from there without a jump.
  animation_->setStartValue(expansion_);
  animation_->setEndValue(target);
  animation_->start();
}

// The sizes of a transition step are all set here from one t, which keeps the parts in line with
// each other.
void ProductSidebarView::applyExpansion(double expansion) {
  expansion_ = std::clamp(expansion, 0.0, 1.0);
  const double t = expansion_;
  setFixedWidth(static_cast<int>(std::lround(lerp(kCollapsedWidth, kExpandedWidth, t))));
  static_cast<SidebarHeader*>(header_)->setExpansion(t);
  const int horizontal = static_cast<int>(std::lround(lerp(12, 16, t)));
  sections_->setContentsMargins(horizontal, static_cast<int>(std::lround(lerp(12, 22, t))),
                                horizontal, 24);
  for (QWidget* title : sectionTitles_) static_cast<SidebarSectionTitle*>(title)->setExpansion(t);
  for (SidebarModuleButton* button : buttons_) button->setExpansion(t);
  // Collapsed, the toggle is at (26, 78), centred as (78 - 26) / 2 = 26 in the room the header
  // keeps for it. Expanded it is at (140, 10), ending 14 short of the right edge.
  toggle_->move(static_cast<int>(std::lround(lerp(26, 140, t))),
                static_cast<int>(std::lround(lerp(78, 10, t))));
  // The toggle overlaps the header's area, so it must lie on top to be seen and clicked.
  toggle_->raise();
  update();
}

void ProductSidebarView::followAppearance() {
  update();
  for (QWidget* child : findChildren<QWidget*>()) child->update();
}

void ProductSidebarView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  toggle_->raise();
}

void ProductSidebarView::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  QPainter painter(this);
  // Only the light scheme gets a fill; otherwise what lies behind the sidebar shows through.
  if (scheme == ColorScheme::light) painter.fillRect(rect(), withOpacity(Qt::white, 0.42));
  // The trailing divider; its last 2 points lie past the bottom, in the tail beside it.
  painter.fillRect(QRectF(width() - 1, 0, 1, height()), dividerColor(scheme));
}

}  // namespace ondara::app
