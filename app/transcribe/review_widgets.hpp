#pragma once
// Small painted pieces of the review panel, the suggestion cards and the clip sheet: a block of
// wrapped text drawn from a document (plain text, struck runs by character formats), a capsule
// chip and a rounded button drawn from its colours.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/transcribe/logic/character_range.hpp"
#include "app/ui_kit/theme.hpp"

class QPainterPath;

namespace ondara::app {

// Calls `action` when it is set, through a copy of it: an action may replace the actions of the
// row that calls it, and with them the very function running.
template <typename Action, typename... Arguments>
void callAction(const Action& action, Arguments&&... arguments) {
  if (!action) return;
  const Action kept = action;
  kept(std::forward<Arguments>(arguments)...);
}

// The type of the review panel, the cards and the clip sheet: the application font at a size and
// weight.
namespace review_look {
QFont textFont(double points, QFont::Weight weight);
// A wrapping plain-text label in that font and colour.
QLabel* textLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                  QWidget* parent, bool selectable = false);
// The platform's secondary and primary label colours of the appearance shown now.
QColor secondaryText();
QColor primaryText();
}  // namespace review_look

// The red of struck suggestion text.
QColor suggestionStrikeColor();
// Platform green, blue and red of the appearance shown now.
QColor suggestionGreen();
QColor suggestionBlue();
QColor platformRed();

// `from` eased towards `to` by `progress` (0 ... 1), each channel straight; a fully clear end
// takes the other end's colour, so that a fade shows no dark fringe.
QColor blendedColor(const QColor& from, const QColor& to, double progress);

// Makes `transition` run from 0 to 1 over 0.16 s, easing in and out, repainting its parent
// widget at every step: the look change of a card's or a row's state.
void prepareStateTransition(QVariantAnimation& transition, const QString& name);

// Fills `document` with `text` in `font`; the `ranges` (sorted, not overlapping) struck through
// and bold in the strike colour; everything else in `plainColor`.
void fillStruckDocument(QTextDocument& document, const QString& text,
                        const QList<CharacterRange>& ranges, const QFont& font,
                        const QColor& plainColor);

// Empties `layout`: its widgets leave their parent at once (so no child search finds them) and
// are deleted once control returns to the event loop (one of them may be sending a signal).
void discardLayoutItems(QLayout& layout);

// Wrapped text drawn from a document, as high as its content needs at its width.
class DocumentBlock final : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentBlock(QWidget* parent = nullptr);

  QTextDocument& document() { return document_; }
  const QTextDocument& document() const { return document_; }
  // After the document changed: new height.
  void contentChanged();
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  mutable QTextDocument document_;
};

// A rounded (or capsule) button drawn from a colour set; the content is an optional symbol and
// a title (already looked up). A painter opacity below 1 dims the whole button. Only its rounded
// shape takes presses, unless its look gives it the whole rectangle.
class PaintedButton : public QAbstractButton {
  Q_OBJECT

 public:
  struct Look {
    QString systemImage;
    double symbolPoints = 11;
    QFont::Weight symbolWeight = QFont::Normal;
    double titlePoints = 11;
    int titleWeight = 600;
    int spacing = 6;
    int horizontalPadding = 12;
    int verticalPadding = 7;
    // Negative: a capsule.
    double cornerRadius = 8;
    QColor foreground;
    QColor fill;
    // A second fill colour: a gradient from leading to trailing (from the top-leading to the
    // bottom-trailing corner when diagonal).
    std::optional<QColor> fillEnd;
    bool diagonalFill = false;
    // Room kept before the content, on the leading side only (for a glyph laid over it).
    int leadingReserve = 0;
    QColor stroke;
    double opacity = 1.0;
    // Added to the red, green and blue of every colour (a lift on hover).
    double brightness = 0.0;
    // About the centre.
    double scale = 1.0;
    // Narrower than its content, the title is cut short with an ellipsis; otherwise the button
    // never gets narrower than its content.
    bool titleShrinks = false;
    // The whole rectangle takes presses, its transparent corners included.
    bool pressesWholeRectangle = false;
  };

  PaintedButton(const QString& title, Look look, QWidget* parent = nullptr);
  void setLook(Look look);
  const Look& look() const { return look_; }
  // A small turning ring in place of the symbol (work running).
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  bool isSpinning() const { return spin_->state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void followSpin();
  // The button's rounded rectangle (or capsule) in `box`, with continuous corners.
  QPainterPath shape(const QRectF& box) const;

  Look look_;
  bool busy_ = false;
  QVariantAnimation* spin_;
};

// A rounded rectangle behind its layout's content.
class RoundedBox final : public QFrame {
  Q_OBJECT

 public:
  RoundedBox(QColor fill, double radius, QWidget* parent = nullptr,
             QColor stroke = Qt::transparent);
  void setColors(QColor fill, QColor stroke = Qt::transparent);
  const QColor& fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor stroke_;
  double radius_;
};

}  // namespace ondara::app
