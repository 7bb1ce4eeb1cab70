// The voice conversion workspace of the view model: the result record, selections and what they
// derive, the run (uploaded to a stand-in engine, followed through scripted job records on the
// manual clock), cancellation, playback, history reuse and the start-up clean-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrlQuery>
#include <chrono>
#include <map>
#include <memory>

#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/scripted_open_panel.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using test::CannedAnswer;
using test::variant;

constexpr char kRoute[] = "/v1/jobs/audio/voice-conversion";

// -- The result record -------------------------------------------------------------------------

TEST(VoiceSwapResultTest, DisplayNamesOfBothInitialisers) {
  const auto named = [](const QString& file, std::optional<QString> name) {
    return VoiceSwapResult(QUrl::fromLocalFile("/out.wav"), std::nullopt, "chatterbox-vc",
                           "qwen3-asr", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt,
                           QUrl::fromLocalFile("/media/" + file), std::move(name), QString("job_1"),
                           std::nullopt, ArtifactSnapshot{})
        .sourceDisplayName;
  };
  const auto unnamed = [](const QString& file) {
    return VoiceSwapResult(QUrl::fromLocalFile("/out.wav"), std::nullopt, "chatterbox-vc",
                           "qwen3-asr", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt,
                           QUrl::fromLocalFile("/media/" + file), QString("job_1"), std::nullopt,
                           ArtifactSnapshot{})
        .sourceDisplayName;
  };
  EXPECT_EQ(named("take.wav", QString("  Interview \n")), "Interview");
  EXPECT_EQ(named("take.wav", QString("   ")), "take.wav");
  EXPECT_EQ(named("  take.wav ", std::nullopt), "  take.wav ");
  EXPECT_EQ(unnamed("  take.wav "), "take.wav");
  EXPECT_EQ(unnamed("   "), "   ");

  VoiceSwapResult a(QUrl::fromLocalFile("/out.wav"), QString("req"), "chatterbox-vc", "qwen3-asr",
                    QString("waveform"), QString("reason"), QString("cloned:a"), "", std::nullopt,
                    QUrl::fromLocalFile("/in.wav"), QString("job_1"), std::nullopt,
                    ArtifactSnapshot{});
  EXPECT_EQ(a.voiceSwapJobID, "job_1");
  VoiceSwapResult b = a;
  EXPECT_EQ(a, b);
  b.routingReason = QString("other");
  EXPECT_NE(a, b);
}

// -- The workspace -----------------------------------------------------------------------------

QCoro::Task<void> markDone(QCoro::Task<void> task, bool& done) {
  co_await std::move(task);
  done = true;
}

TTSModelOption conversionModel(const QString& id, ModelStatus status = ModelStatus::available) {
  TTSModelOption model = test::speechModel(id, status);
  model.task = ModelLibraryTask::voiceSwap;
  return model;
}

JobResponse jobRecord(const QString& id, JobStatus status, double progress = 0) {
  JobResponse job;
  job.id = id;
  job.task = QStringLiteral("audio.voice_swap");
  job.status = status;
  job.progress = progress;
  return job;
}

std::string acceptedJSON(const std::string& id) {
  return R"({"id":")" + id +
         R"(","task":"audio.voice_swap","status":"queued","progress":0,"result":null,)"
         R"("error":null,"created_at":1.0,"updated_at":1.0})";
}

