/*
 * Turns pointer events on a widget into one animated number, the activeness, and derives
 * everything the hover shows from it. An event filter on the target picks the goal, an animation
 * moves the activeness towards it, and each step runs render(), which hands the new look to a
 * graphics effect on the target and repaints an overlay child. Overlay and effect both take their
 * values from hoverAppearance(), so tint, outline, enlargement and shadow stay in step. The free
 * functions at the end set cursors and ease a hover amount for widgets that paint their own.
 */
#include "app/ui_kit/hover.hpp"

#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>
#include <vector>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

// Only the rounded kind reads cornerRadius. In a 100 by 40 rect a capsule gets radius 20, and a
// circle gets diameter 40, centred, so it spans x 30 to 70.
QPainterPath shapePath(const OndaraHoverShape& shape, const QRectF& rect) {
  QPainterPath path;
  switch (shape.kind) {
    case OndaraHoverShape::Kind::rounded:
      path = continuousRoundedRect(rect, shape.cornerRadius);
      break;
    case OndaraHoverShape::Kind::capsule:
      path = continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
      break;
    case OndaraHoverShape::Kind::circle: {
      const double side = std::min(rect.width(), rect.height());
      path.addEllipse(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
      break;
    }
  }
  return path;
}

// Draws the fill and outline over the target; takes no clicks.
class HoverOverlay final : public QWidget {
 public:
  HoverOverlay(QWidget& target, const OndaraHoverEffect& effect, const HoverEffectStyle& style)
      : QWidget(&target), effect_(effect), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const HoverAppearance look =
        hoverAppearance(style_, AppearanceContext::shared().scheme(), effect_.activeness());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on its path; without the half-pixel inset the outer half of the
    // outline would be clipped at the widget's edge.
    const QPainterPath path =
        shapePath(style_.shape, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (look.fill.alpha() > 0) painter.fillPath(path, look.fill);
    if (look.border.alpha() > 0) {
      painter.setPen(QPen(look.border, 1));
      painter.drawPath(path);
    }
  }

 private:
  // Read afresh at each paint, so update() alone is enough to show a new activeness.
  const OndaraHoverEffect& effect_;
  HoverEffectStyle style_;
};

// One box-blur pass of half-width `r` over `count` premultiplied pixels `step` apart; beyond
// the ends everything is clear.
void boxBlurPass(QRgb* first, int count, qsizetype step, int r, std::vector<QRgb>& line) {
  // Results overwrite the pixels in place, while the sliding window still needs the old values;
  // hence the copy.
  line.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = first[i * step];
  const int window = 2 * r + 1;
  int sum[4] = {0, 0, 0, 0};
  const auto add = [&](int j, int sign) {
    if (j < 0 || j >= count) return;
    const QRgb p = line[static_cast<size_t>(j)];
    sum[0] += sign * qRed(p);
    sum[1] += sign * qGreen(p);
    sum[2] += sign * qBlue(p);
    sum[3] += sign * qAlpha(p);
  };
  // Sums the first r pixels; the loop then adds i + r before writing and drops i - r after, so
  // each write sees exactly i - r to i + r.
  for (int j = 0; j < r; ++j) add(j, 1);
  for (int i = 0; i < count; ++i) {
    add(i + r, 1);
    // Adding r, half the window, rounds to nearest: with r = 1 a sum of 5 gives (5 + 1) / 3 = 2
    // instead of 1.
    first[i * step] = qRgba((sum[0] + r) / window, (sum[1] + r) / window, (sum[2] + r) / window,
                            (sum[3] + r) / window);
    add(i - r, -1);
  }
}

// Three box blurs, close to a Gaussian of standard deviation `sigma` (device pixels).
void blurImage(QImage& image, double sigma) {
  // Three boxes of width w have a combined variance of (w² - 1) / 4; set equal to sigma², this
  // gives w = sqrt(4 sigma² + 1) and r = (w - 1) / 2. A sigma of 3.33 gives 2.87, so r = 3.
  const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
  if (r <= 0) return;
  // Counted in pixels, so the image must have 32 bits per pixel, as the one made in draw() has.
  const qsizetype stride = image.bytesPerLine() / 4;
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  std::vector<QRgb> line;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < image.height(); ++y)
      boxBlurPass(pixels + y * stride, image.width(), 1, r, line);
    for (int x = 0; x < image.width(); ++x)
      boxBlurPass(pixels + x, image.height(), stride, r, line);
  }
}

