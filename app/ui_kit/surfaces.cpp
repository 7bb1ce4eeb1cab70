/*
 * Builds the kit's colours and rounded outlines, and the widgets that draw them. Tones are
 * computed from the colour scheme, and continuousRoundedRect gives the outline shared by painting,
 * capsules and press tests. A panel gets its shadow in one of two ways: as a graphics effect on
 * the widget, or drawn into a pixmap by a backing widget stacked under it. Widgets that depend on
 * the scheme connect to AppearanceContext::changed and repaint or set their colours again there. A
 * surface can also be put on any existing widget through an event filter that paints before the
 * widget does.
 */
#include "app/ui_kit/surfaces.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

bool light(ColorScheme scheme) { return scheme == ColorScheme::light; }

QColor tone(ColorScheme scheme, double lightOpacity, double darkOpacity) {
  return light(scheme) ? withOpacity(Qt::black, lightOpacity)
                       : withOpacity(adaptiveForegroundColor(scheme), darkOpacity);
}

// Brings the widget's drop shadow to the given values and can be called repeatedly: an existing
// drop shadow effect is changed in place. An effect of another type counts as none here, and
// installing the new one makes Qt delete it.
void setShadow(QWidget& widget, const QColor& color, double radius, double yOffset) {
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
  if (color.alpha() == 0 || radius <= 0) {
    // Qt deletes the installed effect here. Removing it, instead of leaving a clear shadow, also
    // spares the widget the offscreen drawing an effect costs.
    if (effect) widget.setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  effect->setColor(color);
  effect->setBlurRadius(radius);
  effect->setOffset(0, yOffset);
}

// The corner smoothing of the kit's continuous corners (0: circular arcs, 1: no arc left).
constexpr double kCornerSmoothing = 0.6;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// One corner at `corner`, entered along `in` and left along `out` (unit vectors), drawn from the
// point `extent` before the corner to the point `extent` after it.
void addContinuousCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, double radius,
                         double smoothing, double extent) {
  // The corner turns 90 degrees in three parts: a curve, an arc of arcDegrees and a mirrored
  // curve. With radius 10, smoothing 0.6 and extent 16 the arc spans 36 degrees, and arcSection is
  // about 4.37, c 2.14, d 1.09, b 2.80 and a 5.60. With smoothing 0 and extent equal to the
  // radius, arcSection is the radius and a, b, c and d are 0, so both curves shrink to points and
  // a plain quarter arc is left.
  const double arcDegrees = 90 * (1 - smoothing);
  const double arcSection = std::sin(radians(arcDegrees / 2)) * radius * std::numbers::sqrt2;
  const double alpha = (90 - arcDegrees) / 2;
  const double p3ToP4 = radius * std::tan(radians(alpha / 2));
  const double beta = 45 * smoothing;
  const double c = p3ToP4 * std::cos(radians(beta));
  const double d = c * std::tan(radians(beta));
  // What the arc section, c and d leave of the extent is split in three, one part for b and two
  // for a. The extent must therefore cover those three lengths, or the control points would run
  // backwards along the edge.
  const double b = (extent - arcSection - c - d) / 3;
  const double a = 2 * b;
  // Where the arc begins and ends, measured from the corner along both edges. In the radius 10
  // example the arc starts 5.46 before the corner and 1.09 in from the edge, which is a distance
  // of 10 from the centre.
  const QPointF arcStart = corner - (d + arcSection) * in + d * out;
  const QPointF arcEnd = corner - d * in + (d + arcSection) * out;
  path.lineTo(corner - extent * in);
  path.cubicTo(corner - (extent - a) * in, corner - (extent - a - b) * in, arcStart);
  if (arcDegrees > 0) {
    // The arc around the centre `radius` in from both edges, as one cubic.
    const double k = 4.0 / 3.0 * std::tan(radians(arcDegrees) / 4) * radius;
    // `in` points towards the corner and `out` away from it, so one step back along `in` and one
    // forward along `out` lands inside the shape for each of the four corners when they are walked
    // clockwise.
    const QPointF centre = corner - radius * in + radius * out;
    const auto tangent = [&](QPointF at) {
      const QPointF r = (at - centre) / radius;
      QPointF t(-r.y(), r.x());
      const QPointF chord = arcEnd - arcStart;
      // A radius has two perpendiculars. The one that agrees with the chord from arcStart to
      // arcEnd points along the direction of travel; the arc never turns more than 90 degrees, so
      // this test picks the right one.
      if (t.x() * chord.x() + t.y() * chord.y() < 0) t = -t;
      return t;
    };
    path.cubicTo(arcStart + k * tangent(arcStart), arcEnd - k * tangent(arcEnd), arcEnd);
  }
  // The mirror image of the entry curve: the control distances are the same, taken in reverse
  // order and along `out`, so it ends exactly `extent` past the corner.
  path.cubicTo(corner + (d + arcSection + c) * out, corner + (d + arcSection + b + c) * out,
               corner + extent * out);
}

}  // namespace