class VoiceSwapTest : public ::testing::Test {
 protected:
  VoiceSwapTest() : defaults_(home_.file("config/settings.json")) {
    sidecar_ = std::make_shared<test::FakeSidecar>(clock_);
    // The upload goes through the real client to the stand-in engine.
    sidecar_->currentURL = engine_.baseURL();
    engine_.answer("POST", kRoute, CannedAnswer(202, acceptedJSON("job_1")));
    environment_ = playback_.environment(defaults_);
    environment_.openPanelPresenter = &openPanel_;
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment_);
  }

  QString wav(const QString& name, double seconds = 1.0) {
    const QString path = home_.file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeToneWav(path, seconds, 8000);
    return path;
  }

  // A cloned voice whose reference recording exists.
  VoiceAsset target(const QString& id = QStringLiteral("cloned:nova")) {
    VoiceAsset voice = test::edited(
        test::managedVoice(id, VoiceSourceType::cloned, QString("French")),
        [&](test::VoiceFields& f) {
          f.displayName = QStringLiteral("Nova");
          f.referenceAudioPath = wav("voices/" + QString(id).replace(':', '-') + ".wav");
        });
    return voice;
  }

  // A source, an available conversion model and a usable target, all chosen.
  void readyWorkspace() {
    TTSModelOption model = conversionModel("chatterbox-vc");
    model.modelRef = QStringLiteral("org/vc");
    model.variants = {variant("org/vc", ModelStatus::available)};
    vm().applyModels({model});
    vm().applyVoiceAssets({target()});
    vm().selectVoiceSwapModel("chatterbox-vc");
    vm().selectVoiceSwapVoiceAsset("cloned:nova");
    vm().setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile(wav("media/take.wav")), QString(" \n"));
  }

  // A completed conversion job record whose output exists.
  JobResponse completedJob(const QString& id = QStringLiteral("job_1")) {
    JobResponse job = jobRecord(id, JobStatus::completed, 100);
    JobResultResponse result;
    TranscriptArtifactResponse artifact;
    artifact.id = QStringLiteral("art_out");
    artifact.path = wav("artifacts/out-" + id + ".wav");
    artifact.mediaType = QStringLiteral("audio/wav");
    artifact.size = 100;
    artifact.duration = 1.0;
    artifact.sampleRate = 24000;
    result.artifact = artifact;
    TranscriptArtifactResponse source = artifact;
    source.id = QStringLiteral("art_src");
    source.path = QStringLiteral("/engine/src.wav");
    result.sourceArtifact = source;
    result.pipeline = QStringLiteral("waveform_timbre_conversion");
    result.routingReason = QStringLiteral("Managed target reference audio was available.");
    job.result = result;
    return job;
  }

  // Runs a task to its end, moving the clock on half a second whenever it waits.
  void drive(QCoro::Task<void> task) {
    bool done = false;
    QCoro::Task<void> marked = markDone(std::move(task), done);
    // Real time passes too, for the upload's answer to arrive.
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      QTest::qWait(1);
      if (!done) clock_.advance(500ms);
    }
    ASSERT_TRUE(done);
  }

  void run() { drive(vm().convertSelectedAudioToVoice()); }

  // The query items of the n-th upload.
  QUrlQuery uploadQuery(std::size_t index = 0) const {
    return QUrlQuery(QString::fromStdString(engine_.requestsTo(kRoute).at(index).query));
  }

  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  test::CoreHome home_;
  test::NullPlayback playback_;
  ManualClock& clock_ = playback_.clock;
  UserDefaults defaults_;
  test::FakeEngine engine_;
  test::ScriptedOpenPanel openPanel_;
  AppViewModelEnvironment environment_;
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(VoiceSwapTest, ChecksRunInOrderBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(AppViewModel&)> spoil;
    const char* code;
  };
  const Case cases[] = {
      {"no source",
       [](AppViewModel& vm) { vm.setSelectedVoiceSwapAudioURL(std::nullopt, std::nullopt); },
       "audio_missing"},
      {"unavailable variant of an available model",
       [](AppViewModel& vm) {
         TTSModelOption model = conversionModel("chatterbox-vc");
         model.variants = {variant("org/vc", ModelStatus::notDownloaded)};
         vm.applyModels({model});
         vm.selectVoiceSwapModelVariant("org/vc");
       },
       "voice_swap_model_unavailable"},
      {"no conversion model", [](AppViewModel& vm) { vm.applyModels({}); },
       "voice_swap_model_unavailable"},
      {"no target", [](AppViewModel& vm) { vm.clearVoiceSwapVoiceAssetSelection(); },
       "voice_asset_missing"},
      {"reference file deleted after the choice",
       [](AppViewModel& vm) { QFile::remove(*vm.selectedVoiceSwapAsset()->referenceAudioPath()); },
       "voice_swap_reference_audio_required"},
      // No source and no target: the source is checked first.
      {"first failing check wins",
       [](AppViewModel& vm) {
         vm.clearVoiceSwapVoiceAssetSelection();
         vm.setSelectedVoiceSwapAudioURL(std::nullopt, std::nullopt);
       },
       "audio_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readyWorkspace();
    c.spoil(vm());
    bool sawBusy = false;
    QMetaObject::Connection watch =
        QObject::connect(&vm(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& s) {
          sawBusy = sawBusy || s.isVoiceConverting || s.voiceSwapJobProgress.has_value();
        });
    run();
    QObject::disconnect(watch);
    EXPECT_EQ(state().errorCode, c.code);
    EXPECT_FALSE(sawBusy);
    EXPECT_TRUE(engine_.requestsTo(kRoute).empty());
    EXPECT_FALSE(state().requestID);
  }
}

