// The transcription workspace over the real engine, launched by the application's controller
// with stand-in model snapshots: the sidebar opens the workspace, the import button picks a
// spoken en-us WAV through the open panel, "transcribe.submit" transcribes it and a search
// highlights a spoken word in the transcript.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "app/ContentView/content_view.hpp"
#include "app/shell/resident_controller.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_workspace_panels.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/workspaces/app_info_controllers.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"
#include "support/spoken_media.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// The open panel answers with one file.
class FixedOpenPanel final : public core::OpenPanelPresenter {
 public:
  // The file to answer with is fixed here, so no dialog opens and the same path comes back however
  // often the panel is run.
  explicit FixedOpenPanel(QString path) : path_(std::move(path)) {}
  std::optional<QString> runOpenPanel(const core::OpenPanelRequest& request) override {
    // Keeps each request, so the test can check afterwards how often the panel was run and which
    // media kinds it was asked for.
    requests.append(request);
    return path_;
  }
  QList<core::OpenPanelRequest> requests;

 private:
  QString path_;
};

// Starts the controller with the real engine and builds the full content view over it. The
// controller and the view hold plain pointers to the panel, the clock and the two info
// controllers. Members are destroyed in reverse order of declaration, so those objects must stay
// declared above `controller_` and `root_`.
class TranscribeWorkspaceEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString cache = runtime_.home().file("model-cache");
    // Set before any program is launched, because a child process gets its environment when it
    // starts.
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", cache);
    // Stand-in snapshots of every catalogue model, as the run command provisions them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    // `execute` blocks until the program ends and returns a negative number when it cannot start
    // or crashes, so comparing with 0 covers those cases too. A failed assertion here skips the
    // test body, but TearDown still runs.
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);

    wavPath_ = runtime_.home().file("talk.wav");
    core::test::writeSpokenWav(wavPath_,
                               QStringLiteral("Hello world. Open the door and turn on the light."));
    panel_ = std::make_unique<FixedOpenPanel>(wavPath_);

    // The view model keeps the system clock: the job wait's stall check must see real time.
    auto parts = runtime_.realEngineParts();
    // A borrowed pointer: `panel_` keeps the ownership and has to outlive the controller.
    parts.environment.openPanelPresenter = panel_.get();
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    ContentViewParts viewParts = ContentViewParts::of(*controller_);
    // The manual clock goes to the view alone; the controller's parts were moved away above
    // without it.
    viewParts.clock = &clock_;
    viewParts.launchedInBackground = true;
    viewParts.aboutController = &about_;
    viewParts.updateController = &updates_;
    root_ = std::make_unique<ContentView>(std::move(viewParts));
    root_->resize(1440, 900);
    root_->show();
    auto& vm = controller_->viewModel();
    // The result is kept in a variable and asserted two statements later, so that the engine is
    // registered for killing even when it never reached the running phase.
    const bool running = core::test::spinUntil(
        [&] { return vm.state().phase == core::SidecarPhase::running; }, std::chrono::seconds(60));
    runtime_.killLaunchedEngineAtEnd(*controller_);
    ASSERT_TRUE(running) << vm.state().errorMessage.value_or("").toStdString();
    // The startup welcome has to be gone before the test clicks in the window.
    ASSERT_TRUE(core::test::spinUntil([&] { return root_->startupWelcomeDismissed(); }));
    ASSERT_TRUE(core::test::runTask(vm.refreshModels(false, true)));
    vm.setTranscriptionLanguage(QStringLiteral("en"));
  }

  void TearDown() override {
    // Null when SetUp stopped before the controller was made; there is no engine to stop then.
    if (controller_) {
      auto& vm = controller_->viewModel();
      // The result is ignored on purpose: after 30 seconds the clean-up goes on, finished or not.
      core::test::spinUntil([&] { return !vm.state().isTranscribing; }, std::chrono::seconds(30));
      // The view was built from the controller's parts, so it goes first, while the controller is
      // still alive and before the engine stops.
      root_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  // Saves a picture of `widget` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set.
  void keep(QWidget& widget, const QString& name) {
    // Lets pending layout and state changes reach the widgets before the picture is taken.
    QCoreApplication::processEvents();
    const QImage picture = widget.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    test::keepPicture(picture, name);
  }

  test::ShellRuntime runtime_;
  core::ManualClock clock_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  QString wavPath_;
  std::unique_ptr<FixedOpenPanel> panel_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ContentView> root_;
};

TEST_F(TranscribeWorkspaceEngineTest, TheSidebarOpensItAndASpokenFileIsTranscribedAndSearched) {
  auto& vm = controller_->viewModel();
  auto* entry = root_->findChild<QAbstractButton*>(QStringLiteral("sidebar.module.transcribe"));
  ASSERT_NE(entry, nullptr);
  // The sidebar acts on the press.
  QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
  QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
  TranscribeWorkspaceView* view = nullptr;
  // The lookup is repeated on each turn because the workspace may appear some time after the
  // press. The lambda also fills `view`, which is therefore non-null and visible once the
  // assertion has passed.
  ASSERT_TRUE(core::test::spinUntil([&] {
    view = root_->findChild<TranscribeWorkspaceView*>();
    return view != nullptr && view->isVisible();
  }));

  view->importButton()->click();
  // Checked without spinning the event loop: the click itself has to run the panel and store the
  // chosen file.
  ASSERT_EQ(panel_->requests.size(), 1);
  EXPECT_TRUE(panel_->requests.first().allowsAudio);
  EXPECT_TRUE(panel_->requests.first().allowsVideo);
  EXPECT_FALSE(panel_->requests.first().allowsMultipleSelection);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(vm.state().selectedTranscriptionSourceURL);
  EXPECT_EQ(vm.state().selectedTranscriptionSourceURL->toLocalFile(), wavPath_);
  EXPECT_TRUE(view->selectedMediaRow()->isVisible());
  EXPECT_EQ(view->selectedMediaRow()->fileName(), QStringLiteral("talk.wav"));

  auto* submit = view->findChild<QAbstractButton*>(QStringLiteral("transcribe.submit"));
  ASSERT_NE(submit, nullptr);
  // `click()` does nothing on a disabled button, so the test waits until the model's status allows
  // a submission. The status is printed on failure as its enum number.
  ASSERT_TRUE(core::test::spinUntil([&] { return submit->isEnabled(); }, std::chrono::seconds(20)))
      << "model status " << static_cast<int>(vm.selectedTranscriptionModelEffectiveStatus());
  submit->click();
  // A transcript, not the end of the job, ends this wait; the next statement dereferences it,
  // hence the fatal assertion.
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.state().lastTranscript.has_value(); },
                                    std::chrono::seconds(120)))
      << vm.state().errorMessage.value_or("").toStdString();
  const QString text = vm.state().lastTranscript->text.toLower();
  // One of the two words is enough, so a single misheard word does not fail the test.
  EXPECT_TRUE(text.contains(QStringLiteral("door")) || text.contains(QStringLiteral("light")))
      << text.toStdString();
  core::test::spinUntil([&] { return !vm.state().isTranscribing; }, std::chrono::seconds(10));

  // Search a spoken word.
  // In another case than spoken: the search ignores case.
  const QString word =
      text.contains(QStringLiteral("door")) ? QStringLiteral("DOOR") : QStringLiteral("LIGHT");
  QApplication::setActiveWindow(root_.get());
  view->openTranscriptSearch();
  QCoreApplication::processEvents();
  auto& card = view->panels()->transcriptCard();
  // Typed key by key with no Return at the end: the matches must follow from the text change
  // alone.
  QTest::keyClicks(&card.searchField(), word);
  // A lower bound, since the recognised text may hold the word more than once.
  EXPECT_GE(card.textView().coordinator().matches.size(), 1);
  // Extra selections are the text widget's overlay formats, so this checks that the matches are
  // marked in the text as well as counted.
  EXPECT_FALSE(card.textView().extraSelections().isEmpty());
  keep(*root_, QStringLiteral("transcribe_workspace.png"));
}

}  // namespace
}  // namespace ondara::app
