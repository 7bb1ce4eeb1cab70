#include "app/ui_kit/formatters.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <QLocale>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/ui_kit/text_lookup.hpp"
#include "core/support/internet_date.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;

icu::Locale icuLocale() {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale =
      icu::Locale::forLanguageTag(interfaceLocaleName().toStdString().c_str(), status);
  return U_FAILURE(status) ? icu::Locale::getEnglish() : locale;
}

UDate toUDate(const QDateTime& time) { return static_cast<UDate>(time.toMSecsSinceEpoch()); }

// Steps 1 and 2 of both date formatters: the text for a missing or unreadable date.
std::optional<QString> undatedText(const std::optional<QString>& isoText,
                                   std::optional<QDateTime>& parsed) {
  if (!isoText || isoText->isEmpty()) {
    return localizedString(QStringLiteral("status.info.unknown_time"));
  }
  parsed = parseISO8601Date(*isoText);
  if (!parsed) return *isoText;
  return std::nullopt;
}

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Whole seconds not above `seconds`, clamped to what a 64-bit count holds.
qint64 floorSeconds(double seconds) {
  constexpr double limit = 9007199254740992.0;  // 2^53
  return static_cast<qint64>(std::floor(std::clamp(seconds, -limit, limit)));
}

// The text of one key in the interface language, looked up anew only when the language
// changes: the download texts ask for the same few keys on every tick.
class LanguageText {
 public:
  explicit LanguageText(QString key) : key_(std::move(key)) {}
  const QString& text() {
    if (const AppLanguage language = currentAppLanguage(); language != language_) {
      text_ = localizedString(key_);
      language_ = language;
    }
    return text_;
  }

 private:
  QString key_;
  std::optional<AppLanguage> language_;
  QString text_;
};

// A format of two texts ("%@ of %@"), split once around them: the download texts join the
// same format on every tick. Any other format goes through formatText.
class TwoTextFormat {
 public:
  explicit TwoTextFormat(QString key) : text_(std::move(key)) {}
  QString with(const QString& first, const QString& second) {
    const QString& format = text_.text();
    if (format.constData() != splitFrom_.constData() || format.size() != splitFrom_.size()) {
      split(format);
    }
    if (!split_) return formatText(format, {FormatArgument(first), FormatArgument(second)});
    QString text;
    text.reserve(pieces_[0].size() + first.size() + pieces_[1].size() + second.size() +
                 pieces_[2].size());
    text += pieces_[0];
    text += first;
    text += pieces_[1];
    text += second;
    text += pieces_[2];
    return text;
  }

 private:
  void split(const QString& format) {
    splitFrom_ = format;
    const qsizetype first = format.indexOf(QLatin1String("%@"));
    const qsizetype second = first < 0 ? -1 : format.indexOf(QLatin1String("%@"), first + 2);
    split_ = second >= 0 && format.count(QLatin1Char('%')) == 2;
    if (!split_) return;
    pieces_ = {format.left(first), format.mid(first + 2, second - first - 2),
               format.mid(second + 2)};
  }

  LanguageText text_;
  QString splitFrom_;
  bool split_ = false;
  std::array<QString, 3> pieces_;
};

QString bytesOfTotal(qint64 downloaded, qint64 total) {
  static thread_local TwoTextFormat format(QStringLiteral("jobs.download.bytes_of_total"));
  return format.with(byteText(downloaded), byteText(total));
}

}  // namespace

std::optional<QDateTime> parseISO8601Date(const QString& text) {
  return core::parseInternetDateTime(text);
}

QString formattedDateTime(const std::optional<QString>& isoText) {
  std::optional<QDateTime> parsed;
  if (auto text = undatedText(isoText, parsed)) return *text;
  const QString text = formattedDateTime(*parsed);
  return text.isEmpty() ? *isoText : text;
}

QString formattedDateTime(const QDateTime& time) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale()));
  if (!format) return {};
  icu::UnicodeString result;
  format->format(toUDate(time), result);
  return core::text::fromICU(result);
}

