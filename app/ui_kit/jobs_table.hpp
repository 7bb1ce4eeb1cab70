#pragma once
// The table of the jobs overlay: a fixed column header, then a scrolling area with one rounded
// section per row status, or the empty state when no row is left.

#include <QList>
#include <QWidget>

#include "app/ui_kit/jobs_rows.hpp"

class QFrame;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace ondara::app {

class JobsTaskTable final : public QWidget {
  Q_OBJECT

 public:
  explicit JobsTaskTable(QWidget* parent = nullptr);

  // Shows `sections` (or the empty state when there are none). Rows of the same ids, statuses,
  // bars and buttons as those shown keep their widgets and take the new values in place.
  void setSections(const QList<TaskSection>& sections);
  bool showsEmptyState() const;
  const QList<TaskSection>& sections() const { return sections_; }

  // The widgets of one row whose values a refresh may change.
  struct RowViews {
    QLabel* tile = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* subtext = nullptr;
    QLabel* started = nullptr;
  };

 private:
  // Builds the rows anew, keeping the scroll position; waits while one of its buttons is held
  // down, so the press still ends in a click.
  void rebuild();
  void rebuildIfPending();
  // Runs the current handler of the action titled `title` of row `rowID`.
  void runAction(const QString& rowID, const QString& title) const;

  QList<TaskSection> sections_;
  // The shown rows' widgets, in section order.
  QList<RowViews> rows_;
  QScrollArea* scroll_;
  bool rebuildPending_ = false;
};

}  // namespace ondara::app
