/*
 * Builds the main window's content: a welcome page shown until the engine is ready, a workbench
 * with sidebar, module pages and player bar, and three overlays placed by hand above them. The
 * view model's state changes drive the welcome page, the model detail card and the error digest;
 * the digest goes to the shell state, whose signals come back here to show or remove the banner
 * and the notice. Showing the view for the first time starts the startup coroutine. A language
 * change deletes both pages and builds them anew, while the transcription draft store, the shown
 * entry's id and the welcome flag stay in the view and carry over.
 */
#include "app/content_view/content_view.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMargins>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/lifecycle/app_delegate.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/model_library/model_library_content.hpp"
#include "app/model_library/models_workspace_view.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// Width of the banner alone; its host is wider by the shadow margins on both sides.
constexpr int kErrorBannerWidth = 340;
constexpr int kErrorBannerExitMilliseconds = 260;
constexpr double kErrorBannerExitOpacity = 0.18;
// The notice row animates every change of the shown notice, its removal included, on its spring.
constexpr ShellAnimation kNoticeRowAnimation{ShellAnimation::Curve::spring, 0.32, 0.88};
// The error banner overlay's spring, keyed to the shown banner: it also carries a removed banner
// away.
constexpr ShellAnimation kErrorBannerOverlayAnimation{ShellAnimation::Curve::spring, 0.34, 0.9};
// Around the notice banner and the error banner: the reach of their drop shadows (blur 16,
// 10 down).
constexpr QMargins kBannerShadowRoom(16, 6, 16, 26);

// How long a shell animation lasts (0 while kit animations are off).
int shellAnimationMilliseconds(const ShellAnimation& animation) {
  // A spring's running time is worked out from its duration and damping together. The other curves
  // hold plain seconds, so 0.25 becomes 250 ms.
  if (animation.curve == ShellAnimation::Curve::spring) {
    return animationDuration(
        Spring{animation.duration, animation.dampingFraction}.durationMilliseconds());
  }
  return animationDuration(static_cast<int>(std::lround(animation.duration * 1000)));
}

// Moves `widget` from `from` to `to` with a shell animation.
void moveWith(const ShellAnimation& animation, QWidget& widget, const QRect& from,
              const QRect& to) {
  const int milliseconds = shellAnimationMilliseconds(animation);
  switch (animation.curve) {
    case ShellAnimation::Curve::spring:
      animateGeometry(widget, from, to, Spring{animation.duration, animation.dampingFraction});
      return;
    case ShellAnimation::Curve::easeOut:
      animateGeometry(widget, from, to, milliseconds, easeOutCurve());
      return;
    case ShellAnimation::Curve::easeInOut:
      animateGeometry(widget, from, to, milliseconds, easeInOutCurve());
      return;
    // Without a curve the widget jumps straight to its target below.
    case ShellAnimation::Curve::none:
      break;
  }
  widget.setGeometry(to);
}

// Fades in or out on the same curve as the move beside it (a spring, ease-out or ease-in-out).
void fadeInWith(const ShellAnimation& animation, QWidget& widget) {
  switch (animation.curve) {
    case ShellAnimation::Curve::spring:
      fadeIn(widget, Spring{animation.duration, animation.dampingFraction});
      return;
    case ShellAnimation::Curve::easeOut:
      fadeIn(widget, shellAnimationMilliseconds(animation), easeOutCurve());
      return;
    case ShellAnimation::Curve::easeInOut:
    // A change without a curve takes the same path as ease-in-out, with whatever duration the
    // animation carries, so the fade call is made in that case too.
    case ShellAnimation::Curve::none:
      fadeIn(widget, shellAnimationMilliseconds(animation), easeInOutCurve());
      return;
  }
}

// Mirrors fadeInWith. `end` is passed on for all curves, the one without animation included,
// because callers leave the deletion of the leaving widget to it.
void fadeOutWith(const ShellAnimation& animation, QWidget& widget, FadeEnd end) {
  switch (animation.curve) {
    case ShellAnimation::Curve::spring:
      fadeOut(widget, Spring{animation.duration, animation.dampingFraction}, end);
      return;
    case ShellAnimation::Curve::easeOut:
      fadeOut(widget, shellAnimationMilliseconds(animation), end, easeOutCurve());
      return;
    case ShellAnimation::Curve::easeInOut:
    case ShellAnimation::Curve::none:
      fadeOut(widget, shellAnimationMilliseconds(animation), end, easeInOutCurve());
      return;
  }
}

// `rect` moved up until its bottom lies on the top edge.
QRect aboveTopEdge(const QRect& rect) { return rect.translated(0, -rect.bottom() - 1); }

