#include "app/transcribe/timeline_card.hpp"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

constexpr int kListMaximumHeight = 430;

QLabel* plainLabel(const QString& key, QWidget* parent) {
  auto* label = new QLabel(localizedString(key), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TimelineCard::TimelineCard(TimelineModel& model, TranscribeWorkspaceDraftStore& store,
                           QWidget* parent)
    : QFrame(parent), model_(model), store_(store) {
  setObjectName(QStringLiteral("TimelineCard"));
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  header->addWidget(plainLabel(QStringLiteral("transcribe.timeline"), this));
  header->addStretch();
  segmentsButton_ =
      new QPushButton(localizedString(QStringLiteral("transcribe.timeline.mode.segments")), this);
  unitsButton_ =
      new QPushButton(localizedString(QStringLiteral("transcribe.timeline.mode.units")), this);
  for (auto* button : {segmentsButton_, unitsButton_}) {
    button->setCheckable(true);
    button->setFlat(true);
    header->addWidget(button);
  }
  connect(segmentsButton_, &QPushButton::clicked, this, [this] {
    model_.selectTimelineMode(QStringLiteral("segment"), true);
    refresh();
  });
  connect(unitsButton_, &QPushButton::clicked, this, [this] {
    model_.selectTimelineMode(QStringLiteral("unit"), model_.hasTranscriptTimingUnits());
    refresh();
  });
  layout->addLayout(header);

  auto* columns = new QHBoxLayout();
  columns->setSpacing(TimelineColumns::spacing);
  auto* index = plainLabel(QStringLiteral("transcribe.timeline.column.index"), this);
  index->setFixedWidth(TimelineColumns::index);
  auto* range = plainLabel(QStringLiteral("transcribe.timeline.column.time_range"), this);
  range->setFixedWidth(TimelineColumns::range);
  textColumnTitle_ = plainLabel(QStringLiteral("transcribe.timeline.column.text"), this);
  auto* actions = plainLabel(QStringLiteral("transcribe.timeline.column.actions"), this);
  actions->setFixedWidth(TimelineColumns::actions);
  actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  columns->addWidget(index);
  columns->addWidget(range);
  columns->addWidget(textColumnTitle_, 1);
  columns->addWidget(actions);
  layout->addLayout(columns);

  body_ = new QStackedWidget(this);
  placeholder_ = plainLabel(QStringLiteral("transcribe.timeline.empty"), body_);
  placeholder_->setAlignment(Qt::AlignCenter);
  list_ = new TimelineListView(body_);
  list_->setMaximumHeight(kListMaximumHeight);
  list_->setRowFactory([this](qsizetype i, QWidget* parent) { return makeRow(i, parent); },
                       [this](QWidget* widget, qsizetype i) { updateRow(widget, i); });
  body_->addWidget(placeholder_);
  body_->addWidget(list_);
  layout->addWidget(body_);

  connect(list_, &TimelineListView::rowTopsChanged, this, [this] {
    std::map<qint64, double> tops;
    for (const auto& [id, top] : list_->visibleRowTops()) {
      const auto found = rowIDsByScrollID_.find(id);
      if (found != rowIDsByScrollID_.end()) tops.emplace(*found, top);
    }
    model_.updateTimelineVisibleAnchor(tops);
  });
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this, &TimelineCard::scheduleRefresh);
  refresh();
}

void TimelineCard::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshScheduled_ = false;
    refresh();
  });
}

int TimelineCard::estimatedHeight(const TimelineDisplayItem& item) const {
  if (item.isSilence()) return TranscriptTimelineSilenceRow::rowHeight;
  const QFontMetrics metrics(font());
  const int column =
      std::max(80, list_->viewport()->width() - TimelineColumns::index - TimelineColumns::range -
                       TimelineColumns::actions - 3 * TimelineColumns::spacing - 16);
  const int lines =
      std::max(1, int(std::ceil(double(metrics.horizontalAdvance(item.segment().text)) / column)));
  return std::max(44, lines * metrics.lineSpacing() + 16);
}

