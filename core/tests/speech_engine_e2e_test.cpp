// The speech road against the real engine, launched by the view model's own process controller
// from a temporary checkout over a fixture Qwen3-TTS snapshot: the direct road of a cold model,
// the job road of a warm one, the direct road again after a restart, a long text's segments,
// cancelling a job and the streamed preview.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/playback/audio_post_processing.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using Status = SpeechGenerationQueueStatus;

// Each test writes its snapshot under this name before startEngine, which then checks that the
// selected model's variant is available.
constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// Frames of a readable sound file; -1 when it does not open.
sf_count_t framesOf(const QString& path) {
  // libsndfile wants the format field zero when opening for reading, hence the empty braces.
  // sf_open fills in the frame count, so it can still be used after the file is closed.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
  if (!file) return -1;
  sf_close(file);
  return info.frames;
}

// Frames of the app's own tempo render of `source`, once the app has made it; -1 when it never
// appears. Looks the render up without making it.
sf_count_t renderedFramesOf(const QString& source, double tempo) {
  // A service made just for this look-up finds the app's render, as source and tempo are all it is
  // given. The render may come after the generation has completed, so up to 30 seconds are allowed
  // for it.
  const AudioPostProcessingService service;
  if (!test::spinUntil([&] { return service.isPostProcessedAudioReady(source, tempo); },
                       std::chrono::seconds(30))) {
    return -1;
  }
  return framesOf(service.postProcessedAudioURL(source, tempo));
}

// Member order matters, as destruction runs backwards: the guards go first, then the view model,
// and only then the clock, checkout, settings and home it was built on. The settings also need
// home_ to exist before them for their file path. controller_ is borrowed and must not be deleted
// here.
class SpeechEngineE2ETest : public ::testing::Test {
 protected:
  SpeechEngineE2ETest() : checkout_(ONDARA_SIDECAR_BIN) {
    // Must come before the view model is built from this home. It is the folder the tests write
    // their snapshots into, so both sides have to name the same one.
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    AppViewModelEnvironment environment;
    // Sleeps pass at once: the job wait polls the engine without waiting real time.
    environment.clock = &clock_;
    test::EngineViewModel engine =
        test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    controller_ = engine.controller;
    model_ = std::move(engine.model);
  }
  ~SpeechEngineE2ETest() override {
    if (model_) {
      // A failed assertion can leave a generation running, so the order counts: first the worker
      // and ticker are told to stop, then the loop spins until the generation has wound down, and
      // only then is the engine it talks to stopped.
      model_->cancelSpeechGenerationQueueWorker();
      model_->stopSpeechProgressTicker();
      test::spinUntil([&] { return !model_->state().isGenerating; });
      test::runTask(model_->stopSidecar(false));
    }
  }

  // Returns void because the ASSERT macros require it. The snapshot must already be on disk, or
  // the last check fails.
  void startEngine() {
    ASSERT_TRUE(test::startEngine(*model_, *controller_, guards_));
    model_->selectModel(QStringLiteral("qwen3-tts"));
    ASSERT_TRUE(model_->selectedModel());
    ASSERT_TRUE(model_->selectedModelVariantIsAvailable()) << "the fixture snapshot is not seen";
  }

  // Submits the workspace's request and runs the worker to the end; answers the new item.
  SpeechGenerationQueueItem generate(const QString& text) {
    model_->setInputText(text);
    model_->submitCurrentSpeechGenerationToQueue();
    // New items go to the front, so right after submitting the first one is ours. The id is kept
    // because the place may change while the loop runs.
    const QString id = model_->state().speechGenerationQueue.front().id;
    // Both conditions are needed, since the worker and the generating flag need not end at the
    // same moment. A timeout is not reported here; the caller sees it in the item's status.
    test::spinUntil(
        [&] {
          return !model_->isSpeechGenerationQueueWorkerRunning() && !model_->state().isGenerating;
        },
        std::chrono::seconds(60));
    // Answers a copy, so the caller can keep it while later generations change the queue.
    for (const SpeechGenerationQueueItem& item : model_->state().speechGenerationQueue) {
      if (item.id == id) return item;
    }
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty item returned.
    ADD_FAILURE() << "the item is gone";
    return {};
  }

