/*
 * Shows recent request audits as a scrolling list of selectable rows beside a detail panel, with
 * two metric cards above. Data flows one way: a polling coroutine asks the history model to
 * reload, the model's stateChanged signal leads to refresh(), and refresh() filters the entries
 * into visible_ and updates rows, metrics and panel from it. A click changes only the selected id,
 * from which both the highlight and the panel's entry are derived. The widget frame has to be
 * built before the first refresh, because refresh writes into labels and a panel created there.
 * Polling runs only while the view is active, and a generation counter retires loops that have
 * been replaced.
 */
#include "app/audit/request_audit_workspace_view.hpp"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_look.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// One line of a row or card, elided where its column is too narrow.
ElidingLabel* rowText(const QString& value, double points, QFont::Weight weight,
                      const std::function<QColor()>& color, QWidget* parent) {
  // The colour comes as a function, not a value, so the text can follow a later change of look.
  // With an empty function the label keeps the WindowText role set here.
  auto* label = new ElidingLabel(value, parent);
  // Inside a row button a label would draw in the button's text role otherwise.
  label->setForegroundRole(QPalette::WindowText);
  label->setFont(kitFont(label->font(), points, weight));
  if (color) setLookTextColor(*label, color);
  return label;
}

// One list row: a flat button drawn by its children, the selection behind it. It keeps its
// request id for as long as the list shows it; a change of its entry refills its label only.
class RequestRow final : public QAbstractButton {
 public:
  RequestRow(const core::RequestAuditEntry& entry, QWidget* parent)
      : QAbstractButton(parent), requestID_(entry.requestID) {
    // Object name, property and requestID_ are set once here, and setEntry() does not touch them.
    // A later entry passed to this row must therefore carry the same request id, which
    // updateRows() ensures by looking rows up by id.
    setObjectName(QStringLiteral("audit_workspace.row.") + requestID_);
    setProperty("requestID", requestID_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Narrower than its columns' whole texts where the list is: they elide.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Needs the layout created above, since setEntry() adds the label through layout().
    setEntry(entry);
  }
  const QString& requestID() const { return requestID_; }
  // The divider after this row, none for the last one.
  QPointer<QWidget> divider;
  void setEntry(const core::RequestAuditEntry& entry) {
    // The label_ test lets the first call through, when entry_ is still default-constructed. After
    // that an equal entry costs nothing, so a poll that brings no change to this request leaves
    // its widgets alone.
    if (label_ && entry == entry_) return;
    entry_ = entry;
    if (label_) {
      layout()->removeWidget(label_);
      overlay::retire(label_);
    }
    label_ = makeLabel(entry);
    layout()->addWidget(label_);
    // A child added to a parent that is already on screen starts hidden, so a refilled label needs
    // an explicit show.
    label_->show();
  }
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setProperty("selected", selected);
    update();
  }
  // Both hints come from the layout, so the row's height follows its content, including a title or
  // time that wraps onto more lines.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 protected:
  // The rounded rectangle is the hit area, not its corners.
  bool hitButton(const QPoint& pos) const override {
    // Uses the same radius of 10 as paintEvent(), so the clickable shape matches the highlight
    // that is drawn.
    return insideContinuousRoundedRect(QRectF(rect()), 10, pos);
  }
  void paintEvent(QPaintEvent*) override {
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The palette is read at paint time, not stored, so a plain repaint is enough to show a new
    // theme.
    const auto palette = AppearanceContext::shared().themePalette();
    // The half-pixel inset centres the 1-wide outline inside the widget: for a width of 200 the
    // path runs from 0.5 to 199.5 and the stroke covers 0 to 200. Without it, half of the stroke
    // would fall outside and be clipped.
    const QPainterPath path =
        continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(path, palette.accentSoft);
    painter.setPen(QPen(withOpacity(palette.accent, 0.45), 1));
    painter.drawPath(path);
  }

