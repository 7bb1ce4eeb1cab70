#pragma once
// Finds texts a window shows cut off: a one-line label narrower than its text (unless it is the
// kit's eliding label, which ends the text in an ellipsis and offers it whole as a tooltip), a
// wrapping label shorter than its lines, a push button narrower than its content, and a label
// that reaches past the widget holding it (the content of a scroll area may, of course).

#include <QString>
#include <QStringList>

class QWidget;

namespace ondara::app::test {

// One line per cut-off text under `root` that is visible now: class, object name, text, the
// width or height it needs and the one it has.
QStringList clippedTexts(const QWidget& root);

// A line per pair of visible siblings under `root` whose rectangles overlap (one painting over
// the other), for the children of widgets whose object name is `containerName`.
QStringList overlappingChildren(const QWidget& root, const QString& containerName);

// The tooltip a pointer resting on `widget` brings up (empty: none).
QString hoverToolTip(QWidget& widget);

}  // namespace ondara::app::test
