// The speech road against a scripted engine on the manual clock: the Generate checks, the queue
// worker, the four roads of result generation, the outcome of a queue item's generation,
// cancellation, retry and the item actions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using test::managedVoice;
using test::presetVoice;
using test::speechModel;
using Status = SpeechGenerationQueueStatus;

// Must stay over two hundred characters and split into two chunks: the placeholder tests expect a
// segment count of 2, and the road tests need it long enough to leave the direct road on a cold
// model. Rewording it can change both.
const QString kLongText = QString(
    "The first sentence of a long text runs on for quite a while so that it fills most of one "
    "chunk. The second sentence is just as long and keeps going until the chunk limit is near. "
    "A third sentence finally pushes the text past two hundred characters in all.");

// Each record has the same job id, so two runs on the job road look like the same engine job to
// the view model. Pass std::nullopt for the request id to get a job without one; leaving the
// argument out gives "req_job".
JobResponse jobRecord(JobStatus status, double progress = 0,
                      std::optional<QString> requestID = QStringLiteral("req_job")) {
  JobResponse job;
  job.id = QStringLiteral("job_0123");
  job.task = QStringLiteral("tts.speech");
  job.status = status;
  job.progress = progress;
  job.requestID = std::move(requestID);
  return job;
}

// The model name differs from the ids the tests select, so a result that carries "engine-model"
// must have taken it from the job's answer. The sample rate is set here too, although the
// normalised result is expected to drop it.
JobResponse completedJob(std::optional<QString> requestID = QStringLiteral("req_job")) {
  JobResponse job = jobRecord(JobStatus::completed, 100, std::move(requestID));
  JobResultResponse result;
  result.model = QStringLiteral("engine-model");
  TranscriptArtifactResponse artifact;
  artifact.id = QStringLiteral("art_job");
  artifact.path = QStringLiteral("/tmp/ondara-test/job.wav");
  artifact.duration = 2.5;
  artifact.sampleRate = 24000;
  result.artifact = artifact;
  job.result = result;
  return job;
}

// One name yields the file, the request id and the artifact id: "direct" gives direct.wav,
// req_direct and art_direct. The artifact's own path stays unset, so a path on the finished result
// has to come from the audio URL. Only the URL is built, no file is written, so a test that needs
// real audio must replace audioURL.
SpeechResult engineResult(const QString& name, std::optional<QString> jobID = std::nullopt) {
  SpeechResult result(QUrl::fromLocalFile(QStringLiteral("/tmp/ondara-test/") + name + ".wav"),
                      QStringLiteral("req_") + name, QStringLiteral("kokoro"),
                      QStringLiteral("af_heart"), {}, std::move(jobID),
                      ArtifactSnapshot{QStringLiteral("art_") + name, {}, {}, {}, {}, 24000, {}},
                      {});
  return result;
}

class SpeechGenerationTest : public test::FakeSidecarViewModelTest {
 protected:
  // The observer goes in after the first configureModel, so events from that setup do not reach
  // events_. replaceModel configures again with the observer already in place.
  SpeechGenerationTest() {
    configureModel();
    // The observer is set on the class rather than on the view model and captures this fixture, so
    // it has to be taken out before events_ is destroyed.
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          events_.append({event, metadata});
        });
  }
  // The models, selection and scripted answers every case starts from.
  void configureModel() {
    // Kokoro is the default model of the tests. It lists Chinese as a language, yet the only voice
    // it gets is af_heart, the pairing that lets Chinese text fail on the voice and not on the
    // model.
    TTSModelOption kokoro = speechModel(QStringLiteral("kokoro"), ModelStatus::available,
                                        {QStringLiteral("English"), QStringLiteral("Chinese")});
    kokoro.voices = {QStringLiteral("af_heart")};
    TTSModelOption qwen = speechModel(QStringLiteral("qwen3-tts"), ModelStatus::available,
                                      {QStringLiteral("English")});
    // Instructions are switched on for this model alone; the reuse test depends on it to carry
    // instructions through a queue item.
    qwen.instructionsSupported = true;
    TTSModelOption tempo = speechModel(QStringLiteral("tempo-model"), ModelStatus::available,
                                       {QStringLiteral("English")});
    // With this mode the tests expect speed 1.0 in the engine request and the chosen speed on the
    // result. A choice of 1.25 is thus sent as 1.0 and recorded as 1.25.
    tempo.speedControlMode = QStringLiteral("postprocess_tempo");
    TTSModelOption variants = speechModel(QStringLiteral("variant-model"));
    // One usable and one missing variant of the same model, so a refusal can be traced to the
    // variant while the model itself is known.
    variants.variants = {test::variant("v-ready", ModelStatus::available),
                         test::variant("v-missing", ModelStatus::notDownloaded)};
    model_->applyModels({kokoro, qwen, tempo, variants});
    // State changes in these tests follow one pattern: copy the state, edit the copy, hand the
    // whole back through setState. Editing the copy alone changes nothing in the view model.
    SidecarDisplayState state = model_->state();
    state.phase = SidecarPhase::running;
    model_->setState(state);
    model_->selectModel(QStringLiteral("kokoro"));
    model_->selectVoice(QStringLiteral("af_heart"));
    model_->setInputText(QStringLiteral("Hello there."));
    // These are the standing answers. A test overrides a single call with push, pushValue or
    // pushFailure, and later calls fall back to these. On the job road a submission is answered as
    // queued and the first status query as completed, so a job ends without further scripting.
    sidecar_->jobStatusScript.always(completedJob());
    sidecar_->submitSpeechJobScript.always(jobRecord(JobStatus::queued));
    sidecar_->createSpeechScript.always(engineResult("direct"));
    // The stream's answer carries a job id and the direct one does not, which is how a result
    // shows the road it came by.
    sidecar_->speechStreamScript.always(engineResult("stream", QStringLiteral("job_stream")));
  }
  // A view model over `output` (or the default output), configured as every case starts.
  void replaceModel(AudioOutput* output) {
    // The new view model shares the manual clock, the stored defaults and the scripted engine with
    // the old one, so calls recorded earlier stay. The output is passed as a plain pointer and
    // must outlive the view model that uses it.
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.audioOutput = output;
    // The new view model is built before the assignment destroys the old one, so for a moment both
    // exist on the same engine and clock.
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
    configureModel();
  }
  ~SpeechGenerationTest() override {
    // Lets the worker and the ticker see their cancellation while the view model still exists.
    model_->cancelSpeechGenerationQueueWorker();
    model_->stopSpeechProgressTicker();
    // The wait covers isGenerating as well, so a test that sets this flag by hand must clear it
    // again or this expectation runs into its time limit.
    EXPECT_TRUE(test::spinUntil([this] {
      return !model_->isSpeechProgressTickerRunning() && !model_->state().isGenerating;
    })) << "the worker and the ticker end";
    // Reset last, so events logged while the worker winds down still find a live list. It cannot
    // be left to the destructors: events_ belongs to this class and dies before the view model,
    // which the base class holds.
    RuntimeDiagnosticsLogger::setObserver({});
  }

  void setPhase(SidecarPhase phase) {
    SidecarDisplayState state = model_->state();
    state.phase = phase;
    model_->setState(state);
  }

  // Runs the event loop until the queue worker has ended; answers whether it did.
  [[nodiscard]] bool runWorkerToTheEnd() {
    // Both conditions are needed: the worker flag tells whether the loop has ended, and
    // isGenerating whether a generation is still under way.
    return test::spinUntil([this] {
      return !model_->isSpeechGenerationQueueWorkerRunning() && !model_->state().isGenerating;
    });
  }
  // The queue is newest first, so the default index is the item enqueued last. The reference
  // points into the view model's state; take a copy when the item must survive a later change.
  const SpeechGenerationQueueItem& item(qsizetype index = 0) const {
    return model_->state().speechGenerationQueue.at(index);
  }
  // Puts the workspace's present text and settings in the queue without starting the worker. Tests
  // can then run generateSpeech on the returned id themselves, with no worker competing for the
  // item.
  QString enqueueCurrent() {
    return model_->enqueueSpeechGeneration(
        model_->currentSpeechGenerationRequestSnapshot(model_->state().inputText, std::nullopt),
        SpeechGenerationQueueDisplayMode::standard, true);
  }
  // Answers with the first event of that name, or null if there is none. Tests that run several
  // generations therefore clear events_ between them, or they would read an older entry. The
  // pointer leads into the list and does not survive a clear or a growing list.
  const QMap<QString, QString>* event(const QString& name) const {
    for (const auto& [eventName, metadata] : events_) {
      if (eventName == name) return &metadata;
    }
    return nullptr;
  }

  // Name and metadata pairs in the order they were logged.
  QList<std::pair<QString, RuntimeDiagnosticsLogger::Metadata>> events_;
};

