#pragma once
// The voice screens' name field: a plain text field on a rounded box of ink at 0.04 with a
// 1-point ink 0.08 outline, its colours following the appearance.

class QLineEdit;

namespace ondara::app {

void useNameFieldLook(QLineEdit& field, int radius);

}  // namespace ondara::app