 private:
  // Titles, time and badge have fixed widths of 180, 90 and 130, so these columns line up from row
  // to row without a shared grid. The request id alone has a stretch factor; it takes the
  // remaining width and elides, down to 60.
  QWidget* makeLabel(const core::RequestAuditEntry& entry) {
    auto* label = new QWidget(this);
    auto* line = new QHBoxLayout(label);
    line->setContentsMargins(10, 12, 10, 12);
    line->setSpacing(12);
    // The entry is captured by value because the tint function outlives this call and is asked
    // again when the look changes.
    line->addWidget(capabilityIconTile(
        [entry] { return RequestAuditFormatting::capabilityTint(entry, overlay::accent()); },
        RequestAuditFormatting::capabilitySymbolName(entry), label));
    // Title and subtitle wrap within the block's width.
    QWidget* titles = capabilityTitleBlock(entry, label, true);
    titles->setFixedWidth(180);
    line->addWidget(titles);
    // The compact numeric time in the default text colour, wrapping where 90 points hold less.
    QLabel* when = plainTextLabel(formattedCompactDateTime(entry.completedAt), label, true);
    when->setForegroundRole(QPalette::WindowText);
    when->setFont(kitFont(when->font(), 13, QFont::Medium));
    setLookTextColor(*when, [] { return tones::labelText(currentColorScheme()); });
    when->setObjectName(QStringLiteral("audit_workspace.when"));
    when->setFixedWidth(90);
    line->addWidget(when);
    QWidget* badge = statusBadge(entry, 8, QFont::Medium, 13, label);
    badge->setFixedWidth(130);
    line->addWidget(badge);
    auto* id = rowText(entry.requestID, 12, QFont::Medium, overlay::secondaryColor, label);
    QFont mono = id->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    id->setFont(mono);
    id->setMinimumWidth(60);
    line->addWidget(id, 1);
    line->addWidget(auditSymbol(
        QStringLiteral("chevron.right"), 12, [] { return overlay::secondaryColor(); },
        QFont::DemiBold, label));
    // Presses must reach the button beneath. The attribute is set on the label and on its
    // descendants, after all of them have been added; a child created later in this function would
    // be missed.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto* child : label->findChildren<QWidget*>())
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
  }

  QString requestID_;
  core::RequestAuditEntry entry_;
  QWidget* label_ = nullptr;
  bool selected_ = false;
};

// The detail column's scroll view, clipped to the column's rounded shape. A widget mask has no
// antialiasing (platform limit): the contents' corners are cut on whole pixels.
class RoundedScrollArea final : public QScrollArea {
 public:
  RoundedScrollArea(double radius, QWidget* parent) : QScrollArea(parent), radius_(radius) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // The mask is a fixed region that does not scale with the widget, so it is computed again for
    // each new size.
    QScrollArea::resizeEvent(event);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), radius_);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }

 private:
  double radius_;
};

// Returns the card and hands its value label back through the reference. The label starts empty;
// refresh() fills it. Of the 240 width, the margins leave 216, and the gap of 12 + 8 + 12 leaves
// at least 184 for title and value together.
QWidget* metricCard(const QString& titleKey, QLabel*& value, QWidget* parent) {
  auto* card = overlay::roundedFrame(parent, Qt::transparent, Qt::transparent, 8);
  setContinuousSurface(*card, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.04), currentInk(0.07)};
  });
  card->setObjectName(titleKey);
  card->setFixedWidth(240);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  QLabel* title =
      rowText(localizedString(titleKey), 11, QFont::DemiBold, overlay::secondaryColor, card);
  // The value gives way first.
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(title, 0, Qt::AlignTop);
  // A flexible space of at least 8 with the row's 12 on either side: Qt spaces the widgets once
  // across a spacer, so the spacer's floor holds the second 12 too.
  row->addSpacerItem(new QSpacerItem(8 + 12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  auto* shown = rowText(
      QString(), 14, QFont::Bold, [] { return currentInk(0.92); }, card);
  shown->setMinimumScale(0.85);
  shown->setObjectName(titleKey + QStringLiteral(".value"));
  // Both labels are aligned to the top so that the margin set below can match their baselines.
  // With ascents of 15 for the value and 11 for the title, the title moves down by 4; the max with
  // 0 keeps the margin from going negative.
  row->addWidget(shown, 0, Qt::AlignTop);
  // On the first text baseline: the smaller label moves down by the difference of the ascents.
  title->setContentsMargins(
      0, std::max(0, QFontMetrics(shown->font()).ascent() - QFontMetrics(title->font()).ascent()),
      0, 0);
  value = shown;
  return card;
}

}  // namespace

