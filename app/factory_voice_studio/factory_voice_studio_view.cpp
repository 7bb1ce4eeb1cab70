/*
 * Runs the voice studio screen: a sidebar with two tabs, a detail pane and an action bar, all
 * drawn from state_. Inputs change state_ and then call the narrowest render or sync function that
 * covers the change; the sync functions update widgets in place and fall back to building anew.
 * Engine work runs in detached coroutines that hold a Guard and must test it after each wait,
 * since the view may be gone. isBatchBusy lets one load or draft run work at a time, while
 * generatingIDs locks single items, so actions on different items can overlap.
 */
#include "app/factory_voice_studio/factory_voice_studio_view.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QHideEvent>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/factory_voice_studio/studio_pieces.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/voice_confirmation_sheets.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::app {

namespace {

// How long a message about an item stays before expireFeedback asks for its removal.
constexpr auto kFeedbackLifetime = std::chrono::milliseconds(4000);

// One engine call's answer, or the message its failure shows.
template <typename T>
struct Outcome {
  // Empty when the call threw. Callers decide by this and not by the text of `failure`, and pass
  // that text on only when there is no value.
  std::optional<T> value;
  QString failure;
};

// Turns an exception into a value, so the review, save, delete and sample coroutines have one path
// after their wait and reach finishItemAction on failure too. The task is taken by value and so
// lives in this coroutine's frame until it has answered.
template <typename T>
QCoro::Task<Outcome<T>> outcomeOf(QCoro::Task<T> call) {
  Outcome<T> outcome;
  try {
    outcome.value = co_await call;
  } catch (const std::exception& error) {
    outcome.failure = userFacingMessage(error);
  }
  co_return outcome;
}

// Empties the layout but leaves the layout itself in place. Widgets are hidden at once and deleted
// later, because the call may come from a click on one of them. A nested layout is its own item,
// so it is emptied first and then goes with `delete item`.
void clearStudioLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    if (QLayout* child = item->layout()) clearStudioLayout(child);
    delete item;
  }
}

QLabel* studioHintLabel(const QString& key, QWidget* parent) {
  auto* label = plainTextLabel(localizedString(key), parent);
  label->setFont(kitFont(label->font(), 13, QFont::Medium));
  label->setAlignment(Qt::AlignCenter);
  setStudioTextColor(*label, studioColor(StudioColor::secondary));
  return label;
}

// A sidebar tab's button: under its style sheet's text, the fill its "tabFill" property names on
// a rounded rectangle of radius 6 with continuous corners; the whole rectangle takes the click.
class SidebarTabButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner scope ends this painter before the base class opens its own on the same widget;
      // two active painters on one widget are not allowed.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      // Without the property this colour is invalid and no fill is painted.
      const QColor fill = property("tabFill").value<QColor>();
      if (fill.isValid()) painter.fillPath(continuousRoundedRect(QRectF(rect()), 6), fill);
    }
    QPushButton::paintEvent(event);
  }
};

// A sidebar tab: its title across the full width, on a light fill while it is the current tab.
QPushButton* sidebarTabButton(const QString& titleKey, const QString& name, QWidget* parent) {
  auto* button = new SidebarTabButton(localizedString(titleKey), parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*button);
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(6), 0.035, 0.1, 1.0, 0.12});
  return button;
}

// Everything that depends on being current is set here, so render() calls it for both buttons
// whenever the tab or the appearance changes.
void styleSidebarTab(QPushButton& button, bool current) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  button.setProperty("current", current);
  button.setFont(kitFont(button.font(), 12, current ? QFont::Bold : QFont::Medium));
  // The platform's label colour when current, its secondary label colour otherwise.
  const QColor text = current ? tones::labelText(scheme) : tones::secondaryText(scheme);
  const QColor fill = current ? withOpacity(adaptiveForegroundColor(scheme), 0.06)
                              : QColor(Qt::transparent);
  button.setProperty("tabFill", fill);
  // The background has to stay transparent: the fill is painted below the style sheet's output and
  // would be covered otherwise.
  button.setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                      "border: none; padding: 8px 0px; }")
                           .arg(styleSheetColor(text)));
  // Changing a dynamic property causes no repaint by itself.
  button.update();
}

}  // namespace

