#pragma once
// An accessible value for a button. Qt widgets have no settable one: the button gets an
// interface that reports `value` as its value (and presses it as its action); a change is
// announced.

#include <QAbstractButton>
#include <QString>

namespace ondara::app {

void setAccessibleValue(QAbstractButton& button, const QString& value);

}  // namespace ondara::app
