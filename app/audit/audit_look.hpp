#pragma once
// Tones and rules both audit screens draw with, each read for the look shown when it is used.

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace ondara::app {

// The tertiary text tone: the platform's tertiary label colour, black at 0.26 under the light
// appearance and white at 0.25 otherwise (the kit's tones stop at the secondary one).
QColor auditTertiaryInk();

// The secondary text tone: the platform's secondary label colour (the kit's secondary text,
// black at 0.5 under the light appearance and white at 0.55 otherwise).
QColor auditSecondaryInk();

// Paints `label`'s text in the secondary tone, again at each change of the look.
void useSecondaryInk(QWidget& label);

// A one-pixel horizontal divider: the kit's hairline tone at `opacity`, again at each change of
// the look.
QFrame* auditDivider(QWidget* parent, double opacity, const QString& objectName);

// A symbol label of `size` points at `weight`, its tint read again at each change of the look.
QLabel* auditSymbol(const QString& symbol, int size, std::function<QColor()> tint,
                    QFont::Weight weight, QWidget* parent);

// Makes a kit flat button a plain one: no fill and no outline under its symbol.
void makePlainButton(QPushButton& button);

}  // namespace ondara::app