// Walks the four corners clockwise from the top edge. The rectangle may have negative sizes, since
// it is normalized first; an empty one gives an empty path, and a radius of 0 or less gives plain
// square corners and keeps the division by the corner radius below from meeting 0.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  const QRectF r = rect.normalized();
  if (r.isEmpty()) return path;
  const double budget = std::min(r.width(), r.height()) / 2;
  if (radius <= 0) {
    path.addRect(r);
    return path;
  }
  // For a 100 × 40 rectangle the budget is 20. Radius 10 gives the full smoothing 0.6 and extent
  // 16; radius 16 gives smoothing 0.25 and extent 20; radius 20 or more is cut to 20 with
  // smoothing 0, which makes the short ends half circles.
  const double corner = std::min(radius, budget);
  // Smoothing needs room along the edges: it shrinks where 1.6 × radius does not fit.
  const double smoothing = std::clamp(budget / corner - 1, 0.0, kCornerSmoothing);
  const double extent = std::min((1 + kCornerSmoothing) * corner, budget);
  // The start is the point where the last corner ends, so the path closes without an extra edge.
  // Each corner draws the straight line leading to it.
  path.moveTo(r.left() + extent, r.top());
  addContinuousCorner(path, r.topRight(), {1, 0}, {0, 1}, corner, smoothing, extent);
  addContinuousCorner(path, r.bottomRight(), {0, 1}, {-1, 0}, corner, smoothing, extent);
  addContinuousCorner(path, r.bottomLeft(), {-1, 0}, {0, -1}, corner, smoothing, extent);
  addContinuousCorner(path, r.topLeft(), {0, -1}, {1, 0}, corner, smoothing, extent);
  path.closeSubpath();
  return path;
}

QColor adaptiveForegroundColor(ColorScheme scheme) {
  return light(scheme) ? QColor(Qt::black) : QColor(Qt::white);
}

// Multiplies, so opacities combine: a colour already at 0.5 taken at 0.5 ends at 0.25. The clamp
// keeps a factor above 1 within the range QColor accepts.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
  return color;
}

// Replaces the opacity the colour had, and does not clamp: `alpha` has to lie between 0 and 1.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

QFont kitFont(QFont base, double points, QFont::Weight weight) {
  setDesignSize(base, points);
  base.setWeight(weight);
  return base;
}

QLabel* plainTextLabel(const QString& text, QWidget* parent, bool wraps) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  return label;
}

// The fixed policy makes a layout use the size hint, and the minimum width raises it where the
// text is narrower. With a width of 100, a label whose hint is 80 becomes 100 wide and one whose
// hint is 130 stays at 130.
void setLabelColumnWidth(QLabel& label, int width) {
  label.setMinimumWidth(width);
  label.setSizePolicy(QSizePolicy::Fixed, label.sizePolicy().verticalPolicy());
}

QLabel* kitTextLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                     QWidget* parent, bool wraps) {
  auto* label = plainTextLabel(text, parent, wraps);
  label->setFont(kitFont(label->font(), points, weight));
  setTextColor(*label, color);
  return label;
}

// Changes a copy of the label's own palette, so its other colour roles keep their values.
void setTextColor(QLabel& label, const QColor& color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

// The alpha is written as a fraction with three decimals, for example "rgba(0, 0, 0, 0.860)".
// QString::arg formats it with a point in every locale, which the style-sheet syntax needs.
QString styleSheetColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3);
}

// `rules` and `tone` are captured by value because they are used again long after this call
// returns. The widget is captured by reference and is also the connection's context, so Qt drops
// the connection when the widget goes.
void setToneStyleSheet(QWidget& widget, const QString& rules, QColor (*tone)(ColorScheme)) {
  const auto apply = [&widget, rules, tone] {
    widget.setStyleSheet(rules.arg(styleSheetColor(tone(AppearanceContext::shared().scheme()))));
  };
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget, apply);
}