TEST_F(VoiceSwapTest, ARunUploadsWaitsAndLoadsTheResult) {
  readyWorkspace();
  vm().setVoiceSwapTranscriptionLanguage("German");
  vm().setSpeed(1.25);
  sidecar_->jobStatusScript.pushValue(jobRecord("job_1", JobStatus::processing, 40));
  sidecar_->jobStatusScript.pushValue(completedJob());
  VoiceSwapHistoryEntry listed;
  listed.id = QStringLiteral("job_1");
  sidecar_->voiceSwapHistoryScript.pushValue({listed});
  QList<std::optional<double>> progress;
  QObject::connect(&vm(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& s) {
    if (progress.isEmpty() || progress.back() != s.voiceSwapJobProgress) {
      progress.append(s.voiceSwapJobProgress);
    }
  });

  run();

  ASSERT_EQ(engine_.requestsTo(kRoute).size(), 1u);
  const test::RecordedRequest upload = engine_.requestsTo(kRoute).front();
  QFile source(home_.file("media/take.wav"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromStdString(upload.body), source.readAll());
  const QUrlQuery query = uploadQuery();
  EXPECT_EQ(query.queryItemValue("model"), "chatterbox-vc");
  EXPECT_EQ(query.queryItemValue("conversion_model"), "chatterbox-vc");
  EXPECT_EQ(query.queryItemValue("model_ref"), "org/vc");
  EXPECT_EQ(query.queryItemValue("voice"), "default");
  EXPECT_EQ(query.queryItemValue("voice_asset_id"), "cloned:nova");
  EXPECT_EQ(query.queryItemValue("transcription_model"), "qwen3-asr");
  EXPECT_EQ(query.queryItemValue("speed"), "1.25");
  EXPECT_EQ(query.queryItemValue("source_display_name"), "take.wav");
  EXPECT_FALSE(query.hasQueryItem("transcription_language"));
  EXPECT_FALSE(query.hasQueryItem("speech_language"));

  ASSERT_TRUE(state().lastVoiceSwap) << state().errorMessage.value_or("").toStdString();
  const VoiceSwapResult& result = *state().lastVoiceSwap;
  const QString output = home_.file("artifacts/out-job_1.wav");
  EXPECT_EQ(result.audioURL, QUrl::fromLocalFile(output));
  EXPECT_EQ(result.requestID, "job_1");
  EXPECT_EQ(result.voiceSwapJobID, "job_1");
  EXPECT_EQ(result.speechModelID, "chatterbox-vc");
  EXPECT_EQ(result.transcriptionModelID, "qwen3-asr");
  EXPECT_EQ(result.transcriptText, "");
  EXPECT_EQ(result.targetVoiceAssetID, "cloned:nova");
  EXPECT_EQ(result.sourceDisplayName, "take.wav");
  EXPECT_EQ(result.pipeline, "waveform_timbre_conversion");
  ASSERT_TRUE(result.sourceArtifact);
  EXPECT_EQ(result.sourceArtifact->id, "art_src");
  EXPECT_EQ(result.sourceArtifact->durationSeconds, 1.0);
  EXPECT_FALSE(result.sourceArtifact->sampleRate);
  EXPECT_EQ(result.artifact.sizeBytes, 100);
  EXPECT_FALSE(result.artifact.sampleRate);

  ASSERT_TRUE(state().lastSpeech);
  EXPECT_EQ(state().lastSpeech->voiceID, "Nova") << "no runtime voice: the display name";
  EXPECT_EQ(state().lastSpeech->speechJobID, "job_1");
  EXPECT_EQ(state().requestID, "job_1");
  EXPECT_EQ(state().recentVoiceSwaps.size(), 1);
  EXPECT_EQ(session().playerTitle(), "Voice Conversion");
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::voiceSwap);
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_TRUE(vm().isPlayingLatestVoiceSwapResult());
  EXPECT_FALSE(state().isVoiceConverting);
  EXPECT_FALSE(state().voiceSwapJobProgress);
  EXPECT_FALSE(vm().currentVoiceSwapJobID());
  ASSERT_GE(progress.size(), 3);
  EXPECT_EQ(progress[0], 0.0);
  EXPECT_TRUE(progress.contains(40.0));
  EXPECT_EQ(progress.back(), std::nullopt);
}

TEST_F(VoiceSwapTest, WithAutoplayOffTheResultIsLoadedButNotPlayed) {
  readyWorkspace();
  defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), false);
  sidecar_->jobStatusScript.pushValue(completedJob());
  sidecar_->voiceSwapHistoryScript.alwaysFail(
      SidecarUserError("voice_swap_history_failed", "History.", QString("Later."), std::nullopt));
  run();
  ASSERT_TRUE(state().lastVoiceSwap);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::voiceSwap);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  // The silenced history failure shows nothing.
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(state().suggestion);
}

TEST_F(VoiceSwapTest, ACompletedJobWithoutAnArtifactPathKeepsThePreviousResult) {
  readyWorkspace();
  sidecar_->jobStatusScript.pushValue(completedJob());
  run();
  const std::optional<VoiceSwapResult> previous = state().lastVoiceSwap;
  ASSERT_TRUE(previous);

  JobResponse bare = completedJob("job_2");
  bare.result->artifact->path.reset();
  engine_.answer("POST", kRoute, CannedAnswer(202, acceptedJSON("job_2")));
  sidecar_->jobStatusScript.pushValue(bare);
  run();
  EXPECT_EQ(state().errorCode, "voice_swap_missing_artifact");
  EXPECT_EQ(state().errorMessage,
            "Ondara finished Voice Conversion but did not return playable audio.");
  EXPECT_EQ(state().lastVoiceSwap, previous);
  EXPECT_FALSE(vm().currentVoiceSwapJobID());
  EXPECT_FALSE(state().isVoiceConverting);
}

