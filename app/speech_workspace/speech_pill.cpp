/*
 * Holds what the speech views share: labels that follow the appearance, hit tests for rounded
 * shapes, pill looks, sliding in and out, and a loading arc for pills. A slide runs from
 * setVisibleSliding through runSlide to a SlideEffect, carried by the widget itself on entering
 * and by a picture of it on leaving. The helper objects are children of the button or arc they
 * serve, and the appearance connections use the coloured object as their context, so both end with
 * it.
 */
#include "app/speech_workspace/speech_pill.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <cmath>
#include <memory>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Draws its widget moved towards its edge by the part of its height still to come and at the
// opacity of the part come, clipped to the widget: progress 0 is beyond the edge and clear, 1 in
// place.
class SlideEffect final : public QGraphicsEffect {
 public:
  SlideEffect(SlideEdge edge, QObject* parent) : QGraphicsEffect(parent), edge_(edge) {}

  void setProgress(double progress) {
    progress_ = progress;
    update();
  }
  // Positive is downwards. For a widget 200 high at progress 0.25, the bottom edge gives 0.75 ×
  // 200 = 150 and the opposite one -150; at progress 1 both give 0.
  double offset() const {
    if (edge_ == SlideEdge::none) return 0;
    const double away = (1 - progress_) * sourceBoundingRect().height();
    return edge_ == SlideEdge::bottom ? away : -away;
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint at;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
    painter->save();
    // The clip is set before the shifted picture is drawn, or the picture would spill over
    // whatever lies past the widget's edge.
    painter->setClipRect(sourceBoundingRect(Qt::LogicalCoordinates));
    // Multiplied, so an opacity already set on the painter still counts.
    painter->setOpacity(painter->opacity() * progress_);
    painter->drawPixmap(at + QPoint(0, static_cast<int>(std::round(offset()))), picture);
    painter->restore();
  }

 private:
  SlideEdge edge_;
  double progress_ = 0;
};

constexpr char kSlideName[] = "speechSlide";

// Keeps a pill's loading arc centred where the pill puts its loading glyph.
class LoadingArcPlacement final : public QObject {
 public:
  LoadingArcPlacement(PillButton& pill, ProgressArc& arc) : QObject(&arc), pill_(pill), arc_(arc) {
    pill.installEventFilter(this);
  }
  void place() {
    const QRect room = pill_.loadingGlyph()->geometry();
    QRect square(QPoint(0, 0), arc_.sizeHint());
    square.moveCenter(room.center());
    arc_.setGeometry(square);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &pill_ && event->type() == QEvent::Resize) place();
    return false;
  }

 private:
  PillButton& pill_;
  ProgressArc& arc_;
};

// Swallows presses that fall outside a button's rounded rectangle of the radius `radius` gives.
class RoundedHitFilter final : public QObject {
 public:
  RoundedHitFilter(QAbstractButton& button, std::function<double()> radius)
      : QObject(&button), button_(button), radius_(std::move(radius)) {
    button.installEventFilter(this);
  }

 protected:
  // Returning true stops the event, so the button never goes down and no click follows. A quick
  // second press arrives as a double click, hence both types. The radius is asked for at each
  // press.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &button_) return false;
    if (event->type() != QEvent::MouseButtonPress &&
        event->type() != QEvent::MouseButtonDblClick) {
      return false;
    }
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    return !insideRoundedShape(button_, at, radius_());
  }

 private:
  QAbstractButton& button_;
  std::function<double()> radius_;
};

// Runs the effect on `widget` from `from` to `to`; `finished` runs at the end.
void runSlide(QWidget& widget, SlideEdge edge, double from, double to, int milliseconds,
              std::function<void()> finished) {
  // The widget owns the effect and the effect owns the animation. Removing the effect from the
  // widget therefore deletes the animation too, and `finished` does not run for a slide cut short.
  auto* effect = new SlideEffect(edge, &widget);
  effect->setProgress(from);
  widget.setGraphicsEffect(effect);
  auto* animation = new QVariantAnimation(effect);
  animation->setObjectName(QString::fromLatin1(kSlideName));
  markKitAnimation(*animation);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(easeInOutCurve());
  animation->setStartValue(from);
  animation->setEndValue(to);
  QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                   [effect](const QVariant& value) { effect->setProgress(value.toDouble()); });
  QObject::connect(animation, &QVariantAnimation::finished, &widget, std::move(finished));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

