#pragma once
// Unicode helpers: the white-space-and-line-break trim set, root-locale lower-casing, the
// line-break split, canonical equivalence and folding. All are locale-independent except
// folded(), which follows the user's locale.

#include <unicode/unistr.h>

#include <QList>
#include <QString>

namespace ondara::core::text {

// Space, line and paragraph separators (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t scalar);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t scalar);

// `value` without the white space and line breaks at both ends.
QString trimmedWhitespaceAndNewlines(const QString& value);

// Lower-cased by the root locale's rules, the same for every user locale.
QString lowercased(const QString& value);

// The pieces between single line breaks; a carriage-return line-feed pair leaves an empty piece.
QList<QString> splitOnLineBreaks(const QString& value);

// True when both texts have the same canonical decomposition (a precomposed and a decomposed
// accented letter are equal).
bool canonicallyEquivalent(const QString& left, const QString& right);

// Case- and diacritic-insensitive form under the user's locale (ICU's default): case folded, with
// the Turkic dotted and dotless i under Turkish and Azerbaijani, then decomposed and combining
// marks removed.
QString folded(const QString& value);
// Case-insensitive form: decomposed and case folded, marks kept.
QString caseFolded(const QString& value);

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& value);

// Plain code-point order (differs from UTF-16 order above the Basic Multilingual Plane).
bool codePointLess(const QString& left, const QString& right);

icu::UnicodeString toICU(const QString& value);
QString fromICU(const icu::UnicodeString& value);

}  // namespace ondara::core::text
