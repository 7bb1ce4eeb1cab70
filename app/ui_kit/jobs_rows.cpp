/*
 * Turns statuses and filters into names, text keys, symbols and colours, words the age of a job,
 * and filters, sorts and groups the rows of the table. Three constant name tables are the base:
 * the raw-value functions, the case lists and the "jobs.state." text keys are read from them. Rows
 * pass through filteredTaskItems, are sorted with jobsTaskOrder inside visibleTaskItems, and can
 * then be split by taskSections, which keeps the order it is given. The one thing kept between
 * calls is the case lists, built on first use.
 */
#include "app/ui_kit/jobs_rows.hpp"

#include <QCollator>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

template <typename Enum, size_t N>
QList<Enum> listOf(const std::array<std::pair<Enum, const char*>, N>& names) {
  QList<Enum> all;
  for (const auto& [value, name] : names) all.push_back(value);
  return all;
}

// Searches the table by value. A value the table lacks gives a null string, so a case added to an
// enum needs its entry too, or its text key would end at the prefix.
template <typename Enum, size_t N>
QString nameOf(const std::array<std::pair<Enum, const char*>, N>& names, Enum value) {
  for (const auto& [candidate, name] : names) {
    if (candidate == value) return QString::fromLatin1(name);
  }
  return {};
}

// The match is exact and case-sensitive: "failed" gives a value, "Failed" gives none.
template <typename Enum, size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& names,
                            const QString& raw) {
  for (const auto& [value, name] : names) {
    if (raw == QLatin1String(name)) return value;
  }
  return std::nullopt;
}

// The order here is also the order of the table's sections. The names are the tails of the
// "jobs.state." text keys, so renaming one changes which text is looked up.
constexpr std::array<std::pair<ProgressTaskStatus, const char*>, 5> kStatuses{{
    {ProgressTaskStatus::downloading, "downloading"},
    {ProgressTaskStatus::processing, "processing"},
    {ProgressTaskStatus::completed, "completed"},
    {ProgressTaskStatus::canceled, "canceled"},
    {ProgressTaskStatus::failed, "failed"},
}};

constexpr std::array<std::pair<JobKindFilter, const char*>, 5> kKinds{{
    {JobKindFilter::all, "all"},
    {JobKindFilter::downloads, "downloads"},
    {JobKindFilter::generation, "generation"},
    {JobKindFilter::transcription, "transcription"},
    {JobKindFilter::processing, "processing"},
}};

// Apart from "all", these names must equal those of kStatuses letter for letter, because
// passesVisibility compares the two enums by name.
constexpr std::array<std::pair<JobVisibilityFilter, const char*>, 6> kVisibilities{{
    {JobVisibilityFilter::all, "all"},
    {JobVisibilityFilter::downloading, "downloading"},
    {JobVisibilityFilter::processing, "processing"},
    {JobVisibilityFilter::completed, "completed"},
    {JobVisibilityFilter::canceled, "canceled"},
    {JobVisibilityFilter::failed, "failed"},
}};

QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue); }

bool passesVisibility(JobVisibilityFilter filter, ProgressTaskStatus status) {
  return filter == JobVisibilityFilter::all || rawValue(filter) == rawValue(status);
}

}  // namespace

// Built on the first call and kept until the program ends, so a caller may hold on to the
// reference.
const QList<ProgressTaskStatus>& allProgressTaskStatuses() {
  static const QList<ProgressTaskStatus> all = listOf(kStatuses);
  return all;
}
const QList<JobKindFilter>& allJobKindFilters() {
  static const QList<JobKindFilter> all = listOf(kKinds);
  return all;
}
const QList<JobVisibilityFilter>& allJobVisibilityFilters() {
  static const QList<JobVisibilityFilter> all = listOf(kVisibilities);
  return all;
}
QString rawValue(ProgressTaskStatus status) { return nameOf(kStatuses, status); }
QString rawValue(JobKindFilter kind) { return nameOf(kKinds, kind); }
QString rawValue(JobVisibilityFilter filter) { return nameOf(kVisibilities, filter); }
std::optional<ProgressTaskStatus> progressTaskStatusFromRaw(const QString& raw) {
  return valueOf(kStatuses, raw);
}
std::optional<JobKindFilter> jobKindFilterFromRaw(const QString& raw) {
  return valueOf(kKinds, raw);
}
std::optional<JobVisibilityFilter> jobVisibilityFilterFromRaw(const QString& raw) {
  return valueOf(kVisibilities, raw);
}