// -- Submission checks and the worker ------------------------------------------------------------

TEST_F(SpeechGenerationTest, SubmissionRefusalsAreShownAndQueueNothing) {
  // A cloned voice becomes unready through its reference text: three blanks count as no text at
  // all.
  VoiceAsset unready =
      managedVoice(QStringLiteral("clone"), VoiceSourceType::cloned, QStringLiteral("English"));
  unready =
      test::edited(unready, [&](test::VoiceFields& f) { f.referenceText = QStringLiteral("   "); });
  // Each row breaks a request that would otherwise be accepted. The arrange step gets the view
  // model as an argument, and the code is the one the refusal must show.
  const struct {
    const char* name;
    std::function<void(AppViewModel&)> arrange;
    const char* code;
  } cases[] = {
      {"blank text", [](AppViewModel& m) { m.setInputText(QStringLiteral(" \n\t ")); },
       "invalid_input"},
      {"blank text wins over an unavailable variant",
       [](AppViewModel& m) {
         // Two faults at once fix the order of the checks: the missing variant alone would give
         // model_variant_unavailable, but the text is checked first and invalid_input wins.
         m.selectModel(QStringLiteral("variant-model"), QStringLiteral("v-missing"));
         m.setInputText(QStringLiteral("\n"));
       },
       "invalid_input"},
      {"unready managed voice",
       [&](AppViewModel& m) {
         // The selection is written straight into the state, which places the unready voice in
         // front of the submission check without going through a selection method.
         m.selectModel(QStringLiteral("qwen3-tts"));
         m.applyVoiceAssets({unready});
         SidecarDisplayState state = m.state();
         state.selectedVoiceAssetID = QStringLiteral("clone");
         m.setState(state);
       },
       "voice_asset_runtime_unavailable"},
      {"unavailable variant",
       [](AppViewModel& m) {
         m.selectModel(QStringLiteral("variant-model"), QStringLiteral("v-missing"));
       },
       "model_variant_unavailable"},
      {"Chinese text on an English Kokoro voice",
       [](AppViewModel& m) { m.setInputText(QStringLiteral("你好，世界。")); },
       "kokoro_language_voice_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*model_);
    model_->submitCurrentSpeechGenerationToQueue();
    EXPECT_EQ(model_->state().errorCode, QString::fromLatin1(c.code));
    // A refusal made before anything is sent has no engine request to name, so no request id may
    // be shown beside the error.
    EXPECT_FALSE(model_->state().requestID);
    EXPECT_TRUE(model_->state().speechGenerationQueue.isEmpty());
    EXPECT_FALSE(model_->isSpeechGenerationQueueWorkerRunning());
    // The rows share one view model. Without this reset a blank text would carry over and hide the
    // fault of the next row, because the text check comes first.
    model_->selectModel(QStringLiteral("kokoro"));
    model_->setInputText(QStringLiteral("Hello there."));
  }
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());
}

TEST_F(SpeechGenerationTest, APresetVoiceAssetIsNeverRefusedAsUnready) {
  // The preset is tied to the selected model, so neither the model nor the voice gives cause for a
  // refusal.
  model_->applyVoiceAssets({presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                                        std::nullopt, QStringLiteral("English"))});
  SidecarDisplayState state = model_->state();
  state.selectedVoiceAssetID = QStringLiteral("heart");
  model_->setState(state);
  model_->submitCurrentSpeechGenerationToQueue();
  // This rules out just the one error code. The queue size below it is what proves that the
  // submission was accepted.
  EXPECT_NE(model_->state().errorCode, QStringLiteral("voice_asset_runtime_unavailable"));
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 1);
}

TEST_F(SpeechGenerationTest, TwoQuickSubmissionsRunOldestFirstAndOnlyTheFirstMayAutoplay) {
  // The engine takes its time, so the second submission finds the first still running.
  sidecar_->createSpeechScript.pushValue(engineResult("first"), std::chrono::milliseconds(700));
  model_->setInputText(QStringLiteral("First words."));
  model_->submitCurrentSpeechGenerationToQueue();
  model_->setInputText(QStringLiteral("Second words."));
  model_->submitCurrentSpeechGenerationToQueue();
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 2);
  // The display order is the reverse of the run order: index 0 is the second submission. Its
  // autoplay is off because the first was still outstanding when it was queued.
  EXPECT_EQ(item(0).request.input, "Second words.");
  EXPECT_FALSE(item(0).allowsPreviewAutoplay);
  EXPECT_TRUE(item(1).allowsPreviewAutoplay);
  EXPECT_EQ(item(1).request.processedInput, "First words.");
  ASSERT_TRUE(runWorkerToTheEnd());
  // The engine saw the oldest text first, so the worker takes queued items from the back of the
  // list.
  ASSERT_EQ(sidecar_->speechRequests.size(), 2);
  EXPECT_EQ(sidecar_->speechRequests.at(0).input, "First words.");
  EXPECT_EQ(sidecar_->speechRequests.at(1).input, "Second words.");
  EXPECT_EQ(item(0).status, Status::completed);
  EXPECT_EQ(item(1).status, Status::completed);
  // The worker ended and cleared itself; a later submission starts a new one.
  EXPECT_FALSE(model_->isSpeechGenerationQueueWorkerRunning());
  model_->submitCurrentSpeechGenerationToQueue();
  // The new worker may already have picked up the item by this point, so either sign of a start is
  // accepted: the worker is running, or the front item is no longer queued.
  EXPECT_TRUE(model_->isSpeechGenerationQueueWorkerRunning() ||
              model_->state().speechGenerationQueue.front().status != Status::queued);
  ASSERT_TRUE(runWorkerToTheEnd());
  EXPECT_EQ(sidecar_->speechRequests.size(), 3);
}

TEST_F(SpeechGenerationTest, TheWorkerWaitsWhileAnotherGenerationRuns) {
  SidecarDisplayState state = model_->state();
  // The flag is raised by hand with no generation behind it, so the worker keeps waiting until the
  // test lowers it.
  state.isGenerating = true;
  model_->setState(state);
  model_->submitCurrentSpeechGenerationToQueue();
  // The sleep total is taken after the submission, and one more second of slept clock time must
  // follow. That gives the worker time in which it could have wrongly started; checking the item
  // straight away would prove nothing.
  const auto slept = clock_.totalSlept();
  ASSERT_TRUE(test::spinUntil(
      [&] { return clock_.totalSlept() >= slept + std::chrono::milliseconds(1000); }));
  EXPECT_EQ(item().status, Status::queued);
  EXPECT_TRUE(model_->isSpeechGenerationQueueWorkerRunning());
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());
  state = model_->state();
  // Lowering the flag releases the worker, and runWorkerToTheEnd could not succeed while it was
  // up.
  state.isGenerating = false;
  model_->setState(state);
  ASSERT_TRUE(runWorkerToTheEnd());
  EXPECT_EQ(item().status, Status::completed);
}