// The pointer is taken by value so that the coroutine holds its own copy while it is suspended. A
// null pointer makes this a no-op.
QCoro::Task<void> startEngine(core::ViewModelPointer<core::AppViewModel> viewModel) {
  if (viewModel) co_await viewModel->startSidecar();
}

}  // namespace

// Collects pointers into the runtime and a callback that refers to it, so the runtime must outlive
// a view built from these parts. Members not set here keep their declared defaults.
ContentViewParts ContentViewParts::of(ResidentAppController& runtime) {
  ContentViewParts parts;
  parts.viewModel = &runtime.viewModel();
  parts.shellState = &runtime.shellState();
  parts.runStartupIfNeeded = [&runtime] { return runtime.runStartupIfNeeded(); };
  parts.launchedInBackground = AppLaunchContext::launchedInBackground();
  parts.actions = ViewModelActions::of(runtime.viewModel());
  return parts;
}

// The presentation id is part of the comparison, so an error reported again with the same text but
// a new id counts as a new one.
ErrorStateDigest ErrorStateDigest::of(const core::SidecarDisplayState& state) {
  return {state.errorMessage, presentedSpeechErrorCode(state), state.suggestion,
          state.errorPresentationID};
}

QList<SecondsRange> waveformAppliedHighlightRanges(
    const QList<core::MediaEditOperationBody>& operations) {
  QList<SecondsRange> ranges;
  for (const auto& operation : operations) {
    // Only cuts that come from silence detection are highlighted; other operations, and ranges
    // that are empty or reversed, are dropped before the merge.
    if (operation.source == QLatin1String("audio_silence_detection") &&
        operation.start < operation.end) {
      ranges.append({operation.start, operation.end});
    }
  }
  return mergedRanges(std::move(ranges), 0.001);
}

// Intersects each selected range with each applied one. Selected 2–6 against applied 1–3 and 5–8
// gives 2–3 and 5–6; ranges that merely touch give an empty cut, which is left out.
QList<SecondsRange> waveformSelectedAppliedHighlightRanges(const QList<SecondsRange>& selected,
                                                           const QList<SecondsRange>& applied) {
  QList<SecondsRange> result;
  for (const auto& s : selected) {
    for (const auto& a : applied) {
      const SecondsRange cut{std::max(s.first, a.first), std::min(s.second, a.second)};
      if (cut.first < cut.second) result.append(cut);
    }
  }
  return result;
}

PlayerBarHighlightRanges playerBarHighlightRanges(const core::SidecarDisplayState& state,
                                                  const TranscribeWorkspaceDraftStore& store,
                                                  const std::optional<QString>& playbackPath) {
  // The highlights belong to the selected source file, so the bar shows none while another file,
  // or nothing, is playing.
  if (!state.selectedTranscriptionSourceURL || !playbackPath ||
      state.selectedTranscriptionSourceURL->path() != *playbackPath) {
    return {};
  }
  QList<core::MediaEditOperationBody> operations;
  for (const auto& [key, operation] : store.timedRemovalOperations()) operations.append(operation);
  PlayerBarHighlightRanges ranges;
  ranges.applied = waveformAppliedHighlightRanges(operations);
  // An empty or reversed preview leaves `selected` empty, and then the overlap computed below is
  // empty as well.
  if (const auto& selected = store.selectedSilencePreviewRange();
      selected && selected->first < selected->second) {
    ranges.selected = {*selected};
  }
  ranges.selectedApplied = waveformSelectedAppliedHighlightRanges(ranges.selected, ranges.applied);
  return ranges;
}

ContentView::ContentView(ResidentAppController& runtime, QWidget* parent)
    : ContentView(ContentViewParts::of(runtime), parent) {}

