/*
 * Measures and draws text one character at a time, giving each digit a cell as wide as the font's
 * widest digit. The width functions and the drawing use the same cell rule, so alignment and size
 * hints match what is painted.
 */
#include "app/ui_kit/tabular_digits_label.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ondara::app {

namespace {

double digitCell(const QFontMetricsF& metrics) {
  double widest = 0;
  for (char16_t digit = u'0'; digit <= u'9'; ++digit)
    widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
  return widest;
}

}  // namespace

double tabularDigitsWidth(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  const double cell = digitCell(metrics);
  double width = 0;
  for (const QChar c : text) width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
  return width;
}

void drawTabularDigitsText(QPainter& painter, const QPointF& origin, const QString& text) {
  const QFontMetricsF metrics(painter.font());
  const double cell = digitCell(metrics);
  double x = origin.x();
  for (const QChar c : text) {
    // The digit is centred in its cell: with a cell of 8, a "1" that is 6 wide starts 1 further
    // right, and the next character still begins at 8.
    const double advance = metrics.horizontalAdvance(c);
    const double width = c.isDigit() ? cell : advance;
    painter.drawText(QPointF(x + (width - advance) / 2.0, origin.y()), QString(c));
    x += width;
  }
}

TabularDigitsLabel::TabularDigitsLabel(QWidget* parent) : TabularDigitsLabel(QString(), parent) {}

TabularDigitsLabel::TabularDigitsLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
  // paintEvent() draws the characters itself and interprets no markup.
  setTextFormat(Qt::PlainText);
}

int TabularDigitsLabel::tabularWidth(const QString& text) const {
  // Rounded up, so the label is never a fraction of a pixel too narrow.
  return int(std::ceil(tabularDigitsWidth(text, font())));
}

QSize TabularDigitsLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {tabularWidth(text()) + margins.left() + margins.right(),
          QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void TabularDigitsLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetricsF metrics(font());
  const QRect area = contentsRect();
  double x = double(area.left());
  if (alignment() & Qt::AlignRight) {
    // QRect::right() is the last pixel inside, so the edge is one further.
    x = area.right() + 1 - tabularWidth(text());
  } else if (alignment() & Qt::AlignHCenter) {
    x = area.left() + (area.width() - tabularWidth(text())) / 2.0;
  }
  // Centres the line and then goes down to the baseline: in an area 20 high, a height of 16 and an
  // ascent of 12 give 2 + 12 = 14.
  const double baseline = area.top() + (area.height() - metrics.height()) / 2.0 + metrics.ascent();
  drawTabularDigitsText(painter, QPointF(x, baseline), text());
}

}  // namespace ondara::app