TEST_F(SpeechGenerationTest, AnItemTheGenerationLeftQueuedFailsAsStalled) {
  // A segments generation starts while the worker loads the item into the workspace, so the
  // item's generation returns at once and leaves it queued.
  bool started = false;
  // The workspace still holds "Hello there." when the item is queued. The input text turns into
  // "Stall me." when the worker loads the item, and that change is the signal to interfere.
  QObject::connect(model_.get(), &AppViewModel::stateChanged,
                   [&](const SidecarDisplayState& state) {
                     if (started || state.inputText != QLatin1String("Stall me.")) return;
                     // Set before setState, because setState emits stateChanged again and would
                     // re-enter this slot. With the flag already up, the nested call returns at
                     // once.
                     started = true;
                     SidecarDisplayState busy = state;
                     busy.isGeneratingSpeechSegments = true;
                     model_->setState(busy);
                   });
  const QString id = model_->enqueueSpeechGeneration(
      model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("Stall me."), std::nullopt),
      SpeechGenerationQueueDisplayMode::standard, true);
  // Enqueueing alone does not start the worker, so the test starts it here, after the slot is
  // connected.
  model_->startSpeechGenerationQueueWorkerIfNeeded();
  ASSERT_TRUE(test::spinUntil([&] { return !model_->isSpeechGenerationQueueWorkerRunning(); }));
  // Without this check the test could go on to judge an item that was never interrupted.
  ASSERT_TRUE(started);
  EXPECT_EQ(item().id, id);
  // An item left queued would be picked again by the worker without end. Failing it lets the
  // worker finish, and the engine has received nothing.
  EXPECT_EQ(item().status, Status::failed);
  EXPECT_EQ(item().errorCode, "speech_queue_stalled");
  EXPECT_EQ(item().errorMessage, "Speech generation could not start for this item.");
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());
}

// -- The roads ------------------------------------------------------------------------------------

TEST_F(SpeechGenerationTest, RoadMatrixOfAQueueItemsGeneration) {
  // The rows change one condition at a time from the same start: cold Kokoro, own engine, speed
  // 1.0, short text, autoplay on. A row names the engine call it expects, whether the result has a
  // job id, and the path that is logged.
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* road;
    bool hasJobID;
    // Of the completed event: the artifact's path, else the audio file's.
    const char* artifactPath;
  } cases[] = {
      {"a cold model on the own engine goes direct", [] {}, "createSpeech", false,
       "/tmp/ondara-test/direct.wav"},
      {"a warmed model goes as a job",
       [this] { model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-")); },
       "submitSpeechJob", true, "/tmp/ondara-test/job.wav"},
      {"an engine connected from outside is never direct",
       [this] { setPhase(SidecarPhase::connectedExternal); }, "submitSpeechJob", true,
       "/tmp/ondara-test/job.wav"},
      {"qwen3-tts at speed 1.0 streams",
       [this] { model_->selectModel(QStringLiteral("qwen3-tts")); }, "createSpeechStream", true,
       "/tmp/ondara-test/stream.wav"},
      {"qwen3-tts at 1.25 does not stream",
       [this] {
         // At speed 1.0 the same model streams, so the speed alone moves this row to the direct
         // road.
         model_->selectModel(QStringLiteral("qwen3-tts"));
         model_->setSpeed(1.25);
       },
       "createSpeech", false, "/tmp/ondara-test/direct.wav"},
      {"qwen3-tts with autoplay off does not stream",
       [this] {
         model_->selectModel(QStringLiteral("qwen3-tts"));
         // Autoplay is read from the stored defaults rather than from the display state, so it
         // must be put back by hand after the row.
         defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), false);
       },
       "createSpeech", false, "/tmp/ondara-test/direct.wav"},
      {"a long text goes as a job even on a cold model",
       [this] { model_->setInputText(kLongText); }, "submitSpeechJob", true,
       "/tmp/ondara-test/job.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records are emptied so that the checks below see this row's calls and events and not
    // those of an earlier one.
    sidecar_->calls.clear();
    events_.clear();
    c.arrange();
    const QString id = enqueueCurrent();
    // The generation is run directly on the queued id. No worker is started, so the row has one
    // generation and a fixed order of events.
    test::runTask(model_->generateSpeech(id));
    const SpeechGenerationQueueItem done = item();
    EXPECT_EQ(done.status, Status::completed) << done.errorCode.value_or("").toStdString();
    // The list is searched rather than compared, because a road may make further engine calls,
    // such as the job road's status queries. On failure the whole list is printed.
    EXPECT_TRUE(sidecar_->calls.contains(QString::fromLatin1(c.road)))
        << sidecar_->calls.join(",").toStdString();
    ASSERT_TRUE(done.speechResult);
    EXPECT_EQ(done.speechResult->speechJobID.has_value(), c.hasJobID);
    EXPECT_EQ(done.progress, 100);
    const auto* completed = event(QStringLiteral("speech.generate.completed"));
    ASSERT_TRUE(completed);
    // The direct answer has no artifact path, so the path of its audio file is logged. A job
    // brings its own, here job.wav.
    EXPECT_EQ(completed->value("artifact_path"), c.artifactPath);
    EXPECT_FALSE(model_->state().isGenerating);
    // A queue item's generation clears the active model key when it ends. Calling
    // generateSpeechResult directly leaves the key set, as the direct road's test shows.
    EXPECT_FALSE(model_->activeSpeechModelKey);
    // The stopped ticker ends within one period.
    ASSERT_TRUE(test::spinUntil([&] { return !model_->isSpeechProgressTickerRunning(); }));
    // Every success warms its model key.
    EXPECT_TRUE(model_->warmedSpeechModelKeys.contains(AppViewModel::speechModelRuntimeKey(
        model_->state().selectedModelID, model_->state().selectedModelVariantRef)));
    // Back to the starting point.
    model_->warmedSpeechModelKeys.clear();
    // Restored after every row, although one row changes it. The warmed keys are cleared as well,
    // or the next row would start warm and go as a job.
    defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), true);
    setPhase(SidecarPhase::running);
    model_->selectModel(QStringLiteral("kokoro"));
    model_->setSpeed(1.0);
    model_->setInputText(QStringLiteral("Hello there."));
  }
}

// For this overload the two flags ask for the direct road and for streaming: true and false goes
// direct, true and true streams, false and false submits a job.
TEST_F(SpeechGenerationTest, TheDirectRoadReportsFiveAndNinetyAndKeepsTheChosenSpeed) {
  model_->selectModel(QStringLiteral("tempo-model"));
  model_->setSpeed(1.25);
  QList<double> progress;
  AppViewModel::SpeechResultCallbacks callbacks;
  callbacks.onProgress = [&](double value) { progress.append(value); };
  const SpeechResult result = test::runTask(model_->generateSpeechResult(
      QStringLiteral("Hello"), std::nullopt, std::nullopt, true, false, callbacks, std::nullopt));
  // Comparing the whole list also proves that nothing else was reported: 5 first, 90 second, and
  // no 100 from this method.
  EXPECT_EQ(progress, (QList<double>{5, 90}));
  ASSERT_EQ(sidecar_->speechRequests.size(), 1);
  EXPECT_EQ(sidecar_->speechRequests.front().speed, 1.0);
  EXPECT_EQ(sidecar_->speechRequests.front().temperature, model_->state().speechTemperature);
  // The field is an optional, so this checks that no value was set. An explicit false would fail
  // here; it is what the snapshot overload sends for a result that is not kept.
  EXPECT_FALSE(sidecar_->speechRequests.front().persistArtifact);
  EXPECT_EQ(result.generationSpeed, 1.25);
  EXPECT_FALSE(result.speechJobID);
  // Normalised: a path and a media type, no sample rate.
  EXPECT_EQ(result.artifact.path, "/tmp/ondara-test/direct.wav");
  EXPECT_EQ(result.artifact.mediaType, "audio/wav");
  // The scripted answer had a sample rate of 24000, so an empty field shows that it was dropped on
  // the way and was not merely absent.
  EXPECT_FALSE(result.artifact.sampleRate);
  EXPECT_EQ(model_->activeSpeechModelKey, "tempo-model::-");
}

