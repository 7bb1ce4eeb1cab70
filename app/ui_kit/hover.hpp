#pragma once
// The common hover reaction of clickable surfaces (a faint tint, an outline, a soft shadow,
// animated ease-out over 0.14 s) and the pointer cursors of clickable and text areas.

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/ui_kit/theme.hpp"

class QGraphicsEffect;
class QVariantAnimation;

namespace ondara::app {

struct OndaraHoverShape {
  enum class Kind { rounded, capsule, circle };
  Kind kind;
  double cornerRadius;  // rounded only

  static OndaraHoverShape rounded(double radius) { return {Kind::rounded, radius}; }
  static OndaraHoverShape capsule() { return {Kind::capsule, 0}; }
  static OndaraHoverShape circle() { return {Kind::circle, 0}; }
};

// No defaults: the caller gives all five values.
struct HoverEffectStyle {
  OndaraHoverShape shape;
  double overlayOpacity;
  double borderOpacity;
  double scale;
  double shadowOpacity;
};

// The kit controls' hover values.
HoverEffectStyle modalControlHover(double cornerRadius);

// What the effect draws at one moment: `activeness` runs from 0 (at rest) to 1 (enabled and
// hovered) through the animation.
struct HoverAppearance {
  QColor fill;    // transparent at rest
  QColor border;  // laid out at all times, transparent at rest
  double scale = 1.0;
  QColor shadow;
  double shadowRadius = 0;
  double shadowYOffset = 0;
};
HoverAppearance hoverAppearance(const HoverEffectStyle& style, ColorScheme scheme,
                                double activeness);

// Gives `target` the hover effect: an overlay child (taking no clicks) draws fill and outline, a
// graphics effect on the target draws it enlarged over its shadow (unless the target's owner set
// an effect of its own). A disabled target shows nothing. Owned by the target.
class OndaraHoverEffect final : public QObject {
  Q_OBJECT

 public:
  static OndaraHoverEffect* apply(QWidget& target, HoverEffectStyle style);

  bool isHovered() const { return hovered_; }
  double activeness() const { return activeness_; }
  const HoverEffectStyle& style() const { return style_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OndaraHoverEffect(QWidget& target, HoverEffectStyle style);
  void setHovered(bool hovered);
  void follow();
  void render();

  QWidget& target_;
  HoverEffectStyle style_;
  QWidget* overlay_;
  QVariantAnimation* animation_;
  // The enlargement and shadow, installed only while they show.
  QPointer<QGraphicsEffect> lift_;
  bool hovered_ = false;
  double activeness_ = 0;
};

// For a widget that paints its own hover: eases `amount` towards 1 (`in`) or 0 over 0.14 s,
// repainting `owner` at each step. `animation` is made at the first call, owned by `owner`.
void easeHoverAmount(QWidget& owner, QVariantAnimation*& animation, double& amount, bool in);

// A button that knows whether the pointer is over it and repaints as it enters and leaves.
class HoverTrackingButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit HoverTrackingButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

// The pointing hand over `widget`; the arrow again once the pointer leaves it.
void pointingCursor(QWidget& widget);
// The text cursor over `widget`.
void iBeamCursor(QWidget& widget);

}  // namespace ondara::app
