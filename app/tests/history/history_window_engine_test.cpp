// The history screen in the application's window over the real engine: two speech results made
// in the speech workspace, History opened from the sidebar, the list and the grid, the delete
// confirmation of one row, the audit centre of a row's request with its entry expanded, and the
// artifact sheet of a row showing its record. Pictures go to ONDARA_SNAPSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/artifact_sheet.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;
using namespace std::chrono_literals;

// Drives the running application window from typed text to the history screen's sheets, checking
// widgets, view state and rendered pixels on the way. The fixture prepares and starts the engine,
// then speak() makes one result per call through the speech workspace, and the test needs two of
// them before it opens History. One entry's ID is then carried through the delete confirmation,
// the audit centre and the artifact sheet, each closed before the next is opened.
class HistoryWindowEngineTest : public ::testing::Test {
 protected:
  // The snapshot has to be in place before the window starts. A failed start is fatal here, and
  // gtest then skips the test body.
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    ASSERT_TRUE(window_.start());
  }

  // Sends the text as a user would and returns once the generation has ended. The queue size is
  // read before the key press so that growth can be told from older items. A fatal failure leaves
  // only this function, so callers check HasFatalFailure() before going on.
  void speak(const QString& text) {
    auto& vm = window_.viewModel();
    const auto before = vm.state().speechGenerationQueue.size();
    window_.typeAndPressControlReturn(text);
    ASSERT_TRUE(spinUntil(
        [&] {
          // All three conditions are needed: an idle worker alone would also be true before the
          // new request is taken up. With one item queued before the call, the size has to reach 2
          // and both running flags have to be false.
          return vm.state().speechGenerationQueue.size() > before &&
                 !vm.isSpeechGenerationQueueWorkerRunning() && !vm.state().isGenerating;
        },
        60s))
        << vm.state().errorMessage.value_or("").toStdString();
  }

  // Delivers a real press and release at the button's centre, so its mouse handling runs, which
  // click() would bypass.
  static void press(QAbstractButton& button) {
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
  }

  test::SpeechEngineWindow window_;
};