PillButton* namedPill(PillStyle style, const QString& key, const QString& symbol,
                      QFont::Weight symbolWeight, const QString& name, QWidget* parent) {
  PillLook look = pillLook(style);
  look.symbolWeight = symbolWeight;
  auto* result = new PillButton(style, look, key, symbol, parent);
  result->setObjectName(name);
  return result;
}

void followAppearance(QObject& owner, std::function<void()> apply) {
  // Runs once right away, before `apply` is moved into the connection. It may hold a reference to
  // `owner`, because the connection ends when `owner` is destroyed.
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &owner,
                   std::move(apply));
}

void followTextColor(QLabel& label, std::function<QColor()> color) {
  followAppearance(label, [&label, color = std::move(color)] { setTextColor(label, color()); });
}

QLabel* followingSymbolMark(const QString& symbol, int size, QFont::Weight weight,
                            std::function<QColor()> tint, QWidget* parent) {
  QLabel* mark = symbolMark(symbol, size, tint(), weight, parent);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, mark,
                   [mark, symbol, size, weight, tint = std::move(tint)] {
                     // The tint is baked into the pixmap, so a new colour needs a new pixmap.
                     mark->setPixmap(symbolPixmap(symbol, size, tint(), weight));
                   });
  return mark;
}

QLabel* followingTextLabel(const QString& text, double points, QFont::Weight weight,
                           std::function<QColor()> color, QWidget* parent, bool wraps) {
  QLabel* label = kitTextLabel(text, points, weight, color(), parent, wraps);
  followTextColor(*label, std::move(color));
  return label;
}