QString formattedTimeOfDay(const QDateTime& time) {
  // One formatter for every row, made at the first use and again only for another locale.
  static thread_local std::string formatLocale;
  static thread_local std::unique_ptr<icu::DateFormat> format;
  const icu::Locale locale = icuLocale();
  if (!format || formatLocale != locale.getName()) {
    format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    formatLocale = locale.getName();
  }
  if (!format) return formattedDateTime(time);
  icu::UnicodeString result;
  format->format(toUDate(time), result);
  return core::text::fromICU(result);
}

namespace {

// `time` in the locale's best pattern for `skeleton`; the medium form when there is none.
QString formattedWithSkeleton(const QDateTime& time, const char16_t* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icuLocale();
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return formattedDateTime(time);
  const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return formattedDateTime(time);
  icu::UnicodeString result;
  format.format(toUDate(time), result);
  return core::text::fromICU(result);
}

}  // namespace

QString formattedMonthDay(const QDateTime& time) { return formattedWithSkeleton(time, u"MMMd"); }

QString formattedCompactDateTime(const std::optional<QString>& isoText) {
  std::optional<QDateTime> parsed;
  if (auto text = undatedText(isoText, parsed)) return *text;
  const QString text = formattedCompactDateTime(*parsed);
  return text.isEmpty() ? *isoText : text;
}

QString formattedCompactDateTime(const QDateTime& time) {
  return formattedWithSkeleton(time, u"yMdHm");
}

QString formatOptionalDuration(std::optional<double> seconds) {
  if (!seconds) return localizedString(QStringLiteral("status.model.unknown"));
  if (!std::isfinite(*seconds) || *seconds <= 0) return QStringLiteral("00:00");
  const qint64 s = floorSeconds(*seconds);
  if (s < 3600) return twoDigits((s % 3600) / 60) + QLatin1Char(':') + twoDigits(s % 60);
  return QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) +
         QLatin1Char(':') + twoDigits(s % 60);
}

QString formatDuration(double seconds) {
  if (!std::isfinite(seconds)) return QStringLiteral("—");
  const qint64 s = std::max<qint64>(0, floorSeconds(seconds));
  if (s < 3600) return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
  return twoDigits(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) + QLatin1Char(':') +
         twoDigits(s % 60);
}

QString formatSecondsWithTenths(double seconds) {
  if (!std::isfinite(seconds)) return QStringLiteral("—");
  constexpr double limit = 9007199254740992.0;
  const double clamped = std::clamp(seconds, -limit, limit);
  const qint64 minutes = static_cast<qint64>(std::trunc(clamped)) / 60;
  const double rest = std::fmod(clamped, 60.0);
  return QString::number(minutes) + QLatin1Char(':') + QLocale::system().toString(rest, 'f', 1);
}

QString formatShortSeconds(double seconds) {
  const double value = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
  if (value < 10) return QString::number(value, 'f', 1) + QLatin1Char('s');
  return QString::number(std::round(value), 'f', 0) + QLatin1Char('s');
}

QString formatRemainingTime(double seconds) {
  static thread_local LanguageText calculating(QStringLiteral("settings.calculating"));
  static thread_local LanguageText soon(QStringLiteral("speech.soon"));
  if (!std::isfinite(seconds)) return calculating.text();
  if (seconds <= 0) return soon.text();
  // The unit letters are the same in every language.
  const qint64 s = roundedWhole(seconds);
  const auto n = [](qint64 value) { return QString::number(value); };
  if (s < 60) return n(s) + QLatin1Char('s');
  if (s < 3600) {
    const qint64 m = s / 60;
    if (s % 60 == 0) return n(m) + QLatin1Char('m');
    return n(m) + QStringLiteral("m ") + n(s % 60) + QLatin1Char('s');
  }
  const qint64 h = s / 3600;
  const qint64 m = (s / 60) % 60;
  if (m == 0) return n(h) + QLatin1Char('h');
  return n(h) + QStringLiteral("h ") + n(m) + QLatin1Char('m');
}

QString joinedWithOverflow(const QList<QString>& entries, const QString& emptyText, int limit) {
  if (entries.isEmpty()) return emptyText;
  const qsizetype shown = std::clamp<qsizetype>(limit, 0, entries.size());
  QString result = entries.mid(0, shown).join(QStringLiteral(", "));
  if (shown < entries.size())
    result += QStringLiteral(" +") + QString::number(entries.size() - shown);
  return result;
}