// The alerts' initialiser reads parts_ and not the parameter, which has been moved from by then.
// Its callbacks read the view's members when called, so they see the current welcome flag.
ContentView::ContentView(ContentViewParts parts, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      missingModelAlerts_(
          *parts_.shellState,
          {[this]() -> const core::AppViewModel& { return *parts_.viewModel; },
           [this] { return startupWelcomeDismissed_; }, parts_.actions.isRuntimeInstallRunning}) {
  setObjectName(QStringLiteral("ContentView"));
  setMinimumSize(1200, 800);
  applyLook(*this, currentAppTheme(), currentAppAppearanceMode());
  connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, this,
          [this](const QString& key) {
            // The signal reports changes of any setting; only the language needs the content
            // rebuilt.
            if (key == QLatin1String(core::OndaraSettingKeys::appLanguage)) languageChanged();
          });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    const auto& look = AppearanceContext::shared();
    applyLook(*this, look.theme(), look.appearanceMode());
  });

  // The opener and the page stack are made once and survive a rebuild, unlike what buildContent
  // creates. The content's callbacks reach the opener through its member.
  newVoiceWorkflows_ = new NewVoiceWorkflowOpener(parts_.shellState->modal(), parts_.actions, this);
  pages_ = new QStackedLayout(this);
  // Comes before the connections below, since their handlers use the welcome page and the router
  // that this creates.
  buildContent();

  auto* viewModel = parts_.viewModel;
  connect(viewModel, &core::AppViewModel::stateChanged, this,
          [this](const core::SidecarDisplayState& state) { displayStateChanged(state); });
  // The end of the warm-up may be the last condition the welcome page waits for, so its dismissal
  // is tried here too.
  connect(viewModel, &core::AppViewModel::startupWarmupCompletedChanged, this, [this] {
    refreshWelcome();
    dismissStartupWelcomeIfReady();
  });
  connect(viewModel, &core::AppViewModel::localEngineBootstrapStatusChanged, this,
          [this] { refreshWelcome(); });
  connect(parts_.shellState, &ShellState::selectedModuleChanged, this,
          [this](ProductShellModule module) { selectedModuleChanged(module); });
  connect(parts_.shellState, &ShellState::activeErrorBannerChanged, this,
          [this](const std::optional<OndaraAppErrorBanner>& banner,
                 const ShellAnimation& animation) { showErrorBanner(banner, animation); });
  connect(parts_.shellState, &ShellState::activeNoticeChanged, this,
          [this](const std::optional<OndaraAppNotice>& notice, const ShellAnimation& animation) {
            showNotice(notice, animation);
          });
  // Gives the welcome page the current state, because the signals connected above report later
  // changes only.
  refreshWelcome();
}

// Hidden while its members stand: hiding deactivates the window, and the pages acting on that
// (the transcription page saves its draft) still find the draft store the window holds.
ContentView::~ContentView() { hide(); }

// Runs in the constructor and again on each rebuild. The welcome page has to be added first:
// startupWelcomeDidDismiss switches to index 1 and expects the workbench there.
void ContentView::buildContent() {
  welcome_ =
      new StartupWelcomeView({[this] { continueToLocalEngineSettings(); },
                              [this] { retrySidecarStart(); }, parts_.actions.openDiagnosticsLogs},
                             this);
  pages_->addWidget(welcome_);
  workbench_ = buildWorkbench();
  pages_->addWidget(workbench_);
  // A rebuild after the welcome was dismissed goes straight back to the workbench.
  pages_->setCurrentWidget(startupWelcomeDismissed_ ? workbench_ : welcome_);
  presenter_ = new GlobalModalPresenter(
      {parts_.viewModel, parts_.shellState, parts_.aboutController, parts_.updateController,
       &missingModelAlerts_, parts_.actions,
       [this] { newVoiceWorkflows_->applyPendingNewVoiceWorkflowPreparation(); },
       [this](bool prefers) { newVoiceWorkflows_->openVoiceDesignWorkflow(prefers); },
       [this](bool prefers) { newVoiceWorkflows_->openVoiceCloneWorkflow(prefers); }, parts_.clock},
      *this);
}

void ContentView::languageChanged() {
  relocalizeMainMenu();
  parts_.viewModel->refreshWorkspaceLanguageDefaults();
  // Several language changes before the event loop turns share one rebuild; the menu and the
  // language defaults above are still refreshed for each.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // Rebuilt from the event loop: the control that chose the language is part of the content.
  QTimer::singleShot(0, this, [this] { rebuildContent(); });
}

void ContentView::rebuildContent() {
  // Cleared before the work starts, so a language change that arrives during the rebuild can queue
  // another one.
  rebuildPending_ = false;
  // The sheets first, then the pages; a hidden page has kept its draft.
  keptRouterState_ = router_->keptState();
  // The settings page's state (unsaved Text AI fields, storage figures) goes to its new page.
  if (auto* settings =
          qobject_cast<SettingsWorkspaceView*>(router_->page(ProductShellModule::settings))) {
    // Must happen while the old page still exists; it is deleted with the workbench below.
    settings->keepStateForNextView();
  }
  // The presenter and the detail card go before the pages. The id of the shown entry is kept, so
  // syncModelLibraryDetail below opens the card again if the entry is still in the catalogue.
  delete presenter_;
  delete modelLibraryDetail_.data();
  for (QWidget* old : {static_cast<QWidget*>(workbench_), static_cast<QWidget*>(welcome_)}) {
    old->hide();
    pages_->removeWidget(old);
    delete old;
  }
  // The router went with the old workbench, so the pointer is cleared until buildWorkbench sets
  // the new one.
  router_ = nullptr;
  buildContent();
  refreshWelcome();
  syncModelLibraryDetail();
  // The banner and the notice are children of this view and not of the deleted pages, so they are
  // passed through again from the shell state.
  showErrorBanner(parts_.shellState->activeErrorBanner(), {});
  showNotice(parts_.shellState->activeNotice(), {});
  placeOverlays();
}

