// The speech inspector panel: its tab bar, the visible tab's content, the model chooser sheet,
// the role-deletion alert and the reactions to display-state changes.
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/speech_inspector/generations_tab.hpp"
#include "app/speech_inspector/generations_timeline.hpp"
#include "app/speech_inspector/inspector_operations.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/queue_progress.hpp"
#include "app/speech_inspector/role_voices_rules.hpp"
#include "app/speech_inspector/settings_tab.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::SidecarDisplayState;

}  // namespace

// The eight values whose changes the panel reacts to.
struct InspectorView::WatchedKeys {
  // The artifact id of the last generation, else its request id, else empty. Empty means there is
  // nothing to show, and reactToChanges ignores a change to it.
  QString generationKey;
  // The id of the first item in the stored queue, empty for an empty queue.
  QString queueHeadKey;
  // The segment total of the active visible item; 0 when no item is active or it has no segments
  // yet.
  qint64 segmentTotalKey = 0;
  qint64 expectedCountKey = 0;
  // The active item's own progress, else the job progress of the display state, else 0.
  double progressKey = 0;
  // The tab, the permission and the source mode are changed by the panel's own setters, which
  // react at once and write the new value here too. reactToChanges compares just the five keys
  // above.
  SpeechInspectorTab tab = SpeechInspectorTab::settings;
  bool allowsGenerationsTab = true;
  QString sourceKey;
};

