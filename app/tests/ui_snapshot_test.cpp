// Pictures of the interface for the screenshot script, and the check that they show something.
// The tray menu is popped directly (a plain X server has no tray host) over a runtime controller
// whose scripted engine runs with known activity. With ONDARA_SNAPSHOT_DIR set the pictures are
// written there; with ONDARA_SNAPSHOT_SCREEN set (under a real X server) the whole screen is
// grabbed to that file.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "app/ContentView/content_view.hpp"
#include "app/ResidentMenuInformation/resident_menu.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/workspaces/app_info_controllers.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

// True when the picture holds more than one colour.
bool showsSomething(const QImage& image) {
  // A null image has no pixel to read, so a grab that produced nothing counts as showing nothing.
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  // Steps of two read about a quarter of the pixels: in a 4x4 picture only (0,0), (2,0), (0,2) and
  // (2,2). A difference counts only where both coordinates are even.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

// Saves `picture` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set.
void keep(const QImage& picture, const QString& name) {
  const QString folder = qEnvironmentVariable("ONDARA_SNAPSHOT_DIR");
  if (folder.isEmpty()) return;
  // A failed ASSERT here returns from this helper alone; the test is marked failed but its body
  // goes on. The callers have keep as their last step, so nothing runs on a missing picture.
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(picture.save(folder + QLatin1Char('/') + name));
}

TEST(UiSnapshot, TheTrayMenuRendersItsRowsAndCommands) {
  test::UiFixture fixture;
  ResidentAppControllerParts parts;
  parts.sidecar = fixture.fakePointer();
  parts.environment = fixture.environment();
  parts.monitorClock = &fixture.clock();
  ResidentAppController controller(std::move(parts));
  AboutOndaraController about;
  ResidentMenuView view(controller, {}, fixture.defaults(), &about);
  // Scripted before the start below, which has to find its answer ready; waitFor then runs the
  // event loop until the start has finished.
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  QCoro::waitFor(controller.viewModel().startSidecar());
  controller.setActivity(ServiceActivity{2, 1, 0, 1});

  // popup returns at once, where exec would block the test until the menu closed. The spin after
  // it lets the menu's pending events run before the grab.
  view.menu().popup(QPoint(40, 40));
  fixture.spin();
  const QImage picture = view.menu().grab().toImage();
  view.menu().hide();
  // The colour check alone would pass with a single row of text, so the height also has to show
  // that the menu has several rows.
  EXPECT_GT(picture.height(), 150);
  EXPECT_TRUE(showsSomething(picture));
  keep(picture, QStringLiteral("tray_menu.png"));
}

TEST(UiSnapshot, TheWorkbenchRendersOverARunningEngine) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  ContentViewParts parts;
  parts.viewModel = &fixture.viewModel();
  parts.shellState = &shell;
  // The lambda holds the fixture by reference. The view is declared after everything it points to,
  // so it is destroyed first.
  parts.runStartupIfNeeded = [&] { return fixture.viewModel().startSidecar(); };
  parts.clock = &fixture.clock();
  parts.launchedInBackground = true;
  parts.actions = ViewModelActions::standIns(fixture.viewModel());
  parts.aboutController = &about;
  parts.updateController = &updates;
  ContentView view(std::move(parts));
  view.resize(1280, 840);
  view.show();
  // Waits for the welcome to go, so that the picture shows the workbench behind it.
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));
  // The phase passed along with the error is running, so the picture pairs an error message with a
  // working engine.
  fixture.viewModel().applyError(
      core::SidecarUserError(QStringLiteral("engine_busy"),
                             QStringLiteral("The vezuv evezir is busy with another job."),
                             QStringLiteral("Wait for it to finish, then try again."),
                             QStringLiteral("req-1")),
      core::SidecarPhase::running);
  fixture.spin();
  const QImage picture = view.grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  keep(picture, QStringLiteral("workbench.png"));
}

TEST(UiSnapshot, TheAlertSheetShowsATextAIFailure) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  shell.setLastErrorPresentationID(QStringLiteral("req-text-ai"));
  shell.presentTextAIErrorAlertIfNeeded(
      QStringLiteral("llm_provider_timeout"),
      QStringLiteral("The Text AI provider did not answer within 60 seconds."),
      QStringLiteral("Check the provider in Settings > Text AI, then try again."));
  // Stops the test before the dereference below, which is undefined on an empty optional.
  ASSERT_TRUE(shell.activeAlert().has_value());
  OndaraAppAlertSheet sheet(*shell.activeAlert(), {}, {});
  // Compared through the text lookup, so the check does not depend on the wording.
  EXPECT_EQ(sheet.primaryActionText(), localizedString("alert.action.open_text_ai_settings"));
  sheet.show();
  fixture.spin();
  const QImage picture = sheet.grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  keep(picture, QStringLiteral("alert_sheet.png"));
}

TEST(UiSnapshot, TheScreenShowsSomething) {
  const QString path = qEnvironmentVariable("ONDARA_SNAPSHOT_SCREEN");
  if (path.isEmpty()) GTEST_SKIP() << "no screen to grab";
  QScreen* screen = QGuiApplication::primaryScreen();
  // Qt gives a null primary screen when there is none.
  ASSERT_NE(screen, nullptr);
  // Window id 0 stands for the whole screen.
  const QImage picture = screen->grabWindow(0).toImage();
  EXPECT_TRUE(showsSomething(picture));
  // Saved after a non-fatal check, so a blank screen still leaves its picture. The path is used as
  // given: its folder must exist and its suffix picks the image format.
  ASSERT_TRUE(picture.save(path));
}

}  // namespace
}  // namespace ondara::app
