#pragma once
// The field look of the styled screens: text fields, search fields, pickers (combo boxes and
// buttons that open a menu) and number fields on a faint fill with a hairline, the focus ring
// in the accent; and the pill look for a push button that keeps its type. The look follows
// every appearance and theme change.

#include <QString>

#include "app/ui_kit/pill_buttons.hpp"

class QLineEdit;
class QPushButton;
class QWidget;

namespace ondara::app {

// The property every widget with one of these looks carries.
inline constexpr char kKitLookProperty[] = "ondaraKitLook";

// The look of a QLineEdit, QComboBox, QAbstractSpinBox or menu-opening QToolButton. A spin box
// hides its steppers (the keys and the wheel still step).
void useKitFieldLook(QWidget& field);
// The field look with the rounded search outline and a leading magnifying glass.
void useKitSearchFieldLook(QLineEdit& field);
// A new search field with the placeholder `placeholderKey` (looked up).
QLineEdit* makeKitSearchField(const QString& placeholderKey, QWidget* parent);
// A push button drawn as the pill of `style` (primary, secondary or accentTint).
void useKitButtonLook(QPushButton& button, PillStyle style);
// Whether `widget` carries one of the kit's looks.
bool hasKitLook(const QWidget& widget);

}  // namespace ondara::app