// The tab bar and both tabs are built before any state signal is connected, because the handlers
// refresh them. The view model must outlive the panel, which goes on reading its parts.
InspectorView::InspectorView(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                             Inputs inputs, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      shared_(core::viewModelPart<core::AppViewModelBase>(viewModel)),
      history_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      models_(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      speech_(core::viewModelPart<core::SpeechWorkspaceModel>(viewModel)),
      modalState_(modalState),
      inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("InspectorView"));
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(10);

  tabBar_ = new QWidget(this);
  tabBar_->setObjectName(QStringLiteral("inspectorTabBar"));
  auto* bar = new QHBoxLayout(tabBar_);
  bar->setContentsMargins(3, 3, 3, 3);
  bar->setSpacing(0);
  const auto makeTab = [this, bar](const char* icon, const char* key, SpeechInspectorTab tab) {
    auto* button = new QPushButton(localizedString(QString::fromLatin1(key)), tabBar_);
    // Tinted like the title for its state in rebuildTabBar.
    button->setProperty("symbol", QString::fromLatin1(icon));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // The selected button lies on the accent's rounded fill, the whole of which takes presses.
    setContinuousSurface(*button, 9, [](const QWidget& shown) {
      const bool checked = static_cast<const QPushButton&>(shown).isChecked();
      return SurfaceColors{
          checked ? AppearanceContext::shared().themePalette().accent : QColor(Qt::transparent),
          Qt::transparent};
    });
    clickOnlyInsideShape(*button, 9);
    // A click only reports the wanted tab. The checked state is set in rebuildTabBar from tab_, so
    // the buttons cannot drift from the content shown.
    connect(button, &QPushButton::clicked, this, [this, tab] { setSpeechInspectorTab(tab); });
    bar->addWidget(button, 1);
    return button;
  };
  settingsTabButton_ =
      makeTab("slider.horizontal.3", "speech.inspector.tab.settings", SpeechInspectorTab::settings);
  settingsTabButton_->setObjectName(QStringLiteral("settingsTabButton"));
  generationsTabButton_ = makeTab("clock.arrow.circlepath", "speech.inspector.tab.generations",
                                  SpeechInspectorTab::generations);
  generationsTabButton_->setObjectName(QStringLiteral("generationsTabButton"));
  column->addWidget(tabBar_);
  // The button icons are pixmaps drawn in a fixed colour and the style sheet holds colour values
  // as text, so neither follows a theme change without being made again.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { rebuildTabBar(); });

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("inspectorScroll"));
  scroll->setWidgetResizable(true);
  configureScrollChrome(*scroll, false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* stack = new QWidget(scroll);
  auto* stackLayout = new QVBoxLayout(stack);
  stackLayout->setContentsMargins(0, 0, 0, 0);
  stackLayout->setSpacing(0);
  // Both tabs live in the one scroll area for the panel's whole life; refreshContent shows one and
  // hides the other.
  settingsTab_ = new SpeechSettingsTab(*this, stack);
  generationsTab_ = new SpeechGenerationsTab(*this, scroll, stack);
  stackLayout->addWidget(settingsTab_);
  stackLayout->addWidget(generationsTab_);
  // Takes up the spare height, so a short tab stays at the top instead of being stretched.
  stackLayout->addStretch(1);
  scroll->setWidget(stack);
  column->addWidget(scroll, 1);

  // The starting keys are taken before stateChanged is connected. A generation or queue item
  // already present when the panel opens is therefore no change and does not switch the tab.
  keys_ = std::make_unique<WatchedKeys>(watchedKeys());
  connect(&shared_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  // The fallback progress of a running single-result row.
  connect(&shared_.speechProgressDisplay(), &core::SpeechProgressDisplayModel::progressChanged,
          this, [this] { refreshContent(); });
  // Play and pause symbols follow the shared player.
  connect(&shared_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { refreshContent(); });
  rebuildTabBar();
  refreshContent();
}

// A chooser left open would outlive the inspector that its choices close.
InspectorView::~InspectorView() { setShowingSpeechChooser(false); }

// Reduces the display state and the inputs to comparable values without changing anything. Absent
// values become an empty string or 0, so a value going away also shows as a difference.
InspectorView::WatchedKeys InspectorView::watchedKeys() const {
  const SidecarDisplayState& state = shared_.state();
  WatchedKeys keys;
  if (const auto& last = state.lastSpeechGeneration) {
    keys.generationKey = last->artifact.id.value_or(last->requestID.value_or(QString()));
  }
  // Taken from the whole queue, not filtered by source mode, whereas the active item below is
  // looked up among the items visible in the current mode.
  if (!state.speechGenerationQueue.isEmpty()) {
    keys.queueHeadKey = state.speechGenerationQueue.first().id;
  }
  const std::optional<core::SpeechGenerationQueueItem> active =
      activeVisibleQueueItem(state.speechGenerationQueue, inputs_.speechHistorySourceMode);
  if (active && active->speechSegments) keys.segmentTotalKey = active->speechSegments->itemsTotal;
  keys.expectedCountKey = state.speechSegmentsExpectedItemCount.value_or(0);
  // With an active item at 0.4 and a job progress of 0.7 the key is 0.4; without an active item,
  // or when it has no progress, it is 0.7.
  keys.progressKey =
      active && active->progress ? *active->progress : state.speechSegmentsJobProgress.value_or(0);
  keys.tab = tab_;
  keys.allowsGenerationsTab = inputs_.allowsGenerationsTab;
  keys.sourceKey = inputs_.speechHistorySourceMode.value_or(QString());
  return keys;
}

// The new keys are stored before reacting. A reaction may change the tab, which writes keys_->tab,
// and storing afterwards would overwrite that with the old tab. A state change raised during a
// reaction is also compared with the new keys, so the same change is not handled twice.
void InspectorView::stateDidChange() {
  const WatchedKeys before = *keys_;
  const WatchedKeys after = watchedKeys();
  *keys_ = after;
  reactToChanges(before, after);
  // Runs even when no key differs, because the tabs also show parts of the state that the keys do
  // not cover.
  refreshContent();
}

// The checks are independent, so one state change can pass several of them, for example a new
// queue head together with a new segment total.
void InspectorView::reactToChanges(const WatchedKeys& before, const WatchedKeys& after) {
  const bool allows = inputs_.allowsGenerationsTab;
  if (after.generationKey != before.generationKey && allows && !after.generationKey.isEmpty()) {
    // Set before the tab switch. Otherwise the switch would request the history through
    // reactToTabChange and the direct refresh below would request it a second time.
    hasRequestedHistory_ = true;
    setSpeechInspectorTab(SpeechInspectorTab::generations);
    refreshSpeechHistoryFirstPage(inputs_.speechHistorySourceMode);
  }
  // Any new non-empty head counts, including the next item moving up when the first is removed:
  // going from a, b to b changes the key from a to b. Emptying the queue does not count.
  if (after.queueHeadKey != before.queueHeadKey && allows && !after.queueHeadKey.isEmpty()) {
    resetQueueSegmentProgressSmoothing();
    setSpeechInspectorTab(SpeechInspectorTab::generations);
    // Does nothing when the history was already requested for this source mode, unlike the
    // finished generation above, which forces a new first page.
    requestSpeechHistoryForGenerationsTab();
  }
  // Only a new total of at least 2 restarts the smoothing: 0 to 4 does, 4 to 1 or 4 to 0 does not.
  if (after.segmentTotalKey != before.segmentTotalKey && after.segmentTotalKey > 1) {
    resetQueueSegmentProgressSmoothing();
  }
  if (after.expectedCountKey != before.expectedCountKey && after.expectedCountKey >= 2) {
    const SidecarDisplayState& state = shared_.state();
    // The expected count belongs to the display state, not to an item, so it matters here only
    // while a visible item is running or waiting.
    if (activeVisibleQueueItem(state.speechGenerationQueue, inputs_.speechHistorySourceMode)) {
      resetQueueSegmentProgressSmoothing();
    }
  }
  // Comes after the resets, so that when one state change brings both a new run and a new progress
  // value, the value is observed for the new run and no reset follows it.
  if (after.progressKey != before.progressKey) observeQueueSegmentProgress(after.progressKey);
}

void InspectorView::setAllowsGenerationsTab(bool allows) {
  if (inputs_.allowsGenerationsTab == allows) return;
  inputs_.allowsGenerationsTab = allows;
  keys_->allowsGenerationsTab = allows;
  // The generations tab must not stay selected once it is disallowed. The permission is stored
  // first, so everything the switch redraws already sees the new value.
  if (!allows) setSpeechInspectorTab(SpeechInspectorTab::settings);
  // Allowing the tab again changes no selection, so the bar, hidden until now, has to be brought
  // back here.
  rebuildTabBar();
  refreshContent();
}

void InspectorView::setSpeechHistorySourceMode(std::optional<QString> mode) {
  if (inputs_.speechHistorySourceMode == mode) return;
  inputs_.speechHistorySourceMode = std::move(mode);
  keys_->sourceKey = inputs_.speechHistorySourceMode.value_or(QString());
  // The loaded page was requested for the former mode. With the generations tab open a new page is
  // requested at once; otherwise the cleared flag makes the next opening of the tab do it.
  hasRequestedHistory_ = false;
  if (inputs_.allowsGenerationsTab && tab_ == SpeechInspectorTab::generations) {
    refreshSpeechHistoryFirstPage(inputs_.speechHistorySourceMode);
  }
  refreshContent();
}

void InspectorView::setSpeechInspectorTab(SpeechInspectorTab tab) {
  if (tab_ == tab) {
    // A click toggles a checkable button by itself, so pressing the selected tab would leave it
    // unchecked. Rebuilding the bar restores the state that tab_ calls for.
    rebuildTabBar();
    return;
  }
  tab_ = tab;
  keys_->tab = tab;
  // A removal waiting for confirmation is dropped on every real tab change, so it is not still
  // pending when the user comes back.
  pendingRemovalID_.reset();
  // May call setSpeechInspectorTab again and move back to the settings tab. The two calls after it
  // therefore read tab_ instead of the argument and draw the final tab.
  reactToTabChange();
  rebuildTabBar();
  refreshContent();
}

void InspectorView::reactToTabChange() {
  if (tab_ != SpeechInspectorTab::generations) return;
  if (inputs_.allowsGenerationsTab) {
    requestSpeechHistoryForGenerationsTab();
  } else {
    // Sends a request for a disallowed generations tab back to settings. The nesting ends there,
    // because the settings tab returns at the check above.
    setSpeechInspectorTab(SpeechInspectorTab::settings);
  }
}

void InspectorView::rebuildTabBar() {
  tabBar_->setVisible(inputs_.allowsGenerationsTab);
  const bool generations = tab_ == SpeechInspectorTab::generations;
  settingsTabButton_->setChecked(!generations);
  generationsTabButton_->setChecked(generations);
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const QString style = QStringLiteral(
                            "QPushButton { border: none; background: transparent; padding: 7px; "
                            "color: %1; font-weight: bold; } QPushButton:checked { color: white; }")
                            .arg(styleSheetColor(tones::mutedText(scheme)));
  for (QPushButton* button : {settingsTabButton_, generationsTabButton_}) {
    button->setStyleSheet(style);
    // The style sheet can colour the title through its checked state but not the pixmap, so the
    // matching ink is picked here, after the checked states are set.
    const QColor ink = button->isChecked() ? QColor(Qt::white) : tones::mutedText(scheme);
    // The symbol takes the bold of its title.
    button->setIcon(
        QIcon(symbolPixmap(button->property("symbol").toString(), 13, ink, QFont::Bold)));
  }
  // The bar: a faint neutral fill inside a thin neutral outline.
  tabBar_->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps this rule to the bar itself; a bare declaration would also apply to the
  // buttons inside it.
  tabBar_->setStyleSheet(QStringLiteral("#inspectorTabBar { border: 1px solid transparent; }"));
  setContinuousSurface(*tabBar_, 12, tones::ink(scheme, 0.045, 0.04),
                       tones::ink(scheme, 0.08, 0.08));
}

// Only the shown tab is refreshed. The hidden one may be out of date, which does no harm because
// each tab change ends here and refreshes it. The casts rely on the constructor having created
// exactly these two types.
void InspectorView::refreshContent() {
  const bool generations = inputs_.allowsGenerationsTab && tab_ == SpeechInspectorTab::generations;
  settingsTab_->setVisible(!generations);
  generationsTab_->setVisible(generations);
  if (generations) {
    static_cast<SpeechGenerationsTab*>(generationsTab_)->refresh();
  } else {
    static_cast<SpeechSettingsTab*>(settingsTab_)->refresh();
  }
}

// At most one entry awaits confirmation at a time: a new id replaces the former one, and none
// cancels it.
void InspectorView::setPendingSpeechHistoryRemovalID(std::optional<QString> id) {
  if (pendingRemovalID_ == id) return;
  pendingRemovalID_ = std::move(id);
  refreshContent();
}

// Unlike the single pending id, several entries can be in removal together, so each is added and
// taken out by its own id.
void InspectorView::setSpeechHistoryRemoving(const QString& id, bool removing) {
  if (removing) {
    removingIDs_.insert(id);
  } else {
    removingIDs_.remove(id);
  }
  refreshContent();
}

// Null when no chooser is open.
QDialog* InspectorView::speechChooser() const { return chooser_.data(); }

void InspectorView::setShowingSpeechChooser(bool showing) {
  if (!showing) {
    if (chooser_) {
      QPointer<QDialog> closing = chooser_;
      // Cleared before closing, because close() emits finished and the handler below acts only
      // while chooser_ still names the dialog. The deletion is deferred since this can run inside
      // one of the sheet's own callbacks.
      chooser_.clear();
      closing->close();
      closing->deleteLater();
    }
    return;
  }
  // A second request to show leaves the open sheet in place instead of stacking another on it.
  if (chooser_) return;
  core::AppViewModel* vm = &viewModel_;
  // The sheet is a child of the window, not of this panel, so its callbacks can run after the
  // panel is gone. They check this pointer before touching the panel.
  QPointer<InspectorView> self(this);
  ModelChooserSheetInputs sheet;
  sheet.title = QStringLiteral("speech.inspector.engine");
  sheet.allowsVariantSelection = true;
  sheet.openModelLibrary = [self] {
    if (!self) return;
    self->setShowingSpeechChooser(false);
    if (self->inputs_.openModelLibrary) self->inputs_.openModelLibrary();
  };
  core::ModelLibraryWorkspaceModel* models = &models_;
  sheet.primarySelection = [self, models](const core::ModelLibraryEntry& entry) {
    // The choice is applied whether or not the panel still exists. The pointer is tested
    // afterwards because applying it may close the inspector.
    models->useLibraryModel(entry);
    if (self) self->setShowingSpeechChooser(false);
  };
  sheet.variantSelection = [self, vm](const core::ModelLibraryEntry& entry,
                                      const core::ModelVariant& variant) {
    // Sets model and variant in one call, so the variant is never applied to the model selected
    // before.
    selectSpeechModel(*vm, entry.modelID, variant.modelRef);
    if (self) self->setShowingSpeechChooser(false);
  };
  setViewModelLibraryActions(sheet, *vm);
  auto* dialog = new ModelChooserSheet(std::move(sheet), window());
  dialog->setMinimumSize(560, 520);
  // Fills the sheet's list and current selection from the live state. It captures the view model
  // and not the panel, so it does not depend on the panel's lifetime.
  dialog->followHost(*vm, [vm, models](ModelChooserSheetInputs& inputs) {
    inputs.models = models->speechModelLibraryEntries();
    inputs.currentModelID = models->state().selectedModelID;
    const std::optional<core::ModelVariant> variant = selectedModelVariant(*vm);
    inputs.currentVariantRef = variant ? std::optional<QString>(variant->modelRef) : std::nullopt;
  });
  chooser_ = dialog;
  // Covers the sheet being closed by the user. The comparison skips a dialog that
  // setShowingSpeechChooser(false) has already released.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (chooser_ == dialog) {
      chooser_.clear();
      dialog->deleteLater();
    }
  });
  // Returns at once instead of waiting for the sheet; results arrive through the callbacks set
  // above.
  dialog->open();
}

