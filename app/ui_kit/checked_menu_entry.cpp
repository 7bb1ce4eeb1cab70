/*
 * Draws a menu row, a title with an optional check mark, as a widget that stands for a QAction in
 * a QMenu. The size hint and the title and mark rectangles use the same padding, spacing and font
 * metrics, so they must change together. A new title or checked state goes through relayOut(),
 * which has the menu measure its rows again.
 */
#include "app/ui_kit/checked_menu_entry.hpp"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/ui_kit/symbols.hpp"

namespace ondara::app {

// The action is held by reference and must outlive the entry; the menu is the entry's parent.
CheckedMenuEntry::CheckedMenuEntry(QAction& action, const QString& title, bool checked,
                                   QFont::Weight markWeight, QMenu& menu, MarkPlacement placement)
    : QWidget(&menu),
      action_(action),
      menu_(menu),
      title_(title),
      checked_(checked),
      markWeight_(markWeight),
      placement_(placement) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setProperty("checked", checked);
  // The arrow keys move the highlight without any mouse event here, so a change of the active row
  // repaints this one.
  connect(&menu, &QMenu::hovered, this, [this] { update(); });
}

void CheckedMenuEntry::setChecked(bool checked) {
  setProperty("checked", checked);
  if (checked == checked_) return;
  checked_ = checked;
  relayOut();
}

void CheckedMenuEntry::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  relayOut();
}

void CheckedMenuEntry::relayOut() {
  updateGeometry();
  update();
  // The menu sizes its rows again, at once when it is open, as it does for a changed action.
  QActionEvent changed(QEvent::ActionChanged, &action_);
  QCoreApplication::sendEvent(&menu_, &changed);
}

QSize CheckedMenuEntry::sizeHint() const {
  const QFontMetrics metrics(font());
  // A trailing mark keeps its column on every row, so the menu's width stays when it moves.
  const bool markRoom = checked_ || placement_ == MarkPlacement::trailingEnd;
  return {kPadding + metrics.horizontalAdvance(title_) +
              (markRoom ? kSpacing + metrics.height() : 0) + kPadding,
          metrics.height() + 8};
}

QRect CheckedMenuEntry::titleRect() const {
  return {kPadding, 0, QFontMetrics(font()).horizontalAdvance(title_), height()};
}

QRect CheckedMenuEntry::markRect() const {
  if (!checked_) return {};
  const int size = QFontMetrics(font()).height();
  // QRect::right() is the last pixel inside, hence the + 1. The maximum keeps a trailing mark
  // clear of the title when the row is narrower than its hint.
  const int left = placement_ == MarkPlacement::trailingEnd
                       ? std::max(titleRect().right() + 1 + kSpacing, width() - kPadding - size)
                       : titleRect().right() + 1 + kSpacing;
  return {left, (height() - size) / 2, size, size};
}

void CheckedMenuEntry::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool active = underMouse() || menu_.activeAction() == &action_;
  if (active) painter.fillRect(rect(), palette().color(QPalette::Highlight));
  const QColor ink = palette().color(active ? QPalette::HighlightedText : QPalette::WindowText);
  painter.setPen(ink);
  painter.drawText(titleRect(), Qt::AlignVCenter | Qt::AlignLeft, title_);
  if (checked_) {
    const QRect mark = markRect();
    painter.drawPixmap(mark.topLeft(),
                       symbolPixmap(markSymbol_, mark.height(), ink, markWeight_));
  }
}

void CheckedMenuEntry::setMarkSymbol(const QString& symbol) {
  // The mark's size comes from the font, not from the symbol, so a repaint is enough and the menu
  // need not measure again.
  if (symbol == markSymbol_) return;
  markSymbol_ = symbol;
  update();
}

void CheckedMenuEntry::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the row and released outside triggers nothing.
  if (rect().contains(event->position().toPoint())) action_.trigger();
}

}  // namespace ondara::app
