#pragma once
// The vezuv evezir page: the loopback host, the port the app starts its engine on with the
// restart that applies it, stopping it on quit, starting it at login, and the current session's
// state, with a note on what closing the window does.

#include <QLabel>

#include "app/settings/settings_kit_views.hpp"
#include "app/settings/settings_workspace_model.hpp"
#include "core/api/engine_status.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::core {
class AppViewModel;
class EngineSessionModel;
}  // namespace ondara::core

namespace ondara::app {

class SettingsLocalEngineSectionView final : public QWidget {
  Q_OBJECT

 public:
  SettingsLocalEngineSectionView(SettingsWorkspaceModel& model, core::AppViewModel& viewModel,
                                 QWidget* parent = nullptr);

  SettingsStepper& port() const { return *port_; }
  QLabel& portText() const { return *portText_; }
  SettingsToggleRow& stopOnQuitRow() const { return *stopOnQuit_; }
  SettingsToggleRow& launchSidecarAtLoginRow() const { return *launchAtLogin_; }
  QLabel& loginItemNote() const { return *loginNote_; }
  SettingsBadge& sessionBadge() const { return *sessionBadge_; }
  QPushButton& applyButton() const { return *apply_; }
  QLabel& infoTitle() const { return info_->title(); }
  QLabel& infoMessage() const { return info_->message(); }
  QLabel& windowCloseNote() const { return *closeNote_; }

 private:
  void refresh();

  SettingsWorkspaceModel& model_;
  core::EngineSessionModel& viewModel_;
  SettingsStepper* port_;
  QLabel* portText_;
  SettingsBadge* sessionBadge_;
  QPushButton* apply_;
  SettingsInfoPanel* info_;
  QLabel* closeNote_;
  core::TaskHolder restart_;
  SettingsToggleRow* stopOnQuit_;
  SettingsToggleRow* launchAtLogin_;
  QLabel* loginNote_;
};

// The session badge's colour in each engine phase.
QColor settingsSessionBadgeColor(core::SidecarPhase phase);

}  // namespace ondara::app
