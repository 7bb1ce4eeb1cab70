#pragma once
// The vezuv evezir page: the port the app starts its engine on, stopping it on quit, and
// starting it at login.

#include <QLabel>
#include <QSpinBox>

#include "app/settings/settings_kit_views.hpp"
#include "app/settings_workspace/settings_workspace_model.hpp"

namespace ondara::app {

class SettingsLocalEngineSectionView final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsLocalEngineSectionView(SettingsWorkspaceModel& model, QWidget* parent = nullptr);

  QSpinBox& port() const { return *port_; }
  SettingsToggleRow& stopOnQuitRow() const { return *stopOnQuit_; }
  SettingsToggleRow& launchSidecarAtLoginRow() const { return *launchAtLogin_; }
  QLabel& loginItemNote() const { return *loginNote_; }

 private:
  void refresh();

  SettingsWorkspaceModel& model_;
  QSpinBox* port_;
  SettingsToggleRow* stopOnQuit_;
  SettingsToggleRow* launchAtLogin_;
  QLabel* loginNote_;
};

}  // namespace ondara::app
