/*
 * Draws and drives a set of small controls: an indeterminate progress bar, a waveform glyph, a
 * capsule button with a hover popover, an installing badge, and helpers that make or style labels.
 * The two animated widgets keep no phase of their own: a timer only asks for a repaint, and
 * painting works out the frame from the wall clock. The bar and the glyph do not listen for
 * appearance changes, so the button and the badge that own one push new colours into it. The
 * button funnels option and appearance changes through follow(), and pointer changes through
 * setIconHovered() and animateHighlight(). Flags for workspace visibility and accessibility travel
 * as dynamic properties on the widgets themselves.
 */
#include "app/ui_kit/small_controls.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Subtracted from Unix time, so animation phases count from this moment.
constexpr double kReferenceDateUnixSeconds = 978307200.0;
constexpr char kWorkspaceVisibleProperty[] = "ondara.workspaceIsVisible";
constexpr char kAccessibilityHiddenProperty[] = "ondara.accessibilityHidden";

// A widget that assistive technologies skip: no role, no text, invisible.
class HiddenAccessible final : public QAccessibleWidget {
 public:
  // Only this widget's own interface is changed; child widgets keep theirs and have to be hidden
  // one by one.
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    state.focusable = false;
    return state;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

// Qt may ask this for any object, so it answers only for widgets that carry the hidden flag. Null
// passes the request on, and other widgets get their usual interface.
QAccessibleInterface* hiddenAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget && widget->property(kAccessibilityHiddenProperty).toBool()) {
    return new HiddenAccessible(widget);
  }
  return nullptr;
}

// A label on a rounded rectangle with continuous corners (a style sheet's border-radius draws
// circular ones).
class RoundedSurfaceLabel final : public QLabel {
 public:
  RoundedSurfaceLabel(double radius, QWidget* parent) : QLabel(parent), radius_(radius) {}

  void setSurface(const QColor& fill, const QColor& stroke) {
    fill_ = fill;
    stroke_ = stroke;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner scope ends this painter before QLabel opens its own, since a widget can have
      // only one active painter at a time. The surface is painted first so that the text or pixmap
      // lies on top of it.
      QPainter painter(this);
      painter.setClipPath(continuousRoundedRect(QRectF(rect()), radius_));
      paintRoundedSurface(painter, rect(), radius_, fill_, stroke_);
    }
    QLabel::paintEvent(event);
  }

 private:
  double radius_;
  QColor fill_;
  QColor stroke_;
};

}  // namespace

// Wall-clock seconds with millisecond steps. Because every caller reads the same clock, two bars
// with the same cycle length stay in step whenever each was created or shown.
double referenceSeconds() {
  return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateUnixSeconds;
}

void setWorkspaceIsVisible(QWidget& workspace, bool visible) {
  // The flag has to be stored before the loop, because followVisibility() reads it back through
  // workspaceIsVisible(). The search covers glyphs at any depth below the workspace.
  workspace.setProperty(kWorkspaceVisibleProperty, visible);
  for (auto* glyph : workspace.findChildren<OndaraAnimatedWaveformGlyph*>()) {
    glyph->followVisibility();
  }
}

