/*
 * Formats numbers along two separate paths. Fixed-point text goes through std::to_chars, which
 * consults no locale, and the three-decimal and silence forms build on it, so they share its
 * rounding and its words for non-finite values. Text for a format argument goes through QLocale
 * instead.
 */
#include "app/transcribe/logic/fixed_text.hpp"

#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>

namespace ondara::app {

QString fixedDecimals(double value, int places) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  // Large enough for every finite double written in fixed notation with up to 20 decimals.
  std::array<char, 400> buffer{};
  const int precision = places < 0 ? 0 : (places > 20 ? 20 : places);
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  if (result.ec != std::errc{}) return {};
  return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString fixed3(double value) { return fixedDecimals(value, 3); }

QString silenceDurationText(double start, double end) {
  const double duration = end - start;
  // The unit is chosen before rounding, so 1.25 s takes the seconds form and 0.35 s becomes
  // "350ms", while 0.9996 s stays in milliseconds and reads "1000ms".
  if (duration >= 1.0) return fixedDecimals(duration, 1) + QLatin1Char('s');
  return fixedDecimals(duration * 1000, 0) + QStringLiteral("ms");
}

QString numberText(double value, const QLocale& locale) {
  QLocale ungrouped = locale;
  // Added to the caller's own number options, which stay in force.
  ungrouped.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return ungrouped.toString(value, 'f', QLocale::FloatingPointShortest);
}

}  // namespace ondara::app
