// The request of one script block: the voice each speaker is sent with, the fallbacks for a
// missing block or speaker, and the form stored on a segment item.
#include <gtest/gtest.h>

#include <optional>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

// Builds scripts by hand, asks the view model for the request of one block and checks which voice,
// speaker, revision and speed it carries. The constructor sets up two models, two preset voices
// and a managed one, then switches to script mode. Each test writes its speakers and blocks
// through setScript and reads the requests back by block id. Requests are built from the current
// state, so the script must be in place before one is asked for.
class SpeechScriptBlockRequest : public test::FakeSidecarViewModelTest {
 protected:
  SpeechScriptBlockRequest() {
    TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, {"English"});
    kokoro.voices = {"af_heart", "am_adam"};
    TTSModelOption tempo = test::speechModel("tempo", ModelStatus::available, {"English"});
    tempo.voices = {"af_heart", "am_adam"};
    // Apart from its id, this mode is the one thing that sets tempo apart from kokoro, so a
    // difference in the speed sent by the two models comes from it.
    tempo.speedControlMode = QStringLiteral("postprocess_tempo");
    model_->applyModels({kokoro, tempo});
    const VoiceAsset heart = test::withGender(
        test::presetVoice("heart", {"kokoro"}, QString("af_heart")), QStringLiteral("female"));
    // The display name differs from the id "mine", so the expected selections show which of the
    // two is passed on. The gender goes in as "male" and is expected back as "Male".
    VoiceAsset mine =
        test::edited(test::managedVoice("mine", VoiceSourceType::cloned),
                     [&](test::VoiceFields& f) { f.displayName = QStringLiteral("My voice"); });
    mine = test::withGender(mine, QStringLiteral("male"));
    model_->applyVoiceAssets({heart, test::presetVoice("bare", {"kokoro"}, std::nullopt), mine});
    model_->selectModel("kokoro");
    model_->setSpeechScriptMultiBlockMode(true);
  }

  const SidecarDisplayState& state() const { return model_->state(); }
  // Starts from a copy of the current state, so the selected model, voice and speed survive a
  // change of script.
  void setScript(QList<SpeechScriptSpeaker> speakers, QList<SpeechScriptBlock> blocks) {
    SidecarDisplayState next = state();
    next.speechScriptSpeakers = std::move(speakers);
    next.speechScriptBlocks = std::move(blocks);
    model_->setState(next);
  }
};

