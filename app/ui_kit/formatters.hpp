#pragma once
// Short display texts of engine values: dates, durations, remaining times, byte counts, sample
// rates and the state of a model download. Pure functions of their arguments, the interface
// language and the string tables.

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

#include "core/api/job_status.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::app {

// An internet date-time with or without fractional seconds; nothing for any other text.
std::optional<QDateTime> parseISO8601Date(const QString& text);

// The one way every screen writes a moment: medium date and short time in the interface
// language. An absent or empty text gives the unknown-time text, an unreadable one comes back
// unchanged.
QString formattedDateTime(const std::optional<QString>& isoText);
QString formattedDateTime(const QDateTime& time);
// The numeric date with the 24-hour time in the interface language's own arrangement
// ("12/31/2026, 20:33", "31.12.2026, 20:33"), where a moment has less room; absent, empty and
// unreadable texts as above.
QString formattedCompactDateTime(const std::optional<QString>& isoText);
QString formattedCompactDateTime(const QDateTime& time);
// The abbreviated month and day in the interface language's own arrangement ("Dec 29",
// "29. Dez."), where a moment has little room.
QString formattedMonthDay(const QDateTime& time);
// The time of day alone, in the interface language's short time style ("3:04 PM", "15:04").
QString formattedTimeOfDay(const QDateTime& time);

// "mm:ss" below an hour, "h:mm:ss" from an hour on; absent gives the unknown text, a value that
// is not finite or not above 0 gives "00:00".
QString formatOptionalDuration(std::optional<double> seconds);
// "mm:ss" or "hh:mm:ss"; negative counts as 0, a value that is not finite gives "—".
QString formatDuration(double seconds);
// Minutes, ":", seconds with one fraction digit in the system locale, not the interface
// language ("1:1.0"); "—" when not finite.
QString formatSecondsWithTenths(double seconds);
// "2.4s" below ten seconds, "12s" (rounded) from ten on, in every language; a negative time
// counts as 0.
QString formatShortSeconds(double seconds);
// "3m 20s", "1h 1m", "45s"; not finite gives the calculating text, 0 or less the soon text.
QString formatRemainingTime(double seconds);
// The first `limit` entries joined by ", " and " +<rest>" when more are left.
QString joinedWithOverflow(const QList<QString>& entries, const QString& emptyText, int limit);

// `date` relative to `now` in the interface language, full unit names, numeric ("5 minutes ago",
// "in 2 hours"); "—" when the locale's formatter is unavailable.
QString relativeDateTimeText(const QDateTime& date, const QDateTime& now);
// The same in the system's current locale (QLocale::system()), whatever the interface language.
QString systemRelativeDateTimeText(const QDateTime& date, const QDateTime& now);

QString jobStatusLabel(core::JobStatus status);
QString downloadStatusLabel(const core::ModelDownloadState& download);
// The jobs overlay's percentage of a download, or the preparing text.
QString downloadProgressLabel(const core::ModelDownloadState& download);
// "<downloaded> of <total>" or the total alone; none without a total.
std::optional<QString> downloadBytesLabel(const core::ModelDownloadState& download);
// Bytes, speed and remaining time joined by "  ·  ", or one status text.
QString downloadDetailLabel(const core::ModelDownloadState& download);

// "48 kHz", "44.1 kHz"; none below 1 Hz.
std::optional<QString> formatSampleRate(std::optional<qint64> hertz);
// A download's bar value, 0 to 1.
double downloadProgressFraction(const core::ModelDownloadState& download);

// A byte count in decimal units as file sizes are shown ("Zero KB", "999 bytes", "1.5 MB"),
// with the decimal separator of the interface language.
QString formattedByteCount(qint64 bytes);
// formattedByteCount, except that a count below 1 gives the "0 KB" text.
QString byteText(qint64 bytes);

// `value` rounded to the nearest whole number, halves away from zero; not a number gives 0 and
// values beyond ±2^53 are clamped there first.
qint64 roundedWhole(double value);
// roundedWhole(value) followed by "%".
QString percentText(double value);

}  // namespace ondara::app
