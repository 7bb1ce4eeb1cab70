// Voice conversion through the view model against the real engine: a cloned voice with a spoken
// reference, a spoken source converted to it by the stand-in conversion runtime, the result
// loaded into the null player (played only with autoplay on).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <memory>

#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/run_task.hpp"
#include "support/spoken_media.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

class VoiceSwapEngineE2ETest : public ::testing::Test {
 protected:
  VoiceSwapEngineE2ETest() : checkout_(ONDARA_SIDECAR_BIN) {
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    // The player's clock moves only when told, so a started result stays playing.
    outputClock_.setAutoAdvance(false);
    AppViewModelEnvironment environment;
    // Sleeps pass at once: the job wait polls the engine without waiting real time.
    environment.clock = &clock_;
    environment.audioOutput = &output_;
    test::EngineViewModel engine =
        test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    controller_ = engine.controller;
    model_ = std::move(engine.model);
  }
  ~VoiceSwapEngineE2ETest() override {
    if (model_) {
      EXPECT_TRUE(test::spinUntil([&] { return !model_->state().isVoiceConverting; }));
      test::runTask(model_->stopSidecar(false));
    }
  }

  void startEngine() {
    ASSERT_TRUE(test::provisionStandIns());
    ASSERT_TRUE(test::startEngine(*model_, *controller_, guards_));
  }

  QString spoken(const QString& name, const QString& text) {
    const QString path = home_.file("media/" + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeSpokenWav(path, text);
    return path;
  }

  VoiceAsset cloneVoice() { return test::saveSpokenVoiceClone(*model_, home_.file("media")); }

  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  test::TempCheckout checkout_;
  ManualClock clock_;
  ManualClock outputClock_;
  NullAudioOutput output_{outputClock_};
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<test::KillAtScopeEnd>> guards_;
};

TEST_F(VoiceSwapEngineE2ETest, AConversionToAClonedVoiceCompletesAndLoadsItsResult) {
  startEngine();
  const VoiceAsset voice = cloneVoice();
  ASSERT_TRUE(voice.id().startsWith("cloned:")) << voice.id().toStdString();
  AppViewModel& vm = *model_;
  ASSERT_TRUE(vm.voiceSwapModel());
  vm.selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
  EXPECT_EQ(vm.state().selectedLibraryModelID, "audio.voice_swap:chatterbox-vc");
  ASSERT_TRUE(vm.voiceSwapIsReady());
  ASSERT_EQ(vm.voiceSwapAvailableVoiceAssets().size(), 1);
  vm.selectVoiceSwapVoiceAsset(voice.id());
  const QString source =
      spoken("source.wav", QStringLiteral("Boats rocked gently against the wooden pier."));
  vm.setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile(source), QStringLiteral(" Pier take "));

  // Autoplay off: loaded, not played.
  defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), false);
  test::runTask(vm.convertSelectedAudioToVoice());
  const SidecarDisplayState& state = vm.state();
  ASSERT_TRUE(state.lastVoiceSwap) << state.errorCode.value_or("").toStdString() << ": "
                                   << state.errorMessage.value_or("").toStdString();
  const VoiceSwapResult first = *state.lastVoiceSwap;
  EXPECT_TRUE(QFileInfo(first.audioURL.toLocalFile()).isFile());
  ASSERT_TRUE(first.voiceSwapJobID);
  EXPECT_TRUE(first.voiceSwapJobID->startsWith("job_"));
  EXPECT_EQ(first.speechModelID, "chatterbox-vc");
  EXPECT_EQ(first.targetVoiceAssetID, voice.id());
  EXPECT_EQ(first.sourceDisplayName, "Pier take");
  EXPECT_EQ(first.sourceAudioURL, QUrl::fromLocalFile(source));
  EXPECT_FALSE(first.artifact.sampleRate);
  EXPECT_FALSE(state.isVoiceConverting);
  EXPECT_FALSE(state.voiceSwapJobProgress);
  EXPECT_FALSE(state.errorMessage);
  EXPECT_EQ(vm.playbackSession().currentPlaybackSource(), PlaybackSource::voiceSwap);
  EXPECT_EQ(vm.playbackSession().currentPlaybackPath(), first.audioURL.toLocalFile());
  EXPECT_FALSE(vm.isPlayingLatestVoiceSwapResult());
  // The run's quiet refresh reads the conversion back from the engine's history.
  ASSERT_EQ(state.recentVoiceSwaps.size(), 1);
  EXPECT_EQ(state.recentVoiceSwaps.front().id, *first.voiceSwapJobID);
  EXPECT_EQ(state.recentVoiceSwaps.front().result.voiceSwapJobID, first.voiceSwapJobID);

  // Autoplay on: the next result plays.
  defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), true);
  test::runTask(vm.convertSelectedAudioToVoice());
  ASSERT_TRUE(state.lastVoiceSwap);
  EXPECT_NE(state.lastVoiceSwap->voiceSwapJobID, first.voiceSwapJobID);
  EXPECT_TRUE(vm.isPlayingLatestVoiceSwapResult());
  EXPECT_FALSE(state.errorMessage);
}

}  // namespace
}  // namespace ondara::core
