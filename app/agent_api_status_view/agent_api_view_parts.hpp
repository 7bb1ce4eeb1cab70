#pragma once
// The small pieces the Agent API screen's sections are made of: its labels in the kit's tones,
// the compact and prominent buttons, the contrast card, status lines with a dot, and the
// clipboard and object-name helpers.

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/agent_api_status_view/agent_connection_rules.hpp"

class QFrame;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace ondara::app::agent_api_view {

enum class Tone { primary, secondary, tertiary };

// A wrapping label at `pointSize` and `weight`, in the tone (secondary and tertiary follow the
// appearance).
QLabel* apiLabel(const QString& text, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent);
// The same for the localized text of `key`, which it keeps as its "textKey".
QLabel* keyLabel(const QString& key, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent);
AgentAPICompactButton* compactButton(const QString& key, const QString& symbol, QWidget* parent);
// A button in the accent's prominent look: the symbol and `key`'s text, 13 pt semibold.
QPushButton* prominentButton(const QString& key, const QString& symbol, QWidget* parent);
// A frame drawn as a continuous rounded rectangle (radius 14) of the contrast colour.
QFrame* card(const QString& name, QWidget* parent);

// Runs `apply` now and again at each change of the appearance or accent while `owner` lives.
void followLook(QObject* owner, std::function<void()> apply);

// A row of a dot of `dotSize` and a text, both in the colour `color` gives, at `points` and
// `weight`. `apply`, when given, receives the function that shows the present text and colour.
QWidget* statusLabel(std::function<QString()> text, std::function<QColor()> color, int dotSize,
                     int points, QFont::Weight weight, QWidget* parent,
                     std::function<void()>* apply = nullptr);

// A control that is not available: disabled and drawn at 0.45; else enabled at full opacity.
void setDimmed(AgentAPIButtonBase& button, bool dimmed);
// The dark colours follow the window's appearance.
bool isDarkScheme();
// Replaces the clipboard's contents with the plain text.
void writeClipboard(const QString& text);
// "<prefix>.<raw value of the target>".
QString objectKey(const char* prefix, AgentTarget target);

inline const QString kAPIDivider = QStringLiteral("agentAPIDivider");

}  // namespace ondara::app::agent_api_view