TEST_F(VoiceSwapTest, TheWaitStallsAtNinetyTwoPercentAfterTwoMinutes) {
  readyWorkspace();
  JobResponse stuck = jobRecord("job_1", JobStatus::processing, 93);
  stuck.updatedAt = clock_.wallNow().toMSecsSinceEpoch() / 1000.0;
  sidecar_->jobStatusScript.always(stuck);
  run();
  EXPECT_EQ(state().errorCode, "job_timeout") << state().errorMessage.value_or("").toStdString();
  EXPECT_EQ(state().errorMessage, "Ondara stopped receiving progress updates from the job.");
  // Every read is half a second apart; the stall, not the poll limit, ended the wait.
  EXPECT_GT(sidecar_->callCount("getJobStatus"), 100);
  EXPECT_LE(sidecar_->callCount("getJobStatus"), 242);
  EXPECT_FALSE(state().isVoiceConverting);
  EXPECT_FALSE(vm().currentVoiceSwapJobID());
}

TEST_F(VoiceSwapTest, ASecondRunWhileOneWaitsGoesOnWithItsOwnJob) {
  readyWorkspace();
  // Each job reports its own record.
  auto jobs = std::make_shared<std::map<QString, JobResponse>>();
  (*jobs)["job_1"] = jobRecord("job_1", JobStatus::processing, 10);
  sidecar_->jobStatusScript.fallback = {
      [sidecar = sidecar_.get(), jobs] { return jobs->at(sidecar->jobStatusRequests.back()); },
      {}};
  bool firstDone = false;
  QCoro::Task<void> first = markDone(vm().convertSelectedAudioToVoice(), firstDone);
  ASSERT_TRUE(test::spinUntil([&] { return vm().currentVoiceSwapJobID().has_value(); }));
  ASSERT_EQ(vm().currentVoiceSwapJobID(), "job_1");

  // A second start while the first waits is sent and followed too.
  (*jobs)["job_2"] = jobRecord("job_2", JobStatus::processing, 20);
  engine_.answer("POST", kRoute, CannedAnswer(202, acceptedJSON("job_2")));
  bool secondDone = false;
  QCoro::Task<void> second = markDone(vm().convertSelectedAudioToVoice(), secondDone);
  ASSERT_TRUE(test::spinUntil([&] { return vm().currentVoiceSwapJobID() == "job_2"; }));
  EXPECT_EQ(engine_.requestsTo(kRoute).size(), 2u);
  EXPECT_TRUE(state().isVoiceConverting);

  // Cancelling asks for the later job. A job that already ended shows nothing; another failure
  // is shown with its suggestion.
  sidecar_->cancelJobScript.pushFailure(
      SidecarUserError("job_not_cancelable", "Finished.", QString("None."), std::nullopt));
  test::runTask(vm().cancelVoiceSwap());
  EXPECT_FALSE(state().errorCode);
  sidecar_->cancelJobScript.pushFailure(
      SidecarUserError("engine_busy", "Busy.", QString("Wait a moment."), QString("req_9")));
  test::runTask(vm().cancelVoiceSwap());
  EXPECT_EQ(state().errorCode, "voice_swap_cancel_failed");
  EXPECT_EQ(state().errorMessage, "Ondara could not cancel the Voice Conversion job.");
  EXPECT_EQ(state().suggestion, "Wait a moment.");
  EXPECT_FALSE(state().requestID);
  EXPECT_EQ(vm().currentVoiceSwapJobID(), "job_2") << "cancelling changes neither";
  EXPECT_TRUE(state().isVoiceConverting);
  sidecar_->cancelJobScript.pushValue(jobRecord("job_2", JobStatus::canceled));
  test::runTask(vm().cancelVoiceSwap());
  EXPECT_EQ(sidecar_->canceledJobIDs, (QStringList{"job_2", "job_2", "job_2"}));

  const auto driveUntil = [this](const bool& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      QTest::qWait(1);
      if (!done) clock_.advance(500ms);
    }
    return done;
  };
  // The first run to end clears the busy state but leaves the later run's job alone.
  (*jobs)["job_1"] = jobRecord("job_1", JobStatus::canceled);
  ASSERT_TRUE(driveUntil(firstDone));
  EXPECT_FALSE(secondDone);
  EXPECT_FALSE(state().isVoiceConverting);
  EXPECT_EQ(vm().currentVoiceSwapJobID(), "job_2");

  (*jobs)["job_2"] = jobRecord("job_2", JobStatus::canceled);
  ASSERT_TRUE(driveUntil(secondDone));
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(state().suggestion);
  EXPECT_FALSE(state().isVoiceConverting);
  EXPECT_FALSE(state().voiceSwapJobProgress);
  EXPECT_FALSE(vm().currentVoiceSwapJobID());

  // Without a job being waited for, cancelling asks nothing.
  test::runTask(vm().cancelVoiceSwap());
  EXPECT_EQ(sidecar_->canceledJobIDs.size(), 3);
}

