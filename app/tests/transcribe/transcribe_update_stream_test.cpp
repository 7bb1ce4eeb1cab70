// The transcription workspace in the application's window through a stream of view-model changes
// (a model download and a speech generation running): its language menu stays open and its
// controls stay the same objects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/transcribe/model_card.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class TranscribeUpdateStream : public testing::Test {
 protected:
  TranscribeUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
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

TEST_F(TranscribeUpdateStream, KeepsItsLanguageMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::transcribe);
  shell_.commitModuleSelection();
  TranscribeWorkspaceView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<TranscribeWorkspaceView*>();
    return page != nullptr && page->isVisible() && page->languageChooser()->isVisible() &&
           !page->languageChooser()->languageMenu()->isEmpty();
  }));
  fixture_.spin();
  TranscriptionLanguageChooser& chooser = *page->languageChooser();
  // The button's own press runs the menu modally; the same menu is opened where it drops down.
  QPointer<QMenu> menu = chooser.languageMenu();
  menu->popup(chooser.mapToGlobal(QPoint(0, chooser.height())));
  ASSERT_TRUE(fixture_.settle([&] { return menu->isVisible(); }));
  const QList<QAction*> entries = menu->actions();
  const std::vector<test::Control> before = test::controlsOf(*page);
  ASSERT_FALSE(before.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->actions(), entries);
  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  menu->hide();
}

}  // namespace
}  // namespace ondara::app