// Builds the fixed frame: tab bar, sidebar panel, divider and detail pane. What goes into the
// panel and the pane comes from render(), which therefore runs last, once both layouts exist.
FactoryVoiceStudioView::FactoryVoiceStudioView(core::AppViewModel& viewModel,
                                               core::PlaybackSessionModel& playbackSession,
                                               QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      playbackSession_(playbackSession) {
  setObjectName(QStringLiteral("FactoryVoiceStudioView"));
  // The window background behind everything, in the appearance the studio's colours follow.
  const AppearanceContext& look = AppearanceContext::shared();
  applyLook(*this, look.theme(),
            look.isLight() ? AppAppearanceMode::light : AppAppearanceMode::dark);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* sidebar = new QWidget(this);
  sidebar->setObjectName(QStringLiteral("studioSidebar"));
  sidebar->setFixedWidth(330);
  auto* sidebarColumn = new QVBoxLayout(sidebar);
  sidebarColumn->setContentsMargins(0, 0, 0, 0);
  sidebarColumn->setSpacing(0);

  auto* tabBar = new QWidget(sidebar);
  tabBar->setObjectName(QStringLiteral("studioTabBar"));
  auto* tabRow = new QHBoxLayout(tabBar);
  tabRow->setContentsMargins(16, 12, 16, 0);
  tabRow->setSpacing(2);
  // The order matters: render() takes button 1 for the preset voices tab and button 0 for the
  // staged voices.
  const std::pair<StudioSidebarTab, std::pair<const char*, const char*>> tabs[] = {
      {StudioSidebarTab::stockVoicePlanner,
       {"factory_studio.tab.stock_voice_planner", "stagedVoicesTab"}},
      {StudioSidebarTab::presetVoices, {"factory_studio.tab.preset_voices", "presetVoicesTab"}},
  };
  for (const auto& [tab, texts] : tabs) {
    QPushButton* button = sidebarTabButton(QString::fromLatin1(texts.first),
                                           QString::fromLatin1(texts.second), tabBar);
    connect(button, &QPushButton::clicked, this, [this, tab] { setSidebarTab(tab); });
    tabRow->addWidget(button, 1);
    tabButtons_.append(button);
  }
  sidebarColumn->addWidget(tabBar);
  sidebarPanel_ = new QVBoxLayout();
  sidebarPanel_->setContentsMargins(0, 0, 0, 0);
  sidebarColumn->addLayout(sidebarPanel_, 1);
  row->addWidget(sidebar);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  const auto paintDivider = [divider] {
    divider->setStyleSheet(QStringLiteral("color: %1;")
                               .arg(styleSheetColor(withOpacity(
                                   tones::hairline(AppearanceContext::shared().scheme()), 0.4))));
  };
  paintDivider();
  row->addWidget(divider);

  auto* detail = new QWidget(this);
  detail->setObjectName(QStringLiteral("studioDetailPane"));
  detailPane_ = new QVBoxLayout(detail);
  detailPane_->setContentsMargins(0, 0, 0, 0);
  detailPane_->setSpacing(0);
  row->addWidget(detail, 1);

  // The colours are taken when the parts are built: a new appearance or theme builds them again.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this, paintDivider] {
    const AppearanceContext& now = AppearanceContext::shared();
    applyLook(*this, now.theme(), now.isLight() ? AppAppearanceMode::light : AppAppearanceMode::dark);
    paintDivider();
    render();
  });
  // Playback touches only the play controls, so the action bar and the row buttons are updated and
  // the editor and lists stay as they are. sidebarContent_ is read when the signal comes, because
  // the sidebar may have been built again since.
  const auto playbackChanged = [this] {
    renderActionBar();
    syncPresetRowPlayButtons(*this, sidebarContent_);
  };
  connect(&playbackSession_, &core::PlaybackSessionModel::playbackStateChanged, this,
          playbackChanged);
  connect(&playbackSession_, &core::PlaybackSessionModel::currentPlaybackSourceChanged, this,
          playbackChanged);
  render();
}

FactoryVoiceStudioView::~FactoryVoiceStudioView() {
  // The sheet's callbacks capture this view. Deleting it here ends them while the view's members
  // still exist, before the base class gets to its child widgets.
  if (deleteSheet_) delete deleteSheet_.data();
}

void FactoryVoiceStudioView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every time the screen comes into view (back to its module, the panel opened again), not
  // when the window is only restored.
  if (event->spontaneous()) return;
  // A cancelled token stays cancelled, so each appearance needs a new one. A load started earlier
  // keeps its own copy of the old token.
  appearTask_ = core::CancelToken();
  startLoadStudio();
}

void FactoryVoiceStudioView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stops the appear load alone. Draft runs and actions on items do not get this token and go on
  // while the screen is hidden.
  if (!event->spontaneous()) appearTask_.cancel();
}

// The `app::` prefix picks the free function; without it the name would mean this method. Use the
// result only until state_.records changes, and ask again after a wait.
const FactoryVoiceStagingRecord* FactoryVoiceStudioView::selectedRecord() const {
  return app::selectedRecord(state_.records, state_.selectedRecordID);
}

std::optional<PresetVoiceInfo> FactoryVoiceStudioView::selectedPreset() const {
  return app::selectedPreset(state_.presetVoices, state_.presetModelFilter,
                             state_.selectedPresetID);
}

// -- Inputs --

void FactoryVoiceStudioView::setSidebarTab(StudioSidebarTab tab) {
  if (state_.sidebarTab == tab) return;
  state_.sidebarTab = tab;
  // Loads on a visit while the list is still empty, for instance after a failed load.
  // loadPresetVoices returns at once if isBatchBusy is set; during the appear load that is no
  // loss, since its second step fetches the presets.
  if (tab == StudioSidebarTab::presetVoices && state_.presetVoices.isEmpty()) {
    startLoadPresetVoices();
  }
  render();
}

void FactoryVoiceStudioView::selectRecord(const QString& id) {
  // Choosing the record already shown leaves its unsaved edits alone.
  if (state_.selectedRecordID == id) return;
  state_.selectedRecordID = id;
  // The editor state holds one record's fields at a time, so they are replaced before the detail
  // is built from them.
  if (const FactoryVoiceStagingRecord* record = selectedRecord()) fillEditFields(*record);
  renderDetail();
}

void FactoryVoiceStudioView::selectPreset(const QString& id) {
  if (state_.selectedPresetID == id) return;
  state_.selectedPresetID = id;
  renderDetail();
}

void FactoryVoiceStudioView::setPresetModelFilter(PresetVoiceModelFilter filter) {
  if (state_.presetModelFilter == filter) return;
  state_.presetModelFilter = filter;
  // The selection is settled before drawing, because the detail and the action bar look the preset
  // up through the new filter.
  syncPresetSelection();
  render();
}

void FactoryVoiceStudioView::setPlanEngine(FactoryVoiceEngine engine) {
  if (state_.planEngine == engine) return;
  state_.planEngine = engine;
  // The ticks are settled against the new engine's languages before the sync, which builds the new
  // grid from planLanguages and enables the generate button by it.
  state_.planLanguages =
      planLanguagesAfterEngineChange(state_.planLanguages, designLanguages(engineModelID(engine)));
  // Only the language grid is built anew; the list beside it keeps its rows and offset.
  syncBatchPlanCard(*this, sidebarContent_);
}

void FactoryVoiceStudioView::setPlanLanguage(const QString& language, bool ticked) {
  if (ticked) {
    state_.planLanguages.insert(language);
  } else {
    state_.planLanguages.remove(language);
  }
  // Enables the generate button with the first tick and disables it when the last one goes.
  syncBatchPlanCard(*this, sidebarContent_);
}