TEST_F(VoiceSwapTest, SelectionsDeriveTheModelVariantAndTargets) {
  TTSModelOption vc = conversionModel("chatterbox-vc");
  vc.modelRef = QStringLiteral("org/vc-large");
  vc.variants = {variant("org/vc-small", ModelStatus::available),
                 variant("org/vc-large", ModelStatus::notDownloaded)};
  TTSModelOption other = conversionModel("other-vc", ModelStatus::notInstalled);
  vm().applyModels({test::speechModel("kokoro"), other, vc});
  VoiceAsset usable = target();
  VoiceAsset noText = test::edited(target("cloned:mute"), [&](test::VoiceFields& f) {
    f.referenceText = QStringLiteral("  \n");
  });
  VoiceAsset noFile = test::edited(target("cloned:gone"), [&](test::VoiceFields& f) {
    f.referenceAudioPath = home_.file("missing.wav");
  });
  vm().applyVoiceAssets({noText, usable, noFile});
  vm().selectVoiceSwapVoiceAsset("cloned:mute");

  EXPECT_EQ(vm().voiceSwapAvailableModels().size(), 2);
  EXPECT_EQ(test::ids(vm().voiceSwapAvailableVoiceAssets()), "cloned:nova");

  // Choosing the model takes its preferred (first available) variant and drops a target that
  // cannot be used.
  vm().selectVoiceSwapModel("chatterbox-vc");
  EXPECT_EQ(state().selectedVoiceSwapModelVariantRef, "org/vc-small");
  EXPECT_EQ(state().selectedVoiceSwapVoiceAssetID, "");
  EXPECT_EQ(state().selectedLibraryModelID, "audio.voice_swap:chatterbox-vc");
  EXPECT_TRUE(vm().voiceSwapIsReady());

  // A ref no variant carries: no variant, and the model's own status decides.
  vm().selectVoiceSwapModelVariant("org/unknown");
  EXPECT_FALSE(vm().selectedVoiceSwapModelVariant());
  EXPECT_EQ(vm().voiceSwapEffectiveStatus(), ModelStatus::available);
  vm().selectVoiceSwapModelVariant("org/vc-large");
  EXPECT_EQ(vm().selectedVoiceSwapModelVariantStatus(), ModelStatus::notDownloaded);
  EXPECT_FALSE(vm().voiceSwapIsReady());

  // An unknown model id falls back to the "chatterbox-vc" entry for the derived values only.
  vm().selectVoiceSwapModel("left-the-catalogue");
  EXPECT_EQ(state().selectedVoiceSwapModelID, "left-the-catalogue");
  ASSERT_TRUE(vm().voiceSwapModel());
  EXPECT_EQ(vm().voiceSwapModel()->id, "chatterbox-vc");

  // The target's primary language fills a blank speech language only.
  vm().setVoiceSwapSpeechLanguage(" ");
  vm().selectVoiceSwapVoiceAsset("cloned:nova");
  EXPECT_EQ(state().voiceSwapSpeechLanguage, "French");
  vm().setVoiceSwapSpeechLanguage("German ");
  vm().selectVoiceSwapVoiceAsset("cloned:gone");
  EXPECT_EQ(state().voiceSwapSpeechLanguage, "German ");
  EXPECT_EQ(vm().normalizedVoiceSwapSpeechLanguage(), "German");
  vm().setVoiceSwapTranscriptionLanguage(" \n");
  EXPECT_FALSE(vm().normalizedVoiceSwapTranscriptionLanguage());
  EXPECT_FALSE(vm().selectedVoiceSwapTargetSupportsWaveformPath());
  EXPECT_EQ(vm().voiceSwapRoutingPreviewText(),
            "Nova is missing managed reference audio, so it cannot be used in Voice "
            "Conversion.");
  vm().clearVoiceSwapVoiceAssetSelection();
  EXPECT_EQ(vm().voiceSwapRoutingPreviewText(),
            "Choose a target Voice with managed reference audio to run dedicated Chatterbox "
            "waveform conversion.");

  // The selections are remembered; the source is not.
  vm().setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile("/media/a.wav"), std::nullopt);
  EXPECT_EQ(state().selectedVoiceSwapAudioDisplayName, "a.wav");
  const AppSelectionPreferences fresh(defaults_);
  SidecarDisplayState restored;
  fresh.restore(restored);
  EXPECT_EQ(restored.selectedVoiceSwapModelID, "left-the-catalogue");
  EXPECT_EQ(restored.voiceSwapSpeechLanguage, "German ");
  EXPECT_FALSE(restored.selectedVoiceSwapAudioURL);
}

