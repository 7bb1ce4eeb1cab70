// The Hermes provider sheet over the real engine's catalogue: both model lists filled from the
// engine, a transcription model chosen through the sheet's chooser, Install offered.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScrollArea>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/shell_state.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"
#include "support/speech_engine_window.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(HermesProviderSheetEngine, BothListsFromTheEngineAndATranscriptionModelChosen) {
  test::ShellRuntime runtime;
  runtime.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime.home().file("model-cache"));
  const QString standIns =
      QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
  ASSERT_EQ(QProcess::execute(standIns, {}), 0);
  core::ManualClock clock;
  AboutOndaraController about;
  AppUpdateController updates;
  std::unique_ptr<ResidentAppController> controller;
  std::unique_ptr<ContentView> root;
  test::EngineWindowLaunch launch;
  launch.viewClock = &clock;
  launch.about = &about;
  launch.updates = &updates;
  ASSERT_TRUE(test::launchEngineWindow(runtime, launch, controller, root));
  auto& vm = controller->viewModel();

  const QList<core::TTSModelOption> models = vm.state().models;
  QList<core::ModelLibraryEntry> stt;
  for (const auto& entry : vm.transcriptionModelLibraryEntries()) {
    if (entry.status == core::ModelStatus::available) stt.append(entry);
  }
  ASSERT_FALSE(models.isEmpty());
  ASSERT_FALSE(stt.isEmpty());

  core::HermesProviderInstallDraft draft;
  draft.ttsModelID = models.first().id;
  draft.sttModelID = stt.first().modelID;
  int installs = 0;
  {
    HermesProviderInstallSheet sheet(vm, controller->shellState().modal(), draft, false, models,
                                     stt, {[] {}, [&] { ++installs; }});
    sheet.resize(760, 720);
    sheet.show();
    core::test::spinUntil([&] { return sheet.isVisible(); });
    EXPECT_TRUE(sheet.installButton()->isEnabled());
    EXPECT_FALSE(draft.sttVariantRef.isEmpty());
    // The engine card's chooser lists the engine's whole transcription catalogue; choosing an
    // available entry puts it and its preferred variant into the draft.
    sheet.showTranscriptionModelChooser();
    ASSERT_NE(sheet.transcriptionModelChooser(), nullptr);
    EXPECT_EQ(sheet.transcriptionModelChooser()->inputs().models,
              vm.transcriptionModelLibraryEntries());
    const core::ModelLibraryEntry chosen = stt.last();
    sheet.transcriptionModelChooser()->inputs().primarySelection(chosen);
    EXPECT_EQ(sheet.transcriptionModelChooser(), nullptr);
    EXPECT_EQ(draft.sttModelID, chosen.modelID);
    EXPECT_EQ(draft.sttVariantRef, hermes_sheet::preferredVariantRef(chosen).value_or(QString()));
    sheet.chooseTranscriptionLanguage(QString());
    QApplication::processEvents();
    // The sheet's own window takes the app's scheme, so its text never sits on the wrong ground.
    EXPECT_EQ(sheet.palette().color(QPalette::Window).lightness() < 128,
              !AppearanceContext::shared().isLight());
    const QImage picture = sheet.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // The scrolling body between header and footer shows the same ground.
    EXPECT_EQ(QColor(picture.pixel(10, picture.height() / 2)).lightness() < 128,
              !AppearanceContext::shared().isLight());
    // The rebuilt rows reach the scrolling body through a chain of posted layout requests, one
    // widget level per pass: the picture waits for it to end. The body then scrolls its whole
    // content as tall as it needs at its width (the voice card's button row whole, the scroll
    // bar shown when the content is taller than the sheet).
    const auto* body = sheet.findChild<QScrollArea*>();
    const auto* chip = sheet.findChild<QWidget*>(QStringLiteral("browseAllChip"));
    EXPECT_TRUE(body && body->widget() && chip);
    const auto laidOut = [&] {
      if (!body || !body->widget() || !chip) return false;
      const QWidget& content = *body->widget();
      return content.width() == body->viewport()->width() &&
             content.height() >= content.heightForWidth(content.width()) &&
             chip->parentWidget()->height() > chip->geometry().bottom();
    };
    EXPECT_TRUE(core::test::spinUntil(laidOut));
    test::keepPicture(sheet, "hermes_provider_sheet.png");
    sheet.installButton()->click();
    EXPECT_EQ(installs, 1);
  }
  root.reset();
  core::test::runTask(vm.stopSidecar(true));
}

}  // namespace
}  // namespace ondara::app
