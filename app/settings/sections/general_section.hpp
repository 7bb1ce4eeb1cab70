#pragma once
// The General page: application behaviour, the start-up workspace, speech playback with the
// long-text options behind a disclosure row, the update block of website builds, and the entry to
// resetting all settings.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <functional>

#include "app/settings/sections/app_updates_section.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/settings_workspace/settings_workspace_model.hpp"

namespace ondara::app {

class SettingsGeneralSectionView final : public QWidget {
  Q_OBJECT

 public:
  SettingsGeneralSectionView(SettingsWorkspaceModel& model,
                             std::function<void()> showResetConfirmation,
                             AppUpdateController& updateController,
                             SettingsAppUpdatesSectionView::OpenURL openUpdateURL,
                             QWidget* parent = nullptr);

  bool showsLongTextSettings() const { return showsLongTextSettings_; }
  void setShowsLongTextSettings(bool shows);

  SettingsToggleRow& launchAtLoginRow() const { return *launchAtLogin_; }
  SettingsToggleRow& resourceMonitorRow() const { return *resourceMonitor_; }
  SettingsToggleRow& autoplayRow() const { return *autoplay_; }
  SettingsToggleRow& normalizeRow() const { return *normalize_; }
  QLabel& loginItemNote() const { return *loginNote_; }
  QComboBox& startupWorkspace() const { return *startupWorkspace_; }
  QComboBox& appearanceMode() const { return *appearance_; }
  QComboBox& theme() const { return *theme_; }
  QPushButton& longTextDisclosure() const { return *disclosure_; }
  QSlider& maxChunkSlider() const { return *maxChunk_; }
  QSlider& crossfadeSlider() const { return *crossfade_; }
  QPushButton& resetButton() const { return *reset_; }
  // The update block; none in app-store builds.
  SettingsAppUpdatesSectionView* appUpdatesSection() const { return appUpdates_; }

 private:
  void refresh();

  SettingsWorkspaceModel& model_;
  SettingsToggleRow* launchAtLogin_;
  SettingsToggleRow* resourceMonitor_;
  SettingsToggleRow* autoplay_;
  SettingsToggleRow* normalize_;
  QLabel* loginNote_;
  QComboBox* startupWorkspace_;
  QComboBox* appearance_;
  QComboBox* theme_;
  QPushButton* disclosure_;
  QWidget* longText_;
  QSlider* maxChunk_;
  QLabel* maxChunkValue_;
  QSlider* crossfade_;
  QLabel* crossfadeValue_;
  QPushButton* reset_;
  SettingsAppUpdatesSectionView* appUpdates_ = nullptr;
  bool showsLongTextSettings_ = false;
};

}  // namespace ondara::app
