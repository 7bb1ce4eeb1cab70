#include "app/ui_kit/layout_items.hpp"

#include <QLayout>
#include <QWidget>

namespace ondara::app {

void deleteLayoutItemsLater(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Out of sight at once: until it goes, it would paint over what takes its place.
      widget->hide();
      widget->deleteLater();
    }
    if (QLayout* child = item->layout()) deleteLayoutItemsLater(child);
    delete item;
  }
}

}  // namespace ondara::app
