#pragma once
// The storage section of the settings workspace: the seven panels the page model computes from
// the workspace's storage state, inside the section that times the census refreshes and shows
// the page's notice. A change of that state updates the panels shown in place (a panel is
// replaced only when its items change); at a change of the look they restyle themselves.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/settings/storage/storage_panels.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {
class AppViewModel;
class AppViewModelBase;
}  // namespace ondara::core

namespace ondara::app {

class SettingsWorkspaceModel;

class SettingsStoragePageView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::function<void()> openHistory;
    std::function<void()> openVoiceLibrary;
    std::function<void()> openModelLibrary;
    // Whether the workspace is active (the section is shown while this page exists).
    std::function<bool()> isActive;
  };

  SettingsStoragePageView(SettingsWorkspaceModel& model, core::AppViewModel& viewModel,
                          Inputs inputs, QWidget* parent = nullptr);

  SettingsStorageSectionView& section() const { return *section_; }
  // Re-reads whether the workspace is active.
  void updateVisibility();

 private:
  // Shows the panels of the present state.
  void rebuild();
  void scheduleRebuild();
  QList<QWidget*> makePanels();

  SettingsWorkspaceModel& model_;
  core::ViewModelPointer<core::AppViewModelBase> viewModel_;
  Inputs inputs_;
  SettingsStorageSectionView* section_;
  bool rebuildPending_ = false;
};

}  // namespace ondara::app
