// The Agent API workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running), its further sections open: the engine menu
// opened over it stays open and the page keeps its controls as the same objects.
#include <gtest/gtest.h>

#include <QPointer>

#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "app/content_view/content_view.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class AgentAPIUpdateStream : public testing::Test {
 protected:
  AgentAPIUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    view_ = std::make_unique<ContentView>(
        test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
  }

  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

TEST_F(AgentAPIUpdateStream, KeepsTheEngineMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::agentAPI);
  shell_.commitModuleSelection();
  AgentAPIStatusView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<AgentAPIStatusView*>();
    return page != nullptr && page->isVisible() &&
           page->findChild<QWidget*>(QStringLiteral("agentAPIConnectionFlow")) != nullptr;
  }));
  fixture_.spin();
  ASSERT_TRUE(page->openSection(QStringLiteral("agent_api.flow.additional")));
  ASSERT_TRUE(page->openSection(QStringLiteral("agent_api.flow.manual")));
  fixture_.spin();
  // The workspace has no menu of its own: the engine menu its user opens from the window's pill.
  auto* engineMenu = view_->findChild<LocalEngineStatusMenu*>();
  ASSERT_NE(engineMenu, nullptr);
  engineMenu->click();
  ASSERT_TRUE(engineMenu->isPresented());
  const QPointer<QWidget> menu(engineMenu->popover());
  ASSERT_TRUE(fixture_.settle([&] { return menu && menu->isVisible(); }));
  const std::vector<test::Control> before = test::controlsOf(*page);
  ASSERT_FALSE(before.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(engineMenu->isPresented());
  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  engineMenu->setPresented(false);
}

}  // namespace
}  // namespace ondara::app
