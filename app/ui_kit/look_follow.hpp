#pragma once
// Styles that follow the look. A piece gives its style as a function of the current look (read
// AppearanceContext::shared(): scheme, theme palette, currentAccentColor()); the function runs now
// and again at each change of appearance or accent for as long as its widget lives, so no colour,
// font, style sheet or symbol tint is kept from the moment the widget was built. A widget that
// paints itself reads the context in paintEvent instead and only needs repaintOnLookChange().

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace ondara::app {

// Runs `apply` now and again after each change of the look, while `owner` lives.
void followLook(QObject& owner, std::function<void()> apply);

// The style sheet `sheet` gives for the current look, set on `widget` now and at each change.
// A sheet its owner sets on the widget later is kept: the look stops setting it then.
void setLookStyleSheet(QWidget& widget, std::function<QString()> sheet);

// The text colour `color` gives for the current look (the WindowText, Text and ButtonText roles of
// the widget's palette), set now and at each change, and put back when a style sheet set again on
// the widget or an ancestor restores a colour set before. A palette its owner sets later (any
// palette change no restyle makes) is kept, through such restyles too: the look stops setting it.
// Called again on the same widget, the later `color` replaces the earlier one.
void setLookTextColor(QWidget& widget, std::function<QColor()> color);

// Runs `apply` after each change of `widget`'s font (a symbol that takes the weight of the text
// it stands beside), while `widget` lives.
void followFont(QWidget& widget, std::function<void()> apply);

// Repaints `widget` at each change of the look (its paintEvent reads the current context).
void repaintOnLookChange(QWidget& widget);

}  // namespace ondara::app
