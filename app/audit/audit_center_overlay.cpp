/*
 * Builds the request audit dialog and keeps it in step with its filters, its query and the pages
 * it loads. Filter edits change a field, then go through changed(), which rebuilds the widgets
 * from the fields and emits stateDidChange; unless one request is focused, a new first page is
 * loaded too. loadAudits is where both page kinds arrive: it lets one load run at a time and
 * remembers a reload asked for meanwhile. The loads are coroutines that can outlive the dialog, so
 * they hold a QPointer and test it before touching members again after a wait. Start-up and the
 * delayed search also compare a generation counter, which hiding or finishing the dialog raises.
 */
#include "app/audit/audit_center_overlay.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_artifact_row.hpp"
#include "app/audit/audit_look.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// A rounded frame whose fill and outline `colors` gives for the look shown at each paint.
QFrame* lookFrame(QWidget* parent, std::function<SurfaceColors()> colors, double radius) {
  // The frame itself stays transparent; the visible fill and outline come from the surface set
  // next, which asks the callback again instead of keeping two fixed colours.
  auto* frame = overlay::roundedFrame(parent, Qt::transparent, Qt::transparent, radius);
  setContinuousSurface(*frame, radius,
                       [colors = std::move(colors)](const QWidget&) { return colors(); });
  return frame;
}

}  // namespace

