#pragma once
// The interface font: its type sizes and its faces, real installed families in the order of the
// interface language: a Latin face (Latin, Cyrillic and Greek), a CJK face in the forms of the
// interface language (Japanese, Traditional Chinese, Korean, else Simplified Chinese) and a
// colour emoji font. CJK interface languages put their CJK face first, so their punctuation
// keeps its own forms; the others put the Latin face first. Where no emoji font is installed, a
// flag gives way to the language's code.

#include <QFont>
#include <QPaintDevice>
#include <QString>
#include <QStringList>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

// The design's type sizes are logical pixels. The size of body text, the application font's.
inline constexpr int kBodyTextSize = 13;
// A design size in whole logical pixels: to the nearest, halves up (11.5 draws at 12), at least 1.
int designPixelSize(double size);
// Sets `font` to the design size `size`.
void setDesignSize(QFont& font, double size);
// Sets `font` to the design size `size` exactly, a fraction included, as drawn on `device`: in
// points at the device's logical resolution.
void setExactDesignSize(QFont& font, double size, const QPaintDevice& device);
// The design size `font` draws at: its pixel size, or its point size as drawn on the screen.
double designSize(const QFont& font);
// Gives the application font the body size, then installs the faces of the interface
// language, and again whenever the stored interface language changes. Called once the
// application object exists.
void installUiFont();

struct UiFontFaces {
  QString latinFamily;
  QString cjkFamily;
  QString emojiFamily;
};

// The faces for `language` among the installed font families; empty where none fits.
UiFontFaces chooseUiFontFaces(AppLanguage language, const QStringList& installedFamilies);
// The family list of the interface font for `language`, the faces that exist in its order.
QStringList uiFontFamilies(const UiFontFaces& faces, AppLanguage language);
// Gives the application font the family list of `language` (the generic sans-serif names
// follow it) and records whether flags can draw. Called once the application object exists.
void installUiFontFaces(const UiFontFaces& faces, AppLanguage language);
// The same with the installed faces of the current interface language.
void installUiFontFaces();

// Whether the installed faces draw flag emoji.
bool flagEmojiDrawable();

}  // namespace ondara::app
