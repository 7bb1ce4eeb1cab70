// The window's top bar and the jobs overlay opened from it, shown with a menu open through a
// stream of view-model changes (a model download and a speech generation running): the menu
// stays open and the screen keeps its controls.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QToolButton>

#include "app/content_view/content_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/settings/app_update_controller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/jobs_overlay.hpp"
#include "app/ui_kit/top_bar.hpp"
#include "support/fake_sidecar.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class KitUpdateStream : public testing::Test {
 protected:
  KitUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    view_ = std::make_unique<ContentView>(
        test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
  }

  // The window with the download and the generation already running, so the stream changes
  // their values and never the list of jobs.
  void showRunningJobs() {
    ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
    test::UpdateStream(fixture_.viewModel()).run(std::chrono::milliseconds(400));
    fixture_.spin();
  }

  void expectKeptThroughTheStream(QWidget& screen, const QWidget& openMenu) {
    const auto before = test::controlsOf(screen);
    ASSERT_FALSE(before.empty());
    test::UpdateStream stream(fixture_.viewModel());
    stream.run();
    EXPECT_GT(stream.downloadChanges(), 0);
    EXPECT_GT(stream.generationChanges(), 0);
    EXPECT_TRUE(openMenu.isVisible());
    const QStringList lost = test::lostControls(before, screen);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  }

  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

// The top bar and sidebar with the engine's status menu open.
TEST_F(KitUpdateStream, TheTopBarKeepsItsEngineMenuAndControls) {
  showRunningJobs();
  auto* engine = view_->findChild<LocalEngineStatusMenu*>();
  ASSERT_NE(engine, nullptr);
  engine->click();
  ASSERT_TRUE(engine->isPresented());
  ASSERT_NE(engine->popover(), nullptr);
  ASSERT_TRUE(fixture_.settle([&] { return engine->popover()->isVisible(); }));
  auto* workbench = view_->findChild<QWidget*>(QStringLiteral("Workbench"));
  ASSERT_NE(workbench, nullptr);
  expectKeptThroughTheStream(*workbench, *engine->popover());
  EXPECT_TRUE(engine->isPresented());
  engine->setPresented(false);
}

// The jobs overlay opened from the top bar, with its menu of job kinds open.
TEST_F(KitUpdateStream, TheJobsOverlayKeepsItsKindMenuAndRows) {
  showRunningJobs();
  auto* jobs = view_->findChild<QAbstractButton*>(QStringLiteral("topBar.jobs"));
  ASSERT_NE(jobs, nullptr);
  jobs->click();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    for (auto* dialog : view_->findChildren<QDialog*>()) {
      if (dialog->isVisible() && dialog->findChild<JobsAndProgressOverlay*>()) sheet = dialog;
    }
    return sheet != nullptr;
  }));
  auto* overlay = sheet->findChild<JobsAndProgressOverlay*>();
  ASSERT_GE(overlay->allRows().size(), 2);
  auto* kinds = overlay->findChild<QToolButton*>(QStringLiteral("jobs.kindMenu"));
  ASSERT_NE(kinds, nullptr);
  ASSERT_NE(kinds->menu(), nullptr);
  kinds->menu()->popup(kinds->mapToGlobal(QPoint(0, kinds->height())));
  ASSERT_TRUE(fixture_.settle([&] { return kinds->menu()->isVisible(); }));
  expectKeptThroughTheStream(*sheet, *kinds->menu());
  kinds->menu()->hide();
}

}  // namespace
}  // namespace ondara::app
