// The window's top bar and the jobs overlay opened from it, shown with a menu open through a
// stream of view-model changes (a model download and a speech generation running): the menu
// stays open and the screen keeps its controls.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QToolButton>

#include "app/ui_kit/jobs_overlay.hpp"
#include "support/update_stream.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

// The window with the download and the generation already running, so the stream changes
// their values and never the list of jobs.
bool showRunningJobs(test::UpdateWindow& window) {
  if (!window.show()) return false;
  test::UpdateStream(window.viewModel()).run(std::chrono::milliseconds(400));
  window.fixture().spin();
  return true;
}

// The top bar and sidebar with the engine's status menu open.
TEST(KitUpdateStream, TheTopBarKeepsItsEngineMenuAndControls) {
  test::UpdateWindow window;
  ASSERT_TRUE(showRunningJobs(window));
  auto* workbench = window.view().findChild<QWidget*>(QStringLiteral("Workbench"));
  ASSERT_NE(workbench, nullptr);
  window.expectEngineMenuKept({workbench});
}

// The jobs overlay opened from the top bar, with its menu of job kinds open.
TEST(KitUpdateStream, TheJobsOverlayKeepsItsKindMenuAndRows) {
  test::UpdateWindow window;
  ASSERT_TRUE(showRunningJobs(window));
  auto* jobs = window.view().findChild<QAbstractButton*>(QStringLiteral("topBar.jobs"));
  ASSERT_NE(jobs, nullptr);
  jobs->click();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(window.fixture().settle([&] {
    for (auto* dialog : window.view().findChildren<QDialog*>()) {
      if (dialog->isVisible() && dialog->findChild<JobsAndProgressOverlay*>()) sheet = dialog;
    }
    return sheet != nullptr;
  }));
  auto* overlay = sheet->findChild<JobsAndProgressOverlay*>();
  ASSERT_GE(overlay->allRows().size(), 2);
  auto* kinds = overlay->findChild<QToolButton*>(QStringLiteral("jobs.kindMenu"));
  ASSERT_NE(kinds, nullptr);
  ASSERT_NE(kinds->menu(), nullptr);
  ASSERT_TRUE(window.popUp(*kinds->menu(), *kinds));
  test::expectKeptThroughAStream(window.viewModel(), kinds->menu(), {sheet});
  kinds->menu()->hide();
}

}  // namespace
}  // namespace ondara::app
