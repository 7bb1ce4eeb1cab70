// The history workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): a row's export menu stays open and the page
// keeps its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QToolButton>

#include "app/content_view/content_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

TEST(HistoryUpdateStreamTest, ARowsExportMenuAndTheControlsLiveThroughAStreamOfUpdates) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  core::TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("t1");
  entry.text = QStringLiteral("The harbour lights glow.");
  entry.createdAt = QStringLiteral("2026-12-30T09:30:00Z");
  core::TranscriptionHistoryPage page;
  page.entries = {entry};
  page.total = 1;
  fixture.fake().transcriptionHistoryScript.always(page);
  ContentView view(test::scriptedWorkbenchParts(fixture, shell, about, updates));
  view.resize(1280, 840);
  view.show();
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));

  shell.setSelectedModule(ProductShellModule::history);
  shell.commitModuleSelection();
  HistoryWorkspaceView* history = nullptr;
  ASSERT_TRUE(fixture.settle([&] {
    history = view.findChild<HistoryWorkspaceView*>();
    return history && history->isVisible();
  }));
  auto* section =
      history->findChild<QAbstractButton*>(QStringLiteral("history.section.Transcribe"));
  ASSERT_TRUE(section);
  section->click();
  QWidget* row = nullptr;
  ASSERT_TRUE(fixture.settle([&] {
    row = history->findChild<QWidget*>(QStringLiteral("history.row.t1"));
    return row && row->isVisible();
  }));
  auto* exportButton = row->findChild<QToolButton*>(QStringLiteral("history.action.export"));
  ASSERT_TRUE(exportButton && exportButton->menu());
  QPointer<QMenu> menu = exportButton->menu();
  // The menu the button opens, without the button's own modal loop.
  menu->popup(exportButton->mapToGlobal(exportButton->rect().bottomLeft()));
  ASSERT_TRUE(fixture.settle([&] { return menu->isVisible(); }));

  const std::vector<test::Control> before = test::controlsOf(*history);
  ASSERT_FALSE(before.empty());
  test::UpdateStream stream(fixture.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  const QStringList lost = test::lostControls(before, *history);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  menu->close();
}

}  // namespace
}  // namespace ondara::app