QWidget* ContentView::buildWorkbench() {
  // The workbench lies on the shell backdrop.
  auto* workbench = new AppShellBackdrop(this);
  workbench->setObjectName(QStringLiteral("Workbench"));
  auto* layout = new QVBoxLayout(workbench);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  row->addWidget(new ProductSidebarView(*parts_.shellState, workbench));
  // The router gets the state kept from its predecessor, which is still at its default on the
  // first build. The draft store it points to is a member of the view, so drafts outlive the
  // pages.
  router_ = new WorkspaceRouter(
      {parts_.viewModel, parts_.shellState, &transcribeDraftStore_, parts_.clock, parts_.actions,
       [this] { newVoiceWorkflows_->openNewVoiceDesign(); },
       [this] { newVoiceWorkflows_->openNewVoiceClone(); },
       [this](const QString& id) { setModelLibraryDetailEntryID(id); }},
      workbench, keptRouterState_);
  // The column takes the router by reference, so the router is made first.
  column_ = new WorkspaceColumn(*parts_.viewModel, *parts_.shellState, *router_,
                                transcribeDraftStore_, parts_.updateController, workbench);
  row->addWidget(column_, 1);
  layout->addLayout(row, 1);
  auto* playerRow = new QHBoxLayout();
  playerRow->setContentsMargins(16, 0, 16, 10);
  playerBar_ = new PlayerBarView(*parts_.viewModel, workbench);
  playerRow->addWidget(playerBar_);
  layout->addLayout(playerRow);
  core::PlaybackSessionModel& session =
      core::viewModelPart<core::PlaybackWorkspaceModel>(*parts_.viewModel).playbackSession();
  // Recomputes the ranges from the draft store, the playing file and the display state. The bar is
  // only told when they differ, because state changes also arrive for things that do not touch the
  // highlights.
  const auto followHighlights = [this, bar = playerBar_, session = &session] {
    const PlayerBarHighlightRanges ranges = playerBarHighlightRanges(
        parts_.viewModel->state(), transcribeDraftStore_, session->currentPlaybackPath());
    if (ranges != bar->progressPanel().highlightRanges()) bar->setHighlightRanges(ranges);
  };
  // The player bar is the context object of all three connections, so they end when a rebuild
  // deletes it and the captured pointer is not used afterwards.
  connect(&transcribeDraftStore_, &TranscribeWorkspaceDraftStore::changed, playerBar_,
          followHighlights);
  connect(&session, &core::PlaybackSessionModel::currentPlaybackPathChanged, playerBar_,
          followHighlights);
  connect(parts_.viewModel, &core::AppViewModel::stateChanged, playerBar_, followHighlights);
  // Sets the ranges once by hand, since the signals report only what changes from here on.
  followHighlights();
  return workbench;
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The interface language is read from the settings at every lookup: there is no last chosen
  // language to record.
  relocalizeMainMenu();
  parts_.viewModel->refreshWorkspaceLanguageDefaults();
  // While the welcome page is up the alert waits; startupWelcomeDidDismiss asks for it later.
  if (startupWelcomeDismissed_) {
    missingModelAlerts_.presentIfNeeded(parts_.shellState->selectedModule());
  }
  // Show events come each time the window reappears, but startup runs only on the first.
  if (!didBootstrap_) bootstrap();
}

void ContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The overlays lie outside the page layout, so they have to follow the window's size by hand.
  placeOverlays();
}

// The startup sequence. The view may be destroyed while this is suspended, so a guarded pointer is
// checked after each wait before a member is touched.
QCoro::Task<void> ContentView::bootstrap() {
  if (didBootstrap_) co_return;
  // Set before the first wait, so another show event during startup does not begin a second run.
  didBootstrap_ = true;
  QPointer<ContentView> self(this);
  if (parts_.launchedInBackground) {
    // A background launch has no minimum time for the welcome page, so that condition counts as
    // met at once.
    minimumDurationComplete_ = true;
  } else {
    // Not awaited: the two-second minimum runs alongside the startup and does not add to it.
    runWelcomeTimer();
  }
  // Not awaited either, as its loop goes on for as long as the view lives.
  runAuditRetention();
  if (parts_.runStartupIfNeeded) co_await parts_.runStartupIfNeeded();
  if (!self) co_return;
  auto* updates = parts_.updateController;
  co_await updates->checkAutomaticallyIfDue();
  if (!self) co_return;
  // Does nothing while the welcome page is still up; the dismissal asks for the notice again, so
  // it is not lost.
  presentUpdateNoticeIfNeeded();
  dismissStartupWelcomeIfReady();
}

