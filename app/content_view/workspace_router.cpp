/*
 * Holds a page for each visited module in a stack and tells the surrounding layout whether the
 * speech inspector and the export bar belong on screen. Navigation only changes the shell state,
 * whose signals lead back to sync(), where pages are made and switched. Pages call back through
 * the functions of workspaceActions(); the speech mode and the folded inspector are kept here,
 * passed to the speech page where it needs them, and announced by layoutInputsChanged. KeptState
 * carries them, with a pending auto-collapse, into a newly built router.
 */
#include "app/content_view/workspace_router.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// A hidden workspace takes no space: a stack otherwise sizes itself to the largest page it holds.
// The page's own policy is kept in a property while it is hidden.
void takeSpaceOnlyWhenSelected(QWidget& page, bool selected) {
  static constexpr char kOwnPolicy[] = "ondaraOwnSizePolicy";
  if (selected) {
    const QVariant own = page.property(kOwnPolicy);
    if (own.isValid()) page.setSizePolicy(own.value<QSizePolicy>());
    // An invalid value removes the property, so the next hiding records the policy the page has by
    // then.
    page.setProperty(kOwnPolicy, QVariant());
    return;
  }
  // Saved only on the first hiding: sync() comes here again for pages already hidden, and a second
  // save would store Ignored and lose the page's own policy.
  if (!page.property(kOwnPolicy).isValid()) {
    page.setProperty(kOwnPolicy, QVariant::fromValue(page.sizePolicy()));
  }
  page.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

}  // namespace

WorkspaceRouter::WorkspaceRouter(Parts parts, QWidget* parent)
    : WorkspaceRouter(std::move(parts), parent, KeptState{}) {}

// The kept values are in the members before sync() runs, because a speech page made there starts
// from them.
WorkspaceRouter::WorkspaceRouter(Parts parts, QWidget* parent, const KeptState& kept)
    : QStackedWidget(parent),
      parts_(std::move(parts)),
      currentSpeechMode_(kept.speechMode),
      speechWorkspaceModeOverride_(kept.speechModeOverride),
      audiobookInspectorCollapsed_(kept.audiobookInspectorCollapsed),
      hasPerformedAudiobookAutoCollapse_(kept.hasPerformedAudiobookAutoCollapse) {
  setObjectName(QStringLiteral("WorkspaceRouter"));
  // A collapse pending when the root view built its content anew falls due as it would have.
  if (kept.autoCollapseDeadline) startAutoCollapse(*kept.autoCollapseDeadline);
  connect(parts_.shellState, &ShellState::selectedModuleChanged, this, [this] { sync(); });
  connect(parts_.shellState, &ShellState::visitedModulesChanged, this, [this] { sync(); });
  // A view-model change can show or hide the export bar but never needs another page, so it is
  // passed on without a sync.
  connect(parts_.viewModel, &core::AppViewModel::stateChanged, this,
          [this] { Q_EMIT layoutInputsChanged(); });
  sync();
}

// First makes the missing pages, then updates all of them. A page is made on the first visit and
// stays. A selected module that does not count as visited yet has no page, so the stack keeps its
// current widget until a later sync.
void WorkspaceRouter::sync() {
  const auto selected = parts_.shellState->selectedModule();
  for (const auto module : allProductShellModules()) {
    if (!parts_.shellState->visitedModules().contains(module) || pages_.contains(module)) continue;
    auto* page = makeWorkspace(module, *parts_.viewModel, parts_.shellState->modal(),
                               *parts_.draftStore, actionsFor(module), this, parts_.shellState);
    pages_.insert(module, page);
    // The map holds the page itself while the stack holds its scroller, which is why the loop
    // below looks up the widget to show.
    addWidget(module == ProductShellModule::transcribe ? trackedScroller(page) : page);
    if (auto* speech = qobject_cast<SpeechWorkspaceView*>(page)) {
      // A new speech page starts from the kept mode; a page that exists holds its own.
      speech->setSelectedSpeechModeOverride(speechWorkspaceModeOverride_);
      if (audiobookInspectorCollapsed_) speech->setAudiobookSettingsInspectorCollapsed(true);
    }
  }
  for (auto it = pages_.begin(); it != pages_.end(); ++it) {
    const bool isSelected = it.key() == selected;
    it.value()->setWorkspaceIsVisible(isSelected);
    it.value()->setActive(isSelected);
    QWidget* shown = it.key() == ProductShellModule::transcribe
                         ? static_cast<QWidget*>(transcribeScroller_.data())
                         : it.value();
    if (shown) takeSpaceOnlyWhenSelected(*shown, isSelected);
    if (isSelected) setCurrentWidget(shown);
  }
  // Once a speech page exists its override is the true one, so the router's copy is refreshed from
  // it.
  if (auto* speech = qobject_cast<SpeechWorkspaceView*>(page(ProductShellModule::speech))) {
    speechWorkspaceModeOverride_ = speech->selectedSpeechModeOverride();
  }
  Q_EMIT layoutInputsChanged();
}

