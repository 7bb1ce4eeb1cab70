// The voices page in the application's window through a stream of view-model changes (a model
// download and a speech generation running): its sort menu stays open and its controls, the
// cards' among them, stay the same objects.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "app/content_view/content_view.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::VoiceSourceType;
using core::test::FakeSidecar;

QList<core::VoiceAsset> libraryVoices() {
  core::VoiceAsset designed = core::test::managedVoice(
      QStringLiteral("designed-1"), VoiceSourceType::designed, QStringLiteral("English"));
  designed.displayName = QStringLiteral("Aurora");
  designed.styleTags = {QStringLiteral("Warm")};
  core::VoiceAsset cloned = core::test::managedVoice(
      QStringLiteral("clone-1"), VoiceSourceType::cloned, QStringLiteral("English"));
  cloned.displayName = QStringLiteral("Ben");
  return {designed, cloned};
}

class VoiceLibraryUpdateStream : public testing::Test {
 protected:
  VoiceLibraryUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    fixture_.fake().voicesScript.always(libraryVoices());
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

TEST_F(VoiceLibraryUpdateStream, KeepsItsMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::voices);
  shell_.commitModuleSelection();
  VoicesWorkspaceView* page = nullptr;
  QToolButton* sort = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    for (auto* found : view_->findChildren<VoicesWorkspaceView*>()) {
      if (!found->inputs().embeddedInOverlay && found->isVisible()) page = found;
    }
    if (page == nullptr || page->card(QStringLiteral("clone-1")) == nullptr) return false;
    for (auto* button : page->findChildren<QToolButton*>(QStringLiteral("sortMenu"))) {
      if (button->isVisible()) sort = button;
    }
    return sort != nullptr;
  }));
  fixture_.spin();
  // The menu the button's press opens, without the press's own event loop.
  QPointer<QMenu> menu = sort->menu();
  ASSERT_FALSE(menu.isNull());
  menu->popup(sort->mapToGlobal(QPoint(0, sort->height())));
  ASSERT_TRUE(fixture_.settle([&] { return menu && menu->isVisible(); }));
  const std::vector<test::Control> before = test::controlsOf(*page);
  // The menu's rows too: one rebuilt under the pointer loses the row being chosen.
  const QList<QAction*> rowsBefore = menu->actions();
  std::vector<QPointer<QAction>> rows(rowsBefore.begin(), rowsBefore.end());
  ASSERT_FALSE(rows.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_NE(page->card(QStringLiteral("clone-1")), nullptr);
  for (const QPointer<QAction>& row : rows) {
    EXPECT_TRUE(row && menu->actions().contains(row.data())) << "a row of the menu was replaced";
  }
  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  menu->hide();
}

}  // namespace
}  // namespace ondara::app
