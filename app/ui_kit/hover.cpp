#include "app/ui_kit/hover.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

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
    const QPainterPath path =
        shapePath(style_.shape, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (look.fill.alpha() > 0) painter.fillPath(path, look.fill);
    if (look.border.alpha() > 0) {
      painter.setPen(QPen(look.border, 1));
      painter.drawPath(path);
    }
  }

 private:
  const OndaraHoverEffect& effect_;
  HoverEffectStyle style_;
};

}  // namespace

HoverEffectStyle modalControlHover(double cornerRadius) {
  return {OndaraHoverShape::rounded(cornerRadius), 0.035, 0.1, 1.0, 0.12};
}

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
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { render(); });
}

bool OndaraHoverEffect::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &target_) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::HoverEnter:
        setHovered(true);
        break;
      case QEvent::Leave:
      case QEvent::HoverLeave:
        setHovered(false);
        break;
      case QEvent::EnabledChange:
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
  animation_->stop();
  if (activeness_ == goal) return;
  const int duration = animationDuration(motion::hover);
  if (duration <= 0) {
    activeness_ = goal;
    render();
    return;
  }
  animation_->setDuration(duration);
  animation_->setStartValue(activeness_);
  animation_->setEndValue(goal);
  animation_->start();
}

void OndaraHoverEffect::render() {
  // `scale` is not applied: a widget in a layout cannot be drawn enlarged in place (a platform
  // limit of Qt Widgets); every hover of the screens keeps the scale at 1.
  const HoverAppearance look =
      hoverAppearance(style_, AppearanceContext::shared().scheme(), activeness_);
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(target_.graphicsEffect());
  if (look.shadowRadius > 0.01) {
    if (!shadow) {
      shadow = new QGraphicsDropShadowEffect(&target_);
      target_.setGraphicsEffect(shadow);
    }
    shadow->setColor(look.shadow);
    shadow->setBlurRadius(look.shadowRadius);
    shadow->setOffset(0, look.shadowYOffset);
  } else if (shadow) {
    target_.setGraphicsEffect(nullptr);
  }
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
