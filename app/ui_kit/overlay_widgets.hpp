#pragma once
// Small pieces the audit centre, the artifact detail, the history screen and the agent API
// screens share: panels, chips, labels in the kit's tones, symbol labels and flat buttons. Texts
// are shown as plain text, never as markup.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

namespace ondara::app {
class ElidingLabel;
}

namespace ondara::app::overlay {

// The secondary text colour of the current appearance.
QColor secondaryColor();
// The current theme's accent.
QColor accent();
// A rounded panel of the faint ink fill and outline.
QFrame* panel(QWidget* parent, double radius = 18, double fillOpacity = 0.03,
              double strokeOpacity = 0.08);
// A rounded frame of `fill` and `stroke`.
QFrame* roundedFrame(QWidget* parent, const QColor& fill, const QColor& stroke, double radius);
// The header title: 24 pt bold (the system face for the rounded design), dark ink in the
// light appearance, light ink otherwise.
QLabel* headerTitle(const QString& text, QWidget* parent);
// A state panel's title, in the header's ink.
QLabel* stateTitle(const QString& text, QWidget* parent);
QLabel* secondaryLabel(const QString& text, double points, QWidget* parent);
QLabel* valueLabel(const QString& text, double points, QWidget* parent);
QLabel* monospacedLabel(const QString& text, double points, QWidget* parent);
// The same on one line, elided in the middle where it does not fit (paths, ids).
ElidingLabel* monospacedLine(const QString& text, double points, QWidget* parent);
// A symbol at `weight` in the tint `tint` gives for the current look (read again at each
// change).
QLabel* symbolLabel(const QString& symbol, int size, std::function<QColor()> tint, QWidget* parent,
                    QFont::Weight weight);
// The capsule chip: plain (the secondary text tone on faint ink) or highlighted (on the
// platform's accent, read at each paint).
QLabel* auditChip(const QString& text, bool highlighted, QWidget* parent);
// A flat button of a symbol and a text (either may be empty) running `action`, in the colour
// `tint` gives for the current look (the ink at 0.88 without one), set again at each change.
// The symbol takes the weight of the button's font, again when the font changes; only its
// rounded shape takes presses.
QPushButton* flatButton(const QString& symbol, const QString& text, std::function<void()> action,
                        QWidget* parent, std::function<QColor()> tint = {});

// Hides `widget` and its children's names and deletes it later (it may be running a click).
void retire(QWidget*& widget);

}  // namespace ondara::app::overlay