// Builds the widget tree once and ends with changed(), which fills in the texts and states.
// Nothing is fetched here; loading starts with the first showEvent.
AuditCenterOverlay::AuditCenterOverlay(core::AppViewModel& viewModel,
                                       std::optional<AuditCenterQuery> initialQuery,
                                       std::function<void()> close,
                                       std::function<void(QString)> inspectArtifact,
                                       Services services, QWidget* parent)
    : QDialog(parent),
      viewModel_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      initialQuery_(std::move(initialQuery)),
      close_(std::move(close)),
      inspectArtifact_(std::move(inspectArtifact)),
      services_(std::move(services)) {
  // The clock handed in wins and the view model's is the fallback, so setSearchText can use the
  // pointer for its delay without a check.
  if (!services_.clock) services_.clock = &viewModel_.clock();
  // The source play symbol follows the shared player, also when it stops or switches by itself.
  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel).playbackSession(),
          &core::PlaybackSessionModel::playbackStateChanged, this, [this] {
            // The button pointer is tested because the player can report a change while no source
            // play button is set.
            if (sourcePlay_)
              showAuditPlayState(*sourcePlay_, playback_.isPlayingAudioArtifact(sourcePlayPath_));
          });
  setObjectName(QStringLiteral("AuditCenterOverlay"));
  useSheetFrame(*this);
  setFixedSize(980, 760);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(980, 760, this);
  outer->addWidget(card);
  // The cast is unchecked: it relies on the card's own layout being a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setAlignment(Qt::Alignment());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* icon = lookFrame(
      card, [] { return SurfaceColors{withOpacity(overlay::accent(), 0.14), Qt::transparent}; },
      14);
  icon->setObjectName(QStringLiteral("audit_overlay.header.icon"));
  icon->setFixedSize(48, 48);
  auto* iconLayout = new QVBoxLayout(icon);
  iconLayout->addWidget(auditSymbol(QStringLiteral("shield.lefthalf.filled"), 21,
                                       [] { return overlay::accent(); }, QFont::DemiBold, icon),
                        0, Qt::AlignCenter);
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(7);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  // One line, shrinking to 0.82 before it is cut.
  auto* title = new ElidingLabel(card);
  // The system font stands for the rounded design (no rounded face on the platform).
  title->setFont(kitFont(title->font(), 24, QFont::Bold));
  setLookTextColor(*title, [] { return tones::ink(currentColorScheme(), 0.86, 0.96); });
  title->setMinimumScale(0.82);
  title_ = title;
  title_->setObjectName(QStringLiteral("audit_overlay.header.title"));
  titleRow->addWidget(title_);
  // Created once and then shown or hidden by rebuildHeader, like the show-all action: both are
  // visible just while a request is focused.
  badge_ =
      plainTextLabel(localizedString(QStringLiteral("audit_overlay.badge.focused")), card, false);
  badge_->setObjectName(QStringLiteral("audit_overlay.badge.focused"));
  badge_->setFont(kitFont(badge_->font(), 11, QFont::Bold));
  setLookStyleSheet(*badge_, [] {
    return QStringLiteral("QLabel { color: %1; padding: 4px 8px; }")
        .arg(styleSheetColor(overlay::accent()));
  });
  setContinuousSurface(*badge_, 8, [](const QWidget&) {
    return SurfaceColors{withOpacity(overlay::accent(), 0.12), Qt::transparent};
  });
  titleRow->addWidget(badge_);
  titleRow->addStretch(1);
  titles->addLayout(titleRow);
  // At most two lines, the tail cut.
  auto* subtitle = new ElidingLabel(card);
  subtitle->setFont(kitFont(subtitle->font(), 13, QFont::Medium));
  useSecondaryInk(*subtitle);
  subtitle->setMaximumLineCount(2);
  subtitle_ = subtitle;
  subtitle_->setObjectName(QStringLiteral("audit_overlay.header.subtitle"));
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  // The actions: their own row after the flexible space, centred, 10 apart, at the header's top.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(10);
  // Inside this constructor the local name refresh hides the method of the same name, which is why
  // the lambda has to call this->refresh().
  auto* refresh = new AppModalCompactActionControl(
      QStringLiteral("audit_overlay.action.refresh"), ModalActionRole::secondary,
      [this] { this->refresh(); }, card);
  refresh->setObjectName(QStringLiteral("audit_overlay.action.refresh"));
  actions->addWidget(refresh, 0, Qt::AlignVCenter);
  showAllAction_ = new AppModalCompactActionControl(
      QStringLiteral("audit_overlay.action.show_all"), ModalActionRole::secondary,
      [this] { showAllRequests(); }, card);
  showAllAction_->setObjectName(QStringLiteral("audit_overlay.action.show_all"));
  actions->addWidget(showAllAction_, 0, Qt::AlignVCenter);
  // The dialog does not close itself here; the owner's callback decides, and with an empty
  // callback the click does nothing.
  auto* dismiss = new AppModalDismissControl(
      [this] {
        if (close_) close_();
      },
      card);
  dismiss->setObjectName(QStringLiteral("audit_overlay.close"));
  actions->addWidget(dismiss, 0, Qt::AlignVCenter);
  header->addLayout(actions);
  header->setAlignment(actions, Qt::AlignTop);
  column->addLayout(header);

  // Metrics.
  auto* metrics = overlay::panel(card, 14, 0.025, 0.06);
  metrics->setObjectName(QStringLiteral("audit_overlay.metrics"));
  auto* metricsRow = new QHBoxLayout(metrics);
  metricsRow->setContentsMargins(14, 12, 14, 12);
  metricsRow->setSpacing(12);
  // Tints of the look shown: the theme's accent, then the platform's red, blue and green.
  const struct {
    // The key is used twice: as the lookup key of the caption and as the object name of the value
    // label. Renaming one therefore changes both.
    const char* key;
    const char* symbol;
    // A function rather than a colour, so the tile and its symbol can ask for the tint again when
    // the look changes.
    QColor (*tint)();
  } cells[] = {{"audit_overlay.metric.requests", "list.bullet.rectangle", &overlay::accent},
               {"audit_overlay.metric.failures", "exclamationmark.triangle", &system_colors::red},
               {"audit_overlay.metric.artifacts", "waveform", &system_colors::blue},
               {"audit_overlay.metric.callers", "person.crop.circle", &system_colors::green}};
  // Dividers go before each cell but the first, so four cells get three dividers and none at the
  // outer edges.
  bool first = true;
  for (const auto& cell : cells) {
    if (!first) {
      auto* divider = new QFrame(metrics);
      divider->setFixedSize(1, 34);
      setLookStyleSheet(*divider, [] {
        return QStringLiteral("background: %1;")
            .arg(styleSheetColor(withOpacity(
                adaptiveForegroundColor(AppearanceContext::shared().scheme()), 0.07)));
      });
      metricsRow->addWidget(divider);
    }
    first = false;
    auto* item = new QHBoxLayout;
    item->setSpacing(11);
    // The symbol on a 34-pt tile of the tint at 0.14.
    auto* symbolTile = lookFrame(
        metrics,
        [tint = cell.tint] { return SurfaceColors{withOpacity(tint(), 0.14), Qt::transparent}; },
        8);
    symbolTile->setObjectName(QStringLiteral("audit_overlay.metric_tile"));
    symbolTile->setFixedSize(34, 34);
    auto* tileLayout = new QVBoxLayout(symbolTile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // The dash is shown until a summary has arrived; rebuildMetrics puts it back whenever there is
    // none.
    const QString symbolName = QString::fromUtf8(cell.symbol);
    auto* tileSymbol = auditSymbol(symbolName, 14, cell.tint, QFont::DemiBold, symbolTile);
    tileSymbol->setObjectName(QStringLiteral("audit_overlay.metric_symbol"));
    tileLayout->addWidget(tileSymbol, 0, Qt::AlignCenter);
    item->addWidget(symbolTile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* value = overlay::headerTitle(QStringLiteral("\u2014"), metrics);
    // The system font stands for the rounded design (no rounded face on the platform).
    value->setFont(kitFont(value->font(), 18, QFont::Bold));
    value->setObjectName(QString::fromUtf8(cell.key));
    // Labels are stored in the order of the cells table, and rebuildMetrics fills them by index.
    // Reordering the table means reordering the values there in the same way.
    metricValues_.append(value);
    texts->addWidget(value);
    // 11 semibold on one line, shrinking to 0.8 before it is cut.
    auto* label = kitElidingLabel(
        localizedString(QString::fromUtf8(cell.key)), 11, QFont::DemiBold,
        tones::ink(currentColorScheme(), 0.70, 0.66), metrics);
    setLookTextColor(*label, [] { return tones::ink(currentColorScheme(), 0.70, 0.66); });
    label->setObjectName(QStringLiteral("audit_overlay.metric_label"));
    label->setMinimumScale(0.8);
    texts->addWidget(label);
    item->addLayout(texts);
    item->addStretch(1);
    metricsRow->addLayout(item, 1);
  }
  column->addWidget(metrics);

  // Filters.
  auto* filters = new QHBoxLayout;
  filters->setSpacing(10);
  // A row of the magnifier and the plain field, 8 apart, padded 14 by 11 (inside the 1-point
  // outline), on ink 0.04 within an outline of ink 0.08 at radius 10; the text 13 medium.
  auto* searchBox = new QFrame(card);
  searchBox->setObjectName(QStringLiteral("auditSearchBox"));
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(13, 10, 13, 10);
  // QLineEdit keeps a fixed 2-pixel margin before its text (a platform constant): 8 less that.
  searchRow->setSpacing(6);
  auto* magnifier = new QLabel(searchBox);
  magnifier->setObjectName(QStringLiteral("audit_overlay.search_symbol"));
  searchRow->addWidget(magnifier, 0, Qt::AlignVCenter);
  search_ = new QLineEdit(searchBox);
  search_->setObjectName(QStringLiteral("audit_overlay.search"));
  search_->setPlaceholderText(localizedString(QStringLiteral("audit_overlay.search.placeholder")));
  search_->setFrame(false);
  search_->setFont(kitFont(search_->font(), 13, QFont::Medium));
  searchRow->addWidget(search_, 1, Qt::AlignVCenter);
  // The widgets are captured as plain pointers, and the callback is tied to searchBox through
  // followLook. The magnifier and the field are children of that box, so they belong to the same
  // widget tree.
  const auto paintSearch = [searchBox, magnifier, field = search_] {
    searchBox->setStyleSheet(
        QStringLiteral("QFrame#auditSearchBox { border: 1px solid transparent; }"));
    setContinuousSurface(*searchBox, 10, currentInk(0.04), currentInk(0.08));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; "
                       "color: %1; }")
            .arg(styleSheetColor(tones::strongText(currentColorScheme()))));
    magnifier->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 13,
                                      auditSecondaryInk(), QFont::Normal));
  };
  followLook(*searchBox, paintSearch);
  // textEdited is emitted for edits by the user and not for setText. setSearchText can thus write
  // into the field without being called again through this connection.
  connect(search_, &QLineEdit::textEdited, this,
          [this](const QString& text) { setSearchText(text); });
  filters->addWidget(searchBox, 1);
  capabilityMenu_ = new QToolButton(card);
  capabilityMenu_->setObjectName(QStringLiteral("audit_overlay.filter.capability"));
  // A click anywhere on the button opens the menu, as the button has no action of its own.
  capabilityMenu_->setPopupMode(QToolButton::InstantPopup);
  // rebuildFilters reads this width back to decide where the label is cut, so changing it here is
  // enough to change both.
  capabilityMenu_->setMaximumWidth(180);
  pointingCursor(*capabilityMenu_);
  drawKitPickerArrow(*capabilityMenu_);
  auto* capabilities = new QMenu(capabilityMenu_);
  for (const auto& option : capabilityFilterOptions()) {
    auto* action = capabilities->addAction(localizedString(option.label));
    // Copied out of the loop's option so that the lambda owns its string; the list of options is
    // gone by the time the action is triggered.
    const QString value = option.value;
    connect(action, &QAction::triggered, this, [this, value] { setSelectedCapability(value); });
  }
  capabilityMenu_->setMenu(capabilities);
  filters->addWidget(capabilityMenu_);
  callerMenu_ = new QToolButton(card);
  callerMenu_->setObjectName(QStringLiteral("audit_overlay.filter.caller"));
  callerMenu_->setPopupMode(QToolButton::InstantPopup);
  callerMenu_->setMaximumWidth(160);
  pointingCursor(*callerMenu_);
  drawKitPickerArrow(*callerMenu_);
  // Starts empty; rebuildFilters fills it from the callers that loadCallerFilterValues has
  // fetched.
  callerMenu_->setMenu(new QMenu(callerMenu_));
  filters->addWidget(callerMenu_);
  // The look is left empty because rebuildFilters sets symbol, text and colours, which depend on
  // whether the filter is on.
  failuresToggle_ = new AuditLabelButton({}, [this] { toggleFailuresOnly(); }, card);
  failuresToggle_->setObjectName(QStringLiteral("audit_overlay.filter.failures"));
  filters->addWidget(failuresToggle_);
  column->addLayout(filters);

  // List section.
  auto* section = lookFrame(
      card,
      [] {
        return SurfaceColors{currentColorScheme() == ColorScheme::light
                                 ? QColor::fromRgbF(0, 0, 0, 0.028)
                                 : currentInk(0.025),
                             currentInk(0.08)};
      },
      18);
  section->setObjectName(QStringLiteral("audit_overlay.section"));
  auto* sectionLayout = new QVBoxLayout(section);
  sectionLayout->setContentsMargins(14, 14, 14, 14);
  sectionLayout->setSpacing(10);
  auto* heading = new QHBoxLayout;
  auto* requests = overlay::headerTitle(
      localizedString(QStringLiteral("audit_overlay.section.requests")), section);
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  requests->setFont(kitFont(requests->font(), 16, QFont::Bold));
  // No colour of its own: the platform's label colour.
  setLookTextColor(*requests, [] { return tones::labelText(currentColorScheme()); });
  heading->addWidget(requests);
  heading->addStretch(1);
  // Digits in equal cells, so the count does not shift as it changes.
  countLabel_ = new TabularDigitsLabel(section);
  countLabel_->setFont(kitFont(countLabel_->font(), 12, QFont::Bold));
  countLabel_->setObjectName(QStringLiteral("audit_overlay.count"));
  // A rule of its own: the kit's palette colour alone is lost to the section's later polish.
  setLookStyleSheet(*countLabel_, [] {
    return QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(auditSecondaryInk()));
  });
  heading->addWidget(countLabel_);
  sectionLayout->addLayout(heading);
  auto* scroll = new QScrollArea(section);
  // The list widget takes the width of the viewport, so rows follow the section instead of keeping
  // a width of their own.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  configureScrollChrome(*scroll, true);
  listContent_ = new QWidget(scroll);
  listContent_->setAutoFillBackground(false);
  listLayout_ = new QVBoxLayout(listContent_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(8);
  scroll->setWidget(listContent_);
  // Needed a second time: QScrollArea::setWidget turns autoFillBackground on for the widget it
  // receives, which would paint over the section's surface.
  listContent_->setAutoFillBackground(false);
  sectionLayout->addWidget(scroll, 1);
  column->addWidget(section, 1);

  // Raising both counters makes a start-up or a delayed search that is still waiting end at its
  // next generation check. A page load already under way is not stopped by this.
  connect(this, &QDialog::finished, this, [this] {
    ++startupGeneration_;
    ++searchGeneration_;
  });
  // The chrome and the rows follow the look on their own; the filter bar's colours are set
  // with its state. The list stays as built, with its scroll and loaded records.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { changed(); });
  // Has to stay last: the rebuild methods use the labels, menus and toggle without null checks, so
  // these must exist by now.
  changed();
}

