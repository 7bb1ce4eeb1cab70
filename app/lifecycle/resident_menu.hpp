#pragma once
// The tray menu: the engine's state, port and job activity, kept live while the menu is open,
// and the commands to open the main window, start or stop the engine, open the settings, show
// About and quit (Ctrl+Q).

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <functional>
#include <memory>
#include <optional>

#include "app/lifecycle/resident_controller.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {

class AboutOndaraController;

// The row texts.
QString residentServiceText(const core::AppViewModel& viewModel);
// None when the engine is not running or its address has no port.
std::optional<QString> residentPortText(const core::SidecarDisplayState& state);
QString residentActivityText(const std::optional<ServiceActivity>& activity);
// running or connectedExternal.
bool isServiceRunning(core::SidecarPhase phase);

class ResidentMenuView final : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    // Opens and brings forward the main window.
    std::function<void()> openMainWindow;
    // The one quit path of the application.
    std::function<void()> quit;
  };

  ResidentMenuView(ResidentAppController& runtime, Actions actions,
                   core::UserDefaults& defaults = core::UserDefaults::standard(),
                   AboutOndaraController* about = nullptr, QObject* parent = nullptr);
  ~ResidentMenuView() override;

  QMenu& menu() { return *menu_; }
  // The texts of the information rows that are shown (one or three).
  QStringList informationRows() const;
  // The colour of the service row.
  QColor serviceRowColor() const;
  // The text colours of the information rows that are shown, in order.
  QList<QColor> informationRowColors() const;
  QAction& startStopAction() const { return *startStop_; }
  QAction& openAction() const { return *open_; }
  QAction& settingsAction() const { return *settings_; }
  QAction& aboutAction() const { return *about_; }
  QAction& quitAction() const { return *quit_; }

  // Brings every row and item in line with the controller (the signals call it).
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidgetAction* addInformationRow();
  void setRow(QWidgetAction* row, const QString& text, const QColor& color);
  void startOrStop();
  void openSettings();

  ResidentAppController& runtime_;
  Actions actions_;
  core::UserDefaults& defaults_;
  AboutOndaraController* aboutController_;
  std::unique_ptr<QMenu> menu_;
  QWidgetAction* serviceRow_;
  QWidgetAction* portRow_;
  QWidgetAction* activityRow_;
  QAction* open_;
  QAction* startStop_;
  QAction* settings_;
  QAction* about_;
  QAction* quit_;
};

// The tray icon that carries the menu for the life of the process.
// The ink of the tray mark on the desktop's panel: black on a light desktop, white on a dark
// one and when the desktop prefers no scheme (the usual panels are dark then).
QColor trayMarkInk(std::optional<ColorScheme> desktopScheme);

class ResidentMenuInformation final : public QObject {
  Q_OBJECT

 public:
  ResidentMenuInformation(ResidentAppController& runtime, ResidentMenuView::Actions actions,
                          QObject* parent = nullptr);

  ResidentMenuView& menuView() { return view_; }
  QSystemTrayIcon& trayIcon() { return tray_; }

 private:
  void tintTrayMark();

  ResidentMenuView view_;
  QSystemTrayIcon tray_;
};

}  // namespace ondara::app
