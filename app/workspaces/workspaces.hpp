#pragma once
// The workspaces of the main window and the factory that builds the one of a shell module: each
// takes the inputs the shell gives it and hosts the screen its own folder builds; the speech
// workspace carries the speech inspector beside it.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <memory>
#include <optional>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/shell/modal_state.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/transcribe_floating_export_bar.hpp"
#include "app/ui_kit/progress_smoothing.hpp"
#include "app/ui_kit/workspace_actions.hpp"
#include "app/ui_kit/workspace_page.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::core {
class AudiobookWorkspaceModel;
class HistoryWorkspaceModel;
class ModelLibraryWorkspaceModel;
class SpeechWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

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

// The transcription workspace (app/transcribe/transcribe_workspace_view.hpp).
class TranscribeWorkspaceView;

// The speech inspector beside the speech workspace: a settings tab (engine, model and voice or
// one voice per script role, parameters, preprocessing) and a generations tab (the queue and the
// speech history as one timeline). It keeps only view state; every change goes through the view
// model. The host keeps the panel while it is shown and passes new input values through the
// setters, so the panel's state and its reactions to display-state changes survive them.
class InspectorView final : public QWidget {
  Q_OBJECT

 public:
  enum class SpeechInspectorTab { settings, generations };

  struct Inputs {
    std::function<void()> openModelLibrary;
    std::function<void()> openJobsAndProgress;
    std::function<void()> openVoiceLibrary;
    std::function<void(std::optional<core::SpeechSegmentResult>)> openSpeechSegments;
    std::function<void(std::optional<core::SpeechSegmentResult>)> openEditableSpeechSegments;
    std::function<void(const QString& roleID)> openVoiceLibraryForSpeechRole;
    bool allowsGenerationsTab = true;
    std::optional<QString> speechHistorySourceMode;
  };

  InspectorView(core::AppViewModel& viewModel, ModalPresentationState& modalState, Inputs inputs,
                QWidget* parent = nullptr);
  ~InspectorView() override;

  const Inputs& inputs() const { return inputs_; }
  core::AppViewModel& viewModel() const { return viewModel_; }
  ModalPresentationState& modalState() const { return modalState_; }
  void setAllowsGenerationsTab(bool allows);
  void setSpeechHistorySourceMode(std::optional<QString> mode);

  SpeechInspectorTab speechInspectorTab() const { return tab_; }
  void setSpeechInspectorTab(SpeechInspectorTab tab);
  bool hasRequestedSpeechHistoryForGenerationsTab() const { return hasRequestedHistory_; }
  void setHasRequestedSpeechHistoryForGenerationsTab(bool value) { hasRequestedHistory_ = value; }
  const std::optional<QString>& pendingSpeechHistoryRemovalID() const { return pendingRemovalID_; }
  void setPendingSpeechHistoryRemovalID(std::optional<QString> id);
  const QSet<QString>& removingSpeechHistoryIDs() const { return removingIDs_; }
  void setSpeechHistoryRemoving(const QString& id, bool removing);
  const std::optional<QString>& blockedSpeechScriptSpeakerDeletionName() const {
    return blockedSpeakerName_;
  }
  // Shows or hides the model chooser sheet.
  void setShowingSpeechChooser(bool showing);
  bool showingSpeechChooser() const { return chooser_ != nullptr; }
  QDialog* speechChooser() const;
  ProgressSmoothingState& queueSegmentProgressSmoothing() { return smoothing_; }

  // The first history page for the generations tab, unless already asked for.
  void requestSpeechHistoryForGenerationsTab();
  // The first-page refresh with the current source mode (sets the flag first).
  void refreshSpeechHistoryFirstPage(std::optional<QString> sourceMode);
  // The next page when `entryID` is the last loaded entry.
  void loadMoreSpeechHistoryIfNeeded(const QString& entryID);
  // A next page asked for by loadMoreSpeechHistoryIfNeeded is on its way.
  bool isLoadingMoreSpeechHistory() const { return loadingMoreHistory_; }
  // The role-deletion action: refuses a role that blocks use (with an alert).
  void deleteSpeaker(const core::SpeechScriptSpeaker& speaker);
  void resetQueueSegmentProgressSmoothing();
  void observeQueueSegmentProgress(double rawProgress);

 private:
  struct WatchedKeys;
  WatchedKeys watchedKeys() const;
  void stateDidChange();
  void reactToChanges(const WatchedKeys& before, const WatchedKeys& after);
  void reactToTabChange();
  void rebuildTabBar();
  void refreshContent();
  void showBlockedSpeakerAlert();

  core::AppViewModel& viewModel_;
  core::AppViewModelBase& shared_;
  core::HistoryWorkspaceModel& history_;
  core::ModelLibraryWorkspaceModel& models_;
  core::SpeechWorkspaceModel& speech_;
  ModalPresentationState& modalState_;
  Inputs inputs_;
  SpeechInspectorTab tab_ = SpeechInspectorTab::settings;
  bool hasRequestedHistory_ = false;
  bool loadingMoreHistory_ = false;
  std::optional<QString> pendingRemovalID_;
  QSet<QString> removingIDs_;
  std::optional<QString> blockedSpeakerName_;
  ProgressSmoothingState smoothing_;
  std::unique_ptr<WatchedKeys> keys_;
  QWidget* tabBar_ = nullptr;
  QPushButton* settingsTabButton_ = nullptr;
  QPushButton* generationsTabButton_ = nullptr;
  QWidget* settingsTab_ = nullptr;
  QWidget* generationsTab_ = nullptr;
  QPointer<QDialog> chooser_;
  QPointer<QMessageBox> blockedAlert_;
};

// Builds the workspace of `module` (the speech and transcription workspaces have their own
// types). The settings workspace follows `shellState`'s settings section; without one it is a
// plain page.
WorkspacePage* makeWorkspace(ProductShellModule module, core::AppViewModel& viewModel,
                             ModalPresentationState& modalState,
                             TranscribeWorkspaceDraftStore& draftStore,
                             const WorkspaceActions& actions, QWidget* parent,
                             ShellState* shellState = nullptr);

}  // namespace ondara::app
