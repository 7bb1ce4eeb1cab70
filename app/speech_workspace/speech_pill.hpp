#pragma once
// The speech screen's kit pills, titled with the text of a key and named for lookup, and the
// small helpers that keep a once-built widget's colours on the present appearance.

#include <QColor>
#include <QString>
#include <functional>

#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"

class QAbstractButton;
class QFrame;
class QLabel;
class QObject;
class QPoint;
class QWidget;

namespace ondara::app {

// A kit pill of its style's look titled with the text of `key` (a text that is no key shows as it
// is), its symbol drawn at `symbolWeight`.
PillButton* namedPill(PillStyle style, const QString& key, const QString& symbol,
                      QFont::Weight symbolWeight, const QString& name, QWidget* parent);

class ProgressArc;

// The script bar's analyse and clear pills: symbol 12 semibold and title 13 bold, 7 apart, padded
// 12 by 9 on a rounded rectangle of radius 14, in `tones`.
PillLook scriptBarPillLook(PillStyle style, const PillTones& tones);
// The generate pills' look: the kit's primary pill with its symbol drawn bold. The title keeps
// the system design: the platform has no rounded design of the system font.
PillLook generatePillLook();
// A regular material's stand-in: the window backdrop nearly opaque (widgets cannot blur what lies
// behind them, a platform limit).
QColor regularMaterialFill();

// Sets `pill` loading with a small turning arc of `diameter` in its title colour in its symbol's
// place (in place of the waveform glyph), or back to its symbol.
void setLoadingWithArc(PillButton& pill, bool loading, int diameter);

// The platform's secondary label colour (the secondary style) for the present appearance.
QColor currentSecondaryText();

// Runs `apply` now and again after every change of the appearance, while `owner` lives.
void followAppearance(QObject& owner, std::function<void()> apply);
// `label`'s text in what `color` gives for the present appearance, now and after every change.
void followTextColor(QLabel& label, std::function<QColor()> color);
// A symbol mark (as symbolMark) at `weight`, tinted with what `tint` gives for the present
// appearance.
QLabel* followingSymbolMark(const QString& symbol, int size, QFont::Weight weight,
                            std::function<QColor()> tint, QWidget* parent);
// A label in the kit font (as kitTextLabel) whose colour follows the appearance.
QLabel* followingTextLabel(const QString& text, double points, QFont::Weight weight,
                           std::function<QColor()> color, QWidget* parent, bool wraps = false);
// Whether `pos` falls inside `widget`'s rectangle rounded by `radius` with continuous corners (a
// button's hit shape).
bool insideRoundedShape(const QWidget& widget, const QPoint& pos, double radius);
// Whether `pos` falls inside the capsule, or the circle, that fills `widget`.
bool insideCapsuleShape(const QWidget& widget, const QPoint& pos);
bool insideCircleShape(const QWidget& widget, const QPoint& pos);

// `base` with `amount` of `tint` laid over it, opaque.
QColor mixedColor(QColor base, const QColor& tint, double amount);

// Lets `button` take presses only inside its rectangle rounded by its look's radius (the kit's
// pill takes its whole rectangle).
void clickOnlyInsideShape(PillButton& button);
// The same for a stock button drawn as a rectangle rounded by `radius`.
void clickOnlyInsideShape(QAbstractButton& button, double radius);

// Shows or hides `widget` at once for layouts and readers; the drawing enters by moving in from
// the widget's `edge` while it fades in, and leaves the same way back (a picture of it over its
// old place), over `milliseconds`. The entrance's drawing is moved down by
// slideEntranceOffset(widget) at this moment (negative: up; 0 once it is in place).
// `none` moves nothing: the widget only fades, on the same ease-in-out curve.
enum class SlideEdge { top, bottom, none };
void setVisibleSliding(QWidget& widget, bool visible, int milliseconds, SlideEdge edge);
double slideEntranceOffset(const QWidget& widget);

}  // namespace ondara::app