WorkspaceRouter::KeptState WorkspaceRouter::keptState() const {
  // The page holds the override its mode buttons set since the last sync.
  auto override = speechWorkspaceModeOverride_;
  if (auto* speech = qobject_cast<SpeechWorkspaceView*>(page(ProductShellModule::speech))) {
    override = speech->selectedSpeechModeOverride();
  }
  // The deadline is handed on only while the task runs, so a collapse that has happened or was
  // cancelled does not start again.
  return {currentSpeechMode_, override, audiobookInspectorCollapsed_,
          hasPerformedAudiobookAutoCollapse_,
          autoCollapseTask_.isRunning() ? autoCollapseDeadline_ : std::nullopt};
}

// The module is checked too, because the speech mode keeps its value while another module is
// shown.
bool WorkspaceRouter::isSpeechAudiobookMode() const {
  return parts_.shellState->selectedModule() == ProductShellModule::speech &&
         currentSpeechMode_ == SpeechMode::audiobook;
}

std::optional<QString> WorkspaceRouter::speechHistorySourceMode() const {
  if (parts_.shellState->selectedModule() != ProductShellModule::speech) return std::nullopt;
  switch (currentSpeechMode_) {
    case SpeechMode::single:
      return QStringLiteral("single");
    case SpeechMode::script:
      return QStringLiteral("script");
    // Audiobook mode has no history source and reads the same as another module: none.
    case SpeechMode::audiobook:
      break;
  }
  return std::nullopt;
}

// The folded state counts only in audiobook mode: after a switch to single mode the inspector
// shows even though the flag is still true.
bool WorkspaceRouter::showsSpeechInspector() const {
  return parts_.shellState->selectedModule() == ProductShellModule::speech &&
         (!isSpeechAudiobookMode() || !audiobookInspectorCollapsed_);
}

// A new transcription hides the bar even though the last transcript is still there.
bool WorkspaceRouter::showsTranscribeFloatingExportBar() const {
  const auto& state = parts_.viewModel->state();
  return parts_.shellState->selectedModule() == ProductShellModule::transcribe &&
         state.lastTranscript.has_value() && !state.isTranscribing;
}

// The other navigation methods here go through this one, so selecting and committing stay together
// and in this order.
void WorkspaceRouter::selectModule(ProductShellModule module) {
  parts_.shellState->setSelectedModule(module);
  parts_.shellState->commitModuleSelection();
}

void WorkspaceRouter::openSettings(OndaraSettingsSection section) {
  // Set before the module changes, so the settings page comes up with the section already chosen.
  parts_.shellState->setSelectedSettingsSection(section);
  selectModule(ProductShellModule::settings);
}

void WorkspaceRouter::openSpeechFromHistory() {
  // Both copies must be cleared: a page not yet made starts from the router's, and an existing
  // page would otherwise hand its old override back at the next sync.
  speechWorkspaceModeOverride_.reset();
  if (auto* speech = qobject_cast<SpeechWorkspaceView*>(page(ProductShellModule::speech))) {
    speech->setSelectedSpeechModeOverride(std::nullopt);
  }
  selectModule(ProductShellModule::speech);
}

void WorkspaceRouter::useVoiceInSpeech(const QString& voiceAssetID) {
  selectModule(ProductShellModule::speech);
  // Not kept: the view model publishes its own failures.
  startActionDetached(parts_.actions.useVoiceAssetInSpeechAutomatically, voiceAssetID);
}

