// The desktop application's entry point: one instance per user, the tray menu, the engine's
// start-up and the main window.
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <memory>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/app_delegate.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/lifecycle/resident_menu.hpp"
#include "app/ui_kit/qt_translations.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/settings/settings.hpp"

namespace {

using namespace ondara::app;

QString instanceName() { return QStringLiteral("ondara-app-%1").arg(getuid()); }

// Asks a running instance to reveal its window; true when one answered.
bool revealRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(instanceName());
  if (!socket.waitForConnected(500)) return false;
  socket.write("reveal\n");
  socket.waitForBytesWritten(500);
  return true;
}

// Listens for later launches, which ask this instance to reveal its window.
std::unique_ptr<QLocalServer> listenForLaterLaunches(std::function<void()> reveal) {
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A server left by a crashed instance would refuse the name.
  QLocalServer::removeServer(instanceName());
  server->listen(instanceName());
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                   [server = server.get(), reveal = std::move(reveal)] {
                     while (QLocalSocket* socket = server->nextPendingConnection()) {
                       QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                        &QObject::deleteLater);
                       reveal();
                     }
                   });
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ondara"));
  QApplication::setApplicationVersion(QStringLiteral(ONDARA_APP_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);
  // Every later read of a setting (the language for the font, the look) sees its default.
  ondara::core::OndaraSettings::registerDefaults();
  installUiFont();
  if (revealRunningInstance()) return 0;
  installApplicationLook();
  const QtTranslations qtTexts;
  AppLaunchContext::setLaunchedInBackground(
      QApplication::arguments().contains(QStringLiteral("--background")));

  auto& runtime = ResidentAppController::shared();
  // The workbench window; the delegate gives it its name, title and minimum size.
  QMainWindow window;
  window.setWindowTitle(QLatin1String(AppDelegate::kMainWindowTitle));
  window.setCentralWidget(new ContentView(runtime, &window));
  window.resize(1280, 860);

  AppDelegate delegate(runtime);
  delegate.configureMainWindow(window);
  delegate.installSignalHandlers();
  auto openMainWindow = [&] { delegate.handleReopen(); };
  const auto server = listenForLaterLaunches(openMainWindow);
  ResidentMenuInformation residentMenu(runtime, {openMainWindow, [&] { delegate.startQuit(); }});
  // Ctrl+Q in the window is the menu's own quit item.
  window.addAction(&residentMenu.menuView().quitAction());

  runtime.startRuntime();
  openMainWindow();
  return app.exec();
}