void hideFromAccessibility(QWidget& widget) {
  // The static initialiser installs the factory on the first call only, however many widgets are
  // hidden.
  static const bool installed = [] {
    QAccessible::installFactory(hiddenAccessibleFactory);
    return true;
  }();
  (void)installed;
  // Set before the query below: if the widget has no interface yet, the query creates one, and the
  // factory must already see the flag to make the hidden kind.
  widget.setProperty(kAccessibilityHiddenProperty, true);
  // An interface made before (a text change makes one) is dropped; the next is the hidden one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  // Qt caches one interface per object, so an ordinary one made earlier would go on being used if
  // it were not deleted here.
  if (made && !dynamic_cast<HiddenAccessible*>(made)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

// The nearest flag wins, starting with the widget itself: a workspace marked visible inside one
// marked hidden counts as visible. An invalid variant means the flag was never set, which differs
// from a stored false; with no flag up the whole parent chain the answer is true.
bool workspaceIsVisible(const QWidget& widget) {
  for (const QWidget* w = &widget; w; w = w->parentWidget()) {
    const QVariant flag = w->property(kWorkspaceVisibleProperty);
    if (flag.isValid()) return flag.toBool();
  }
  return true;
}

// Places the moving segment at a given time. For a bar 100 wide and 5 high with ratio 0.34, the
// segment is max(34, 12) = 34 wide. Its offset from the centred position runs from -34 towards
// 134, so the leading edge goes from 50 - 17 - 34 = -1 through 83 at half time towards 167. A
// cycle of zero or less holds the fraction at 0 and avoids dividing by it.
IndeterminateSegment indeterminateSegment(double barWidth, double height, double segmentWidthRatio,
                                          double cycleDuration, double seconds) {
  const double phase = cycleDuration > 0 ? std::fmod(seconds, cycleDuration) : 0;
  // The lower limit keeps the segment longer than it is high on short bars: at width 30, height 5
  // and ratio 0.34, 12 replaces 10.2.
  const double s = std::max(barWidth * segmentWidthRatio, height * 2.4);
  const double fraction = cycleDuration > 0 ? phase / cycleDuration : 0;
  const double offset = fraction * (barWidth + 2 * s) - s;
  return {s, offset, barWidth / 2 - s / 2 + offset};
}

IndeterminateLinearBar::IndeterminateLinearBar(QColor tint, QColor trackTint, double height,
                                               double segmentWidthRatio, double cycleDuration,
                                               QWidget* parent)
    : QWidget(parent),
      tint_(tint),
      trackTint_(trackTint),
      height_(height),
      ratio_(segmentWidthRatio),
      cycle_(cycleDuration) {
  // A widget has whole-number sizes, so a fractional height is rounded up here while painting
  // still uses the exact height_.
  setFixedHeight(static_cast<int>(std::ceil(height)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  hideFromAccessibility(*this);
  // Integer division gives 33 ms, about 30 repaints a second. The timer is started in showEvent()
  // and stopped in hideEvent(), so a hidden bar costs no repaints.
  timer_.setInterval(1000 / 30);
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

void IndeterminateLinearBar::setColors(const QColor& tint, const QColor& trackTint) {
  tint_ = tint;
  trackTint_ = trackTint;
  update();
}

void IndeterminateLinearBar::showEvent(QShowEvent*) { timer_.start(); }
void IndeterminateLinearBar::hideEvent(QHideEvent*) { timer_.stop(); }

void IndeterminateLinearBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bar(0, 0, width(), height_);
  const QPainterPath capsule = continuousRoundedRect(bar, height_ / 2);
  // The segment starts and ends beyond the bar, so the clip cuts it to the capsule's rounded ends.
  painter.setClipPath(capsule);
  painter.fillPath(capsule, trackTint_);
  const IndeterminateSegment segment =
      indeterminateSegment(width(), height_, ratio_, cycle_, referenceSeconds());
  const QRectF rect(segment.leadingEdge, 0, segment.width, height_);
  // The gradient spans the segment, not the bar, so the bright middle travels along with it.
  QLinearGradient gradient(rect.topLeft(), rect.topRight());
  gradient.setColorAt(0, withOpacity(tint_, 0.24));
  gradient.setColorAt(0.5, withOpacity(tint_, 0.92));
  gradient.setColorAt(1, withOpacity(tint_, 0.38));
  painter.fillPath(continuousRoundedRect(rect, height_ / 2), gradient);
}

// The sine is mapped to 0..1, so a bar stays between 0.42 and 0.88 of the height: at height 12,
// from 5.04 to 10.56. Each further index shifts the wave by 0.22 of a turn, which makes
// neighbouring bars move out of step.
double waveformBarHeight(int index, double seconds, double height, double speed) {
  const double wave = std::sin(seconds * speed + index * 0.22 * 2 * std::numbers::pi);
  return 0.42 * height + 0.46 * height * (wave + 1) / 2;
}

OndaraAnimatedWaveformGlyph::OndaraAnimatedWaveformGlyph(Style style, QWidget* parent)
    : QWidget(parent), style_(style) {
  // Lets clicks and hovering pass to the widget underneath, such as the capsule button the glyph
  // sits on.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(static_cast<int>(std::ceil(style_.width)),
               static_cast<int>(std::ceil(style_.height)));
  timer_.setInterval(180);
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

void OndaraAnimatedWaveformGlyph::setTint(const QColor& tint) {
  style_.tint = tint;
  update();
}

// Runs the timer only while the glyph is shown and its workspace counts as visible. A timer
// already running is left alone, because starting it again would put off its next tick. The
// closing update() matters when the timer stops: it repaints the glyph in its resting shape.
void OndaraAnimatedWaveformGlyph::followVisibility() {
  if (isVisible() && workspaceIsVisible(*this)) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
  update();
}

void OndaraAnimatedWaveformGlyph::showEvent(QShowEvent*) { followVisibility(); }
void OndaraAnimatedWaveformGlyph::hideEvent(QHideEvent*) { timer_.stop(); }

void OndaraAnimatedWaveformGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A stopped timer means time 0, so a resting glyph has the same fixed shape each time instead of
  // freezing at a chance moment.
  const double t = timer_.isActive() ? referenceSeconds() : 0.0;
  // The width of the bars with the gaps between them, used to centre the row: 4 bars of 2 with
  // gaps of 2 take 8 + 6 = 14. The max keeps a count of 0 from giving a negative gap.
  const double total =
      style_.barCount * style_.barWidth + std::max(0, style_.barCount - 1) * style_.spacing;
  double x = (width() - total) / 2;
  for (int i = 0; i < style_.barCount; ++i) {
    const double h = waveformBarHeight(i, t, style_.height, style_.speed);
    painter.fillPath(continuousRoundedRect(QRectF(x, (height() - h) / 2, style_.barWidth, h),
                                           style_.barWidth / 2),
                     style_.tint);
    x += style_.barWidth + style_.spacing;
  }
}

// Loading outranks the other two flags and gives full opacity even when disabled. Otherwise an
// enabled button has 1.0 if emphasised and 0.34 if not, and a disabled one has 0.26 either way.
double inlineCapsuleOpacity(bool isEnabled, bool isEmphasized, bool isLoading) {
  if (isEnabled || isLoading) return isEmphasized || isLoading ? 1.0 : 0.34;
  return 0.26;
}

// The tooltip text decides whether there is a popover at all; a disabled text alone gives none.
// The heading falls back to the button's own title key, and the disabled text replaces the body
// only while the button is disabled and such a text is set.
std::optional<CapsulePopover> inlineCapsulePopover(
    const QString& titleKey, const std::optional<QString>& tooltipTitle,
    const std::optional<QString>& tooltipText, const std::optional<QString>& disabledTooltipText,
    bool isEnabled) {
  if (!tooltipText) return std::nullopt;
  CapsulePopover popover;
  popover.title = localizedString(tooltipTitle.value_or(titleKey));
  popover.body =
      localizedString(!isEnabled && disabledTooltipText ? *disabledTooltipText : *tooltipText);
  return popover;
}

InlineCapsuleActionButton::InlineCapsuleActionButton(Options options, std::function<void()> action,
                                                     QWidget* parent)
    : QAbstractButton(parent), options_(std::move(options)) {
  // Needed for the hover events that event() uses to find the pointer over the icon.
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  pointingCursor(*this);
  setFont(kitFont(font(), 10));
  waveform_ = new OndaraAnimatedWaveformGlyph(
      {withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.92), 14, 12, 4, 2, 2, 5.8},
      this);
  connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    // options_ is read at the time of the click, so setOptions() takes effect without connecting
    // again. An empty action is skipped.
    if (options_.isEnabled && !options_.isLoading && action) action();
  });
  highlight_ = new QVariantAnimation(this);
  highlight_->setDuration(120);
  highlight_->setEasingCurve(easeInOutCurve());
  connect(highlight_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hoverProgress_ = value.toDouble();
    update();
  });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { follow(); });
  // Comes last, because it uses the waveform and the highlight animation created above.
  follow();
}

