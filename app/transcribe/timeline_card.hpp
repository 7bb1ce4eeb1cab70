#pragma once
// The timeline card: title, segments/units switch, column headers and the virtualised list of
// rows (or a placeholder without rows). It draws what the timeline model derives and forwards
// the rows' actions to it.

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/timeline_list_view.hpp"

namespace ondara::app {

class TimelineCard final : public QFrame {
  Q_OBJECT

 public:
  TimelineCard(TimelineModel& model, TranscribeWorkspaceDraftStore& store,
               QWidget* parent = nullptr);

  // Rebuilds the items and row values from the model, then performs a pending mode-switch or
  // highlight scroll.
  void refresh();
  TimelineListView& list() const { return *list_; }
  QPushButton& segmentModeButton() const { return *segmentsButton_; }
  QPushButton& unitModeButton() const { return *unitsButton_; }

 Q_SIGNALS:
  // A row asked for its clip modification sheet.
  void clipModificationRequested(qint64 segmentID);

 private:
  QWidget* makeRow(qsizetype index, QWidget* parent);
  void updateRow(QWidget* widget, qsizetype index);
  void scheduleRefresh();
  int estimatedHeight(const TimelineDisplayItem& item) const;

  TimelineModel& model_;
  TranscribeWorkspaceDraftStore& store_;
  QList<TimelineDisplayItem> items_;
  // The segment or unit id of each row's scroll id.
  QHash<QString, qint64> rowIDsByScrollID_;
  QString listMode_;
  bool refreshScheduled_ = false;
  QPushButton* segmentsButton_;
  QPushButton* unitsButton_;
  QLabel* textColumnTitle_;
  QStackedWidget* body_;
  QLabel* placeholder_;
  TimelineListView* list_;
};

}  // namespace ondara::app