// The token is cancelled while the engine's answer is being made, so a complete result arrives for
// a caller that no longer wants it. No one else will learn of its file, so the method must decide
// itself whether to delete it.
TEST_F(SpeechGenerationTest, ADirectGenerationCancelledAsItsAnswerArrivesLeavesNoTemporaryCopy) {
  const std::optional<QString> temp = client::temporaryAudioFolder();
  ASSERT_TRUE(temp);
  // Both files lie in the same temporary folder, so the folder cannot decide which one goes. The
  // artifact path does: an answer that names the file as its artifact keeps it.
  const QString copy = QDir(*temp).filePath(QStringLiteral("speech-cancelled.wav"));
  const QString stored = QDir(*temp).filePath(QStringLiteral("speech-stored.wav"));
  CancelToken token;
  struct Case {
    const char* name;
    QString audio;
    std::optional<QString> artifactPath;
    bool kept;
  };
  const Case cases[] = {
      {"the client's copy is removed", copy, std::nullopt, false},
      {"the engine's own file stays", stored, stored, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has to exist for real, since the test judges by what is left on disk.
    test::writeSilentWav(c.audio, 0.1);
    // A cancelled token stays cancelled, so the second row needs a new one or its generation would
    // stop before it reached the engine.
    token = CancelToken();
    sidecar_->createSpeechScript.push([&] {
      token.cancel();
      SpeechResult answered(QUrl::fromLocalFile(c.audio), {}, {}, {}, {}, {},
                            ArtifactSnapshot{{}, c.artifactPath, {}, {}, {}, {}, {}}, {});
      return answered;
    });
    // Cancellation wins over a successful answer: the caller gets TaskCancelled and no result.
    EXPECT_THROW(test::runTask(model_->generateSpeechResult(QStringLiteral("Hello"), std::nullopt,
                                                            std::nullopt, true, false, {},
                                                            std::nullopt, token)),
                 TaskCancelled);
    EXPECT_EQ(QFileInfo::exists(c.audio), c.kept);
    // Clears away the file that was kept. In the first row it is already gone and the call simply
    // returns false.
    QFile::remove(c.audio);
  }
}

TEST_F(SpeechGenerationTest, TheStreamRoadReportsItsStatesAndNeverPlainProgress) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // One chunk of 480 bytes at 24000 frames a second. With two bytes a frame that makes 240 frames,
  // or 10 milliseconds of sound.
  sidecar_->streamEvents.chunks = {{QByteArray(480, '\1'), 24000}};
  QList<std::pair<Status, std::optional<double>>> states;
  QList<double> progress;
  AppViewModel::SpeechResultCallbacks callbacks;
  callbacks.onProgress = [&](double value) { progress.append(value); };
  callbacks.onStreamingStateChanged = [&](Status status, std::optional<double> value) {
    states.append({status, value});
  };
  const SpeechResult result = test::runTask(model_->generateSpeechResult(
      QStringLiteral("Hello"), std::nullopt, std::nullopt, true, true, callbacks, std::nullopt));
  // The stream road reports through the state callback alone. Were plain progress sent as well, a
  // listener to both would get two competing sets of values.
  EXPECT_TRUE(progress.isEmpty());
  const QList<std::pair<Status, std::optional<double>>> expected{
      {Status::loadingModel, 10}, {Status::streamingPreview, 55}, {Status::finalizing, 95}};
  // The whole sequence is compared, so a repeated, missing or swapped state fails. The values rise
  // with the stages: 10 while loading, 55 while streaming, 95 while finalizing.
  EXPECT_EQ(states, expected);
  EXPECT_EQ(model_->state().requestID, "req_stream");
  EXPECT_EQ(sidecar_->speechRequests.front().persistArtifact, true);
  EXPECT_EQ(result.speechJobID, "job_stream");
  // The result has a job id of its own, but the current job is cleared once the stream has ended,
  // so a later cancel does not aim at a finished job.
  EXPECT_FALSE(model_->currentSpeechJobID());
}

// The streamed preview played to its end before the final answer came: the final file is loaded
// and left ready, not parked for a stream end that already passed.
TEST_F(SpeechGenerationTest, AStreamDrainedBeforeTheAnswerLeavesTheFinalFileReady) {
  // A local output on the same clock. The view model holds a pointer to it, so the last line of
  // the test swaps in a new view model before this object goes out of scope.
  NullAudioOutput output(clock_);
  replaceModel(&output);
  model_->selectModel(QStringLiteral("qwen3-tts"));
  sidecar_->streamEvents.chunks = {{QByteArray(480, '\1'), 24000}};
  SpeechResult answer = engineResult("stream", QStringLiteral("job_stream"));
  // The default answer names a file that is not there. Here the final audio must really load, so a
  // half-second tone is written to the test's home folder.
  answer.audioURL = QUrl::fromLocalFile(home_.file("final.wav"));
  test::writeToneWav(answer.audioURL.toLocalFile(), 0.5);
  // Two seconds of clock time separate the chunk from the final answer, far more than the preview
  // needs to play out.
  sidecar_->speechStreamScript.pushValue(answer, std::chrono::seconds(2));
  const QString id = enqueueCurrent();
  // From here time moves only when the test moves it. With automatic advance the two seconds could
  // pass before the preview had ended, and the order under test would be lost.
  clock_.setAutoAdvance(false);
  auto run = model_->generateSpeech(id);
  // The stream has sent its chunk and waits for its answer on the clock.
  ASSERT_TRUE(test::spinUntil([&] {
    // Frames must have reached the output before the clock moves on. The call count alone would
    // only show that the stream was opened.
    return sidecar_->callCount(QStringLiteral("createSpeechStream")) == 1 &&
           output.recordedStreamFrames() > 0;
  }));
  // The preview's 10 ms play out well before the answer comes.
  clock_.advance(std::chrono::milliseconds(500));
  // Lets the end of the preview be handled before time moves on towards the answer.
  test::drainEvents();
  // This limit is in real time. The loop drives the manual clock itself, so that clock could not
  // stop a generation that hangs.
  const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
  while (!run.isReady() && std::chrono::steady_clock::now() < deadline) {
    // With 500 of the 2000 milliseconds already gone, about fifteen steps bring the answer. The
    // short wait in between lets the event loop run what the step has released.
    clock_.advance(std::chrono::milliseconds(100));
    QTest::qWait(1);
  }
  // Switched back on before the checks that can leave the test early, so the waits in the
  // fixture's destructor do not stand still on a stopped clock.
  clock_.setAutoAdvance(true);
  ASSERT_TRUE(run.isReady());
  ASSERT_EQ(item().status, Status::completed);
  // A result still parked here would wait for a stream end that will not come again, and the
  // player would never get its file.
  EXPECT_FALSE(model_->pendingStreamingPreviewSpeechResult);
  EXPECT_EQ(model_->playbackService().mode(), PlaybackService::Mode::file);
  EXPECT_EQ(model_->playbackSession().playbackState(), PlaybackState::ready());
  EXPECT_GT(output.recordedStreamFrames(), 0) << "the preview streamed";
  replaceModel(nullptr);
}

TEST_F(SpeechGenerationTest, AResumedJobIsFollowedWithoutANewRequestEvenWithStreaming) {
  sidecar_->jobStatusScript.pushValue(completedJob(std::nullopt));
  QList<JobResponse> submitted;
  AppViewModel::SpeechResultCallbacks callbacks;
  callbacks.onJobSubmitted = [&](const JobResponse& job) { submitted.append(job); };
  // Both flags are true, which would stream for a new request. The job passed last takes
  // precedence, and the method goes straight to following it.
  const SpeechResult result = test::runTask(
      model_->generateSpeechResult(QStringLiteral("Hello"), std::nullopt, std::nullopt, true, true,
                                   callbacks, jobRecord(JobStatus::queued, 0, std::nullopt)));
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());
  // The submission callback runs for a resumed job too, once, so a caller learns the job id in the
  // same way as for a new one.
  ASSERT_EQ(submitted.size(), 1);
  EXPECT_EQ(submitted.front().id, "job_0123");
  // Without a request id anywhere the job id stands in.
  EXPECT_EQ(result.requestID, "job_0123");
  // The engine's answer names the model, not the current selection, which is still Kokoro.
  EXPECT_EQ(result.modelID, "engine-model");
  EXPECT_EQ(result.artifact.durationSeconds, 2.5);
  EXPECT_FALSE(result.artifact.sampleRate);
  EXPECT_FALSE(result.speechSegments);
}