void InspectorView::requestSpeechHistoryForGenerationsTab() {
  // One request per source mode is enough for switching tabs back and forth;
  // setSpeechHistorySourceMode clears the flag.
  if (hasRequestedHistory_) return;
  refreshSpeechHistoryFirstPage(inputs_.speechHistorySourceMode);
}

void InspectorView::refreshSpeechHistoryFirstPage(std::optional<QString> sourceMode) {
  // The flag stays set after a failed page: the next direct refresh (a finished generation, a
  // new source mode, a removal) asks again, a reopening of the tab does not.
  hasRequestedHistory_ = true;
  // The pointer and the mode are parameters, not captures: a coroutine keeps its parameters in its
  // frame, while captures would vanish with this temporary lambda at the first suspension. Nothing
  // of the panel is used after the wait.
  [](QPointer<InspectorView> self, std::optional<QString> mode) -> QCoro::Task<void> {
    co_await self->history_.refreshSpeechHistory(true, true, std::nullopt, mode, true);
  }(QPointer<InspectorView>(this), std::move(sourceMode));
}

void InspectorView::loadMoreSpeechHistoryIfNeeded(const QString& entryID) {
  if (loadingMoreHistory_ || !shouldLoadMoreSpeechHistory(shared_.state(), entryID)) return;
  // Set before the load is started in the argument below, so an entry appearing again meanwhile
  // cannot ask for the same page twice.
  loadingMoreHistory_ = true;
  [](QPointer<InspectorView> self, QCoro::Task<void> load) -> QCoro::Task<void> {
    co_await std::move(load);
    // The panel may have been destroyed during the wait, so its flag is touched only after this
    // check.
    if (!self) co_return;
    self->loadingMoreHistory_ = false;
    self->refreshContent();
  }(this, history_.loadNextSpeechHistoryPage(true, std::nullopt, inputs_.speechHistorySourceMode));
}

