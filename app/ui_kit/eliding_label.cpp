#include "app/ui_kit/eliding_label.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setText(text);
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  update();
}

QRect ElidingLabel::textArea() const {
  const int inset = margin();
  return contentsRect().adjusted(inset, inset, -inset, -inset);
}

QString ElidingLabel::shownText() const {
  const int room = std::max(0, textArea().width());
  const QFontMetrics metrics = fontMetrics();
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

void ElidingLabel::paintEvent(QPaintEvent* event) {
  // A whole text draws as any label's does, with its selection.
  if (!pixmap().isNull() || !isElided()) return QLabel::paintEvent(event);
  QPainter painter(this);
  drawFrame(&painter);
  QStyleOption option;
  option.initFrom(this);
  const int flags =
      QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine;
  style()->drawItemText(&painter, textArea(), flags, option.palette, isEnabled(), shownText(),
                        foregroundRole());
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
