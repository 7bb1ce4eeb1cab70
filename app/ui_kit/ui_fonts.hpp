#pragma once
// The interface font: its type sizes, and its fallbacks, a font with CJK coverage (Simplified
// Chinese forms first) and a colour emoji font, so Chinese texts and language flags draw. Where
// no emoji font is installed, a flag gives way to the language's code.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ondara::app {

// The design's type sizes are logical pixels. The size of body text, the application font's.
inline constexpr int kBodyTextSize = 13;
// A design size in whole logical pixels: to the nearest, halves up (11.5 draws at 12), at least 1.
int designPixelSize(double size);
// Sets `font` to the design size `size`.
void setDesignSize(QFont& font, double size);
// The design size `font` draws at: its pixel size, or its point size as drawn on the screen.
double designSize(const QFont& font);
// Gives the application font the body size, then installs the fallbacks. Called once the
// application object exists.
void installUiFont();

struct UiFontFallbacks {
  QString cjkFamily;
  QString emojiFamily;
};

// The fallbacks among the installed font families; empty where none fits.
UiFontFallbacks chooseUiFontFallbacks(const QStringList& installedFamilies);
// Puts the fallbacks behind the application font and records whether flags can draw. Called
// once the application object exists.
void installUiFontFallbacks(const UiFontFallbacks& fallbacks);
void installUiFontFallbacks();

// Whether the installed fallbacks draw flag emoji.
bool flagEmojiDrawable();
// The flag as shown before a language's name: the emoji where it draws, else the language's code
// in capitals ("EN"), empty for a language without one.
QString shownLanguageFlag(const QString& flag, const QString& language);

}  // namespace ondara::app
