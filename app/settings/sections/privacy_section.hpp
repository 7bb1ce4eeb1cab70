#pragma once
// The Privacy page: voice-clone confirmation, keeping source recordings, the microphone
// permission row with its state badge and action, and the "local first" panel.

#include <QPushButton>
#include <functional>

#include "app/settings/settings_kit_views.hpp"
#include "app/settings/settings_workspace_model.hpp"

namespace ondara::app {

class SettingsPrivacySectionView final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPrivacySectionView(SettingsWorkspaceModel& model, QWidget* parent = nullptr);

  SettingsToggleRow& confirmationRow() const { return *confirmation_; }
  SettingsToggleRow& keepRecordingsRow() const { return *keepRecordings_; }
  QLabel& microphoneBadge() const { return *microphoneBadge_; }
  QPushButton& microphoneAction() const { return *microphoneAction_; }
  SettingsInfoPanel& localFirstPanel() const { return *localFirst_; }

 private:
  void refresh();

  SettingsWorkspaceModel& model_;
  SettingsToggleRow* confirmation_;
  SettingsToggleRow* keepRecordings_;
  SettingsBadge* microphoneBadge_;
  QLabel* microphoneIcon_;
  SettingsActionButton* microphoneAction_;
  SettingsInfoPanel* localFirst_;
  std::function<void()> microphoneRun_;
};

}  // namespace ondara::app