QCoro::Task<void> ContentView::runWelcomeTimer() {
  QPointer<ContentView> self(this);
  // Keeps the welcome page up for at least two seconds. If the engine is ready after 1.2 s, the
  // page goes when this wait ends; if it takes longer, a later signal dismisses it.
  co_await parts_.clock->sleep(2000ms);
  if (!self) co_return;
  minimumDurationComplete_ = true;
  refreshWelcome();
  dismissStartupWelcomeIfReady();
}

QCoro::Task<void> ContentView::runAuditRetention() {
  QPointer<ContentView> self(this);
  core::Clock* clock = parts_.clock;
  while (self) {
    // The wait comes first, so the first pass is an hour after startup and not during it.
    co_await clock->sleep(std::chrono::hours(1));
    if (!self) co_return;
    // A copy held by the coroutine, so the function being awaited stays alive even if the view and
    // its parts are destroyed meanwhile. The loop condition then ends the run.
    auto retention = parts_.actions.runScheduledAuditRetentionIfDue;
    if (retention) co_await retention();
  }
}

// Called from each place where a condition may have just come true, so the order in which they are
// met does not matter.
void ContentView::dismissStartupWelcomeIfReady() {
  if (startupWelcomeDismissed_) return;
  const auto phase = parts_.viewModel->state().phase;
  const bool running =
      phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
  // All four must hold together: the local engine is ready, the engine process is running or
  // connected, the minimum time has passed and the warm-up is complete.
  if (!parts_.viewModel->localEngineBootstrapStatus().isReady() || !running ||
      !minimumDurationComplete_ || !parts_.viewModel->startupWarmupCompleted()) {
    return;
  }
  // Set before the follow-up call, because the update notice checks this flag and would be held
  // back.
  startupWelcomeDismissed_ = true;
  startupWelcomeDidDismiss();
}

// The user's way out of the welcome page, which does not wait for the engine conditions.
void ContentView::continueToLocalEngineSettings() {
  // Remembered before the flag is overwritten, so that the steps after a dismissal run once even
  // if this is called again.
  const bool wasDismissed = startupWelcomeDismissed_;
  startupWelcomeDismissed_ = true;
  parts_.shellState->setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  // The section is chosen before the module, so the settings page already has its target when it
  // is selected.
  parts_.shellState->setSelectedModule(ProductShellModule::settings);
  parts_.shellState->commitModuleSelection();
  if (!wasDismissed) startupWelcomeDidDismiss();
}

void ContentView::startupWelcomeDidDismiss() {
  pages_->setCurrentIndex(1);
  // Also shows an error banner that was created but kept hidden while the welcome page was up.
  placeOverlays();
  presentUpdateNoticeIfNeeded();
  missingModelAlerts_.presentIfNeeded(parts_.shellState->selectedModule());
}

// The returned task is dropped, so nothing here waits for the start; its outcome reaches the view
// through the view model's signals.
void ContentView::retrySidecarStart() { startEngine(parts_.viewModel); }

void ContentView::refreshWelcome() {
  // After the dismissal the page is no longer visible, so its inputs are left as they are.
  if (startupWelcomeDismissed_) return;
  const auto& state = parts_.viewModel->state();
  StartupWelcomeView::Inputs inputs;
  inputs.phase = state.phase;
  inputs.bootstrapStatus = parts_.viewModel->localEngineBootstrapStatus();
  inputs.baseURL = state.baseURL;
  inputs.minimumDurationComplete = minimumDurationComplete_;
  inputs.hasLoadedModelCatalog = state.hasLoadedModelCatalog;
  // Speech, transcription and alignment models are counted together; the history count below
  // likewise adds its three lists.
  inputs.modelCount =
      state.models.size() + state.transcriptionModels.size() + state.alignerModels.size();
  inputs.voiceCount = state.voiceAssets.size();
  inputs.historyCount = state.recentSpeechHistory.size() + state.recentTranscriptionHistory.size() +
                        state.recentVoiceSwaps.size();
  inputs.errorCode = state.errorCode;
  inputs.errorMessage = state.errorMessage;
  inputs.suggestion = state.suggestion;
  welcome_->setInputs(inputs);
}