QRectF scaledAbout(const QRectF& rect, double factor) {
  QRectF scaled(QPointF(), rect.size() * factor);
  scaled.moveCenter(rect.center());
  return scaled;
}

// Draws the hovered target enlarged about its centre, over a blurred shadow of its shape.
class HoverLift final : public QGraphicsEffect {
 public:
  explicit HoverLift(QObject* parent) : QGraphicsEffect(parent) {}

  void setLook(const HoverAppearance& look) {
    look_ = look;
    // The look changes what boundingRectFor() returns, and Qt must be told before it repaints the
    // new area.
    updateBoundingRect();
    update();
  }

  // Must cover all that draw() paints. At scale 1, shadow radius 10 and offset 4, the shadow adds
  // 10 at the left and right, 6 above and 14 below.
  QRectF boundingRectFor(const QRectF& rect) const override {
    const QRectF lifted = scaledAbout(rect, look_.scale);
    if (!showsShadow()) return lifted;
    const double pad = shadowPad();
    return lifted.united(lifted.adjusted(-pad, -pad, pad, pad).translated(0, look_.shadowYOffset));
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint origin;
    // NoPad keeps the pixmap to the source's own bounds, so that the scaling below is about the
    // target's centre and size.
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &origin, NoPad);
    if (source.isNull()) return;
    const QRectF lifted = scaledAbout(QRectF(origin, source.deviceIndependentSize()), look_.scale);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (showsShadow()) {
      const double pad = shadowPad();
      const double ratio = source.devicePixelRatio();
      const QSizeF size = lifted.size() + QSizeF(2 * pad, 2 * pad);
      QImage shade((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
      shade.setDevicePixelRatio(ratio);
      shade.fill(Qt::transparent);
      {
        // This painter ends with the block, before blurImage() writes to the same pixels.
        QPainter shape(&shade);
        shape.setRenderHint(QPainter::SmoothPixmapTransform);
        shape.drawPixmap(QRectF(QPointF(pad, pad), lifted.size()), source, source.rect());
        // SourceIn keeps the alpha already drawn and replaces the colours, which leaves a
        // silhouette of the target in the shadow colour.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(QRectF(QPointF(), size), look_.shadow);
      }
      // The image is in device pixels, so the deviation is scaled too: radius 10 at ratio 2 gives
      // 6.67.
      blurImage(shade, look_.shadowRadius / 3 * ratio);
      painter->drawImage(lifted.topLeft() + QPointF(-pad, look_.shadowYOffset - pad), shade);
    }
    painter->drawPixmap(lifted, source, QRectF(source.rect()));
    painter->restore();
  }

 private:
  bool showsShadow() const { return look_.shadow.alpha() > 0 && look_.shadowRadius > 0.01; }
  // The blur reaches `shadowRadius` out, as the platform's drop shadows do: three standard
  // deviations.
  double shadowPad() const { return std::ceil(look_.shadowRadius); }

  HoverAppearance look_;
};

}  // namespace

HoverEffectStyle modalControlHover(double cornerRadius) {
  return {OndaraHoverShape::rounded(cornerRadius), 0.035, 0.1, 1.0, 0.12};
}

// Each value is linear in the activeness. Halfway, a style scale of 1.04 gives 1.02, the shadow
// radius is 5 and its offset 2.
HoverAppearance hoverAppearance(const HoverEffectStyle& style, ColorScheme scheme,
                                double activeness) {
  const double a = std::clamp(activeness, 0.0, 1.0);
  const QColor tint = scheme == ColorScheme::light ? QColor(Qt::black) : QColor(Qt::white);
  HoverAppearance look;
  look.fill = withOpacity(tint, style.overlayOpacity * a);
  look.border = withOpacity(tones::strongText(scheme), style.borderOpacity * a);
  look.scale = 1.0 + (style.scale - 1.0) * a;
  look.shadow = withOpacity(tones::shadow(scheme), style.shadowOpacity * a);
  look.shadowRadius = 10 * a;
  look.shadowYOffset = 4 * a;
  return look;
}

// Call it once per target: it doesn't look for an earlier effect, and a second one would add its
// own overlay and filter.
OndaraHoverEffect* OndaraHoverEffect::apply(QWidget& target, HoverEffectStyle style) {
  return new OndaraHoverEffect(target, style);  // owned by the target
}

