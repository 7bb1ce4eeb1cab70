// The run panel of the audiobook screen: the run's state, controls, progress, notes, delivery
// status, export row and items, set in place at each poll; continuous playback and saving an
// export.
#include <qcoro/qcorofuture.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// A grid of equal columns at least `minimum` wide, as many as fit, `spacing` apart both ways;
// each item keeps its own width (up to its column's) at the leading edge of its cell.
class AdaptiveGridLayout final : public QLayout {
 public:
  AdaptiveGridLayout(int minimum, int spacing, QWidget* parent)
      : QLayout(parent), minimum_(minimum), spacing_(spacing) {}
  // A layout owns its items, so they are deleted here; deleting a widget's item leaves the widget
  // to its parent. takeAt gives null on an empty list, which ends the loop.
  ~AdaptiveGridLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  // QList::value gives null for an index out of range, which is how Qt's layout code learns that
  // it has passed the last item.
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  // QList::takeAt requires a valid index, so the range is checked first.
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Measures with the same pass that places the items, with placing turned off, so the height
  // reported matches the rows drawn at that width.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  // Wide enough for one column or the widest item's minimum. The height covers only the tallest
  // item; the height of wrapped rows comes from heightForWidth.
  QSize minimumSize() const override {
    QSize size(minimum_, 0);
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  QSize sizeHint() const override {
    const int columns = std::max<int>(1, static_cast<int>(items_.size()));
    // The preferred size puts all items on one row. Three items at 110 and 8 apart ask for 3 * 110
    // + 2 * 8 = 346.
    return QSize(columns * minimum_ + (columns - 1) * spacing_,
                 arrange(QRect(0, 0, columns * (minimum_ + spacing_), 0), false));
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }

 private:
  // Walks the items row by row and returns the total height, margins included. Item geometry
  // changes only when `place` is set, so measuring has no side effects.
  int arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // n columns need n * minimum + (n - 1) * spacing, hence the spacing added to the width before
    // dividing. At 300 wide with 110 and 8, 308 / 118 gives 2 columns, and each cell is (300 - 8)
    // / 2 = 146. A narrower area still gets one column, which also keeps the division below from
    // dividing by zero.
    const int columns = std::max(1, (area.width() + spacing_) / (minimum_ + spacing_));
    const int cell = std::max(0, (area.width() - (columns - 1) * spacing_) / columns);
    int y = area.y();
    int lineHeight = 0;
    int column = 0;
    for (QLayoutItem* item : items_) {
      // An item whose widget is hidden takes no cell, so the ones after it move up.
      if (item->isEmpty()) continue;
      // The row is closed only when another item needs a place, so a full last row adds no empty
      // one beneath it.
      if (column == columns) {
        y += lineHeight + spacing_;
        lineHeight = 0;
        column = 0;
      }
      const QSize hint = item->sizeHint();
      const int width = std::min(hint.width(), cell);
      if (place) {
        const int x = area.x() + column * (cell + spacing_);
        // The position is worked out left to right, then mirrored within the area for a
        // right-to-left layout.
        item->setGeometry(
            QStyle::visualRect(parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight,
                               area, QRect(x, y, width, hint.height())));
      }
      // A row is as tall as its tallest item, and the next row starts below that.
      lineHeight = std::max(lineHeight, hint.height());
      ++column;
    }
    const QMargins margins = contentsMargins();
    return y + lineHeight - area.y() + margins.top() + margins.bottom();
  }

  // Owned here as raw pointers until takeAt hands one out or the destructor deletes them.
  QList<QLayoutItem*> items_;
  int minimum_;
  int spacing_;
};

}  // namespace

