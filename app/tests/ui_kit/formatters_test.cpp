/*
 * Checks the texts made for dates, durations, sizes, sample rates and model downloads, mostly as
 * tables of a value and its expected text. The tables sit on the edges: rounding, changes of unit,
 * zero, negative values, NaN, infinity and numbers too large for an integer. Download labels are
 * built from a state made by one helper and compared with localized texts. The last two tests
 * switch the stored interface language, which other tests share, and therefore end by writing the
 * earlier value back.
 */
#include "app/ui_kit/formatters.hpp"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/fixed_values.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelDownloadState;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Progress is in percent, from 0 to 100. Byte counts left out stay absent, which the formatters
// treat differently from a count of 0.
ModelDownloadState download(JobStatus status, double progress,
                            std::optional<qint64> downloaded = std::nullopt,
                            std::optional<qint64> total = std::nullopt) {
  ModelDownloadState state;
  state.jobID = QStringLiteral("job-1");
  state.status = status;
  state.progress = progress;
  state.downloadedBytes = downloaded;
  state.totalBytes = total;
  return state;
}

TEST(Formatters, DatesWithAndWithoutFractionsReadAlikeAndOtherTextsPassThrough) {
  // The shown text leaves out fractions of a second, so both spellings of the moment give the same
  // result. The check against the input rules out that the text was merely passed through.
  const QString withFraction = formattedDateTime(QStringLiteral("2024-05-01T10:20:30.123Z"));
  EXPECT_EQ(withFraction, formattedDateTime(QStringLiteral("2024-05-01T10:20:30Z")));
  EXPECT_NE(withFraction, QStringLiteral("2024-05-01T10:20:30.123Z"));
  EXPECT_TRUE(withFraction.contains(QStringLiteral("2024")));
  EXPECT_EQ(formattedDateTime(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
  EXPECT_EQ(formattedDateTime(QString()), localizedString("status.info.unknown_time"));
  EXPECT_EQ(formattedDateTime(std::nullopt), localizedString("status.info.unknown_time"));
  // A moment held as a date-time and one held as text read alike.
  EXPECT_EQ(
      formattedDateTime(QDateTime::fromString(QStringLiteral("2024-05-01T10:20:30Z"), Qt::ISODate)),
      withFraction);
  // A date without a time is not accepted as a moment.
  EXPECT_FALSE(parseISO8601Date(QStringLiteral("2024-05-01")).has_value());
}

TEST(Formatters, Durations) {
  struct Case {
    std::optional<double> seconds;
    QString optional;
  };
  // Seconds are cut, not rounded: 59.9 stays at 59. 3725.5 is one hour, two minutes and five
  // seconds, with the hour unpadded. Negative, NaN and infinite values all read as zero.
  const Case cases[] = {{59.9, "00:59"}, {3600, "1:00:00"},     {3725.5, "1:02:05"}, {0, "00:00"},
                        {-5, "00:00"},   {test::kNaN, "00:00"}, {kInfinity, "00:00"}};
  for (const auto& c : cases) EXPECT_EQ(formatOptionalDuration(c.seconds), c.optional);
  EXPECT_EQ(formatOptionalDuration(std::nullopt), localizedString("status.model.unknown"));

  // Unlike the optional form above, this one pads the hour to two digits and shows a dash for NaN.
  EXPECT_EQ(formatDuration(3725.5), QStringLiteral("01:02:05"));
  EXPECT_EQ(formatDuration(-3), QStringLiteral("00:00"));
  EXPECT_EQ(formatDuration(59.9), QStringLiteral("00:59"));
  EXPECT_EQ(formatDuration(test::kNaN), QStringLiteral("—"));
  // The second value is 2 to the power of 53, up to which a double holds every whole number.
  // Larger durations are clamped to it, so both sides read alike.
  EXPECT_EQ(formatDuration(1e300), formatDuration(9007199254740992.0));

  EXPECT_EQ(formatSecondsWithTenths(kInfinity), QStringLiteral("—"));
  // One minute and 1.04 seconds. Only the start is compared, because the sign between seconds and
  // tenths depends on the system's locale.
  EXPECT_TRUE(formatSecondsWithTenths(61.04).startsWith(QStringLiteral("1:1")));

  // Below ten there is one decimal, from ten on none. The unrounded value decides, so 9.96 still
  // reads 10.0s while 10 reads 10s. Halves go up, 12.5 to 13, and negative values read as zero.
  const std::pair<double, const char*> shortCases[] = {
      {2.44, "2.4s"}, {9.96, "10.0s"}, {10, "10s"}, {12.5, "13s"}, {-3, "0.0s"}, {0, "0.0s"}};
  for (const auto& [seconds, expected] : shortCases)
    EXPECT_EQ(formatShortSeconds(seconds), QString::fromLatin1(expected)) << seconds;
}

TEST(Formatters, RemainingTimes) {
  // Seconds are rounded before they are split, so 59.5 becomes 60 and reads 1m. Parts that are
  // zero are left out, and beside hours the seconds are dropped: 3661 reads 1h 1m.
  const std::pair<double, QString> cases[] = {{59.5, "1m"}, {61, "1m 1s"},   {45, "45s"},
                                              {3600, "1h"}, {3661, "1h 1m"}, {200, "3m 20s"}};
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(formatRemainingTime(seconds), expected);
  // Zero and a value that is not finite get different words: the first is about to end, the second
  // is not known yet.
  EXPECT_EQ(formatRemainingTime(0), localizedString("speech.soon"));
  EXPECT_EQ(formatRemainingTime(kInfinity), localizedString("settings.calculating"));
  EXPECT_EQ(formatRemainingTime(test::kNaN), localizedString("settings.calculating"));
  // Beyond what a whole number holds: clamped, not undefined.
  EXPECT_TRUE(formatRemainingTime(1e300).contains(QStringLiteral("h ")));
}

TEST(Formatters, JoinedWithOverflowCountsTheRest) {
  QList<QString> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(QStringLiteral("L%1").arg(i));
  // Ten of the twelve are joined and the other two are counted.
  EXPECT_EQ(joinedWithOverflow(twelve, QStringLiteral("none"), 10),
            QStringList(twelve.mid(0, 10)).join(QStringLiteral(", ")) + QStringLiteral(" +2"));
  // A limit of 0 names no item but still counts all three, and the space before the plus stays.
  EXPECT_EQ(joinedWithOverflow({"a", "b", "c"}, QStringLiteral("none"), 0), QStringLiteral(" +3"));
  EXPECT_EQ(joinedWithOverflow({}, QStringLiteral("none"), 10), QStringLiteral("none"));
}

TEST(Formatters, DownloadLabels) {
  // A count of 0 bytes means preparing, even with the progress at 12. Once bytes have arrived the
  // percentage appears, with halves rounded up: 12.5 reads 13%.
  EXPECT_EQ(downloadStatusLabel(download(JobStatus::processing, 12, 0)),
            localizedString("status.download.preparing"));
  EXPECT_EQ(downloadStatusLabel(download(JobStatus::processing, 12.5, 10)),
            localizedString("jobs.state.downloading") + QStringLiteral(" 13%"));
  EXPECT_EQ(downloadStatusLabel(download(JobStatus::failed, 0)),
            localizedString("status.download.failed_retry"));

  // A queued download reads as preparing whatever its progress.
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::queued, 50)),
            localizedString("status.lifecycle.preparing"));
  // The rounded percentage decides while processing: 0.4 gives 0 and reads as preparing, 0.5 gives
  // 1.
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::processing, 0.4)),
            localizedString("status.lifecycle.preparing"));
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::processing, 0.5)), QStringLiteral("1%"));
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::paused, 42.5)), QStringLiteral("43%"));
  // A paused download has no preparing text, so NaN comes out as a plain 0%.
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::paused, test::kNaN)), QStringLiteral("0%"));
  EXPECT_EQ(downloadProgressLabel(download(JobStatus::paused, 1e300)).size() > 1, true);

  // A total of 0 gives no label, since there is nothing to measure the 5 bytes against.
  EXPECT_FALSE(downloadBytesLabel(download(JobStatus::processing, 0, 5, 0)).has_value());
  // For a completed download the label is the one size, not an amount out of a total.
  EXPECT_EQ(downloadBytesLabel(download(JobStatus::completed, 100, 1500000, 1500000)),
            QStringLiteral("1.5 MB"));

  // Nothing loaded yet of a megabyte, at less than a byte per second. Both small amounts take the
  // localized zero text, so the speed does not read as a fraction of a byte.
  ModelDownloadState slow = download(JobStatus::processing, 0, 0, 1000000);
  slow.speedBytesPerSecond = 0.4;
  const QString zero = localizedString("status.info.text_0_kb");
  EXPECT_EQ(downloadDetailLabel(slow), formatText(localizedString("jobs.download.bytes_of_total"),
                                                  {zero, QStringLiteral("1 MB")}) +
                                           QStringLiteral("  ·  ") + zero + QStringLiteral("/s"));
  EXPECT_EQ(downloadDetailLabel(download(JobStatus::queued, 0)),
            localizedString("status.lifecycle.preparing_waiting"));
  EXPECT_EQ(downloadDetailLabel(download(JobStatus::failed, 0)),
            localizedString("settings.download_failed"));
}

