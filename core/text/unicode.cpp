#include "core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace ondara::core::text {

bool isWhitespaceOrNewline(char32_t scalar) {
  if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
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
    if (!isLineBreak(value.at(index).unicode())) continue;
    pieces.append(value.mid(start, index - start));
    start = index + 1;
  }
  pieces.append(value.mid(start));
  return pieces;
}

bool canonicallyEquivalent(const QString& left, const QString& right) {
  if (left == right) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  const icu::UnicodeString leftForm = nfd->normalize(toICU(left), status);
  const icu::UnicodeString rightForm = nfd->normalize(toICU(right), status);
  return U_SUCCESS(status) && leftForm == rightForm;
}

icu::UnicodeString toICU(const QString& value) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(value.utf16()),
                            static_cast<int32_t>(value.size()));
}

QString fromICU(const icu::UnicodeString& value) {
  return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

}  // namespace ondara::core::text