namespace {

QString relativeDateTimeTextIn(const icu::Locale& locale, const QDateTime& date,
                               const QDateTime& now) {
  const double seconds = date.msecsTo(now) / 1000.0;
  const double magnitude = std::fabs(seconds);
  struct Step {
    double limit;
    double unit;
    URelativeDateTimeUnit name;
  };
  static constexpr Step steps[] = {
      {60, 1, UDAT_REL_UNIT_SECOND},
      {3600, 60, UDAT_REL_UNIT_MINUTE},
      {86400, 3600, UDAT_REL_UNIT_HOUR},
      {604800, 86400, UDAT_REL_UNIT_DAY},
      {2629800, 604800, UDAT_REL_UNIT_WEEK},
      {31557600, 2629800, UDAT_REL_UNIT_MONTH},
      {INFINITY, 31557600, UDAT_REL_UNIT_YEAR},
  };
  const Step* step = steps;
  while (magnitude >= step->limit) ++step;
  const double count = std::floor(magnitude / step->unit);
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString text;
  if (U_SUCCESS(status)) {
    formatter.formatNumeric(seconds >= 0 ? -count : count, step->name, text, status);
  }
  if (U_FAILURE(status)) return QStringLiteral("—");
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString relativeDateTimeText(const QDateTime& date, const QDateTime& now) {
  return relativeDateTimeTextIn(icuLocale(), date, now);
}

QString systemRelativeDateTimeText(const QDateTime& date, const QDateTime& now) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale system =
      icu::Locale::forLanguageTag(QLocale::system().bcp47Name().toStdString().c_str(), status);
  return relativeDateTimeTextIn(U_FAILURE(status) ? icu::Locale::getEnglish() : system, date, now);
}

QString jobStatusLabel(JobStatus status) {
  return localizedString(QStringLiteral("status.job.") + core::enumText(status));
}

QString downloadStatusLabel(const core::ModelDownloadState& download) {
  switch (download.status) {
    case JobStatus::processing:
      if (download.downloadedBytes.value_or(0) != 0) {
        static thread_local LanguageText downloading(QStringLiteral("jobs.state.downloading"));
        return downloading.text() + QLatin1Char(' ') + percentText(download.progress);
      }
      [[fallthrough]];
    case JobStatus::queued:
      return localizedString(QStringLiteral("status.download.preparing"));
    case JobStatus::paused:
      return localizedString(QStringLiteral("status.job.paused"));
    case JobStatus::completed:
      return localizedString(QStringLiteral("status.download.downloaded_ready"));
    case JobStatus::failed:
      return localizedString(QStringLiteral("status.download.failed_retry"));
    case JobStatus::canceled:
      return localizedString(QStringLiteral("status.download.canceled_retry"));
  }
  return {};
}

QString downloadProgressLabel(const core::ModelDownloadState& download) {
  const QString preparing = localizedString(QStringLiteral("status.lifecycle.preparing"));
  if (download.status == JobStatus::queued) return preparing;
  if (download.status == JobStatus::processing && download.downloadedBytes.value_or(0) == 0 &&
      roundedWhole(download.progress) < 1) {
    return preparing;
  }
  return percentText(download.progress);
}

std::optional<QString> downloadBytesLabel(const core::ModelDownloadState& download) {
  if (!download.totalBytes || *download.totalBytes < 1) return std::nullopt;
  if (download.downloadedBytes && *download.downloadedBytes != *download.totalBytes) {
    return bytesOfTotal(*download.downloadedBytes, *download.totalBytes);
  }
  return byteText(*download.totalBytes);
}

QString downloadDetailLabel(const core::ModelDownloadState& download) {
  // The parts are joined by "  ·  " as they come, into one buffer.
  QString line;
  bool hasPart = false;
  const auto append = [&line, &hasPart](const QString& part) {
    if (hasPart) {
      line += QStringLiteral("  ·  ");
    } else {
      line.reserve(96);
    }
    line += part;
    hasPart = true;
  };
  if (download.downloadedBytes && download.totalBytes && *download.totalBytes >= 1) {
    append(bytesOfTotal(*download.downloadedBytes, *download.totalBytes));
  }
  if (download.speedBytesPerSecond && *download.speedBytesPerSecond > 0) {
    append(byteText(roundedWhole(*download.speedBytesPerSecond)) + QStringLiteral("/s"));
  }
  if (download.etaSeconds) append(formatRemainingTime(*download.etaSeconds));
  if (!download.etaSeconds && !hasPart) {
    switch (download.status) {
      case JobStatus::queued:
      case JobStatus::processing:
        if (download.totalBytes && *download.totalBytes >= 1) {
          return localizedFormat(QStringLiteral("model_library.unit.total_size"),
                                 byteText(*download.totalBytes));
        }
        return localizedString(download.status == JobStatus::queued
                                   ? QStringLiteral("status.lifecycle.preparing_waiting")
                                   : QStringLiteral("status.download.preparing_2"));
      case JobStatus::paused:
        return localizedString(QStringLiteral("status.job.paused"));
      case JobStatus::completed:
        return localizedString(QStringLiteral("status.job.completed"));
      case JobStatus::failed:
        return localizedString(QStringLiteral("settings.download_failed"));
      case JobStatus::canceled:
        return localizedString(QStringLiteral("status.job.canceled"));
    }
  }
  return line;
}

std::optional<QString> formatSampleRate(std::optional<qint64> hertz) {
  if (!hertz || *hertz < 1) return std::nullopt;
  const double kilohertz = static_cast<double>(*hertz) / 1000.0;
  const double nearest = std::round(kilohertz);
  // Locale-free: the decimal separator is always a full stop.
  const QString number = std::fabs(kilohertz - nearest) < 0.0001
                             ? QString::asprintf("%.0f", kilohertz)
                             : QString::asprintf("%.1f", kilohertz);
  return number + QStringLiteral(" kHz");
}

double downloadProgressFraction(const core::ModelDownloadState& download) {
  double fraction = download.progress > 100 ? 1.0 : std::max(download.progress, 0.0) / 100.0;
  if (std::isnan(fraction)) fraction = 0;
  if (download.status == JobStatus::queued) return std::max(fraction, 0.01);
  if (download.status == JobStatus::processing && fraction <= 0) {
    return download.downloadedBytes.value_or(0) > 0 ? 0.01 : 0.02;
  }
  return fraction;
}

namespace {

// A unit's format text, split around its one "%@" when it has just that placeholder, so a
// number goes in without the format being read again.
struct UnitFormat {
  QString format;
  QString prefix;
  QString suffix;
  bool split = false;