void setStrongTextStyleSheet(QWidget& widget, const QString& rules) {
  setToneStyleSheet(widget, rules, tones::strongText);
}

namespace tones {
QColor ink(ColorScheme scheme, double lightOpacity, double darkOpacity) {
  return tone(scheme, lightOpacity, darkOpacity);
}
QColor strongText(ColorScheme scheme) { return tone(scheme, 0.86, 0.96); }
QColor mutedText(ColorScheme scheme) { return tone(scheme, 0.70, 0.66); }
QColor labelText(ColorScheme scheme) { return tone(scheme, 0.85, 0.85); }
QColor secondaryText(ColorScheme scheme) { return tone(scheme, 0.5, 0.55); }
QColor hairline(ColorScheme scheme) { return tone(scheme, 0.08, 0.08); }
QColor hoverFill(ColorScheme scheme) { return tone(scheme, 0.045, 0.04); }
QColor restFill(ColorScheme scheme) { return tone(scheme, 0.028, 0.025); }
QColor shadow(ColorScheme scheme) { return withOpacity(Qt::black, light(scheme) ? 0.10 : 0.34); }
}  // namespace tones

QFrame* hairlineRule(QWidget* parent, Qt::Orientation orientation) {
  auto* rule = new QFrame(parent);
  if (orientation == Qt::Horizontal) {
    rule->setFixedHeight(1);
  } else {
    rule->setFixedWidth(1);
  }
  // The colour is worked out inside the function, not captured, so each time it is called it reads
  // the scheme of that moment.
  setLookStyleSheet(*rule, [] {
    return QStringLiteral("QFrame { background: %1; border: none; }")
        .arg(styleSheetColor(tones::hairline(currentColorScheme())));
  });
  return rule;
}

QFrame* hairlineRule(QWidget* parent, RuleTone tone, const QString& objectName) {
  QFrame* rule = nullptr;
  switch (tone) {
    case RuleTone::hairline:
      rule = hairlineRule(parent);
      break;
    case RuleTone::faintInk:
      rule = new QFrame(parent);
      rule->setFixedHeight(1);
      setLookStyleSheet(*rule, [] {
        return QStringLiteral("background: %1;").arg(styleSheetColor(currentInk(0.06)));
      });
      break;
    case RuleTone::windowText:
      rule = new QFrame(parent);
      rule->setFrameShape(QFrame::HLine);
      rule->setFixedHeight(1);
      break;
    case RuleTone::neutralGrey:
      rule = new QFrame(parent);
      rule->setFrameShape(QFrame::HLine);
      rule->setStyleSheet(QStringLiteral("color: rgba(128,128,128,38);"));
      break;
  }
  if (!objectName.isEmpty()) rule->setObjectName(objectName);
  return rule;
}

QColor currentInk(double opacity) {
  return withOpacity(adaptiveForegroundColor(currentColorScheme()), opacity);
}
QColor currentStrongText() { return tones::strongText(currentColorScheme()); }
QColor currentMutedText() { return tones::mutedText(currentColorScheme()); }

QColor panelHighlightColor(ColorScheme scheme) {
  return light(scheme) ? withOpacity(Qt::white, 0.46)
                       : withOpacity(adaptiveForegroundColor(scheme), 0.025);
}

QColor panelShadeColor(ColorScheme scheme) { return tone(scheme, 0.045, 0.08); }

QColor backdropColor(ColorScheme scheme) {
  return light(scheme) ? QColor(238, 242, 247) : QColor(15, 23, 34);
}

PanelColors panelColors(const PanelStyle& style, ColorScheme scheme) {
  PanelColors colors;
  colors.fill = style.fill ? *style.fill
                           : (light(scheme) ? withOpacity(Qt::white, 0.62)
                                            : withOpacity(adaptiveForegroundColor(scheme), 0.035));
  // The style's opacity becomes a share of the hairline's 0.08: 0.04 gives the factor 0.5 and an
  // outline at 0.04, while 0.2 is clamped to 1 and stays at 0.08. The outline is therefore never
  // stronger than the hairline.
  colors.stroke =
      withOpacity(tones::hairline(scheme), std::clamp(style.strokeOpacity / 0.08, 0.0, 1.0));
  colors.shadow =
      style.shadowOpacity ? withOpacity(Qt::black, *style.shadowOpacity) : tones::shadow(scheme);
  return colors;
}

