// The voice conversion workspace in the application's window through a stream of view-model
// changes (a model download and a speech generation running): with the engine menu open over it
// (the screen has no menu of its own), the menu stays open and the screen's controls stay the
// same objects.
#include <gtest/gtest.h>

#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class VoiceSwapUpdateStream : public testing::Test {
 protected:
  VoiceSwapUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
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

TEST_F(VoiceSwapUpdateStream, KeepsTheMenuOverItOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::voiceSwap);
  shell_.commitModuleSelection();
  VoiceSwapWorkspaceView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<VoiceSwapWorkspaceView*>();
    return page != nullptr && page->isVisible() && page->control(QStringLiteral("convert"));
  }));
  fixture_.spin();
  auto* engine = view_->findChild<LocalEngineStatusMenu*>();
  ASSERT_NE(engine, nullptr);
  engine->click();
  ASSERT_TRUE(fixture_.settle([&] { return engine->isPresented(); }));
  QPointer<QWidget> popover = engine->popover();
  ASSERT_TRUE(fixture_.settle([&] { return popover && popover->isVisible(); }));
  const std::vector<test::Control> before = test::controlsOf(*page);
  ASSERT_FALSE(before.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(popover.isNull());
  EXPECT_TRUE(popover->isVisible());
  EXPECT_TRUE(engine->isPresented());
  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  engine->setPresented(false);
}

}  // namespace
}  // namespace ondara::app
