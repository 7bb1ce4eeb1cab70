#pragma once
// The platform symbols the interface names, as freedesktop theme icons.

#include <QIcon>
#include <QString>

namespace ondara::app {

// The icon for a symbol name such as "macwindow" or "exclamationmark.triangle.fill"; an unknown
// name or a missing theme icon gives an empty icon.
QIcon symbolIcon(const QString& symbolName);

}  // namespace ondara::app
