#pragma once
// The shared colours and surfaces: the adaptive foreground colour and the kit's tones, the
// window backdrop, the outlined panel and the modal card. Every colour depends on the colour
// scheme (light, or anything else).

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui_kit/theme.hpp"

class QPainter;
class QPainterPath;

namespace ondara::app {

// White in the dark scheme, black in the light one.
QColor adaptiveForegroundColor(ColorScheme scheme);
// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// `color` with its opacity set to `alpha`.
QColor withAlpha(QColor color, double alpha);

// The system font of `base` at the design size `points` (logical pixels, see designPixelSize)
// and `weight`.
QFont kitFont(QFont base, double points, QFont::Weight weight = QFont::DemiBold);
// A label that shows `text` as it is, never as markup.
QLabel* plainTextLabel(const QString& text, QWidget* parent, bool wraps = true);
// The same in the kit font at `points` and `weight`, in `color`, by default on one line.
QLabel* kitTextLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                     QWidget* parent, bool wraps = false);
// Gives a one-line label of a column of labels `width`, or the width of its text where that is
// more.
void setLabelColumnWidth(QLabel& label, int width);
// `label`'s text in `color`.
void setTextColor(QLabel& label, const QColor& color);
// `color` as a style-sheet colour ("rgba(r, g, b, a)").
QString styleSheetColor(const QColor& color);
// The text colour a style-sheet rule that sets a background carries with it: the window text of
// the palette. A widget with a style sheet of its own otherwise draws its text in whatever the
// style sheet resolves, which need not suit the background.
inline constexpr char kStyleSheetTextColor[] = "color: palette(window-text);";
// Gives `widget` the style sheet `rules` with its "%1" as the strong text tone of the present
// scheme, again at every scheme change (a style sheet otherwise draws in the application's
// palette, not the window's).
void setStrongTextStyleSheet(QWidget& widget, const QString& rules);
// The same with "%1" as the colour `tone` gives for the present scheme.
void setToneStyleSheet(QWidget& widget, const QString& rules, QColor (*tone)(ColorScheme));

// The tones every control of the kit uses.
namespace tones {
// Black at `lightOpacity` in the light scheme, the adaptive foreground at `darkOpacity` otherwise.
QColor ink(ColorScheme scheme, double lightOpacity, double darkOpacity);
QColor strongText(ColorScheme scheme);
QColor mutedText(ColorScheme scheme);
// The platform's label colour: the text colour of a control that sets none.
QColor labelText(ColorScheme scheme);
// The platform's secondary label colour (the secondary style).
QColor secondaryText(ColorScheme scheme);
QColor hairline(ColorScheme scheme);
QColor hoverFill(ColorScheme scheme);
QColor restFill(ColorScheme scheme);
QColor shadow(ColorScheme scheme);
}  // namespace tones

// The adaptive foreground colour at `opacity`, and the strong and muted text tones, of the
// scheme the window shows now (currentColorScheme()).
QColor currentInk(double opacity = 1);
QColor currentStrongText();
QColor currentMutedText();

QColor panelHighlightColor(ColorScheme scheme);
QColor panelShadeColor(ColorScheme scheme);
// The backdrop of the window.
QColor backdropColor(ColorScheme scheme);

// The tones a rule is drawn in, each in the scheme shown when the rule is made.
enum class RuleTone {
  // The hairline tone, one pixel filled.
  hairline,
  // The adaptive foreground at 6 %, one pixel filled.
  faintInk,
  // The palette's window text, a one-pixel line the style draws.
  windowText,
  // Mid grey at 15 %, a line the style draws in the middle of its own three-pixel band.
  neutralGrey,
};

// A one-pixel rule in the hairline tone of the look shown, set again at each change.
QFrame* hairlineRule(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);
// A horizontal rule in `tone`, named `objectName` when one is given.
QFrame* hairlineRule(QWidget* parent, RuleTone tone, const QString& objectName = {});

