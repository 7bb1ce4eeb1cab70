// The speech workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): a script block's speaker menu stays open
// and the workspace and its inspector keep every control.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "app/content_view/content_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/shell_state.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/workspaces/workspaces.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

class SpeechUpdateStreamTest : public ::testing::Test {
 protected:
  SpeechUpdateStreamTest() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(
        core::SidecarStartResult::started(core::test::FakeSidecar::health()));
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

TEST_F(SpeechUpdateStreamTest, TheSpeakerMenuStaysOpenAndTheControlsStayThroughTheStream) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::speech);
  shell_.commitModuleSelection();
  SpeechWorkspaceScreen* screen = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    screen = view_->findChild<SpeechWorkspaceScreen*>();
    return screen && screen->isVisible();
  }));
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  screen->selectSpeechMode(SpeechMode::script);
  vm.setSpeechScriptBlockText(vm.state().speechScriptBlocks.first().id,
                              QStringLiteral("Hello there, and welcome."));
  vm.addSpeechScriptBlock(std::nullopt);
  QPushButton* speaker = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    for (auto* button :
         screen->findChildren<QPushButton*>(QStringLiteral("speechScriptSpeakerMenu")))
      if (button->isVisible()) speaker = button;
    return speaker != nullptr;
  }));
  QWidget* page = screen->parentWidget();
  ASSERT_NE(page, nullptr);
  auto* inspector = view_->findChild<InspectorView*>();
  ASSERT_NE(inspector, nullptr);
  // The generation the stream moves is listed already: its row is one of the kept controls.
  core::SidecarDisplayState state = vm.state();
  core::SpeechGenerationQueueItem running;
  running.id = QStringLiteral("stream-generation");
  running.jobID = QStringLiteral("job-stream-speech");
  running.status = core::SpeechGenerationQueueStatus::generating;
  running.request.input = QStringLiteral("A stream of updates while the screen is shown.");
  running.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  running.progress = 0.1;
  running.createdAt = QDateTime::currentDateTimeUtc();
  running.updatedAt = running.createdAt;
  state.speechGenerationQueue = {running};
  vm.setState(std::move(state));
  inspector->setSpeechInspectorTab(InspectorView::SpeechInspectorTab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return inspector->findChild<QWidget*>(QStringLiteral("queuePlayback")) != nullptr; }));
  // The menu as the button opens it, without the button's own blocking loop.
  QPointer<QMenu> menu = speaker->menu();
  ASSERT_FALSE(menu.isNull());
  menu->popup(speaker->mapToGlobal(QPoint(0, speaker->height())));
  ASSERT_TRUE(fixture_.settle([&] { return menu->isVisible(); }));
  const std::vector<test::Control> pageControls = test::controlsOf(*page);
  const std::vector<test::Control> inspectorControls = test::controlsOf(*inspector);

  test::UpdateStream stream(vm);
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  EXPECT_TRUE(menu && menu->isVisible());
  EXPECT_EQ(test::lostControls(pageControls, *page).join(", ").toStdString(), "");
  EXPECT_EQ(test::lostControls(inspectorControls, *inspector).join(", ").toStdString(), "");
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
