// A script speaker's voice: the default voice a new speaker takes from the workspace's
// selection; one picked from the library, with the asset and the voice id the request sends for
// it (nothing changes for an unknown speaker or asset, and the blocks stay as they are); and
// whether an asset's voice can be used with the current model and language.
#include <gtest/gtest.h>

#include <functional>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using Reason = AppViewModel::SpeechScriptSpeakerVoiceUnavailableReason;

class SpeechScriptSpeakerVoice : public test::FakeSidecarViewModelTest {
 protected:
  void edit(const std::function<void(SidecarDisplayState&)>& change) {
    SidecarDisplayState next = model_->state();
    change(next);
    model_->setState(next);
  }
};

// The new speaker's voice: the selected asset when it is offered, else the offered preset of the
// selected runtime voice, else the first offered asset; without any offered asset, the selected
// runtime voice alone.
TEST_F(SpeechScriptSpeakerVoice, ANewSpeakerTakesTheDefaultVoiceOfTheSelection) {
  TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, {"English"});
  kokoro.voices = {"af_heart", "am_adam"};
  model_->applyModels({kokoro});
  model_->applyVoiceAssets({
      test::presetVoice("heart", {"kokoro"}, QString("af_heart"), QString("English")),
      test::presetVoice("adam", {"kokoro"}, QString("am_adam"), QString("English")),
      test::presetVoice("ryan", {"qwen3-tts"}, QString("ryan"), QString("English")),
  });
  model_->selectModel("kokoro");
  ASSERT_EQ(test::ids(model_->speechScriptVoiceAssetOptions()), "adam,heart");
  model_->setSpeechScriptMultiBlockMode(true);

  const struct {
    const char* name;
    QString model;
    QString selectedAsset;
    QString selectedVoice;
    std::optional<QString> voiceAssetID;
    QString voiceID;
  } cases[] = {
      {"the selected asset, offered", "kokoro", "heart", "am_adam", QString("heart"), "af_heart"},
      {"the preset of the selected voice", "kokoro", "ryan", "af_heart", QString("heart"),
       "af_heart"},
      {"the first offered asset", "kokoro", "ryan", "zz", QString("adam"), "am_adam"},
      {"nothing offered without a model", "nowhere", "adam", "zz", std::nullopt, "zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit([&c](SidecarDisplayState& next) {
      next.selectedModelID = c.model;
      next.selectedVoiceAssetID = c.selectedAsset;
      next.selectedVoiceID = c.selectedVoice;
    });
    model_->addSpeechScriptSpeaker();
    const SpeechScriptSpeaker& added = model_->state().speechScriptSpeakers.last();
    EXPECT_EQ(added.voiceAssetID, c.voiceAssetID);
    EXPECT_EQ(added.voiceID, c.voiceID);
  }
}

// An asset offered for the model is usable whatever else is known of it; a compatible preset that
// is not offered says what excludes it: the language when that differs, else the model.
TEST_F(SpeechScriptSpeakerVoice, AnOfferedAssetIsAvailableAndANotOfferedPresetSaysWhy) {
  model_->applyModels({test::speechModel("kokoro", ModelStatus::available, {"English", "German"})});
  model_->applyVoiceAssets({test::presetVoice("heart", {"kokoro"}, "af_heart", "English")});
  model_->selectModel("kokoro");
  const SpeechScriptSpeaker speaker{"s", "S", "character", "af_heart", QString("heart")};
  const struct {
    const char* name;
    QString language;
    bool offered;
    std::optional<Reason> reason;
  } cases[] = {
      {"offered", "English", true, std::nullopt},
      {"not offered, its language", "English", false, Reason::speechEngine},
      {"not offered, another language", "German", false, Reason::language},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->setSpeechLanguage(c.language, SpeechLanguageScope::currentMode);
    const QList<VoiceAsset> options =
        c.offered ? model_->speechScriptVoiceAssetOptions() : QList<VoiceAsset>{};
    if (c.offered) {
      ASSERT_EQ(test::ids(options), "heart");
    }
    EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(speaker, options), c.reason);
  }
}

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
