#pragma once
// A one-line label whose digits are drawn in cells of one width, so a number that counts or a
// column of numbers does not shift: the platform's font has no tabular-figures switch in this
// Qt, so each digit is centred in the widest digit's advance.

#include <QLabel>

class QPainter;

namespace ondara::app {

// The width `text` takes in `font` with its digits in equal cells.
double tabularDigitsWidth(const QString& text, const QFont& font);
// Draws `text` on one line in the painter's font and pen, digits in equal cells, the baseline
// starting at `origin`.
void drawTabularDigitsText(QPainter& painter, const QPointF& origin, const QString& text);

class TabularDigitsLabel final : public QLabel {
 public:
  explicit TabularDigitsLabel(QWidget* parent);
  TabularDigitsLabel(const QString& text, QWidget* parent);

  // The width `text` takes in the label's font with its digits in equal cells.
  int tabularWidth(const QString& text) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ondara::app