AuditCenterOverlay::~AuditCenterOverlay() = default;

// The values are given by position, so their order must match the order of the fields in
// AuditCenterFilters.
AuditCenterFilters AuditCenterOverlay::filters() const {
  return {focusedRequestID_, selectedCapability_, selectedCaller_, failuresOnly_, searchText_};
}

// Narrows what is loaded, without fetching: the number of visible entries can be smaller than that
// of loadedEntries_. The count label is built from this narrowed list.
QList<core::RequestAuditEntry> AuditCenterOverlay::visibleEntries() const {
  return visibleAuditEntries(loadedEntries_, focusedRequestID_, initialQuery_);
}

// The app:: prefix is required: inside the class the plain name finds this method, not the free
// function that does the formatting.
QString AuditCenterOverlay::auditCountLabel() const {
  return app::auditCountLabel(auditSummary_, visibleEntries().size(), hasMoreAudits_);
}

// Runs the start-up once per query id. A repeated show with the same id keeps the list as it is,
// while an id that differs from the stored one, for instance after setQuery, starts again. Without
// a query the id is "default".
void AuditCenterOverlay::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QString key = initialQuery_ ? initialQuery_->id() : QStringLiteral("default");
  if (startedKey_ == key) return;
  startedKey_ = key;
  // The counter is raised first and its new value handed over, so a start-up from an earlier show
  // no longer matches and gives up.
  startDetached(runStartup(++startupGeneration_));
}

