// The transcription view model against the real engine: spoken English (a WAV and an M4A made
// from it) transcribed through jobs, the timing-units prefetch, edit drafts in the engine, cut
// media made from one removal, and the cancellation of a running job.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/spoken_media.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Contains the six words of kWords, two of them with a capital first letter, so the count below
// has to ignore case.
const QString kSentence = QStringLiteral("Hello world. Open the door and turn on the light.");
const QStringList kWords{"hello", "world", "open", "door", "turn", "light"};

// The score runs from 0 to 6: a listed word adds one however often it occurs, and it also counts
// inside a longer word. "Hello word, opened the door" scores 3, for hello, open and door.
int wordsHeard(const QString& text) {
  int heard = 0;
  for (const QString& word : kWords) heard += text.contains(word, Qt::CaseInsensitive) ? 1 : 0;
  return heard;
}

// Runs the view model on a real engine process inside a temporary home. Members are destroyed in
// reverse order of declaration, so guards_ go first and model_ goes before the clock, checkout,
// settings and home it was built on. Keep a new member that model_ depends on above model_.
class TranscriptionEngineE2ETest : public ::testing::Test {
 protected:
  TranscriptionEngineE2ETest() : checkout_(ONDARA_SIDECAR_BIN) {
    // Set before the view model is built from home_. asrConfig() spells out a path under this same
    // cache root, so the two have to change together.
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    home_.setEnv("ONDARA_QWEN3_ENABLE_ALIGNMENT", QStringLiteral("1"));
    AppViewModelEnvironment environment;
    // Sleeps pass at once: the job waits poll the engine without waiting real time.
    environment.clock = &clock_;
    test::EngineViewModel engine =
        test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    controller_ = engine.controller;
    model_ = std::move(engine.model);
  }
  ~TranscriptionEngineE2ETest() override {
    // Work still running, such as the prefetch, gets its chance to end before the engine is
    // stopped under it. EXPECT rather than ASSERT lets the stop go ahead even when this wait times
    // out.
    if (model_) {
      EXPECT_TRUE(test::spinUntil([&] {
        return !model_->state().isTranscribing && !model_->state().isPreparingTranscriptTimingUnits;
      }));
      test::runTask(model_->stopSidecar(false));
    }
  }

  // The recogniser's stand-in snapshot, after provisioning.
  QString asrConfig() const {
    return home_.file(
        "model-cache/models--mlx-community--Qwen3-ASR-0.6B-8bit/snapshots/stand-in/config.json");
  }

  void startEngine(int recogniserDelayMilliseconds = 0) {
    ASSERT_TRUE(test::provisionStandIns());
    if (recogniserDelayMilliseconds > 0) {
      QFile config(asrConfig());
      ASSERT_TRUE(config.open(QIODevice::ReadWrite));
      QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
      json.insert(QStringLiteral("generate_delay_ms"), recogniserDelayMilliseconds);
      // Reading left the position at the end of the file. Without the cut to zero the new JSON
      // would land behind the old text, and the file would no longer parse.
      config.resize(0);
      config.write(QJsonDocument(json).toJson());
    }
    ASSERT_TRUE(test::startEngine(*model_, *controller_, guards_));
    model_->selectTranscriptionModel(QStringLiteral("qwen3-asr"));
    ASSERT_TRUE(model_->selectedTranscriptionModel());
    ASSERT_EQ(model_->selectedTranscriptionModelEffectiveStatus(), ModelStatus::available);
    model_->setTranscriptionLanguage(QStringLiteral("en"));
  }

  // Creates the media folder first, since writing a file does not make its parent directories.
  // Repeated calls write to the same path.
  QString spokenWav() {
    const QString path = home_.file("media/spoken.wav");
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeSpokenWav(path, kSentence);
    return path;
  }

  // Transcribes the file as the screen does and waits for the prefetch to end.
  void transcribe(const QString& path) {
    model_->setSelectedTranscriptionSourceURL(QUrl::fromLocalFile(path));
    // The transcription task can finish while the prefetch is still running, so a second wait
    // follows. Without it a test could read the transcript before its timing units are there.
    test::runTask(model_->transcribeSelectedMedia());
    ASSERT_TRUE(
        test::spinUntil([&] { return !model_->state().isPreparingTranscriptTimingUnits; }, 60s));
  }

  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  test::TempCheckout checkout_;
  ManualClock clock_;
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<test::KillAtScopeEnd>> guards_;
};

