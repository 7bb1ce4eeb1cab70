// The voice library actions on the FakeSidecar: edit, delete, preview and its play/pause button.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using test::managedVoice;
using test::presetVoice;
using test::speechModel;

class VoiceLibraryActionsTest : public ::testing::Test {
 protected:
  VoiceLibraryActionsTest() : defaults_(home_.file("config/settings.json")) {
    sidecar_ = std::make_shared<test::FakeSidecar>(playback_.clock);
    model_ = std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_),
                                            playback_.environment(defaults_));
  }

  QString wav(const QString& name) {
    const QString path = home_.file(name);
    test::writeToneWav(path, 1.0, 8000);
    return path;
  }

  SpeechResult spoken(const QString& name) {
    SpeechResult result(QUrl::fromLocalFile(wav(name)), QStringLiteral("req-") + name,
                        QStringLiteral("qwen3-tts"), {}, {}, {}, ArtifactSnapshot{}, {});
    return result;
  }

  // A published error whose message and suggestion a success then clears.
  void publishStaleError() {
    model_->applyError(
        SidecarUserError("stale_code", "Stale.", QStringLiteral("Old advice."), std::nullopt),
        model_->state().phase);
  }

  AppViewModel& vm() { return *model_; }
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  test::CoreHome home_;
  test::NullPlayback playback_;
  UserDefaults defaults_;
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(VoiceLibraryActionsTest, UpdateTrimsSendsAndReloadsTheList) {
  VoiceAsset renamed =
      test::edited(managedVoice("cloned:a"), [&](test::VoiceFields& f) { f.displayName = "Nova"; });
  sidecar_->voicesScript.pushValue({renamed});
  publishStaleError();
  test::runTask(vm().updateVoiceAsset("cloned:a", QStringLiteral("  Nova\n"), QStringLiteral(" "),
                                      QList<QString>{" Warm ", "  ", "Calm"}, std::nullopt));
  ASSERT_EQ(sidecar_->voiceUpdates.size(), 1);
  const VoiceAssetUpdateRequest& sent = sidecar_->voiceUpdates[0].second;
  EXPECT_EQ(sidecar_->voiceUpdates[0].first, "cloned:a");
  EXPECT_EQ(sent.displayName, "Nova");
  EXPECT_EQ(sent.gender, "");
  EXPECT_EQ(sent.styleTags, (QList<QString>{"Warm", "Calm"}));
  EXPECT_FALSE(sent.language);
  EXPECT_EQ(sidecar_->calls, (QStringList{"updateVoice", "fetchVoices"}));
  EXPECT_EQ(vm().state().voiceAssets, QList<VoiceAsset>{renamed});
  EXPECT_FALSE(vm().state().errorMessage);
  EXPECT_FALSE(vm().state().suggestion);
  EXPECT_EQ(vm().state().errorCode, "stale_code");

  sidecar_->voicesScript.pushValue({renamed});
  test::runTask(vm().updateVoiceAsset("cloned:a", std::nullopt, std::nullopt,
                                      QList<QString>{" ", ""}, std::nullopt));
  EXPECT_EQ(sidecar_->voiceUpdates[1].second.styleTags, QList<QString>{});
  sidecar_->voicesScript.pushValue({renamed});
  test::runTask(
      vm().updateVoiceAsset("cloned:a", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(sidecar_->voiceUpdates[2].second.toJson(), nlohmann::json::object());
}

TEST_F(VoiceLibraryActionsTest, FailuresPublishTheEngineErrorOrTheFallbackAndKeepTheList) {
  vm().applyVoiceAssets({managedVoice("cloned:a")});
  sidecar_->voicesScript.pushFailure(SidecarUserError(
      "voice_list_failed", "Could not load Ondara voices.", std::nullopt, std::nullopt));
  test::runTask(vm().deleteVoiceAsset("cloned:a"));
  EXPECT_EQ(vm().state().errorCode, "voice_list_failed");
  EXPECT_EQ(vm().state().voiceAssets.size(), 1);

  sidecar_->updateVoiceScript.pushFailure(std::runtime_error("socket closed"));
  test::runTask(vm().updateVoiceAsset("cloned:a", QStringLiteral("B"), std::nullopt, std::nullopt,
                                      std::nullopt));
  EXPECT_EQ(vm().state().errorCode, "voice_update_failed");
  EXPECT_EQ(vm().state().errorMessage, "Ondara could not update this voice.");
  EXPECT_EQ(sidecar_->callCount("fetchVoices"), 1);
}

TEST_F(VoiceLibraryActionsTest, DeletingTheSelectedVoiceClearsTheSelection) {
  vm().applyModels({speechModel("qwen3-tts", ModelStatus::available, {"English"})});
  vm().selectModel("qwen3-tts");
  const VoiceAsset kept = managedVoice("cloned:b", VoiceSourceType::cloned, "en", {"en"});
  vm().applyVoiceAssets({managedVoice("cloned:a", VoiceSourceType::cloned, "en", {"en"}), kept});
  vm().selectVoiceAsset("cloned:a");
  ASSERT_EQ(vm().state().selectedVoiceAssetID, "cloned:a");
  sidecar_->voicesScript.pushValue({kept});
  test::runTask(vm().deleteVoiceAsset("cloned:a"));
  EXPECT_EQ(sidecar_->deletedVoices, QList<QString>{"cloned:a"});
  EXPECT_NE(vm().state().selectedVoiceAssetID, "cloned:a");
  EXPECT_EQ(vm().state().voiceAssets, QList<VoiceAsset>{kept});
}

TEST_F(VoiceLibraryActionsTest, DeletingTheLastVoiceClearsItsSelection) {
  vm().applyModels({speechModel("qwen3-tts", ModelStatus::available, {"English"})});
  vm().selectModel("qwen3-tts");
  vm().applyVoiceAssets({managedVoice("cloned:a", VoiceSourceType::cloned, "en", {"en"})});
  vm().selectVoiceAsset("cloned:a");
  ASSERT_EQ(vm().state().selectedVoiceAssetID, "cloned:a");
  sidecar_->voicesScript.pushValue({});
  test::runTask(vm().deleteVoiceAsset("cloned:a"));
  EXPECT_TRUE(vm().state().voiceAssets.isEmpty());
  EXPECT_NE(vm().state().selectedVoiceAssetID, "cloned:a") << "no voice left to name";
}

// Without a speech model the list refresh leaves the selection alone: only the delete's own step
// clears it, and only when the deleted voice was the selected one.
TEST_F(VoiceLibraryActionsTest, DeletingWithoutASpeechModelClearsOnlyTheSelectedVoice) {
  const struct {
    const char* name;
    QString deleted;
    QString selectedAfter;
  } cases[] = {
      {"the selected voice", "cloned:a", ""},
      {"another voice", "cloned:b", "cloned:a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VoiceAsset a = managedVoice("cloned:a", VoiceSourceType::cloned, "en", {"en"});
    const VoiceAsset b = managedVoice("cloned:b", VoiceSourceType::cloned, "en", {"en"});
    vm().applyVoiceAssets({a, b});
    vm().selectVoiceAsset("cloned:a");
    ASSERT_FALSE(vm().selectedModel());
    ASSERT_EQ(vm().state().selectedVoiceAssetID, "cloned:a");
    const QString voiceBefore = vm().state().selectedVoiceID;
    sidecar_->voicesScript.pushValue({c.deleted == a.id() ? b : a});
    test::runTask(vm().deleteVoiceAsset(c.deleted));
    EXPECT_EQ(sidecar_->deletedVoices.last(), c.deleted);
    EXPECT_EQ(vm().state().selectedVoiceAssetID, c.selectedAfter);
    EXPECT_EQ(vm().state().selectedVoiceID, voiceBefore) << "no model to choose a voice again";
  }
}

TEST_F(VoiceLibraryActionsTest, PreviewOfAStoredFilePlaysWithoutTheEngineAndToggles) {
  VoiceAsset voice = test::edited(managedVoice("cloned:a"), [&](test::VoiceFields& f) {
    f.displayName = "Ava";
    f.referenceAudioPath = wav("ava.wav");
  });
  vm().applyVoiceAssets({voice});
  sidecar_->calls.clear();

  test::runTask(vm().previewVoiceAsset("cloned:missing"));
  EXPECT_TRUE(sidecar_->calls.isEmpty());
  EXPECT_FALSE(vm().state().errorCode);

  test::runTask(vm().toggleVoiceAssetPreview("cloned:a"));
  test::settleEvents();
  EXPECT_TRUE(sidecar_->calls.isEmpty());
  EXPECT_EQ(session().playerTitle(), "Ava");
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::voiceAssetPreview("cloned:a"));
  EXPECT_TRUE(vm().isPlayingVoiceAssetPreview("cloned:a"));
  EXPECT_FALSE(vm().isPlayingVoiceAssetPreview("cloned:b"));
  ASSERT_TRUE(vm().state().lastSpeech);
  EXPECT_EQ(vm().state().lastSpeech->modelID, "voice-library");
  EXPECT_EQ(vm().state().lastSpeech->artifact.path, voice.referenceAudioPath());
  EXPECT_FALSE(vm().state().requestID);

  test::runTask(vm().toggleVoiceAssetPreview("cloned:a"));
  EXPECT_FALSE(vm().isPlayingVoiceAssetPreview("cloned:a"));
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  test::runTask(vm().toggleVoiceAssetPreview("cloned:a"));
  EXPECT_TRUE(vm().isPlayingVoiceAssetPreview("cloned:a"));
  EXPECT_TRUE(sidecar_->calls.isEmpty());
}

TEST_F(VoiceLibraryActionsTest, PreviewRoutesAndSpeechRequests) {
  vm().applyModels({speechModel("kokoro", ModelStatus::available, {"English"}),
                    speechModel("qwen3-tts", ModelStatus::available, {"English"}),
                    speechModel("voxcpm", ModelStatus::notInstalled, {"English"})});
  VoiceAsset cloned =
      test::edited(managedVoice("cloned:a", VoiceSourceType::cloned, "en", {"en", "zh"}),
                   [&](test::VoiceFields& f) { f.referenceAudioPath = home_.file("gone.wav"); });
  VoiceAsset designed =
      test::edited(managedVoice("designed:d", VoiceSourceType::designed, "en", {"en"}),
                   [&](test::VoiceFields& f) { f.referenceAudioPath.reset(); });
  VoiceAsset preset = presetVoice("preset:p", {"kokoro", "qwen3-tts"}, QStringLiteral("af_p"));
  vm().applyVoiceAssets({cloned, designed, preset,
                         presetVoice("preset:none", {"voxcpm"}, QStringLiteral("x")),
                         presetVoice("preset:noid", {"kokoro"}, std::nullopt)});
  vm().selectModel("qwen3-tts");

  // A cloned voice whose file is gone is spoken by the engine from its reference text.
  sidecar_->createSpeechScript.pushValue(spoken("one.wav"));
  test::runTask(vm().previewVoiceAsset("cloned:a"));
  ASSERT_EQ(sidecar_->speechRequests.size(), 1);
  SpeechGenerationRequest sent = sidecar_->speechRequests.back();
  EXPECT_EQ(sent.modelID, "qwen3-tts");
  EXPECT_EQ(sent.voiceID, "default");
  EXPECT_EQ(sent.voiceAssetID, "cloned:a");
  EXPECT_EQ(sent.input, "Reference words.");
  EXPECT_EQ(sent.language, "en");
  EXPECT_EQ(vm().state().requestID, "req-one.wav");
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::voiceAssetPreview("cloned:a"));

  // A designed voice always takes the designed-voice route.
  sidecar_->previewVoiceScript.pushValue(spoken("two.wav"));
  test::runTask(vm().previewVoiceAsset("designed:d"));
  EXPECT_EQ(sidecar_->previewedVoices, QList<QString>{"designed:d"});
  EXPECT_EQ(sidecar_->speechRequests.size(), 1);

  // The selected model speaks a preset even when an earlier entry fits too.
  sidecar_->createSpeechScript.pushValue(spoken("three.wav"));
  test::runTask(vm().previewVoiceAsset("preset:p"));
  sent = sidecar_->speechRequests.back();
  EXPECT_EQ(sent.modelID, "qwen3-tts");
  EXPECT_EQ(sent.voiceID, "af_p");
  EXPECT_FALSE(sent.voiceAssetID);
  EXPECT_EQ(sent.input, "Hello from Ondara.");

  struct Refusal {
    const char* voice;
    const char* code;
  };
  for (const Refusal& r : {Refusal{"preset:none", "voice_preview_model_unavailable"},
                           Refusal{"preset:noid", "voice_preview_unavailable"}}) {
    test::runTask(vm().previewVoiceAsset(r.voice));
    EXPECT_EQ(vm().state().errorCode, r.code) << r.voice;
    EXPECT_EQ(sidecar_->speechRequests.size(), 2) << r.voice;
  }
}

// The preview speaks at the speed setting, but at 1.0 for a model whose tempo the application
// applies afterwards (the engine would otherwise change it twice).
TEST_F(VoiceLibraryActionsTest, PreviewSpeedFollowsTheSettingUnlessTheAppAppliesTheTempo) {
  TTSModelOption appTempo = speechModel("qwen3-tts", ModelStatus::available, {"English"});
  appTempo.speedControlMode = QStringLiteral("postprocess_tempo");
  vm().applyModels({speechModel("kokoro", ModelStatus::available, {"English"}), appTempo});
  vm().applyVoiceAssets({presetVoice("preset:p", {"kokoro", "qwen3-tts"}, QStringLiteral("af_p"))});
  vm().setSpeed(1.3);
  struct Case {
    const char* model;
    double sent;
  };
  for (const Case& c : {Case{"kokoro", 1.3}, Case{"qwen3-tts", 1.0}}) {
    SCOPED_TRACE(c.model);
    vm().selectModel(QString::fromLatin1(c.model));
    sidecar_->speechRequests.clear();
    sidecar_->createSpeechScript.pushValue(spoken(QStringLiteral("speed.wav")));
    test::runTask(vm().previewVoiceAsset("preset:p"));
    ASSERT_EQ(sidecar_->speechRequests.size(), 1);
    EXPECT_EQ(sidecar_->speechRequests.back().modelID, c.model);
    EXPECT_DOUBLE_EQ(sidecar_->speechRequests.back().speed, c.sent);
  }
  EXPECT_DOUBLE_EQ(vm().state().speed, 1.3) << "the setting itself stays";
}

}  // namespace
}  // namespace ondara::core