void AuditCenterOverlay::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Stops a start-up and a pending search reload; a new show starts over.
  ++startupGeneration_;
  ++searchGeneration_;
  // The key is forgotten only if no start-up has completed yet. After a completed one it stays,
  // and showing the dialog again with the same query does not reload.
  if (!hasStarted_) startedKey_.reset();
}

// Refreshes the history, takes the focus and filters from the query, then loads the callers and
// the first page, in that order. The generation is compared after the first two waits, so a
// start-up that has been overtaken leaves the filters alone or stops before loading the page.
QCoro::Task<void> AuditCenterOverlay::runStartup(int generation) {
  // The dialog can be destroyed during a wait. The QPointer lives in the coroutine's frame and
  // turns null then, which plain this would not show.
  QPointer<AuditCenterOverlay> self(this);
  core::HistoryWorkspaceModel* viewModel = &viewModel_;
  co_await viewModel->refreshOperationHistory(true);
  if (!self || self->startupGeneration_ != generation) co_return;
  // The focus is set before the filters because the setters below look at it. With a request id
  // they just store the value and update the bar; without one, each changed filter also starts a
  // load.
  focusedRequestID_ = initialQuery_ ? initialQuery_->requestID : std::nullopt;
  if (initialQuery_) {
    // An absent and an empty value are treated alike: the current filter is left untouched instead
    // of being cleared.
    if (initialQuery_->capabilityID && !initialQuery_->capabilityID->isEmpty())
      setSelectedCapability(*initialQuery_->capabilityID);
    if (initialQuery_->caller && !initialQuery_->caller->isEmpty())
      setSelectedCaller(*initialQuery_->caller);
  }
  changed();
  co_await loadCallerFilterValues();
  if (!self || self->startupGeneration_ != generation) co_return;
  co_await loadAudits(true);
  if (!self) co_return;
  hasStarted_ = true;
  changed();
}