QString statusTextKey(ProgressTaskStatus status) {
  return QStringLiteral("jobs.state.") + rawValue(status);
}

QColor statusColor(ProgressTaskStatus status) {
  switch (status) {
    case ProgressTaskStatus::downloading:
      return system_colors::blue();
    // Processing and completed rows share green; their section, symbol and status text tell them
    // apart.
    case ProgressTaskStatus::processing:
    case ProgressTaskStatus::completed:
      return system_colors::green();
    case ProgressTaskStatus::canceled:
      return system_colors::canceled();
    case ProgressTaskStatus::failed:
      return system_colors::red();
  }
  // Reached only by a value outside the enum; the result is an invalid QColor.
  return {};
}

QString sectionSymbol(ProgressTaskStatus status) {
  switch (status) {
    case ProgressTaskStatus::downloading:
      return QStringLiteral("arrow.down.circle");
    case ProgressTaskStatus::processing:
      return QStringLiteral("waveform");
    case ProgressTaskStatus::completed:
      return QStringLiteral("checkmark.circle");
    case ProgressTaskStatus::canceled:
      return QStringLiteral("stop.circle");
    case ProgressTaskStatus::failed:
      return QStringLiteral("xmark.circle");
  }
  return {};
}

bool isRunning(ProgressTaskStatus status) {
  return status == ProgressTaskStatus::downloading || status == ProgressTaskStatus::processing;
}

QString menuTextKey(JobKindFilter kind) {
  switch (kind) {
    case JobKindFilter::all:
      return QStringLiteral("jobs.filter.all_types");
    case JobKindFilter::downloads:
      return QStringLiteral("jobs.filter.downloads");
    case JobKindFilter::generation:
      return QStringLiteral("jobs.filter.tts_generation");
    case JobKindFilter::transcription:
      return QStringLiteral("jobs.filter.transcription");
    case JobKindFilter::processing:
      return QStringLiteral("jobs.filter.audio_processing");
  }
  return {};
}

// Shares its texts with statusTextKey, so a chip and the section of the same status read alike;
// `all` adds "jobs.state.all".
QString chipTextKey(JobVisibilityFilter filter) {
  return QStringLiteral("jobs.state.") + rawValue(filter);
}

QColor jobsTaskTint(core::ModelLibraryTask task) {
  using core::ModelLibraryTask;
  switch (task) {
    case ModelLibraryTask::speech:
      return srgb(0.34, 0.26, 0.78);
    case ModelLibraryTask::voiceDesign:
      return srgb(0.79, 0.47, 0.17);
    case ModelLibraryTask::voiceClone:
      return srgb(0.69, 0.21, 0.30);
    case ModelLibraryTask::voiceSwap:
      return srgb(0.78, 0.30, 0.22);
    case ModelLibraryTask::transcription:
      return srgb(0.18, 0.36, 0.76);
    case ModelLibraryTask::alignment:
      return srgb(0.18, 0.52, 0.42);
    case ModelLibraryTask::llm:
      return srgb(0.55, 0.27, 0.68);
  }
  return {};
}

// Goes by elapsed time, not by the calendar, and tests the limits from the shortest up. 119 s
// gives 1 minute and 7199 s gives 1 hour, as the casts cut the fraction; 30 hours gives
// "yesterday" whatever the two dates are. A future date has a negative age and falls under the
// first limit.
QString jobsRelativeTimeText(const QDateTime& date, const QDateTime& now) {
  const double age = date.msecsTo(now) / 1000.0;
  if (age < 60) return localizedString(QStringLiteral("jobs.time.just_now"));
  if (age < 3600) {
    return localizedFormat(QStringLiteral("jobs.time.minutes_ago"),
                           static_cast<long long>(age / 60));
  }
  if (age < 86400) {
    return localizedFormat(QStringLiteral("jobs.time.hours_ago"),
                           static_cast<long long>(age / 3600));
  }
  if (age < 172800) return localizedString(QStringLiteral("jobs.time.yesterday"));
  return formattedMonthDay(date);
}

QString jobsRelativeTimeText(const QDateTime& date) {
  return jobsRelativeTimeText(date, QDateTime::currentDateTimeUtc());
}

std::optional<QDateTime> dateFromEpochSeconds(double seconds) {
  // About ±280 000 years, well inside what QDateTime holds.
  constexpr double limit = 8.64e15;
  // Tested before the cast, because converting a NaN or a too large double to qint64 is undefined.
  // At the limit the product is 8.64e18 milliseconds, still under the qint64 maximum of about
  // 9.22e18.
  if (!std::isfinite(seconds) || std::fabs(seconds) > limit) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), Qt::UTC);
}

