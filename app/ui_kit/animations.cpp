/*
 * Runs fades and moves as named property animations that are children of the widget they change. A
 * new one first stops its namesake on that widget, then either takes the end state at once, for a
 * duration of 0, or starts and deletes itself when it stops. Fades along curves and springs meet
 * in fadeAlong(), while springs bend the progress inside SpringAnimation. The functions that take
 * a Spring consult the on/off switch themselves; those that take milliseconds use the number as
 * given, so it has to pass through animationDuration() first.
 */
#include "app/ui_kit/animations.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

namespace ondara::app {
namespace {

bool gAnimationsEnabled = true;

// Every kit animation carries this name, so that a new fade finds the one it replaces and
// finishAnimations() finds them all.
const QString kFadeName = QStringLiteral("ondaraKitFade");
const QString kMoveName = QStringLiteral("ondaraKitMove");

// Stops the kit animations named `name` that run directly on `owner`, without their endings.
void stopKitAnimations(QWidget& owner, const QString& name) {
  // Direct children only: a fade running on a widget inside `owner` belongs to that widget and
  // goes on.
  for (auto* running : owner.findChildren<QAbstractAnimation*>(name, Qt::FindDirectChildrenOnly)) {
    // Deletion is deferred, so the name is cleared to keep a later search from finding this one
    // again. Disconnecting before stop() drops the ending, so the `finished` callback of a
    // replaced animation does not run.
    running->setObjectName(QString());
    running->disconnect();
    running->stop();
    running->deleteLater();
  }
}

// finishAnimations() selects by this property, not by name, so an animation marked through
// markKitAnimation() counts whatever it is called.
const char* const kKitProperty = "ondaraKitAnimation";

}  // namespace

void markKitAnimation(QAbstractAnimation& animation) { animation.setProperty(kKitProperty, true); }

bool animationsEnabled() { return gAnimationsEnabled; }

namespace {
// The spline starts at (0, 0) by itself; ending the one segment at (1, 1) makes it cover the whole
// progress.
QEasingCurve cubicTiming(QPointF first, QPointF second) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(first, second, QPointF(1, 1));
  return curve;
}
}  // namespace

QEasingCurve easeInOutCurve() { return cubicTiming({0.42, 0}, {0.58, 1}); }
QEasingCurve easeOutCurve() { return cubicTiming({0, 0}, {0.58, 1}); }

void setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }

int animationDuration(int milliseconds) { return gAnimationsEnabled ? milliseconds : 0; }

namespace {

// Declared ahead because fadeAlong() needs it before SpringAnimation is defined.
QPropertyAnimation* makeSpringAnimation(const Spring& spring, QObject* target,
                                        const QByteArray& property, QObject* parent);

// A fade along `curve`, or along `spring` (then over the spring's own duration) when one is given.
void fadeAlong(QWidget& widget, double to, int milliseconds, FadeEnd end,
               std::function<void()> finished, const QEasingCurve& curve,
               const std::optional<Spring>& spring) {
  stopKitAnimations(widget, kFadeName);
  QPointer<QWidget> target(&widget);
  // The one ending for both ways out: called directly when there is nothing to animate, else on
  // the animation's finished signal. It sets the widget's state first and calls `finished` last,
  // so the callback sees the result.
  auto complete = [target, to, end, finished = std::move(finished)] {
    if (target) {
      // Looked up again rather than captured, since the widget's effect may have been replaced or
      // removed while the fade ran.
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect());
      if (effect && to >= 1.0) {
        target->setGraphicsEffect(nullptr);
      } else if (effect) {
        effect->setOpacity(to);
      }
      if (to <= 0.0 && end == FadeEnd::hide) {
        target->hide();
        // Shown again later, it is opaque.
        if (effect) target->setGraphicsEffect(nullptr);
      }
      // Deferred, because this can run inside a signal of the animation, which is a child of the
      // widget and would be destroyed with it.
      if (to <= 0.0 && end == FadeEnd::deleteLater) target->deleteLater();
    }
    if (finished) finished();
  };
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  // A widget holds one graphics effect, and setting an opacity effect would delete the one already
  // there.
  const bool otherEffect = widget.graphicsEffect() != nullptr && effect == nullptr;
  if (milliseconds <= 0 || otherEffect) {
    complete();
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(1);
    widget.setGraphicsEffect(effect);
  }
  auto* animation = spring ? makeSpringAnimation(*spring, effect, "opacity", &widget)
                           : new QPropertyAnimation(effect, "opacity", &widget);
  animation->setObjectName(kFadeName);
  markKitAnimation(*animation);
  animation->setDuration(milliseconds);
  // A spring bends the progress itself; an easing curve on top would distort its timing.
  if (!spring) animation->setEasingCurve(curve);
  // Starting from the present opacity avoids a jump: a fade out stopped at 0.4 and turned into a
  // fade in goes on from 0.4.
  animation->setStartValue(effect->opacity());
  animation->setEndValue(to);
  QObject::connect(animation, &QAbstractAnimation::finished, &widget, std::move(complete));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Shows `widget`, transparent at first unless it already shows or carries another effect.
void prepareFadeIn(QWidget& widget, int milliseconds) {
  // The effect is set at opacity 0 before show(), so the widget does not flash up opaque. A widget
  // already visible keeps its opacity and fades on from there.
  if (milliseconds > 0 && !widget.isVisible() && widget.graphicsEffect() == nullptr) {
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(0);
    widget.setGraphicsEffect(effect);
  }
  widget.show();
}

}  // namespace