// The clock given in the inputs wins over the model's own. Choosing it reads inputs_ and
// viewModel_, so both must be initialized before clock_.
RequestAuditWorkspaceView::RequestAuditWorkspaceView(core::AppViewModel& viewModel, Inputs inputs,
                                                     QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      inputs_(std::move(inputs)),
      clock_(inputs_.clock ? inputs_.clock : &viewModel_.clock()) {
  setObjectName(QStringLiteral("RequestAuditWorkspaceView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  buildChrome();
  // Ink, secondary and accent are given as functions of the look: each piece follows a change
  // of appearance or theme on its own, so rows, selection and scroll positions stay.
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  // The first fill shows whatever the model already holds, without waiting for the first poll to
  // answer.
  refresh();
  startPolling();
}

// Makes the running loop's generation stale, so its alive() test fails from here on, before the
// base class destructor clears the QPointer.
RequestAuditWorkspaceView::~RequestAuditWorkspaceView() { ++pollGeneration_; }

void RequestAuditWorkspaceView::buildChrome() {
  // On a rebuild the list widgets go away with the old frame, so the pointers to them are reset. A
  // null listScroll_ makes updateRows() build the list again, and a false hasShownRows_ makes the
  // next refresh() call it even if the entries have not changed. The rows are not filled here; a
  // refresh() has to follow.
  if (chrome_) {
    QWidget* old = chrome_;
    layout()->removeWidget(old);
    overlay::retire(old);
    listScroll_ = nullptr;
    emptyHolder_ = nullptr;
    rowsLayout_ = nullptr;
    rows_.clear();
    hasShownRows_ = false;
  }
  chrome_ = new QWidget(this);
  layout()->addWidget(chrome_);
  auto* column = new QVBoxLayout(chrome_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* metrics = new QHBoxLayout();
  metrics->setSpacing(10);
  metrics->addWidget(
      metricCard(QStringLiteral("audit_workspace.metric.requests_today"), todayValue_, chrome_));
  metrics->addWidget(
      metricCard(QStringLiteral("audit_workspace.metric.last_activity"), lastValue_, chrome_));
  metrics->addStretch(1);
  column->addLayout(metrics);

  auto* main = new QHBoxLayout();
  main->setSpacing(14);
  auto* listColumn = new QVBoxLayout();
  listColumn->setSpacing(12);
  // The system font for the rounded design (no rounded face ships: platform limit).
  listColumn->addWidget(rowText(
      localizedString(QStringLiteral("audit_workspace.recent_requests")), 15, QFont::Bold,
      [] { return currentInk(0.94); }, chrome_));
  // An empty host for now: updateRows() puts the empty-state card and the list into it and shows
  // one of the two.
  listHost_ = new QWidget(chrome_);
  listLayout_ = new QVBoxLayout(listHost_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listColumn->addWidget(listHost_, 1);
  main->addLayout(listColumn, 1);

  auto* detail = overlay::roundedFrame(chrome_, Qt::transparent, Qt::transparent, 14);
  setContinuousSurface(*detail, 14, [](const QWidget&) {
    return SurfaceColors{currentInk(0.025), currentInk(0.07)};
  });
  detail->setObjectName(QStringLiteral("audit_workspace.detail_column"));
  detail->setFixedWidth(340);
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new RoundedScrollArea(14, detail);
  // The panel takes the width of the viewport, so its content has to fit the column; there is no
  // horizontal scroll bar to reach anything wider.
  scroll->setWidgetResizable(true);
  panel_ = new RequestAuditDetailPanel(viewModel_.viewModel(), inputs_.showNotice, scroll);
  scroll->setWidget(panel_);
  configureScrollChrome(*scroll, false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  detailLayout->addWidget(scroll);
  main->addWidget(detail);
  column->addLayout(main, 1);
}

// Derived on each call, not stored. If the selected request drops out of visible_, the first entry
// stands in, while selectedRequestID_ stays and takes effect again if that request returns.
std::optional<core::RequestAuditEntry> RequestAuditWorkspaceView::selectedEntry() const {
  return app::selectedEntry(visible_, selectedRequestID_);
}

QString RequestAuditWorkspaceView::requestsTodayText() const { return todayValue_->text(); }
QString RequestAuditWorkspaceView::lastActivityText() const { return lastValue_->text(); }

void RequestAuditWorkspaceView::refresh() {
  const auto visible = RequestAuditFormatting::visibleEntries(
      viewModel_.state().recentRequestAudits, inputs_.hideSystemNoise,
      inputs_.meaningfulRequestsOnly);
  // hasShownRows_ covers the first run: with no entries both lists are empty and equal, and the
  // empty card would otherwise never be built.
  if (!hasShownRows_ || visible != visible_) {
    visible_ = visible;
    updateRows();
  }
  // Runs even when the rows are unchanged, and must come after visible_ is assigned, since the
  // selection is looked up there.
  restyleRows();
  // Time moves on even when the entries do not, so both texts are recomputed on each refresh. A
  // request completed at 23:59 stops counting as today's at the first refresh after midnight. Both
  // look at visible_, so requests hidden by the filters do not count.
  const QDateTime now = clock_->wallNow();
  todayValue_->setText(QString::number(requestsTodayCount(visible_, now)));
  lastValue_->setText(app::lastActivityText(visible_, now));
  panel_->update(selectedEntry());
}

void RequestAuditWorkspaceView::updateRows() {
  hasShownRows_ = true;
  // Built once per frame. Card and scroll area then both stay alive and only swap visibility, so
  // the list's widgets survive a spell without entries.
  if (!listScroll_) {
    emptyHolder_ = new QWidget(listHost_);
    auto* holderLayout = new QVBoxLayout(emptyHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(
        emptyStateCard(QStringLiteral("audit_workspace.empty.no_requests"), emptyHolder_));
    holderLayout->addStretch(1);
    listLayout_->addWidget(emptyHolder_);

    listScroll_ = new QScrollArea(listHost_);
    listScroll_->setObjectName(QStringLiteral("audit_workspace.list"));
    listScroll_->setWidgetResizable(true);
    auto* content = new QWidget(listScroll_);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    listScroll_->setWidget(content);
    configureScrollChrome(*listScroll_, false);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listLayout_->addWidget(listScroll_);
  }
  emptyHolder_->setVisible(visible_.isEmpty());
  listScroll_->setVisible(!visible_.isEmpty());

  // Rows are kept by request id: the scroll offset, an open press and the focus stay while
  // polls add and drop requests around them.
  QWidget* content = listScroll_->widget();
  // A multi-hash keeps every old row even if two share a request id; a plain hash would overwrite
  // one and lose track of its widget.
  QMultiHash<QString, RequestRow*> kept;
  for (auto* button : std::as_const(rows_)) {
    // The cast holds because only RequestRow objects are ever appended to the list that becomes
    // rows_.
    auto* row = static_cast<RequestRow*>(button);
    kept.insert(row->requestID(), row);
  }
  QList<QAbstractButton*> next;
  for (const auto& entry : visible_) {
    // take() also removes the row from the hash, so what is left after the loop is what
    // disappeared. With rows A, B, C and entries D, A, B, it yields null for D, which gets a new
    // row, reuses A and B, and leaves C to be retired.
    RequestRow* row = kept.take(entry.requestID);
    if (row) {
      row->setEntry(entry);
    } else {
      row = new RequestRow(entry, content);
      repaintOnLookChange(*row);
      // Copied for the lambda, because entry refers into visible_, which a later refresh replaces.
      const QString requestID = entry.requestID;
      connect(row, &QAbstractButton::clicked, this,
              [this, requestID] { selectRequest(requestID); });
    }
    next.append(row);
  }
  for (RequestRow* gone : std::as_const(kept)) {
    // The divider is a sibling of the row in the list's content, not its child, so it has to be
    // retired separately.
    QWidget* divider = gone->divider;
    overlay::retire(divider);
    QWidget* widget = gone;
    overlay::retire(widget);
  }
  // The layout is emptied and filled again in the new order. Deleting a layout item frees only the
  // slot, and the row and divider widgets live on. The old trailing stretch goes the same way and
  // is added anew below.
  rows_ = next;

  while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    auto* row = static_cast<RequestRow*>(rows_.at(i));
    rowsLayout_->addWidget(row);
    const bool last = row->requestID() == visible_.last().requestID;
    // A row that has become the last gives up its divider; one that was last and now has a
    // successor gets one below. Three rows thus show two dividers.
    if (last) {
      QWidget* divider = row->divider;
      overlay::retire(divider);
      row->divider = nullptr;
      continue;
    }
    // A divider at 0.12: the kit's rule tone is its divider.
    if (!row->divider)
      row->divider = auditDivider(content, 0.12, QStringLiteral("audit_workspace.divider"));
    rowsLayout_->addWidget(row->divider);
  }
  // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
  rowsLayout_->addStretch(1);
  for (auto* row : std::as_const(rows_)) {
    row->show();
    if (auto* divider = static_cast<RequestRow*>(row)->divider.data()) divider->show();
  }
}

void RequestAuditWorkspaceView::restyleRows() {
  const auto selected = selectedEntry();
  for (auto* button : rows_) {
    auto* row = static_cast<RequestRow*>(button);
    row->setSelected(selected && selected->requestID == row->requestID());
  }
}

// Updates highlight and panel directly, without refresh(): the entries are the same, so filtering
// and metrics need no new run.
void RequestAuditWorkspaceView::selectRequest(const QString& requestID) {
  selectedRequestID_ = requestID;
  restyleRows();
  panel_->update(selectedEntry());
}

void RequestAuditWorkspaceView::setActive(bool active) {
  // Without this check a repeated call with true would start a new loop and fetch again at once.
  if (inputs_.isActive == active) return;
  inputs_.isActive = active;
  // Also called when turning inactive: startPolling() then only advances the generation, which
  // ends the current loop.
  startPolling();
}

void RequestAuditWorkspaceView::setNoiseSettings(bool hideSystemNoise,
                                                 bool meaningfulRequestsOnly) {
  const bool meaningfulChanged = inputs_.meaningfulRequestsOnly != meaningfulRequestsOnly;
  inputs_.hideSystemNoise = hideSystemNoise;
  inputs_.meaningfulRequestsOnly = meaningfulRequestsOnly;
  // Applies both filters at once to the entries already loaded. Only the meaningful-only flag is
  // part of the model's request, so only a change of that one calls for a new fetch, and only
  // while active.
  refresh();
  if (meaningfulChanged && inputs_.isActive) refreshOnce();
}

void RequestAuditWorkspaceView::refreshOnce() {
  // Object pointer, model and flag are passed as parameters, not captures: parameters are copied
  // into the coroutine's frame, whereas the lambda itself is a temporary that is gone after this
  // statement. The result arrives through stateChanged. The polling generation is untouched, so
  // the loop keeps its rhythm.
  [](QPointer<RequestAuditWorkspaceView> self, core::HistoryWorkspaceModel* viewModel,
     bool meaningfulOnly) -> QCoro::Task<void> {
    try {
      co_await viewModel->refreshRecentRequestAudits(pageSize, meaningfulOnly, true);
    } catch (const std::exception&) {
    }
    (void)self;
  }(QPointer<RequestAuditWorkspaceView>(this), &viewModel_, inputs_.meaningfulRequestsOnly);
}

void RequestAuditWorkspaceView::startPolling() {
  // Each call retires the loop before it. If loop 1 is asleep when the view is turned off and on
  // again, the counter goes to 2 and then 3; loop 3 fetches at once, and loop 1 wakes, finds 3
  // instead of 1 and ends.
  const int generation = ++pollGeneration_;
  if (!inputs_.isActive) return;
  [](QPointer<RequestAuditWorkspaceView> self, core::HistoryWorkspaceModel* viewModel,
     core::Clock* clock, int generation) -> QCoro::Task<void> {
    const auto alive = [&self, generation] { return self && self->pollGeneration_ == generation; };
    while (alive()) {
      // A failed fetch is dropped and the loop goes on, so the next attempt comes after the usual
      // pause.
      try {
        co_await viewModel->refreshRecentRequestAudits(pageSize,
                                                       self->inputs_.meaningfulRequestsOnly, true);
      } catch (const std::exception&) {
      }
      // The view may have been destroyed or the loop replaced during the fetch, so this is tested
      // again before another pause begins. The loop condition does the same after the sleep,
      // before self is used.
      if (!alive()) co_return;
      co_await clock->sleep(std::chrono::seconds(5));
    }
  }(QPointer<RequestAuditWorkspaceView>(this), &viewModel_, clock_, generation);
}

// Null while no sheet is open.
ArtifactDetailOverlay* RequestAuditWorkspaceView::artifactSheet() const {
  return artifactSheet_.data();
}

// Opens, retargets or closes the one artifact sheet: an empty lookup closes it, a lookup with a
// sheet open is handed to that sheet, and otherwise a new sheet is created.
void RequestAuditWorkspaceView::setSelectedArtifactLookup(
    std::optional<ArtifactLookupContext> lookup) {
  selectedArtifactLookup_ = std::move(lookup);
  if (!selectedArtifactLookup_) {
    if (artifactSheet_) {
      QPointer<ArtifactDetailOverlay> old = artifactSheet_;
      // Cleared before close(), because closing emits finished, whose handler below acts only if
      // artifactSheet_ still points at this sheet. It then does nothing, and the deletion is left
      // to this branch.
      artifactSheet_.clear();
      old->close();
      old->deleteLater();
    }
    return;
  }
  if (artifactSheet_) {
    artifactSheet_->setLookup(*selectedArtifactLookup_);
    return;
  }
  auto* sheet = new ArtifactDetailOverlay(
      viewModel_.viewModel(), *selectedArtifactLookup_,
      [this] { setSelectedArtifactLookup(std::nullopt); }, this);
  sheet->setWindowModality(Qt::WindowModal);
  artifactSheet_ = sheet;
  // Handles a sheet that finishes by itself, for example when the user dismisses it: the stored
  // lookup is dropped with it, so the two stay in step. deleteLater() is used because the sheet is
  // still emitting this signal.
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (artifactSheet_ == sheet) {
      artifactSheet_.clear();
      selectedArtifactLookup_.reset();
      sheet->deleteLater();
    }
  });
  // open() returns at once, unlike exec(), so polling and refreshes carry on behind the sheet.
  sheet->open();
}

}  // namespace ondara::app