void ContentView::presentUpdateNoticeIfNeeded() {
  if (!startupWelcomeDismissed_) return;
  const auto* updates = parts_.updateController;
  const auto& result = updates->lastResult();
  if (!result || result->availability != core::AppUpdateAvailability::updateAvailable) return;
  const auto skipped = updates->skippedVersion();
  const auto available = updates->availableVersion();
  // A version the user chose to skip stays silent, but a different one found later is announced
  // again.
  if (skipped && available && appReleaseVersionsEqual(*skipped, *available)) return;
  const QString version = result->manifest.latestVersion;
  // Startup and dismissal both come through here, so the version is remembered to announce it once
  // per view.
  if (presentedUpdateNoticeVersion_ == version) return;
  presentedUpdateNoticeVersion_ = version;
  parts_.shellState->showNotice(
      localizedFormat(QStringLiteral("updates.notice.available"), version),
      OndaraAppNotice::Style::info, 4.0);
}

// Runs on each change of the display state, also for mere progress, so the parts that cost more
// are guarded by a flag, an id or a comparison.
void ContentView::displayStateChanged(const core::SidecarDisplayState& state) {
  if (!startupWelcomeDismissed_) {
    refreshWelcome();
    dismissStartupWelcomeIfReady();
  }
  // The catalogue may have changed, so an open card is brought up to date, hidden or shown again.
  if (modelLibraryDetailEntryID_) syncModelLibraryDetail();
  const auto digest = ErrorStateDigest::of(state);
  // A change that leaves the error fields alone stops here, so an unchanged error is not presented
  // twice.
  if (lastDigest_ != digest) {
    lastDigest_ = digest;
    handleErrorDigest(digest);
  }
  missingModelAlerts_.reconcile();
}

void ContentView::handleErrorDigest(const ErrorStateDigest& digest) {
  auto& shell = *parts_.shellState;
  // Compares with the shell state's record as well, which does not belong to this view: another
  // view made over the same shell state does not present an error it already holds.
  if (digest.message == shell.lastErrorMessage() && digest.code == shell.lastErrorCode() &&
      digest.suggestion == shell.lastSuggestion() &&
      digest.presentationID == shell.lastErrorPresentationID()) {
    return;
  }
  // All four fields are recorded before anything is shown, and also when the error has been
  // cleared, so that the same error counts as new when it returns.
  shell.setLastErrorMessage(digest.message);
  shell.setLastErrorCode(digest.code);
  shell.setLastSuggestion(digest.suggestion);
  shell.setLastErrorPresentationID(digest.presentationID);
  if (digest.message) {
    // The banner needs a presentation id and an error that is not about Text AI; those errors are
    // left to the alert call below.
    if (digest.presentationID &&
        !OndaraAppAlert::isTextAIError(digest.code, *digest.message, digest.suggestion)) {
      shell.presentErrorBanner(*digest.presentationID, digest.code, *digest.message,
                               digest.suggestion);
    }
    shell.presentTextAIErrorAlertIfNeeded(digest.code, *digest.message, digest.suggestion);
    return;
  }
  // The error is gone, so an alert raised by it is closed, while alerts with another cause stay
  // open.
  if (shell.activeAlert() && shell.activeAlert()->isTransientErrorDriven) {
    shell.clearAlert();
  }
}

// An empty id closes the card; the overlay's own close callback comes through here with one.
void ContentView::setModelLibraryDetailEntryID(std::optional<QString> id) {
  modelLibraryDetailEntryID_ = std::move(id);
  syncModelLibraryDetail();
}

// Brings both the highlighted card and the detail overlay in line with the stored id. It may be
// called at any time, also when nothing changed or before a page exists.
void ContentView::syncModelLibraryDetail() {
  // The models workspace highlights the card of the shown entry.
  if (auto* page =
          router_ ? qobject_cast<ModelsWorkspaceView*>(router_->page(ProductShellModule::models))
                  : nullptr) {
    page->content().setSelectedEntryID(modelLibraryDetailEntryID_);
  }
  std::optional<core::ModelLibraryEntry> shown;
  const QList<core::ModelLibraryEntry> entries = parts_.viewModel->modelLibraryEntries();
  if (modelLibraryDetailEntryID_) {
    for (const core::ModelLibraryEntry& entry : entries) {
      if (entry.id() == *modelLibraryDetailEntryID_) {
        shown = entry;
        break;
      }
    }
  }
  // An entry that leaves the catalogue hides the card; the id stays.
  if (!shown) {
    // The overlay is only faded out and not deleted, so it can be used again for the next entry or
    // when this one returns.
    if (modelLibraryDetail_) modelLibraryDetail_->fadeOut();
    return;
  }
  if (!modelLibraryDetail_) {
    modelLibraryDetail_ = new ModelLibraryDetailOverlay(
        *parts_.viewModel, [this] { setModelLibraryDetailEntryID(std::nullopt); },
        ModelLibraryDetailOverlay::Geometry{920, 760, 28, 22}, this);
  }
  // The entry and the size are set before the fade starts, so the card does not come in with old
  // content.
  modelLibraryDetail_->setEntry(*shown, entries);
  modelLibraryDetail_->setGeometry(rect());
  modelLibraryDetail_->fadeIn();
  // The notice lies above every layer, the detail overlay included.
  if (noticeHost_) noticeHost_->raise();
}

