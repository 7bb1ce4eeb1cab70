// The speech workspace screen over the real engine, launched by the application's controller
// from a temporary checkout over a fixture Qwen3-TTS snapshot: a text and Ctrl+Return give the
// live card and then the result card, whose play button starts playback; Cancel on the job
// road cancels the engine job.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/ContentView/content_view.hpp"
#include "app/shell/modal_state.hpp"
#include "app/shell/resident_controller.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/workspaces/app_info_controllers.hpp"
#include "core/audio/segment_merge.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
namespace {

// The snapshot is written under this repository name, while start() selects the model as
// "qwen3-tts". The availability check there proves that the two meet.
constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// Each test calls start() first with its own engine config, then drives the widgets or the screen
// and polls with spinUntil until the view model or the card has caught up. Nothing is usable
// before start(): controller_ and root_ are empty and screen_ is null. The destructor takes the
// window and the engine down again, also when a test ended early.
class SpeechWorkspaceEngineTest : public ::testing::Test {
 protected:
  // The application's own window over the real engine, with the speech workspace shown.
  void start(const QByteArray& config) {
    // The variable has to be set before the controller launches the engine, and it must name the
    // same folder the snapshot is written to on the next line.
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime_.home().file("model-cache"));
    core::test::writeModelSnapshot(runtime_.home().file("model-cache"), kQwenRepo, config);
    auto parts = runtime_.realEngineParts();
    // Sleeps pass at once: job waits poll the engine without waiting real time.
    parts.environment.clock = &clock_;
    // The parts are moved away here, so the clock has to be put in before this line.
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    ContentViewParts viewParts = ContentViewParts::of(*controller_);
    viewParts.clock = &clock_;
    viewParts.launchedInBackground = true;
    viewParts.aboutController = &about_;
    viewParts.updateController = &updates_;
    root_ = std::make_unique<ContentView>(std::move(viewParts));
    root_->resize(1280, 860);
    root_->show();
    auto& vm = controller_->viewModel();
    // The outcome is stored instead of asserted at once: a failed assertion would leave start()
    // before the engine is registered for killing on the next step.
    const bool running = core::test::spinUntil(
        [&] { return vm.state().phase == core::SidecarPhase::running; }, std::chrono::seconds(60));
    runtime_.killLaunchedEngineAtEnd(*controller_);
    ASSERT_TRUE(running) << vm.state().errorMessage.value_or("").toStdString();
    ASSERT_TRUE(core::test::spinUntil([&] { return root_->startupWelcomeDismissed(); }));
    // The model list is refreshed before the selection, so that the availability check below
    // judges the snapshot just written.
    ASSERT_TRUE(core::test::runTask(vm.refreshModels(false, true)));
    vm.selectModel(QStringLiteral("qwen3-tts"));
    ASSERT_TRUE(vm.selectedModelVariantIsAvailable()) << "the fixture snapshot is not seen";
    // The window owns the screen; this pointer is valid only as long as root_ is.
    screen_ = root_->findChild<SpeechWorkspaceScreen*>();
    ASSERT_NE(screen_, nullptr);
  }

