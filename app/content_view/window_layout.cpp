/*
 * Builds the workspace column and keeps it in step with the router and the shell state. The
 * constructor makes the lasting parts; relayout() then works out texts, paddings, inspector and
 * export bar from the current state, comparing what is wanted with what is there, so it can run
 * any number of times. The router's layoutInputsChanged is what triggers it after construction.
 * The export bar belongs to no layout, so an event filter on the area and on the bar puts it in
 * place.
 */
#include "app/content_view/window_layout.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings/app_update_controller.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

// One function sets visibility, enabled state and tooltip, both at the start and on each change.
// The button is the context of both connections, so they end with it, but `updates` is held by
// reference and must outlive the button.
QWidget* topBarUpdateButton(AppUpdateController& updates, QWidget* parent) {
  auto* button = settingsActionButton(QStringLiteral("updates.action.update"),
                                      QStringLiteral("arrow.down.circle"), 132, parent,
                                      SettingsActionRole::primary);
  button->setObjectName(QStringLiteral("topBar.update"));
  const auto follow = [button, &updates] {
    button->setVisible(updates.websiteInstaller() != nullptr && updates.hasDownloadableUpdate());
    button->setEnabled(updates.canCheckForUpdates());
    button->setToolTip(localizedFormat(QStringLiteral("updates.detail.available"),
                                       updates.availableVersion().value_or(QString())));
  };
  QObject::connect(&updates, &AppUpdateController::changed, button, follow);
  QObject::connect(button, &QPushButton::clicked, button,
                   [&updates] { startDetached(updates.checkForUpdates(true)); });
  // The signal reports only later changes, so the starting state is set by hand.
  follow();
  return button;
}

// Modules not listed, such as speech, fall to the default and are not wide.
bool isWideGroupModule(ProductShellModule module) {
  switch (module) {
    case ProductShellModule::voiceSwap:
    case ProductShellModule::transcribe:
    case ProductShellModule::history:
    case ProductShellModule::models:
    case ProductShellModule::voices:
    case ProductShellModule::agentAPI:
    case ProductShellModule::settings:
      return true;
    default:
      return false;
  }
}

// The inspector outranks the module group. Speech with its inspector gets {12, 0}, so the panel
// reaches the window's edge; speech with the inspector folded gets {20, 20}; history gets {12,
// 12}.
WorkspaceColumnPaddings workspaceColumnPaddings(ProductShellModule module,
                                                bool showsSpeechInspector) {
  if (showsSpeechInspector) return {12, 0};
  if (isWideGroupModule(module)) return {12, 12};
  return {20, 20};
}