OndaraHoverEffect::OndaraHoverEffect(QWidget& target, HoverEffectStyle style)
    : QObject(&target), target_(target), style_(style) {
  overlay_ = new HoverOverlay(target, *this, style_);
  overlay_->setGeometry(target.rect());
  animation_ = new QVariantAnimation(this);
  markKitAnimation(*animation_);
  // The kit's ease-out, as the widgets that paint their own hover use.
  animation_->setEasingCurve(easeOutCurve());
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    activeness_ = value.toDouble();
    render();
  });
  target.setAttribute(Qt::WA_Hover);
  target.installEventFilter(this);
  // A scheme change alters the colours but not the activeness, so no animation step would redraw
  // them.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { render(); });
}

bool OndaraHoverEffect::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &target_) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::HoverEnter:
        // Enter and HoverEnter can both arrive for one entry; setHovered() ignores the repeat.
        setHovered(true);
        break;
      case QEvent::Leave:
      case QEvent::HoverLeave:
        setHovered(false);
        break;
      case QEvent::EnabledChange:
        // hovered_ is kept while the target is disabled, so enabling it under the pointer brings
        // the hover back.
        follow();
        break;
      case QEvent::Resize:
        overlay_->setGeometry(target_.rect());
        overlay_->raise();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void OndaraHoverEffect::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  follow();
}

void OndaraHoverEffect::follow() {
  const double goal = hovered_ && target_.isEnabled() ? 1.0 : 0.0;
  // Stopped before the comparison: if the pointer leaves before the first step, activeness_
  // already equals the goal 0, yet the running animation would still go on to 1.
  animation_->stop();
  if (activeness_ == goal) return;
  const int duration = animationDuration(motion::hover);
  if (duration <= 0) {
    activeness_ = goal;
    render();
    return;
  }
  animation_->setDuration(duration);
  // Starting from the current value avoids a jump when the direction turns: leaving at 0.6 runs
  // from 0.6 down to 0.
  animation_->setStartValue(activeness_);
  animation_->setEndValue(goal);
  animation_->start();
}

void OndaraHoverEffect::render() {
  const HoverAppearance look =
      hoverAppearance(style_, AppearanceContext::shared().scheme(), activeness_);
  // A widget carries one graphics effect (Qt): while its owner has set one (a fade, a dimming),
  // the hover keeps out of it and draws no enlargement or shadow.
  QGraphicsEffect* const current = target_.graphicsEffect();
  // lift_ clears itself when the owner's effect replaces it, because Qt deletes the replaced one.
  // Once the owner's effect is gone, the next render() with something to show installs a new lift.
  if (current == nullptr || current == lift_) {
    const bool lifted = look.scale != 1.0 || look.shadow.alpha() > 0;
    if (lifted) {
      if (!lift_) {
        lift_ = new HoverLift(&target_);
        target_.setGraphicsEffect(lift_);
      }
      static_cast<HoverLift*>(lift_.data())->setLook(look);
    } else if (lift_) {
      target_.setGraphicsEffect(nullptr);  // deletes it
    }
  }
  // The overlay must stay above siblings added later. As a child of the target it is part of the
  // effect's source, so tint and outline are enlarged too.
  overlay_->raise();
  overlay_->update();
}

void pointingCursor(QWidget& widget) { widget.setCursor(Qt::PointingHandCursor); }

void iBeamCursor(QWidget& widget) { widget.setCursor(Qt::IBeamCursor); }

void HoverTrackingButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void HoverTrackingButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// `animation` must start out null, and `amount` must live as long as the animation. The connection
// is made only once, to the first call's `amount`, so later calls must pass the same pair.
void easeHoverAmount(QWidget& owner, QVariantAnimation*& animation, double& amount, bool in) {
  if (!animation) {
    animation = new QVariantAnimation(&owner);
    animation->setDuration(motion::hover);
    animation->setEasingCurve(easeOutCurve());
    QObject::connect(animation, &QVariantAnimation::valueChanged, &owner,
                     [&owner, &amount](const QVariant& value) {
                       amount = value.toDouble();
                       owner.update();
                     });
  }
  animation->stop();
  animation->setStartValue(amount);
  animation->setEndValue(in ? 1.0 : 0.0);
  animation->start();
}

}  // namespace ondara::app