  // Generation is stopped first, then the window goes while the controller it was built from still
  // lives, and the engine is stopped last through the view model. If start() never got as far as
  // the controller, there is nothing to stop.
  ~SpeechWorkspaceEngineTest() override {
    if (controller_) {
      auto& vm = controller_->viewModel();
      vm.cancelSpeechGenerationQueueWorker();
      vm.stopSpeechProgressTicker();
      // The result is ignored on purpose of teardown: if generation is still marked as running
      // when the wait ends, the window and the engine are taken down all the same.
      core::test::spinUntil([&] { return !vm.state().isGenerating; });
      root_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  // Saves a picture of `widget` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set.
  void keep(QWidget& widget, const QString& name) {
    // Pending layout and paint events are handled first, so that the picture shows the current
    // state. The grab is checked even when no folder is set, so drawing the widget is tested in
    // every run.
    QCoreApplication::processEvents();
    const QImage picture = widget.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("ONDARA_SNAPSHOT_DIR");
    if (folder.isEmpty()) return;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(picture.save(folder + QLatin1Char('/') + name));
  }

  void typeAndPressControlReturn(const QString& text) {
    // A widget takes keyboard focus only in the active window, so the window is activated before
    // setFocus. setPlainText replaces whatever the editor held.
    QApplication::setActiveWindow(root_.get());
    auto* editor = screen_->findChild<OndaraStableTextEditor*>("speechComposerEditor");
    editor->setFocus();
    editor->setPlainText(text);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  }

  // Looks the current page up on every call, so a spinUntil predicate sees the card change from
  // one face to the next.
  QWidget* cardFace() const {
    return screen_->findChild<QStackedWidget*>("speechGenerationCard")->currentWidget();
  }

  // Members are destroyed in reverse order, so the window and the controller go before the clock
  // and the two controllers they hold pointers to, and the runtime goes last.
  test::ShellRuntime runtime_;
  core::ManualClock clock_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ContentView> root_;
  SpeechWorkspaceScreen* screen_ = nullptr;
};

TEST_F(SpeechWorkspaceEngineTest, ControlReturnShowsTheLiveCardThenTheResultThatPlays) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 300})");
  auto& vm = controller_->viewModel();
  typeAndPressControlReturn(QStringLiteral("The harbour lights glow."));
  // There is no wait here: the key press must have queued the text by the time keyClick returns.
  ASSERT_FALSE(vm.state().speechGenerationQueue.isEmpty())
      << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechResultFace"); },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(vm.state().lastSpeechGeneration);
  keep(*root_, QStringLiteral("speech_result.png"));

  // Play toggles the shared player, whatever the autoplay left it doing.
  auto* play = screen_->findChild<QPushButton*>("speechPlayButton");
  const auto playing = [&] {
    return vm.playbackSession().playbackState().isPlaying();
  };
  // The checks are relative to this reading. If playback was already running, the first click must
  // stop it and show the play label, and the second must start it again; if it was idle, the other
  // way round.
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
  // The key is made from the model and its selected variant, so it can be built only after start()
  // has made the selection.
  vm.warmedSpeechModelKeys.insert(core::AppViewModel::speechModelRuntimeKey(
      QStringLiteral("qwen3-tts"), vm.state().selectedModelVariantRef));
  typeAndPressControlReturn(QStringLiteral("This takes a long while."));
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.currentSpeechJobID().has_value(); }));
  // The id is copied before the cancel, because the engine is asked about this very job
  // afterwards, when it may no longer be the current one.
  const QString jobID = *vm.currentSpeechJobID();
  // click() would also work on a hidden button, so the live card is awaited first to make this a
  // press the user could make.
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  screen_->findChild<QPushButton*>("speechCancelGeneration")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isGenerating; }));
  // The view model's flag only shows that the app stopped generating; the engine's own status
  // proves that the job was canceled there too.
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, core::JobStatus::canceled);
  EXPECT_NE(cardFace()->objectName(), QLatin1String("speechLiveFace"));
}