TEST_F(VoiceSwapTest, TheOpenPanelChoosesOneAudioFileAsTheSource) {
  readyWorkspace();
  const std::optional<QUrl> before = state().selectedVoiceSwapAudioURL;
  vm().applyError(SidecarUserError("stale_code", "Stale.", QString("Old advice."), std::nullopt),
                  state().phase);

  openPanel_.answer.reset();
  vm().chooseAudioForVoiceSwap();
  ASSERT_TRUE(openPanel_.lastRequest);
  EXPECT_TRUE(openPanel_.lastRequest->allowsAudio);
  EXPECT_FALSE(openPanel_.lastRequest->allowsVideo);
  EXPECT_FALSE(openPanel_.lastRequest->allowsMultipleSelection);
  EXPECT_FALSE(openPanel_.lastRequest->canChooseDirectories);
  EXPECT_TRUE(openPanel_.lastRequest->canChooseFiles);
  // Cancelling changes nothing.
  EXPECT_EQ(state().selectedVoiceSwapAudioURL, before);
  EXPECT_EQ(state().selectedVoiceSwapAudioDisplayName, "take.wav");
  EXPECT_EQ(state().errorMessage, "Stale.");

  openPanel_.answer = wav("media/interview.wav");
  vm().chooseAudioForVoiceSwap();
  EXPECT_EQ(state().selectedVoiceSwapAudioURL, QUrl::fromLocalFile(*openPanel_.answer));
  EXPECT_EQ(state().selectedVoiceSwapAudioDisplayName, "interview.wav");
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(state().suggestion);
}

TEST_F(VoiceSwapTest, WithoutAChosenModelTheBestConversionModelIsSent) {
  readyWorkspace();
  TTSModelOption vc = conversionModel("chatterbox-vc");
  vm().applyModels({conversionModel("aaa-vc", ModelStatus::notInstalled), vc});
  SidecarDisplayState cleared = state();
  cleared.selectedVoiceSwapModelID.clear();
  cleared.selectedVoiceSwapModelVariantRef.reset();
  vm().setState(cleared);
  VoiceAsset spoken = test::edited(
      target(), [&](test::VoiceFields& f) { f.runtimeVoiceID = QStringLiteral("nova_runtime"); });
  vm().applyVoiceAssets({spoken});
  sidecar_->jobStatusScript.pushValue(completedJob());
  run();
  const QUrlQuery query = uploadQuery();
  EXPECT_EQ(query.queryItemValue("model"), "chatterbox-vc");
  EXPECT_EQ(query.queryItemValue("voice"), "nova_runtime");
  EXPECT_FALSE(query.hasQueryItem("model_ref"));
  ASSERT_TRUE(state().lastSpeech);
  EXPECT_EQ(state().lastSpeech->voiceID, "nova_runtime");
}

TEST_F(VoiceSwapTest, SourceAndResultPlaybackToggles) {
  readyWorkspace();
  vm().previewSelectedVoiceSwapAudio();
  ASSERT_TRUE(state().lastSpeech);
  EXPECT_EQ(state().lastSpeech->modelID, "chatterbox-vc");
  EXPECT_EQ(state().lastSpeech->voiceID, "source-audio");
  EXPECT_EQ(session().playerTitle(), "Voice Conversion Source");
  EXPECT_TRUE(vm().isPreviewingSelectedVoiceSwapAudio());
  vm().toggleSelectedVoiceSwapAudioPreview();
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  vm().toggleSelectedVoiceSwapAudioPreview();
  EXPECT_TRUE(vm().isPreviewingSelectedVoiceSwapAudio());

  sidecar_->jobStatusScript.pushValue(completedJob());
  run();
  ASSERT_TRUE(vm().isPlayingLatestVoiceSwapResult());
  // Toggling the source while the result plays loads the source in its place.
  vm().toggleSelectedVoiceSwapAudioPreview();
  EXPECT_TRUE(vm().isPreviewingSelectedVoiceSwapAudio());
  EXPECT_EQ(state().lastSpeech->voiceID, "source-audio");
  vm().toggleLatestVoiceSwapResultPlayback();
  EXPECT_TRUE(vm().isPlayingLatestVoiceSwapResult());
  EXPECT_EQ(state().lastSpeech->voiceID, "cloned:nova");
  vm().toggleLatestVoiceSwapResultPlayback();
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());

  // A history entry plays by path (its audio URL's when the artifact has none): never "latest".
  VoiceSwapHistoryEntry entry;
  entry.id = QStringLiteral("job_1");
  entry.result = *state().lastVoiceSwap;
  entry.result.artifact.path.reset();
  vm().toggleVoiceSwapHistoryPlayback(entry);
  EXPECT_TRUE(vm().isPlayingAudioArtifact(entry.result.audioURL.path()));
  EXPECT_FALSE(vm().isPlayingLatestVoiceSwapResult());
  const std::optional<PlaybackSource> before = session().currentPlaybackSource();
  // An artifact path that is there but empty is the key: nothing plays, not the audio URL.
  entry.result.artifact.path = QString();
  vm().toggleVoiceSwapHistoryPlayback(entry);
  EXPECT_EQ(session().currentPlaybackSource(), before);
  EXPECT_TRUE(vm().isPlayingAudioArtifact(entry.result.audioURL.path())) << "not paused";
  entry.result.artifact.path.reset();
  entry.result.audioURL = QUrl();
  vm().toggleVoiceSwapHistoryPlayback(entry);
  EXPECT_EQ(session().currentPlaybackSource(), before);

  // Without a source, the preview does nothing; previewing with no model uses the stand-in id.
  SidecarDisplayState noModel = state();
  noModel.selectedVoiceSwapModelID.clear();
  vm().setState(noModel);
  vm().previewSelectedVoiceSwapAudio();
  EXPECT_EQ(state().lastSpeech->modelID, "voice-conversion-source");
  vm().setSelectedVoiceSwapAudioURL(std::nullopt, std::nullopt);
  EXPECT_EQ(state().selectedVoiceSwapAudioDisplayName, "");
  vm().toggleSelectedVoiceSwapAudioPreview();
  EXPECT_TRUE(vm().isPreviewingSelectedVoiceSwapAudio()) << "nothing happened";
}