TEST_F(SpeechGenerationTest, ACompletedJobWithoutArtifactPathFails) {
  JobResponse noPath = completedJob();
  // The artifact itself is still there, so the test separates a missing path from a missing
  // artifact. A completed status is not enough when there is no audio to load.
  noPath.result->artifact->path.reset();
  sidecar_->jobStatusScript.pushValue(noPath);
  const std::optional<SidecarUserError> error = test::userErrorOf(model_->generateSpeechResult(
      QStringLiteral("Hello"), std::nullopt, std::nullopt, false, false, {}, std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "speech_job_missing_artifact");
  // The current job is cleared on failure as well as on success; otherwise a later cancel would be
  // sent for this job.
  EXPECT_FALSE(model_->currentSpeechJobID());
}

TEST_F(SpeechGenerationTest, TheSnapshotOverloadPicksItsRoadFromItsFlags) {
  model_->selectModel(QStringLiteral("tempo-model"));
  model_->setSpeed(1.5);
  // The speed is fixed in the snapshot. The rows below check that 1.5 reaches the result while the
  // engine is sent 1.0.
  const SpeechGenerationRequestSnapshot snapshot =
      model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("Hi"), std::nullopt);
  // The four flags are given in the order of the method's arguments. With neither direct nor
  // stream set, persist decides: a result to be kept goes as a job, one not to be kept goes
  // direct.
  const struct {
    const char* name;
    bool direct, stream, skipHistory, persist;
    const char* road;
    // Three values matter here: true, false and not sent. The streaming row sends true although
    // its persist flag is false.
    std::optional<bool> persistArtifact;
  } cases[] = {
      {"not kept, not preferred: direct with persist false", false, false, false, false,
       "createSpeech", false},
      {"preferred and kept: direct without the flag", true, false, true, true, "createSpeech",
       std::nullopt},
      {"kept: a job", false, false, false, true, "submitSpeechJob", std::nullopt},
      {"streamed: persist true", true, true, false, false, "createSpeechStream", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_->calls.clear();
    sidecar_->speechRequests.clear();
    const SpeechResult result = test::runTask(
        model_->generateSpeechResult(snapshot, QStringLiteral("Hi"), std::nullopt, std::nullopt,
                                     c.direct, c.stream, c.skipHistory, c.persist));
    EXPECT_TRUE(sidecar_->calls.contains(QString::fromLatin1(c.road)));
    ASSERT_EQ(sidecar_->speechRequests.size(), 1);
    const SpeechGenerationRequest& request = sidecar_->speechRequests.front();
    EXPECT_EQ(request.persistArtifact, c.persistArtifact);
    // The skip flag is sent as true or left out, so false in the call never becomes an explicit
    // false in the request.
    EXPECT_EQ(request.skipHistory, c.skipHistory ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(request.speed, 1.0);
    EXPECT_EQ(result.generationSpeed, 1.5);
    EXPECT_FALSE(result.speechSegments);
  }
}

TEST_F(SpeechGenerationTest, TheSnapshotOverloadRefusesAnIncompatibleRequestBeforeSending) {
  // Seeded with another model's key, so the last check can tell that a refused request does not
  // touch it.
  model_->activeSpeechModelKey = QStringLiteral("previous::-");
  SpeechGenerationRequestSnapshot snapshot =
      model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("你好"), std::nullopt);
  const std::optional<SidecarUserError> error = test::userErrorOf(model_->generateSpeechResult(
      snapshot, QStringLiteral("你好"), std::nullopt, std::nullopt, true, false, false, true));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "kokoro_language_voice_mismatch");
  // The filter text is part of createSpeech, createSpeechStream and submitSpeechJob, so one check
  // covers the three roads.
  EXPECT_TRUE(sidecar_->calls.filter(QStringLiteral("Speech")).isEmpty());
  EXPECT_EQ(model_->activeSpeechModelKey, "previous::-");
}

TEST_F(SpeechGenerationTest, JobSegmentsNeedMoreThanOneItemAndRangesGetTheirOwnLength) {
  JobResultResponse result;
  SpeechSegmentResultItemResponse item;
  item.id = QStringLiteral("seg_001");
  item.status = QStringLiteral("completed");
  // The range ends before it starts. Its length is worked out anew: 2.5 minus 3.0 would be
  // negative and becomes 0, and the stated 7.0 is ignored.
  item.playbackRange = SpeechSegmentPlaybackRangeResponse{3.0, 2.5, 7.0};
  result.items = QList<SpeechSegmentResultItemResponse>{item};
  EXPECT_FALSE(AppViewModel::speechSegmentsResult(result, QStringLiteral("job"), std::nullopt));
  // The total counts, not the list: with a total of 2 the one listed item is enough to give
  // segments.
  result.itemsTotal = 2;
  const std::optional<SpeechSegmentResult> segments =
      AppViewModel::speechSegmentsResult(result, std::nullopt, QStringLiteral("req"));
  ASSERT_TRUE(segments);
  // With no job id the request id takes its place.
  EXPECT_EQ(segments->jobID, "req");
  EXPECT_EQ(segments->itemsTotal, 2);
  // The list is not padded to the total, so readers must not index items up to itemsTotal.
  ASSERT_EQ(segments->items.size(), 1);
  EXPECT_EQ(segments->items.front().playbackRange->durationSeconds, 0);
  EXPECT_FALSE(
      AppViewModel::speechSegmentsResult(std::nullopt, QStringLiteral("job"), std::nullopt));
}

// -- A queue item's generation --------------------------------------------------------------------

TEST_F(SpeechGenerationTest, ALongTextShowsItsPlaceholderSegmentsAtOnce) {
  model_->setInputText(kLongText);
  std::optional<qint64> expectedAtSubmission;
  std::optional<SpeechSegmentResult> shownAtSubmission;
  // The script runs at the moment of submission, so it records what the user sees before the
  // engine has answered. Looking after the run would find the final state instead.
  sidecar_->submitSpeechJobScript.push([&] {
    expectedAtSubmission = model_->state().speechSegmentsExpectedItemCount;
    shownAtSubmission = model_->state().lastSpeechSegments;
    return jobRecord(JobStatus::queued);
  });
  const QString id = enqueueCurrent();
  test::runTask(model_->generateSpeech(id));
  EXPECT_EQ(expectedAtSubmission, 2);
  ASSERT_TRUE(shownAtSubmission);
  // No engine job exists yet, so the placeholder carries the queue item's id in place of a job id.
  EXPECT_EQ(shownAtSubmission->jobID, id);
  ASSERT_EQ(shownAtSubmission->items.size(), 2);
  EXPECT_EQ(shownAtSubmission->items.at(0).id, "seg_001");
  EXPECT_EQ(shownAtSubmission->items.at(1).id, "seg_002");
  EXPECT_EQ(shownAtSubmission->items.at(1).status, "queued");
  // The segment keeps the whole text as its original input and not just its own chunk.
  EXPECT_EQ(shownAtSubmission->items.at(0).request->originalInput, kLongText);
  EXPECT_EQ(shownAtSubmission->executionMode, "auto_segmented");
  // This compares whole entries of the call list, so createSpeechStream would not count as a
  // match.
  EXPECT_FALSE(sidecar_->calls.contains(QStringLiteral("createSpeech")));
}