TEST_F(SpeechWorkspaceEngineTest, ASegmentRegeneratesDirectlyAndConfirmReplacesItsRow) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  vm.setSpeed(1.25);
  typeAndPressControlReturn(QStringLiteral(
      "The first sentence of a long text runs on for quite a while so that it fills most of one "
      "chunk. The second sentence is just as long and keeps going until the chunk limit is "
      "near. A third sentence finally pushes the text past two hundred characters in all."));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechResultFace"); },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  auto* viewSegments = screen_->findChild<QPushButton*>("speechViewSegmentsButton");
  ASSERT_TRUE(viewSegments->isVisible());
  viewSegments->click();
  ASSERT_TRUE(screen_->modalState().showingSpeechSegments());
  // A copy taken before the regeneration, compared with the sheet's result after the confirm.
  const auto segments = *screen_->segmentsSheetResult();
  // The item at index 1 is regenerated below, so at least two segments are needed.
  ASSERT_GE(segments.items.size(), 2);
  // The predicate is never true, so this runs the event loop for the whole 50 ms and lets the rows
  // be laid out before they are counted.
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
  int rows = 0;
  for (auto* row : screen_->findChildren<QWidget*>("speechSegmentRow")) rows += row->isVisible();
  EXPECT_EQ(rows, segments.items.size());
  screen_->toggleSegmentExpansion(segments.items[0].id);
  auto* sheet = screen_->findChild<SegmentsSheet*>();
  ASSERT_NE(sheet, nullptr);
  keep(*sheet, QStringLiteral("speech_segments.png"));

  // Segment 2 with the language on automatic: the direct road, no job, nothing kept.
  screen_->prepareSegmentRegeneration(segments.items[1], 2);
  ASSERT_TRUE(screen_->segmentRegenerationDraft());
  // This is a copy: changing its text does not touch the screen's draft until it is handed to
  // regenerateSegment.
  auto draft = *screen_->segmentRegenerationDraft();
  EXPECT_EQ(draft.language, "");
  draft.text = QStringLiteral("A fresh second segment.");
  screen_->regenerateSegment(draft);
  ASSERT_TRUE(core::test::spinUntil([&] { return !screen_->isRegeneratingSegment(); },
                                    std::chrono::seconds(60)));
  ASSERT_TRUE(screen_->regeneratedSegmentResult())
      << screen_->segmentRegenerationError().value_or("").toStdString();
  const auto result = *screen_->regeneratedSegmentResult();
  // No job id means that the result came by the direct road.
  EXPECT_FALSE(result.speechJobID);
  const QString file = result.artifact.path.value_or(result.audioURL.toLocalFile());
  EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  keep(sheet->regenerationSheet(), QStringLiteral("segment_regeneration.png"));
  // Asked before the confirm, since the file is gone afterwards. It ties this test to the deletion
  // check at the end, which holds only for removable audio.
  const bool unkept = core::audio::isRemovableSpeechTemporaryAudio(file);
  EXPECT_TRUE(unkept) << "the engine's unkept result lies in the temporary folder: "
                      << file.toStdString();

  screen_->confirmSegmentRegeneration();
  // The draft becoming empty marks the end of the confirm; the result is read again only after
  // that.
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !screen_->segmentRegenerationDraft().has_value(); }, std::chrono::seconds(30)))
      << screen_->segmentRegenerationError().value_or("").toStdString();
  const auto shown = *screen_->segmentsSheetResult();
  // The same count with new text at index 1 shows that the row was replaced and not appended.
  ASSERT_EQ(shown.items.size(), segments.items.size());
  ASSERT_TRUE(shown.items[1].request);
  EXPECT_EQ(shown.items[1].request->input, QStringLiteral("A fresh second segment."));
  // Only the row at index 0 was toggled by this test, so the expansion of this one comes from the
  // regeneration itself.
  EXPECT_TRUE(screen_->expandedSegmentIDs().contains(segments.items[1].id));
  // An unkept temporary result is deleted once it is in place.
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(SpeechWorkspaceEngineTest, GenerateAllSpeaksEveryScriptBlockInOneSegmentsJob) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  screen_->findChild<QPushButton*>("speechMode.script")->click();
  vm.addSpeechScriptSpeaker();
  ASSERT_EQ(vm.state().speechScriptBlocks.size(), 1);
  // Ids are copied out as values, because the block list changes when the second block is added
  // after the first.
  const QString first = vm.state().speechScriptBlocks[0].id;
  vm.setSpeechScriptBlockText(first, QStringLiteral("The narrator opens the scene."));
  vm.addSpeechScriptBlock(first);
  const QString second = vm.state().speechScriptBlocks[1].id;
  vm.setSpeechScriptBlockText(second, QStringLiteral("A second voice answers."));
  vm.setSpeechScriptBlockSpeaker(second, vm.state().speechScriptSpeakers[1].id);

  auto* generate = screen_->findChild<QPushButton*>("speechScriptGenerate");
  ASSERT_TRUE(generate->isEnabled()) << vm.state().errorMessage.value_or("").toStdString();
  generate->click();
  // The start is awaited before the end. Without this step the next wait could succeed at once,
  // before the flag was ever raised, and the segments would be read too early.
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.state().isGeneratingSpeechSegments; }));
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isGeneratingSpeechSegments; },
                                    std::chrono::seconds(60)));
  // A reference into the view model's state, taken once generation has ended.
  const auto& segments = vm.state().lastSpeechSegments;
  ASSERT_TRUE(segments) << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(core::AppViewModel::speechSegmentsAreScriptBlocks(segments));
  ASSERT_EQ(segments->items.size(), 2);
  // The job id kept with the segments leads back to the engine, which must report that one job as
  // completed for both blocks.
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(segments->jobID));
  EXPECT_EQ(job.status, core::JobStatus::completed);
  // Each block has its own segment to play.
  for (const auto& block : vm.state().speechScriptBlocks) {
    EXPECT_TRUE(vm.playableSpeechScriptSegment(block.id)) << block.id.toStdString();
  }
  EXPECT_FALSE(vm.speechScriptNeedsFullGenerate());
  keep(*root_, QStringLiteral("speech_script.png"));
}

}  // namespace
}  // namespace ondara::app
