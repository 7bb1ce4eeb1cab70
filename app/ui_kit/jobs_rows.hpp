#pragma once
// The rows of the jobs-and-progress overlay: one display-ready record per piece of long work,
// built anew from the view model on every drawing; their statuses, the two filters, the tints,
// the time texts, and the filtering, ordering and sections of the table.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "core/api/model_catalog.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::app {

enum class ProgressTaskStatus { downloading, processing, completed, canceled, failed };
enum class JobKindFilter { all, downloads, generation, transcription, processing };
enum class JobVisibilityFilter { all, downloading, processing, completed, canceled, failed };

// Every case in declaration order; raw values are the case names.
const QList<ProgressTaskStatus>& allProgressTaskStatuses();
const QList<JobKindFilter>& allJobKindFilters();
const QList<JobVisibilityFilter>& allJobVisibilityFilters();
QString rawValue(ProgressTaskStatus status);
QString rawValue(JobKindFilter kind);
QString rawValue(JobVisibilityFilter filter);
std::optional<ProgressTaskStatus> progressTaskStatusFromRaw(const QString& raw);
std::optional<JobKindFilter> jobKindFilterFromRaw(const QString& raw);
std::optional<JobVisibilityFilter> jobVisibilityFilterFromRaw(const QString& raw);

// "jobs.state.downloading", ...
QString statusTextKey(ProgressTaskStatus status);
QColor statusColor(ProgressTaskStatus status);
// The symbol of the status's section header.
QString sectionSymbol(ProgressTaskStatus status);
// Downloading or processing.
bool isRunning(ProgressTaskStatus status);
QString menuTextKey(JobKindFilter kind);
QString chipTextKey(JobVisibilityFilter filter);

struct ProgressTaskAction {
  // A text key ("jobs.action.cancel").
  QString title;
  ModalActionRole role = ModalActionRole::secondary;
  bool isDisabled = false;
  std::function<void()> handler;
};

struct ProgressTaskItem {
  QString id;
  JobKindFilter kind = JobKindFilter::processing;
  QString title;
  QString subtitle;
  ProgressTaskStatus status = ProgressTaskStatus::processing;
  std::optional<double> progress;
  bool showsIndeterminateProgress = false;
  QString progressLabel;
  QString progressSubtext;
  QString timeText;
  double sortTimestamp = 0;
  QString leadingIcon;
  QColor leadingTint;
  QList<ProgressTaskAction> actions;
};

// The tile colour of a model task's download rows.
QColor jobsTaskTint(core::ModelLibraryTask task);

// "just now", "<n> min ago", "<n> h ago", "yesterday", else the abbreviated month and day, in the
// interface language; a date in the future is "just now".
QString jobsRelativeTimeText(const QDateTime& date, const QDateTime& now);
QString jobsRelativeTimeText(const QDateTime& date);
// The moment `seconds` after 1970; none for a value that is not finite or beyond the years a date
// holds.
std::optional<QDateTime> dateFromEpochSeconds(double seconds);
// "—" for an absent, empty or unreadable text.
QString jobsRelativeTimeText(const std::optional<QString>& isoTimestamp);
std::optional<double> jobsTimestamp(const std::optional<QString>& isoTimestamp);

// "100%" for a completed entry, the canceled key for one canceled at 0, else its percent.
QString downloadHistoryProgressLabel(const core::ModelDownloadHistoryEntry& entry, double fraction);

// The rows passing the three filters, in input order.
QList<ProgressTaskItem> filteredTaskItems(const QList<ProgressTaskItem>& items,
                                          JobVisibilityFilter visibility, JobKindFilter kind,
                                          bool runningOnly);
// Newer first, then title (case-insensitive), then id (digit runs by value).
bool jobsTaskOrder(const ProgressTaskItem& first, const ProgressTaskItem& second);
// Filtered, then stably ordered by jobsTaskOrder.
QList<ProgressTaskItem> visibleTaskItems(const QList<ProgressTaskItem>& items,
                                         JobVisibilityFilter visibility, JobKindFilter kind,
                                         bool runningOnly);
// The chip's count over the unfiltered rows.
qsizetype visibilityCount(JobVisibilityFilter filter, const QList<ProgressTaskItem>& items);
using TaskSection = std::pair<ProgressTaskStatus, QList<ProgressTaskItem>>;
// The rows grouped by status in status order, each group in input order, empty groups left out.
QList<TaskSection> taskSections(const QList<ProgressTaskItem>& items);

}  // namespace ondara::app
