#include "app/ui_kit/look_follow.hpp"

#include <QPalette>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui_kit/theme.hpp"

namespace ondara::app {

void followLook(QObject& owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &owner,
                   std::move(apply));
}

void setLookStyleSheet(QWidget& widget, std::function<QString()> sheet) {
  auto applied = std::make_shared<std::optional<QString>>();
  followLook(widget, [&widget, sheet = std::move(sheet), applied] {
    if (*applied && widget.styleSheet() != **applied) return;
    const QString next = sheet();
    if (widget.styleSheet() != next) widget.setStyleSheet(next);
    *applied = next;
  });
}

void setLookTextColor(QWidget& widget, std::function<QColor()> color) {
  // Every colour set so far: a style sheet restyled on an ancestor puts back the palette the widget
  // was first polished with, one of these, which is no colour of the owner's own.
  auto applied = std::make_shared<std::vector<QColor>>();
  followLook(widget, [&widget, color = std::move(color), applied] {
    const QColor shown = widget.palette().color(QPalette::WindowText);
    if (!applied->empty() && std::find(applied->begin(), applied->end(), shown) == applied->end()) {
      return;
    }
    const QColor next = color();
    if (std::find(applied->begin(), applied->end(), next) == applied->end())
      applied->push_back(next);
    QPalette palette = widget.palette();
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(role, next);
    }
    widget.setPalette(palette);
  });
}

void repaintOnLookChange(QWidget& widget) {
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget,
                   [&widget] { widget.update(); });
}

}  // namespace ondara::app