// Tests the centre of the pixel, hence the half added to both coordinates. The path is built anew
// at each call from the same function that draws the surface, so press area and outline agree.
bool insideContinuousRoundedRect(const QRectF& rect, double radius, const QPoint& pos) {
  return continuousRoundedRect(rect, radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// Half the shorter side uses up the whole smoothing budget, so the ends come out as plain arcs.
QPainterPath capsulePath(const QRectF& rect) {
  return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath circlePath(const QRectF& rect) {
  const QRectF r = rect.normalized();
  const double side = std::min(r.width(), r.height());
  QPainterPath path;
  // The longer side's surplus is split evenly: in a 30 × 20 rectangle the circle is 20 across and
  // begins 5 from the left.
  path.addEllipse(QRectF(0, 0, side, side).translated(r.center() - QPointF(side / 2, side / 2)));
  return path;
}

// Changes the painter's antialiasing hint, and its pen and brush where there is an outline, and
// does not restore them. The outline is drawn over the fill's edge, so a translucent stroke mixes
// with the fill beneath it.
void paintRoundedSurface(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                         const QColor& stroke) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = continuousRoundedRect(inner, radius);
  painter.fillPath(path, fill);
  if (stroke.alpha() > 0) {
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

// The backing is a sibling of the panel, not its child, so ownership alone would not remove it
// with the panel; the destroyed connection does. It lets mouse events through and takes no focus,
// so the strip of shadow around the panel does not catch clicks meant for what lies behind.
PanelSurfaceBacking::PanelSurfaceBacking(QWidget& panel,
                                         std::function<void(QPainter&, const QRect&)> paint)
    : QWidget(panel.parentWidget()), panel_(panel), paint_(std::move(paint)) {
  setObjectName(panel.objectName() + QStringLiteral(".surface"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  panel.installEventFilter(this);
  connect(&panel, &QObject::destroyed, this, [this] { delete this; });
  follow();
}

// Delegates with an empty paint function, which is what makes paintEvent take the style branch.
// The delegated constructor calls follow() while style_ is still empty and so without shadow room;
// the call at the end sets the geometry again with it. `style` must be callable, as it is called
// at once.
PanelSurfaceBacking::PanelSurfaceBacking(QWidget& panel, std::function<PanelStyle()> style)
    : PanelSurfaceBacking(panel, std::function<void(QPainter&, const QRect&)>()) {
  styleOfAppearance_ = std::move(style);
  style_ = styleOfAppearance_();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    style_ = styleOfAppearance_();
    follow();
    update();
  });
  follow();
}

// Blur 28 with offset 18 gives a reach of 42 + 2 = 44 on each side and 18 more below, so the
// bottom margin is 62. A negative offset adds its part at the top instead. follow() adds these
// margins and paintStyle() takes them off again, so both must use the same values.
QMargins PanelSurfaceBacking::shadowMargins() const {
  if (!style_ || style_->shadowRadius <= 0) return {};
  const int reach = static_cast<int>(std::ceil(style_->shadowRadius * 1.5)) + 2;
  const int down = static_cast<int>(std::ceil(std::abs(style_->shadowYOffset)));
  return {reach, reach + (style_->shadowYOffset < 0 ? down : 0), reach,
          reach + (style_->shadowYOffset > 0 ? down : 0)};
}

void PanelSurfaceBacking::setShadow(const QColor& color, double radius, double yOffset) {
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  ondara::app::setShadow(*this, color, radius, yOffset);
  update();
}

// Follows the changes of the panel that the backing has to copy and passes each event on. Only the
// panel is watched, so the moves and restacking follow() does to the backing do not come back
// here.
bool PanelSurfaceBacking::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &panel_) {
    switch (event->type()) {
      case QEvent::ParentChange:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// May be called at any time, as it works from the panel's present state alone. setParent hides a
// widget, so the visibility has to be set last.
void PanelSurfaceBacking::follow() {
  QWidget* parent = panel_.parentWidget();
  // Without a parent the backing would be a window of its own.
  if (parentWidget() != parent) setParent(parent);
  if (!parent) {
    hide();
    return;
  }
  setGeometry(panel_.geometry().marginsAdded(shadowMargins()));
  stackUnder(&panel_);
  // isHidden() and not isVisible(): a panel that is only out of sight because its parent is hidden
  // leaves the backing ready to appear together with that parent.
  setVisible(!panel_.isHidden());
}

void PanelSurfaceBacking::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (paint_) {
    paint_(painter, rect());
  } else if (style_) {
    paintStyle(painter);
  }
}

void PanelSurfaceBacking::paintStyle(QPainter& painter) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  PanelColors colors = panelColors(*style_, scheme);
  // The outline is the ink at the style's opacity, above the hairline's 0.08 too.
  colors.stroke = tones::ink(scheme, style_->strokeOpacity, style_->strokeOpacity);
  const qreal scale = devicePixelRatioF();
  // The key holds each value the drawing below depends on. A new input to the drawing must be
  // added here too, or the old pixmap would still be shown after that input changes.
  const QString key = QStringLiteral("%1x%2@%3/%4/%5/%6/%7/%8/%9")
                          .arg(width())
                          .arg(height())
                          .arg(scale)
                          .arg(colors.fill.rgba())
                          .arg(colors.stroke.rgba())
                          .arg(colors.shadow.rgba())
                          .arg(style_->cornerRadius)
                          .arg(style_->shadowRadius)
                          .arg(style_->shadowYOffset);
  if (key != drawnKey_) {
    drawnKey_ = key;
    // The pixmap is in device pixels but drawn on in logical ones: a 200 × 100 widget at scale 2
    // gets 400 × 200 pixels, and the ratio set next lets the code below keep to widget
    // coordinates.
    drawn_ = QPixmap(size() * scale);
    drawn_.setDevicePixelRatio(scale);
    drawn_.fill(Qt::transparent);
    QPainter canvas(&drawn_);
    canvas.setRenderHint(QPainter::Antialiasing);
    // Taking off the shadow's room leaves the panel's own size, placed inside the backing so that
    // it falls exactly under the panel.
    const QRectF surface = QRectF(rect()).marginsRemoved(shadowMargins());
    const auto shape = [&](QPainter& mask) {
      paintRoundedSurface(mask, surface, style_->cornerRadius, colors.fill, colors.stroke);
    };
    // The shadow of what the surface draws, as a drop shadow of the panel would cast it.
    if (style_->shadowRadius > 0) {
      paintSoftShadow(canvas, surface, shape, colors.shadow, style_->shadowRadius,
                      QPointF(0, style_->shadowYOffset));
    }
    // Drawn after the shadow so that the surface lies on top of it.
    shape(canvas);
  }
  painter.drawPixmap(0, 0, drawn_);
}

AppShellBackdrop::AppShellBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AppShellBackdrop"));
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void AppShellBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), backdropColor(AppearanceContext::shared().scheme()));
}

