#pragma once
// The voice conversion screen's shared pieces: its texts, its rounded panel (a plain fill, or a
// gradient from the top-leading corner), the chip look and painted label pictures.

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

#include "app/voice_common/symbol_button.hpp"

class QLabel;
class QPainter;

namespace ondara::app {

QLabel* swapText(const QString& value, double points, QFont::Weight weight, const QColor& color,
                 QWidget* parent, const QString& name = {});

// A rounded panel painted with a fill and an outline.
class SwapPanel final : public QFrame {
 public:
  // With a valid `fillEnd` the fill runs from `fill` at the top-leading corner to it at the
  // bottom-trailing one.
  SwapPanel(double radius, QColor fill, QColor stroke, QWidget* parent, QColor fillEnd = {});
  void setColors(QColor fill, QColor stroke);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
  QColor fill_;
  QColor stroke_;
  QColor fillEnd_;
};

// A chip's look: neutral (ink) or on the accent, 8-point continuous corners.
SymbolButtonLook swapChipLook(const QString& symbol, const QString& title, bool accentChip);

// Sets `label`'s picture to what `draw` paints on a transparent canvas of the label's size.
void paintSwapPicture(QLabel& label, const std::function<void(QPainter&)>& draw);

}  // namespace ondara::app