void FactoryVoiceStudioView::setPlanCount(int count) {
  // The same range as the card's stepper, kept here for other callers too: 0 becomes 1 and 30
  // becomes 24.
  state_.planCount = std::clamp(count, 1, 24);
  syncBatchPlanCard(*this, sidebarContent_);
}

// Decides whether saving is possible, and has to run after any change to the editor, the selection
// or generatingIDs. saveButton_ is null while no staged record is shown. Saving needs a selected
// record that is not being worked on and edits that canSaveEdits accepts.
void FactoryVoiceStudioView::editorChanged() {
  if (!saveButton_) return;
  const FactoryVoiceStagingRecord* record = selectedRecord();
  saveButton_->setEnabled(record && !state_.generatingIDs.contains(record->id) &&
                          canSaveEdits(state_.editor, record));
}

void FactoryVoiceStudioView::toggleStyleTag(const QString& tag) {
  // remove() returns true if the tag was there, so one call flips it either way.
  if (!state_.editor.tags.remove(tag)) state_.editor.tags.insert(tag);
  editorChanged();
}

void FactoryVoiceStudioView::chooseOmniVoiceTag(const QString& tag, const QList<QString>& group,
                                                bool isAccentGroup) {
  selectOmniVoiceTag(state_.editor.omniVoiceTags, tag, group, isAccentGroup);
  editorChanged();
}

void FactoryVoiceStudioView::fillEditFields(const FactoryVoiceStagingRecord& record) {
  state_.editor = editorFromRecord(record);
}

// Marks an item as being worked on and redraws what depends on it: the action bar and the save
// button. finishItemAction clears the mark itself, because it syncs the whole detail anyway.
void FactoryVoiceStudioView::setBusy(const QString& id, bool busy) {
  if (busy) {
    state_.generatingIDs.insert(id);
  } else {
    state_.generatingIDs.remove(id);
  }
  renderActionBar();
  editorChanged();
}

void FactoryVoiceStudioView::syncPresetSelection() {
  state_.selectedPresetID =
      syncedPresetSelection(state_.presetVoices, state_.presetModelFilter, state_.selectedPresetID);
}

void FactoryVoiceStudioView::toggleStagedSample(const FactoryVoiceStagingRecord& record) {
  viewModel_.playFactoryVoiceStagingSample(record);
  renderActionBar();
  syncPresetRowPlayButtons(*this, sidebarContent_);
}

bool FactoryVoiceStudioView::isPlayingStagedSample(const FactoryVoiceStagingRecord& record) const {
  return viewModel_.isPlayingFactoryVoiceSample(record);
}

void FactoryVoiceStudioView::togglePresetSample(const PresetVoiceInfo& voice) {
  // The path is optional; this test has to come before it is dereferenced below.
  if (!hasText(voice.sampleAudioPath)) return;
  playback_.toggleAudioArtifact(*voice.sampleAudioPath, voice.displayName, true);
  renderActionBar();
  syncPresetRowPlayButtons(*this, sidebarContent_);
}

// Brings the editor card in line with state_.editor while its widgets live on. If no record is
// selected, no card is shown, or syncStagedRecordEditor reports that it could not do it, the whole
// detail is built again, which includes the final editorChanged().
void FactoryVoiceStudioView::refreshEditor() {
  const FactoryVoiceStagingRecord* record = selectedRecord();
  QWidget* card = detailBody_ ? detailBody_->findChild<QWidget*>(QStringLiteral("editorCard"))
                              : nullptr;
  if (!record || !card || !syncStagedRecordEditor(*this, *record, *card)) {
    renderDetail();
    return;
  }
  editorChanged();
}

// -- Feedback --

void FactoryVoiceStudioView::setItemFeedback(const QString& itemID, const QString& message,
                                             bool isError) {
  state_.itemFeedback.post(itemID, message, isError);
  // Each message gets a timer of its own, also when the item still shows an earlier one.
  startDetached(expireFeedback(Guard(this), viewModel_.clock(), itemID));
  renderActionBar();
}

// Takes the clock as its own argument, since the view may be destroyed during the sleep and must
// not be needed to get at it. The bar is built again only if expire() reports that something went.
QCoro::Task<void> FactoryVoiceStudioView::expireFeedback(Guard view, core::Clock& clock,
                                                         QString itemID) {
  co_await clock.sleep(kFeedbackLifetime);
  if (!view) co_return;
  if (view->state_.itemFeedback.expire(itemID)) view->renderActionBar();
}

// -- Loads --

void FactoryVoiceStudioView::startLoadStudio() {
  // Hands over a copy of the token, so the load stays tied to the appearance that started it.
  startDetached(loadStudio(Guard(this), appearTask_));
}

void FactoryVoiceStudioView::startLoadPresetVoices() {
  // Gives no appear token, so hiding the screen does not end a load started by choosing the tab.
  startDetached(loadPresetVoices(Guard(this)));
}

QCoro::Task<void> FactoryVoiceStudioView::loadStudio(Guard view, core::CancelToken cancel) {
  // The two loads run one after the other because both claim isBatchBusy; started together, the
  // second would find the flag set and return without fetching.
  co_await loadStagedRecords(view, cancel);
  // Leaving the view cancels the appear task: its request in flight is aborted and the preset
  // step no longer starts.
  if (!view || cancel.isCancelled()) co_return;
  co_await loadPresetVoices(view, cancel);
}

