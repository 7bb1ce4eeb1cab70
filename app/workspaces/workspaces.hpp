#pragma once
// The workspaces of the main window. They are placeholders for now: each takes the inputs the
// shell gives it and offers the actions it would call, around a draft field that keeps its text
// while the workspace is hidden.

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <optional>

#include "app/workspaces/workspace_actions.hpp"
#include "app/workspaces/workspace_page.hpp"

namespace ondara::core {
class AudiobookWorkspaceModel;
}

namespace ondara::app {

// The transcript edit draft of the transcription workspace; it outlives the workspace's views.
class TranscribeWorkspaceDraftStore final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
};

// The text-to-speech screen: the single-text composer with its generation card, the script
// editor and the embedded audiobook workspace, chosen with the mode bar; it presents the segments
// sheet of a segmented result. Built in app/speech_workspace/.
class SpeechWorkspaceScreen;

class SpeechWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  SpeechWorkspaceView(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                      WorkspaceActions actions, QWidget* parent = nullptr);
  ~SpeechWorkspaceView() override;

  // The mode shown: the override when set, else script while the view model's multi-block mode
  // is on, else single.
  SpeechMode mode() const;
  // A mode button's action: sets the override, tells the shell, switches the view model's
  // multi-block mode.
  void chooseMode(SpeechMode mode);
  // The shell's two-way binding of the mode override.
  void setSelectedSpeechModeOverride(std::optional<SpeechMode> mode);
  const std::optional<SpeechMode>& selectedSpeechModeOverride() const;
  void setAudiobookSettingsInspectorCollapsed(bool collapsed);

  SpeechWorkspaceScreen& screen() const { return *screen_; }

 private:
  SpeechWorkspaceScreen* screen_;
};

// The audiobook workspace the speech workspace embeds in its audiobook mode (a placeholder).
class DurableAudiobookView final : public QWidget {
  Q_OBJECT

 public:
  DurableAudiobookView(core::AudiobookWorkspaceModel& model, core::AppViewModel& app,
                       QWidget* parent = nullptr);
};

// A workspace without inputs beyond the view model and the shell's actions.
class PlainWorkspaceView : public WorkspacePage {
  Q_OBJECT

 public:
  PlainWorkspaceView(core::AppViewModel& viewModel, ProductShellModule module,
                     WorkspaceActions actions, QWidget* parent = nullptr);

  ProductShellModule module() const { return module_; }
  const WorkspaceActions& actions() const { return actions_; }

 private:
  ProductShellModule module_;
  WorkspaceActions actions_;
};

class TranscribeWorkspaceView final : public PlainWorkspaceView {
  Q_OBJECT

 public:
  TranscribeWorkspaceView(core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore,
                          WorkspaceActions actions, QWidget* parent = nullptr);

  TranscribeWorkspaceDraftStore& draftStore() const { return draftStore_; }

 private:
  TranscribeWorkspaceDraftStore& draftStore_;
};

// The speech inspector beside the speech workspace.
class InspectorView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::function<void()> openModelLibrary;
    std::function<void()> openJobsAndProgress;
    std::function<void()> openVoiceLibrary;
    bool allowsGenerationsTab = true;
    std::optional<QString> speechHistorySourceMode;
  };

  InspectorView(core::AppViewModel& viewModel, Inputs inputs, QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }

 private:
  Inputs inputs_;
};

// The transcription workspace's export bar, floating at the bottom of the workspace area.
class TranscribeFloatingExportBar final : public QFrame {
  Q_OBJECT

 public:
  TranscribeFloatingExportBar(core::AppViewModel& viewModel,
                              TranscribeWorkspaceDraftStore& draftStore, bool isExpanded,
                              QWidget* parent = nullptr);

  bool isExpanded() const { return isExpanded_; }

 private:
  bool isExpanded_;
};

// Builds the workspace of `module` (the speech and transcription workspaces have their own
// types).
WorkspacePage* makeWorkspace(ProductShellModule module, core::AppViewModel& viewModel,
                             ModalPresentationState& modalState,
                             TranscribeWorkspaceDraftStore& draftStore,
                             const WorkspaceActions& actions, QWidget* parent);

}  // namespace ondara::app