TEST(Formatters, SampleRatesAndDownloadFractions) {
  // Whole kilohertz have no decimal, others have one, rounded: 22.05 reads 22.1 and 11.025 reads
  // 11.0. Since 999 is no whole kilohertz, it reads 1.0 and not 1.
  const std::pair<qint64, QString> rates[] = {
      {48000, "48 kHz"}, {44100, "44.1 kHz"}, {22050, "22.1 kHz"}, {11025, "11.0 kHz"},
      {8000, "8 kHz"},   {999, "1.0 kHz"},    {1, "0.0 kHz"}};
  for (const auto& [hertz, expected] : rates) EXPECT_EQ(formatSampleRate(hertz), expected);
  // Zero, negative and absent rates have no text at all.
  EXPECT_FALSE(formatSampleRate(0).has_value());
  EXPECT_FALSE(formatSampleRate(-5).has_value());
  EXPECT_FALSE(formatSampleRate(std::nullopt).has_value());

  // An active download shows a sliver of its bar before there is progress: 0.01 when queued, 0.02
  // when processing without a byte count, 0.01 once one is known. A paused one gets no such
  // minimum. Progress above 100 is held at 1, and NaN gives 0.
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::queued, 0)), 0.01);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::queued, 35)), 0.35);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::processing, 0)), 0.02);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::processing, 0, 10)), 0.01);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::processing, 150)), 1);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::paused, 0)), 0);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::completed, 100)), 1);
  EXPECT_DOUBLE_EQ(downloadProgressFraction(download(JobStatus::failed, test::kNaN)), 0);
}

