#pragma once
// The painted buttons of the voice screens: a symbol and/or a text on a filled, outlined shape
// (circle, capsule or rounded rectangle), with the kit's hover effect and the pointing hand.
// Every look is set from outside; the button keeps no data besides it.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <functional>

class QPainterPath;
class QTimer;
class QVariantAnimation;

#include "app/ui_kit/hover.hpp"

namespace ondara::app {

struct SymbolButtonLook {
  QString symbol;
  QString text;
  // What assistive technology reads; empty: the text (a button of a symbol alone should set it).
  QString accessibleName;
  QColor foreground;
  QColor fill;
  QColor outline;  // transparent: none
  // A second fill colour: the fill runs from `fill` at the leading edge to this at the trailing
  // one. Invalid: a plain fill.
  QColor fillEnd;
  // The symbol after the text at the trailing edge, the text from the leading one (menus). The
  // symbol, leading or trailing, is in `symbolColor` (invalid: the foreground).
  bool symbolTrailing = false;
  QColor symbolColor;
  // A status dot of `dotDiameter` before the text, in its own colour. Invalid: none.
  QColor dotColor;
  int dotDiameter = 7;
  // The fill and outline with the pointer on the button, eased to over 0.14 s. Invalid: the
  // resting ones stay.
  QColor hoverFill;
  QColor hoverOutline;
  // A small turning progress arc in the foreground colour in place of the symbol (busy).
  bool spinning = false;
  // The outline drawn as a 1.5-point dashed line (7 on, 6 off).
  bool dashedOutline = false;
  // The width of a solid outline.
  double outlineWidth = 1.0;
  OndaraHoverShape shape = OndaraHoverShape::rounded(10);
  double fontPoints = 12;
  QFont::Weight weight = QFont::Bold;
  double symbolPoints = 12;
  // The symbol's square at `symbolPoints` itself, as a menu label beside the button draws its
  // symbol; otherwise at 1.2 times it.
  bool symbolAtPointSize = false;
  QFont::Weight symbolWeight = QFont::Normal;
  int horizontalInset = 12;
  int verticalInset = 8;
  int spacing = 8;
  // A fixed square (circle buttons); 0 sizes to the content.
  int fixedSide = 0;
  int minimumWidth = 0;
  int minimumHeight = 0;
  // Room above and below the painted surface inside the button.
  int surfaceMargin = 0;
  // Presses count anywhere in the button; otherwise only inside its painted shape.
  bool pressesWholeRect = false;
  double opacity = 1.0;
  // A text wider than its room first shrinks, down to this share of its size, then is cut.
  double minimumScale = 1.0;
};

class SymbolButton : public QAbstractButton {
  Q_OBJECT

 public:
  SymbolButton(SymbolButtonLook look, std::function<void()> action, QWidget* parent = nullptr,
               std::optional<HoverEffectStyle> hover = std::nullopt);

  const SymbolButtonLook& look() const { return look_; }
  void setLook(SymbolButtonLook look);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The side in pixels of the square the symbol is drawn in; 0 without a symbol.
  int symbolSide() const;

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The shown text and the accessible name, from the look.
  void applyTexts();
  // Runs the spinner's turn while the look asks for it.
  void syncSpinner();
  // The painted surface: the look's shape filling `area`.
  QPainterPath surfacePath(const QRectF& area) const;

  SymbolButtonLook look_;
  // Eases the hover colours in and out.
  void easeHover(bool in);

  QTimer* spin_ = nullptr;
  QVariantAnimation* hoverEase_ = nullptr;
  double hoverAmount_ = 0;
  int spinAngle_ = 0;
};

// Circle buttons of the voice cards: 28 points, an 11-point symbol at `weight` on `fill`.
SymbolButtonLook circleSymbolLook(const QString& symbol, QFont::Weight weight,
                                  const QColor& foreground, const QColor& fill, int side = 28);
HoverEffectStyle circleHover();

}  // namespace ondara::app