void WorkspaceRouter::openVoiceSwapModelLibrary() {
  auto& modal = parts_.shellState->modal();
  // With a conversion model the library opens on that model for the voice-swap task, otherwise
  // without a selection.
  if (const auto model = parts_.viewModel->voiceSwapConversionModel()) {
    modal.presentModelLibrary(
        core::librarySelectionID(model->id, core::ModelLibraryTask::voiceSwap), std::nullopt);
    return;
  }
  modal.presentModelLibrary(std::nullopt, std::nullopt);
}

void WorkspaceRouter::copyToPasteboard(const QString& text) {
  QGuiApplication::clipboard()->clear();
  QGuiApplication::clipboard()->setText(text);
  parts_.shellState->showNotice(localizedString(QStringLiteral("status.shell.copied")),
                                OndaraAppNotice::Style::success, 1.0);
}

void WorkspaceRouter::speechModeDidChange(SpeechMode mode) {
  // The workspace tells every mode press twice (the press and the mode change it causes); the
  // repeat must not cancel the auto-collapse the first one started.
  if (mode == currentSpeechMode_ && autoCollapseTask_.isRunning()) return;
  // Stored before the scheduling, which reads it to decide whether audiobook mode is on.
  currentSpeechMode_ = mode;
  scheduleAudiobookSettingsAutoCollapse();
  Q_EMIT layoutInputsChanged();
}

// The first entry into audiobook mode shows the inspector and folds it 2000 ms later; later
// entries leave it as it was. Cancelling comes first, so a change to another mode also stops a
// fold that is still waiting.
void WorkspaceRouter::scheduleAudiobookSettingsAutoCollapse() {
  autoCollapseTask_.cancel();
  if (!isSpeechAudiobookMode() || hasPerformedAudiobookAutoCollapse_) return;
  // Set at the start, not when the fold happens, so leaving the mode early uses up the one
  // automatic fold as well.
  hasPerformedAudiobookAutoCollapse_ = true;
  audiobookInspectorCollapsed_ = false;
  startAutoCollapse(parts_.clock->now() + 2000ms);
}

// The deadline is a point in time, not a duration, so that a rebuilt router can wait for the rest:
// rebuilt after 500 of 2000 ms, it sleeps for 1500.
void WorkspaceRouter::startAutoCollapse(core::Clock::TimePoint deadline) {
  autoCollapseDeadline_ = deadline;
  autoCollapseTask_.start(
      [this, deadline](core::CancelToken token) { return collapseAt(deadline, token); });
}

QCoro::Task<void> WorkspaceRouter::collapseAt(core::Clock::TimePoint deadline,
                                              core::CancelToken token) {
  // Taken before the wait, since the router may be destroyed during it; afterwards `self` must be
  // checked before any member is touched.
  QPointer<WorkspaceRouter> self(this);
  const auto left =
      std::chrono::duration_cast<core::Clock::Duration>(deadline - parts_.clock->now());
  // A deadline that has passed meanwhile gives a negative rest, which becomes a wait of zero.
  co_await parts_.clock->sleep(std::max(left, core::Clock::Duration::zero()));
  if (!self || token.isCancelled()) co_return;
  // Selecting another module does not cancel the task, so the mode is checked again when it falls
  // due.
  if (!isSpeechAudiobookMode()) co_return;
  setAudiobookInspectorCollapsed(true);
}

void WorkspaceRouter::setAudiobookInspectorCollapsed(bool collapsed) {
  audiobookInspectorCollapsed_ = collapsed;
  if (auto* speech = qobject_cast<SpeechWorkspaceView*>(page(ProductShellModule::speech))) {
    speech->setAudiobookSettingsInspectorCollapsed(collapsed);
  }
  // The flag is true only during this emit. The column reads it in its directly connected handler,
  // so a queued connection would find it false again and skip the animation.
  inspectorChangeAnimates_ = true;
  Q_EMIT layoutInputsChanged();
  inspectorChangeAnimates_ = false;
}

void WorkspaceRouter::toggleAudiobookSettingsInspector() {
  // The user's own choice ends the automatic fold, both the one waiting and a later one.
  autoCollapseTask_.cancel();
  hasPerformedAudiobookAutoCollapse_ = true;
  setAudiobookInspectorCollapsed(!audiobookInspectorCollapsed_);
}