// Sums up in one string what decides which widgets the panel holds. refreshRunPanel builds the
// panel again when the string changes and otherwise only updates it. Whatever is built
// conditionally or set once there must be part of this string, or it would go stale; counts,
// progress and item states are left out because they are set in place.
QString DurableAudiobookView::runPanelShape() const {
  const auto& run = model_.run();
  if (!run) return {};
  const core::BookRunRecord& record = *run;
  const RunControlCells cells =
      runControlCells(record, model_.runPage(), model_.deliveryPreflight());
  const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
  // The item count belongs here because the row list is given its size once per build. The
  // completed flag picks the progress bar's colour, and the outdated flag decides on the note.
  QStringList shape{record.id,
                    QString::number(model_.runPage()),
                    QString::number(record.items.size()),
                    flag(cells.checkDelivery),
                    flag(cells.exportMenu),
                    flag(cells.pauseAndCancel),
                    flag(cells.resumes),
                    flag(cells.pages.shown),
                    flag(record.status == QStringLiteral("completed")),
                    flag(record.outdated)};
  const auto& preflight = model_.deliveryPreflight();
  // The same condition as where the panel builds the delivery lines, so a preflight that isn't
  // shown causes no rebuild.
  if (preflight && record.terminal()) {
    shape << flag(preflight->ready);
    // The issue lines are never updated in place, so a changed code or count has to change the
    // shape.
    for (const auto& issue : preflight->issues) shape << issue.code << QString::number(issue.count);
  }
  if (const auto& exported = model_.exportRecord()) {
    const ExportRowKind kind = exportRowKind(*exported);
    // The kind moves the row from progress to completed or failed. The percentage stays out, or
    // each step of an export would rebuild the whole panel.
    shape << exported->id << QString::number(static_cast<int>(kind));
    if (kind == ExportRowKind::completed) shape << exported->format;
    if (kind == ExportRowKind::failed) shape << exportFailureText(*exported);
  }
  // The separator keeps neighbouring fields apart: without it, page 1 with 12 items and page 11
  // with 2 items would both read "112".
  return shape.join(QChar(0x1F));
}

// What a run item's row shows besides its state text: a row whose item changed in these is
// built again in its place.
static QString runItemShape(const core::BookRunItem& item) {
  // The state text is left out because it is set in place. A missing path or error reads the same
  // as an empty one.
  return QStringList{QString::number(item.ordinal), item.audioPath.value_or(QString()),
                     item.errorJSON.value_or(QString())}
      .join(QChar(0x1F));
}