  // The speed the engine kept in its history for the generation of `text`.
  std::optional<double> engineSpeedOf(const QString& text) {
    const SpeechHistoryPage page =
        test::runTask(model_->sidecar()->fetchSpeechHistory(50, qint64{0}, std::nullopt));
    // The first entry with exactly this text wins, so a test must use a different text for each
    // generation it asks about. No match gives nullopt, which fails the caller's comparison with
    // 1.0.
    for (const SpeechHistoryEntry& entry : page.entries) {
      if (entry.inputText == text) return entry.speed;
    }
    return std::nullopt;
  }

  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  test::TempCheckout checkout_;
  ManualClock clock_;
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<test::KillAtScopeEnd>> guards_;
};

TEST_F(SpeechEngineE2ETest, ColdDirectThenWarmJobThenDirectAfterRestart) {
  test::writeModelSnapshot(home_.file("model-cache"), kQwenRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  startEngine();
  // Any speed other than 1.0 would do to tell the engine's speed from the app's tempo; at 1.0 the
  // two could not be told apart.
  model_->setSpeed(1.25);

  const SpeechGenerationQueueItem cold = generate(QStringLiteral("The harbour lights glow."));
  ASSERT_EQ(cold.status, Status::completed) << cold.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(cold.speechResult);
  // A missing job id is the mark of the direct road; the warm run below must have one.
  EXPECT_FALSE(cold.speechResult->speechJobID);
  EXPECT_EQ(cold.speechResult->generationSpeed, 1.25);
  // The catalogue gives the model an app-side tempo: the engine speaks at 1.0 and the app renders
  // the 1.25 tempo of the returned audio itself.
  EXPECT_EQ(engineSpeedOf(QStringLiteral("The harbour lights glow.")), 1.0);
  const QString coldAudio = cold.speechResult->audioURL.toLocalFile();
  const sf_count_t coldFrames = framesOf(coldAudio);
  ASSERT_GT(coldFrames, 0);
  const sf_count_t coldRendered = renderedFramesOf(coldAudio, 1.25);
  ASSERT_GT(coldRendered, 0) << "the app made no tempo render of " << coldAudio.toStdString();
  // Faster speech is shorter: 48000 source frames at 1.25 should give about 38400. The tolerance
  // is 5 % of the source length, 2400 frames in that example, since a tempo render need not hit
  // the exact count.
  EXPECT_NEAR(static_cast<double>(coldRendered), coldFrames / 1.25, coldFrames * 0.05)
      << coldRendered << " rendered frames of " << coldFrames;

  const SpeechGenerationQueueItem warm = generate(QStringLiteral("The boats rest at anchor."));
  ASSERT_EQ(warm.status, Status::completed) << warm.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(warm.speechResult && warm.speechResult->speechJobID);
  EXPECT_TRUE(warm.speechResult->speechJobID->startsWith("job_"));
  // Asking the engine itself shows that the id names a real job there and not just a label in the
  // app.
  const JobResponse job =
      test::runTask(model_->sidecar()->getJobStatus(*warm.speechResult->speechJobID));
  EXPECT_EQ(job.status, JobStatus::completed);
  EXPECT_EQ(warm.speechResult->generationSpeed, 1.25);
  EXPECT_EQ(engineSpeedOf(QStringLiteral("The boats rest at anchor.")), 1.0);
  const QString warmAudio = warm.speechResult->audioURL.toLocalFile();
  const sf_count_t warmFrames = framesOf(warmAudio);
  ASSERT_GT(warmFrames, 0);
  const sf_count_t warmRendered = renderedFramesOf(warmAudio, 1.25);
  ASSERT_GT(warmRendered, 0) << "the app made no tempo render of " << warmAudio.toStdString();
  EXPECT_NEAR(static_cast<double>(warmRendered), warmFrames / 1.25, warmFrames * 0.05)
      << warmRendered << " rendered frames of " << warmFrames;

  test::runTask(model_->restartSidecarWithCurrentSettings());
  ASSERT_EQ(model_->state().phase, SidecarPhase::running);
  // The restart gives the engine a new process, which the guard from startEngine does not cover.
  if (std::optional<qint32> pid = controller_->ownedProcessID())
    guards_.push_back(std::make_unique<test::KillAtScopeEnd>(*pid));
  // A new process has loaded no model, so the app must forget what was warm; otherwise the next
  // generation would take the job road.
  EXPECT_TRUE(model_->warmedSpeechModelKeys.empty());
  const SpeechGenerationQueueItem again = generate(QStringLiteral("Morning comes slowly."));
  ASSERT_EQ(again.status, Status::completed) << again.errorMessage.value_or("").toStdString();
  EXPECT_FALSE(again.speechResult->speechJobID);
}

TEST_F(SpeechEngineE2ETest, LongTextShowsPlaceholdersThenTheEnginesSegments) {
  test::writeModelSnapshot(home_.file("model-cache"), kQwenRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  startEngine();
  model_->setSpeed(1.25);
  const QString text = QStringLiteral(
      "The first sentence of a long text runs on for quite a while so that it fills most of one "
      "chunk. The second sentence is just as long and keeps going until the chunk limit is "
      "near. A third sentence finally pushes the text past two hundred characters in all.");
  model_->setInputText(text);
  model_->submitCurrentSpeechGenerationToQueue();
  // The placeholder segments show before the engine has answered.
  ASSERT_TRUE(model_->state().lastSpeechSegments);
  EXPECT_EQ(model_->state().lastSpeechSegments->items.front().id, "seg_001");
  EXPECT_EQ(model_->state().speechSegmentsExpectedItemCount, 2);
  test::spinUntil(
      [&] {
        return !model_->isSpeechGenerationQueueWorkerRunning() && !model_->state().isGenerating;
      },
      std::chrono::seconds(60));
  const SpeechGenerationQueueItem& item = model_->state().speechGenerationQueue.front();
  ASSERT_EQ(item.status, Status::completed) << item.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(item.speechResult && item.speechResult->speechSegments);
  // At least two, not exactly the app's estimate, because the engine decides its own split.
  EXPECT_GE(item.speechResult->speechSegments->itemsTotal, 2);
  // The model is cold here, and a short text would go the direct road without a job id; a long
  // text takes the job road even so.
  EXPECT_TRUE(item.speechResult->speechJobID);
  EXPECT_GT(framesOf(item.speechResult->audioURL.toLocalFile()), 0);
}

TEST_F(SpeechEngineE2ETest, CancelDuringAJobCancelsTheEngineJobAndRemovesTheItem) {
  // The 20-second delay keeps the job running long enough for the cancellation to land in the
  // middle of it.
  test::writeModelSnapshot(
      home_.file("model-cache"), kQwenRepo,
      R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 20000})");
  startEngine();
  model_->setSpeed(1.25);
  // Marks the model warm by hand, so that the first generation already becomes a job; warming it
  // by a real run would cost the full delay. The key needs the selected variant, so this has to
  // follow startEngine.
  model_->warmedSpeechModelKeys.insert(AppViewModel::speechModelRuntimeKey(
      QStringLiteral("qwen3-tts"), model_->state().selectedModelVariantRef));
  model_->setInputText(QStringLiteral("This takes a long while."));
  model_->submitCurrentSpeechGenerationToQueue();
  ASSERT_TRUE(test::spinUntil([&] { return model_->currentSpeechJobID().has_value(); }));
  // Copied before cancelling, as the id is needed afterwards to ask the engine about the job.
  const QString jobID = *model_->currentSpeechJobID();
  test::runTask(model_->cancelSpeechGeneration());
  // A cancellation the user asked for must not show up as an error.
  EXPECT_FALSE(model_->state().errorCode)
      << model_->state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(test::spinUntil([&] { return !model_->state().isGenerating; }));
  EXPECT_TRUE(model_->state().speechGenerationQueue.isEmpty());
  // The empty queue speaks only for the app; this shows that the cancellation reached the engine.
  const JobResponse job = test::runTask(model_->sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, JobStatus::canceled);
}

TEST_F(SpeechEngineE2ETest, QwenAtSpeedOneStreamsItsPreview) {
  test::writeModelSnapshot(home_.file("model-cache"), kQwenRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  startEngine();
  int streamedStarts = 0;
  // Connected before generating, as the preview starts and ends during the run. Only changes to
  // active are counted, so one preview adds 1, not 2.
  QObject::connect(&model_->playbackSession(),
                   &PlaybackSessionModel::isStreamingPlaybackActiveChanged,
                   [&](bool active) { streamedStarts += active ? 1 : 0; });
  const SpeechGenerationQueueItem item = generate(QStringLiteral("A streamed hello."));
  ASSERT_EQ(item.status, Status::completed) << item.errorMessage.value_or("").toStdString();
  EXPECT_GT(streamedStarts, 0);
  EXPECT_GT(framesOf(item.speechResult->audioURL.toLocalFile()), 0);
}

}  // namespace
}  // namespace ondara::core