TEST_F(TranscriptionEngineE2ETest, WavAndM4aTranscribeAndGainTimingUnits) {
  startEngine();
  const QString wav = spokenWav();
  const QString m4a = home_.file("media/spoken.m4a");
  ASSERT_TRUE(test::convertWithFFmpeg(wav, m4a));

  // Both passes share one view model, so the second starts with the WAV's transcript still in the
  // state. The checks on source URL and newest history entry show that the result belongs to the
  // current file.
  for (const QString& path : {wav, m4a}) {
    SCOPED_TRACE(path.toStdString());
    transcribe(path);
    const SidecarDisplayState& state = model_->state();
    ASSERT_TRUE(state.lastTranscript) << state.errorMessage.value_or("").toStdString();
    const TranscriptResult& transcript = *state.lastTranscript;
    // Two of six words leave room for recognition mistakes while still ruling out an empty or
    // unrelated text.
    EXPECT_GE(wordsHeard(transcript.text), 2) << transcript.text.toStdString();
    ASSERT_TRUE(transcript.transcriptionJobID);
    EXPECT_TRUE(transcript.requestID);
    EXPECT_EQ(transcript.sourceMediaURL, QUrl::fromLocalFile(path));
    ASSERT_FALSE(state.recentTranscriptionHistory.isEmpty());
    EXPECT_EQ(state.recentTranscriptionHistory.front().id, *transcript.transcriptionJobID);
    ASSERT_TRUE(transcript.timingUnits) << "the prefetch adds the units";
    EXPECT_FALSE(transcript.timingUnits->isEmpty());
    EXPECT_FALSE(state.errorCode) << state.errorMessage.value_or("").toStdString();
  }
}

TEST_F(TranscriptionEngineE2ETest, DraftsSurviveARoundTripAndRefuseAStaleRevision) {
  startEngine();
  transcribe(spokenWav());
  ASSERT_TRUE(model_->state().lastTranscript);
  const QString jobID = *model_->state().lastTranscript->transcriptionJobID;

  // A job without a saved draft gives an empty optional, not an exception.
  EXPECT_FALSE(test::runTask(model_->fetchTranscriptionEditDraft(jobID)));
  TranscriptEditDraftPayload payload;
  // The fields are filled with non-empty values so that one lost or altered on its way through the
  // engine breaks the equality check after the fetch.
  payload.timelineDrafts[1] = {QStringLiteral("Hello there"), false};
  payload.timelineRemovalSpans[1] = {
      {QStringLiteral("span"), std::nullopt, 0.1, 0.4, QStringLiteral("uh"), {2, 3}}};
  payload.mediaRemovalUnitIDs = {2, 3};
  MediaEditOperationBody operation;
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("manual");
  operation.start = 0.1;
  operation.end = 0.4;
  payload.timedRemovalOperations[QStringLiteral("op")] = operation;
  payload.textRemovalTokenIDs = {QStringLiteral("t1")};
  payload.textRemovalTokenExclusionIDs = {QStringLiteral("t2")};
  payload.suggestionMediaRemovalUnitIDs[QStringLiteral("s")] = {2};
  payload.suggestionDeletionCandidateKeys[QStringLiteral("s")] = QStringLiteral("c");
  payload.rowRemovalSuggestionIDs[1] = {QStringLiteral("s")};
  payload.manuallyEditedSegmentIDs = {1};
  payload.manualTextRewriteSegmentIDs = {1};

  // Revision 0 goes with the first save, when no draft is stored yet. The revision that comes back
  // is the one a later save has to name.
  const TranscriptionDraftSaveResponse saved =
      test::runTask(model_->saveTranscriptionEditDraft(jobID, 0, payload));
  const std::optional<TranscriptionDraftResponse> fetched =
      test::runTask(model_->fetchTranscriptionEditDraft(jobID));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->payload, payload);
  EXPECT_EQ(fetched->revision, saved.revision);
  EXPECT_EQ(fetched->schemaVersion, 1);

  try {
    // Five past the stored revision: if the first save gave 1, this sends 6. The expected refusal
    // shows that a number ahead of the stored one is turned down.
    test::runTask(model_->saveTranscriptionEditDraft(jobID, saved.revision + 5, payload));
    ADD_FAILURE() << "a stale revision was saved";
  } catch (const SidecarUserError& error) {
    EXPECT_EQ(error.code, QStringLiteral("revision_conflict"));
  }
  // The conflict reaches the caller as an exception and leaves the shared error state empty.
  EXPECT_FALSE(model_->state().errorCode);
  // The refused save left the draft in place, so there is still something to delete.
  EXPECT_TRUE(test::runTask(model_->deleteTranscriptionEditDraft(jobID)).deleted);
}

