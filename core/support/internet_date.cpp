#include "core/support/internet_date.hpp"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace ondara::core {

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
      "([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?"
      "(Z|[+-][0-9]{2}:[0-9]{2})")));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) { return match.captured(group).toInt(); };
  const QString fraction = match.captured(7);
  const int milliseconds = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, '0').toInt();
  const QDate date(number(1), number(2), number(3));
  const QTime time(number(4), number(5), number(6), milliseconds);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  const QString zone = match.captured(8);
  if (zone != "Z") {
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = zone.mid(4, 2).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds = (hours * 3600 + minutes * 60) * (zone.front() == '-' ? -1 : 1);
  }
  return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

}  // namespace ondara::core