WorkspaceColumn::WorkspaceColumn(core::AppViewModel& viewModel, ShellState& shellState,
                                 WorkspaceRouter& router, TranscribeWorkspaceDraftStore& draftStore,
                                 AppUpdateController* updates, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      shellState_(shellState),
      router_(router),
      draftStore_(draftStore) {
  auto* column = new QVBoxLayout(this);
  // The top bar lies 10 below the top and the content 10 below it.
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(10);

  topRow_ = new QHBoxLayout();
  auto* modal = &shellState_.modal();
  topBar_ = new WorkspaceTopBar(
      viewModel_, shellState_.defaults(),
      {[modal] { modal->presentModelLibrary(std::nullopt, std::nullopt); },
       [modal] { modal->presentJobsAndProgress(); }, [this] { router_.openLocalEngineSettings(); }},
      this);
  if (updates) topBar_->accessoryBar().setLeadingAccessory(topBarUpdateButton(*updates, nullptr));
  topRow_->addWidget(topBar_);
  column->addLayout(topRow_);

  contentRow_ = new QHBoxLayout();
  contentRow_->setSpacing(18);
  // The workspace area is a widget of its own: the export bar lies over its bottom edge.
  area_ = new QWidget(this);
  area_->setObjectName(QStringLiteral("WorkspaceArea"));
  auto* areaStack = new QVBoxLayout(area_);
  areaStack->setContentsMargins(0, 0, 0, 0);
  areaStack->setSpacing(10);
  residualBanner_ = new ResidualSidecarBanner(viewModel_, area_);
  areaStack->addWidget(residualBanner_);
  // The router is made elsewhere; as a child of the area it is from now on destroyed along with
  // it.
  router_.setParent(area_);
  areaStack->addWidget(&router_, 1);
  // Reports the area's resizes, on which the export bar's place depends.
  area_->installEventFilter(this);
  contentRow_->addWidget(area_, 1);
  column->addLayout(contentRow_, 1);

  // Nothing else calls relayout() later, so state that it reads must be announced through this
  // signal. Signals the router sent while it was being built came before this connection, hence
  // the direct call below.
  connect(&router_, &WorkspaceRouter::layoutInputsChanged, this, [this] { relayout(); });
  relayout();
}

// The order matters: a panel that is no longer wanted goes first, one that stays gets new values
// through its setters, and a missing one is built last with the same values in its inputs.
void WorkspaceColumn::relayout() {
  const auto module = shellState_.selectedModule();
  topBar_->setTexts(localizedString(titleKey(module)), localizedString(tipKey(module)));
  const bool showsInspector = router_.showsSpeechInspector();
  paddings_ = workspaceColumnPaddings(module, showsInspector);
  topRow_->setContentsMargins(20, 0, paddings_.topBarTrailing, 0);
  contentRow_->setContentsMargins(20, 0, paddings_.contentTrailing, 0);

  const bool inspectorWanted = showsInspector;
  const bool allowsGenerations = !router_.isSpeechAudiobookMode();
  const auto historyMode = router_.speechHistorySourceMode();
  // The panel stays while it is shown; new input values reach it through its setters. Folded
  // or unfolded in audiobook mode it comes and goes by its width, along a spring; any other
  // change (another module, another mode) shows or removes it at once.
  const Spring inspectorSpring{0.26, 0.86};
  // True only while the router announces a fold or unfold, so it has to be read during this call.
  const bool animates = router_.inspectorChangeAnimates();
  if (inspector_ && !inspectorWanted) {
    // The member is emptied before the animation starts, so a relayout during the fold sees no
    // inspector and can build a new one beside the leaving one. The QPointer covers the case that
    // the leaving panel is destroyed before the animation ends.
    QPointer<InspectorView> leaving = inspector_;
    inspector_ = nullptr;
    if (animates) {
      // Clicks no longer reach a panel that is folding away.
      leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
      animateFixedWidth(*leaving, leaving->width(), 0, inspectorSpring, [leaving] {
        if (leaving) leaving->deleteLater();
      });
    }
    // A maximum width of 0 right after the call means that the fold is already over. Deleting the
    // panel here also drops a deleteLater its callback may have posted.
    if (leaving && (!animates || leaving->maximumWidth() == 0)) {
      // Not animated (or animations are off): it goes at once.
      delete leaving.data();
    }
  }
  if (inspector_) {
    inspector_->setAllowsGenerationsTab(allowsGenerations);
    inspector_->setSpeechHistorySourceMode(historyMode);
  }
  if (inspectorWanted && !inspector_) {
    auto* modal = &shellState_.modal();
    InspectorView::Inputs inputs;
    inputs.openModelLibrary = [modal] { modal->presentModelLibrary(std::nullopt, std::nullopt); };
    inputs.openJobsAndProgress = [modal] { modal->presentJobsAndProgress(); };
    inputs.openVoiceLibrary = [modal] {
      modal->presentVoiceLibrary(VoiceLibraryEntryContext::speech);
    };
    inputs.openSpeechSegments = [modal](std::optional<core::SpeechSegmentResult> result) {
      modal->presentSpeechSegments(std::move(result));
    };
    inputs.openEditableSpeechSegments = [modal](std::optional<core::SpeechSegmentResult> result) {
      modal->presentSpeechSegments(std::move(result), true);
    };
    inputs.openVoiceLibraryForSpeechRole = [modal](const QString& speakerID) {
      // The speaker is stored before the library is presented, so it is already in the modal state
      // when the library opens.
      modal->setVoiceLibrarySpeechRoleSpeakerID(speakerID);
      modal->presentVoiceLibrary(VoiceLibraryEntryContext::speechRole);
    };
    inputs.allowsGenerationsTab = allowsGenerations;
    inputs.speechHistorySourceMode = historyMode;
    inspector_ = new InspectorView(viewModel_, *modal, std::move(inputs), this);
    contentRow_->addWidget(inspector_);
    // It keeps the width it is built with.
    if (animates) animateFixedWidth(*inspector_, 0, inspector_->minimumWidth(), inspectorSpring);
  }

  const bool barWanted = router_.showsTranscribeFloatingExportBar();
  const bool expanded = router_.transcribeScrollIsAtBottom();
  if (exportBar_ && !barWanted) {
    // It slides down off the area's bottom edge and fades, then goes.
    TranscribeFloatingExportBar* leaving = exportBar_;
    // Emptied first, as with the inspector: if the bar is wanted again during the exit, a new one
    // is built while this one slides away.
    exportBar_ = nullptr;
    leaving->removeEventFilter(this);
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int duration = animationDuration(motion::entrance);
    animateGeometry(*leaving, leaving->geometry(), belowArea(leaving->geometry()), duration);
    fadeOut(*leaving, duration, FadeEnd::deleteLater);
  }
  if (exportBar_) exportBar_->setExpanded(expanded);
  if (barWanted && !exportBar_) {
    // A child of the area but in no layout, so it takes no room from the stack; raise() puts it
    // above the banner and the router.
    exportBar_ = new TranscribeFloatingExportBar(viewModel_, draftStore_, expanded, area_);
    exportBar_->installEventFilter(this);
    exportBar_->raise();
    // It rises from the area's bottom edge and fades in.
    const QRect target = exportBarGeometry();
    const int duration = animationDuration(motion::entrance);
    animateGeometry(*exportBar_, belowArea(target), target, duration);
    fadeIn(*exportBar_, duration);
  }
}

// Needs an existing bar. In an area of 1000 by 700 with a size hint of 300 by 50, the room is 956,
// x is 22 + 328 = 350 and y is 700 - 12 - 50 = 638. In an area 200 wide the bar shrinks to the
// room of 156.
QRect WorkspaceColumn::exportBarGeometry() const {
  constexpr int kSideInset = 22;
  constexpr int kBottomInset = 12;
  const QSize hint = exportBar_->sizeHint();
  const int room = std::max(0, area_->width() - 2 * kSideInset);
  const int width = std::min(hint.width(), room);
  return {kSideInset + (room - width) / 2, area_->height() - kBottomInset - hint.height(), width,
          hint.height()};
}

// Where the bar's slide begins or ends: with a top of 638 in an area 700 high it moves down by 62.
// Its x and size stay the same.
QRect WorkspaceColumn::belowArea(const QRect& rect) const {
  return rect.translated(0, area_->height() - rect.top());
}

void WorkspaceColumn::placeExportBar() {
  if (!exportBar_) return;
  const QRect target = exportBarGeometry();
  // Start and end are the same rectangle, so the bar follows without a visible slide; a bar
  // already in place is left alone.
  if (exportBar_->geometry() != target) animateGeometry(*exportBar_, target, target, 0);
}

bool WorkspaceColumn::eventFilter(QObject* watched, QEvent* event) {
  const bool areaResized = watched == area_ && event->type() == QEvent::Resize;
  // The bar's own size follows its content (handle or bar, the chips it shows).
  const bool barChanged = watched == exportBar_ && event->type() == QEvent::LayoutRequest;
  // With no layout around the bar, nobody else would act on its layout request or on the area's
  // resize. The events are only watched and still reach their widgets.
  if (areaResized || barChanged) placeExportBar();
  return QWidget::eventFilter(watched, event);
}

}  // namespace ondara::app
