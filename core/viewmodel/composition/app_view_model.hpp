#pragma once
// The application's central view model: the one object through which every screen reads what it
// shows of the engine and starts what it does. Main thread only. Every published member has its
// own change signal, emitted after each change and preceded by objectWillChange(); subscribe()
// (core/viewmodel/published.hpp) hands a new subscriber the current value first.
//
// Its members are declared by workspace, one header each; a screen includes only the headers of
// what it shows. The shared state, signals and services are in app_view_model_base.hpp.

#include "core/viewmodel/agents/agents_workspace_model.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::core {

class AppViewModel final : public virtual AppViewModelBase,
                           public EngineSessionModel,
                           public SpeechWorkspaceModel,
                           public PlaybackWorkspaceModel,
                           public VoiceLibraryWorkspaceModel,
                           public VoiceCloneWorkspaceModel,
                           public VoiceDesignWorkspaceModel,
                           public VoiceSwapWorkspaceModel,
                           public TranscriptionWorkspaceModel,
                           public ModelLibraryWorkspaceModel,
                           public HistoryWorkspaceModel,
                           public StorageSettingsWorkspaceModel,
                           public AgentsWorkspaceModel {
 public:
  // When `sidecar` is a SidecarProcessController, its owned-engine exits reach
  // handleOwnedSidecarExit and the application's exit ends the tracked engine (when the settings
  // say so).
  explicit AppViewModel(std::shared_ptr<SidecarManaging> sidecar,
                        AppSelectionPreferences selectionPreferences = AppSelectionPreferences(),
                        AppViewModelEnvironment environment = {}, QObject* parent = nullptr);
  ~AppViewModel() override;

  AppViewModel& viewModel() override { return *this; }
  const AppViewModel& viewModel() const override { return *this; }

 private:
  void subscribeToPlayback();
  void installTerminationObserver();
  void installOwnedExitAction();
  QMetaObject::Connection terminationObserver_;
};

}  // namespace ondara::core
