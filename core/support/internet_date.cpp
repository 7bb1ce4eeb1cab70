/*
 * Reads a date-time by fixed positions up to the seconds, then moves an index over the optional
 * fraction to the zone. The helpers check bounds themselves, so the parser can probe past the end
 * of a short text.
 */
#include "core/support/internet_date.hpp"

#include <QDate>
#include <QTime>

namespace ondara::core {
namespace {

bool isDigit(const QString& text, qsizetype at) {
  // The explicit range keeps out the non-ASCII digits that QChar::isDigit() accepts.
  return at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9';
}

bool isChar(const QString& text, qsizetype at, char16_t c) {
  return at < text.size() && text[at].unicode() == c;
}

// The value of `count` ASCII digits at `at`, or -1 when one is missing.
int digitsAt(const QString& text, qsizetype at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (!isDigit(text, at + i)) return -1;
    value = value * 10 + (text[at + i].unicode() - u'0');
  }
  return value;
}

}  // namespace

// Scanned by hand: yyyy-mm-ddThh:mm:ss, an optional "." and digits, then "Z" or ±hh:mm.
std::optional<QDateTime> parseInternetDateTime(const QString& text) {
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
      !isChar(text, 4, u'-') || !isChar(text, 7, u'-') || !isChar(text, 10, u'T') ||
      !isChar(text, 13, u':') || !isChar(text, 16, u':')) {
    return std::nullopt;
  }
  qsizetype at = 19;
  int milliseconds = 0;
  if (isChar(text, at, u'.')) {
    const qsizetype start = ++at;
    for (; isDigit(text, at); ++at) {
      // Digits past the third are passed over but dropped, so ".98765" gives 987 and a long
      // fraction cannot overflow.
      if (at - start < 3) milliseconds = milliseconds * 10 + (text[at].unicode() - u'0');
    }
    if (at == start) return std::nullopt;
    // Scales a short fraction to milliseconds: ".5" was read as 5 and becomes 500.
    for (qsizetype kept = at - start; kept < 3; ++kept) milliseconds *= 10;
  }
  int offsetSeconds = 0;
  if (isChar(text, at, u'Z')) {
    if (at + 1 != text.size()) return std::nullopt;
  } else if ((isChar(text, at, u'+') || isChar(text, at, u'-')) && isChar(text, at + 3, u':') &&
             at + 6 == text.size()) {
    const int hours = digitsAt(text, at + 1, 2);
    const int minutes = digitsAt(text, at + 4, 2);
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    offsetSeconds = (hours * 3600 + minutes * 60) * (isChar(text, at, u'-') ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second, milliseconds);
  // QTime ends at second 59, so a leap second written as ":60" gives nothing.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  // The offset is local time minus UTC, hence the subtraction: 12:00:00+02:00 becomes 10:00:00
  // UTC, and the date may change with it.
  return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

}  // namespace ondara::core