  explicit UnitFormat(QString text = {}) : format(std::move(text)) {
    const qsizetype at = format.indexOf(QLatin1String("%@"));
    if (at < 0 || format.count(QLatin1Char('%')) != 1) return;
    prefix = format.left(at);
    suffix = format.mid(at + 2);
    split = true;
  }

  QString with(const QString& number) const {
    if (!split) return formatText(format, {number});
    QString text;
    text.reserve(prefix.size() + number.size() + suffix.size());
    text += prefix;
    text += number;
    text += suffix;
    return text;
  }
};

// Appends the decimal digits of a non-negative `value`, padded with leading zeros to `width`.
void appendDigits(QString& text, qint64 value, int width = 1) {
  char16_t digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 20);
  while (count < width && count < 24) digits[count++] = u'0';
  while (count > 0) text += QChar(digits[--count]);
}

// `bytes` over `divisor`, rounded to `digits` places with trailing zeros dropped, in whole-number
// arithmetic, put into the unit's format in one buffer; nothing near a tie, where the double's
// own rounding decides. Away from a tie both round the same way: the double's error is many
// orders below the distance.
std::optional<QString> wholeScaledText(qint64 bytes, qint64 divisor, int digits,
                                       const QString& point, const UnitFormat& unit) {
  const qint64 half = divisor / 2;
  const qint64 remainder = bytes % divisor;
  const qint64 margin = divisor / 1'000'000'000 + 1;
  if (remainder > half - margin && remainder < half + margin) return std::nullopt;
  qint64 scaled = bytes / divisor + (remainder > half ? 1 : 0);
  qint64 places = 1;
  for (int i = 0; i < digits; ++i) places *= 10;
  qint64 fraction = scaled % places;
  int shown = digits;
  while (fraction != 0 && fraction % 10 == 0) {
    fraction /= 10;
    --shown;
  }
  QString number;
  number.reserve(unit.prefix.size() + 8 + point.size() + unit.suffix.size());
  if (unit.split) number += unit.prefix;
  appendDigits(number, scaled / places);
  if (fraction != 0) {
    number += point;
    appendDigits(number, fraction, shown);
  }
  if (!unit.split) return unit.with(number);
  number += unit.suffix;
  return number;
}

using UnitFormats = std::array<UnitFormat, 6>;

QString byteCountText(const QLocale& locale, const QString& point, bool westernDigits,
                      const UnitFormats& unitFormats, qint64 bytes) {
  if (bytes == 0) return localizedString(QStringLiteral("format.bytes.zero"));
  if (bytes > -1000 && bytes < 1000) {
    return formatText(localizedPlural(QStringLiteral("format.bytes.count"), bytes),
                      {locale.toString(bytes)});
  }
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (std::fabs(value) >= 999.5 && unit < 5) {
    value /= 1000.0;
    ++unit;
  }
  // Kilobytes whole, megabytes with one digit, larger units with two; trailing zeros dropped.
  const int digits = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  // Below a thousand no group separator shows: where the locale writes Western digits, the C
  // text with the locale's decimal point is the same text without the locale's number parsing.
  const UnitFormat& unitFormat = unitFormats[static_cast<std::size_t>(unit)];
  QString number;
  if (value >= 0 && value < 999.5 && westernDigits) {
    qint64 divisor = 1000;
    for (int i = 0; i < unit; ++i) divisor *= 1000;
    for (int i = 0; i < digits; ++i) divisor /= 10;
    if (std::optional<QString> whole = wholeScaledText(bytes, divisor, digits, point, unitFormat)) {
      return *std::move(whole);
    }
    number = QString::number(value, 'f', digits);
    if (digits > 0) number.replace(QLatin1Char('.'), point);
  } else {
    number = locale.toString(value, 'f', digits);
  }
  if (digits > 0) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return unitFormat.with(number);
}

}  // namespace

