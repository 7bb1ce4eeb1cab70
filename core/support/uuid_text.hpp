#pragma once
// Fresh identifiers as the core writes them into ids and file names.

#include <QString>
#include <QUuid>

namespace ondara::core {

// A new random UUID in upper case, without braces.
inline QString newUpperCaseUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace ondara::core