TEST_F(SpeechGenerationTest, PlaceholderRulesForOneChunkAndPostProcessedTempo) {
  // A text that fits one chunk gives no placeholder at all, rather than a list with a single
  // segment.
  EXPECT_FALSE(model_->predictedAutoSegmentPlaceholder(
      QStringLiteral("q"), QStringLiteral("Short."), QStringLiteral("Short.")));
  model_->selectModel(QStringLiteral("tempo-model"));
  model_->setSpeed(1.25);
  const std::optional<SpeechSegmentResult> placeholder =
      model_->predictedAutoSegmentPlaceholder(QStringLiteral("q"), kLongText, kLongText);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->itemsTotal, 2);
  for (const SpeechSegmentResultItem& segment : placeholder->items) {
    // Segments follow the same rule as whole requests: the tempo is applied afterwards, so 1.0 is
    // recorded here even though 1.25 was chosen.
    EXPECT_EQ(segment.request->speed, 1.0);
    EXPECT_EQ(segment.request->temperature, model_->state().speechTemperature);
    EXPECT_FALSE(segment.request->textCleanup);
  }
}

TEST_F(SpeechGenerationTest, AFailedRunMarksTheItemAndLogsTheFailure) {
  // The long text serves twice: it takes the job road, where the failure is scripted, and it puts
  // up placeholder segments that the failure must take down again.
  model_->setInputText(kLongText);
  sidecar_->submitSpeechJobScript.pushFailure(
      SidecarUserError(QStringLiteral("model_busy"), QStringLiteral("The model is busy."),
                       std::nullopt, QStringLiteral("req_busy")));
  const QString id = enqueueCurrent();
  test::runTask(model_->generateSpeech(id));
  EXPECT_EQ(item().status, Status::failed);
  EXPECT_EQ(item().errorCode, "model_busy");
  EXPECT_EQ(model_->state().errorCode, "model_busy");
  EXPECT_FALSE(model_->state().lastSpeechSegments);
  EXPECT_FALSE(model_->state().speechSegmentsExpectedItemCount);
  const auto* failed = event(QStringLiteral("speech.generate.failed"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value("code"), "model_busy");
  // The engine's request id travels inside the error, so it is logged although no result came
  // back.
  EXPECT_EQ(failed->value("request_id"), "req_busy");
  // Only a success warms a model. A failed run must not move the next short text from the direct
  // road to a job.
  EXPECT_TRUE(model_->warmedSpeechModelKeys.empty());
}

TEST_F(SpeechGenerationTest, ACheckFailureMarksTheItemWithoutMarkingTheRun) {
  const QString id = enqueueCurrent();
  // The item was queued with a good text. Blanking the workspace afterwards is enough to fail it,
  // so the check reads the workspace and not the queued request.
  model_->setInputText(QStringLiteral("  "));
  test::runTask(model_->generateSpeech(id));
  EXPECT_EQ(item().status, Status::failed);
  EXPECT_EQ(item().errorCode, "invalid_input");
  EXPECT_EQ(item().errorMessage, "Input text must not be blank.");
  // The checks come before the run is marked as started: no start time is set and no failure event
  // is logged, yet the item still ends as failed with its error.
  EXPECT_FALSE(event(QStringLiteral("speech.generate.failed")));
  EXPECT_FALSE(model_->state().speechGenerationStartedAt);
}

TEST_F(SpeechGenerationTest, ACallWhileGeneratingChangesNothing) {
  const QString id = enqueueCurrent();
  SidecarDisplayState state = model_->state();
  state.isGenerating = true;
  model_->setState(state);
  // Taken by value, so the comparison after the call is against the old state and covers
  // everything the state's equality compares.
  const auto before = model_->state();
  test::runTask(model_->generateSpeech(id));
  EXPECT_EQ(model_->state(), before);
  EXPECT_TRUE(sidecar_->calls.isEmpty());
  // Set by hand, so nothing would clear it.
  SidecarDisplayState idle = model_->state();
  idle.isGenerating = false;
  model_->setState(idle);
}

TEST_F(SpeechGenerationTest, SuccessRecordsHistoryContextAndThePlayer) {
  // A warmed model goes as a job, and the ids checked below come from that job's records.
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  const QString id = enqueueCurrent();
  test::runTask(model_->generateSpeech(id));
  const SidecarDisplayState& state = model_->state();
  ASSERT_TRUE(state.lastSpeech);
  EXPECT_EQ(state.lastSpeech->speechJobID, "job_0123");
  EXPECT_EQ(state.requestID, "req_job");
  ASSERT_TRUE(state.lastSpeechGenerationContext);
  EXPECT_EQ(state.lastSpeechGenerationContext->inputText, "Hello there.");
  // The history entry takes the job id as its own id, which ties the queue item to its entry.
  EXPECT_EQ(item().historyID, "job_0123");
  ASSERT_FALSE(state.recentSpeechHistory.isEmpty());
  EXPECT_EQ(state.recentSpeechHistory.front().id, "job_0123");
  EXPECT_EQ(state.recentSpeechHistory.front().historyTaskName, "speech_generation");
  EXPECT_EQ(model_->playbackSession().playerTitle(), "Hello there.");
  EXPECT_EQ(model_->playbackSession().currentPlaybackSource(), PlaybackSource::speechGeneration);
  const auto* completed = event(QStringLiteral("speech.generate.completed"));
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->value("artifact_path"), "/tmp/ondara-test/job.wav");
  EXPECT_EQ(completed->value("request_id"), "req_job");
  // The same generation twice stands once in the local history.
  const QString again = enqueueCurrent();
  test::runTask(model_->generateSpeech(again));
  // Both runs end with job_0123, so the second replaces the first entry instead of adding one.
  EXPECT_EQ(model_->state().recentSpeechHistory.size(), 1);
}

TEST_F(SpeechGenerationTest, AnObservationFailureIsResumedWithoutChecksOrANewRequest) {
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  // The job itself is accepted; it is the status queries that fail. The engine may still be
  // working on it, so the outcome is unknown and not a failed generation.
  sidecar_->jobStatusScript.alwaysFail(SidecarUserError(QStringLiteral("job_status_failed"),
                                                        QStringLiteral("No answer."), std::nullopt,
                                                        std::nullopt));
  const QString id = enqueueCurrent();
  test::runTask(model_->generateSpeech(id));
  ASSERT_EQ(item().status, Status::failed);
  EXPECT_EQ(item().errorCode, "speech_job_observation_failed");
  // The failed item keeps its job id. Without it a retry would have nothing to follow and would
  // have to submit the text a second time.
  EXPECT_EQ(item().jobID, "job_0123");
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitSpeechJob")), 1);

  // Retry requeues the same item; its generation follows the job, even with blank text now.
  sidecar_->jobStatusScript.always(completedJob());
  // A blank text would fail the checks of a new generation, so success below proves that they are
  // skipped for a resumed job.
  model_->setInputText(QStringLiteral(" "));
  test::runTask(model_->retrySpeechGenerationQueueItem(id));
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 1);
  ASSERT_TRUE(runWorkerToTheEnd());
  EXPECT_EQ(item().id, id);
  EXPECT_EQ(item().status, Status::completed);
  // Still one submission after two runs, so the text was not generated twice.
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitSpeechJob")), 1);
}

// The resumed job is handed to the item as a fresh submission: the failed item is queued again
// before the wait reports progress.
TEST_F(SpeechGenerationTest, AResumedJobPutsItsItemBackInTheQueueFirst) {
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  sidecar_->jobStatusScript.alwaysFail(SidecarUserError(QStringLiteral("job_status_failed"),
                                                        QStringLiteral("No answer."), std::nullopt,
                                                        std::nullopt));
  const QString id = enqueueCurrent();
  test::runTask(model_->generateSpeech(id));
  ASSERT_EQ(item().status, Status::failed);

  sidecar_->jobStatusScript.always(completedJob());
  // Seeded with the status the item already has, so index 1 is the first real change. Equal
  // statuses in a row are recorded once, however often the state is signalled.
  QList<Status> statuses = {Status::failed};
  const QMetaObject::Connection watching = QObject::connect(
      model_.get(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& state) {
        for (const SpeechGenerationQueueItem& queued : state.speechGenerationQueue) {
          if (queued.id != id) continue;
          if (statuses.isEmpty() || statuses.last() != queued.status) {
            statuses.append(queued.status);
          }
        }
      });
  test::runTask(model_->generateSpeech(id));
  // The slot writes to locals of this test, so it is disconnected as soon as the run is over.
  QObject::disconnect(watching);
  // Fatal, because the next line reads index 1. Failed, queued and completed are the least that
  // must appear; progress states may come between.
  ASSERT_GE(statuses.size(), 3);
  EXPECT_EQ(statuses.at(1), Status::queued);
  EXPECT_EQ(statuses.last(), Status::completed);
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitSpeechJob")), 1);
}

