#pragma once
// The kit's animations: fades on an opacity effect and moves of a geometry, all through one
// switch that makes each of them end at once (tests and still pictures turn them off).

#include <QEasingCurve>
#include <QRect>
#include <functional>

class QAbstractAnimation;
class QObject;
class QWidget;

namespace ondara::app {

// Whether kit animations run; while off, every one jumps to its end.
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);
// `milliseconds`, or 0 while animations are off.
int animationDuration(int milliseconds);

// Turns animations on or off for its lifetime.
class ScopedAnimations final {
 public:
  explicit ScopedAnimations(bool enabled) : previous_(animationsEnabled()) {
    setAnimationsEnabled(enabled);
  }
  ~ScopedAnimations() { setAnimationsEnabled(previous_); }
  ScopedAnimations(const ScopedAnimations&) = delete;
  ScopedAnimations& operator=(const ScopedAnimations&) = delete;

 private:
  bool previous_;
};

// The durations the screens use, in milliseconds.
namespace motion {
inline constexpr int hover = 140;
inline constexpr int stateChange = 160;
inline constexpr int toolbarReveal = 120;
inline constexpr int toast = 180;
inline constexpr int entrance = 180;
}  // namespace motion

// The platform's timing curves: ease-in-out, the cubic Bézier (0.42, 0) (0.58, 1), and
// ease-out, (0, 0) (0.58, 1).
QEasingCurve easeInOutCurve();
QEasingCurve easeOutCurve();

// What becomes of a widget once it faded out.
enum class FadeEnd { keep, hide, deleteLater };

// Fades `widget` from its present opacity to `to` along `curve` (by default the kit's ease in
// and out) on an opacity effect, which is removed once the widget is fully opaque again. A
// widget that carries another graphics effect (a hover shadow) is not faded: it takes its end
// state at once. `finished` runs at the end, also when the fade ends at once.
void fadeWidget(QWidget& widget, double to, int milliseconds, FadeEnd end = FadeEnd::keep,
                std::function<void()> finished = {}, const QEasingCurve& curve = easeInOutCurve());
// Shows `widget` and fades it in from transparent along `curve`.
void fadeIn(QWidget& widget, int milliseconds, const QEasingCurve& curve = easeInOutCurve());
// Draws a shown `widget` from transparent back to opaque (a face that just took its place).
void fadeInAgain(QWidget& widget, int milliseconds);
// Fades `widget` out along `curve`, then hides or deletes it.
void fadeOut(QWidget& widget, int milliseconds, FadeEnd end = FadeEnd::hide,
             const QEasingCurve& curve = easeInOutCurve());
// The opacity `widget` is drawn at: that of its opacity effect, else 1.
double fadeOpacity(const QWidget& widget);

// Shows or hides `widget` at once, so that layouts and readers see the new state immediately:
// a widget shown fades in, a widget hidden leaves a picture of itself over its old place that
// fades out and goes away; along `curve` (by default the kit's ease in and out).
void setVisibleFading(QWidget& widget, bool visible, int milliseconds,
                      const QEasingCurve& curve = easeInOutCurve());

// Moves `widget` from `from` to `to` (ease out, or along `curve`).
void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, int milliseconds);
void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, int milliseconds,
                     const QEasingCurve& curve);

// A damped spring released at rest: `response` is its period in seconds, `dampingFraction` below
// 1 lets it overshoot a little. It lasts until it stays within 0.1 % of its end.
struct Spring {
  double response = 0.5;
  double dampingFraction = 1;

  int durationMilliseconds() const;
  // How far it has come at `fraction` of its duration: 0 at the start, 1 at the end.
  double position(double fraction) const;
};
// Moves `widget` from `from` to `to` along `spring` (at once while animations are off).
void animateGeometry(QWidget& widget, const QRect& from, const QRect& to, const Spring& spring);
// Fades in or out as fadeIn and fadeOut do, along `spring` over its own duration.
void fadeIn(QWidget& widget, const Spring& spring);
void fadeOut(QWidget& widget, const Spring& spring, FadeEnd end = FadeEnd::hide);

// Narrows or widens `widget`, held at a fixed width, from `from` to `to` along `spring` (at once
// while animations are off); `finished` runs at the end.
void animateFixedWidth(QWidget& widget, int from, int to, const Spring& spring,
                       std::function<void()> finished = {});

// `rect` scaled by `factor` about its centre.
QRect scaledAboutCentre(const QRect& rect, double factor);

// Marks `animation` as one of the kit's, for finishAnimations().
void markKitAnimation(QAbstractAnimation& animation);
// Runs every kit animation under `root` (its own included) to its end.
void finishAnimations(QObject& root);

}  // namespace ondara::app