AppShellPanel::AppShellPanel(PanelStyle style, QWidget* parent)
    : QFrame(parent), style_(std::move(style)) {
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
}

// `style` is called for the first look before it is moved into the member. While the delegated
// constructor runs, styleOfAppearance_ is still empty, so followAppearance() keeps the style just
// passed.
AppShellPanel::AppShellPanel(std::function<PanelStyle()> style, QWidget* parent)
    : AppShellPanel(style(), parent) {
  styleOfAppearance_ = std::move(style);
}

void AppShellPanel::setPanelStyle(PanelStyle style) {
  // Cleared first: otherwise followAppearance() would at once overwrite the new style with the
  // function's result. From here on the style stays fixed, though its scheme-dependent colours
  // still change.
  styleOfAppearance_ = nullptr;
  style_ = std::move(style);
  followAppearance();
}

void AppShellPanel::followAppearance() {
  if (styleOfAppearance_) style_ = styleOfAppearance_();
  const PanelColors colors = panelColors(style_, AppearanceContext::shared().scheme());
  // The effect stores its colour, so it has to be set again here, whereas fill and outline are
  // worked out at each paint. The effect sits on the panel itself, so Qt renders the panel's
  // children through it as well.
  setShadow(*this, colors.shadow, style_.shadowRadius, style_.shadowYOffset);
  update();
}

void AppShellPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PanelColors colors = panelColors(style_, AppearanceContext::shared().scheme());
  paintRoundedSurface(painter, rect(), style_.cornerRadius, colors.fill, colors.stroke);
}

AppModalCard::AppModalCard(int maxWidth, int maxHeight, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("AppModalCard"));
  setMaximumSize(maxWidth, maxHeight);
  auto* layout = new QVBoxLayout(this);
  // The layout adds no padding of its own; the content brings its distance from the card's edge.
  layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
}

