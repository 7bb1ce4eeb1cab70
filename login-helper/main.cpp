// OndaraLoginHelper: started at login, it starts the engine when the user asked for that in the
// application's settings, waits for the start to end and exits (0, or 1 for a failed start).
// No arguments, no output; the engine keeps running after the helper is gone.

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/platform/app_folders.hpp"
#include "core/settings/distribution.hpp"
#include "core/settings/settings.hpp"

namespace {

using namespace ondara::core;

QCoro::Task<int> run() {
  OndaraSettings::registerDefaults();
  if (!LoginHelperPreferences::loadForLoginHelper()) co_return 0;
  const QVariant enabled =
      UserDefaults::standard().value(QString::fromLatin1(OndaraSettingKeys::launchSidecarAtLogin));
  if (enabled.typeId() != QMetaType::Bool || !enabled.toBool()) co_return 0;
  auto client = std::make_shared<URLSessionSidecarHTTPClient>();
  SidecarProcessController controller(std::nullopt, std::nullopt, client);
  const SidecarStartResult result = co_await controller.start();
  co_return result.kind() == SidecarStartResult::Kind::failed ? 1 : 0;
}

// Ends the process at once: no static destructor runs beside the engine's detached watcher.
[[noreturn]] void finish(int status) {
  UserDefaults::standard().sync();
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  LoginHelperPreferences::identifyAsLoginHelper();
  // The helper's own defaults file, never the application's.
  UserDefaults::useStandardFile(configFolder() + QStringLiteral("/login-helper/settings.json"));
  QTimer::singleShot(0, &app, [&app] {
    QCoro::connect(run(), &app, [](int status) { finish(status); });
  });
  app.exec();
  finish(0);
}