void fadeWidget(QWidget& widget, double to, int milliseconds, FadeEnd end,
                std::function<void()> finished, const QEasingCurve& curve) {
  fadeAlong(widget, to, milliseconds, end, std::move(finished), curve, std::nullopt);
}

void fadeIn(QWidget& widget, int milliseconds, const QEasingCurve& curve) {
  prepareFadeIn(widget, milliseconds);
  fadeWidget(widget, 1.0, milliseconds, FadeEnd::keep, {}, curve);
}

void fadeInAgain(QWidget& widget, int milliseconds) {
  // An opacity effect already there means a fade may be under way, which is left to go on.
  if (milliseconds <= 0 || widget.graphicsEffect() != nullptr) return;
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(0);
  widget.setGraphicsEffect(effect);
  fadeWidget(widget, 1.0, milliseconds);
}

void fadeOut(QWidget& widget, int milliseconds, FadeEnd end, const QEasingCurve& curve) {
  // Nothing is left to fade, but a fade still running is stopped so that its ending cannot act on
  // the widget later.
  if (widget.isHidden() && end == FadeEnd::hide) {
    stopKitAnimations(widget, kFadeName);
    return;
  }
  // A widget that is not visible gets duration 0, so its ending, such as deleteLater, comes at
  // once instead of after an unseen fade.
  fadeWidget(widget, 0.0, widget.isVisible() ? milliseconds : 0, end, {}, curve);
}

double fadeOpacity(const QWidget& widget) {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

void setVisibleFading(QWidget& widget, bool visible, int milliseconds, const QEasingCurve& curve) {
  if (visible) {
    // isHidden() tells the widget's own state: one that waits for its parent to be shown does not
    // count as hidden and is not faded in again.
    if (widget.isHidden()) fadeIn(widget, milliseconds, curve);
    return;
  }
  if (widget.isHidden()) return;
  stopKitAnimations(widget, kFadeName);
  QWidget* parent = widget.parentWidget();
  if (milliseconds > 0 && parent && widget.isVisible() && !widget.size().isEmpty()) {
    // The picture keeps the old place for the length of the fade; the widget itself is gone.
    auto* ghost = new QLabel(parent);
    ghost->setObjectName(QStringLiteral("ondaraFadingPicture"));
    // The picture lies on top of its siblings, so clicks must pass through to what is now beneath
    // it.
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Grabbed while the widget still shows, before the effect is removed and hide() is called
    // below.
    ghost->setPixmap(widget.grab());
    ghost->setGeometry(widget.geometry());
    ghost->show();
    ghost->raise();
    fadeWidget(*ghost, 0.0, milliseconds, FadeEnd::deleteLater, {}, curve);
  }
  // Removes what a stopped fade left behind, so the widget is opaque when shown again.
  widget.setGraphicsEffect(nullptr);
  widget.hide();
}

void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, int milliseconds) {
  animateGeometry(widget, from, to, milliseconds, easeOutCurve());
}