QString formattedByteCount(qint64 bytes) {
  // The locale is made anew only when the interface language changes (one made by name costs
  // more than the formatting), and the latest counts keep their texts: a download's total and
  // speed come again on every tick.
  struct Formatted {
    qint64 bytes = 0;
    QString text;
  };
  static thread_local std::optional<AppLanguage> localeLanguage;
  static thread_local QLocale locale;
  static thread_local QString point;
  static thread_local bool westernDigits = true;
  static thread_local UnitFormats unitFormats;
  static thread_local std::array<Formatted, 8> recent;
  static thread_local std::size_t next = 0;
  if (const AppLanguage language = currentAppLanguage(); language != localeLanguage) {
    locale = QLocale(localeIdentifier(language));
    point = locale.decimalPoint();
    westernDigits = locale.zeroDigit() == QLatin1String("0");
    static const char* const units[] = {"format.bytes.kb", "format.bytes.mb", "format.bytes.gb",
                                        "format.bytes.tb", "format.bytes.pb", "format.bytes.eb"};
    for (std::size_t i = 0; i < unitFormats.size(); ++i)
      unitFormats[i] = UnitFormat(localizedString(units[i]));
    localeLanguage = language;
    recent.fill({});
  }
  for (const Formatted& known : recent) {
    if (known.bytes == bytes && !known.text.isNull()) return known.text;
  }
  QString text = byteCountText(locale, point, westernDigits, unitFormats, bytes);
  recent[next] = {bytes, text};
  next = (next + 1) % recent.size();
  return text;
}

QString byteText(qint64 bytes) {
  if (bytes < 1) return localizedString(QStringLiteral("status.info.text_0_kb"));
  return formattedByteCount(bytes);
}

qint64 roundedWhole(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9007199254740992.0;
  return static_cast<qint64>(std::round(std::clamp(value, -limit, limit)));
}

QString percentText(double value) {
  return QString::number(roundedWhole(value)) + QLatin1Char('%');
}

}  // namespace ondara::app