QCoro::Task<void> FactoryVoiceStudioView::loadStagedRecords(Guard view, core::CancelToken cancel) {
  // isBatchBusy is claimed here and tested before the first wait, so two starts cannot both pass.
  // Once set, it has to be cleared on every path on which the view still exists, or later loads
  // and draft runs would be refused.
  if (!view || view->state_.isBatchBusy) co_return;
  view->state_.isBatchBusy = true;
  view->state_.errorMessage.reset();
  view->syncSidebar();
  core::VoiceLibraryWorkspaceModel& model = view->viewModel_;
  std::optional<QList<FactoryVoiceStagingRecord>> fetched;
  std::optional<QString> failure;
  try {
    auto fetch = model.fetchFactoryVoiceStaging(cancel);
    fetched = co_await fetch;
  } catch (const core::TaskCancelled&) {
  } catch (const std::exception& error) {
    failure = userFacingMessage(error);
  }
  // The view may have been destroyed during the wait; nothing of it may be touched before this
  // test.
  if (!view) co_return;
  FactoryVoiceStudioState& state = view->state_;
  if (cancel.isCancelled()) {
    // The screen left the view: the records stay as they were.
    state.isBatchBusy = false;
    view->syncSidebar();
    co_return;
  }
  if (fetched) {
    // Sorted before the selection is settled, because settleSelectionAfterLoad works on the list
    // in the order shown.
    sortStagedRecords(*fetched, studioNameCollator());
    state.records = std::move(*fetched);
    settleSelectionAfterLoad(state.records, state.selectedRecordID);
    if (const FactoryVoiceStagingRecord* record = view->selectedRecord()) {
      view->fillEditFields(*record);
    }
  } else {
    // No view shows the message; the diagnostics log keeps the reason.
    state.errorMessage = failure;
    core::RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("factory_studio.staged_voices_fetch_failed"),
        {{QStringLiteral("error"), *failure}});
  }
  // Cleared before the sync, which would otherwise draw the busy indicator again and leave the
  // generate button disabled.
  state.isBatchBusy = false;
  view->syncSidebar();
  // The editor was filled again from the loaded record.
  view->renderDetail();
}

// Follows the same pattern as loadStagedRecords: claim the flag, fetch, test the view, then the
// token. A cancelled load leaves the earlier presets in place, whereas another failure goes on
// with an empty list.
QCoro::Task<void> FactoryVoiceStudioView::loadPresetVoices(Guard view, core::CancelToken cancel) {
  if (!view || view->state_.isBatchBusy) co_return;
  view->state_.isBatchBusy = true;
  view->state_.errorMessage.reset();
  view->syncSidebar();
  core::VoiceLibraryWorkspaceModel& model = view->viewModel_;
  QList<PresetVoiceInfo> voices;
  try {
    auto fetch = model.fetchPresetVoices(cancel);
    voices = co_await fetch;
  } catch (const core::TaskCancelled&) {
  } catch (const std::exception& error) {
    // The list empties without a message to the user; the failure is logged so that it does not
    // pass unseen.
    core::RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("factory_studio.preset_voices_fetch_failed"),
        {{QStringLiteral("error"), userFacingMessage(error)}});
  }
  if (!view) co_return;
  FactoryVoiceStudioState& state = view->state_;
  if (cancel.isCancelled()) {
    state.isBatchBusy = false;
    view->syncSidebar();
    co_return;
  }
  state.presetVoices = std::move(voices);
  // The new list may have no voice for the chosen filter. Falling back to `all` has to come before
  // the selection is synced, as that looks through the filter.
  if (!availablePresetFilters(state.presetVoices).contains(state.presetModelFilter)) {
    state.presetModelFilter = PresetVoiceModelFilter::all;
  }
  view->syncPresetSelection();
  state.isBatchBusy = false;
  // With the preset tab open its list and detail depend on the new voices. On the other tab just
  // the busy state has changed, and a full render would disturb the editor.
  if (state.sidebarTab == StudioSidebarTab::presetVoices) {
    view->render();
  } else {
    view->syncSidebar();
  }
}

// -- Batch plan --

void FactoryVoiceStudioView::startGenerateDrafts() { startDetached(generateDrafts(Guard(this))); }

// Asks for the drafts language by language, so results show up as they arrive: three ticked
// languages make three calls. A failure does not stop the rest; its message stays on the card,
// replaced by that of a later failure.
QCoro::Task<void> FactoryVoiceStudioView::generateDrafts(Guard view) {
  if (!view || view->state_.isBatchBusy) co_return;
  view->state_.isBatchBusy = true;
  view->state_.planErrorMessage.reset();
  view->syncSidebar();
  // Engine and languages are taken once. Choices the user changes during the run apply to the next
  // one.
  const QString modelID = engineModelID(view->state_.planEngine);
  const QList<QString> languages = sortedPlanLanguages(view->state_.planLanguages);
  core::VoiceLibraryWorkspaceModel& model = view->viewModel_;
  for (const QString& language : languages) {
    std::optional<QList<FactoryVoiceStagingRecord>> answer;
    std::optional<QString> failure;
    try {
      auto plan = model.createFactoryVoicePlan({language}, view->state_.planCount, modelID);
      answer = (co_await plan).first;
    } catch (const std::exception& error) {
      failure = planFailureMessage(error);
    }
    // If the view is gone, the remaining languages are not asked for.
    if (!view) co_return;
    if (answer) {
      // Noted before the insertion, which may choose a record when none was selected. The editor
      // is filled just in that case; with a selection already there, the user's edits stay.
      const bool hadSelection = view->state_.selectedRecordID.has_value();
      insertPlanAnswer(view->state_.records, view->state_.selectedRecordID, *answer,
                       studioNameCollator());
      if (!hadSelection) {
        if (const FactoryVoiceStagingRecord* record = view->selectedRecord()) {
          view->fillEditFields(*record);
        }
      }
    } else {
      view->state_.planErrorMessage = failure;
    }
    // The user may be working in the card, the list or the editor meanwhile: all change in
    // place, and the detail is built again only when the run chose the record it shows.
    view->syncSidebar();
    const FactoryVoiceStagingRecord* shown = view->selectedRecord();
    // detailItemID_ is what the pane was built for. If it is empty and the run has now selected a
    // record, the two differ and the pane is built; if the user's record is still shown, they
    // match and it is left alone.
    if (view->state_.sidebarTab == StudioSidebarTab::stockVoicePlanner &&
        view->detailItemID_ != (shown ? std::optional(shown->id) : std::nullopt)) {
      view->renderDetail();
    }
  }
  view->state_.isBatchBusy = false;
  view->syncSidebar();
}

// -- Review actions --

void FactoryVoiceStudioView::startGenerateAudio(const FactoryVoiceStagingRecord& record) {
  startDetached(reviewRecord(Guard(this), ReviewAction::generate, record));
}

