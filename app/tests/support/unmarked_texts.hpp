#pragma once
// Under the pseudo language every text that comes from the string tables stands between its
// markers; a visible text with letters outside them was written past the lookup.

#include <QString>
#include <QStringList>

class QWidget;

namespace ondara::app::test {

// `text` without its marked parts (markers nest: a marked format with marked arguments).
QString unmarkedPart(const QString& text);

// One line per visible text under `root` with letters outside the markers: labels, buttons,
// group and tab titles, menu and widget actions, placeholders, tooltips, combo box entries, item
// views' display texts and the window title. "<class> <object name>: <text>".
QStringList unmarkedTexts(const QWidget& root);

// unmarkedTexts of every visible top-level widget, each line once.
QStringList unmarkedTextsOnScreen();

}  // namespace ondara::app::test
