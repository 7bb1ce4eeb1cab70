#pragma once
// The interface font's fallbacks: a font with CJK coverage (Simplified Chinese forms first) and a
// colour emoji font, so Chinese texts and language flags draw. Where no emoji font is installed,
// a flag gives way to the language's code.

#include <QString>
#include <QStringList>

namespace ondara::app {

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
