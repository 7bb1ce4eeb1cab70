// The history workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): a row's export menu stays open and the page
// keeps its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QToolButton>

#include "app/history/history_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(HistoryUpdateStreamTest, ARowsExportMenuAndTheControlsLiveThroughAStreamOfUpdates) {
  test::UpdateWindow window;
  core::TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("t1");
  entry.text = QStringLiteral("The harbour lights glow.");
  entry.createdAt = QStringLiteral("2026-12-30T09:30:00Z");
  core::TranscriptionHistoryPage transcriptions;
  transcriptions.entries = {entry};
  transcriptions.total = 1;
  window.fixture().fake().transcriptionHistoryScript.always(transcriptions);
  auto* history = window.open<HistoryWorkspaceView>(ProductShellModule::history);
  ASSERT_NE(history, nullptr);
  auto* section =
      history->findChild<QAbstractButton*>(QStringLiteral("history.section.Transcribe"));
  ASSERT_TRUE(section);
  section->click();
  QWidget* row = nullptr;
  ASSERT_TRUE(window.fixture().settle([&] {
    row = history->findChild<QWidget*>(QStringLiteral("history.row.t1"));
    return row && row->isVisible();
  }));
  auto* exportButton = row->findChild<QToolButton*>(QStringLiteral("history.action.export"));
  ASSERT_TRUE(exportButton && exportButton->menu());
  QPointer<QMenu> menu = exportButton->menu();
  ASSERT_TRUE(window.popUp(*menu, *exportButton));
  test::expectKeptThroughAStream(window.viewModel(), menu, {history});
  if (menu) menu->close();
}

}  // namespace
}  // namespace ondara::app