// -- Cancellation ---------------------------------------------------------------------------------

// With no engine job, Cancel still stops the playback and starts the worker, which then runs the
// item waiting in the queue.
TEST_F(SpeechGenerationTest, CancelWithoutAJobRestartsTheWorkerWithoutAnEngineCall) {
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  enqueueCurrent();
  ASSERT_FALSE(model_->isSpeechGenerationQueueWorkerRunning());
  // The playback is set by hand with no audio behind it, so what is tested is that cancelling
  // resets both player flags.
  model_->playbackSession().setPlaybackState(PlaybackState::playing());
  model_->playbackSession().setSpeechSegmentsContinuousPlaybackActive(true);
  test::runTask(model_->cancelSpeechGeneration());
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("cancelJob")), 0);
  EXPECT_FALSE(model_->state().errorCode);
  EXPECT_FALSE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_FALSE(model_->playbackSession().speechSegmentsContinuousPlaybackActive());
  ASSERT_TRUE(runWorkerToTheEnd());
  EXPECT_EQ(item().status, Status::completed);
}

TEST_F(SpeechGenerationTest, CancelFailuresAreShownUnlessTheJobIsGoneOrDone) {
  // A null failure stands for an accepted cancel. Rows without a code expect no error to be shown:
  // a job that is gone or done has already reached what the user asked for. The remaining failures
  // share one code, and the engine's own suggestion is used when it gives one.
  const struct {
    const char* name;
    std::exception_ptr failure;
    std::optional<QString> code;
    std::optional<QString> suggestion;
  } cases[] = {
      {"accepted", nullptr, std::nullopt, std::nullopt},
      {"not found",
       std::make_exception_ptr(SidecarUserError(
           QStringLiteral("job_not_found"), QStringLiteral("Gone."), std::nullopt, std::nullopt)),
       std::nullopt, std::nullopt},
      {"not cancelable",
       std::make_exception_ptr(SidecarUserError(QStringLiteral("job_not_cancelable"),
                                                QStringLiteral("Done."), std::nullopt,
                                                std::nullopt)),
       std::nullopt, std::nullopt},
      {"engine failure with a suggestion",
       std::make_exception_ptr(SidecarUserError(QStringLiteral("job_cancel_failed"),
                                                QStringLiteral("No."),
                                                QStringLiteral("Restart it."), std::nullopt)),
       QStringLiteral("speech_cancel_failed"), QStringLiteral("Restart it.")},
      {"engine failure without one",
       std::make_exception_ptr(SidecarUserError(QStringLiteral("job_cancel_failed"),
                                                QStringLiteral("No."), std::nullopt, std::nullopt)),
       QStringLiteral("speech_cancel_failed"),
       QStringLiteral("Try again after refreshing the vezuv evezir status.")},
      {"a failure that is not the engine's", std::make_exception_ptr(std::runtime_error("lost")),
       QStringLiteral("speech_cancel_failed"),
       QStringLiteral("Try again after refreshing the vezuv evezir status.")},
  };
  // Cancelling is addressed by job id, and a cold model would go direct and have none.
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->clearTransientError();
    SidecarDisplayState state = model_->state();
    // An error from the previous row must not be taken for this row's.
    state.errorCode.reset();
    model_->setState(state);
    if (c.failure) {
      // The return type is spelled out because the body only throws, and a deduced type would be
      // void. The exception pointer is copied into the lambda, so it does not depend on the row.
      sidecar_->cancelJobScript.push(
          [failure = c.failure]() -> JobResponse { std::rethrow_exception(failure); });
    }
    // A job that keeps running until it is canceled.
    sidecar_->jobStatusScript.always(jobRecord(JobStatus::processing, 40));
    model_->submitCurrentSpeechGenerationToQueue();
    // Cancelling before the job id is known would take the path without an engine call, and the
    // scripted answer would stay unused.
    ASSERT_TRUE(test::spinUntil([&] { return model_->currentSpeechJobID().has_value(); }));
    test::runTask(model_->cancelSpeechGeneration());
    EXPECT_EQ(sidecar_->canceledJobIDs.back(), "job_0123");
    EXPECT_EQ(model_->state().errorCode, c.code);
    EXPECT_EQ(model_->state().suggestion, c.suggestion);
    // The local generation ends even when the engine refused to cancel; the error tells the user
    // about the engine, it does not keep the item alive.
    ASSERT_TRUE(runWorkerToTheEnd());
    // The canceled generation removed its item and logged no failure.
    EXPECT_TRUE(model_->state().speechGenerationQueue.isEmpty());
    const auto* canceled = event(QStringLiteral("speech.generate.canceled"));
    ASSERT_TRUE(canceled);
    // A dash stands for no request id: a cancelled run has no result or error to take one from.
    EXPECT_EQ(canceled->value("request_id"), "-");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$"))
                    .match(canceled->value("duration_ms"))
                    .hasMatch())
        << canceled->value("duration_ms").toStdString();
    EXPECT_FALSE(event(QStringLiteral("speech.generate.failed")));
    events_.clear();
  }
}

// -- Item actions ---------------------------------------------------------------------------------

TEST_F(SpeechGenerationTest, RetryOfPlainItemsByTheirError) {
  const QString unknown = enqueueCurrent();
  // The update changes just the fields that are named, so a later update can replace the error
  // code and leave the status as failed.
  model_->updateSpeechGenerationQueueItem(
      unknown,
      {.status = Status::failed, .errorCode = QStringLiteral("speech_job_submission_unknown")});
  test::runTask(model_->retrySpeechGenerationQueueItem(unknown));
  // When it is unknown whether the engine took the job, a plain retry could generate the text
  // twice. The error is shown instead and the queue stays as it was.
  EXPECT_EQ(model_->state().errorCode, "speech_job_submission_unknown");
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 1);

  model_->updateSpeechGenerationQueueItem(
      unknown, {.errorCode = QStringLiteral("speech_generation_failed")});
  test::runTask(model_->retrySpeechGenerationQueueItem(unknown));
  // A failure known to be final is retried as a new item with the same request. The failed one
  // stays in the list behind it with its old status.
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 2);
  EXPECT_NE(item(0).id, unknown);
  EXPECT_EQ(item(0).request, item(1).request);
  EXPECT_EQ(item(1).status, Status::failed);
  ASSERT_TRUE(runWorkerToTheEnd());
  EXPECT_EQ(item(0).status, Status::completed);

  // An id that is not in the queue is ignored and adds nothing.
  test::runTask(model_->retrySpeechGenerationQueueItem(QStringLiteral("speech_gen_missing")));
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 2);
}

TEST_F(SpeechGenerationTest, ClearingFailedItemsKeepsScriptSubmissionsToConfirm) {
  const QString plain = enqueueCurrent();
  // The script item reuses the request of the item queued just before; the two differ in display
  // mode and, below, in the pending submission.
  const QString script = model_->enqueueSpeechGeneration(
      item().request, SpeechGenerationQueueDisplayMode::scriptBlocks, false);
  SidecarDisplayState state = model_->state();
  // Both items get the same status and error code, so the pending script submission is what saves
  // one of them from being cleared.
  for (SpeechGenerationQueueItem& queued : state.speechGenerationQueue) {
    queued.status = Status::failed;
    queued.errorCode = QStringLiteral("speech_job_submission_unknown");
    if (queued.id == script) {
      queued.pendingScriptSubmission =
          SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {}, {},
                                {}, {}, {}, {}, {}, {}, false, QStringLiteral("key"));
    }
  }
  model_->setState(state);
  model_->clearFailedSpeechGenerationQueueItems();
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 1);
  EXPECT_EQ(item().id, script);
  EXPECT_NE(item().id, plain);
}

