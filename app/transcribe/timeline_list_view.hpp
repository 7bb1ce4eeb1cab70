#pragma once
// A vertical list that makes row widgets only for the rows in view. Rows are keyed by their
// scroll id; the list knows every row's top from the heights it is given and scrolls to a row
// by id, with the row at the top or in the centre.

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <functional>
#include <map>

namespace ondara::app {

class TimelineListView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class ScrollAnchor { top, centre };

  // Makes the widget of row `index` (the list owns it).
  using RowFactory = std::function<QWidget*(qsizetype index, QWidget* parent)>;
  // Brings the existing widget of row `index` up to date; it skips an unchanged value itself.
  using RowUpdater = std::function<void(QWidget* widget, qsizetype index)>;

  explicit TimelineListView(QWidget* parent = nullptr);

  void setRowFactory(RowFactory factory, RowUpdater updater);
  // The rows, in order: scroll ids and heights (points). Widgets of ids that stay are kept and
  // updated; the others are dropped.
  void setRows(const QList<QString>& ids, const QList<int>& heights);
  void setSpacing(int spacing);

  qsizetype rowCount() const { return ids_.size(); }
  // The top of the row in viewport coordinates (negative above the visible area); -1 for an
  // unknown id (ask hasRow() first).
  bool hasRow(const QString& id) const { return index_.contains(id); }
  int rowTop(const QString& id) const;
  // The tops of the rows that have widgets, in viewport coordinates.
  std::map<QString, int> visibleRowTops() const;
  QWidget* rowWidget(const QString& id) const;
  qsizetype liveWidgetCount() const { return live_.size(); }
  // Animated: eases in and out over 0.18 s.
  void scrollTo(const QString& id, ScrollAnchor anchor, bool animated = false);
  // Brings every live row up to date.
  void refreshRows();

 Q_SIGNALS:
  // The list scrolled or its rows changed; the tops are those of visibleRowTops().
  void rowTopsChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void relayout();
  void updateScrollRange();
  int contentHeight() const;

  RowFactory factory_;
  RowUpdater updater_;
  QList<QString> ids_;
  QList<int> tops_;  // content coordinates
  QList<int> heights_;
  QHash<QString, qsizetype> index_;
  QHash<QString, QWidget*> live_;
  int spacing_ = 4;
  QVariantAnimation* scroll_ = nullptr;
};

}  // namespace ondara::app
