// The speech road against the real engine, launched by the view model's own process controller
// from a temporary checkout over a fixture Qwen3-TTS snapshot: the direct road of a cold model,
// the job road of a warm one, the direct road again after a restart, a long text's segments,
// cancelling a job and the streamed preview.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using Status = SpeechGenerationQueueStatus;

class SpeechEngineE2ETest : public ::testing::Test {
 protected:
  SpeechEngineE2ETest() : checkout_(ONDARA_SIDECAR_BIN) {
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
      model_->cancelSpeechGenerationQueueWorker();
      model_->stopSpeechProgressTicker();
      EXPECT_TRUE(test::spinUntil([&] { return !model_->state().isGenerating; }));
      test::runTask(model_->stopSidecar(false));
    }
  }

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
    const QString id = model_->state().speechGenerationQueue.front().id;
    EXPECT_TRUE(test::spinUntil(
        [&] {
          return !model_->isSpeechGenerationQueueWorkerRunning() && !model_->state().isGenerating;
        },
        std::chrono::seconds(60)))
        << "the worker ran to its end";
    for (const SpeechGenerationQueueItem& item : model_->state().speechGenerationQueue) {
      if (item.id == id) return item;
    }
    ADD_FAILURE() << "the item is gone";
    return {};
  }

  // The speed the engine kept in its history for the generation of `text`.
  std::optional<double> engineSpeedOf(const QString& text) {
    const SpeechHistoryPage page =
        test::runTask(model_->sidecar()->fetchSpeechHistory(50, qint64{0}, std::nullopt));
    for (const SpeechHistoryEntry& entry : page.entries) {
      if (entry.inputText == text) return entry.speed;
    }
    return std::nullopt;
  }

  // The catalogue gives qwen3-tts an app-side tempo: at 1.25 the engine speaks `text` at 1.0, the
  // app renders the tempo of the returned audio itself and the result keeps 1.25.
  void expectAppSideTempo(const SpeechResult& result, const QString& text) {
    EXPECT_EQ(result.generationSpeed, 1.25);
    EXPECT_EQ(engineSpeedOf(text), 1.0);
    const QString audio = result.audioURL.toLocalFile();
    const qint64 frames = test::soundFrames(audio);
    ASSERT_GT(frames, 0);
    const qint64 rendered = test::appTempoRenderFrames(audio, 1.25);
    ASSERT_GT(rendered, 0) << "the app made no tempo render of " << audio.toStdString();
    EXPECT_NEAR(static_cast<double>(rendered), frames / 1.25, frames * 0.05)
        << rendered << " rendered frames of " << frames;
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
  test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  startEngine();
  model_->setSpeed(1.25);

  const SpeechGenerationQueueItem cold = generate(QStringLiteral("The harbour lights glow."));
  ASSERT_EQ(cold.status, Status::completed) << cold.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(cold.speechResult);
  EXPECT_FALSE(cold.speechResult->speechJobID);
  expectAppSideTempo(*cold.speechResult, QStringLiteral("The harbour lights glow."));

  const SpeechGenerationQueueItem warm = generate(QStringLiteral("The boats rest at anchor."));
  ASSERT_EQ(warm.status, Status::completed) << warm.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(warm.speechResult && warm.speechResult->speechJobID);
  EXPECT_TRUE(warm.speechResult->speechJobID->startsWith("job_"));
  const JobResponse job =
      test::runTask(model_->sidecar()->getJobStatus(*warm.speechResult->speechJobID));
  EXPECT_EQ(job.status, JobStatus::completed);
  expectAppSideTempo(*warm.speechResult, QStringLiteral("The boats rest at anchor."));

  test::runTask(model_->restartSidecarWithCurrentSettings());
  ASSERT_EQ(model_->state().phase, SidecarPhase::running);
  if (std::optional<qint32> pid = controller_->ownedProcessID())
    guards_.push_back(std::make_unique<test::KillAtScopeEnd>(*pid));
  EXPECT_TRUE(model_->warmedSpeechModelKeys.empty());
  const SpeechGenerationQueueItem again = generate(QStringLiteral("Morning comes slowly."));
  ASSERT_EQ(again.status, Status::completed) << again.errorMessage.value_or("").toStdString();
  EXPECT_FALSE(again.speechResult->speechJobID);
}

TEST_F(SpeechEngineE2ETest, LongTextShowsPlaceholdersThenTheEnginesSegments) {
  test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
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
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return !model_->isSpeechGenerationQueueWorkerRunning() && !model_->state().isGenerating;
      },
      std::chrono::seconds(60)));
  const SpeechGenerationQueueItem& item = model_->state().speechGenerationQueue.front();
  ASSERT_EQ(item.status, Status::completed) << item.errorMessage.value_or("").toStdString();
  ASSERT_TRUE(item.speechResult && item.speechResult->speechSegments);
  EXPECT_GE(item.speechResult->speechSegments->itemsTotal, 2);
  EXPECT_TRUE(item.speechResult->speechJobID);
  EXPECT_GT(test::soundFrames(item.speechResult->audioURL.toLocalFile()), 0);
}

TEST_F(SpeechEngineE2ETest, CancelDuringAJobCancelsTheEngineJobAndRemovesTheItem) {
  test::writeModelSnapshot(
      home_.file("model-cache"), test::kQwen3BaseRepo,
      R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 20000})");
  startEngine();
  model_->setSpeed(1.25);
  model_->warmedSpeechModelKeys.insert(AppViewModel::speechModelRuntimeKey(
      QStringLiteral("qwen3-tts"), model_->state().selectedModelVariantRef));
  model_->setInputText(QStringLiteral("This takes a long while."));
  model_->submitCurrentSpeechGenerationToQueue();
  ASSERT_TRUE(test::spinUntil([&] { return model_->currentSpeechJobID().has_value(); }));
  const QString jobID = *model_->currentSpeechJobID();
  test::runTask(model_->cancelSpeechGeneration());
  EXPECT_FALSE(model_->state().errorCode)
      << model_->state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(test::spinUntil([&] { return !model_->state().isGenerating; }));
  EXPECT_TRUE(model_->state().speechGenerationQueue.isEmpty());
  const JobResponse job = test::runTask(model_->sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, JobStatus::canceled);
}

TEST_F(SpeechEngineE2ETest, QwenAtSpeedOneStreamsItsPreview) {
  test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  startEngine();
  int streamedStarts = 0;
  QObject::connect(&model_->playbackSession(),
                   &PlaybackSessionModel::isStreamingPlaybackActiveChanged,
                   [&](bool active) { streamedStarts += active ? 1 : 0; });
  const SpeechGenerationQueueItem item = generate(QStringLiteral("A streamed hello."));
  ASSERT_EQ(item.status, Status::completed) << item.errorMessage.value_or("").toStdString();
  EXPECT_GT(streamedStarts, 0);
  EXPECT_GT(test::soundFrames(item.speechResult->audioURL.toLocalFile()), 0);
}

}  // namespace
}  // namespace ondara::core
