#include "app/ui_kit/look_follow.hpp"

#include <QPalette>
#include <memory>
#include <optional>
#include <utility>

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
  auto applied = std::make_shared<std::optional<QColor>>();
  followLook(widget, [&widget, color = std::move(color), applied] {
    if (*applied && widget.palette().color(QPalette::WindowText) != **applied) return;
    const QColor next = color();
    *applied = next;
    QPalette palette = widget.palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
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
