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

TabularDigitsLabel::TabularDigitsLabel(QWidget* parent) : TabularDigitsLabel(QString(), parent) {}

TabularDigitsLabel::TabularDigitsLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

int TabularDigitsLabel::tabularWidth(const QString& text) const {
  const QFontMetricsF metrics(font());
  double width = 0;
  for (const QChar c : text)
    width += c.isDigit() ? digitCell(metrics) : metrics.horizontalAdvance(c);
  return int(std::ceil(width));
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
  const double cell = digitCell(metrics);
  double x = (alignment() & Qt::AlignRight) ? area.right() + 1 - tabularWidth(text())
                                            : double(area.left());
  const double baseline = area.top() + (area.height() - metrics.height()) / 2.0 + metrics.ascent();
  for (const QChar c : text()) {
    const double advance = metrics.horizontalAdvance(c);
    const double width = c.isDigit() ? cell : advance;
    painter.drawText(QPointF(x + (width - advance) / 2.0, baseline), QString(c));
    x += width;
  }
}

}  // namespace ondara::app