// The override cursor is a stack shared by the whole application. If the button went away with its
// entry still pushed, the hand would stay on every window.
InlineCapsuleActionButton::~InlineCapsuleActionButton() {
  if (iconCursorPushed_) QGuiApplication::restoreOverrideCursor();
}

// Runs the highlight towards its new end: on while hovered, enabled and not loading.
void InlineCapsuleActionButton::animateHighlight() {
  const double target = hovered_ && !options_.isLoading && options_.isEnabled ? 1.0 : 0.0;
  // follow() can call this repeatedly; a run already heading for the same end goes on undisturbed
  // instead of starting its 120 ms afresh.
  if (highlight_->state() == QAbstractAnimation::Running &&
      highlight_->endValue().toDouble() == target) {
    return;
  }
  highlight_->stop();
  if (hoverProgress_ == target) return;
  // Starts from the progress reached so far, so reversing midway does not jump: leaving at 0.4
  // runs from 0.4 down to 0.
  highlight_->setStartValue(hoverProgress_);
  highlight_->setEndValue(target);
  highlight_->start();
}

void InlineCapsuleActionButton::setOptions(Options options) {
  options_ = std::move(options);
  follow();
}

double InlineCapsuleActionButton::drawnOpacity() const {
  return inlineCapsuleOpacity(options_.isEnabled, options_.isEmphasized, options_.isLoading);
}

