#pragma once
// The small building blocks the voice clone screen's sections share: the rounded card, labels,
// the shuffle button's look and the swap of a section.

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

#include "app/voice_common/symbol_button.hpp"

class QGridLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace ondara::app::voice_clone_parts {

// A left-column card: radius 18, a faint fill and outline, content inset 12, a vertical layout.
QFrame* card(QWidget* parent, const QString& name);
// A right-column section card with a symbol and a title; content goes into its layout.
QFrame* sectionCard(QWidget* parent, const QString& name, const QString& symbol,
                    const QString& titleKey);
// The 11-point bold secondary label above a control.
QLabel* fieldLabel(const QString& key, QWidget* parent);
// The random-name button: the shuffle symbol, or the busy mark while a name is requested.
SymbolButtonLook shuffleLook(bool busy);
// The menu button look of the gender and language menus.
SymbolButtonLook menuLook(const QString& text);
// The recommended style tags as chips, six to a row, checked where `tags` holds them; a chip
// passes its tag to `toggle`.
QGridLayout* styleTagGrid(const QString& tags, const HoverEffectStyle& hover, QWidget* parent,
                          const std::function<void(const QString&)>& toggle);
// Replaces the widget in `host` with `widget`; the old one goes on a later loop turn, so a button
// of it may be the sender.
void replaceSection(QVBoxLayout& host, QWidget* widget);

}  // namespace ondara::app::voice_clone_parts
