/*
 * Tests, trims, splits, folds and compares QString texts, with ICU supplying character properties,
 * case folding and normalization. Work done in ICU enters through toICU and returns through
 * fromICU; both sides hold UTF-16, so lengths agree. When the normalizer is unavailable, folding
 * carries on with the undecomposed text, while canonicallyEquivalent accepts only identical texts.
 * The functions keep no state, but folded reads ICU's default locale on each call, so stored
 * results go stale if that changes.
 */
#include "core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>

namespace ondara::core::text {

bool isWhitespaceOrNewline(char32_t scalar) {
  // These are control characters by category, so the separator test below would miss them.
  if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
  // In ASCII only the space is a separator: no lookup for the common case.
  if (scalar < 0x80) return scalar == 0x20;
  const auto category = u_charType(static_cast<UChar32>(scalar));
  return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
         category == U_PARAGRAPH_SEPARATOR;
}

bool isLineBreak(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
         scalar == 0x2029;
}

QString trimmedWhitespaceAndNewlines(const QString& value) {
  // Every member of the set lies in the Basic Multilingual Plane, so UTF-16 units suffice.
  qsizetype begin = 0;
  qsizetype end = value.size();
  while (begin < end && isWhitespaceOrNewline(value.at(begin).unicode())) ++begin;
  while (end > begin && isWhitespaceOrNewline(value.at(end - 1).unicode())) --end;
  return value.mid(begin, end - begin);
}

QString lowercased(const QString& value) {
  icu::UnicodeString unicode = toICU(value);
  unicode.toLower(icu::Locale::getRoot());
  return fromICU(unicode);
}

QList<QString> splitOnLineBreaks(const QString& value) {
  QList<QString> pieces;
  qsizetype start = 0;
  for (qsizetype index = 0; index < value.size(); ++index) {
    // Testing single units is enough: each line break is one UTF-16 unit, and no surrogate is
    // among them.
    if (!isLineBreak(value.at(index).unicode())) continue;
    pieces.append(value.mid(start, index - start));
    start = index + 1;
  }
  // The last piece is added even when empty, so a text without breaks gives one piece and an empty
  // text gives one empty piece.
  pieces.append(value.mid(start));
  return pieces;
}

qsizetype characterCount(const QString& value) {
  // Below U+0300 nothing extends the character before it: each unit is one character, but for
  // a carriage return followed by a line feed.
  qsizetype crlf = 0;
  bool simple = true;
  for (qsizetype i = 0; i < value.size() && simple; ++i) {
    // The first unit at or above U+0300 ends the loop, and the pairs counted so far are then
    // ignored. A simple "a\r\nb" has 4 units and one pair, so 3 characters.
    simple = value[i].unicode() < 0x0300;
    if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++crlf;
  }
  if (simple) return value.size() - crlf;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool canonicallyEquivalent(const QString& left, const QString& right) {
  // Saves normalizing identical texts, and lets them match even when the normalizer cannot be had.
  if (left == right) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  const icu::UnicodeString leftForm = nfd->normalize(toICU(left), status);
  const icu::UnicodeString rightForm = nfd->normalize(toICU(right), status);
  // ICU calls do nothing once the status holds a failure, so one check covers both normalizations.
  return U_SUCCESS(status) && leftForm == rightForm;
}

namespace {

icu::UnicodeString decomposed(const QString& value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return toICU(value);
  icu::UnicodeString form = nfd->normalize(toICU(value), status);
  return U_SUCCESS(status) ? form : toICU(value);
}

}  // namespace

QString folded(const QString& value) {
  const char* language = icu::Locale::getDefault().getLanguage();
  // Under these languages "I" folds to dotless "ı" and "İ" to "i"; elsewhere "I" folds to "i".
  const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
  icu::UnicodeString caseless = toICU(value);
  caseless.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  // Decomposing must precede the mark filter: "É" folds to "é", splits into "e" and U+0301, and
  // only then can the accent be dropped.
  const icu::UnicodeString form = decomposed(fromICU(caseless));
  icu::UnicodeString kept;
  for (int32_t index = 0; index < form.length();) {
    const UChar32 scalar = form.char32At(index);
    // Only non-spacing marks go; spacing and enclosing marks stay. The index moves by whole code
    // points, so a surrogate pair is never split.
    if (u_charType(scalar) != U_NON_SPACING_MARK) kept.append(scalar);
    index += U16_LENGTH(scalar);
  }
  return fromICU(kept);
}

QString caseFolded(const QString& value) {
  // Decomposing first gives "É" and "E" with U+0301 the same result, "e" with U+0301.
  icu::UnicodeString form = decomposed(value);
  form.foldCase();
  return fromICU(form);
}

bool codePointLess(const QString& left, const QString& right) {
  // UTF-16 order agrees with code-point order except that surrogates sort below U+E000..U+FFFF.
  const qsizetype length = std::min(left.size(), right.size());
  for (qsizetype index = 0; index < length; ++index) {
    const char16_t a = left.at(index).unicode();
    const char16_t b = right.at(index).unicode();
    if (a == b) continue;
    const bool aSurrogate = QChar::isSurrogate(a);
    const bool bSurrogate = QChar::isSurrogate(b);
    // U+1F600 starts with the unit 0xD83D, below 0xFF01, yet its code point is higher. So the
    // surrogate side ranks as greater here; against units below the surrogates plain order already
    // holds.
    if (aSurrogate != bSurrogate && (a >= 0xE000 || b >= 0xE000)) return aSurrogate ? false : true;
    return a < b;
  }
  // With no difference in the shared length, the shorter text sorts first and equal texts give
  // false, as a strict ordering needs.
  return left.size() < right.size();
}

icu::UnicodeString toICU(const QString& value) {
  // The explicit length keeps embedded null characters. The characters are copied, so the result
  // may outlive `value`.
  return icu::UnicodeString(reinterpret_cast<const UChar*>(value.utf16()),
                            static_cast<int32_t>(value.size()));
}

QString fromICU(const icu::UnicodeString& value) {
  return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

}  // namespace ondara::core::text