TEST_F(HistoryWindowEngineTest, TheSidebarOpensHistoryWithItsSheets) {
  speak(QStringLiteral("The harbour lights glow."));
  if (HasFatalFailure()) return;
  speak(QStringLiteral("The boats rest at anchor."));
  if (HasFatalFailure()) return;

  auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                           rawValue(ProductShellModule::history));
  ASSERT_TRUE(entry);
  press(*entry);
  HistoryWorkspaceView* view = nullptr;
  // The view is searched for again on each pass because it may not exist yet when the sidebar
  // entry is pressed. Waiting for two entries means both spoken results are listed before anything
  // is read from the view.
  ASSERT_TRUE(spinUntil(
      [&] {
        view = window_.root().findChild<HistoryWorkspaceView*>();
        return view && view->isVisible() && view->shownEntryIDs().size() == 2;
      },
      30s));
  // The live playback of the last result ends first, so every picture shows the same player.
  auto& playback =
      core::viewModelPart<core::AppViewModelBase>(window_.viewModel()).playbackSession();
  ASSERT_TRUE(spinUntil([&] { return !playback.playbackState().isPlaying(); }, 30s));
  QApplication::processEvents();
  window_.keep(window_.root(), QStringLiteral("history.png"));
  // The chosen section and layout stand on the accent; the others do not.
  const auto onAccent = [&](const char* name) {
    // Samples one pixel 4 in from the left edge at mid height and compares it with the current
    // theme's accent. Each channel may differ by up to 47, so an accent red of 100 accepts 53 to
    // 147. A button that is not found counts as not on the accent.
    auto* button = view->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button) return false;
    const QColor shown = button->grab().toImage().pixelColor(4, button->height() / 2);
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    return std::abs(shown.red() - accent.red()) < 48 &&
           std::abs(shown.green() - accent.green()) < 48 &&
           std::abs(shown.blue() - accent.blue()) < 48;
  };
  EXPECT_TRUE(onAccent("history.section.Speech"));
  EXPECT_FALSE(onAccent("history.section.Transcribe"));
  EXPECT_TRUE(onAccent("history.layout.list"));
  EXPECT_FALSE(onAccent("history.layout.grid"));

  view->findChild<QAbstractButton*>(QStringLiteral("history.layout.grid"))->click();
  EXPECT_EQ(view->layoutMode(), HistoryLayoutMode::grid);
  QApplication::processEvents();
  EXPECT_TRUE(onAccent("history.layout.grid"));
  EXPECT_FALSE(onAccent("history.layout.list"));
  // This ID picks the row for all later steps; widgets are found by it again at each stage, as the
  // switch between grid and list may replace them.
  const QString firstID = view->shownEntryIDs().first();
  EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("history.card.") + firstID));
  QApplication::processEvents();
  window_.keep(window_.root(), QStringLiteral("history_grid.png"));
  view->findChild<QAbstractButton*>(QStringLiteral("history.layout.list"))->click();

  // Deleting one row asks first.
  view->findChild<QAbstractButton*>(QStringLiteral("history.select"))->click();
  QWidget* row = view->findChild<QWidget*>(QStringLiteral("history.row.") + firstID);
  ASSERT_TRUE(row);
  // While selecting, a click on the row's play control selects the row, as the next check shows.
  row->findChild<QAbstractButton*>(QStringLiteral("history.row.play"))->click();
  EXPECT_TRUE(view->selectedIDs().contains(firstID));
  view->findChild<QAbstractButton*>(QStringLiteral("history.delete"))->click();
  QDialog* confirmation = view->confirmationSheet();
  ASSERT_TRUE(confirmation);
  // The speech workspace still shows the result of one of them.
  const bool clears = window_.viewModel().deletingSpeechHistoryClearsWorkspace({firstID});
  // Which wording applies depends on whether the speech workspace still holds this result, so the
  // expectation is taken from the view model: true expects the delete-and-clear title, false the
  // plain delete title.
  EXPECT_EQ(view->pendingConfirmation()->clearsSpeechWorkspace, clears);
  EXPECT_EQ(confirmation->findChild<QLabel*>(QStringLiteral("history.confirmation.title"))->text(),
            localizedString(clears ? QStringLiteral("history.confirm.delete_and_clear.speech")
                                   : QStringLiteral("history.confirm.delete_selected")));
  QApplication::processEvents();
  window_.keep(*confirmation, QStringLiteral("history_confirm.png"));
  // Cancelling must drop the pending confirmation but keep the selection. It also leaves the entry
  // in place, which the audit and artifact steps below need.
  confirmation->findChild<QAbstractButton*>(QStringLiteral("history.confirmation.cancel"))->click();
  EXPECT_FALSE(view->pendingConfirmation());
  EXPECT_TRUE(view->selectedIDs().contains(firstID));
  view->findChild<QAbstractButton*>(QStringLiteral("history.select"))->click();

  // The audit centre of a row's request, its entry expanded.
  row = view->findChild<QWidget*>(QStringLiteral("history.row.") + firstID);
  ASSERT_TRUE(row);
  row->findChild<QAbstractButton*>(QStringLiteral("history.action.audit"))->click();
  AuditCenterOverlay* audit = view->auditCenterSheet();
  ASSERT_TRUE(audit);
  // The entries are read only after the audit centre reports that it has started; the list could
  // still be empty before that.
  ASSERT_TRUE(spinUntil([&] { return audit->hasStarted(); }, 30s));
  const auto visible = audit->visibleEntries();
  ASSERT_FALSE(visible.isEmpty());
  QWidget* auditRow =
      audit->findChild<QWidget*>(QStringLiteral("audit_overlay.entry.") + visible.first().id);
  ASSERT_TRUE(auditRow);
  auditRow->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.entry_header"))->click();
  EXPECT_EQ(audit->expandedEntryID(), visible.first().id);
  QApplication::processEvents();
  {
    // The expanded row stands on its own accent surface: inside differs from just outside.
    QWidget* expanded =
        audit->findChild<QWidget*>(QStringLiteral("audit_overlay.entry.") + visible.first().id);
    ASSERT_TRUE(expanded);
    const QImage picture = audit->grab().toImage();
    // The row's top centre is mapped into the overlay's coordinates because the picture is of the
    // whole overlay. A top edge at y 120 gives sample points at 124 inside and 116 outside.
    const QPoint top = expanded->mapTo(audit, QPoint(expanded->width() / 2, 0));
    const QPoint inside = top + QPoint(0, 4);
    const QPoint outside = top - QPoint(0, 4);
    // A row starting at y 3 would put the outer point at -1. Reading a colour there yields an
    // invalid one, which would differ from any real colour and let the comparison pass for the
    // wrong reason.
    ASSERT_TRUE(picture.rect().contains(outside));
    EXPECT_NE(picture.pixelColor(inside), picture.pixelColor(outside));
  }
  test::keepRunPicture(*audit, QStringLiteral("audit_centre.png"));
  // The output card's artifact row, scrolled into view.
  if (auto* artifactRow = audit->findChild<QWidget*>(QStringLiteral("audit_overlay.artifact_row.") +
                                                     visible.first().outputArtifactIDs.value(0))) {
    // This step is optional: without a matching artifact row no picture is taken and nothing
    // fails. For an entry with no outputs, value(0) returns a default value instead of reading
    // past the end.
    if (auto* scroll = audit->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(artifactRow);
    QApplication::processEvents();
    test::keepRunPicture(*audit, QStringLiteral("audit_centre_output.png"));
  }
  audit->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.close"))->click();
  EXPECT_FALSE(view->auditCenterQuery());

  // The artifact sheet of a row, with the record of its audio.
  std::optional<QString> audio;
  // The expected path comes from the view model's own history, matched by ID. If no entry matches,
  // the optional stays empty and the assertion stops the test before it is dereferenced.
  for (const auto& held : window_.viewModel().state().recentSpeechHistory)
    if (held.id == firstID) audio = held.artifact.path;
  ASSERT_TRUE(audio);
  row = view->findChild<QWidget*>(QStringLiteral("history.row.") + firstID);
  row->findChild<QAbstractButton*>(QStringLiteral("history.action.artifact"))->click();
  ArtifactDetailOverlay* detail = view->artifactSheet();
  ASSERT_TRUE(detail);
  // The record has to be loaded before the sheet's contents are compared with the audio path.
  ASSERT_TRUE(test::sheetLoadsRecord(*detail));
  test::expectSheetDescribes(*detail, *audio, test::SheetFile::audio);
  QApplication::processEvents();
  test::keepRunPicture(*detail, QStringLiteral("artifact_detail.png"));
  // Closing the sheet must also clear the view's lookup, just as closing the audit centre cleared
  // its query.
  detail->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.close"))->click();
  EXPECT_FALSE(view->selectedArtifactLookup());
}

}  // namespace
}  // namespace ondara::app
