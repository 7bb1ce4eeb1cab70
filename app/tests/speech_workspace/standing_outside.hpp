#pragma once
// The shown widgets of a page that reach above or below the screen holding it.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ondara::app::test {

// The shown widgets of `page` that reach above or below `screen`, by name and place.
inline QStringList standingOutside(const QWidget& screen, const QWidget& page) {
  QStringList outside;
  for (const QWidget* widget : page.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&screen)) continue;
    const int top = widget->mapTo(&screen, QPoint(0, 0)).y();
    if (top < 0 || top + widget->height() > screen.height()) {
      const QString name = widget->objectName().isEmpty()
                               ? QString::fromLatin1(widget->metaObject()->className())
                               : widget->objectName();
      outside << QStringLiteral("%1 %2..%3").arg(name).arg(top).arg(top + widget->height());
    }
  }
  return outside;
}

}  // namespace ondara::app::test