TEST_F(VoiceSwapTest, HistoryReuseAndDeletionKeepTheWorkspaceConsistent) {
  readyWorkspace();
  sidecar_->jobStatusScript.pushValue(completedJob());
  run();
  ASSERT_TRUE(vm().voiceSwapWorkspaceHasActiveSession());
  const VoiceSwapResult latest = *state().lastVoiceSwap;

  VoiceSwapHistoryEntry older;
  older.id = QStringLiteral("hist_older");
  older.result = latest;
  older.result.voiceSwapJobID = QStringLiteral("job_0");
  older.result.targetVoiceAssetID = QStringLiteral("cloned:gone");
  older.result.sourceAudioURL = QUrl::fromLocalFile("/media/older.wav");
  older.sourceDisplayName = QStringLiteral("Older take");
  VoiceSwapHistoryEntry current;
  current.id = QStringLiteral("hist_current");
  current.result = latest;
  SidecarDisplayState withHistory = state();
  withHistory.recentVoiceSwaps = {current, older};
  vm().setState(withHistory);

  // Reuse sets the model, the target (even one no longer usable) and the source; nothing plays.
  vm().toggleLatestVoiceSwapResultPlayback();
  vm().selectVoiceSwapHistoryEntry(older);
  EXPECT_EQ(state().selectedVoiceSwapVoiceAssetID, "cloned:gone");
  EXPECT_EQ(state().selectedVoiceSwapAudioURL, QUrl::fromLocalFile("/media/older.wav"));
  EXPECT_EQ(state().selectedVoiceSwapAudioDisplayName, "Older take");
  EXPECT_EQ(state().lastVoiceSwap, latest);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());

  // Entries match by their own id or their job; the latest result survives other deletions.
  EXPECT_FALSE(vm().deletingVoiceSwapHistoryClearsWorkspace({"job_0", "hist_current"}));
  vm().pruneVoiceSwapWorkspaceAfterHistoryDeletion({"job_0", "hist_current"});
  EXPECT_TRUE(state().recentVoiceSwaps.isEmpty());
  EXPECT_EQ(state().lastVoiceSwap, latest);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::voiceSwap);

  vm().toggleLatestVoiceSwapResultPlayback();
  ASSERT_TRUE(vm().deletingVoiceSwapHistoryClearsWorkspace({"job_1"}));
  vm().pruneVoiceSwapWorkspaceAfterHistoryDeletion({"job_1"});
  EXPECT_FALSE(state().lastVoiceSwap);
  EXPECT_FALSE(state().lastSpeech);
  EXPECT_FALSE(session().currentPlaybackSource());
  EXPECT_EQ(session().playbackState(), PlaybackState::idle());
  EXPECT_FALSE(vm().voiceSwapWorkspaceHasActiveSession());
  EXPECT_EQ(state().selectedVoiceSwapVoiceAssetID, "cloned:gone") << "selections stay";
}

