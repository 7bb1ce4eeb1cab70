#pragma once
// The jobs-and-progress overlay: every running and recently finished piece of work in one table,
// with status chips, a kind menu, a running-only switch and "clear completed". It redraws every
// 0.25 s while a transcription runs (smoothing its progress), every 30 s otherwise, and at once
// on every change the view model publishes.

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui_kit/jobs_assembly.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/progress_smoothing.hpp"

class QLabel;
class QPushButton;
class QCheckBox;
class QToolButton;

namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class JobsTaskTable;

// The smoothing of a transcription that (re)starts with `progress`.
ProgressSmoothingState resetTranscriptionSmoothing(std::optional<double> progress,
                                                   const QDateTime& now);
// Takes a new real progress value into the smoothing (steps of at most 0.5 are ignored).
void observeTranscriptionProgress(ProgressSmoothingState& state, double progress,
                                  const QDateTime& now);
// The smoothed percent of the running transcription, 0 when none runs.
double transcriptionDisplayedProgress(const ProgressSmoothingState& state, bool isTranscribing,
                                      std::optional<double> progress, const QDateTime& now);

class JobsAndProgressOverlay final : public QWidget {
  Q_OBJECT

 public:
  JobsAndProgressOverlay(core::AppViewModel& viewModel, std::function<void()> close,
                         QWidget* parent = nullptr);

  JobVisibilityFilter selectedFilter() const { return selectedFilter_; }
  JobKindFilter selectedKind() const { return selectedKind_; }
  bool showRunningOnly() const { return showRunningOnly_; }
  void setSelectedFilter(JobVisibilityFilter filter);
  void setSelectedKind(JobKindFilter kind);
  void setShowRunningOnly(bool runningOnly);
  void closeOverlay();
  void clearCompleted();

  // The rows of the last drawing, unfiltered and shown.
  const QList<ProgressTaskItem>& allRows() const { return allRows_; }
  const QList<ProgressTaskItem>& visibleRows() const { return visibleRows_; }
  // The text of a status chip ("Failed 2").
  QString chipText(JobVisibilityFilter filter) const;
  QString footerText() const;
  JobsTaskTable& table() const { return *table_; }
  int refreshInterval() const { return timer_.interval(); }
  const ProgressSmoothingState& transcriptionSmoothing() const { return smoothing_; }
  // Draws again for the moment `now` (the timeline's tick).
  void refresh(const QDateTime& now = QDateTime::currentDateTimeUtc());

 private:
  void followState();

  core::AppViewModel& viewModel_;
  core::ModelLibraryWorkspaceModel& modelLibrary_;
  std::function<void()> close_;
  JobVisibilityFilter selectedFilter_ = JobVisibilityFilter::all;
  JobKindFilter selectedKind_ = JobKindFilter::all;
  bool showRunningOnly_ = false;
  ProgressSmoothingState smoothing_;
  bool wasTranscribing_ = false;
  double lastTranscriptionProgress_ = 0;
  JobsActions actions_;
  QList<ProgressTaskItem> allRows_;
  QList<ProgressTaskItem> visibleRows_;
  QList<QPushButton*> chips_;
  QWidget* chipShadow_ = nullptr;
  QToolButton* kindMenu_;
  JobsTaskTable* table_;
  QLabel* footer_;
  QCheckBox* runningOnly_;
  QTimer timer_;
};

}  // namespace ondara::app