// The look of one panel: fill (absent: the default fill), outline strength relative to the
// hairline, shadow (absent opacity: the shadow tone). No defaults: the caller gives all six.
struct PanelStyle {
  double cornerRadius;
  std::optional<QColor> fill;
  double strokeOpacity;
  std::optional<double> shadowOpacity;
  double shadowRadius;
  double shadowYOffset;
};

struct PanelColors {
  QColor fill;
  QColor stroke;
  QColor shadow;
};
PanelColors panelColors(const PanelStyle& style, ColorScheme scheme);

// A rounded rectangle with continuous corners: each corner leaves its edges 1.6 × `radius`
// before the corner along a curvature-continuous curve around a circular arc of `radius`. Where
// the two curves of a side do not fit, they give up their smoothing down to plain arcs, so a
// radius of half the shorter side (or more) gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// Whether the pixel at `pos` lies inside the continuous rounded rectangle of `radius` filling
// `rect`: the press area of a rounded control.
bool insideContinuousRoundedRect(const QRectF& rect, double radius, const QPoint& pos);
// A capsule filling `rect`: its ends are half circles of half the shorter side.
QPainterPath capsulePath(const QRectF& rect);
// The circle inscribed in `rect`, centred.
QPainterPath circlePath(const QRectF& rect);

// A rounded rectangle of `radius` inside `rect` (half a pixel in, so a 1-point outline is
// sharp) with continuous corners, filled and stroked; the one drawing of every rounded surface
// of the kit.
void paintRoundedSurface(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                         const QColor& stroke);

// The surface of `panel` in a childless widget stacked just under the panel in its parent, at
// its geometry and visibility, and casting the drop shadow. The shadow is the surface's alone:
// the panel's content casts none, and repaints of the content leave the shadow's source as it
// is. The panel itself draws no surface. Goes with the panel.
class PanelSurfaceBacking final : public QWidget {
  Q_OBJECT

 public:
  // The surface drawn by `paint`; its shadow (setShadow) is a live drop shadow.
  PanelSurfaceBacking(QWidget& panel, std::function<void(QPainter&, const QRect&)> paint);
  // The rounded surface of `style` (read again at every appearance change), its outline the ink
  // at the style's stroke opacity, and its soft shadow, drawn once per size and look and kept in
  // the room around the panel: a repaint of the panel's content only copies them.
  PanelSurfaceBacking(QWidget& panel, std::function<PanelStyle()> style);

  // No shadow where `color` is clear or `radius` is 0.
  void setShadow(const QColor& color, double radius, double yOffset);
  // The room the drawn shadow of a style's surface takes around the panel (none for `paint`).
  QMargins shadowMargins() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void paintStyle(QPainter& painter);

  QWidget& panel_;
  std::function<void(QPainter&, const QRect&)> paint_;
  std::function<PanelStyle()> styleOfAppearance_;
  std::optional<PanelStyle> style_;
  QPixmap drawn_;
  QString drawnKey_;
};

// The window backdrop: one opaque colour filling the widget.
class AppShellBackdrop final : public QWidget {
  Q_OBJECT

 public:
  explicit AppShellBackdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A floating, lightly outlined panel around its layout's content.
class AppShellPanel : public QFrame {
  Q_OBJECT

 public:
  explicit AppShellPanel(PanelStyle style, QWidget* parent = nullptr);
  // A style that depends on the appearance: `style` is read again at every appearance change.
  explicit AppShellPanel(std::function<PanelStyle()> style, QWidget* parent = nullptr);

  const PanelStyle& style() const { return style_; }
  void setPanelStyle(PanelStyle style);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();

  PanelStyle style_;
  std::function<PanelStyle()> styleOfAppearance_;
};

// The card of a modal surface: at most maxWidth × maxHeight, the content top-leading, radius
// 20, an outline and a soft shadow. The content goes into layout().
class AppModalCard final : public QFrame {
  Q_OBJECT

 public:
  AppModalCard(int maxWidth, int maxHeight, QWidget* parent = nullptr);

  static QColor cardFill(ColorScheme scheme);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();
};

}  // namespace ondara::app
