// A script speaker's voice picked from the library: the asset and the voice id the request
// sends for it; nothing changes for an unknown speaker or asset, and the blocks stay as they are.
#include <gtest/gtest.h>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

class SpeechScriptSpeakerVoice : public test::FakeSidecarViewModelTest {};

TEST_F(SpeechScriptSpeakerVoice, TheLibraryAssetGivesTheSpeakersVoice) {
  TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, {"English"});
  kokoro.voices = {"af_heart", "am_adam"};
  model_->applyModels({kokoro});
  model_->applyVoiceAssets({
      test::presetVoice("heart", {"kokoro"}, QString("af_heart")),
      test::presetVoice("bare", {"kokoro"}, std::nullopt),
      test::presetVoice("elsewhere", {"qwen3-tts"}, QString("ryan")),
      test::managedVoice("designed", VoiceSourceType::designed),
      test::managedVoice("cloned", VoiceSourceType::cloned),
      test::managedVoice("factory", VoiceSourceType::factory),
  });
  model_->selectModel("kokoro");
  model_->setSpeechScriptMultiBlockMode(true);
  model_->addSpeechScriptSpeaker();
  const QString speaker = model_->state().speechScriptSpeakers.last().id;
  model_->setSpeechScriptSpeakerRuntimeVoice(speaker, "am_adam");
  const QString selected = model_->state().selectedVoiceID;

  const struct {
    const char* asset;
    std::optional<QString> voiceAssetID;
    QString voiceID;
  } cases[] = {
      {"heart", QString("heart"), "af_heart"},
      {"bare", QString("bare"), selected},
      {"elsewhere", QString("elsewhere"), "ryan"},
      {"designed", QString("designed"), "default"},
      {"cloned", QString("cloned"), "default"},
      {"factory", QString("factory"), "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    const auto blocks = model_->state().speechScriptBlocks;
    model_->setSpeechScriptSpeakerVoiceAsset(speaker, QString::fromLatin1(c.asset));
    const auto& after = model_->state().speechScriptSpeakers.last();
    EXPECT_EQ(after.voiceAssetID, c.voiceAssetID);
    EXPECT_EQ(after.voiceID, c.voiceID);
    EXPECT_EQ(model_->state().speechScriptBlocks, blocks) << "no block revision changes";
  }

  const auto before = model_->state().speechScriptSpeakers;
  model_->setSpeechScriptSpeakerVoiceAsset(speaker, "missing");
  model_->setSpeechScriptSpeakerVoiceAsset("nobody", "heart");
  EXPECT_EQ(model_->state().speechScriptSpeakers, before);
}

}  // namespace
}  // namespace ondara::core