void FactoryVoiceStudioView::startApprove(const FactoryVoiceStagingRecord& record) {
  startDetached(reviewRecord(Guard(this), ReviewAction::approve, record));
}

void FactoryVoiceStudioView::startReject(const FactoryVoiceStagingRecord& record) {
  startDetached(reviewRecord(Guard(this), ReviewAction::reject, record));
}

// The three review actions differ in the engine call and the message and share the rest. `record`
// is a copy because the list it came from may be replaced during the wait.
QCoro::Task<void> FactoryVoiceStudioView::reviewRecord(Guard view, ReviewAction action,
                                                       FactoryVoiceStagingRecord record) {
  if (!view) co_return;
  const QString key =
      action == ReviewAction::generate  ? QStringLiteral("factory_studio.feedback.generated")
      : action == ReviewAction::approve ? QStringLiteral("factory_studio.feedback.approved")
                                        : QStringLiteral("factory_studio.feedback.rejected");
  const QString message = localizedFormat(key, record.displayName);
  // Refuses a second action on the same record. Past this point finishItemAction has to be reached
  // whenever the view still exists, since that releases the record.
  if (!view->beginItemAction(record.id)) co_return;
  core::VoiceLibraryWorkspaceModel& model = view->viewModel_;
  // The conditional evaluates one branch, so a single engine call is started.
  auto pending =
      outcomeOf(action == ReviewAction::generate  ? model.generateStockVoiceEncoding(record.id)
                : action == ReviewAction::approve ? model.approveFactoryVoice(record.id)
                                                  : model.rejectFactoryVoice(record.id));
  const Outcome<FactoryVoiceStagingRecord> answer = co_await pending;
  if (!view) co_return;
  if (const auto& returned = answer.value) {
    // Asked before the upsert, because it compares the editor with the stored record, which the
    // upsert may replace.
    const bool keep =
        editsWouldBeDropped(view->state_.editor, view->selectedRecord(), returned->id);
    const bool moved =
        upsertRecord(view->state_.records, view->state_.selectedRecordID, *returned, keep);
    // The editor is filled only when the selection moved to the returned record; otherwise it may
    // belong to a different one.
    if (moved) view->fillEditFields(*returned);
    // Generating again can write to a path that was played before, so the path is declared out of
    // date once the new audio exists.
    if (action == ReviewAction::generate && returned->referenceAudioPath) {
      model.invalidateAudioArtifact(*returned->referenceAudioPath);
    }
  }
  view->finishItemAction(record.id, answer.value ? message : answer.failure, !answer.value);
}

void FactoryVoiceStudioView::startSaveEdits(const FactoryVoiceStagingRecord& record) {
  // The request is built at the click, before the coroutine starts, so it holds the editor's
  // values of that moment. What is typed during the save is not part of it.
  startDetached(saveEdits(Guard(this), record, buildUpdateRequest(state_.editor, record)));
}

QCoro::Task<void> FactoryVoiceStudioView::saveEdits(Guard view, FactoryVoiceStagingRecord record,
                                                    FactoryVoiceUpdateRequest request) {
  if (!view) co_return;
  const QString message =
      localizedFormat(QStringLiteral("factory_studio.feedback.saved"), record.displayName);
  if (!view->beginItemAction(record.id)) co_return;
  auto pending =
      outcomeOf(view->viewModel_.updateFactoryVoiceStagingRecord(record.id, std::move(request)));
  const Outcome<FactoryVoiceStagingRecord> answer = co_await pending;
  if (!view) co_return;
  if (const auto& returned = answer.value) {
    // As in reviewRecord, this has to be worked out against the record as it was before the
    // upsert.
    const bool keep =
        editsWouldBeDropped(view->state_.editor, view->selectedRecord(), returned->id);
    upsertRecord(view->state_.records, view->state_.selectedRecordID, *returned, keep);
    // The editor shows the saved values only while it edits this record: filled while another
    // record stays selected, its next save would write this record's texts into that one.
    const FactoryVoiceStagingRecord* shown = view->selectedRecord();
    if (shown && shown->id == returned->id) view->fillEditFields(*returned);
  }
  view->finishItemAction(record.id, answer.value ? message : answer.failure, !answer.value);
}

// -- Deletion --

void FactoryVoiceStudioView::requestDelete(const FactoryVoiceStagingRecord& record) {
  // Keeps a copy, so the question stays valid if a load replaces the records while the sheet is
  // open.
  state_.pendingDeleteRecord = record;
  renderDeleteSheet();
}

void FactoryVoiceStudioView::dismissDeleteConfirmation() {
  state_.pendingDeleteRecord.reset();
  renderDeleteSheet();
}

void FactoryVoiceStudioView::confirmDelete(const FactoryVoiceStagingRecord& record) {
  // Resetting this destroys the pending record, and `record` is still read below, so callers must
  // not pass a reference to the pending record itself. The sheet passes the copy its callback
  // holds.
  state_.pendingDeleteRecord.reset();
  renderDeleteSheet();
  startDetached(deleteRecord(Guard(this), record.id));
}

