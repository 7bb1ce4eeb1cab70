// The speech workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): a script block's speaker menu stays open
// and the workspace and its inspector keep every control.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPushButton>

#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/workspaces/workspaces.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(SpeechUpdateStreamTest, TheSpeakerMenuStaysOpenAndTheControlsStayThroughTheStream) {
  test::UpdateWindow window;
  auto* screen = window.open<SpeechWorkspaceScreen>(ProductShellModule::speech);
  ASSERT_NE(screen, nullptr);
  auto& vm = window.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  screen->selectSpeechMode(SpeechMode::script);
  vm.setSpeechScriptBlockText(vm.state().speechScriptBlocks.first().id,
                              QStringLiteral("Hello there, and welcome."));
  vm.addSpeechScriptBlock(std::nullopt);
  QPushButton* speaker = nullptr;
  ASSERT_TRUE(window.fixture().settle([&] {
    speaker = test::UpdateWindow::shownChild<QPushButton>(
        *screen, QStringLiteral("speechScriptSpeakerMenu"));
    return speaker != nullptr;
  }));
  QWidget* page = screen->parentWidget();
  ASSERT_NE(page, nullptr);
  auto* inspector = window.view().findChild<InspectorView*>();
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
  ASSERT_TRUE(window.fixture().settle(
      [&] { return inspector->findChild<QWidget*>(QStringLiteral("queuePlayback")) != nullptr; }));
  QPointer<QMenu> menu = speaker->menu();
  ASSERT_FALSE(menu.isNull());
  ASSERT_TRUE(window.popUp(*menu, *speaker));
  test::expectKeptThroughAStream(vm, menu, {page, inspector});
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
