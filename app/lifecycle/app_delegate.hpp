#pragma once
// The application's quit path and main-window handling. Every way of quitting (the tray's and
// the window's Ctrl+Q, SIGTERM and SIGINT) goes through requestQuit: when
// "settings.stopSidecarOnQuit" is on or absent it asks the runtime controller whether work would
// be interrupted, and a refusal cancels the quit; when the setting is off it quits at once and
// leaves the engine running. Until a quit is confirmed, closing the main window hides it; the
// window is found again by its name (or title) whenever the application is reopened.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/settings/settings.hpp"
#include "core/support/unique_fd.hpp"

class QSocketNotifier;

namespace ondara::app {

class ResidentAppController;

namespace AppLaunchContext {
// True when the application was not the active application as launching finished. The desktop
// has no active application before the first window shows, so the launchers that start it
// unattended (the login helper, an autostart entry) say so with --background.
bool launchedInBackground();
void setLaunchedInBackground(bool background);
}  // namespace AppLaunchContext

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  // `quit` ends the event loop once a quit is confirmed (QCoreApplication::quit when empty).
  explicit AppDelegate(ResidentAppController& controller,
                       core::UserDefaults& defaults = core::UserDefaults::standard(),
                       std::function<void()> quit = {}, QObject* parent = nullptr);
  ~AppDelegate() override;

  // The one quit path. Answers true when the application quits (the engine, when the setting
  // says so, is then stopped by the view model as the event loop ends), false when the quit was
  // cancelled. A request while another is pending joins it and answers false.
  QCoro::Task<bool> requestQuit();
  // requestQuit for menu actions and signals: starts it and returns at once.
  void startQuit();
  // Whether a quit was confirmed; until then closing the main window hides it.
  bool isTerminationConfirmed() const { return terminationConfirmed_; }

  // The main window's fixed identity.
  static constexpr char kMainWindowName[] = "ondara.mainWindow";
  static constexpr char kMainWindowTitle[] = "Ondara";

  // Configures `window` as the main window once (name, title, minimum 1200 × 800, closing
  // hides it until a quit is confirmed); a window already configured is left as it is.
  void configureMainWindow(QWidget& window);
  // A reopen (the tray, a later launch): a fresh budget of 20 reveal attempts.
  void handleReopen() { revealMainWindow(); }
  // Starts the bounded reveal loop: up to 20 attempts 0.1 s apart until one finds the window.
  void revealMainWindow();
  // One attempt: the top-level window named "ondara.mainWindow" (else the first window titled
  // "Ondara") is configured and brought to the front now and again 0.25 s later; other windows
  // carrying the name are hidden. False when there is no such window.
  bool tryRevealMainWindow();
  int pendingWindowRevealAttempts() const { return pendingWindowRevealAttempts_; }
  QWidget* configuredWindow() const { return configuredWindow_; }
  // Routes SIGTERM and SIGINT to startQuit (a self-pipe read on the main thread).
  void installSignalHandlers();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attemptWindowReveal();
  void bringMainWindowToFront(QPointer<QWidget> window, const QList<QPointer<QWidget>>& duplicates);

  ResidentAppController& controller_;
  core::UserDefaults& defaults_;
  std::function<void()> quit_;
  bool terminationConfirmed_ = false;
  bool quitPending_ = false;
  QPointer<QWidget> configuredWindow_;
  int pendingWindowRevealAttempts_ = 0;
  core::UniqueFd signalReadEnd_;
  core::UniqueFd signalWriteEnd_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
};

}  // namespace ondara::app