TEST(Formatters, ByteCountsInDecimalUnits) {
  // Kilobytes are whole, megabytes have up to one decimal and larger units up to two, with zeros
  // at the end dropped: 1500 reads 2 KB, 3.004 TB reads 3 TB. When rounding fills a unit the next
  // one is used, so 999999 reads 1 MB and not 1000 KB.
  const std::pair<qint64, QString> cases[] = {
      {0, "Zero KB"},          {1, "1 byte"},        {999, "999 bytes"},
      {1000, "1 KB"},          {1500, "2 KB"},       {1000000, "1 MB"},
      {1250000, "1.3 MB"},     {999999, "1 MB"},     {2340000000, "2.34 GB"},
      {1050000000, "1.05 GB"}, {2000000000, "2 GB"}, {1500000000, "1.5 GB"},
      {3004000000000, "3 TB"}, {120000000, "120 MB"}};
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(formattedByteCount(bytes), expected) << bytes;
  // Zero and negative counts both take the localized text for nothing.
  EXPECT_EQ(byteText(0), localizedString("status.info.text_0_kb"));
  EXPECT_EQ(byteText(-4), localizedString("status.info.text_0_kb"));
}

TEST(Formatters, DownloadTextsFollowAChangeOfInterfaceLanguage) {
  core::UserDefaults& defaults = core::UserDefaults::standard();
  // Kept for the end of the test. It is invalid when no language was stored.
  const QVariant before = defaults.value(core::OndaraSettingKeys::appLanguage);
  ModelDownloadState moving = download(JobStatus::processing, 50, 1'250'000, 2'340'000'000);
  // A function and not two stored texts, because the expected words have to be looked up again
  // after each change of language.
  const auto expectedTexts = [&moving] {
    return std::pair{
        localizedString("jobs.state.downloading") + QStringLiteral(" 50%"),
        formatText(localizedString("jobs.download.bytes_of_total"),
                   {formattedByteCount(1'250'000), formattedByteCount(2'340'000'000)})};
  };
  // The numbers; the units are the language's own texts.
  const struct {
    const char* language;
    QString megabytes;
    QString gigabytes;
  } cases[] = {{"english", "1.3", "2.34"},
               {"german", "1,3", "2,34"},
               {"french", "1,3", "2,34"},
               {"english", "1.3", "2.34"}};
  for (const auto& c : cases) {
    // The texts below are asked for straight after this call, with no event processing between, so
    // the change has to work at once.
    defaults.setValue(core::OndaraSettingKeys::appLanguage, QString::fromLatin1(c.language));
    EXPECT_EQ(formattedByteCount(1'250'000),
              formatText(localizedString("format.bytes.mb"), {c.megabytes}))
        << c.language;
    EXPECT_EQ(formattedByteCount(2'340'000'000),
              formatText(localizedString("format.bytes.gb"), {c.gigabytes}))
        << c.language;
    const auto [status, detail] = expectedTexts();
    EXPECT_EQ(downloadStatusLabel(moving), status) << c.language;
    EXPECT_EQ(downloadDetailLabel(moving), detail) << c.language;
  }
  // With no earlier value, a null text is written in its place.
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    before.isValid() ? before : QVariant(QString()));
}

// Dates, relative times and decimals follow the chosen interface language, not the system;
// the tenths of a time follow the system.
TEST(Formatters, DatesAndNumbersFollowTheInterfaceLanguage) {
  core::UserDefaults& defaults = core::UserDefaults::standard();
  const QVariant before = defaults.value(core::OndaraSettingKeys::appLanguage);
  // Noon in UTC is still 14 March in local zones less than twelve hours ahead, so the expected
  // date does not hang on the machine's zone there.
  const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0), QTimeZone::utc());
  const struct {
    const char* language;
    const char* date;  // a part of the medium date
    const char* monthDay;
    const char* ago;
    const char* decimal;
    const char* defaultDecimal;  // QLocale() follows too
    bool twelveHourClock;        // the shared time-of-day formatter is made again
  } cases[] = {
      {"german", "14.03.2026", "14. März", "vor 5 Minuten", "1234,5", "2,5", false},
      {"japanese", "2026/03/14", "3月14日", "5 分前", "1234.5", "2.5", false},
      {"english", "Mar 14, 2026", "Mar 14", "5 minutes ago", "1234.5", "2.5", true},
  };
  for (const auto& c : cases) {
    defaults.setValue(core::OndaraSettingKeys::appLanguage, QString::fromLatin1(c.language));
    EXPECT_TRUE(formattedDateTime(noon).contains(QString::fromUtf8(c.date)))
        << c.language << ": " << formattedDateTime(noon).toStdString();
    EXPECT_EQ(formattedMonthDay(noon), QString::fromUtf8(c.monthDay)) << c.language;
    const QString timeOfDay = formattedTimeOfDay(noon);
    EXPECT_EQ(timeOfDay.contains(QLatin1String("AM")) || timeOfDay.contains(QLatin1String("PM")),
              c.twelveHourClock)
        << c.language << ": " << timeOfDay.toStdString();
    // The first argument is the moment and the second the point it is seen from, five minutes
    // later, so the text looks back.
    EXPECT_EQ(relativeDateTimeText(noon, noon.addSecs(5 * 60)), QString::fromUtf8(c.ago))
        << c.language;
    // The tenths follow the system's locale, the remaining time and speed units no language.
    EXPECT_EQ(formatSecondsWithTenths(61.5),
              QStringLiteral("1:") + QLocale::system().toString(1.5, 'f', 1))
        << c.language;
    EXPECT_EQ(formatRemainingTime(3661), QStringLiteral("1h 1m")) << c.language;
    EXPECT_EQ(formatRemainingTime(200), QStringLiteral("3m 20s")) << c.language;
    // A number in a format text takes the language's decimal sign but no grouping: 1234,5 in
    // German, not 1.234,5.
    EXPECT_EQ(formatText("%.1f", {1234.5}), QString::fromLatin1(c.decimal)) << c.language;
    EXPECT_EQ(QLocale().toString(2.5, 'f', 1), QString::fromLatin1(c.defaultDecimal)) << c.language;
  }
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    before.isValid() ? before : QVariant(QString()));
}

}  // namespace
}  // namespace ondara::app
