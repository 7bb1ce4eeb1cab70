/*
 * Shows a long list through a few widgets. setRows() turns ids and heights into tops and an id
 * index; relayout() compares those with the scroll bar's value and makes, places or deletes row
 * widgets. Scrolling, resizing and new rows all end in relayout(), so a row's widget may be
 * deleted in any of them and its pointer must not be kept. The factory should be set before the
 * first rows arrive.
 */
#include "app/transcribe/timeline_list_view.hpp"

#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>

#include "app/ui_kit/animations.hpp"

namespace ondara::app {
namespace {

// Rows just outside the visible area are kept ready, so a small scroll makes no widget.
constexpr int kOverscan = 200;

}  // namespace

TimelineListView::TimelineListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("TimelineListView"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFrameShape(QFrame::NoFrame);
  verticalScrollBar()->setSingleStep(24);
}

void TimelineListView::setRowFactory(RowFactory factory, RowUpdater updater) {
  factory_ = std::move(factory);
  updater_ = std::move(updater);
}

void TimelineListView::setSpacing(int spacing) {
  spacing_ = std::max(0, spacing);
  setRows(ids_, heights_);
}

void TimelineListView::setRows(const QList<QString>& ids, const QList<int>& heights) {
  ids_ = ids;
  heights_ = heights;
  // Keeps both lists equally long: missing heights become 0, surplus ones are cut.
  heights_.resize(ids_.size());
  tops_.clear();
  index_.clear();
  int y = 0;
  for (qsizetype i = 0; i < ids_.size(); ++i) {
    // The first of repeated ids is the row.
    if (!index_.contains(ids_[i])) index_.insert(ids_[i], i);
    // Heights 30 and 40 with a spacing of 4 give tops 0 and 34 and a content height of 74, as no
    // spacing follows the last row. A repeated id takes up its height but gets no widget.
    heights_[i] = std::max(0, heights_[i]);
    tops_.append(y);
    y += heights_[i] + spacing_;
  }
  for (auto it = live_.begin(); it != live_.end();) {
    if (!index_.contains(it.key())) {
      delete it.value();
      it = live_.erase(it);
    } else {
      // The updater gets the row's new index, so the data behind the rows must be in its new order
      // before setRows() is called.
      if (updater_) updater_(it.value(), index_.value(it.key()));
      ++it;
    }
  }
  // A smaller range can move the scroll value and so lay out already; the explicit relayout()
  // covers an unchanged value.
  updateScrollRange();
  relayout();
}

int TimelineListView::contentHeight() const {
  if (ids_.isEmpty()) return 0;
  return tops_.last() + heights_.last();
}

void TimelineListView::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void TimelineListView::relayout() {
  const int offset = verticalScrollBar()->value();
  const int from = offset - kOverscan;
  const int to = offset + viewport()->height() + kOverscan;
  QSet<QString> wanted;
  // The first row whose bottom reaches into the window, by binary search over the tops.
  auto first = std::upper_bound(tops_.begin(), tops_.end(), from);
  // With tops 0, 34 and 78 and a window from 40, the first top beyond it is 78; one step back
  // starts at the row at 34, which may still reach in.
  qsizetype i = std::max<qsizetype>(0, (first - tops_.begin()) - 1);
  for (; i < ids_.size() && tops_[i] < to; ++i) {
    if (tops_[i] + heights_[i] < from || index_.value(ids_[i]) != i) continue;
    const QString& id = ids_[i];
    wanted.insert(id);
    QWidget* widget = live_.value(id);
    if (!widget && factory_) {
      widget = factory_(i, viewport());
      if (!widget) continue;
      live_.insert(id, widget);
      widget->show();
    }
    if (widget) widget->setGeometry(0, tops_[i] - offset, viewport()->width(), heights_[i]);
  }
  for (auto it = live_.begin(); it != live_.end();) {
    if (!wanted.contains(it.key())) {
      delete it.value();
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  Q_EMIT rowTopsChanged();
}

int TimelineListView::rowTop(const QString& id) const {
  const auto found = index_.find(id);
  if (found == index_.end()) return -1;
  return tops_[*found] - verticalScrollBar()->value();
}

std::map<QString, int> TimelineListView::visibleRowTops() const {
  std::map<QString, int> tops;
  for (auto it = live_.cbegin(); it != live_.cend(); ++it) tops.emplace(it.key(), rowTop(it.key()));
  return tops;
}

QWidget* TimelineListView::rowWidget(const QString& id) const { return live_.value(id); }

void TimelineListView::scrollTo(const QString& id, ScrollAnchor anchor, bool animated) {
  const auto found = index_.find(id);
  if (found == index_.end()) return;
  int target = tops_[*found];
  if (anchor == ScrollAnchor::centre) {
    // A row 40 high at 1000 in a viewport of 400 scrolls to 820, which leaves 180 above and below
    // it.
    target -= (viewport()->height() - heights_[*found]) / 2;
  }
  target = std::clamp(target, 0, verticalScrollBar()->maximum());
  // A running animation would overwrite the new position.
  if (scroll_ != nullptr) scroll_->stop();
  const int duration = animated ? animationDuration(180) : 0;
  if (duration > 0 && isVisible() && verticalScrollBar()->value() != target) {
    if (scroll_ == nullptr) {
      scroll_ = new QVariantAnimation(this);
      scroll_->setEasingCurve(easeInOutCurve());
      connect(scroll_, &QVariantAnimation::valueChanged, this,
              [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    }
    scroll_->setDuration(duration);
    scroll_->setStartValue(verticalScrollBar()->value());
    scroll_->setEndValue(target);
    scroll_->start();
    return;
  }
  verticalScrollBar()->setValue(target);
  // setValue() lays out nothing when the value stays the same.
  relayout();
}

void TimelineListView::refreshRows() {
  if (!updater_) return;
  for (auto it = live_.cbegin(); it != live_.cend(); ++it)
    updater_(it.value(), index_.value(it.key()));
}

void TimelineListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  relayout();
}

// Qt calls this when a scroll bar moves. The deltas are ignored because relayout() places rows
// from the absolute value.
void TimelineListView::scrollContentsBy(int, int) { relayout(); }

}  // namespace ondara::app
