#pragma once
// The symbol images the interface names ("xmark", "exclamationmark.triangle.fill"): the
// freedesktop theme icon of one mapping table, else the monochrome drawing bundled under
// ":/Symbols/<name>.svg".

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ondara::app {

// The freedesktop icon-theme name a symbol maps to; empty for a name without one.
QString symbolThemeName(const QString& symbolName);
// Whether a drawing of the symbol is bundled.
bool hasBundledSymbol(const QString& symbolName);

// The theme icon of the symbol, else its bundled drawing in the window text colour of the
// application palette; an unknown name gives an empty icon.
QIcon symbolIcon(const QString& symbolName);
// The symbol at `size` pixels (device-independent) in `tint`: the bundled drawing when there
// is one (monochrome, so it takes the tint), else the theme icon as it is; null for an
// unknown name.
QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& tint);

}  // namespace ondara::app