TEST_F(SpeechScriptBlockRequest, TheSpeakersVoiceFollowsItsAsset) {
  // Read once, since setScript leaves the selection alone. The last two rows expect this value as
  // both voice and display name, and an empty one would make them prove nothing.
  const QString selected = state().selectedVoiceID;
  ASSERT_FALSE(selected.isEmpty());
  const struct {
    const char* name;
    QString voiceID;
    std::optional<QString> voiceAssetID;
    SpeechScriptVoiceSelection expected;
  } cases[] = {
      {"a managed asset without a voice id", "", "mine", {"default", "mine", "My voice", "Male"}},
      {"a managed asset with its voice id",
       "custom",
       "mine",
       {"custom", "mine", "My voice", "Male"}},
      {"a preset asset", "am_adam", "heart", {"af_heart", std::nullopt, "heart", "Female"}},
      {"a preset asset without a runtime voice",
       "am_adam",
       "bare",
       {"am_adam", std::nullopt, "bare", std::nullopt}},
      {"a missing asset", "am_adam", "gone", {"am_adam", std::nullopt, "am_adam", std::nullopt}},
      {"a missing asset and no voice id", "", "gone", {selected, std::nullopt, selected, {}}},
      {"no asset and no voice id", "", std::nullopt, {selected, std::nullopt, selected, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeechScriptSpeaker speaker{"s", "S", "character", c.voiceID, c.voiceAssetID};
    // The speaker is first resolved on its own, before any script holds it, and then again through
    // a block that it speaks. A change to only one of the two paths fails here.
    EXPECT_EQ(model_->speechScriptVoiceSelection(speaker), c.expected);
    // The block's request sends the same voice.
    setScript({speaker}, {{"b", "s", "Hello.", 1}});
    const auto request = model_->speechScriptBlockGenerationRequest("b");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->voiceID, c.expected.voice);
    EXPECT_EQ(request->voiceAssetID, c.expected.voiceAssetID);
    EXPECT_EQ(request->voiceDisplayName, c.expected.voiceDisplayName);
    EXPECT_EQ(request->voiceGender, c.expected.voiceGender);
  }
}

TEST_F(SpeechScriptBlockRequest, MissingBlocksAndSpeakersFallBack) {
  const SpeechScriptSpeaker first{"first", "First", "character", "am_adam", std::nullopt};
  const SpeechScriptSpeaker anna{"anna", "Anna", "character", "af_heart", std::nullopt};
  // The revisions 1, 2 and 3 are distinct, so the 2 expected on the orphan's request must come
  // from the block itself, not from a default or from the speaker that takes over.
  setScript(
      {first, anna},
      {{"blank", "anna", " \n\t ", 1}, {"orphan", "gone", "Hi.", 2}, {"own", "anna", "Yo.", 3}});

  EXPECT_FALSE(model_->speechScriptBlockGenerationRequest("blank")) << "a blank block";
  EXPECT_FALSE(model_->speechScriptBlockGenerationRequest("nowhere")) << "an unknown block";
  EXPECT_TRUE(model_->speechScriptBlockMetadata("nowhere").isEmpty());

  const auto own = model_->speechScriptBlockGenerationRequest("own");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->speakerID, "anna");
  EXPECT_EQ(own->voiceID, "af_heart");
  EXPECT_EQ(model_->speechScriptBlockMetadata("own"),
            (QMap<QString, QString>{{"speaker_id", "anna"}, {"speaker", "Anna"}}));

  // A block whose speaker is gone is spoken by the first speaker, and has no metadata.
  const auto orphan = model_->speechScriptBlockGenerationRequest("orphan");
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->speakerID, "first");
  EXPECT_EQ(orphan->speakerDisplayName, "First");
  EXPECT_EQ(orphan->voiceID, "am_adam");
  EXPECT_EQ(orphan->blockRevision, 2);
  EXPECT_TRUE(model_->speechScriptBlockMetadata("orphan").isEmpty());

  // Without any speaker, by a narrator that the script does not gain.
  setScript({}, {{"orphan", "gone", "Hi.", 2}});
  const auto narrated = model_->speechScriptBlockGenerationRequest("orphan");
  ASSERT_TRUE(narrated);
  EXPECT_EQ(narrated->speakerID, "speaker_narrator");
  EXPECT_EQ(narrated->speakerDisplayName, "Narrator");
  EXPECT_TRUE(state().speechScriptSpeakers.isEmpty());
  EXPECT_TRUE(model_->speechScriptBlockMetadata("orphan").isEmpty());
}

TEST_F(SpeechScriptBlockRequest, TheSegmentFormSendsSpeedOneWhenTheAppAppliesTheTempo) {
  // With a display speed of 1.4, kokoro's segment carries 1.4, because the engine applies it. For
  // tempo the segment carries 1.0; sending 1.4 there would speed the audio up twice.
  const struct {
    const char* model;
    double segmentSpeed;
  } cases[] = {{"kokoro", 1.4}, {"tempo", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    model_->selectModel(QString::fromLatin1(c.model));
    // Stops the case if the selection did not take, since the other model's speed would then be
    // compared.
    ASSERT_EQ(state().selectedModelID, QString::fromLatin1(c.model));
    SidecarDisplayState next = state();
    next.speed = 1.4;
    model_->setState(next);
    setScript({{"s", "S", "character", "am_adam", std::nullopt}}, {{"b", "s", "Hello.", 1}});

    const auto request = model_->speechScriptBlockGenerationRequest("b");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->speed, 1.4) << "the block request keeps the display speed";
    const SpeechSegmentItemRequestSnapshot item = model_->speechScriptSegmentItemRequest(*request);
    EXPECT_EQ(item.speed, c.segmentSpeed);
    EXPECT_EQ(item.model, QString::fromLatin1(c.model));
    EXPECT_EQ(item.voice, "am_adam");
    EXPECT_EQ(item.input, "Hello.");
    EXPECT_FALSE(item.originalInput);
    EXPECT_FALSE(item.textCleanup);
  }
}

}  // namespace
}  // namespace ondara::core
