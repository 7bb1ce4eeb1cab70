#include "app/ui_kit/layout_items.hpp"

#include <QLayout>
#include <QWidget>

namespace ondara::app {

void deleteLayoutItemsLater(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    if (QLayout* child = item->layout()) deleteLayoutItemsLater(child);
    delete item;
  }
}

}  // namespace ondara::app