QString jobsRelativeTimeText(const std::optional<QString>& isoTimestamp) {
  if (!isoTimestamp || isoTimestamp->isEmpty()) return QStringLiteral("—");
  const auto date = parseISO8601Date(*isoTimestamp);
  return date ? jobsRelativeTimeText(*date) : QStringLiteral("—");
}

// Seconds since 1970 with the milliseconds as a fraction: 1500 ms gives 1.5, so two stamps within
// the same second still sort apart.
std::optional<double> jobsTimestamp(const std::optional<QString>& isoTimestamp) {
  if (!isoTimestamp || isoTimestamp->isEmpty()) return std::nullopt;
  const auto date = parseISO8601Date(*isoTimestamp);
  if (!date) return std::nullopt;
  return date->toMSecsSinceEpoch() / 1000.0;
}

// `fraction` serves only to tell whether a canceled download had got anywhere; the percent shown
// is made from the entry's own progress. A failed entry at 0 gets a percent, not a key.
QString downloadHistoryProgressLabel(const core::ModelDownloadHistoryEntry& entry,
                                     double fraction) {
  if (entry.status == core::JobStatus::completed) return QStringLiteral("100%");
  if (entry.status == core::JobStatus::canceled && fraction == 0) {
    return QStringLiteral("jobs.state.canceled");
  }
  return percentText(entry.progress);
}

QList<ProgressTaskItem> filteredTaskItems(const QList<ProgressTaskItem>& items,
                                          JobVisibilityFilter visibility, JobKindFilter kind,
                                          bool runningOnly) {
  QList<ProgressTaskItem> kept;
  for (const auto& item : items) {
    // A row must pass all three tests, so the completed filter together with running-only keeps
    // nothing.
    if (!passesVisibility(visibility, item.status)) continue;
    if (kind != JobKindFilter::all && item.kind != kind) continue;
    if (runningOnly && !isRunning(item.status)) continue;
    kept.push_back(item);
  }
  return kept;
}

bool jobsTaskOrder(const ProgressTaskItem& first, const ProgressTaskItem& second) {
  if (first.sortTimestamp != second.sortTimestamp) {
    return first.sortTimestamp > second.sortTimestamp;
  }
  // Reached only for equal timestamps. Titles compare by the rules of the interface language, so
  // the order of tied rows can change with it.
  QCollator titles{interfaceLocale()};
  titles.setCaseSensitivity(Qt::CaseInsensitive);
  const int byTitle = titles.compare(first.title, second.title);
  if (byTitle != 0) return byTitle < 0;
  QCollator ids{interfaceLocale()};
  ids.setCaseSensitivity(Qt::CaseInsensitive);
  // Puts "job-2" before "job-10"; compared digit by digit, "1" would come before "2".
  ids.setNumericMode(true);
  return ids.compare(first.id, second.id) < 0;
}

QList<ProgressTaskItem> visibleTaskItems(const QList<ProgressTaskItem>& items,
                                         JobVisibilityFilter visibility, JobKindFilter kind,
                                         bool runningOnly) {
  QList<ProgressTaskItem> kept = filteredTaskItems(items, visibility, kind, runningOnly);
  // Rows that tie on time, title and id keep their input order, so the same input gives the same
  // table at each redraw.
  std::stable_sort(kept.begin(), kept.end(), jobsTaskOrder);
  return kept;
}

// The kind and running-only filters do not enter the count, so with them set a chip can name more
// rows than the table shows.
qsizetype visibilityCount(JobVisibilityFilter filter, const QList<ProgressTaskItem>& items) {
  return std::count_if(items.begin(), items.end(), [filter](const ProgressTaskItem& item) {
    return passesVisibility(filter, item.status);
  });
}

QList<TaskSection> taskSections(const QList<ProgressTaskItem>& items) {
  QList<TaskSection> sections;
  // One pass over the items per status keeps the incoming order inside each group: a sorted list
  // gives sorted sections. No items give no sections, which the table shows as its empty state.
  for (const auto status : allProgressTaskStatuses()) {
    QList<ProgressTaskItem> rows;
    for (const auto& item : items) {
      if (item.status == status) rows.push_back(item);
    }
    if (!rows.isEmpty()) sections.push_back({status, std::move(rows)});
  }
  return sections;
}

}  // namespace ondara::app
