// The history workspace in the application's window: its first visit loads nothing and a return
// to it reloads its section; through playback of a row's source (start,
// pause, stop) and a stream of view-model changes (a model download and a speech generation
// running): a row's export menu stays open, the row's control shows the player in place and the
// page keeps its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/history/history_workspace_view.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/update_window.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

TEST(HistoryUpdateStreamTest, ARowsExportMenuAndTheControlsLiveThroughAStreamOfUpdates) {
  test::UpdateWindow window;
  core::TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("t1");
  entry.text = QStringLiteral("The harbour lights glow.");
  entry.createdAt = QStringLiteral("2026-12-30T09:30:00Z");
  QTemporaryDir media;
  ASSERT_TRUE(media.isValid());
  const QString source = media.filePath(QStringLiteral("harbour.wav"));
  core::test::writeToneWav(source, 2.0, 8000);
  entry.sourceDisplayName = QStringLiteral("harbour.wav");
  entry.sourceInputMediaType = QStringLiteral("audio/wav");
  entry.sourceMediaPath = source;
  entry.sourceMediaURL = QUrl::fromLocalFile(source);
  entry.isSourceAvailable = true;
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
  const QList<QAction*> actions = menu->actions();
  ASSERT_FALSE(actions.isEmpty());

  // Playing, pausing and stopping the row's source changes its control's symbol, not the row.
  const QPointer<QWidget> shownRow(row);
  QPointer<QAbstractButton> play =
      row->findChild<QAbstractButton*>(QStringLiteral("history.row.play"));
  ASSERT_TRUE(play);
  ASSERT_EQ(play->property("symbol").toString(), QStringLiteral("play.circle.fill"));
  const int builds = history->rowBuildCount();
  auto& player = core::viewModelPart<core::PlaybackWorkspaceModel>(window.viewModel());
  // The same control through every step: a rebuilt row would take an open menu with it.
  const auto symbolBecomes = [&](const QString& symbol) {
    return window.fixture().settle(
        [&] { return play && play->property("symbol").toString() == symbol; });
  };
  play->click();
  ASSERT_TRUE(symbolBecomes(QStringLiteral("pause.circle.fill"))) << "the control was replaced";
  player.pausePlayback();
  ASSERT_TRUE(symbolBecomes(QStringLiteral("play.circle.fill"))) << "the control was replaced";
  play->click();
  ASSERT_TRUE(symbolBecomes(QStringLiteral("pause.circle.fill"))) << "the control was replaced";
  player.stopPlayback();
  ASSERT_TRUE(symbolBecomes(QStringLiteral("play.circle.fill"))) << "the control was replaced";
  EXPECT_EQ(history->rowBuildCount(), builds);
  EXPECT_TRUE(shownRow);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->actions(), actions);

  test::expectKeptThroughAStream(window.viewModel(), menu, {history});
  if (menu) menu->close();
}

TEST(HistoryUpdateStreamTest, TheFirstVisitLoadsNothingAndAReturnReloads) {
  test::UpdateWindow window;
  auto& fake = window.fixture().fake();
  auto* history = window.open<HistoryWorkspaceView>(ProductShellModule::history);
  ASSERT_NE(history, nullptr);
  // Nothing to wait for: a page load the first visit started would have been sent by now.
  QTest::qWait(200);
  EXPECT_TRUE(fake.speechOffsetRequests.isEmpty());
  EXPECT_TRUE(fake.transcriptionOffsetRequests.isEmpty());

  window.shell().setSelectedModule(ProductShellModule::speech);
  window.shell().commitModuleSelection();
  ASSERT_TRUE(window.fixture().settle([&] { return !history->isActive(); }));
  window.shell().setSelectedModule(ProductShellModule::history);
  window.shell().commitModuleSelection();
  ASSERT_TRUE(window.fixture().settle([&] { return fake.speechOffsetRequests.size() == 1; }));
  EXPECT_EQ(fake.speechOffsetRequests.first(), std::make_pair(qint64(20), qint64(0)));
  EXPECT_TRUE(fake.transcriptionOffsetRequests.isEmpty());
}

}  // namespace
}  // namespace ondara::app