bool InlineCapsuleActionButton::showsTooltipIcon() const {
  return options_.tooltipText.has_value();
}

// Brings the whole button in line with options_ and the current appearance. It can be called at
// any time, also while the popover is open, whose texts and colours are then refreshed in place.
void InlineCapsuleActionButton::follow() {
  setText(localizedString(options_.title));
  // Disabled while it may not run or runs already; the icon's hover goes on (event()).
  setEnabled(options_.isEnabled && !options_.isLoading);
  if (!showsTooltipIcon()) setIconHovered(false);
  restylePopover();
  animateHighlight();
  // Showing or hiding the glyph also starts or stops its timer through its own show and hide
  // events.
  waveform_->setVisible(options_.isLoading);
  waveform_->move(8, (sizeHint().height() - waveform_->height()) / 2);
  waveform_->setTint(withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.92));
  updateGeometry();
  update();
}

// The width is the left margin of 8, the icon, a gap of 6, the text and the trailing space. These
// numbers must match the x steps in paintEvent(). The trailing 24 holds the tooltip icon's 12 and
// its right margin of 9, leaving 3 between text and icon.
QSize InlineCapsuleActionButton::sizeHint() const {
  const QFontMetrics fm(font());
  const int icon = options_.isLoading ? 14 : 10;
  const int trailing = showsTooltipIcon() ? 24 : 8;
  return {8 + icon + 6 + fm.horizontalAdvance(text()) + trailing, std::max(fm.height(), 12) + 10};
}

QRect InlineCapsuleActionButton::tooltipIconRect() const {
  return {width() - 9 - 12, (height() - 12) / 2, 12, 12};
}

// Slightly larger than the icon, 13 by 16 instead of 12 by 12, so it is easier to hit.
QRect InlineCapsuleActionButton::tooltipIconHoverRect() const {
  return tooltipIconRect().adjusted(-1, -2, 0, 2);
}

