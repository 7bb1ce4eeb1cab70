/*
 * Works out, at the moment of asking, how much of a label's text fits and in which font, while
 * QLabel keeps the whole text. A one-line text may first shrink and is then cut by the font
 * metrics; a text over several lines is cut by textLimitedToLines, which the notice banner uses as
 * well. Painting, tooltip and isElided all go through shownText, so they agree on what is cut.
 * Nothing is cached, so a change of width, font or text needs no bookkeeping.
 */
#include "app/ui_kit/eliding_label.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setText(text);
}

void ElidingLabel::setMaximumLineCount(int lines) {
  // Zero and negative limits count as one line.
  lines = std::max(1, lines);
  if (lines == lines_) return;
  lines_ = lines;
  setWordWrap(lines_ > 1);
  updateGeometry();
  update();
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  update();
}

void ElidingLabel::setMinimumScale(double scale) {
  scale = std::clamp(scale, 0.1, 1.0);
  if (scale == minimumScale_) return;
  minimumScale_ = scale;
  update();
}

// For one line, the font size is scaled by room / natural width. A text 110 wide in a room of 100,
// at 11 points with a smallest scale of 0.8, starts at 0.909 × 11 = 10 points; if that is still
// too wide it goes down by 0.11 at a time, at most to 8.8.
QFont ElidingLabel::shownFont() const {
  if (lines_ > 1 || minimumScale_ >= 1) return font();
  const double room = std::max(0, textArea().width());
  const double natural = QFontMetricsF(font()).horizontalAdvance(text());
  if (natural <= room || natural <= 0) return font();
  // Fractional sizes, never below the smallest scale: in whole pixels a small font would not
  // shrink at all (11 × 0.92 rounds back to 11).
  const double scale = std::max(minimumScale_, room / natural);
  QFont shrunk = font();
  const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
  // A font set in pixels reports no point size, so it is converted: 16 pixels at 96 dpi are 12
  // points.
  const double points =
      shrunk.pixelSize() > 0 ? shrunk.pixelSize() * 72.0 / dpi : shrunk.pointSizeF();
  if (points <= 0) return shrunk;
  const double smallest = points * minimumScale_;
  // Metrics do not scale exactly: a hundredth smaller while the text is still too wide.
  for (double size = points * scale;; size = std::max(smallest, size - points / 100)) {
    shrunk.setPointSizeF(size);
    // The size falls at every turn and is held at the smallest, so the loop ends. At the smallest
    // size the text may still be too wide, and shownText then cuts it.
    if (size <= smallest || QFontMetricsF(shrunk, this).horizontalAdvance(text()) <= room) break;
  }
  return shrunk;
}

QRect ElidingLabel::textArea() const {
  const int inset = margin();
  return contentsRect().adjusted(inset, inset, -inset, -inset);
}

QString ElidingLabel::shownText() const {
  const int room = std::max(0, textArea().width());
  // Wrapped text keeps the label's own font. A width of at least 1 is passed on even when the
  // margins leave no room.
  if (lines_ > 1) return textLimitedToLines(text(), font(), std::max(1, room), lines_);
  const QFontMetrics metrics(shownFont());
  if (metrics.horizontalAdvance(text()) <= room) return text();
  // The cut is measured in fractions of a pixel, the drawn width in whole ones: narrower until
  // the whole pixels fit too.
  QString shown = metrics.elidedText(text(), mode_, room);
  for (int narrower = room - 1; narrower > 0 && metrics.horizontalAdvance(shown) > room; --narrower)
    shown = metrics.elidedText(text(), mode_, narrower);
  return shown;
}

bool ElidingLabel::isElided() const { return shownText() != text(); }

QString ElidingLabel::effectiveToolTip() const {
  if (!toolTip().isEmpty()) return toolTip();
  return isElided() ? text() : QString();
}

QSize ElidingLabel::minimumSizeHint() const {
  const int inset = 2 * margin();
  const QMargins frame = contentsMargins();
  const QSize ellipsis = fontMetrics().size(Qt::TextSingleLine, QStringLiteral("…"));
  return QSize(ellipsis.width() + inset + frame.left() + frame.right(),
               ellipsis.height() + inset + frame.top() + frame.bottom());
}

int ElidingLabel::heightForWidth(int width) const {
  if (lines_ == 1) return QLabel::heightForWidth(width);
  const QMargins frame = contentsMargins();
  const int inset = 2 * margin();
  const int room = std::max(1, width - frame.left() - frame.right() - inset);
  // Measures the shortened text, so the height covers the lines drawn and not the hidden rest.
  const QRect lines =
      fontMetrics().boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), Qt::TextWordWrap,
                                 textLimitedToLines(text(), font(), room, lines_));
  return lines.height() + inset + frame.top() + frame.bottom();
}

QSize ElidingLabel::sizeHint() const {
  const QSize hint = QLabel::sizeHint();
  if (lines_ == 1) return hint;
  return {hint.width(), heightForWidth(hint.width())};
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  // A whole text draws as any label's does, with its selection.
  const QFont drawn = shownFont();
  // Pixmaps and texts that fit unshrunk are left to QLabel; below, the cut or shrunk text is drawn
  // by hand with the frame, alignment and palette a label has.
  if (!pixmap().isNull() || (!isElided() && drawn == font())) return QLabel::paintEvent(event);
  QPainter painter(this);
  drawFrame(&painter);
  painter.setFont(drawn);
  QStyleOption option;
  option.initFrom(this);
  const int flags = QStyle::visualAlignment(layoutDirection(), alignment()) |
                    (lines_ > 1 ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine));
  style()->drawItemText(&painter, textArea(), flags, option.palette, isEnabled(), shownText(),
                        foregroundRole());
}

QString textLimitedToLines(const QString& text, const QFont& font, int width, int maxLines) {
  const auto lineCount = [&](const QString& candidate) {
    QTextLayout layout(candidate, font);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++count;
    }
    layout.endLayout();
    return count;
  };
  if (lineCount(text) <= maxLines) return text;
  // The longest prefix that fits with the ellipsis.
  qsizetype low = 0;
  qsizetype high = text.size();
  while (low < high) {
    // Rounded up so that the search moves on: with low 4 and high 5 it tries 5, while rounding
    // down would try 4 for ever. If no prefix fits, low stays 0 and only the ellipsis is returned.
    const qsizetype middle = (low + high + 1) / 2;
    if (lineCount(text.left(middle).trimmed() + QChar(0x2026)) <= maxLines) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.left(low).trimmed() + QChar(0x2026);
}

bool answerElidedToolTip(QWidget& widget, QEvent* event, bool elided, const QString& whole) {
  if (event->type() != QEvent::ToolTip || !widget.toolTip().isEmpty()) return false;
  auto* help = static_cast<QHelpEvent*>(event);
  if (elided) {
    QToolTip::showText(help->globalPos(), whole, &widget);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

bool ElidingLabel::event(QEvent* event) {
  // The text is measured only for tooltip requests, as event() sees every event of the label.
  return answerElidedToolTip(*this, event, event->type() == QEvent::ToolTip && isElided(),
                             text()) ||
         QLabel::event(event);
}

ElidingLabel* kitElidingLabel(const QString& text, double points, QFont::Weight weight,
                              const QColor& color, QWidget* parent) {
  auto* label = new ElidingLabel(text, parent);
  label->setFont(kitFont(label->font(), points, weight));
  setTextColor(*label, color);
  return label;
}

}  // namespace ondara::app