QColor AppModalCard::cardFill(ColorScheme scheme) {
  return light(scheme) ? QColor(Qt::white) : QColor(30, 36, 46);
}

void AppModalCard::followAppearance() {
  setShadow(*this, tones::shadow(AppearanceContext::shared().scheme()), 28, 18);
  update();
}

void AppModalCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  paintRoundedSurface(painter, rect(), 20, cardFill(scheme), tones::hairline(scheme));
}

namespace {

constexpr char kContinuousSurfaceName[] = "ondaraContinuousSurface";

// Paints the surface of its widget before the widget paints itself.
class ContinuousSurface final : public QObject {
 public:
  explicit ContinuousSurface(QWidget& widget) : QObject(&widget), widget_(widget) {
    setObjectName(QLatin1String(kContinuousSurfaceName));
    widget.installEventFilter(this);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
            [this] { widget_.update(); });
  }

  void set(double radius, SurfaceColorsOf colors) {
    radius_ = radius;
    colors_ = std::move(colors);
    widget_.update();
  }

  double radius() const { return radius_; }
  SurfaceColors colors() const { return colors_ ? colors_(widget_) : SurfaceColors{}; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &widget_) return false;
    switch (event->type()) {
      // Returning false afterwards lets the widget paint its own content on top. The painter lives
      // only in this block and ends before the widget opens its own, since a device takes one
      // active painter at a time.
      case QEvent::Paint: {
        const SurfaceColors shown = colors();
        QPainter painter(&widget_);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path =
            continuousRoundedRect(QRectF(widget_.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
        painter.fillPath(path, shown.fill);
        if (shown.stroke.alpha() > 0) {
          painter.setPen(QPen(shown.stroke, 1));
          painter.setBrush(Qt::NoBrush);
          painter.drawPath(path);
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        // A button takes presses on its rounded shape only; others go on to its parent.
        auto* press = static_cast<QMouseEvent*>(event);
        // Ignoring the event and returning true work together: the button never sees the press,
        // and because it is not accepted Qt offers it to the parent. Double clicks are handled
        // alike, as the second of two quick presses arrives as one.
        if (qobject_cast<QAbstractButton*>(&widget_) &&
            !insideContinuousRoundedRect(QRectF(widget_.rect()), radius_,
                                         press->position().toPoint())) {
          press->ignore();
          return true;
        }
        break;
      }
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::EnabledChange:
        // The colour function may answer differently after these changes, so the surface is drawn
        // again; the widget still gets the event.
        widget_.update();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget& widget_;
  double radius_ = 0;
  SurfaceColorsOf colors_;
};

// Finds the surface by object name among the direct children. The class has no Q_OBJECT, so
// qobject_cast is not available for it and dynamic_cast confirms the type.
ContinuousSurface* continuousSurfaceOf(const QWidget& widget) {
  for (QObject* child : widget.children()) {
    if (child->objectName() == QLatin1String(kContinuousSurfaceName))
      return dynamic_cast<ContinuousSurface*>(child);
  }
  return nullptr;
}

}  // namespace

// A widget has at most one surface: a second call changes the radius and colours of the first
// instead of installing another filter, which would paint twice.
void setContinuousSurface(QWidget& widget, double radius, SurfaceColorsOf colors) {
  ContinuousSurface* surface = continuousSurfaceOf(widget);
  if (!surface) surface = new ContinuousSurface(widget);
  surface->set(radius, std::move(colors));
}

void setContinuousSurface(QWidget& widget, double radius, const QBrush& fill,
                          const QColor& stroke) {
  // Wraps fixed values as a colour function, so this surface looks the same in each state and
  // scheme.
  setContinuousSurface(widget, radius,
                       [fill, stroke](const QWidget&) { return SurfaceColors{fill, stroke}; });
}

// Gives the colours for the widget's state at the moment of the call, not those last painted; a
// widget without a surface gives nullopt.
std::optional<SurfaceColors> continuousSurfaceColors(const QWidget& widget) {
  if (const ContinuousSurface* surface = continuousSurfaceOf(widget)) return surface->colors();
  return std::nullopt;
}

std::optional<double> continuousSurfaceRadius(const QWidget& widget) {
  if (const ContinuousSurface* surface = continuousSurfaceOf(widget)) return surface->radius();
  return std::nullopt;
}

}  // namespace ondara::app