TEST_F(TranscriptionEngineE2ETest, OneRemovalMakesReadableCutMediaAndItsTranscript) {
  startEngine();
  transcribe(spokenWav());
  ASSERT_TRUE(model_->state().lastTranscript);
  MediaEditOperationBody removal;
  removal.kind = QStringLiteral("remove");
  removal.source = QStringLiteral("manual");
  removal.start = 0.2;
  removal.end = 0.6;
  // Takes 0.4 seconds out, from 0.2 to 0.6. The key cut-1 is chosen by the caller and is expected
  // back in the state beside the finished media.
  test::runTask(model_->applyTranscriptEditsToMedia(
      {removal}, std::nullopt, QStringLiteral("cut-1"), std::nullopt, std::nullopt));
  const SidecarDisplayState& state = model_->state();
  ASSERT_TRUE(state.lastTranscriptCutMedia) << state.errorMessage.value_or("").toStdString();
  EXPECT_TRUE(QFileInfo(state.lastTranscriptCutMedia->audioURL.toLocalFile()).isReadable());
  ASSERT_TRUE(state.lastTranscriptCutTranscript);
  EXPECT_FALSE(state.lastTranscriptCutTranscript->segments.isEmpty());
  EXPECT_EQ(state.lastTranscriptCutMediaCacheKey, QStringLiteral("cut-1"));
  EXPECT_FALSE(state.isApplyingTranscriptMediaSplice);
  const std::optional<double> duration =
      test::runTask(model_->transcriptAudioDuration(state.lastTranscriptCutMedia->audioURL));
  ASSERT_TRUE(duration);
  // The length of the spoken file is not fixed in this test, so the check asks for a readable,
  // positive duration instead of an exact one.
  EXPECT_GT(*duration, 0);
}

TEST_F(TranscriptionEngineE2ETest, ACancelMidJobPublishesNoError) {
  // The 1500 ms delay keeps the recogniser busy long enough for the cancel to arrive while the job
  // is still running.
  startEngine(1500);
  model_->setSelectedTranscriptionSourceURL(QUrl::fromLocalFile(spokenWav()));
  // A QCoro task starts when it is called, so the job is already under way here. The task is kept
  // instead of awaited, which leaves the test free to cancel in between.
  QCoro::Task<void> run = model_->transcribeSelectedMedia();
  // The cancel has to wait for a job ID, which shows that the engine has taken the job.
  ASSERT_TRUE(
      test::spinUntil([&] { return model_->currentTranscriptionJobID().has_value(); }, 30s));
  test::runTask(model_->cancelTranscription());
  // Waits for the transcription itself to unwind after the cancel; the flags checked below could
  // still be set before that. The task can be moved but not copied.
  test::runTask(std::move(run));
  const SidecarDisplayState& state = model_->state();
  EXPECT_FALSE(state.isTranscribing);
  EXPECT_FALSE(state.lastTranscript);
  EXPECT_FALSE(state.errorMessage) << state.errorCode.value_or("").toStdString();
  EXPECT_FALSE(model_->currentTranscriptionJobID());
}

TEST_F(TranscriptionEngineE2ETest, ARepeatedRepairRunsNoJobUntilItsFileIsGone) {
  startEngine();
  transcribe(spokenWav());
  ASSERT_TRUE(model_->state().lastTranscript);
  // The calls share identical arguments, including the key clip-1, so that a later call can be
  // answered from the result of an earlier one.
  const auto repair = [&] {
    return test::runTask(model_->repairTranscriptClipBySynthesis(
        0.2, 0.8, QStringLiteral("Good morning"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, QStringLiteral("clip-1")));
  };
  const std::optional<TranscriptClipReplacementPreview> first = repair();
  ASSERT_TRUE(first) << model_->state().errorMessage.value_or("").toStdString();
  const QString file = first->editedMedia.audioURL.toLocalFile();
  ASSERT_TRUE(QFileInfo(file).isReadable());
  EXPECT_TRUE(first->outputDuration);

  const std::optional<TranscriptClipReplacementPreview> cached = repair();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->editedMedia.audioURL, first->editedMedia.audioURL) << "no second job";
  // A reused result carries no replacement artifact, a second sign beside the equal URL that no
  // synthesis ran.
  EXPECT_FALSE(cached->replacementArtifact);

  // With its file gone the remembered result can't be used, which forces the third call to run a
  // job.
  ASSERT_TRUE(QFile::remove(file));
  const std::optional<TranscriptClipReplacementPreview> again = repair();
  ASSERT_TRUE(again) << model_->state().errorMessage.value_or("").toStdString();
  // Compares request IDs rather than paths, because a new file could take the place of the removed
  // one.
  EXPECT_NE(again->editedMedia.requestID, first->editedMedia.requestID) << "a new job ran";
  EXPECT_TRUE(QFileInfo(again->editedMedia.audioURL.toLocalFile()).isReadable());
}

}  // namespace
}  // namespace ondara::core