// Tests the centre of the pixel, which treats opposite edges alike: in a widget 100 wide, pixels 0
// and 99 are tested at 0.5 and 99.5.
bool insideRoundedShape(const QWidget& widget, const QPoint& pos, double radius) {
  return continuousRoundedRect(QRectF(widget.rect()), radius)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

bool insideCapsuleShape(const QWidget& widget, const QPoint& pos) {
  return capsulePath(QRectF(widget.rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

bool insideCircleShape(const QWidget& widget, const QPoint& pos) {
  return circlePath(QRectF(widget.rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// Goes from `base` at 0 to `tint` at 1: red 0.2 mixed with 1.0 by 0.25 gives 0.2 × 0.75 + 0.25 =
// 0.4. The result is opaque whatever alpha `base` had, as setRgbF sets alpha to 1 by default.
QColor mixedColor(QColor base, const QColor& tint, double amount) {
  base.setRgbF(base.redF() * (1 - amount) + tint.redF() * amount,
               base.greenF() * (1 - amount) + tint.greenF() * amount,
               base.blueF() * (1 - amount) + tint.blueF() * amount);
  return base;
}

void setVisibleSliding(QWidget& widget, bool visible, int milliseconds, SlideEdge edge) {
  // Compares with the widget's own flag, so a repeated call with the same state leaves a running
  // slide alone.
  if (visible == !widget.isHidden()) return;
  auto* running = dynamic_cast<SlideEffect*>(widget.graphicsEffect());
  // Ends an entrance under way. Just a SlideEffect is removed; an effect set by other code stays.
  if (running) widget.setGraphicsEffect(nullptr);
  if (visible) {
    widget.show();
    // A widget holds one graphics effect, and setting another deletes the first, so with a foreign
    // effect in place the widget appears without sliding.
    if (milliseconds <= 0 || widget.graphicsEffect()) return;
    QPointer<QWidget> target(&widget);
    runSlide(widget, edge, 0, 1, milliseconds, [target] {
      if (target && dynamic_cast<SlideEffect*>(target->graphicsEffect())) {
        // Once in place, the widget goes back to being drawn directly instead of through the
        // effect's pixmap.
        target->setGraphicsEffect(nullptr);
      }
    });
    return;
  }
  QWidget* parent = widget.parentWidget();
  // A picture needs a parent to lie in and a widget that is really on screen with some size;
  // otherwise the widget just hides.
  if (milliseconds > 0 && parent && widget.isVisible() && !widget.size().isEmpty() &&
      !widget.graphicsEffect()) {
    // The picture leaves from the old place; the widget itself is gone.
    auto* ghost = new QLabel(parent);
    ghost->setObjectName(QStringLiteral("speechSlidingPicture"));
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Grabbed after any entrance effect is gone and before the widget hides, so the picture starts
    // whole and at full opacity.
    ghost->setPixmap(widget.grab());
    ghost->setGeometry(widget.geometry());
    ghost->show();
    ghost->raise();
    // Deleted later rather than here, because the signal comes from an animation the picture
    // itself owns.
    runSlide(*ghost, edge, 1, 0, milliseconds, [ghost] { ghost->deleteLater(); });
  }
  // Hides at once, not when the slide ends, so the next call sees the right state and a layout can
  // already reuse the room.
  widget.hide();
}

double slideEntranceOffset(const QWidget& widget) {
  const auto* effect = dynamic_cast<const SlideEffect*>(widget.graphicsEffect());
  return effect ? effect->offset() : 0;
}

void clickOnlyInsideShape(PillButton& button) {
  // Reads the radius from the look at each press, so a later change of look counts too.
  new RoundedHitFilter(button, [&button] { return button.look().radius; });
}

void clickOnlyInsideShape(QAbstractButton& button, double radius) {
  new RoundedHitFilter(button, [radius] { return radius; });
}

PillLook generatePillLook() {
  PillLook look = pillLook(PillStyle::primary);
  look.symbolWeight = QFont::Bold;
  return look;
}

QColor currentSecondaryText() { return tones::secondaryText(currentColorScheme()); }

QColor regularMaterialFill() { return withAlpha(backdropColor(currentColorScheme()), 0.94); }

PillLook scriptBarPillLook(PillStyle style, const PillTones& tones) {
  PillLook look = pillLook(style);
  // The hover shape below repeats this radius. The measures match those SpeechInstructionsToggle
  // draws by hand: 12 at the sides, 9 above and below, a gap of 7 and a symbol of 12.
  look.radius = 14;
  look.horizontalPadding = 12;
  look.verticalPadding = 9;
  look.spacing = 7;
  look.textPoints = 13;
  look.weight = QFont::Bold;
  look.symbolSize = 12;
  look.symbolWeight = QFont::DemiBold;
  look.hover.shape = OndaraHoverShape::rounded(14);
  look.tones = tones;
  return look;
}

void setLoadingWithArc(PillButton& pill, bool loading, int diameter) {
  auto* arc = pill.findChild<ProgressArc*>(QStringLiteral("pillLoadingArc"));
  // The arc is made at the first loading and found again by name afterwards, so `diameter` matters
  // only on that first call. A pill that never loads gets no arc.
  if (!arc && loading) {
    arc = new ProgressArc(diameter, QColor(), &pill);
    arc->setObjectName(QStringLiteral("pillLoadingArc"));
    arc->setAttribute(Qt::WA_TransparentForMouseEvents);
    new LoadingArcPlacement(pill, *arc);
  }
  pill.setLoading(loading);
  // The glyph only keeps the room; the arc turns in it.
  pill.loadingGlyph()->hide();
  if (!arc) return;
  // The arc is created with an invalid colour and gets its real one here, after setLoading, so
  // that it matches the text colour the pill reports in its new state.
  arc->setTint(pill.colors().text);
  if (auto* placement = arc->findChild<LoadingArcPlacement*>()) placement->place();
  arc->setVisible(loading);
}

}  // namespace ondara::app