void InlineCapsuleActionButton::paintEvent(QPaintEvent*) {
  const ColorScheme s = currentColorScheme();
  const double p = hoverProgress_;
  // Blends a resting and a hovered value by the highlight's progress: at 0.5 the scale is 1.0075
  // and the fill opacity 0.0625.
  const auto between = [p](double rest, double hovered) { return rest + (hovered - rest) * p; };
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  // Hovered, the capsule grows by 1.5 % about its centre.
  const double scale = between(1.0, 1.015);
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale, scale);
  painter.translate(-width() / 2.0, -height() / 2.0);
  const QColor foreground = adaptiveForegroundColor(s);
  paintRoundedSurface(painter, rect(), 8, withOpacity(foreground, between(0.04, 0.085)),
                      withOpacity(foreground, between(0.08, 0.18)));
  const QColor ink = withOpacity(foreground, between(0.92, 1.0));
  int x = 8;
  if (options_.isLoading) {
    // Only leaves room: the waveform is a child widget and paints itself there.
    x += 14;
  } else {
    painter.drawPixmap(x, (height() - 10) / 2,
                       symbolPixmap(options_.systemImage, 10, ink, QFont::DemiBold));
    x += 10;
  }
  x += 6;
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  if (p > 0) {
    // Brightness raised by 0.035: the same amount added to every channel of the capsule.
    const QPainterPath capsule = continuousRoundedRect(QRectF(rect()), 8);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.035 * p));
    painter.restore();
  }
  if (showsTooltipIcon()) {
    // Drops the hover scaling, so the tooltip icon stays exactly at tooltipIconRect(), the place
    // the hover test is based on. It is drawn after the brightening and is therefore not lightened
    // by it.
    painter.resetTransform();
    painter.drawPixmap(tooltipIconRect().topLeft(),
                       symbolPixmap(QStringLiteral("exclamationmark.circle"), 11,
                                    tones::secondaryText(s), QFont::DemiBold));
  }
}

bool InlineCapsuleActionButton::hitButton(const QPoint& pos) const {
  // Tests the centre of the pixel against the drawn outline, so the cut-off corners do not react
  // to a press.
  return continuousRoundedRect(QRectF(rect()), 8).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void InlineCapsuleActionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  animateHighlight();
  QAbstractButton::enterEvent(event);
}

void InlineCapsuleActionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  setIconHovered(false);
  animateHighlight();
  QAbstractButton::leaveEvent(event);
}

// Hover events are used because Qt withholds mouse events from a disabled button but still
// delivers these, and the popover must be able to explain why the button is disabled. The event
// then goes on to the base class in every case.
bool InlineCapsuleActionButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
      const QPoint at = static_cast<QHoverEvent*>(event)->position().toPoint();
      setIconHovered(showsTooltipIcon() && tooltipIconHoverRect().contains(at));
      break;
    }
    case QEvent::HoverLeave:
      setIconHovered(false);
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

void InlineCapsuleActionButton::changeEvent(QEvent* event) {
  // The button may be enabled or disabled while the pointer rests on the icon, with no hover event
  // to follow.
  if (event->type() == QEvent::EnabledChange) followIconCursor();
  QAbstractButton::changeEvent(event);
}

void InlineCapsuleActionButton::hideEvent(QHideEvent* event) {
  // The popover is a window of its own and the cursor is application-wide, so both are withdrawn
  // here and not left to a later leave event.
  setIconHovered(false);
  QAbstractButton::hideEvent(event);
}

// Called for every hover move; the comparison makes the popover open or close only when the
// pointer crosses the icon's edge. The cursor is checked each time, since it also depends on the
// enabled state.
void InlineCapsuleActionButton::setIconHovered(bool hovered) {
  if (iconHovered_ != hovered) {
    iconHovered_ = hovered;
    if (hovered) {
      showPopover();
    } else if (popover_) {
      popover_->hide();
    }
  }
  followIconCursor();
}