void ContentView::selectedModuleChanged(ProductShellModule module) {
  // Leaving the models page closes its card. The id is cleared first, because the sync would
  // otherwise show the entry again.
  if (module != ProductShellModule::models) {
    modelLibraryDetailEntryID_.reset();
    syncModelLibraryDetail();
  }
  missingModelAlerts_.selectedModuleChanged(module);
}

// Handles three cases: the shown banner starts to leave, it is removed or replaced, or a new one
// comes in. The first case keeps the widget and returns early; the other two drop it, and only a
// new banner goes on to build another.
void ContentView::showErrorBanner(const std::optional<OndaraAppErrorBanner>& banner,
                                  const ShellAnimation& animation) {
  // The exiting copy of the shown banner: the banner itself slides 420 points to the right and
  // fades to 0.18 with the shell state's exit animation until the shell state removes it.
  if (banner && banner->isExiting && errorBanner_ &&
      errorBanner_->property("presentationID").toString() == banner->presentationID) {
    // The banner overlay animates the change to the exiting state on its own ease-out.
    errorBannerHost_->setProperty("isExiting", true);
    const int milliseconds = animationDuration(kErrorBannerExitMilliseconds);
    // The target geometry depends on the property set just before, which moves it 420 points to
    // the right.
    animateGeometry(*errorBannerHost_, errorBannerHost_->geometry(), errorBannerHostGeometry(),
                    milliseconds, easeOutCurve());
    // An effect still attached from the fade-in is used again, since setting a new one would
    // delete it.
    if (errorBannerHost_->graphicsEffect() == nullptr) {
      errorBannerHost_->setGraphicsEffect(new QGraphicsOpacityEffect(errorBannerHost_));
    }
    fadeWidget(*errorBannerHost_, kErrorBannerExitOpacity, milliseconds, FadeEnd::keep, {},
               easeOutCurve());
    return;
  }
  if (errorBannerHost_) {
    QWidget* leaving = errorBannerHost_;
    // The members are cleared first, so placeOverlays does not pull the leaving widget back and a
    // new banner can take its place.
    errorBannerHost_ = nullptr;
    errorBanner_ = nullptr;
    if (!banner && leaving->isVisible()) {
      // Removed, the banner fades out 28 points further to the right on the overlay's spring.
      leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
      moveWith(kErrorBannerOverlayAnimation, *leaving, leaving->geometry(),
               leaving->geometry().translated(28, 0));
      fadeOutWith(kErrorBannerOverlayAnimation, *leaving, FadeEnd::deleteLater);
    } else {
      // A banner that is replaced or was not visible goes at once. It is hidden explicitly because
      // deleteLater takes effect only when control returns to the event loop.
      leaving->hide();
      leaving->deleteLater();
    }
  }
  if (!banner) return;
  auto* shell = parts_.shellState;
  SidecarErrorView::Inputs inputs{banner->code, banner->message, banner->suggestion,
                                  [shell] { shell->dismissErrorBanner(); },
                                  parts_.actions.openDiagnosticsLogs};
  errorBanner_ = new SidecarErrorView(std::move(inputs), nullptr);
  // The exit case above compares this id to tell the exiting copy of this banner from a different
  // one.
  errorBanner_->setProperty("presentationID", banner->presentationID);
  errorBanner_->setFixedWidth(kErrorBannerWidth);
  errorBannerHost_ =
      shadowRoomHost(*errorBanner_, kBannerShadowRoom, QStringLiteral("ErrorBannerHost"));
  errorBannerHost_->setProperty("isExiting", banner->isExiting);
  // An exiting banner with no matching widget, as when a view is made in the middle of an exit,
  // starts at the end state of the exit: moved aside and faded, without an animation.
  if (banner->isExiting) {
    auto* fade = new QGraphicsOpacityEffect(errorBannerHost_);
    fade->setOpacity(kErrorBannerExitOpacity);
    errorBannerHost_->setGraphicsEffect(fade);
  }
  const QRect target = errorBannerHostGeometry();
  errorBannerHost_->setGeometry(target);
  // Above the workbench, under the model-library detail overlay and the notice.
  errorBannerHost_->raise();
  // raise() put the host on top of everything, so the order among the overlays is restored here.
  if (modelLibraryDetail_) errorBannerHost_->stackUnder(modelLibraryDetail_);
  if (noticeHost_) noticeHost_->raise();
  // Under the welcome page the host stays hidden but ready; placeOverlays shows it after the
  // dismissal.
  if (!startupWelcomeDismissed_) return;
  if (banner->isExiting) {
    errorBannerHost_->show();
    return;
  }
  // It comes in from 28 points beside its place, from the side it names, and fades in.
  const int entryOffset = banner->entryEdge == ScreenEdge::leading ? -28 : 28;
  moveWith(animation, *errorBannerHost_, target.translated(entryOffset, 0), target);
  fadeInWith(animation, *errorBannerHost_);
}

