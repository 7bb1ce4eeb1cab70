// Voice design and voice cloning against the real engine, launched by the view model's own
// process controller over a stand-in voice-design snapshot, with the null player and the
// file-backed capture input: a draft is previewed and saved, an uploaded file and a microphone
// take are cloned, and a sample that is too short never reaches the engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/null_playback.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/voice_view_model_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Names the snapshot that the fixture writes into the model cache before the engine starts.
constexpr const char* kVoiceDesignRepo = "mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit";

// Each test gets its own home, engine checkout, clock and view model. The constructor only wires
// them together; a test must call startEngine() before any step that needs the engine.
class VoiceWorkshopEngineE2ETest : public ::testing::Test {
 protected:
  VoiceWorkshopEngineE2ETest() : checkout_(ONDARA_SIDECAR_BIN), capture_(clock_, {}) {
    // The variable and the snapshot below must name the same folder, and both are in place before
    // the view model is built, so an engine started later finds the model there.
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    test::writeModelSnapshot(home_.file("model-cache"), kVoiceDesignRepo,
                             R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // The environment takes the addresses of fixture members. They are declared above model_ and
    // so live longer than the view model that uses them.
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.audioOutput = &output_;
    environment.audioCapture = &capture_;
    environment.openPanelPresenter = &openPanel_;
    test::EngineViewModel engine =
        test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    // The fixture takes over the model but holds the controller as a plain pointer that it never
    // deletes; startEngine() needs it beside the model.
    controller_ = engine.controller;
    model_ = std::move(engine.model);
  }
  ~VoiceWorkshopEngineE2ETest() override {
    // The engine is stopped while the model is still whole, and the task is run to its end before
    // the model is destroyed.
    if (model_) test::runTask(model_->stopSidecar(false));
    // An explicit reset destroys the model before any member. Left to the implicit order, guards_,
    // declared last, would be destroyed while the model still existed.
    model_.reset();
  }

  // The ASSERT macros return without a value, so this helper has to be void.
  void startEngine() { ASSERT_TRUE(test::startEngine(*model_, *controller_, guards_)); }

  const SidecarDisplayState& state() const { return model_->state(); }
  // Gives the failed assertions below the view model's own message, or an empty text when there is
  // none.
  std::string error() const { return state().errorMessage.value_or("").toStdString(); }

  // Members are built in this order whatever the constructor's list says: defaults_ needs a path
  // from home_, and output_ and capture_ need clock_. Moving a user above what it uses would hand
  // it an object that is not yet constructed.
  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  test::TempCheckout checkout_;
  ManualClock clock_;
  NullAudioOutput output_{clock_};
  FileAudioCapture capture_;
  test::ScriptedOpenPanel openPanel_;
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<test::KillAtScopeEnd>> guards_;
};

TEST_F(VoiceWorkshopEngineE2ETest, DraftPreviewAndSavePutTheDesignedVoiceFirstAndSelectIt) {
  startEngine();
  model_->setVoiceDesignInputText(QStringLiteral(
      "The lighthouse keeper climbed the stairs every evening, counting each step, and watched "
      "the ships come home across the darkening water."));
  model_->setVoiceDesignInstructions(QStringLiteral("A calm, low voice with a slow pace."));
  model_->setVoiceDesignGender(QStringLiteral("Female"));
  test::runTask(model_->generateVoiceDesignDraft());
  // Fatal because the next line dereferences the optional.
  ASSERT_TRUE(model_->currentVoiceDesignPreviewAudioURL()) << error();
  const QString preview = model_->currentVoiceDesignPreviewAudioURL()->toLocalFile();
  EXPECT_TRUE(QFileInfo(preview).isFile());
  // A finished draft also becomes the current source of the playback session, without a separate
  // play call in the test.
  EXPECT_EQ(model_->playbackSession().currentPlaybackSource(), PlaybackSource::voiceDesignPreview);

  model_->setVoiceDesignName(QStringLiteral("Harbour Keeper"));
  ASSERT_TRUE(test::runTask(model_->saveVoiceDesignToLibrary())) << error();
  // front() on an empty list is undefined, so this check has to end the test first.
  ASSERT_FALSE(state().voiceAssets.isEmpty());
  const VoiceAsset& saved = state().voiceAssets.front();
  EXPECT_TRUE(saved.id().startsWith(QStringLiteral("designed:"))) << saved.id().toStdString();
  EXPECT_EQ(saved.displayName(), QStringLiteral("Harbour Keeper"));
  EXPECT_EQ(saved.sourceType(), VoiceSourceType::designed);
  EXPECT_EQ(state().selectedVoiceAssetID, saved.id());
  // The save consumes the draft: once the voice is in the library, no draft remains in the state.
  EXPECT_FALSE(state().currentVoiceDesignDraft);

  // The engine lists it too.
  const QList<VoiceAsset> listed = test::runTask(model_->sidecar()->fetchVoices());
  // The voice is searched for by id, so the engine may list it at any position; only the view
  // model's own list is required to put it first.
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                          [&](const VoiceAsset& voice) { return voice.id() == saved.id(); }));
}