TEST_F(SpeechGenerationTest, ActivatingPlayingAndExportingItems) {
  const QString id = enqueueCurrent();
  // Copied before a result is added, so it stays an item without one and can be used for both
  // refusals.
  const SpeechGenerationQueueItem withoutResult = item();
  const auto before = model_->state();
  model_->activateSpeechGenerationQueueItem(withoutResult, true);
  EXPECT_EQ(model_->state(), before);
  model_->exportSpeechGenerationQueueItem(withoutResult);
  EXPECT_EQ(model_->state().errorCode, "audio_missing");
  EXPECT_FALSE(model_->state().lastSpeech);

  SpeechResult result = engineResult("mine");
  model_->updateSpeechGenerationQueueItem(id, {.speechResult = result});
  model_->activateSpeechGenerationQueueItem(item(), false);
  EXPECT_EQ(model_->state().lastSpeech, result);
  EXPECT_EQ(model_->state().requestID, "req_mine");
  // The scripted result has no text, so the context comes from the item's request.
  EXPECT_EQ(model_->state().lastSpeechGenerationContext->processedInputText, "Hello there.");
  EXPECT_EQ(model_->playbackSession().playerTitle(), "Hello there.");

  // While the current speech plays, an item counts as playing when its artifact id matches a
  // non-empty current one, or else its path a non-empty current one, or else its audio URL.
  model_->playbackSession().setPlaybackState(PlaybackState::playing());
  using Text = std::optional<QString>;
  struct Side {
    Text id;
    Text path;
    const char* file;
  };
  // The rows go down the order of comparison. A match on a later field counts even when an earlier
  // field differs, as in the row with art_2 against art_1 and the same path.
  const struct {
    const char* name;
    Side mine;
    Side current;
    bool playing;
  } cases[] = {
      {"same id", {"art_1", "/a.wav", "a.wav"}, {"art_1", "/b.wav", "b.wav"}, true},
      {"own id empty, same path", {"", "/p.wav", "a.wav"}, {"art_1", "/p.wav", "b.wav"}, true},
      {"other id, same path", {"art_2", "/p.wav", "a.wav"}, {"art_1", "/p.wav", "b.wav"}, true},
      {"other id and path, same URL",
       {"art_2", "/a.wav", "p.wav"},
       {"art_1", "/b.wav", "p.wav"},
       true},
      {"nothing the same", {"art_2", "/a.wav", "a.wav"}, {"art_1", "/b.wav", "b.wav"}, false},
      {"both ids and paths empty", {"", "", "a.wav"}, {"", "", "b.wav"}, false},
      {"neither id nor path, same URL", {{}, {}, "p.wav"}, {{}, {}, "p.wav"}, true},
      {"neither id nor path, other URL", {{}, {}, "a.wav"}, {{}, {}, "b.wav"}, false},
  };
  const auto apply = [this](SpeechResult& result, const Side& side) {
    result.artifact.id = side.id;
    result.artifact.path = side.path;
    result.audioURL = QUrl::fromLocalFile(home_.file(QString::fromLatin1(side.file)));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a copy of the item is changed, so the queue keeps its own result for the play call at
    // the end.
    SpeechGenerationQueueItem mine = item();
    apply(*mine.speechResult, c.mine);
    SidecarDisplayState state = model_->state();
    apply(*state.lastSpeech, c.current);
    model_->setState(state);
    EXPECT_EQ(model_->isPlayingSpeechGenerationQueueItem(mine), c.playing);
  }
  SidecarDisplayState state = model_->state();
  // The last row left another speech as the current one. With the item's own result back in place
  // it counts as playing, so the play call meets a player already at work and leaves it ready.
  state.lastSpeech = result;
  model_->setState(state);
  model_->playSpeechGenerationQueueItem(item());
  EXPECT_EQ(model_->playbackSession().playbackState(), PlaybackState::ready());
}

TEST_F(SpeechGenerationTest, ReuseLoadsTheRequestIntoTheWorkspace) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // The surrounding blanks are trimmed when the request snapshot is taken, so the queue and the
  // reloaded workspace hold the short form.
  model_->setSpeechInstructions(QStringLiteral("  Calm and slow. \n"));
  model_->setSpeed(0.8);
  model_->setInputText(QStringLiteral("Reused words."));
  enqueueCurrent();
  const SpeechGenerationQueueItem queued = item();
  EXPECT_EQ(queued.request.instructions, "Calm and slow.");
  model_->selectModel(QStringLiteral("kokoro"));
  model_->setInputText(QStringLiteral("Other"));
  SidecarDisplayState state = model_->state();
  // Several-block mode is switched on first, so the test can show that reuse turns it off; a queue
  // item holds one plain text.
  state.speechScriptIsMultiBlockMode = true;
  model_->setState(state);
  model_->reuseSpeechGenerationQueueItem(queued);
  EXPECT_FALSE(model_->state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(model_->state().selectedModelID, "qwen3-tts");
  EXPECT_EQ(model_->state().inputText, "Reused words.");
  EXPECT_EQ(model_->state().speechInstructions, "Calm and slow.");
  EXPECT_EQ(model_->state().speed, 0.8);
}

TEST_F(SpeechGenerationTest, PlayingTheLastGenerationTitlesItFromItsContext) {
  model_->playSpeechGeneration();
  EXPECT_EQ(model_->playbackSession().playerTitle(), "");
  model_->warmedSpeechModelKeys.insert(QStringLiteral("kokoro::-"));
  test::runTask(model_->generateSpeech(enqueueCurrent()));
  // The workspace text is changed after the generation. A title taken from it would name words
  // that were never spoken, so the title must come from the stored context.
  model_->setInputText(QStringLiteral("A different text now."));
  model_->playSpeechGeneration();
  EXPECT_EQ(model_->playbackSession().playerTitle(), "Hello there.");
  EXPECT_EQ(model_->playbackSession().currentPlaybackSource(), PlaybackSource::speechGeneration);
  EXPECT_EQ(model_->state().lastSpeech, model_->state().lastSpeechGeneration);
}

TEST_F(SpeechGenerationTest, DisplayTextsAndTitles) {
  EXPECT_EQ(AppViewModel::normalizedSpeechDisplayText(QStringLiteral("  two\n\nwords  ")),
            "two words");
  EXPECT_EQ(AppViewModel::speechGenerationDisplayTitle(QStringLiteral(" \n "), std::nullopt), "");
  // Fifty letters are cut to forty, with no ellipsis added.
  EXPECT_EQ(AppViewModel::speechGenerationDisplayTitle(QString(50, QLatin1Char('a')), std::nullopt),
            QString(40, QLatin1Char('a')));
  SpeechSegmentResult segments({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  SpeechSegmentResultItem first(
      {}, {}, {}, {}, {}, {}, {},
      SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                       {}, {}, {}, {}));
  // The original input is preferred over the processed one, and its double space is reduced to one
  // as in other display texts.
  first.request->originalInput = QStringLiteral("Whole  text");
  first.request->processedInput = QStringLiteral("ignored");
  SpeechSegmentResultItem empty(
      {}, {}, {}, {}, {}, {}, {},
      SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                       {}, {}, {}, {}));
  empty.request->input = QString();
  empty.request->processedInput = QStringLiteral("skipped");
  SpeechSegmentResultItem none({}, {}, {}, {}, {}, {}, {}, {});
  // The joined text comes from the first item alone. The last has no request at all and must be
  // passed over without being read.
  segments.items = {first, empty, none};
  EXPECT_EQ(AppViewModel::speechSegmentsDisplayText(segments), "Whole text");
  // When segments supply a text it takes precedence over the input handed in beside them.
  EXPECT_EQ(AppViewModel::speechGenerationDisplayTitle(QStringLiteral("input"), segments),
            "Whole text");
  // Without items there is no text at all, which a caller can tell apart from a text that is
  // blank.
  EXPECT_FALSE(AppViewModel::speechSegmentsDisplayText(
      SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {})));
}

}  // namespace
}  // namespace ondara::core