void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, int milliseconds,
                     const QEasingCurve& curve) {
  stopKitAnimations(widget, kMoveName);
  if (milliseconds <= 0 || from == to) {
    widget.setGeometry(to);
    return;
  }
  auto* animation = new QPropertyAnimation(&widget, "geometry", &widget);
  animation->setObjectName(kMoveName);
  markKitAnimation(*animation);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(curve);
  animation->setStartValue(from);
  animation->setEndValue(to);
  widget.setGeometry(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {

// The spring's position at `seconds`, from 0 at rest towards 1.
struct SpringMotion {
  // Undamped frequency in radians per second: a response of 0.5 s gives 2π / 0.5, about 12.57. The
  // three fields are initialised in this order and each later one uses those before it, so the
  // order must stay.
  double angular;
  // How fast the swing dies away, per second: the damping fraction times `angular`.
  double decay;
  // Frequency of the damped swing: at a damping fraction of 0.8 it is 0.6 of `angular`.
  double damped;

  // The limits keep the formulas finite. A fraction of at most 0.999 keeps `damped` above 0, which
  // position() and settleSeconds() divide by, so the default of 1 runs as 0.999. At least 0.05
  // keeps `decay` above 0, without which the spring would not settle.
  explicit SpringMotion(const Spring& spring)
      : angular(2 * M_PI / std::max(spring.response, 0.01)),
        decay(std::clamp(spring.dampingFraction, 0.05, 0.999) * angular),
        damped(angular * std::sqrt(1 - std::pow(decay / angular, 2))) {}
  // The sine term makes the speed 0 at the start, so the move sets off gently from rest. The
  // result can pass 1 before it settles.
  double position(double seconds) const {
    return 1 - std::exp(-decay * seconds) *
                   (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
  }
  // Past this the swing stays within 0.1 % of the end.
  double settleSeconds() const { return std::log(1000 * angular / damped) / decay; }
};

// A move whose progress follows a spring instead of an easing curve.
class SpringAnimation final : public QPropertyAnimation {
 public:
  SpringAnimation(const Spring& spring, QObject* target, const QByteArray& property,
                  QObject* parent)
      : QPropertyAnimation(target, property, parent), spring_(spring) {}

 protected:
  // With the default linear easing, `progress` is the fraction of time gone. A spring position
  // above 1 carries the value past `to`, which is the overshoot.
  QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override {
    return QPropertyAnimation::interpolated(from, to, spring_.position(progress));
  }

 private:
  Spring spring_;
};

}  // namespace

// For a response of 0.5 and a damping fraction of 0.8, `decay` is 10.05 and angular / damped is
// 1.667, so ln(1667) / 10.05 gives 0.738 s, or 738 ms.
int Spring::durationMilliseconds() const {
  return static_cast<int>(std::lround(SpringMotion(*this).settleSeconds() * 1000));
}

double Spring::position(double fraction) const {
  // At the settling time the formula may still be up to 0.1 % off; the exact 1 lands the animation
  // on its end value.
  if (fraction >= 1) return 1;
  const SpringMotion motion(*this);
  return motion.position(std::max(fraction, 0.0) * motion.settleSeconds());
}

void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, const Spring& spring) {
  stopKitAnimations(widget, kMoveName);
  const int milliseconds = animationDuration(spring.durationMilliseconds());
  if (milliseconds <= 0 || from == to) {
    widget.setGeometry(to);
    return;
  }
  auto* animation = new SpringAnimation(spring, &widget, "geometry", &widget);
  animation->setObjectName(kMoveName);
  markKitAnimation(*animation);
  animation->setDuration(milliseconds);
  animation->setStartValue(from);
  animation->setEndValue(to);
  widget.setGeometry(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void animateFixedWidth(QWidget& widget, int from, int to, const Spring& spring,
                       std::function<void()> finished) {
  // A name of its own, so a width change leaves a running fade or geometry move on the same widget
  // alone.
  stopKitAnimations(widget, QStringLiteral("ondara.fixedWidth"));
  const int milliseconds = animationDuration(spring.durationMilliseconds());
  if (milliseconds <= 0 || from == to) {
    widget.setFixedWidth(to);
    if (finished) finished();
    return;
  }
  // The animation drives the maximum width and the slot below sets the minimum to match, which
  // together hold the width fixed at each step.
  auto* animation = new SpringAnimation(spring, &widget, "maximumWidth", &widget);
  animation->setObjectName(QStringLiteral("ondara.fixedWidth"));
  markKitAnimation(*animation);
  animation->setDuration(milliseconds);
  animation->setStartValue(from);
  animation->setEndValue(to);
  QPointer<QWidget> target(&widget);
  QObject::connect(animation, &QVariantAnimation::valueChanged, &widget,
                   [target](const QVariant& value) {
                     // An overshooting spring that narrows towards 0 can give negative values,
                     // hence the lower bound.
                     if (target) target->setMinimumWidth(std::max(0, value.toInt()));
                   });
  if (finished) {
    QObject::connect(animation, &QAbstractAnimation::finished, &widget, std::move(finished));
  }
  widget.setFixedWidth(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Sizes are rounded and QRect centres are whole pixels: 100 × 50 at (0, 0) with factor 0.5 has its
// centre at (49, 24) and becomes 50 × 25 at (25, 12).
QRect scaledAboutCentre(const QRect& rect, double factor) {
  const QSize size(qRound(rect.width() * factor), qRound(rect.height() * factor));
  QRect scaled(QPoint(0, 0), size);
  scaled.moveCenter(rect.center());
  return scaled;
}

void finishAnimations(QObject& root) {
  // Collected first and held by QPointer, because the ending of one animation can delete others or
  // start new ones; those started meanwhile are not in the list.
  QList<QPointer<QAbstractAnimation>> running;
  const auto collect = [&running](QAbstractAnimation* animation) {
    if (animation->property(kKitProperty).toBool() &&
        animation->state() == QAbstractAnimation::Running) {
      running.append(animation);
    }
  };
  // findChildren() leaves out the root itself, so a root that is an animation is added here.
  if (auto* own = qobject_cast<QAbstractAnimation*>(&root)) collect(own);
  for (auto* animation : root.findChildren<QAbstractAnimation*>()) collect(animation);
  for (const auto& animation : running) {
    // Jumping to the end time, unlike stop(), sets the end value and emits finished, so hiding,
    // deleting and callbacks still happen.
    if (animation) animation->setCurrentTime(animation->totalDuration());
  }
}

namespace {

QPropertyAnimation* makeSpringAnimation(const Spring& spring, QObject* target,
                                        const QByteArray& property, QObject* parent) {
  return new SpringAnimation(spring, target, property, parent);
}

}  // namespace

void fadeIn(QWidget& widget, const Spring& spring) {
  const int milliseconds = animationDuration(spring.durationMilliseconds());
  prepareFadeIn(widget, milliseconds);
  // With a spring given, fadeAlong() does not use the curve.
  fadeAlong(widget, 1.0, milliseconds, FadeEnd::keep, {}, easeInOutCurve(), spring);
}

void fadeOut(QWidget& widget, const Spring& spring, FadeEnd end) {
  if (widget.isHidden() && end == FadeEnd::hide) {
    stopKitAnimations(widget, kFadeName);
    return;
  }
  const int milliseconds =
      widget.isVisible() ? animationDuration(spring.durationMilliseconds()) : 0;
  fadeAlong(widget, 0.0, milliseconds, end, {}, easeInOutCurve(), spring);
}

}  // namespace ondara::app
