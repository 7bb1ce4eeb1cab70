// The speech workspace screen over the real engine, launched by the application's controller
// from a temporary checkout over a fixture Qwen3-TTS snapshot: a text and Ctrl+Return give the
// live card and then the result card, whose play button starts playback; Cancel on the job
// road cancels the engine job.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/shell/modal_state.hpp"
#include "app/shell/resident_controller.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
namespace {

constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

class SpeechWorkspaceEngineTest : public ::testing::Test {
 protected:
  void start(const QByteArray& config) {
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime_.home().file("model-cache"));
    core::test::writeModelSnapshot(runtime_.home().file("model-cache"), kQwenRepo, config);
    auto parts = runtime_.realEngineParts();
    // Sleeps pass at once: job waits poll the engine without waiting real time.
    parts.environment.clock = &clock_;
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    controller_->startRuntime();
    auto& vm = controller_->viewModel();
    const bool running = core::test::spinUntil(
        [&] { return vm.state().phase == core::SidecarPhase::running; }, std::chrono::seconds(60));
    runtime_.killLaunchedEngineAtEnd(*controller_);
    ASSERT_TRUE(running) << vm.state().errorMessage.value_or("").toStdString();
    ASSERT_TRUE(core::test::runTask(vm.refreshModels(false, true)));
    vm.selectModel(QStringLiteral("qwen3-tts"));
    ASSERT_TRUE(vm.selectedModelVariantIsAvailable()) << "the fixture snapshot is not seen";
    screen_ = std::make_unique<SpeechWorkspaceScreen>(vm, modal_, WorkspaceActions{},
                                                      SpeechWorkspaceServices::of(vm));
    screen_->resize(1100, 900);
    screen_->show();
  }

  ~SpeechWorkspaceEngineTest() override {
    if (controller_) {
      auto& vm = controller_->viewModel();
      vm.cancelSpeechGenerationQueueWorker();
      vm.stopSpeechProgressTicker();
      core::test::spinUntil([&] { return !vm.state().isGenerating; });
      screen_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  void typeAndPressControlReturn(const QString& text) {
    QApplication::setActiveWindow(screen_.get());
    auto* editor = screen_->findChild<OndaraStableTextEditor*>("speechComposerEditor");
    editor->setFocus();
    editor->setPlainText(text);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  }

  QWidget* cardFace() const {
    return screen_->findChild<QStackedWidget*>("speechGenerationCard")->currentWidget();
  }

  test::ShellRuntime runtime_;
  core::ManualClock clock_;
  ModalPresentationState modal_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<SpeechWorkspaceScreen> screen_;
};

TEST_F(SpeechWorkspaceEngineTest, ControlReturnShowsTheLiveCardThenTheResultThatPlays) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 300})");
  auto& vm = controller_->viewModel();
  typeAndPressControlReturn(QStringLiteral("The harbour lights glow."));
  ASSERT_FALSE(vm.state().speechGenerationQueue.isEmpty())
      << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechResultFace"); },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(vm.state().lastSpeechGeneration);

  // Play toggles the shared player, whatever the autoplay left it doing.
  auto* play = screen_->findChild<QPushButton*>("speechPlayButton");
  const auto playing = [&] {
    return vm.playbackSession().playbackState() == core::PlaybackStateKind::playing;
  };
  const bool before = playing();
  play->click();
  EXPECT_NE(playing(), before);
  EXPECT_EQ(play->text(), localizedString(playing() ? QStringLiteral("speech.action.pause")
                                                    : QStringLiteral("speech.action.play")));
  play->click();
  EXPECT_EQ(playing(), before);
}

TEST_F(SpeechWorkspaceEngineTest, CancelOnTheJobRoadCancelsTheEngineJob) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 20000})");
  auto& vm = controller_->viewModel();
  // A warmed model at speed 1.25 takes the job road without a streamed preview.
  vm.setSpeed(1.25);
  vm.warmedSpeechModelKeys.insert(core::AppViewModel::speechModelRuntimeKey(
      QStringLiteral("qwen3-tts"), vm.state().selectedModelVariantRef));
  typeAndPressControlReturn(QStringLiteral("This takes a long while."));
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.currentSpeechJobID().has_value(); }));
  const QString jobID = *vm.currentSpeechJobID();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  screen_->findChild<QPushButton*>("speechCancelGeneration")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isGenerating; }));
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, core::JobStatus::canceled);
  EXPECT_NE(cardFace()->objectName(), QLatin1String("speechLiveFace"));
}

}  // namespace
}  // namespace ondara::app