// Makes the open sheet match pendingDeleteRecord: it opens, replaces or closes the sheet, or does
// nothing if they agree already. Callers set the state first and then call this.
void FactoryVoiceStudioView::renderDeleteSheet() {
  const std::optional<QString> wanted = state_.pendingDeleteRecord
                                            ? std::optional<QString>(state_.pendingDeleteRecord->id)
                                            : std::nullopt;
  // Equal ids are not enough: if the sheet for that id has been destroyed in the meantime,
  // deleteSheet_ is null and a new one is built. With nothing wanted and nothing shown there is
  // nothing to do.
  if (wanted == shownDeleteID_ && (deleteSheet_ || !wanted)) return;
  if (deleteSheet_) {
    QDialog* sheet = deleteSheet_;
    // Forgotten and disconnected before hiding, so that closing the sheet cannot report back here
    // as a dismissal.
    deleteSheet_ = nullptr;
    sheet->disconnect(this);
    sheet->hide();
    // Deleted later because this often runs inside the sheet's own callback; confirmDelete still
    // reads the record captured there after this function returns.
    sheet->deleteLater();
  }
  shownDeleteID_ = wanted;
  if (!wanted) return;
  // A copy for the callbacks, since pendingDeleteRecord is reset before the sheet and its captures
  // go.
  const FactoryVoiceStagingRecord record = *state_.pendingDeleteRecord;
  const QString messageKey = record.status == QLatin1String("published")
                                 ? QStringLiteral("factory_studio.action.remove_from_library")
                                 : QStringLiteral("factory_studio.action.delete_staging_record");
  auto* sheet = new VoiceConfirmationSheet(
      localizedString(QStringLiteral("factory_studio.action.delete_voice")),
      localizedFormat(messageKey, record.displayName),
      localizedString(QStringLiteral("factory_studio.action.cancel")),
      localizedString(QStringLiteral("factory_studio.action.delete")), ModalActionRole::danger,
      [this] { dismissDeleteConfirmation(); }, [this, record] { confirmDelete(record); }, this,
      ConfirmationSheetMetrics{.compactClose = true});
  sheet->setObjectName(QStringLiteral("FactoryStudioDeleteSheet"));
  deleteSheet_ = sheet;
  sheet->show();
}

QCoro::Task<void> FactoryVoiceStudioView::deleteRecord(Guard view, QString id) {
  if (!view) co_return;
  // The name is looked up now for the final message, as the record will have left the list by
  // then. The id stands in if the record is already missing.
  QString name = id;
  for (const FactoryVoiceStagingRecord& record : view->state_.records) {
    if (record.id == id) {
      name = record.displayName;
      break;
    }
  }
  const QString message = localizedFormat(QStringLiteral("factory_studio.feedback.deleted"), name);
  if (!view->beginItemAction(id)) co_return;
  auto pending = outcomeOf(view->viewModel_.deleteFactoryVoiceStagingRecord(id));
  const Outcome<FactoryVoiceStagingRecord> answer = co_await pending;
  if (!view) co_return;
  if (answer.value) {
    const std::optional<QString> before = view->state_.selectedRecordID;
    removeRecord(view->state_.records, view->state_.selectedRecordID, id);
    // Deleting the selected record can move the selection. The editor is filled again only then,
    // so deleting another record keeps the edits in progress.
    if (before != view->state_.selectedRecordID) {
      if (const FactoryVoiceStagingRecord* record = view->selectedRecord()) {
        view->fillEditFields(*record);
      }
    }
  }
  view->finishItemAction(id, answer.value ? message : answer.failure, !answer.value);
}

// -- Preset samples --

void FactoryVoiceStudioView::startGenerateSampleText(const PresetVoiceInfo& voice) {
  startDetached(generateSampleText(Guard(this), voice));
}

void FactoryVoiceStudioView::startGenerateSampleAudio(const PresetVoiceInfo& voice) {
  startDetached(generateSampleAudio(Guard(this), voice));
}

QCoro::Task<void> FactoryVoiceStudioView::generateSampleText(Guard view, PresetVoiceInfo voice) {
  if (!view) co_return;
  const QString message =
      localizedFormat(QStringLiteral("factory_studio.feedback.generated_text"), voice.displayName);
  if (!view->beginItemAction(voice.id)) co_return;
  // The gender is optional in the voice but needed by the call, so a missing one is sent as
  // "Neutral".
  auto pending = outcomeOf(view->viewModel_.generatePresetSampleText(
      voice.id, voice.displayName, voice.language, voice.gender.value_or(QStringLiteral("Neutral")),
      voice.modelID, voice.description));
  const Outcome<core::PresetSampleTextResult> answer = co_await pending;
  if (!view) co_return;
  if (const auto& result = answer.value) {
    // Replaces the list entry; nothing is drawn yet. finishItemAction below syncs the sidebar and
    // the detail with it.
    replacePresetVoice(view->state_.presetVoices,
                       voice.withSampleTextUpdated(result->sampleText, result->sampleTextZh));
  }
  view->finishItemAction(voice.id, answer.value ? message : answer.failure, !answer.value);
}

QCoro::Task<void> FactoryVoiceStudioView::generateSampleAudio(Guard view, PresetVoiceInfo voice) {
  if (!view) co_return;
  const QString message =
      localizedFormat(QStringLiteral("factory_studio.feedback.generated_audio"), voice.displayName);
  if (!view->beginItemAction(voice.id)) co_return;
  core::VoiceLibraryWorkspaceModel& model = view->viewModel_;
  auto pending = outcomeOf(model.generatePresetVoiceAudioSingle(voice.id));
  const Outcome<core::PresetSampleEntry> answer = co_await pending;
  if (!view) co_return;
  if (const auto& entry = answer.value) {
    // An answer without a path keeps the path known so far, so marking the voice as having audio
    // does not lose it.
    replacePresetVoice(
        view->state_.presetVoices,
        voice.withHasSampleAudio(true, entry->path ? entry->path : voice.sampleAudioPath));
    if (entry->path) model.invalidateAudioArtifact(*entry->path);
  }
  view->finishItemAction(voice.id, answer.value ? message : answer.failure, !answer.value);
}

// -- Per-item actions --

bool FactoryVoiceStudioView::beginItemAction(const QString& id) {
  // Staged records and presets share this set. Test and claim happen without a wait between them,
  // so of two quick clicks on one item the second is refused, while other items go ahead.
  if (state_.generatingIDs.contains(id)) return false;
  setBusy(id, true);
  return true;
}

// Ends what beginItemAction started, after success and failure alike. The id has to be removed
// before the two syncs, because the action bar and the save button are drawn from generatingIDs;
// the bar that setItemFeedback draws first still shows the item as busy.
void FactoryVoiceStudioView::finishItemAction(const QString& id, const QString& message,
                                              bool isError) {
  setItemFeedback(id, message, isError);
  state_.generatingIDs.remove(id);
  syncSidebar();
  syncDetail();
}