void TimelineCard::refresh() {
  const QString mode = model_.effectiveMode();
  segmentsButton_->setChecked(mode == QStringLiteral("segment"));
  unitsButton_->setChecked(mode == QStringLiteral("unit"));
  unitsButton_->setEnabled(model_.hasTranscriptTimingUnits());
  textColumnTitle_->setText(localizedString(
      mode == QStringLiteral("unit") ? QStringLiteral("transcribe.token_character")
                                     : QStringLiteral("transcribe.timeline.column.text")));
  items_ = model_.timelineDisplayItems();
  if (mode != listMode_) {
    // Another mode is another list: no row widget or scroll position carries over.
    listMode_ = mode;
    list_->setRows({}, {});
  }
  QList<QString> ids;
  QList<int> heights;
  ids.reserve(items_.size() + 1);
  ids.append(QStringLiteral("timeline:") + mode + QStringLiteral(":top"));
  heights.append(0);
  rowIDsByScrollID_.clear();
  for (const auto& item : items_) {
    if (item.isSilence()) {
      ids.append(QStringLiteral("timeline:") + mode + QStringLiteral(":silence:") +
                 item.suggestion().id);
    } else {
      ids.append(TimelineModel::timelineRowScrollID(item.segment().id, mode));
      rowIDsByScrollID_.insert(ids.last(), item.segment().id);
    }
    heights.append(estimatedHeight(item));
  }
  list_->setRows(ids, heights);
  body_->setCurrentWidget(items_.isEmpty() ? static_cast<QWidget*>(placeholder_) : list_);
  if (const auto scroll = model_.takeModeSwitchScroll()) {
    list_->scrollTo(scroll->id, TimelineListView::ScrollAnchor::top);
  } else if (const auto highlight = model_.takeHighlightScroll()) {
    list_->scrollTo(highlight->id, TimelineListView::ScrollAnchor::centre);
  }
}

QWidget* TimelineCard::makeRow(qsizetype index, QWidget* parent) {
  if (index == 0) return new QWidget(parent);  // the top marker
  QWidget* widget = items_[index - 1].isSilence()
                        ? static_cast<QWidget*>(new TranscriptTimelineSilenceRow(parent))
                        : new TranscriptTimelineRow(int(index), parent);
  updateRow(widget, index);
  return widget;
}

void TimelineCard::updateRow(QWidget* widget, qsizetype index) {
  if (index == 0 || index > items_.size()) return;
  const TimelineDisplayItem item = items_[index - 1];
  if (auto* silence = qobject_cast<TranscriptTimelineSilenceRow*>(widget)) {
    if (!item.isSilence()) return;
    const auto suggestion = item.suggestion();
    silence->setActions({[this, suggestion] {
                           model_.selectSilenceRow(suggestion);
                           refresh();
                         },
                         [this, suggestion] { model_.playSilenceOriginal(suggestion); },
                         [this, suggestion] { model_.previewSilenceCut(suggestion); },
                         [this, suggestion] {
                           model_.toggleSilenceMarked(suggestion);
                           refresh();
                         }});
    silence->setValue(model_.silenceRow(suggestion));
    return;
  }
  auto* row = qobject_cast<TranscriptTimelineRow*>(widget);
  if (!row || item.isSilence()) return;
  const auto segment = item.segment();
  const TimelineRowValue value = model_.segmentRow(segment);
  const qint64 tokenSegment = value.tokenSegmentID;
  const auto clip = value.clipDraft;
  TranscriptTimelineRow::Actions actions;
  actions.onPlay = [this, segment] { model_.playTimelineRow(segment); };
  actions.onToggleRemoved = [this, segment] { model_.toggleTimelineRowRemoved(segment.id); };
  actions.onModify = [this, segment] { Q_EMIT clipModificationRequested(segment.id); };
  actions.onClear = [this, segment, clip] { model_.clearTimelineRow(segment.id, clip); };
  actions.onPreviewModification = [this, segment] { model_.previewRowCut(segment); };
  actions.onSelect = [this, segment] { model_.selectTimelineRow(segment); };
  actions.tokenAt = [this, segment](qsizetype position) {
    return model_.timelineTokenAt(segment, position);
  };
  actions.onToggleToken = [this, tokenSegment](const QString& token) {
    model_.toggleTimelineToken(token, tokenSegment);
  };
  actions.onApplyTokenSelection = [this, tokenSegment](const std::set<QString>& select,
                                                       const std::set<QString>& deselect) {
    model_.applyTimelineTokenSelection(select, deselect, tokenSegment);
  };
  row->setActions(std::move(actions));
  row->setValue(value, int(index));
}

}  // namespace ondara::app