// The icon shows the pointing hand also while the button is disabled, when Qt would show the
// cursor of the nearest enabled parent instead.
void InlineCapsuleActionButton::followIconCursor() {
  const bool push = iconHovered_ && !isEnabled();
  // iconCursorPushed_ keeps pushes and restores in pairs, with at most one entry from this button
  // on the stack.
  if (push == iconCursorPushed_) return;
  iconCursorPushed_ = push;
  if (push) {
    QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void InlineCapsuleActionButton::showPopover() {
  if (!showsTooltipIcon()) return;
  if (!popover_) {
    // Qt has no popover: a tool-tip window below the icon, without the platform's arrow and
    // material (platform limit).
    popover_ = new QFrame(this, Qt::ToolTip);
    popover_->setObjectName(QStringLiteral("InlineCapsulePopover"));
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* title = plainTextLabel({}, popover_, false);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(kitFont(font(), 11));
    auto* body = plainTextLabel({}, popover_);
    body->setObjectName(QStringLiteral("body"));
    body->setWordWrap(true);
    body->setFont(kitFont(font(), 11, QFont::Medium));
    column->addWidget(title);
    column->addWidget(body);
    // The column is 220 to 300 wide inside the 14-point padding.
    popover_->setMinimumWidth(220 + 2 * 14);
    popover_->setMaximumWidth(300 + 2 * 14);
  }
  // Must come before the move: it fills in the texts and fits the size, and the centring below
  // needs the final width.
  restylePopover();
  const QRect icon = tooltipIconRect();
  popover_->move(
      mapToGlobal(QPoint(icon.center().x() - popover_->width() / 2, icon.bottom() + 1 + 4)));
  popover_->show();
}

// The popover's texts for the present options and their inks for the present scheme: the title
// in the primary style (the platform's primary label colour, black 0.85 / ink 0.85), the body in
// the strong text tone (black 0.86 / ink 0.96).
void InlineCapsuleActionButton::restylePopover() {
  if (!popover_) return;
  const auto content =
      inlineCapsulePopover(options_.title, options_.tooltipTitle, options_.tooltipText,
                           options_.disabledTooltipText, options_.isEnabled);
  if (!content) {
    popover_->hide();
    return;
  }
  const ColorScheme scheme = currentColorScheme();
  const QString ink = QStringLiteral("color: %1;").arg(styleSheetColor(tones::strongText(scheme)));
  // Finds the labels by the object names given in showPopover(); the names in both places must
  // stay the same, as the result is used without a null check.
  auto* title = popover_->findChild<QLabel*>(QStringLiteral("title"));
  title->setText(content->title);
  title->setStyleSheet(
      QStringLiteral("color: %1;").arg(styleSheetColor(tones::ink(scheme, 0.85, 0.85))));
  auto* body = popover_->findChild<QLabel*>(QStringLiteral("body"));
  body->setText(content->body);
  body->setStyleSheet(ink);
  popover_->adjustSize();
}

RuntimeInstallingStatusBadge::RuntimeInstallingStatusBadge(const QString& title,
                                                           std::optional<QColor> tint, int barWidth,
                                                           QWidget* parent)
    : QFrame(parent), tint_(tint), barWidth_(barWidth) {
  setObjectName(QStringLiteral("RuntimeInstallingStatusBadge"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  // One element for assistive technologies, named with the title.
  setAccessibleName(title);
  symbol_ = new QLabel(this);
  // Presses on the symbol fall through to the badge.
  symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hideFromAccessibility(*symbol_);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  // One line: the title shrinks to 0.92 of its size, then is cut.
  auto* titleLabel = new ElidingLabel(title, this);
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setMinimumScale(0.92);
  title_ = titleLabel;
  title_->setFont(kitFont(font(), 11));
  hideFromAccessibility(*title_);
  column->addWidget(title_);
  // Made without colours; follow() supplies them before the constructor ends.
  bar_ = new IndeterminateLinearBar({}, {}, 5, 0.34, 1.2, this);
  bar_->setFixedWidth(barWidth_);
  column->addWidget(bar_, 0, Qt::AlignLeading);
  row->addLayout(column);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { follow(); });
  follow();
}

// Without a tint of its own the badge takes the palette's accent, looked up on each call so that a
// theme change shows at the next follow() or repaint.
QColor RuntimeInstallingStatusBadge::effectiveTint() const {
  return tint_.value_or(AppearanceContext::shared().themePalette().accent);
}

void RuntimeInstallingStatusBadge::follow() {
  const bool dark = currentColorScheme() == ColorScheme::dark;
  const QColor c = effectiveTint();
  // The colour is baked into the pixmap, so it has to be rendered again whenever the tint or
  // scheme changes.
  symbol_->setPixmap(symbolPixmap(QStringLiteral("shippingbox.and.arrow.backward.fill"), 11,
                                  withOpacity(c, dark ? 0.96 : 0.88), QFont::DemiBold));
  title_->setStyleSheet(
      QStringLiteral("color: %1;").arg(styleSheetColor(tones::strongText(currentColorScheme()))));
  bar_->setColors(c, withOpacity(c, dark ? 0.14 : 0.10));
  update();
}

void RuntimeInstallingStatusBadge::paintEvent(QPaintEvent*) {
  const bool dark = currentColorScheme() == ColorScheme::dark;
  const QColor c = effectiveTint();
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), 10, withOpacity(c, dark ? 0.08 : 0.06),
                      withOpacity(c, dark ? 0.16 : 0.12));
}

// The text and its colour are fixed at creation; only the faint background follows the appearance.
// The padding belongs to the style sheet, so the label's size includes it.
QLabel* capsuleTagLabel(const QString& key, const QColor& tint, QWidget* parent) {
  auto* label = new RoundedSurfaceLabel(8, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setText(localizedString(key));
  label->setFont(kitFont(label->font(), 11));
  label->setStyleSheet(QStringLiteral("color: %1; padding: 4px 8px;").arg(styleSheetColor(tint)));
  const auto follow = [label] {
    label->setSurface(withOpacity(adaptiveForegroundColor(currentColorScheme()), 0.05),
                      Qt::transparent);
  };
  follow();
  // Passing the label as context ends the connection when the label is destroyed, so the captured
  // pointer is not used after that.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, follow);
  return label;
}

// A 30 by 30 tile with a centred symbol; symbol, fill and outline are all remade from the
// foreground colour on an appearance change.
QLabel* iconTile(const QString& systemName, QWidget* parent) {
  auto* tile = new RoundedSurfaceLabel(8, parent);
  tile->setFixedSize(30, 30);
  tile->setAlignment(Qt::AlignCenter);
  const auto follow = [tile, systemName] {
    const QColor foreground = adaptiveForegroundColor(currentColorScheme());
    tile->setPixmap(symbolPixmap(systemName, 12, withOpacity(foreground, 0.85), QFont::Bold));
    tile->setSurface(withOpacity(foreground, 0.03), withOpacity(foreground, 0.08));
  };
  follow();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, tile, follow);
  return tile;
}

// Styles a label the caller already has. The colour is set on every call and again after each
// appearance change, as long as the label lives.
void applyTipTextStyle(QLabel& label) {
  label.setTextFormat(Qt::PlainText);
  label.setFont(kitFont(label.font(), 14));
  label.setWordWrap(true);
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  const auto follow = [target = &label] {
    target->setStyleSheet(
        QStringLiteral("color: %1;").arg(styleSheetColor(tones::strongText(currentColorScheme()))));
  };
  follow();
  // Once per label, however often the style is applied.
  if (!label.property("ondaraTipTextFollows").toBool()) {
    label.setProperty("ondaraTipTextFollows", true);
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &label, follow);
  }
}

}  // namespace ondara::app