// Needs both the banner and its host. In a 1200 by 800 window a banner 80 high sits at 836, 568,
// and the margins grow the host to 372 by 112 at 820, 562. While exiting, the banner's left edge
// is at 1256, past the right side of the window.
QRect ContentView::errorBannerHostGeometry() const {
  const int height = errorBanner_->sizeHint().height();
  const int exitOffset = errorBannerHost_->property("isExiting").toBool() ? 420 : 0;
  return QRect(this->width() - 24 - kErrorBannerWidth + exitOffset, this->height() - 152 - height,
               kErrorBannerWidth, height) +
         kBannerShadowRoom;
}

// The host takes ownership of the content, so deleting the host deletes both. The margins keep the
// content at its intended place while its shadow is painted inside the host and not clipped.
QWidget* ContentView::shadowRoomHost(QWidget& content, const QMargins& room, const QString& name) {
  auto* host = new QWidget(this);
  host->setObjectName(name);
  auto* layout = new QHBoxLayout(host);
  layout->setContentsMargins(room);
  content.setParent(host);
  layout->addWidget(&content);
  return host;
}

void ContentView::showNotice(const std::optional<OndaraAppNotice>& notice,
                             const ShellAnimation& shellAnimation) {
  // An animated change of the notice, in or out, runs on the notice row's spring.
  const ShellAnimation animation =
      shellAnimation.curve == ShellAnimation::Curve::none ? shellAnimation : kNoticeRowAnimation;
  // Unlike the error banner, a replaced notice leaves with the same movement as a removed one, so
  // the old and the new can be on screen together.
  if (noticeHost_) {
    // The shown banner leaves over the top edge, fading.
    QWidget* leaving = noticeHost_;
    // Cleared before the move, so a resize meanwhile does not put the leaving notice back in
    // place.
    noticeHost_ = nullptr;
    notice_ = nullptr;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    moveWith(animation, *leaving, leaving->geometry(), aboveTopEdge(leaving->geometry()));
    fadeOutWith(animation, *leaving, FadeEnd::deleteLater);
  }
  if (!notice) return;
  auto* shell = parts_.shellState;
  notice_ = new OndaraAppNoticeBanner(
      *notice, [shell] { shell->dismissNotice(); }, nullptr);
  noticeHost_ = shadowRoomHost(*notice_, kBannerShadowRoom, QStringLiteral("NoticeHost"));
  // Needs the new notice and not the old one, because the size comes from its hint.
  const QRect target = noticeHostGeometry();
  moveWith(animation, *noticeHost_, aboveTopEdge(target), target);
  fadeInWith(animation, *noticeHost_);
  noticeHost_->raise();
}

QRect ContentView::noticeHostGeometry() const {
  const QSize hint = notice_->sizeHint();
  // At least 24 points stay free on each side. In a window 1200 wide, a hint of 400 by 44 is
  // placed at 400, 52, and the host with its margins covers 432 by 76 from 384, 46.
  const int width = std::min(hint.width(), this->width() - 48);
  return QRect((this->width() - width) / 2, 52, width, hint.height()) + kBannerShadowRoom;
}

// Puts the existing overlays where the current window size wants them, without a visible movement;
// those that are absent are skipped.
void ContentView::placeOverlays() {
  if (modelLibraryDetail_) modelLibraryDetail_->setGeometry(rect());
  if (noticeHost_) {
    const QRect target = noticeHostGeometry();
    if (noticeHost_->geometry() != target) animateGeometry(*noticeHost_, target, target, 0);
  }
  if (errorBannerHost_) {
    const QRect target = errorBannerHostGeometry();
    // An overlay already in place is left alone, so calls that change nothing start no geometry
    // update.
    if (errorBannerHost_->geometry() != target) {
      animateGeometry(*errorBannerHost_, target, target, 0);
    }
    // This is where a banner that arrived during the welcome page first becomes visible.
    if (startupWelcomeDismissed_) errorBannerHost_->show();
  }
}

}  // namespace ondara::app
