// The top bar over the real engine: a claimed loopback port, the state in temporary folders.
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/top_bar.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;

TEST(TopBarEngine, ThePillShowsTheRunningEngineAndItsPort) {
  // Declared first and so destroyed last: the controller and the bar built on its parts go before
  // it.
  test::ShellRuntime runtime;
  ResidentAppController controller(runtime.realEngineParts());
  WorkspaceTopBar bar(controller.viewModel(), runtime.defaults(), {});
  auto& menu = bar.accessoryBar().statusMenu();
  EXPECT_EQ(menu.statusText(), localizedString(QStringLiteral("startup.status.pill.stopped")));

  runTask(controller.runStartupIfNeeded());
  test::ShellRuntime::waitUntilEngineRuns(controller);
  // Registered before the first ASSERT, which returns from the test at once on failure; the
  // launched engine is still ended then.
  runtime.killLaunchedEngineAtEnd(controller);
  const auto& state = controller.viewModel().state();
  // The port and the menu texts below mean nothing unless the engine runs, so the test stops here
  // and prints the engine's error.
  ASSERT_EQ(state.phase, core::SidecarPhase::running)
      << state.errorMessage.value_or("").toStdString();
  ASSERT_GT(state.baseURL.port(), 0);
  EXPECT_EQ(menu.statusText(), localizedString(QStringLiteral("startup.status.pill.running")));
  EXPECT_EQ(menu.portText(), QLatin1Char(':') + QString::number(state.baseURL.port()));
  // The popover is presented before its button and version are read.
  menu.setPresented(true);
  EXPECT_EQ(menu.popover()->controlButton().text(),
            localizedString(QStringLiteral("local_engine.action.restart")));
  EXPECT_FALSE(menu.popover()->versionText().isEmpty());
}

}  // namespace
}  // namespace ondara::app