// Wraps the page in a scroll area, which takes ownership of it, and reports how far the end of the
// content is.
QWidget* WorkspaceRouter::trackedScroller(WorkspacePage* page) {
  auto* scroller = new QScrollArea(this);
  scroller->setWidgetResizable(true);
  scroller->setWidget(page);
  configureScrollChrome(*scroller, false);
  transcribeScroller_ = scroller;
  // The end marker lies at the content's bottom: its y in the viewport is what is left to scroll
  // plus the viewport's height.
  auto report = [this, scroller] {
    auto* bar = scroller->verticalScrollBar();
    const double viewport = scroller->viewport()->height();
    transcribeScrollPositionChanged(viewport + (bar->maximum() - bar->value()), viewport);
  };
  connect(scroller->verticalScrollBar(), &QScrollBar::valueChanged, this, report);
  // Content that grows or shrinks changes what is left to scroll without moving the bar, so the
  // range is followed as well.
  connect(scroller->verticalScrollBar(), &QScrollBar::rangeChanged, this, report);
  // Leaves 92 at the bottom while the export bar lies over the area, so the end of the content can
  // scroll clear of it, and 10 otherwise.
  connect(this, &WorkspaceRouter::layoutInputsChanged, page, [this, page] {
    page->setContentsMargins(0, 0, 0, showsTranscribeFloatingExportBar() ? 92 : 10);
  });
  page->setContentsMargins(0, 0, 0, 10);
  return scroller;
}

void WorkspaceRouter::transcribeScrollPositionChanged(double maxY, double viewportHeight) {
  if (!std::isfinite(maxY)) return;
  // Within 18 of the end counts as the bottom. With a viewport of 600 and a maximum of 400, a
  // value of 380 gives 620, above 618, so not yet; 390 gives 610 and counts. Content that needs no
  // scrolling is always at the bottom.
  const bool atBottom = maxY <= viewportHeight + 18;
  // Only a real change is announced. The signal sets the page's margins, which can change the
  // scroll range and lead back here, and this return ends that circle.
  if (atBottom == transcribeScrollIsAtBottom_) return;
  transcribeScrollIsAtBottom_ = atBottom;
  Q_EMIT layoutInputsChanged();
}

// The voice-swap page gets a model library that opens on its conversion model; the other modules
// keep the general one.
WorkspaceActions WorkspaceRouter::actionsFor(ProductShellModule module) {
  WorkspaceActions actions = workspaceActions();
  if (module == ProductShellModule::voiceSwap) {
    actions.openModelLibrary = [this] { openVoiceSwapModelLibrary(); };
  }
  return actions;
}

// The functions capture plain pointers to the router, the shell and the modal state, so a page
// must not call them once those are gone.
WorkspaceActions WorkspaceRouter::workspaceActions() {
  WorkspaceActions actions;
  auto* modal = &parts_.shellState->modal();
  auto* shell = parts_.shellState;
  actions.openModelLibrary = [modal] { modal->presentModelLibrary(std::nullopt, std::nullopt); };
  actions.openJobsAndProgress = [modal] { modal->presentJobsAndProgress(); };
  actions.presentNotice = [shell](const QString& message, OndaraAppNotice::Style style,
                                  std::optional<double> duration) {
    shell->showNotice(message, style, duration);
  };
  actions.copyToPasteboard = [this](const QString& text) { copyToPasteboard(text); };
  actions.speechModeDidChange = [this](SpeechMode mode) { speechModeDidChange(mode); };
  actions.toggleAudiobookSettingsInspector = [this] { toggleAudiobookSettingsInspector(); };
  // The second argument is ignored; the voice is used the same way for both values.
  actions.useVoiceInSpeech = [this](const QString& id, bool) { useVoiceInSpeech(id); };
  actions.selectModule = [this](ProductShellModule module) { selectModule(module); };
  actions.openSettings = [this](OndaraSettingsSection section) { openSettings(section); };
  actions.openSpeechFromHistory = [this] { openSpeechFromHistory(); };
  actions.openVoiceSwapModelLibrary = [this] { openVoiceSwapModelLibrary(); };
  actions.openVoiceLibrary = [modal](VoiceLibraryEntryContext context) {
    modal->presentVoiceLibrary(context);
  };
  actions.openNewVoiceDesign = parts_.openNewVoiceDesign;
  actions.openNewVoiceClone = parts_.openNewVoiceClone;
  actions.openModelLibraryDetail = parts_.openModelLibraryDetail;
  return actions;
}

}  // namespace ondara::app
