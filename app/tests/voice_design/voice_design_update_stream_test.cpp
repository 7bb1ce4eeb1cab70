// The voice design screen in the application's window through a stream of view-model changes
// (a model download and a speech generation running): its language menu stays open and its
// controls stay the same objects.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class VoiceDesignUpdateStream : public testing::Test {
 protected:
  VoiceDesignUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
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

TEST_F(VoiceDesignUpdateStream, KeepsItsMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::voiceDesign);
  shell_.commitModuleSelection();
  VoiceDesignWorkspaceView* page = nullptr;
  SymbolButton* opener = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<VoiceDesignWorkspaceView*>();
    if (page == nullptr || !page->isVisible()) return false;
    for (auto* button : page->findChildren<SymbolButton*>(QStringLiteral("designLanguageMenu"))) {
      if (button->isVisible()) opener = button;
    }
    return opener != nullptr;
  }));
  fixture_.spin();
  opener->click();
  QPointer<QMenu> menu;
  ASSERT_TRUE(fixture_.settle([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible();
  }));
  const std::vector<test::Control> before = test::controlsOf(*page);
  // The menu's rows too: one rebuilt under the pointer loses the row being chosen.
  const QList<QAction*> rowsBefore = menu->actions();
  std::vector<QPointer<QAction>> rows(rowsBefore.begin(), rowsBefore.end());
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(before.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  for (const QPointer<QAction>& row : rows) {
    EXPECT_TRUE(row && menu->actions().contains(row.data())) << "a row of the menu was replaced";
  }
  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  menu->hide();
}

}  // namespace
}  // namespace ondara::app