TEST_F(VoiceSwapTest, DeletingHistoryEntriesReportsFailuresAsTheyCame) {
  struct Case {
    const char* name;
    std::function<void(test::FakeScript<test::FakeDone>&)> script;
    bool deleted;
    std::optional<QString> code;
    std::optional<QString> message;
  };
  const std::vector<Case> cases = {
      {"success", [](auto&) {}, true, std::nullopt, std::nullopt},
      {"engine error",
       [](auto& script) {
         script.pushFailure(
             SidecarUserError("history_entry_active", "Still running.", "Wait.", std::nullopt));
       },
       false, QString("history_entry_active"), QString("Still running.")},
      {"other error", [](auto& script) { script.pushFailure(std::runtime_error("socket")); }, false,
       QString("history_delete_failed"),
       QString("Ondara could not delete the selected history items.")},
      {"canceled job",
       [](auto& script) {
         script.pushFailure(SidecarUserError("job_canceled", "Gone.", "", std::nullopt));
       },
       false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSwapHistoryEntry a;
    a.id = QStringLiteral("hist_a");
    VoiceSwapHistoryEntry b;
    b.id = QStringLiteral("hist_b");
    SidecarDisplayState start = state();
    start.recentVoiceSwaps = {a, b};
    start.errorCode.reset();
    start.errorMessage.reset();
    start.suggestion.reset();
    vm().setState(start);
    sidecar_->deletedHistoryEntries.clear();
    c.script(sidecar_->deleteHistoryEntryScript);

    EXPECT_EQ(test::runTask(vm().deleteVoiceSwapHistoryEntries({"hist_a"})), c.deleted);
    ASSERT_EQ(sidecar_->deletedHistoryEntries.size(), 1);
    EXPECT_EQ(sidecar_->deletedHistoryEntries[0].first, "voice_swap");
    EXPECT_EQ(sidecar_->deletedHistoryEntries[0].second, "hist_a");
    EXPECT_EQ(state().recentVoiceSwaps.size(), c.deleted ? 1 : 2);
    EXPECT_EQ(state().recentVoiceSwaps.last().id, "hist_b");
    if (c.code) {
      EXPECT_EQ(state().errorCode, c.code);
    }
    EXPECT_EQ(state().errorMessage, c.message);
  }

  // An empty list asks nothing of the engine.
  sidecar_->deletedHistoryEntries.clear();
  EXPECT_FALSE(test::runTask(vm().deleteVoiceSwapHistoryEntries({})));
  EXPECT_TRUE(sidecar_->deletedHistoryEntries.isEmpty());
}

TEST_F(VoiceSwapTest, ClearingWhileTheSourcePlaysLeavesThePreviewAlone) {
  readyWorkspace();
  sidecar_->jobStatusScript.pushValue(completedJob());
  run();
  vm().previewSelectedVoiceSwapAudio();
  vm().clearVoiceSwapWorkspaceSession();
  EXPECT_FALSE(state().lastVoiceSwap);
  ASSERT_TRUE(state().lastSpeech);
  EXPECT_EQ(state().lastSpeech->voiceID, "source-audio");
  EXPECT_TRUE(vm().isPreviewingSelectedVoiceSwapAudio());
}

TEST_F(VoiceSwapTest, StartUpCleanUpRemovesOnlyItsOwnLeftovers) {
  const QString root = home_.file("xdg-cache");
  home_.setEnv("XDG_CACHE_HOME", root);
  const QStringList removed{"Ondara/temp/voice-preview-1.wav", "Ondara/temp/voice-clone-2.wav",
                            "Ondara/temp/speech-3.wav",
                            "Ondara/voice-clone-recordings/voice-clone-4.wav",
                            "Ondara/media-edits/media-repair-5.m4a"};
  const QStringList kept{"Ondara/temp/voice-6.WAV",
                         "Ondara/temp/.voice-7.wav",
                         "Ondara/temp/nested/voice-8.wav",
                         "Ondara/temp/other-9.wav",
                         "Ondara/temp/voice-10.mp3",
                         "Ondara/voice-clone-recordings/voice-clone-11.m4a",
                         "Ondara/voice-clone-recordings/recording-12.wav",
                         "Ondara/media-edits/edit-13.m4a",
                         "Ondara/speech-14.wav",
                         "elsewhere/voice-15.wav"};
  for (const QString& file : removed + kept) home_.write("xdg-cache/" + file, "x");
  // A matching folder is an entry like any other and goes with what it holds.
  home_.write("xdg-cache/Ondara/temp/voice-folder.wav/inner.txt", "x");
  // A matching link goes by itself; the folder it points to stays whole.
  ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/Ondara/temp/voice-link.wav"));

  vm().removeStaleTemporaryRecordings();

  for (const QString& file : removed) {
    EXPECT_FALSE(QFile::exists(root + "/" + file)) << file.toStdString();
  }
  for (const QString& file : kept) {
    EXPECT_TRUE(QFile::exists(root + "/" + file)) << file.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(root + "/Ondara/temp/voice-folder.wav"));
  EXPECT_FALSE(QFileInfo(root + "/Ondara/temp/voice-link.wav").isSymLink());

  // Missing folders are passed over and not made.
  QDir(root + "/Ondara").removeRecursively();
  vm().removeStaleTemporaryRecordings();
  EXPECT_FALSE(QFileInfo::exists(root + "/Ondara"));
}

}  // namespace
}  // namespace ondara::core
