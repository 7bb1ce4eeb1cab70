/*
 * Brings up the application window over a really launched engine, drives it for a test and takes
 * it down again. launchEngineWindow builds the controller and the window and waits through each
 * start-up stage, reporting the first one that fails. SpeechEngineWindow adds its own clocks and
 * controllers, selects the model and finds the speech screen, which the typing and card methods
 * then use. Snapshots have to be written before the start, or the model is not available to
 * select.
 */
#include "support/speech_engine_window.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>

#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app::test {

SpeechEngineWindow::~SpeechEngineWindow() {
  // Without a controller nothing was launched, so there is nothing to stop.
  if (!controller_) return;
  auto& vm = controller_->viewModel();
  // The order matters: work is cancelled and waited for while the window and engine still exist,
  // the window goes before the controller whose parts it was built from, and the engine is stopped
  // while the view model behind `vm` is still alive.
  vm.cancelSpeechGenerationQueueWorker();
  vm.stopSpeechProgressTicker();
  core::test::spinUntil([&] { return !vm.state().isGenerating; });
  root_.reset();
  core::test::runTask(vm.stopSidecar(true));
  controller_.reset();
}

void SpeechEngineWindow::addSnapshot(const char* repo, const QByteArray& config) {
  // The variable and the snapshot below name the same folder, and repeated calls share it.
  runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime_.home().file("model-cache"));
  core::test::writeModelSnapshot(runtime_.home().file("model-cache"), QString::fromLatin1(repo),
                                 config);
}

::testing::AssertionResult launchEngineWindow(ShellRuntime& runtime,
                                              const EngineWindowLaunch& launch,
                                              std::unique_ptr<ResidentAppController>& controller,
                                              std::unique_ptr<ContentView>& root) {
  auto parts = runtime.realEngineParts();
  // A null pointer in `launch` leaves the part as realEngineParts made it.
  if (launch.modelClock) parts.environment.clock = launch.modelClock;
  if (launch.openPanel) parts.environment.openPanelPresenter = launch.openPanel;
  if (launch.savePanel) parts.environment.savePanelPresenter = launch.savePanel;
  if (launch.desktopShell) parts.environment.desktopShell = launch.desktopShell;
  if (launch.audioCapture) parts.environment.audioCapture = launch.audioCapture;
  // The controller and the window go straight into the caller's pointers, so after a failed wait
  // the caller still owns them and can take them down.
  controller = std::make_unique<ResidentAppController>(std::move(parts));
  ContentViewParts viewParts = ContentViewParts::of(*controller);
  viewParts.clock = launch.viewClock;
  viewParts.launchedInBackground = true;
  viewParts.aboutController = launch.about;
  viewParts.updateController = launch.updates;
  root = std::make_unique<ContentView>(std::move(viewParts));
  root->resize(launch.width, launch.height);
  root->show();
  auto& vm = controller->viewModel();
  const bool running = ShellRuntime::waitUntilEngineRuns(*controller, std::chrono::seconds(60));
  // The guard is set before the result is looked at, so an engine that was launched but never got
  // ready is killed as well.
  runtime.killLaunchedEngineAtEnd(*controller);
  if (!running) {
    return ::testing::AssertionFailure()
           << "the engine does not run: " << vm.state().errorMessage.value_or("").toStdString();
  }
  // The start-up loading ends with the local clean-up of the temporary folder: act after it.
  if (!core::test::spinUntil([&] { return vm.startupWarmupCompleted(); },
                             std::chrono::seconds(120))) {
    return ::testing::AssertionFailure() << "the start-up loading does not end";
  }
  if (!core::test::spinUntil([&] { return root->startupWelcomeDismissed(); })) {
    return ::testing::AssertionFailure() << "the welcome screen stays";
  }
  if (!core::test::runTask(vm.refreshModels(false, true))) {
    return ::testing::AssertionFailure() << "the catalogue does not load";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SpeechEngineWindow::start() {
  EngineWindowLaunch launch;
  // A clock from setModelClock replaces only the view model's; the window stays on the manual
  // clock.
  launch.modelClock = modelClock_ ? modelClock_ : &clock_;
  launch.viewClock = &clock_;
  launch.about = &about_;
  launch.updates = &updates_;
  launch.savePanel = savePanel_;
  if (auto launched = launchEngineWindow(runtime_, launch, controller_, root_); !launched) {
    return launched;
  }
  auto& vm = controller_->viewModel();
  vm.selectModel(QStringLiteral("qwen3-tts"));
  if (!vm.selectedModelVariantIsAvailable()) {
    return ::testing::AssertionFailure() << "the fixture snapshot is not seen";
  }
  // The window owns the screen; this is a borrowed pointer, which keep() looks up again after
  // taking pictures.
  screen_ = root_->findChild<SpeechWorkspaceScreen*>();
  if (!screen_) return ::testing::AssertionFailure() << "no speech workspace";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SpeechEngineWindow::startOverStandIns() {
  addSnapshot(kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
  // The helper program is expected in the same folder as the engine binary.
  const QString standIns =
      QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
  // QProcess::execute answers -2 when the program cannot start and -1 when it crashes, so this
  // check covers both as well as a failing exit code.
  if (QProcess::execute(standIns, {}) != 0) {
    return ::testing::AssertionFailure() << "ondara-stand-ins failed";
  }
  return start();
}

void SpeechEngineWindow::keep(QWidget& widget, const QString& name,
                              std::function<void()> beforeGrab) {
  // Both pictures show the same content: the history page in and the cards' entrances ended.
  if (controller_) {
    auto& vm = controller_->viewModel();
    core::test::spinUntil([&] { return !vm.state().isLoadingSpeechHistoryPage; });
  }
  QTest::qWait(600);
  // The grab is passed as a function so that it can be run again for a picture after a switch,
  // with `beforeGrab` repeated each time.
  keepPicture(
      [&widget, &beforeGrab] {
        if (beforeGrab) beforeGrab();
        core::test::drainEvents();
        // The first render lays out rows built since the last paint; the second one shows them.
        widget.grab();
        core::test::drainEvents();
        const QImage picture = widget.grab().toImage();
        EXPECT_FALSE(picture.isNull());
        return picture;
      },
      name);
  // A change of language while shown builds the window's content again.
  if (root_) {
    if (auto* screen = root_->findChild<SpeechWorkspaceScreen*>()) screen_ = screen;
  }
}

void SpeechEngineWindow::typeAndPressControlReturn(const QString& text) {
  // A widget gets keyboard focus only in the active window, so the window is activated before
  // setFocus.
  QApplication::setActiveWindow(root_.get());
  auto* editor = screen_->findChild<OndaraStableTextEditor*>("speechComposerEditor");
  editor->setFocus();
  editor->setPlainText(text);
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
}

QString SpeechEngineWindow::cardFace() const {
  // A face is known by the object name of the stacked widget's current page. This needs a
  // successful start(), as `screen_` is null before it.
  return screen_->findChild<QStackedWidget*>("speechGenerationCard")->currentWidget()->objectName();
}

bool SpeechEngineWindow::waitForResultFace() {
  // The face is read afresh on each poll, and false means the minute ran out.
  return core::test::spinUntil([&] { return cardFace() == QLatin1String("speechResultFace"); },
                               std::chrono::seconds(60));
}

}  // namespace ondara::app::test
