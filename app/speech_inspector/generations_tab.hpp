#pragma once
// The inspector's generations tab: the clear-failed header, one card per timeline entry (queue
// rows and history rows with their actions), the loading row and the empty state. History rows
// that come into view ask for the next page.

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/viewmodel/display_records.hpp"

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace ondara::app {

class InspectorView;

// The value a running queue row's bar shows at `at`: the smoothed value of a segmented item,
// else its own progress, else the speech progress model's; none without any.
std::optional<double> queueRowProgress(InspectorView& inspector,
                                       const core::SpeechGenerationQueueItem& item,
                                       const QDateTime& at);
// A percentage as the bar's integer value.
int progressBarValue(double percent);

class SpeechGenerationsTab final : public QWidget {
  Q_OBJECT

 public:
  SpeechGenerationsTab(InspectorView& inspector, QScrollArea* scroll, QWidget* parent);
  void refresh();
  // The rows shown, by timeline id.
  QList<QWidget*> rows() const;
  QWidget* row(const QString& timelineID) const { return rows_.value(timelineID); }

 protected:
  // Shown again, the last loaded row comes into view again.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // A resized scroll view checks the last loaded row too.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString signature() const;
  bool shownRecordsChanged() const;
  void rebuild();
  void checkAppearingRows();
  void scheduleAppearingRowsCheck();
  void updateProgressBars();
  void followRemovalStates();

  InspectorView& inspector_;
  QPointer<QScrollArea> scroll_;
  QVBoxLayout* column_;
  QString shownSignature_;
  QHash<QString, QWidget*> rows_;
  // The progress bars of the queue rows, by item id.
  QHash<QString, QPointer<QProgressBar>> bars_;
  // The records the settled rows were built from: their texts and actions hold the whole record,
  // so one changed in place under the same id rebuilds the rows.
  QList<core::SpeechHistoryEntry> shownHistory_;
  QList<core::SpeechGenerationQueueItem> shownSettledQueue_;
  QTimer progressTimer_;
  // The last loaded row at the last check, and whether it stood in view then: the next page is
  // asked for when that row comes into view, not while it stays there.
  QString checkedLastID_;
  qsizetype checkedCount_ = 0;
  bool lastRowWasInView_ = false;
  bool checkScheduled_ = false;
};

}  // namespace ondara::app