TEST_F(VoiceWorkshopEngineE2ETest, UploadsAndMicrophoneTakesCloneShortSamplesNeverReachTheEngine) {
  startEngine();
  // The library need not start empty, so later counts are compared with this number.
  const qsizetype before = state().voiceAssets.size();
  const QString shortFile = home_.file("short.wav");
  // A tone of 4 s is refused, while the 6 s upload further down is accepted, so the shortest
  // allowed length lies between the two.
  test::writeToneWav(shortFile, 4.0);
  model_->setVoiceCloneName(QStringLiteral("Too Short"));
  model_->setVoiceCloneReferenceText(QStringLiteral("A few words only."));
  EXPECT_FALSE(test::runTask(
      model_->saveVoiceCloneToLibrary(QUrl::fromLocalFile(shortFile), std::nullopt, false)));
  EXPECT_EQ(state().errorCode, QStringLiteral("reference_voice_duration_too_short"));
  // Asks the engine itself rather than the view model's list: the refused sample must have added
  // no voice there.
  EXPECT_EQ(test::runTask(model_->sidecar()->fetchVoices()).size(), before);

  const QString upload = home_.file("Music/sample_take.wav");
  // The folder must exist before the tone can be written into it.
  QDir().mkpath(home_.file("Music"));
  test::writeToneWav(upload, 6.0);
  // The scripted panel stands in for the user's choice, so its answer is set before the view model
  // opens it.
  openPanel_.answer = upload;
  test::runTask(model_->chooseVoiceCloneReferenceAudio());
  ASSERT_EQ(state().voiceCloneUploadedAudioURL, QUrl::fromLocalFile(upload));
  model_->setVoiceCloneName(QStringLiteral("Uploaded Mara"));
  // The upload and the microphone take have separate setters for their reference text; the
  // recorded part below uses the other one.
  model_->setVoiceCloneUploadedReferenceText(QStringLiteral("The words of the uploaded sample."));
  ASSERT_TRUE(test::runTask(
      model_->saveVoiceCloneToLibrary(QUrl::fromLocalFile(upload), std::nullopt, false)))
      << error();
  // A copy, not a reference into the state: the microphone save later changes this list, and the
  // id is compared again after that.
  const VoiceAsset uploaded = state().voiceAssets.front();
  EXPECT_TRUE(uploaded.id().startsWith(QStringLiteral("cloned:"))) << uploaded.id().toStdString();
  EXPECT_EQ(uploaded.displayName(), QStringLiteral("Uploaded Mara"));
  EXPECT_TRUE(QFileInfo::exists(upload)) << "the user's file is kept";

  // A microphone take of 7 s on the manual clock.
  const QString microphone = home_.file("mic.wav");
  // The tone is as long as the 7 s by which the clock is advanced, so the file covers the whole
  // take.
  test::writeToneWav(microphone, 7.0, 44100, 180);
  capture_.setMicrophoneFile(microphone);
  // With automatic advance off, time passes only through advance(). Start and stop then lie
  // exactly 7 s apart, which is why the duration can be compared with 7.0 without a tolerance.
  clock_.setAutoAdvance(false);
  test::runTask(model_->startVoiceCloneRecording());
  ASSERT_TRUE(state().isRecordingVoiceClone) << error();
  clock_.advance(7s);
  test::runTask(model_->stopVoiceCloneRecording());
  clock_.setAutoAdvance(true);
  ASSERT_TRUE(state().voiceCloneReferenceAudioURL) << error();
  // Copied before the save, because the path is needed afterwards to check that the managed file
  // is gone.
  const QUrl take = *state().voiceCloneReferenceAudioURL;
  EXPECT_EQ(state().voiceCloneLastRecordingDuration, 7.0);
  model_->setVoiceCloneName(QStringLiteral("Recorded Mara"));
  model_->setVoiceCloneRecordedReferenceText(QStringLiteral("The words of the recorded take."));
  ASSERT_TRUE(test::runTask(model_->saveVoiceCloneToLibrary(take, std::nullopt, false))) << error();
  EXPECT_EQ(state().voiceAssets.front().displayName(), QStringLiteral("Recorded Mara"));
  // The newest voice goes to the front, so the upload that stood at index 0 has moved to index 1.
  EXPECT_EQ(state().voiceAssets[1].id(), uploaded.id());
  EXPECT_FALSE(QFileInfo::exists(take.toLocalFile())) << "the managed take goes after the save";
  // Two voices were added, the upload and the microphone take. With 3 voices at the start the
  // engine would now list 5; a sixth would mean the short sample had got through.
  EXPECT_EQ(test::runTask(model_->sidecar()->fetchVoices()).size(), before + 2);
}

}  // namespace
}  // namespace ondara::core