void InspectorView::deleteSpeaker(const core::SpeechScriptSpeaker& speaker) {
  // A role still in use is not deleted; its display name is kept for the alert instead.
  if (speech_.speechScriptSpeakerIsInUse(speaker.id)) {
    blockedSpeakerName_ = speechRoleDisplayName(speaker.displayName, speaker.roleKind);
    showBlockedSpeakerAlert();
    return;
  }
  speech_.deleteSpeechScriptSpeaker(speaker.id);
}

void InspectorView::showBlockedSpeakerAlert() {
  // A box from an earlier attempt is replaced, so at most one such alert remains.
  if (blockedAlert_) blockedAlert_->deleteLater();
  const QString name =
      blockedSpeakerName_.value_or(localizedString(QStringLiteral("speech.inspector.this_role")));
  // The title as the box's own text, the message below it: a sheet has no caption to show it.
  auto* alert = new QMessageBox(window());
  alert->setObjectName(QStringLiteral("blockedRoleAlert"));
  alert->setIcon(QMessageBox::NoIcon);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(localizedString(QStringLiteral("speech.inspector.cannot_delete_role")));
  alert->setInformativeText(localizedFormat(QStringLiteral("speech.inspector.role_in_use"), name));
  alert->addButton(localizedString(QStringLiteral("speech.inspector.done")),
                   QMessageBox::RejectRole);
  alert->setWindowModality(Qt::WindowModal);
  blockedAlert_ = alert;
  // Captures its own box instead of reading blockedAlert_, which may already name a newer one when
  // this runs.
  connect(alert, &QDialog::finished, this, [this, alert] {
    blockedSpeakerName_.reset();
    alert->deleteLater();
  });
  alert->open();
}

// Restarts the smoothing for whichever item is active now. The item is looked up anew each time,
// since the queue or the source mode may have changed since the last call.
void InspectorView::resetQueueSegmentProgressSmoothing() {
  const SidecarDisplayState& state = shared_.state();
  resetQueueSegmentSmoothing(
      smoothing_, state,
      activeVisibleQueueItem(state.speechGenerationQueue, inputs_.speechHistorySourceMode),
      QDateTime::currentDateTimeUtc());
}

// Feeds one raw progress value into the same smoothing_ that the reset clears, with the same item
// lookup and the same UTC clock, so times from both calls can be compared.
void InspectorView::observeQueueSegmentProgress(double rawProgress) {
  const SidecarDisplayState& state = shared_.state();
  observeQueueSegmentSmoothing(
      smoothing_, state,
      activeVisibleQueueItem(state.speechGenerationQueue, inputs_.speechHistorySourceMode),
      rawProgress, QDateTime::currentDateTimeUtc());
}

}  // namespace ondara::app
