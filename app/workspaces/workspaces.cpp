/*
 * Maps a shell module to its workspace page and translates the shell's `WorkspaceActions` into the
 * inputs that each page expects. `makeWorkspace` picks the page; some callbacks are passed on as
 * they are, others are wrapped to add an argument or to go to the modal state. A module without a
 * case, or one that lacks the shell state it needs, ends as a `PlainWorkspaceView` with a row of
 * action buttons. The speech view is a thin shell that forwards its mode calls to the screen it
 * hosts.
 */
#include "app/workspaces/workspaces.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/model_library/models_workspace_view.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"

namespace ondara::app {
namespace {

// Copies `action` into the click handler, so the caller's object may go away first. `parent` is
// both the button's owner and the context of the connection, which therefore ends when the parent
// is destroyed. An empty action gives a disabled button.
QPushButton* workspaceActionButton(const QString& key, const std::function<void()>& action,
                                   QWidget* parent) {
  auto* button = new QPushButton(localizedString(key), parent);
  button->setEnabled(static_cast<bool>(action));
  QObject::connect(button, &QPushButton::clicked, parent, [action] {
    if (action) action();
  });
  return button;
}

// The buttons of the shell operations a workspace is given.
void addActionRow(QVBoxLayout& layout, QWidget* parent, const WorkspaceActions& actions) {
  // The row is added even when neither action is set; it then holds only the stretch.
  auto* row = new QHBoxLayout();
  if (actions.openModelLibrary) {
    row->addWidget(workspaceActionButton(QStringLiteral("workspace.action.open_model_library"),
                                         actions.openModelLibrary, parent));
  }
  if (actions.openJobsAndProgress) {
    row->addWidget(workspaceActionButton(QStringLiteral("workspace.action.open_jobs"),
                                         actions.openJobsAndProgress, parent));
  }
  row->addStretch(1);
  layout.addLayout(row);
}

}  // namespace

// The screen is created as a child of this page, so Qt's parent ownership deletes it and `screen_`
// stays a plain pointer. The base is built first, which makes `this` usable as a parent in the
// initializer list.
SpeechWorkspaceView::SpeechWorkspaceView(core::AppViewModel& viewModel,
                                         ModalPresentationState& modalState,
                                         WorkspaceActions actions, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      screen_(new SpeechWorkspaceScreen(viewModel, modalState, std::move(actions),
                                        SpeechWorkspaceServices::of(viewModel), this)) {
  setObjectName(QStringLiteral("SpeechWorkspaceView"));
  body().addWidget(screen_);
}

SpeechWorkspaceView::~SpeechWorkspaceView() = default;

// The mode is asked of the screen on each call; this view keeps no copy that could drift from it.
SpeechMode SpeechWorkspaceView::mode() const { return screen_->effectiveSpeechMode(); }

void SpeechWorkspaceView::chooseMode(SpeechMode mode) { screen_->selectSpeechMode(mode); }

void SpeechWorkspaceView::setSelectedSpeechModeOverride(std::optional<SpeechMode> mode) {
  screen_->setSelectedSpeechModeOverride(mode);
}

const std::optional<SpeechMode>& SpeechWorkspaceView::selectedSpeechModeOverride() const {
  return screen_->selectedSpeechModeOverride();
}

void SpeechWorkspaceView::setAudiobookSettingsInspectorCollapsed(bool collapsed) {
  screen_->setAudiobookSettingsInspectorCollapsed(collapsed);
}

PlainWorkspaceView::PlainWorkspaceView(core::AppViewModel& viewModel, ProductShellModule module,
                                       WorkspaceActions actions, QWidget* parent)
    : WorkspacePage(viewModel, titleKey(module), parent),
      module_(module),
      actions_(std::move(actions)) {
  // Uses the member, because the `actions` parameter has already been moved from.
  addActionRow(body(), this, actions_);
}

namespace {

// The studio filling the workspace.
class FactoryVoiceStudioPage final : public WorkspacePage {
 public:
  FactoryVoiceStudioPage(core::AppViewModel& viewModel, QWidget* parent)
      : WorkspacePage(viewModel, WithoutDraft{}, parent) {
    // The stretch factor of 1 gives the studio the free height of the page body.
    body().addWidget(new FactoryVoiceStudioView(viewModel, viewModel.playbackSession(), this), 1);
  }
};

}  // namespace

// Returns a new page owned by `parent` when one is given. Several pages keep callbacks that refer
// to `modalState`, so it must outlive them. The `actions` object need not: whatever a callback
// uses from it is copied first.
WorkspacePage* makeWorkspace(ProductShellModule module, core::AppViewModel& viewModel,
                             ModalPresentationState& modalState,
                             TranscribeWorkspaceDraftStore& draftStore,
                             const WorkspaceActions& actions, QWidget* parent,
                             ShellState* shellState) {
  switch (module) {
    case ProductShellModule::speech:
      return new SpeechWorkspaceView(viewModel, modalState, actions, parent);
    case ProductShellModule::transcribe:
      return new TranscribeWorkspaceView(viewModel, draftStore, actions, parent);
    case ProductShellModule::voices: {
      VoiceLibraryPageInputs inputs;
      inputs.useVoiceInSpeech = actions.useVoiceInSpeech;
      inputs.openVoiceDesign = actions.openNewVoiceDesign;
      inputs.openVoiceClone = actions.openNewVoiceClone;
      // Goes straight to the modal state, so this button works even when the shell gave no
      // `openModelLibrary` action.
      inputs.openModelLibrary = [&modalState] { modalState.presentModelLibrary(); };
      return new VoicesWorkspaceView(
          viewModel, std::move(inputs),
          VoiceScreenEnvironment{&core::systemClock(), &viewModel.defaults()}, parent);
    }
    case ProductShellModule::voiceSwap: {
      VoiceSwapWorkspaceInputs inputs;
      // Voice swap has a library action of its own, not the general `openModelLibrary` that the
      // clone and design pages get.
      inputs.openModelLibrary = actions.openVoiceSwapModelLibrary;
      const auto openVoiceLibrary = actions.openVoiceLibrary;
      // The wrapper adds the entry context, so the library is told it was opened from voice swap.
      // It is set even when the shell gave no action, hence the check inside.
      inputs.openVoiceLibrary = [openVoiceLibrary] {
        if (openVoiceLibrary) openVoiceLibrary(VoiceLibraryEntryContext::voiceSwap);
      };
      return new VoiceSwapWorkspaceView(
          viewModel, std::move(inputs), VoiceSwapWorkspaceServices::of(viewModel),
          VoiceScreenEnvironment{&core::systemClock(), &viewModel.defaults()}, parent);
    }
    case ProductShellModule::voiceClone: {
      // The main window gives no notice of its own: notices go to the shell's banner.
      VoiceWorkspaceHostActions host;
      const auto presentNotice = actions.presentNotice;
      // Wrapped only when present: an empty shell action leaves `showShellNotice` empty too,
      // instead of a callback that would swallow the notice.
      if (presentNotice) {
        host.showShellNotice = [presentNotice](const QString& message, OndaraAppNotice::Style style,
                                               double seconds) {
          presentNotice(message, style, seconds);
        };
      }
      host.openModelLibrary = actions.openModelLibrary;
      host.openJobsAndProgress = actions.openJobsAndProgress;
      host.useVoiceInSpeech = actions.useVoiceInSpeech;
      return new VoiceCloneWorkspaceView(viewModel, std::move(host), {}, parent);
    }
    case ProductShellModule::voiceDesign: {
      // Notices go to the shell's banner and the focused library to the shell's modal state.
      VoiceWorkspaceHostActions host;
      const auto presentNotice = actions.presentNotice;
      if (presentNotice) {
        host.showShellNotice = [presentNotice](const QString& message, OndaraAppNotice::Style style,
                                               double seconds) {
          presentNotice(message, style, seconds);
        };
      }
      // Two routes to the library exist side by side: this one carries an entry and a task to
      // focus, while `openModelLibrary` below is the shell's action without arguments.
      host.presentShellModelLibrary = [&modalState](std::optional<QString> entryID,
                                                    std::optional<core::ModelLibraryTask> task) {
        modalState.presentModelLibrary(std::move(entryID), task);
      };
      host.openModelLibrary = actions.openModelLibrary;
      host.openJobsAndProgress = actions.openJobsAndProgress;
      host.useVoiceInSpeech = actions.useVoiceInSpeech;
      return new VoiceDesignWorkspaceView(viewModel, std::move(host), {}, parent);
    }
    case ProductShellModule::history: {
      HistoryWorkspaceInputs inputs;
      // Copied out of `actions`, since the lambdas below run long after this function has
      // returned.
      const auto selectModule = actions.selectModule;
      inputs.openSpeech = actions.openSpeechFromHistory;
      // Transcribe and voice swap are reached by a plain module switch, whereas speech has a
      // dedicated action. Without `selectModule` these callbacks do nothing.
      inputs.openTranscribe = [selectModule] {
        if (selectModule) selectModule(ProductShellModule::transcribe);
      };
      inputs.openVoiceSwap = [selectModule] {
        if (selectModule) selectModule(ProductShellModule::voiceSwap);
      };
      inputs.presentNotice = actions.presentNotice;
      return new HistoryWorkspaceView(viewModel, std::move(inputs), parent);
    }
    case ProductShellModule::factoryVoiceStudio: {
      return new FactoryVoiceStudioPage(viewModel, parent);
    }
    case ProductShellModule::models:
      return new ModelsWorkspaceView(viewModel, actions.openModelLibraryDetail, parent);
    case ProductShellModule::settings: {
      // Leaves the switch for the plain page at the end; the dereference of `shellState` below
      // relies on this check.
      if (!shellState) break;
      SettingsWorkspaceInputs inputs;
      const auto selectModule = actions.selectModule;
      // Builds one callback per target: `select(ProductShellModule::history)` returns a function
      // without arguments that calls `selectModule(ProductShellModule::history)`. The target is
      // captured by value because the callback outlives this call.
      const auto select = [selectModule](ProductShellModule target) {
        return [selectModule, target] {
          if (selectModule) selectModule(target);
        };
      };
      inputs.openModelLibrary = [&modalState] { modalState.presentModelLibrary(); };
      inputs.openHistory = select(ProductShellModule::history);
      inputs.openVoiceLibrary = select(ProductShellModule::voices);
      inputs.openAgentAPI = select(ProductShellModule::agentAPI);
      return new SettingsWorkspaceView(viewModel, *shellState, std::move(inputs), parent);
    }
    case ProductShellModule::agentAPI: {
      // As with settings, no shell state means the plain page.
      if (!shellState) break;
      AgentAPIStatusViewInputs inputs;
      inputs.openSettings = actions.openSettings;
      return new AgentAPIStatusView(viewModel, *shellState, std::move(inputs), parent);
    }
    // A module added to the enum without a case of its own lands here and still gets a usable
    // page.
    default:
      break;
  }
  return new PlainWorkspaceView(viewModel, module, actions, parent);
}

}  // namespace ondara::app