// Shows the new text at once but delays the load, so that typing does not cause one fetch per key.
void AuditCenterOverlay::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  // Matters for calls from code, such as showAllRequests. When the user typed the text the field
  // already holds it, and writing it again would move the cursor to the end.
  if (search_->text() != text) search_->setText(text);
  changed();
  if (focusedRequestID_) return;
  // Only the newest edit loads. If three edits within 300 ms get the generations 5, 6 and 7, the
  // first two tasks wake up, find 7 and end; the third finds its own number and loads.
  const int generation = ++searchGeneration_;
  // The values are passed as parameters and not captured: a coroutine copies its parameters into
  // its frame, whereas the captures would die with this temporary lambda at the first wait.
  [](QPointer<AuditCenterOverlay> self, core::Clock* clock, int generation) -> QCoro::Task<void> {
    co_await clock->sleep(std::chrono::milliseconds(300));
    if (!self || self->searchGeneration_ != generation) co_return;
    co_await self->loadAudits(true);
  }(QPointer<AuditCenterOverlay>(this), services_.clock, generation);
}

// An empty string means no filter, for which rebuildFilters shows the "all" label. Choosing the
// current value again returns early and so causes no fetch.
void AuditCenterOverlay::setSelectedCapability(const QString& capability) {
  if (capability == selectedCapability_) return;
  selectedCapability_ = capability;
  filterDidChange();
}

void AuditCenterOverlay::setSelectedCaller(const QString& caller) {
  if (caller == selectedCaller_) return;
  selectedCaller_ = caller;
  filterDidChange();
}

void AuditCenterOverlay::toggleFailuresOnly() {
  failuresOnly_ = !failuresOnly_;
  filterDidChange();
}

// The bar is updated before the load starts. While a request is focused the change is stored and
// shown but nothing is fetched.
void AuditCenterOverlay::filterDidChange() {
  changed();
  if (focusedRequestID_) return;
  startDetached(loadAudits(true));
}

// Leaves the focused request and clears the filters. The focus must go first, since the setters
// skip their reload as long as it is set.
void AuditCenterOverlay::showAllRequests() {
  focusedRequestID_.reset();
  setSearchText(QString());
  if (failuresOnly_) toggleFailuresOnly();
  setSelectedCapability(QString());
  setSelectedCaller(QString());
  changed();
  // An explicit load is needed because setters whose filter is already empty return early, and
  // with no filter set nothing would fetch the full list. Loads started by the setters do not pile
  // up, as loadAudits merges them. The callers are fetched as well because loadCallerFilterValues
  // does nothing while a request is focused.
  [](QPointer<AuditCenterOverlay> self) -> QCoro::Task<void> {
    co_await self->loadCallerFilterValues();
    if (!self) co_return;
    co_await self->loadAudits(true);
  }(QPointer<AuditCenterOverlay>(this));
}

// Callers come before the page, so a selected caller that has disappeared is dropped before the
// page is asked for. With a focused request the first step returns at once and just the page is
// reloaded.
void AuditCenterOverlay::refresh() {
  [](QPointer<AuditCenterOverlay> self) -> QCoro::Task<void> {
    co_await self->loadCallerFilterValues();
    if (!self) co_return;
    co_await self->loadAudits(true);
  }(QPointer<AuditCenterOverlay>(this));
}

// Fetches the callers offered in the menu and drops a selection that is no longer among them. On
// failure the menu's values are emptied but the selection stays, because the method ends before
// that test.
QCoro::Task<void> AuditCenterOverlay::loadCallerFilterValues() {
  if (focusedRequestID_) co_return;
  QPointer<AuditCenterOverlay> self(this);
  const bool meaningful = initialQuery_ ? initialQuery_->meaningfulOnly : true;
  core::HistoryWorkspaceModel* viewModel = &viewModel_;
  // Empty stands for a failed fetch, which keeps it apart from a successful fetch that found no
  // callers. The handler records just that, since members may be touched only after self has been
  // tested.
  std::optional<QList<QString>> values;
  try {
    values = co_await viewModel->fetchRequestAuditCallers(std::nullopt, meaningful);
  } catch (const std::exception&) {
    values.reset();
  }
  if (!self) co_return;
  if (!values) {
    callerFilterValues_.clear();
    changed();
    co_return;
  }
  callerFilterValues_ = *values;
  changed();
  // Going through the setter and not assigning the field also starts a reload, so the list does
  // not stay filtered by a caller the menu no longer offers.
  if (!selectedCaller_.isEmpty() && !callerFilterValues_.contains(selectedCaller_))
    setSelectedCaller(QString());
}