// Either runs the stored updates on the widgets already there or clears the panel and builds it
// anew. Each part built below that changes between polls adds a closure to runPanelUpdates_, and
// those closures read the model afresh instead of the record copied for the build.
void DurableAudiobookView::refreshRunPanel() {
  const auto& run = model_.run();
  runPanelHost_->setVisible(run.has_value());
  // A run's poll changes its state, counts, progress and items: those are set in place, and the
  // panel is built again only when what it holds changes.
  const QString shape = runPanelShape();
  // The updates dereference model_.run() without a check, so they may run only while there is a
  // run.
  if (run && shape == runPanelShape_) {
    for (const auto& update : runPanelUpdates_) update();
    return;
  }
  runPanelShape_ = shape;
  // The closures hold raw pointers to the panel's widgets, so they are dropped before those
  // widgets are handed over for deletion.
  runPanelUpdates_.clear();
  deleteLayoutItemsLater(runPanel_);
  if (!run) return;
  // The build works from one copy of the record, while the closures go back to the model, whose
  // record the polls replace.
  const core::BookRunRecord record = *run;
  QWidget* host = runPanelHost_;
  runPanel_->addWidget(followingHairline(host));

  auto* header = new QHBoxLayout();
  auto* state = plainTextLabel(
      localizedString(QStringLiteral("speech.audiobook.v2.state.") + record.status), host, false);
  state->setObjectName(QStringLiteral("audiobookRunState"));
  // Headline: 13 bold.
  state->setFont(kitFont(state->font(), kBodyTextSize, QFont::Bold));
  auto* counts = plainTextLabel(
      localizedFormat(QStringLiteral("%lld / %lld"), runDoneCount(record), record.total), host,
      false);
  counts->setObjectName(QStringLiteral("audiobookRunCounts"));
  // The status is not in the shape as such, only whether it is completed, so a change between
  // other statuses may arrive here without a rebuild.
  runPanelUpdates_.push_back([this, state, counts] {
    const core::BookRunRecord& now = *model_.run();
    state->setText(localizedString(QStringLiteral("speech.audiobook.v2.state.") + now.status));
    counts->setText(localizedFormat(QStringLiteral("%lld / %lld"), runDoneCount(now), now.total));
  });
  header->addWidget(state);
  header->addWidget(counts);
  header->addStretch(1);
  runPanel_->addLayout(header);

  const RunControlCells cells =
      runControlCells(record, model_.runPage(), model_.deliveryPreflight());
  auto* grid = new QWidget(host);
  grid->setObjectName(QStringLiteral("audiobookRunControls"));
  // As many cells of at least 110 as fit on a line, 8 apart.
  auto* controls = new AdaptiveGridLayout(110, 8, grid);
  controls->setContentsMargins(0, 0, 0, 0);
  auto* play = audiobookButton(audiobookText("speech.audiobook.v2.play_continuous"), grid,
                               QStringLiteral("play.fill"));
  play->setObjectName(QStringLiteral("audiobookPlayContinuous"));
  controls->addWidget(play);
  connect(play, &QAbstractButton::clicked, this, [this] { startDetached(playContinuousTask()); });
  // Buttons that don't apply are not built at all. The flags tested here are also in the shape, so
  // a button comes or goes through a rebuild.
  if (cells.checkDelivery) {
    auto* check = audiobookButton(audiobookText("speech.audiobook.v2.check_delivery"), grid);
    check->setObjectName(QStringLiteral("audiobookCheckDelivery"));
    controls->addWidget(check);
    connect(check, &QAbstractButton::clicked, this,
            [this] { startDetached(model_.refreshDeliveryPreflight()); });
  }
  if (cells.exportMenu) {
    auto* exportButton = audiobookButton(audiobookText("speech.audiobook.v2.export"), grid);
    exportButton->setObjectName(QStringLiteral("audiobookExportMenu"));
    auto* menu = new QMenu(exportButton);
    for (const auto format : allAudiobookExportFormats()) {
      const QString raw = rawValue(format);
      auto* action = menu->addAction(raw.toUpper());
      action->setObjectName(raw);
      // Each action captures its own copy of the format's raw value, which is what startExport
      // receives.
      connect(action, &QAction::triggered, this,
              [this, raw] { startDetached(model_.startExport(raw)); });
    }
    openMenuOnClick(*exportButton, menu);
    controls->addWidget(exportButton);
    // Kept as an update because the export record changes while the button stays: it is disabled
    // as long as an export is under way.
    runPanelUpdates_.push_back([this, exportButton] {
      exportButton->setEnabled(exportMenuEnabled(model_.exportRecord()));
    });
  }
  if (cells.pauseAndCancel) {
    // The action sent is fixed when the button is built. This holds because `resumes` is part of
    // the shape: once the run's control changes, the button is replaced together with its label
    // and handler.
    const QString action = cells.resumes ? QStringLiteral("resume") : QStringLiteral("pause");
    auto* pause = audiobookButton(
        audiobookText(cells.resumes ? "settings.label.resume" : "settings.label.pause"), grid);
    pause->setObjectName(QStringLiteral("audiobookPauseResume"));
    auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), grid);
    cancel->setObjectName(QStringLiteral("audiobookCancelRun"));
    controls->addWidget(pause);
    controls->addWidget(cancel);
    connect(pause, &QAbstractButton::clicked, this,
            [this, action] { startDetached(model_.control(action)); });
    connect(cancel, &QAbstractButton::clicked, this,
            [this] { startDetached(model_.control(QStringLiteral("cancel"))); });
  }
  if (cells.pages.shown) {
    auto* previous = audiobookButton(audiobookText("history.pagination.previous"), grid);
    previous->setObjectName(QStringLiteral("audiobookPreviousPage"));
    auto* next = audiobookButton(audiobookText("history.pagination.next"), grid);
    next->setObjectName(QStringLiteral("audiobookNextPage"));
    controls->addWidget(previous);
    controls->addWidget(next);
    // The model takes a step relative to the current page, not a page number. The ends of the
    // range are kept by the enabled states set below.
    connect(previous, &QAbstractButton::clicked, this, [this] { startDetached(model_.page(-1)); });
    connect(next, &QAbstractButton::clicked, this, [this] { startDetached(model_.page(1)); });
  }
  runPanel_->addWidget(grid);
  // The enabled states follow busy and the run's counts.
  runPanelUpdates_.push_back([this, grid] {
    // Computed again from the current run, since the cells of the build may be out of date by the
    // next poll.
    const RunControlCells now =
        runControlCells(*model_.run(), model_.runPage(), model_.deliveryPreflight());
    // Disabling the grid disables its buttons without losing their own flags. After busy ends, a
    // button disabled by its own rule stays disabled.
    grid->setEnabled(!model_.busy());
    // Buttons are found by object name, and one that wasn't built is skipped. The names must match
    // those set above, or a button would silently keep its old state.
    const auto enable = [grid](const char* name, bool enabled) {
      if (auto* button = grid->findChild<QWidget*>(QString::fromLatin1(name)))
        button->setEnabled(enabled);
    };
    enable("audiobookPlayContinuous", now.playContinuousEnabled);
    enable("audiobookCheckDelivery", now.checkDeliveryEnabled);
    enable("audiobookPreviousPage", now.pages.previousEnabled);
    enable("audiobookNextPage", now.pages.nextEnabled);
  });

  // A finished run is a good state: the bar fills in the success colour.
  const bool completed = record.status == QStringLiteral("completed");
  // Colour and object name are chosen once per build; the completed flag in the shape brings a
  // rebuild when the run finishes.
  auto* progress = thinProgressBar(completed ? &system_colors::green : &currentAccentColor, host);
  progress->setObjectName(completed ? QStringLiteral("audiobookRunProgressCompleted")
                                     : QStringLiteral("audiobookRunProgress"));
  runPanelUpdates_.push_back(
      [this, progress] { setProgressPercent(*progress, model_.run()->progress); });
  runPanel_->addWidget(progress);
  if (record.outdated) {
    auto* note = plainTextLabel(audiobookText("speech.audiobook.v2.outdated"), host, false);
    note->setObjectName(QStringLiteral("audiobookOutdatedNote"));
    setLookTextColor(*note, &system_colors::orange);
    note->setWordWrap(true);
    runPanel_->addWidget(note);
  }
  const auto& preflight = model_.deliveryPreflight();
  // A preflight is shown only for a terminal run, the same test as in runPanelShape. The two must
  // change together.
  if (preflight && record.terminal()) {
    runPanel_->addWidget(captionSymbolLabel(
        preflight->ready ? QStringLiteral("checkmark.seal.fill")
                         : QStringLiteral("exclamationmark.triangle.fill"),
        preflight->ready
            ? audiobookText("speech.audiobook.v2.delivery_ready")
            : localizedCountFormat(QStringLiteral("speech.audiobook.v2.delivery_blocked"),
                                   preflight->issues.size()),
        preflight->ready ? &system_colors::green : &system_colors::orange,
        QStringLiteral("audiobookDeliveryStatus"), host));
    for (const auto& issue : preflight->issues) {
      auto* line = audiobookLookLabel(deliveryIssueText(issue.code, issue.count), 10, QFont::Normal,
                                      &audiobookSecondaryText, host, true);
      line->setObjectName(QStringLiteral("audiobookDeliveryIssue"));
      runPanel_->addWidget(line);
    }
  }
  if (const auto& exported = model_.exportRecord()) {
    // Copied because the save button's handler keeps it: a click saves the export the row was
    // built for, even if the model's record has changed since.
    const core::BookExportRecord exportCopy = *exported;
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("audiobookExportRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    switch (exportRowKind(exportCopy)) {
      case ExportRowKind::progress: {
        // The bar and the flexible space share the free width, the bar up to 150; an empty widget
        // is the space, so the row's spacing stands on both its sides.
        auto* bar = thinProgressBar(&currentAccentColor, row);
        bar->setObjectName(QStringLiteral("audiobookExportProgressBar"));
        // Ignored drops the bar's own width hint, so its share comes from the stretch factor
        // alone, up to the maximum set next.
        bar->setSizePolicy(QSizePolicy::Ignored, bar->sizePolicy().verticalPolicy());
        bar->setMaximumWidth(150);
        rowLayout->addWidget(bar, 1);
        auto* text = audiobookLookLabel(QString(), 10, QFont::Normal, &audiobookSecondaryText, row);
        text->setObjectName(QStringLiteral("audiobookExportProgress"));
        rowLayout->addWidget(text);
        runPanelUpdates_.push_back([this, bar, text] {
          // Bar and text take the same value, so they can't disagree; without a record both show
          // 0. The text is created empty and first filled by the update pass that ends the build.
          const double value = model_.exportRecord() ? model_.exportRecord()->progress : 0;
          setProgressPercent(*bar, value);
          text->setText(exportProgressText(value));
        });
        auto* space = new QWidget(row);
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        rowLayout->addWidget(space, 1);
        auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), row);
        cancel->setObjectName(QStringLiteral("audiobookCancelExport"));
        connect(cancel, &QAbstractButton::clicked, this,
                [this] { startDetached(model_.cancelExport()); });
        rowLayout->addWidget(cancel);
        break;
      }
      case ExportRowKind::completed: {
        rowLayout->addWidget(captionSymbolLabel(
            QStringLiteral("checkmark.circle.fill"),
            localizedFormat(QStringLiteral("%@ \u00B7 %@"), exportCopy.format.toUpper(),
                            audiobookText("speech.audiobook.v2.state.completed")),
            &system_colors::green, QStringLiteral("audiobookExportCompleted"), row));
        rowLayout->addStretch(1);
        auto* save = audiobookButton(audiobookText("speech.audiobook.v2.save_export"), row,
                                     QStringLiteral("square.and.arrow.down"));
        save->setObjectName(QStringLiteral("audiobookSaveExport"));
        connect(save, &QAbstractButton::clicked, this,
                [this, exportCopy] { saveExport(exportCopy); });
        rowLayout->addWidget(save);
        break;
      }
      case ExportRowKind::failed: {
        rowLayout->addWidget(captionSymbolLabel(
            QStringLiteral("exclamationmark.triangle.fill"), exportFailureText(exportCopy),
            &system_colors::orange, QStringLiteral("audiobookExportFailed"), row));
        break;
      }
      case ExportRowKind::none:
        // The row was created before the kind was known. It is empty and in no layout yet, so it
        // can be deleted at once, and the null pointer keeps it from being added below.
        delete row;
        row = nullptr;
        break;
    }
    if (row) runPanel_->addWidget(row);
  }

  auto* itemsScroll = new QScrollArea(host);
  // The list scrolls within at most 140, so a full page of 50 items doesn't push the panel's
  // height up.
  itemsScroll->setMaximumHeight(140);
  itemsScroll->setWidgetResizable(true);
  itemsScroll->setFrameShape(QFrame::NoFrame);
  auto* items = new QWidget(itemsScroll);
  auto* itemsLayout = new QVBoxLayout(items);
  itemsLayout->setContentsMargins(0, 0, 0, 0);
  itemsLayout->addStretch(1);
  itemsScroll->setWidget(items);
  clearScrollBackground(*itemsScroll);
  runPanel_->addWidget(itemsScroll);
  // The item rows are built as the list is scrolled to them.
  const auto buildItem = [this, items](qsizetype index) -> QWidget* {
    const auto& run = model_.run();
    if (!run || index >= run->items.size()) return nullptr;
    const core::BookRunItem item = run->items[index];
    auto* row = new QWidget(items);
    row->setObjectName(QStringLiteral("audiobookRunItem"));
    // The row carries the shape it was built from, which the refresh below compares with the
    // item's current one.
    row->setProperty("itemShape", runItemShape(item));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The number in the row's font with fixed-width digits, so the state texts line up.
    auto* number = new TabularDigitsLabel(QString::number(item.ordinal + 1), row);
    number->setObjectName(QStringLiteral("audiobookRunItemNumber"));
    rowLayout->addWidget(number);
    auto* state = plainTextLabel(
        localizedString(QStringLiteral("speech.audiobook.v2.state.") + item.state), row, false);
    state->setObjectName(QStringLiteral("audiobookRunItemState"));
    rowLayout->addWidget(state);
    if (item.errorJSON) {
      // The engine's text unchanged, cut at the end of its second line.
      auto* error = new ElidingLabel(*item.errorJSON, row);
      error->setObjectName(QStringLiteral("audiobookRunItemError"));
      error->setTextFormat(Qt::PlainText);
      error->setMaximumLineCount(2);
      setLookTextColor(*error, &system_colors::red);
      error->setFont(kitFont(error->font(), 10, QFont::Normal));
      rowLayout->addWidget(error, 1);
    }
    rowLayout->addStretch(1);
    // Playing and takes are offered only for an item with audio. The path and the ordinal are
    // copied into the handlers because the item is local to this call.
    if (item.audioPath) {
      const QString path = *item.audioPath;
      const qint64 ordinal = item.ordinal;
      auto* playItem = audiobookButton(audiobookText("speech.action.play"), row);
      auto* takes = audiobookButton(audiobookText("speech.audiobook.v2.takes"), row);
      takes->setObjectName(QStringLiteral("audiobookTakesButton"));
      connect(playItem, &QAbstractButton::clicked, this, [this, path] {
        // The title is read at the click, so a book renamed after the row was built plays under
        // its new title; without a book it is empty.
        playback_.toggleAudioArtifact(path, model_.book() ? model_.book()->title : QString(), true);
      });
      connect(takes, &QAbstractButton::clicked, this,
              [this, ordinal] { startDetached(model_.loadTakes(ordinal)); });
      rowLayout->addWidget(playItem);
      rowLayout->addWidget(takes);
    }
    return row;
  };
  auto* lazy = new LazyRows(*itemsScroll, *itemsLayout, buildItem);
  lazy->reset(record.items.size());
  // The item rows built so far take the states of the page the poll brought.
  runPanelUpdates_.push_back([this, lazy] {
    lazy->refresh([this](qsizetype index, QWidget& row) {
      // The index fits the current items: a different count changes the shape, and then the panel
      // is rebuilt instead of updated.
      const core::BookRunItem& item = model_.run()->items[index];
      // Returning false asks for the row to be built again. That happens when an item gains audio
      // or an error, since its buttons and error label exist only if built.
      if (row.property("itemShape").toString() != runItemShape(item)) return false;
      if (auto* state = row.findChild<QLabel*>(QStringLiteral("audiobookRunItemState")))
        state->setText(localizedString(QStringLiteral("speech.audiobook.v2.state.") + item.state));
      return true;
    });
  });
  // The first pass fills in what the build leaves unset, such as the enabled states, the progress
  // values and the export's percentage. It comes last so that each closure is already in the list.
  for (const auto& update : runPanelUpdates_) update();
}

QCoro::Task<void> DurableAudiobookView::playContinuousTask() {
  // The view may be destroyed while the items are being fetched. The guarded pointer is taken
  // before the wait and checked after it, so no member is touched once the view is gone.
  QPointer<DurableAudiobookView> self(this);
  const QList<core::BookPlaybackItem> items = co_await model_.playbackItems();
  if (self) playback_.playAudioArtifactQueue(items);
}

void DurableAudiobookView::saveExport(const core::BookExportRecord& record) {
  // A presenter set on the view takes the place of the shared one.
  core::SavePanelPresenter& panel = savePanel_ ? *savePanel_ : savePanelPresenter();
  // A cancelled panel returns no error, so the model's error is set only when copying the audio or
  // the manifest failed.
  if (auto error = saveExportFiles(record, model_.book(), panel)) model_.setError(*error);
}

}  // namespace ondara::app