// -- Rendering --

void FactoryVoiceStudioView::render() {
  for (int i = 0; i < tabButtons_.size(); ++i) {
    // The comparison in brackets gives 0 or 1, which is the index of the current tab's button:
    // with the preset tab open, button 1 is current and button 0 is not.
    styleSidebarTab(*tabButtons_[i], i == (state_.sidebarTab == StudioSidebarTab::presetVoices));
  }
  renderSidebar();
  renderDetail();
}

void FactoryVoiceStudioView::renderSidebar() {
  if (sidebarContent_) {
    // Deleted later because the call can come from a control inside the old content, such as the
    // preset filter. Hidden now, it takes no room beside the new content.
    sidebarContent_->hide();
    sidebarContent_->deleteLater();
  }
  sidebarContent_ = new QWidget(this);
  // Records which tab the content was built for, so syncSidebar can tell when updating in place is
  // not possible.
  sidebarTab_ = state_.sidebarTab;
  auto* panel = new QVBoxLayout(sidebarContent_);
  panel->setSpacing(14);
  if (state_.sidebarTab == StudioSidebarTab::presetVoices) {
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(makePresetListPanel(*this, sidebarContent_), 1);
  } else {
    panel->setContentsMargins(16, 16, 16, 16);
    panel->addWidget(makeBatchPlanCard(*this, sidebarContent_));
    auto* rule = new QFrame(sidebarContent_);
    rule->setObjectName(QStringLiteral("stagedListDivider"));
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                            .arg(styleSheetColor(withOpacity(
                                tones::hairline(AppearanceContext::shared().scheme()), 0.35))));
    panel->addWidget(rule);
    panel->addWidget(makeStagedList(), 1);
  }
  sidebarPanel_->addWidget(sidebarContent_, 1);
}