// Turns a failure into an empty result, so a missing summary shows dashes in the metrics but
// neither raises an error message nor discards the page loaded beside it.
QCoro::Task<std::optional<core::RequestAuditSummary>> AuditCenterOverlay::loadAuditSummary(
    core::CancelToken cancel) {
  const AuditFetchArguments arguments = auditSummaryArguments(filters(), initialQuery_);
  core::HistoryWorkspaceModel* viewModel = &viewModel_;
  try {
    co_return co_await viewModel->fetchRequestAuditSummary(
        arguments.requestID, arguments.capabilityID, arguments.caller, arguments.failedOnly,
        arguments.query, arguments.meaningfulOnly, std::move(cancel));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Loads the first page when reset is true, otherwise the page after nextCursor_. Exactly one load
// gets past the two flags at a time; they are set before the first wait and cleared after the last
// one.
QCoro::Task<void> AuditCenterOverlay::loadAudits(bool reset) {
  if (isLoading_ || isLoadingMore_) {
    // Not dropped: one more first-page load runs with the filters of its own time. Dropping it
    // would leave the list under filters the bar no longer shows (a wrong list, kept until the
    // next change).
    if (reset) reloadPending_ = true;
    // A request for a further page that arrives during a load is simply dropped; only a first-page
    // request is remembered.
    co_return;
  }
  QPointer<AuditCenterOverlay> self(this);
  std::optional<QString> cursor;
  // Old entries, summary and cursor go before the fetch, so entries of the previous filters are
  // not shown as results of the new ones while loading.
  if (reset) {
    isLoading_ = true;
    nextCursor_.reset();
    hasMoreAudits_ = false;
    loadedEntries_.clear();
    auditSummary_.reset();
  } else {
    // Without a cursor or with no more pages there is nothing to fetch. This returns before a flag
    // is set, so later loads are not blocked.
    if (!nextCursor_ || !hasMoreAudits_) co_return;
    isLoadingMore_ = true;
    cursor = nextCursor_;
  }
  loadErrorMessage_.reset();
  changed();
  // A listener of the announced state may have closed the overlay.
  if (!self) co_return;
  // A snapshot of the filters for this load. A change made during the wait does not alter it; the
  // filter setters ask for a reload, which is kept in reloadPending_.
  const AuditFetchArguments arguments =
      auditPageArguments(filters(), initialQuery_, auditPageSize, cursor);
  const core::CancelToken summaryCancel;
  std::optional<QCoro::Task<std::optional<core::RequestAuditSummary>>> summaryTask;
  // A QCoro task starts running when it is created, so the summary and the page are fetched side
  // by side. A further page needs no new summary and keeps the one already stored.
  if (reset) summaryTask.emplace(loadAuditSummary(summaryCancel));
  core::HistoryWorkspaceModel* viewModel = &viewModel_;
  std::optional<core::RequestAuditPage> page;
  // The message is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the summary still has to be awaited after a failure.
  std::optional<QString> failure;
  try {
    page = co_await viewModel->fetchRequestAudits(
        arguments.limit, arguments.cursor, arguments.requestID, arguments.capabilityID,
        arguments.caller, arguments.failedOnly, arguments.query, arguments.meaningfulOnly);
  } catch (const std::exception& error) {
    failure = userFacingMessage(error);
  }
  // A first page awaits its summary before storing it. A failed page cancels the summary and
  // waits for it to end before the state is reset; what it yields is dropped.
  std::optional<core::RequestAuditSummary> summary;
  // This part works on locals alone, as the dialog may be gone after either wait; members are used
  // again only below the self check.
  if (summaryTask) {
    if (!page) summaryCancel.cancel();
    std::optional<core::RequestAuditSummary> yielded = co_await *summaryTask;
    if (page) summary = std::move(yielded);
  }
  if (!self) co_return;
  if (page) {
    if (reset) {
      // Empty if the summary failed while the page succeeded: the entries are then shown with
      // dashes above them.
      auditSummary_ = summary;
      loadedEntries_ = page->entries;
    } else {
      loadedEntries_.append(page->entries);
    }
    nextCursor_ = page->nextCursor;
    hasMoreAudits_ = page->hasMore;
    // An expanded entry that the loaded list no longer contains is folded, so the id does not
    // point at a row that is not there.
    if (expandedEntryID_) {
      const bool present =
          std::any_of(loadedEntries_.cbegin(), loadedEntries_.cend(),
                      [&](const auto& entry) { return entry.id == *expandedEntryID_; });
      if (!present) expandedEntryID_.reset();
    }
  } else {
    // A failure empties the list even if just a further page failed: with two pages shown and the
    // third failing, both go. The cursor goes with them, so the next load that does something is a
    // first page.
    loadErrorMessage_ = failure;
    loadedEntries_.clear();
    auditSummary_.reset();
    expandedEntryID_.reset();
    nextCursor_.reset();
    hasMoreAudits_ = false;
  }
  // Both flags are cleared before changed(), so the rebuilt widgets see the load as ended, and
  // before the reload below, which would otherwise stop at the guard on top.
  isLoading_ = false;
  isLoadingMore_ = false;
  changed();
  if (!self) co_return;
  if (reloadPending_) {
    // Cleared before the call, so requests arriving during the new load are remembered afresh.
    // Three filter changes during one load set the same flag and lead to a single reload.
    reloadPending_ = false;
    co_await loadAudits(true);
  }
}

void AuditCenterOverlay::loadMoreAudits() { startDetached(loadAudits(false)); }

// Expands the given entry, folds it if it is already expanded, or moves the expansion from another
// entry to it. At most one entry is expanded, as a single id is stored.
void AuditCenterOverlay::toggleExpanded(const QString& entryID) {
  // The details that close leave a picture of themselves that fades out while it moves up by
  // its height (0.18 s, ease in and out); the rebuilt list no longer holds them.
  const int duration = animationDuration(motion::entrance);
  QPixmap closingPicture;
  QRect closingPlace;
  // A duration of zero means no animation, so no picture is taken and the details just disappear.
  if (expandedEntryID_ && duration > 0) {
    if (auto* closing = listContent_->findChild<QWidget*>(
            QStringLiteral("audit_overlay.entry_details"));
        closing && closing->isVisible() && !closing->size().isEmpty()) {
      // Has to happen before changed(), which rebuilds the list. The place is converted to
      // coordinates of listContent_ because the picture becomes its child.
      closingPicture = closing->grab();
      closingPlace = QRect(closing->mapTo(listContent_, QPoint()), closing->size());
    }
  }
  if (expandedEntryID_ == entryID)
    expandedEntryID_.reset();
  else
    expandedEntryID_ = entryID;
  // Set for this one rebuild alone and cleared right after it, so later rebuilds, such as those of
  // a load, do not find it set.
  revealExpansion_ = expandedEntryID_.has_value();
  changed();
  revealExpansion_ = false;
  if (!closingPicture.isNull()) {
    // A child of the list widget but not in its layout, so the animation can move it freely
    // without shifting the rows. It lets mouse events through to the rows below and is deleted
    // when the fade ends.
    auto* picture = new QLabel(listContent_);
    picture->setObjectName(QStringLiteral("audit_overlay.closing_details"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(closingPicture);
    picture->setGeometry(closingPlace);
    picture->show();
    picture->raise();
    fadeWidget(*picture, 0.0, duration, FadeEnd::deleteLater);
    animateGeometry(*picture, closingPlace, closingPlace.translated(0, -closingPlace.height()),
                    duration, easeInOutCurve());
  }
}

void AuditCenterOverlay::copyRequestID(const QString& requestID) {
  if (auto* clipboard = QApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(requestID);
  }
  // The notice is optional: without this service the id is still copied, just without feedback.
  if (services_.showNotice)
    services_.showNotice(localizedString(QStringLiteral("status.shell.copied")),
                         OndaraAppNotice::Style::success, 1.0);
}

void AuditCenterOverlay::inspectOutputArtifact(const QString& artifactID) {
  setSelectedArtifactLookup(auditArtifactLookup(artifactID));
}

// Stores the lookup and brings the sheet in line with it. Opening, replacing and closing all take
// this path, with an empty lookup meaning close.
void AuditCenterOverlay::setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup) {
  selectedArtifactLookup_ = std::move(lookup);
  presentArtifactSheet();
}

// Handles three cases: no lookup closes the sheet, the same lookup id updates the open sheet in
// place, and another id replaces it with a new one.
void AuditCenterOverlay::presentArtifactSheet() {
  if (!selectedArtifactLookup_) {
    if (artifactSheet_) {
      QPointer<ArtifactDetailOverlay> sheet = artifactSheet_;
      // The member is cleared before close() because closing emits finished, whose handler below
      // acts only while artifactSheet_ still points at that sheet. This way the sheet is released
      // here and not twice.
      artifactSheet_.clear();
      sheet->close();
      sheet->deleteLater();
    }
    return;
  }
  if (artifactSheet_ && artifactSheet_->lookup().id() == selectedArtifactLookup_->id()) {
    artifactSheet_->setLookup(*selectedArtifactLookup_);
    return;
  }
  if (artifactSheet_) {
    QPointer<ArtifactDetailOverlay> old = artifactSheet_;
    // The order matters even more here: the new lookup is already stored, and the finished handler
    // of the old sheet would reset it if the member still pointed there.
    artifactSheet_.clear();
    old->close();
    old->deleteLater();
  }
  auto* sheet = new ArtifactDetailOverlay(
      viewModel_.viewModel(), *selectedArtifactLookup_,
      [this] { setSelectedArtifactLookup(std::nullopt); }, this);
  artifactSheet_ = sheet;
  // Covers a sheet that ends by itself, for instance through Escape. Comparing with the captured
  // pointer keeps a replaced sheet from clearing the state of its successor.
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (artifactSheet_ == sheet) {
      artifactSheet_.clear();
      selectedArtifactLookup_.reset();
      sheet->deleteLater();
    }
  });
  // open() shows the sheet window-modal and returns at once, unlike exec(), so no nested event
  // loop runs here.
  sheet->open();
}

// The one place that brings the widgets in line with the fields; call it after changing them. The
// signal goes out last, so listeners see finished widgets. As a listener may close the overlay,
// coroutines test self again before they go on.
void AuditCenterOverlay::changed() {
  rebuildHeader();
  rebuildFilters();
  rebuildMetrics();
  rebuildList();
  Q_EMIT stateDidChange();
}

// Updates the header alone. The focus and filters of the new query are taken over by runStartup,
// which showEvent starts at a later show if the id has changed.
void AuditCenterOverlay::setQuery(AuditCenterQuery query) {
  initialQuery_ = std::move(query);
  rebuildHeader();
}

void AuditCenterOverlay::rebuildHeader() {
  const bool focused = focusedRequestID_.has_value();
  title_->setText(localizedString(auditHeaderTitle(initialQuery_, focused)));
  subtitle_->setText(auditHeaderSubtitle(initialQuery_, focused));
  badge_->setVisible(focused);
  showAllAction_->setVisible(focused);
}

// Writes labels, colours and enabled state afresh each time, so it serves both filter changes and
// look changes.
void AuditCenterOverlay::rebuildFilters() {
  const bool focused = focusedRequestID_.has_value();
  // The full text is set again on each pass because it is cut further down; otherwise a text cut
  // earlier would be the starting point for the next cut.
  capabilityMenu_->setText(
      selectedCapability_.isEmpty()
          ? localizedString(QStringLiteral("audit_overlay.filter.all_capabilities"))
          : localizedString(auditCapabilityLabelKey(selectedCapability_)));
  callerMenu_->setText(selectedCaller_.isEmpty()
                           ? localizedString(QStringLiteral("audit_overlay.filter.all_callers"))
                           : localizedString(selectedCaller_));
  // Refilled only when the callers change: an open menu keeps its rows through other changes.
  if (shownCallerValues_ != callerFilterValues_) {
    shownCallerValues_ = callerFilterValues_;
    QMenu* callers = callerMenu_->menu();
    callers->clear();
    for (const auto& option : callerFilterOptions(callerFilterValues_)) {
      auto* action = callers->addAction(localizedString(option.label));
      const QString value = option.value;
      connect(action, &QAction::triggered, this, [this, value] { setSelectedCaller(value); });
    }
  }
  // Both menu labels: one line of 12 semibold at ink 0.88, padded 12 by 9 inside a 1-pixel
  // outline of ink 0.08 at radius 8 on ink 0.04; the menu's chevron keeps its box at the end.
  // Locked while a request is focused: disabled and drawn at 0.55.
  for (QToolButton* menu : {capabilityMenu_, callerMenu_}) {
    // The font comes before the cut below, which measures the text with the button's current font.
    menu->setFont(kitFont(menu->font(), 12, QFont::DemiBold));
    // The paddings and the 1-pixel border on each side add up to the 35 subtracted when the text
    // is cut: 11 + 1 on the left and 22 + 1 on the right. At the widest size of 180 this leaves
    // 145 pixels for the text, at 160 it leaves 125. Change the padding and the 35 together.
    const QString sheet =
        QStringLiteral(
            "QToolButton { background: transparent; color: %1; border: 1px solid "
            "transparent; padding: 8px 22px 8px 11px; }"
            "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }")
            .arg(styleSheetColor(currentInk(0.88)));
    // Setting a style sheet makes Qt style the widget again even if the text is equal, so an
    // unchanged one is skipped; this method runs on each changed().
    if (menu->styleSheet() != sheet) menu->setStyleSheet(sheet);
    setContinuousSurface(*menu, 8, currentInk(0.04), currentInk(0.08));
    // One line, cut at the tail within the menu's widest size less its padding and outline.
    menu->setText(QFontMetrics(menu->font())
                      .elidedText(menu->text(), Qt::ElideRight, menu->maximumWidth() - 35));
    menu->setEnabled(!focused);
    // The effect is made once and reused, since setting a new one would delete the old one and
    // build it again on each pass. The button owns it.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(menu->graphicsEffect());
    if (!dim) {
      dim = new QGraphicsOpacityEffect(menu);
      menu->setGraphicsEffect(dim);
    }
    dim->setOpacity(focused ? 0.55 : 1.0);
    // Switched off when nothing is focused, so the button is painted directly and not through an
    // effect at full opacity.
    dim->setEnabled(focused);
  }
  // Red within a red outline while only failures are asked for, else the secondary tone; the
  // symbol and the text 12 semibold, 7 apart, 12 at the sides, 36 high on ink 0.04 at radius 10.
  const QColor red = system_colors::red();
  AuditLabelLook toggle;
  toggle.symbol = failuresOnly_ ? QStringLiteral("exclamationmark.triangle.fill")
                                : QStringLiteral("exclamationmark.triangle");
  toggle.text = localizedString(QStringLiteral("audit_overlay.filter.failures"));
  toggle.foreground = failuresOnly_ ? red : auditSecondaryInk();
  toggle.fill = currentInk(0.04);
  toggle.outline = failuresOnly_ ? withOpacity(red, 0.32) : currentInk(0.08);
  toggle.radius = 10;
  toggle.points = 12;
  toggle.weight = QFont::DemiBold;
  toggle.horizontalInset = 12;
  toggle.height = 36;
  toggle.spacing = 7;
  failuresToggle_->setLook(toggle);
  failuresToggle_->setProperty("active", failuresOnly_);
  failuresToggle_->setProperty("symbol", toggle.symbol);
}

void AuditCenterOverlay::rebuildMetrics() {
  // The order must match the cells table in the constructor. The -1 only fills the array and is
  // not shown: without a summary the loop writes the dash instead.
  const qint64 values[] = {auditSummary_ ? auditSummary_->requestCount : -1,
                           auditSummary_ ? auditSummary_->failureCount : -1,
                           auditSummary_ ? auditSummary_->artifactCount : -1,
                           auditSummary_ ? auditSummary_->callerCount : -1};
  for (int i = 0; i < metricValues_.size(); ++i)
    metricValues_[i]->setText(auditSummary_ ? QString::number(values[i])
                                            : QStringLiteral("\u2014"));
  // Set on each pass, as the count depends on the visible entries and on whether more pages exist,
  // not just on the summary.
  countLabel_->setText(auditCountLabel());
}

}  // namespace ondara::app
