#include "app/ui_kit/checked_menu_entry.hpp"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui_kit/symbols.hpp"

namespace ondara::app {

CheckedMenuEntry::CheckedMenuEntry(QAction& action, const QString& title, bool checked,
                                   QMenu& menu)
    : QWidget(&menu), action_(action), menu_(menu), title_(title), checked_(checked) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setProperty("checked", checked);
  connect(&menu, &QMenu::hovered, this, [this] { update(); });
}

QSize CheckedMenuEntry::sizeHint() const {
  const QFontMetrics metrics(font());
  return {kPadding + metrics.horizontalAdvance(title_) +
              (checked_ ? kSpacing + metrics.height() : 0) + kPadding,
          metrics.height() + 8};
}

QRect CheckedMenuEntry::titleRect() const {
  return {kPadding, 0, QFontMetrics(font()).horizontalAdvance(title_), height()};
}

QRect CheckedMenuEntry::markRect() const {
  if (!checked_) return {};
  const int size = QFontMetrics(font()).height();
  return {titleRect().right() + 1 + kSpacing, (height() - size) / 2, size, size};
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
    painter.drawPixmap(mark.topLeft(), symbolPixmap(QStringLiteral("checkmark"), mark.height(),
                                                    ink, QFont::Normal));
  }
}

void CheckedMenuEntry::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) action_.trigger();
}

}  // namespace ondara::app