// Builds the detail pane anew from the state, which loses focus and scroll offset in it.
// syncDetail is the gentler way when the same item stays on show.
void FactoryVoiceStudioView::renderDetail() {
  if (detailContent_) {
    detailContent_->hide();
    detailContent_->deleteLater();
  }
  // These point into the content just given up for deletion. They are cleared before the building
  // starts, so that an editorChanged() during it finds no stale button.
  saveButton_ = nullptr;
  actionBar_ = nullptr;
  actionBarHolder_ = nullptr;
  detailBody_ = nullptr;
  detailTab_ = state_.sidebarTab;
  detailItemID_.reset();
  detailContent_ = new QWidget(this);
  auto* column = new QVBoxLayout(detailContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (state_.sidebarTab == StudioSidebarTab::presetVoices) {
    detailBody_ = makePresetDetail(*this, detailContent_);
    if (const auto voice = selectedPreset()) detailItemID_ = voice->id;
    column->addWidget(detailBody_, 1);
  } else if (const FactoryVoiceStagingRecord* record = selectedRecord()) {
    // Fills saveButton_ as well, which the editorChanged() at the end then sets to its proper
    // state.
    detailBody_ = makeStagedRecordDetail(*this, *record, saveButton_, detailContent_);
    detailItemID_ = record->id;
    column->addWidget(detailBody_, 1);
  } else {
    column->addWidget(
        studioHintLabel(QStringLiteral("factory_studio.hint.use_batch_plan"), detailContent_), 1);
  }
  actionBarHolder_ = new QVBoxLayout();
  actionBarHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(actionBarHolder_);
  detailPane_->addWidget(detailContent_, 1);
  renderActionBar();
  editorChanged();
}

void FactoryVoiceStudioView::syncDetail() {
  // Updating in place needs the same tab, the same item and a refresh function that reports
  // success. If one of them fails, for example because the selection moved after a deletion, the
  // pane is built again.
  bool same = detailBody_ && detailTab_ == state_.sidebarTab;
  if (same && state_.sidebarTab == StudioSidebarTab::presetVoices) {
    const auto voice = selectedPreset();
    same = voice && detailItemID_ == voice->id && refreshPresetDetail(*this, *detailBody_);
  } else if (same) {
    const FactoryVoiceStagingRecord* record = selectedRecord();
    same = record && detailItemID_ == record->id &&
           refreshStagedRecordDetail(*this, *record, *detailBody_);
  }
  if (!same) {
    renderDetail();
    return;
  }
  renderActionBar();
  editorChanged();
}

// Returns the list or, without records, the empty hint. syncSidebar tells the two apart by their
// object names.
QWidget* FactoryVoiceStudioView::makeStagedList() {
  if (state_.records.isEmpty()) {
    auto* empty = new QWidget(sidebarContent_);
    empty->setObjectName(QStringLiteral("stagedListEmpty"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(
        studioHintLabel(QStringLiteral("factory_studio.label.no_staged_voices"), empty));
    column->addStretch(1);
    return empty;
  }
  auto* list = new QListWidget(sidebarContent_);
  list->setObjectName(QStringLiteral("stagedVoiceList"));
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
  // Filled before the connection is made, so setting the first current row does not come back as a
  // choice by the user.
  syncStagedList(*list);
  connect(list, &QListWidget::currentItemChanged, this, [this, list](QListWidgetItem* item) {
    markStagedListSelection(*list);
    // The item is null when the list loses its current row; the selection in the state then stays.
    if (item) selectRecord(item->data(Qt::UserRole).toString());
  });
  return list;
}

// Changes the list to match state_.records row by row, so unchanged rows keep their widgets and
// the list its offset. First it drops rows no longer wanted, then it walks the records in order.
void FactoryVoiceStudioView::syncStagedList(QListWidget& list) {
  // Taking rows out can move the current row, and without the blocker that would call selectRecord
  // and change the selection during a plain sync.
  const QSignalBlocker quiet(&list);
  QSet<QString> wanted;
  for (const FactoryVoiceStagingRecord& record : state_.records) wanted.insert(record.id);
  // Rows of records that left go; the others keep their place, new ones are put in theirs.
  QSet<QString> kept;
  // Runs from the end, so taking a row out does not shift those still to be looked at. A second
  // row with an id already kept goes too.
  for (int i = list.count() - 1; i >= 0; --i) {
    const QString id = list.item(i)->data(Qt::UserRole).toString();
    if (!wanted.contains(id) || kept.contains(id)) {
      delete list.takeItem(i);
    } else {
      kept.insert(id);
    }
  }
  const FactoryVoiceStagingRecord* chosen = selectedRecord();
  for (int i = 0; i < state_.records.size(); ++i) {
    const FactoryVoiceStagingRecord& record = state_.records[i];
    // Before step i, rows 0 to i - 1 match the records. With rows A, B, C and records C, A, B,
    // step 0 finds A, takes C out further down and inserts a new C at the top; A and B then fit
    // where they are.
    QListWidgetItem* item = i < list.count() ? list.item(i) : nullptr;
    if (item && item->data(Qt::UserRole).toString() == record.id) {
      syncStagedVoiceRow(*list.itemWidget(item), record);
    } else {
      // A row further down with this id has moved: it is made again here.
      for (int j = i + 1; j < list.count(); ++j) {
        if (list.item(j)->data(Qt::UserRole).toString() == record.id) {
          delete list.takeItem(j);
          break;
        }
      }
      item = new QListWidgetItem();
      item->setData(Qt::UserRole, record.id);
      list.insertItem(i, item);
      QWidget* row = makeStagedVoiceRow(record, &list);
      // As wide as the row can shrink to: the list gives it the viewport's width.
      item->setSizeHint({row->minimumSizeHint().width(), row->sizeHint().height()});
      list.setItemWidget(item, row);
    }
    if (chosen && chosen->id == record.id && list.currentItem() != item) list.setCurrentItem(item);
  }
  // The blocked signals kept the currentItemChanged handler from doing this.
  markStagedListSelection(list);
}

void FactoryVoiceStudioView::markStagedListSelection(QListWidget& list) {
  for (int i = 0; i < list.count(); ++i) {
    if (QWidget* row = list.itemWidget(list.item(i)))
      markStagedVoiceRowSelected(*row, list.item(i) == list.currentItem());
  }
}

// Updates the sidebar in place where it can, so a load or a draft run does not disturb ticks,
// selection or scroll offset. Content built for the other tab is replaced instead.
void FactoryVoiceStudioView::syncSidebar() {
  if (!sidebarContent_ || sidebarTab_ != state_.sidebarTab) {
    renderSidebar();
    return;
  }
  if (state_.sidebarTab == StudioSidebarTab::stockVoicePlanner) {
    syncBatchPlanCard(*this, sidebarContent_);
    auto* list = sidebarContent_->findChild<QListWidget*>(QStringLiteral("stagedVoiceList"));
    QWidget* shown = list ? static_cast<QWidget*>(list)
                          : sidebarContent_->findChild<QWidget*>(QStringLiteral("stagedListEmpty"));
    if (list && !state_.records.isEmpty()) {
      syncStagedList(*list);
    } else if (shown && (list != nullptr) != !state_.records.isEmpty()) {
      // The list gives way to the empty hint, or the reverse.
      auto* panel = static_cast<QVBoxLayout*>(sidebarContent_->layout());
      // The replacement goes in while the old widget is still in the layout, since its index gives
      // the place.
      panel->insertWidget(panel->indexOf(shown), makeStagedList(), 1);
      panel->removeWidget(shown);
      shown->hide();
      shown->deleteLater();
    }
    return;
  }
  auto* list = sidebarContent_->findChild<QListWidget*>();
  QList<QString> ids;
  const QList<PresetVoiceInfo> voices =
      filteredPresetVoices(state_.presetVoices, state_.presetModelFilter);
  for (const PresetVoiceInfo& voice : voices) ids.append(voice.id);
  QList<QString> shown;
  for (int i = 0; list && i < list->count(); ++i)
    shown.append(list->item(i)->data(Qt::UserRole).toString());
  // A preset list with other ids, another order or no entries is built again. Past this test, row
  // i and voices[i] are the same voice, which the loop below relies on.
  if (!list || ids.isEmpty() || shown != ids) {
    renderSidebar();
    return;
  }
  // The same items: each row shows its item again; the list keeps its selection and offset.
  for (int i = 0; i < list->count(); ++i) {
    QWidget* row = makePresetRow(*this, voices[i], list);
    list->item(i)->setSizeHint(row->sizeHint());
    // The list view disposes of the row widget it held for this item, so the old one needs no
    // deletion here.
    list->setItemWidget(list->item(i), row);
  }
}

void FactoryVoiceStudioView::renderActionBar() {
  // There is no holder before the first renderDetail(), and then nothing to draw into.
  if (!actionBarHolder_) return;
  // The bar is built again: a control that had the keyboard focus gets it back.
  QWidget* focused = QApplication::focusWidget();
  // Taken before the old bar is cleared, because hiding it moves the focus away. The name is the
  // link between the old control and its successor, so a control without one does not get the
  // focus back.
  const QString focusedName =
      focused && actionBar_ && actionBar_->isAncestorOf(focused) ? focused->objectName() : QString();
  clearStudioLayout(actionBarHolder_);
  actionBar_ = nullptr;
  if (state_.sidebarTab == StudioSidebarTab::presetVoices) {
    if (const auto voice = selectedPreset()) {
      actionBar_ = makePresetActionBar(*this, *voice, detailContent_);
    }
  } else if (const FactoryVoiceStagingRecord* record = selectedRecord()) {
    actionBar_ = makeStagedActionBar(*this, *record, detailContent_);
  }
  if (actionBar_) actionBarHolder_->addWidget(actionBar_);
  if (actionBar_ && !focusedName.isEmpty()) {
    // Searches the new bar alone; the old one may still exist until its deferred deletion. If the
    // control is no longer offered, the focus is not set.
    if (auto* again = actionBar_->findChild<QWidget*>(focusedName)) again->setFocus();
  }
  if (saveButton_) editorChanged();
}

}  // namespace ondara::app
