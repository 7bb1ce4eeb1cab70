/*
 * Keeps a button's accessible value in a dynamic property and serves it through a custom
 * accessibility interface. setAccessibleValue() installs the factory, writes the property,
 * discards a cached interface of another kind and announces the change. The factory builds the
 * custom interface just for buttons that carry the property, and that interface reads the property
 * again at each request, so it holds no copy that could go stale.
 */
#include "app/ui_kit/accessible_value.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

namespace ondara::app {

namespace {

constexpr char kValueProperty[] = "ondaraAccessibleValue";

class ButtonValueAccessible final : public QAccessibleWidget {
 public:
  explicit ButtonValueAccessible(QAbstractButton* button)
      : QAccessibleWidget(button, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return widget()->property(kValueProperty).toString();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      static_cast<QAbstractButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* buttonValueAccessible(const QString&, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  // Null passes the object on to the other factories, so a button without the property keeps its
  // ordinary interface.
  if (!button || !button->property(kValueProperty).isValid()) return nullptr;
  return new ButtonValueAccessible(button);
}

}  // namespace

void setAccessibleValue(QAbstractButton& button, const QString& value) {
  static const bool installed = [] {
    QAccessible::installFactory(buttonValueAccessible);
    return true;
  }();
  (void)installed;
  // A missing property reads as an empty string, so an empty value on a button that never had one
  // returns here and leaves its interface alone.
  if (button.property(kValueProperty).toString() == value) return;
  button.setProperty(kValueProperty, value);
  // An interface made before (a change event of the button's own makes one) reports no value:
  // drop it, so the next request builds this one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&button);
  if (made && !dynamic_cast<ButtonValueAccessible*>(made)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(&button, value);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace ondara::app
