#pragma once
// The symbol images the interface names ("xmark", "exclamationmark.triangle.fill"). One table
// lists every name with the freedesktop theme icon it maps to; each has a monochrome drawing
// bundled under ":/Symbols/<name>.svg", used where the theme has no such icon. A name outside
// the table draws nothing and is reported once under the logging category "ondara.symbols".
// A drawing is rendered once per name, size, tint and device pixel ratio and kept for the next
// call. GUI thread only.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QWidget;

namespace ondara::app {

// Every name of the symbol table.
QStringList symbolNames();
// The freedesktop icon-theme name a symbol maps to; empty for a name without one.
QString symbolThemeName(const QString& symbolName);
// Whether a drawing of the symbol is bundled.
bool hasBundledSymbol(const QString& symbolName);

// Every symbol is drawn at a weight its caller gives: the weight the screen names for it, or
// the weight of the font of the label or button that holds it, as a system symbol takes its
// text's weight. The bundled drawings are the regular weight; a heavier or lighter one thickens
// or thins their strokes.

// The theme icon of the symbol, else its bundled drawing at `weight` in the window text colour
// the application palette has when the icon is painted (it follows a change of look); an
// unknown name gives an empty icon.
QIcon symbolIcon(const QString& symbolName, QFont::Weight weight);
// The symbol at `size` pixels (device-independent) in `tint` at `weight`: the bundled drawing
// when there is one (monochrome, so it takes the tint), else the theme icon as it is; null for
// an unknown name.
QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& tint, QFont::Weight weight);
// A label showing only the symbol at `size` in `tint` at `weight`; its "symbol" property holds
// the name.
QLabel* symbolMark(const QString& symbolName, int size, const QColor& tint, QFont::Weight weight,
                   QWidget* parent = nullptr);

// Names a button that shows only a symbol: its tooltip and its accessible name.
void nameSymbolButton(QAbstractButton& button, const QString& name);

}  // namespace ondara::app
