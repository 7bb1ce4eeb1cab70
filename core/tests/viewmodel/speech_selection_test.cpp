// The speech selection operations, the parameter defaults, the selection queries and the request
// snapshot, on a small catalogue.
#include <gtest/gtest.h>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::managedVoice;
using test::presetVoice;
using test::speechModel;
using test::variant;
using Issue = SpeechVoiceAvailabilityIssue;

// The bounds are stored as given, even with the minimum above the maximum, which the clamping test
// relies on.
SpeechControlOption control(const QString& id, double minValue, double maxValue,
                            double defaultValue) {
  SpeechControlOption option;
  option.id = id;
  option.label = id;
  option.minValue = minValue;
  option.maxValue = maxValue;
  option.defaultValue = defaultValue;
  return option;
}

class SpeechSelectionTest : public test::FakeSidecarViewModelTest {
 protected:
  // Builds a catalogue in which each model stands for one situation: kokoro has preset voices,
  // qwen3-tts has variants, controls and instructions, "design" is not a speech model and
  // "missing" is not downloaded.
  SpeechSelectionTest() {
    TTSModelOption kokoro = speechModel(QStringLiteral("kokoro"), ModelStatus::available,
                                        {QStringLiteral("English"), QStringLiteral("Chinese")});
    kokoro.voices = {QStringLiteral("af_heart"), QStringLiteral("zf_xiaobei")};
    TTSModelOption qwen = speechModel(QStringLiteral("qwen3-tts"), ModelStatus::available,
                                      {QStringLiteral("English"), QStringLiteral("German")});
    qwen.instructionsSupported = true;
    // The model's own variant is second in the list, so a test can tell picking it from picking
    // the first available one.
    qwen.modelRef = QStringLiteral("q-own");
    qwen.variants = {variant("q-first", ModelStatus::available),
                     variant("q-own", ModelStatus::available)};
    // The default of 31.5 steps is fractional on purpose of the rounding checks: selecting this
    // model must give 32.
    qwen.speechControls = {control("temperature", 0.1, 1.5, 0.7), control("steps", 1, 64, 31.5)};
    TTSModelOption custom = speechModel(QStringLiteral("qwen3-tts-custom-voice"),
                                        ModelStatus::available, {QStringLiteral("English")});
    TTSModelOption design = speechModel(QStringLiteral("design"));
    design.task = ModelLibraryTask::voiceDesign;
    TTSModelOption missing = speechModel(QStringLiteral("missing"), ModelStatus::notDownloaded);
    missing.variants = {variant("m-1", ModelStatus::notDownloaded)};
    model_->applyModels({kokoro, qwen, custom, design, missing});
    model_->applyVoiceAssets(
        {presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                     QStringLiteral("af_heart"), QStringLiteral("English")),
         presetVoice(QStringLiteral("xiaobei"), {QStringLiteral("kokoro")},
                     QStringLiteral("zf_xiaobei"), QStringLiteral("Chinese")),
         managedVoice(QStringLiteral("clone"), VoiceSourceType::cloned, QStringLiteral("English"),
                      {QStringLiteral("English")})});
    // The engine counts as running from the start. With a stopped engine the selected model's
    // runtime readiness would be unavailable.
    setPhase(SidecarPhase::running);
  }
  // Changes the phase alone by copying the whole state, so the selection and the catalogue are
  // kept.
  void setPhase(SidecarPhase phase) {
    SidecarDisplayState state = model_->state();
    state.phase = phase;
    model_->setState(state);
  }
  const SidecarDisplayState& state() const { return model_->state(); }
};

TEST_F(SpeechSelectionTest, SelectModelOutsideTheCatalogueChangesOnlyTheIDs) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // This must be a copy: state() returns a reference, which would follow the selections below and
  // make the comparison pass trivially.
  const SidecarDisplayState before = state();
  // "nowhere" is in no list, while "design" is in the catalogue with another task. Both are
  // treated as having no speech model behind them.
  for (const QString& id : {QStringLiteral("nowhere"), QStringLiteral("design")}) {
    SCOPED_TRACE(id.toStdString());
    model_->selectModel(id);
    // Expected values start from the copy in both rounds. That holds for the second round too,
    // because the first changed nothing but the two ids, which are overwritten.
    SidecarDisplayState expected = before;
    expected.selectedModelID = id;
    expected.selectedLibraryModelID = QStringLiteral("tts.speech:") + id;
    EXPECT_EQ(state(), expected);
    // The id is also written to the settings, even though no speech model matches it.
    EXPECT_EQ(defaults_.value(QStringLiteral("ondara.selection.speech.model_id")).toString(), id);
  }
}

TEST_F(SpeechSelectionTest, SelectModelPicksTheVariantAndResetsTheParameters) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // "q-first" is available as well and comes earlier, but the ref named by the model wins.
  EXPECT_EQ(state().selectedModelVariantRef, "q-own");
  EXPECT_EQ(state().speechTemperature, 0.7);
  EXPECT_EQ(state().speechSteps, 32);
  // Variant and temperature are moved away from their defaults, so that selecting the same model
  // again visibly restores both: "q-own" and 0.7.
  model_->selectModelVariant(QStringLiteral("q-first"));
  model_->setSpeechTemperature(1.2);
  model_->selectModel(QStringLiteral("qwen3-tts"));
  EXPECT_EQ(state().selectedModelVariantRef, "q-own");
  EXPECT_EQ(state().speechTemperature, 0.7);
  // A ref passed explicitly is stored without being checked against the model's variants; the
  // lookup below deals with the mismatch.
  model_->selectModel(QStringLiteral("qwen3-tts"), QStringLiteral("no-such-ref"));
  EXPECT_EQ(state().selectedModelVariantRef, "no-such-ref");
  // A stale ref falls back to the model's own variant.
  EXPECT_EQ(model_->selectedModelVariant()->modelRef, "q-own");
}

// Covers the path from a control's default to the state field: match the control id, clamp to the
// bounds and, for steps, round to a whole number.
TEST_F(SpeechSelectionTest, ControlDefaultsAreClampedAndRounded) {
  // This model is never added to the catalogue. applySpeechControlDefaults works on the option it
  // is given, not on the selected model.
  TTSModelOption model = speechModel(QStringLiteral("controls"));
  const struct {
    SpeechControlOption option;
    // A pointer to member lets one table check different fields of the state.
    double SidecarDisplayState::*field;
    double expected;
  } doubles[] = {
      {control("temperature", 0.1, 1.5, 3.0), &SidecarDisplayState::speechTemperature, 1.5},
      {control("temperature", 0.1, 1.5, 0.0), &SidecarDisplayState::speechTemperature, 0.1},
      {control("top_p", 2.0, 1.0, 0.5), &SidecarDisplayState::speechTopP, 1.0},
      {control("speed", 0.5, 2.0, 1.25), &SidecarDisplayState::speed, 1.25},
      {control("Speed", 0.5, 2.0, 1.75), &SidecarDisplayState::speed, 1.25},
      {control("seed", 0, 10, 5), &SidecarDisplayState::speechPace, 0.5},
  };
  // The rows share one state, so their order matters. "speed" sets 1.25, and "Speed" must leave
  // that value alone because ids are compared with case; its own default of 1.75 is ignored. With
  // the reversed bounds 2.0 and 1.0, top_p ends at the upper bound, 1.0.
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.option.id.toStdString());
    // One control per round, so a field changes only through the control under test.
    model.speechControls = {c.option};
    model_->applySpeechControlDefaults(model);
    EXPECT_EQ(state().*c.field, c.expected);
  }
  // Halves round up: 2.5 gives 3, not the even neighbour 2, and 31.5 gives 32. An infinite default
  // has no qint64 value and must give 32, which is also what the row before it leaves.
  const struct {
    double given;
    qint64 expected;
  } steps[] = {{12.4, 12}, {2.5, 3}, {31.5, 32}, {std::numeric_limits<double>::infinity(), 32}};
  for (const auto& c : steps) {
    // The bounds are wide enough that clamping does not touch the finite values, so these rows
    // test rounding alone.
    model.speechControls = {control("steps", -1e300, 1e300, c.given)};
    model_->applySpeechControlDefaults(model);
    EXPECT_EQ(state().speechSteps, c.expected) << c.given;
  }
}

TEST_F(SpeechSelectionTest, ResetNeedsASelectedModel) {
  // With an id outside the catalogue there is no model to take defaults from, so the reset leaves
  // even the instructions as they are.
  model_->selectModel(QStringLiteral("nowhere"));
  model_->setSpeechInstructions(QStringLiteral("Warm."));
  model_->resetSelectedSpeechParameters();
  EXPECT_EQ(state().speechInstructions, "Warm.");
  model_->selectModel(QStringLiteral("qwen3-tts"));
  model_->setSpeechTemperature(1.4);
  // With a model selected the reset does two things: it empties the instructions and puts the
  // temperature back from 1.4 to the model's 0.7.
  model_->resetSelectedSpeechParameters();
  EXPECT_EQ(state().speechInstructions, "");
  EXPECT_EQ(state().speechTemperature, 0.7);
}

TEST_F(SpeechSelectionTest, VoiceSelectionsSetTheVoiceAndTheLanguage) {
  model_->selectModel(QStringLiteral("kokoro"));
  // Selecting an asset stores the preset's runtime voice id, "zf_xiaobei", not the asset id
  // "xiaobei", and the language follows the voice.
  model_->selectVoiceAsset(QStringLiteral("xiaobei"));
  EXPECT_EQ(state().selectedVoiceID, "zf_xiaobei");
  EXPECT_EQ(state().speechLanguage, "Chinese");
  // In script mode only the script language follows the voice.
  SidecarDisplayState script = state();
  // Sets the flag directly in the state, which avoids the block seeding that comes with switching
  // the mode through the model.
  script.speechScriptIsMultiBlockMode = true;
  model_->setState(script);
  model_->selectVoiceAsset(QStringLiteral("heart"));
  EXPECT_EQ(state().speechScriptLanguage, "English");
  EXPECT_EQ(state().speechLanguage, "Chinese");

  // A cloned voice has no runtime voice id of its own, so the voice id becomes "default" and the
  // asset id tells which voice is meant.
  model_->selectVoiceAsset(QStringLiteral("clone"));
  EXPECT_EQ(state().selectedVoiceID, "default");
  const SidecarDisplayState before = state();
  // An id missing from the library is ignored as a whole. Comparing the full state also covers the
  // recent list and the languages.
  model_->selectVoiceAsset(QStringLiteral("deleted"));
  EXPECT_EQ(state(), before);

  // A voice id that no asset of this model carries clears the asset and keeps the recent list.
  const QList<QString> recent = state().recentSpeechVoiceAssetIDs;
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // "af_heart" belongs to a kokoro preset, so under qwen3-tts it finds no asset.
  model_->selectVoice(QStringLiteral("af_heart"));
  EXPECT_EQ(state().selectedVoiceAssetID, "");
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs, recent);
}

TEST_F(SpeechSelectionTest, TheRecentVoiceListKeepsTwentyNewestFirst) {
  QList<VoiceAsset> assets;
  // One voice more than the list holds, so exactly the oldest, voice-0, has to drop out.
  for (int i = 0; i < 21; ++i) {
    assets.append(managedVoice(QStringLiteral("voice-%1").arg(i)));
  }
  model_->applyVoiceAssets(assets);
  // Selecting 0 to 20 in turn puts voice-20 at the front and leaves voice-1 at the back.
  for (const VoiceAsset& asset : assets) model_->selectVoiceAsset(asset.id());
  ASSERT_EQ(state().recentSpeechVoiceAssetIDs.size(), 20);
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs.front(), "voice-20");
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs.back(), "voice-1");
  // voice-5 is already in the list. It moves to the front instead of being added twice, so the
  // size stays 20 and no other voice is pushed out.
  model_->selectVoiceAsset(QStringLiteral("voice-5"));
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs.size(), 20);
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs.front(), "voice-5");
  EXPECT_EQ(state().recentSpeechVoiceAssetIDs.count(QStringLiteral("voice-5")), 1);
}

// The voice speaks German, but the model keeps the English that was set. The fixture gives this
// model English only; a later test repeats the check with German supported as well.
TEST_F(SpeechSelectionTest, CustomVoiceModelKeepsLanguagesOnAssetSelection) {
  model_->selectModel(QStringLiteral("qwen3-tts-custom-voice"));
  model_->applyVoiceAssets(
      {presetVoice(QStringLiteral("ryan"), {QStringLiteral("qwen3-tts-custom-voice")},
                   QStringLiteral("ryan"), QStringLiteral("German"))});
  // A local named state would hide the fixture's state() for the rest of the test.
  SidecarDisplayState state0 = state();
  state0.speechLanguage = QStringLiteral("English");
  model_->setState(state0);
  model_->selectVoiceAsset(QStringLiteral("ryan"));
  EXPECT_EQ(state().speechLanguage, "English");
}

// The single scope writes the single-text language even while script mode is on, so it is the
// argument that decides, not the mode.
TEST_F(SpeechSelectionTest, SetSpeechLanguageByScope) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  SidecarDisplayState script = state();
  script.speechScriptIsMultiBlockMode = true;
  script.speechScriptLanguage = QStringLiteral("English");
  model_->setState(script);
  // The lower-case name is matched to the model's own spelling, "German".
  model_->setSpeechLanguage(QStringLiteral("german"), SpeechLanguageScope::single);
  EXPECT_EQ(state().speechLanguage, "German");
  EXPECT_EQ(state().speechScriptLanguage, "English");
  // Without a model there is no language list to match against, which the expectation mirrors by
  // passing an empty one. The voice must not change either.
  model_->selectModel(QStringLiteral("nowhere"));
  const QString voice = state().selectedVoiceID;
  model_->setSpeechLanguage(QStringLiteral("German"), SpeechLanguageScope::single);
  EXPECT_EQ(state().speechLanguage, canonicalLanguageSelection(QStringLiteral("German"), {}));
  EXPECT_EQ(state().selectedVoiceID, voice);
}

// Every query has to answer without a selected model. Lists are empty, but not all flags are
// false: the variant counts as available and speed control as supported, while instructions do
// not.
TEST_F(SpeechSelectionTest, QueriesWithoutAModel) {
  // An empty id matches no model, which gives the state without a selection.
  model_->selectModel(QString());
  EXPECT_FALSE(model_->selectedModel());
  EXPECT_TRUE(model_->availableModelVariants().isEmpty());
  EXPECT_TRUE(model_->availableVoiceAssets().isEmpty());
  EXPECT_TRUE(model_->availableVoices().isEmpty());
  EXPECT_TRUE(model_->speechQuickPickVoiceAssets().isEmpty());
  EXPECT_TRUE(model_->selectedModelVariantIsAvailable());
  EXPECT_EQ(model_->selectedSpeechModelEffectiveStatus(), ModelStatus::notInstalled);
  EXPECT_EQ(model_->speechVoiceAvailabilityIssue(), Issue{.kind = Issue::Kind::noModel});
  EXPECT_TRUE(model_->selectedModelSupportsSpeedControl());
  EXPECT_FALSE(model_->selectedModelSupportsInstructions());
  EXPECT_EQ(model_->selectedSpeechModelRuntimeReadiness(),
            SpeechModelRuntimeReadiness::unavailable);
  // speechModelOption looks up by id without asking for a speech task, so it finds "design", which
  // selectModel does not accept as a speech model.
  EXPECT_TRUE(model_->speechModelOption(QStringLiteral("design")));
}

// The ids of a list of voice assets, in order.
QList<QString> idsOf(const QList<VoiceAsset>& assets) {
  QList<QString> ids;
  for (const VoiceAsset& asset : assets) ids.append(asset.id());
  return ids;
}

// Quick picks start with the recently used voices that are selectable, newest first, followed by
// the remaining selectable ones in library order.
TEST_F(SpeechSelectionTest, QuickPicksPutSelectableRecentVoicesFirst) {
  const QString english = QStringLiteral("English");
  // "c" has no runtime voice id, and r1 and r2 belong to another model, so under kokoro only a, b
  // and d remain.
  model_->applyVoiceAssets(
      {presetVoice(QStringLiteral("a"), {QStringLiteral("kokoro")}, QStringLiteral("va"), english),
       presetVoice(QStringLiteral("b"), {QStringLiteral("kokoro")}, QStringLiteral("vb"), english),
       presetVoice(QStringLiteral("c"), {QStringLiteral("kokoro")}, std::nullopt, english),
       presetVoice(QStringLiteral("d"), {QStringLiteral("kokoro")}, QStringLiteral("vd"), english),
       presetVoice(QStringLiteral("r1"), {QStringLiteral("qwen3-tts-custom-voice")},
                   QStringLiteral("r1"), english),
       presetVoice(QStringLiteral("r2"), {QStringLiteral("qwen3-tts-custom-voice")},
                   QStringLiteral("r2"), english)});
  model_->selectModel(QStringLiteral("kokoro"));
  model_->setSpeechLanguage(english, SpeechLanguageScope::single);
  const QList<QString> selectable = idsOf(model_->availableVoiceAssets());
  // A preset without a runtime voice id is not selectable.
  ASSERT_EQ(selectable, (QList<QString>{"a", "b", "d"}));
  // These are the runtime ids of the selectable presets, in the same order.
  EXPECT_EQ(model_->availableVoices(), (QList<QString>{"va", "vb", "vd"}));

  // In the second row the recent list d, ghost, a gives d, a and then b: "ghost" is skipped, and a
  // is not repeated in the rest. In the last row no recent id is usable, so the plain order
  // remains.
  const struct {
    const char* name;
    QList<QString> recent;
    QList<QString> expected;
  } cases[] = {
      {"no recent voices", {}, {"a", "b", "d"}},
      {"recent first, unknown recent ids skipped", {"d", "ghost", "a"}, {"d", "a", "b"}},
      {"only recent ids that are not selectable", {"ghost", "c"}, {"a", "b", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState next = state();
    // The recent list is written straight into the state, because selecting "ghost" through the
    // model would be ignored and never reach the list.
    next.recentSpeechVoiceAssetIDs = c.recent;
    model_->setState(next);
    EXPECT_EQ(idsOf(model_->speechQuickPickVoiceAssets()), c.expected);
  }

  // The custom-voice model keeps the selectable order whatever was used recently.
  model_->selectModel(QStringLiteral("qwen3-tts-custom-voice"));
  model_->setSpeechLanguage(english, SpeechLanguageScope::single);
  ASSERT_EQ(idsOf(model_->availableVoiceAssets()), (QList<QString>{"r1", "r2"}));
  SidecarDisplayState next = state();
  // The recent order is the reverse of the library order, so any reordering would show in the
  // result.
  next.recentSpeechVoiceAssetIDs = {QStringLiteral("r2"), QStringLiteral("r1")};
  model_->setState(next);
  EXPECT_EQ(idsOf(model_->speechQuickPickVoiceAssets()), (QList<QString>{"r1", "r2"}));
}

// With no selectable preset that carries a runtime voice id, the model's own voices are offered.
TEST_F(SpeechSelectionTest, AvailableVoicesFallBackToTheModelsOwnWithoutRuntimeIDs) {
  const QString english = QStringLiteral("English");
  TTSModelOption qwen = speechModel(QStringLiteral("qwen3-tts"), ModelStatus::available, {english});
  // The names are not in alphabetical order, so the check below also shows that the model's own
  // order is kept.
  qwen.voices = {QStringLiteral("ryan"), QStringLiteral("aiden")};
  model_->applyModels({qwen});
  model_->applyVoiceAssets(
      {managedVoice(QStringLiteral("clone"), VoiceSourceType::cloned, english, {english})});
  model_->selectModel(QStringLiteral("qwen3-tts"));
  model_->setSpeechLanguage(english, SpeechLanguageScope::single);
  // The cloned voice is selectable, yet it supplies no runtime id. Without this assertion an empty
  // asset list could make the fallback pass for another reason.
  ASSERT_EQ(idsOf(model_->availableVoiceAssets()), QList<QString>{"clone"});
  EXPECT_EQ(model_->availableVoices(), (QList<QString>{"ryan", "aiden"}));
}

// Taking a single-text history entry back: the text mode, its model unless none was recorded,
// its voice asset or else its voice, its values where it recorded them, and its language.
TEST_F(SpeechSelectionTest, ASingleTextHistoryEntryComesBackIntoTheComposer) {
  // The steps of this test build on one another: each history entry is applied to the state left
  // by the one before.
  model_->selectModel(QStringLiteral("kokoro"));
  SidecarDisplayState before = state();
  // Starts from script mode with another model and changed parameters, so that the values brought
  // back by the entry differ from those already there.
  before.speechScriptIsMultiBlockMode = true;
  before.speechTemperature = 0.9;
  before.speechTopP = 0.8;
  before.speechSteps = 12;
  model_->setState(before);

  SpeechHistoryEntry entry;
  entry.id = QStringLiteral("gen_1");
  entry.inputText = QStringLiteral("Hello again.");
  entry.modelID = QStringLiteral("qwen3-tts");
  // This is not the model's own ref, "q-own", so the check shows that the recorded variant is used
  // and not the default one.
  entry.modelRef = QStringLiteral("q-first");
  entry.voiceID = QStringLiteral("ryan");
  entry.speed = 1.25;
  entry.topP = 0.5;
  entry.language = QStringLiteral("German");
  // The second argument is the autoplay flag.
  model_->selectSpeechHistoryEntry(entry, false);
  EXPECT_FALSE(state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(state().selectedModelID, QStringLiteral("qwen3-tts"));
  EXPECT_EQ(state().selectedModelVariantRef, QStringLiteral("q-first"));
  EXPECT_EQ(state().inputText, QStringLiteral("Hello again."));
  // The entry has no instructions, which leaves the field empty.
  EXPECT_EQ(state().speechInstructions, QString());
  EXPECT_EQ(state().speed, 1.25);
  EXPECT_EQ(state().speechTopP, 0.5);
  EXPECT_EQ(state().speechLanguage, QStringLiteral("German"));
  EXPECT_FALSE(state().lastSpeech) << "no autoplay: nothing is loaded";

  // No recorded model keeps the selected one; a voice asset id selects that asset.
  SpeechHistoryEntry assetEntry;
  assetEntry.id = QStringLiteral("gen_2");
  assetEntry.inputText = QStringLiteral("Hi.");
  // Both a voice id and an asset id are given; the asset id takes precedence.
  assetEntry.voiceID = QStringLiteral("ignored");
  assetEntry.voiceAssetID = QStringLiteral("clone");
  assetEntry.instructions = QStringLiteral("Softly.");
  assetEntry.temperature = 0.4;
  // This entry has no model id, so qwen3-tts from the first entry stays selected. The expected
  // top_p of 0.5 also comes from that entry.
  model_->selectSpeechHistoryEntry(assetEntry, false);
  EXPECT_EQ(state().selectedModelID, QStringLiteral("qwen3-tts"));
  EXPECT_EQ(state().selectedVoiceAssetID, QStringLiteral("clone"));
  EXPECT_EQ(state().speechInstructions, QStringLiteral("Softly."));
  EXPECT_EQ(state().speechTemperature, 0.4);
  EXPECT_EQ(state().speechTopP, 0.5) << "an absent value keeps the current one";

  // Without a voice asset id the entry's voice is selected.
  SpeechHistoryEntry voiceEntry;
  voiceEntry.id = QStringLiteral("gen_3");
  voiceEntry.inputText = QStringLiteral("Ni hao.");
  // A recorded model different from the current one, so the model has to be switched before the
  // voice, which kokoro offers, is chosen.
  voiceEntry.modelID = QStringLiteral("kokoro");
  voiceEntry.voiceID = QStringLiteral("zf_xiaobei");
  model_->selectSpeechHistoryEntry(voiceEntry, false);
  EXPECT_EQ(state().selectedModelID, QStringLiteral("kokoro"));
  EXPECT_EQ(state().selectedVoiceID, QStringLiteral("zf_xiaobei"));

  // Autoplay loads the entry's audio as the current speech.
  SpeechHistoryEntry withAudio = voiceEntry;
  withAudio.requestID = QStringLiteral("req_h");
  withAudio.artifact.path = QStringLiteral("/tmp/history-audio.wav");
  // With autoplay the entry fills the same fields as a fresh result: the audio as a local file
  // URL, the request id, and a generation context whose processed text is the entry's input text.
  model_->selectSpeechHistoryEntry(withAudio, true);
  ASSERT_TRUE(state().lastSpeech);
  EXPECT_EQ(state().lastSpeech->audioURL, QUrl::fromLocalFile("/tmp/history-audio.wav"));
  EXPECT_EQ(state().requestID, QStringLiteral("req_h"));
  ASSERT_TRUE(state().lastSpeechGenerationContext);
  EXPECT_EQ(state().lastSpeechGenerationContext->processedInputText, voiceEntry.inputText);
}

TEST_F(SpeechSelectionTest, AvailabilityIssues) {
  // A model that is not downloaded is reported together with its status, so both fields are
  // compared.
  model_->selectModel(QStringLiteral("missing"));
  EXPECT_EQ(model_->speechVoiceAvailabilityIssue(),
            (Issue{.kind = Issue::Kind::modelUnavailable, .status = ModelStatus::notDownloaded}));
  model_->selectModel(QStringLiteral("kokoro"));
  EXPECT_FALSE(model_->speechVoiceAvailabilityIssue());

  // Managed voices with a transcript of spaces do not count as incompatible.
  VoiceAsset blank = test::edited(managedVoice(QStringLiteral("blank")), [&](test::VoiceFields& f) {
    f.referenceText = QStringLiteral("  ");
  });
  // The library holds one voice here, yet the result is the same as for the empty library at the
  // end of the test.
  model_->applyVoiceAssets({blank});
  EXPECT_EQ(model_->speechVoiceAvailabilityIssue(), Issue{.kind = Issue::Kind::noVoicesInLibrary});
  // This managed voice does have a usable transcript, so it counts as a voice, one that kokoro
  // can't use. That changes the kind of issue.
  model_->applyVoiceAssets({managedVoice(QStringLiteral("clone"))});
  EXPECT_EQ(model_->speechVoiceAvailabilityIssue()->kind,
            Issue::Kind::incompatibleWithCurrentModel);
  model_->applyVoiceAssets({});
  EXPECT_EQ(model_->speechVoiceAvailabilityIssue(), Issue{.kind = Issue::Kind::noVoicesInLibrary});
}

// Putting a library voice into the speech workspace: the model that suits the voice is selected
// first (with its variant and defaults), then the voice's own language, then the voice.
TEST_F(SpeechSelectionTest, UsingAVoiceInSpeechSwitchesToItsModelThenWritesItsLanguage) {
  // The direct and the automatic entry point must end in the same state, so one body runs over
  // both. Lambdas without captures convert to the plain function pointers in the table.
  const struct {
    const char* name;
    void (*use)(AppViewModel&, const QString&);
  } paths[] = {
      {"useVoiceAssetInSpeech",
       [](AppViewModel& m, const QString& id) { m.useVoiceAssetInSpeech(id); }},
      {"useVoiceAssetInSpeechAutomatically",
       [](AppViewModel& m, const QString& id) {
         // The automatic variant returns a task, which has to be run before its effects can be
         // checked.
         test::runTask(m.useVoiceAssetInSpeechAutomatically(id));
       }},
  };
  // Both rounds use the same view model. Selecting kokoro first undoes what the previous round
  // left, so the switch to qwen3-tts is a real one each time.
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    // From another model: qwen3-tts with its own variant and its defaults.
    model_->selectModel(QStringLiteral("kokoro"));
    // 1.2 is not the default of qwen3-tts, so finding 0.7 afterwards shows that the defaults were
    // applied with the switch.
    model_->setSpeechTemperature(1.2);
    path.use(*model_, QStringLiteral("clone"));
    EXPECT_EQ(state().selectedModelID, "qwen3-tts");
    EXPECT_EQ(state().selectedModelVariantRef, "q-own");
    EXPECT_EQ(state().speechTemperature, 0.7);
    EXPECT_EQ(state().selectedVoiceAssetID, "clone");
    EXPECT_EQ(state().selectedVoiceID, "default");

    // Already on the voice's model: no new selection, but the voice's language replaces a
    // supported one that the voice selection alone would keep.
    model_->selectModelVariant(QStringLiteral("q-first"));
    model_->setSpeechTemperature(1.2);
    // German is supported by the model but is not the voice's language. The assertion below
    // confirms that plain voice selection keeps it, so the later change to English can only come
    // from the path under test.
    model_->setSpeechLanguage(QStringLiteral("German"), SpeechLanguageScope::single);
    model_->selectVoiceAsset(QStringLiteral("clone"));
    ASSERT_EQ(state().speechLanguage, "German");
    path.use(*model_, QStringLiteral("clone"));
    // Selecting the model again would have reset these to "q-own" and 0.7. Their survival shows
    // that the model selection was skipped.
    EXPECT_EQ(state().selectedModelVariantRef, "q-first");
    EXPECT_EQ(state().speechTemperature, 1.2);
    EXPECT_EQ(state().speechLanguage, "English");

    // For an unknown voice neither path may change anything, not even the model.
    const SidecarDisplayState before = state();
    path.use(*model_, QStringLiteral("deleted"));
    EXPECT_EQ(state(), before);
  }
}

// "qwen3-tts-custom-voice" keeps its language when a voice asset is picked or put into speech,
// but a voice picked by its runtime id resolves the language like any other model.
TEST_F(SpeechSelectionTest, CustomVoiceModelKeepsLanguagesOnlyForAssetSelections) {
  const QString customID = QStringLiteral("qwen3-tts-custom-voice");
  SidecarDisplayState s = state();
  for (TTSModelOption& m : s.models) {
    // German is added so that the voice's language is one the model supports. Otherwise staying on
    // English would not prove that the language is deliberately left alone.
    if (m.id == customID) m.languages = {QStringLiteral("English"), QStringLiteral("German")};
  }
  model_->setState(s);
  model_->applyVoiceAssets({presetVoice(QStringLiteral("ryan"), {customID}, QStringLiteral("ryan"),
                                        QStringLiteral("German"))});
  model_->selectModel(customID);
  // The two rows starting without a language show the difference most clearly: with the same
  // voice, selectVoiceAsset leaves it unset, while selectVoice sets German.
  const struct {
    const char* name;
    std::optional<QString> language;
    void (*select)(AppViewModel&);
    std::optional<QString> expected;
  } cases[] = {
      {"selectVoiceAsset keeps a supported language", QStringLiteral("English"),
       [](AppViewModel& m) { m.selectVoiceAsset(QStringLiteral("ryan")); },
       QStringLiteral("English")},
      {"selectVoiceAsset keeps no language", std::nullopt,
       [](AppViewModel& m) { m.selectVoiceAsset(QStringLiteral("ryan")); }, std::nullopt},
      {"useVoiceAssetInSpeech writes no language", QStringLiteral("English"),
       [](AppViewModel& m) { m.useVoiceAssetInSpeech(QStringLiteral("ryan")); },
       QStringLiteral("English")},
      {"selectVoice resolves to the voice's language", std::nullopt,
       [](AppViewModel& m) { m.selectVoice(QStringLiteral("ryan")); }, QStringLiteral("German")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState next = state();
    next.speechLanguage = c.language;
    // All rows end with the same voice, so the selection is cleared first; otherwise the asset
    // check could pass on the previous row's result.
    next.selectedVoiceAssetID.clear();
    model_->setState(next);
    c.select(*model_);
    EXPECT_EQ(state().selectedVoiceAssetID, "ryan");
    EXPECT_EQ(state().speechLanguage, c.expected);
  }
}

// The issue when no voice of the library is selectable, with the resolved language it names.
TEST_F(SpeechSelectionTest, AvailabilityIssuesNameTheVariantOrTheLanguage) {
  const QString english = QStringLiteral("English");
  TTSModelOption partial =
      speechModel(QStringLiteral("partial"), ModelStatus::available, {english});
  // The model itself is available and only its variant is not, which has its own kind of issue,
  // distinct from an unavailable model.
  partial.variants = {variant("p-1", ModelStatus::notDownloaded)};
  SidecarDisplayState s = state();
  // Appending to a copy of the state keeps the fixture's models, since kokoro is needed in the
  // same table.
  s.models.append(partial);
  model_->setState(s);
  const QList<QString> kokoro{QStringLiteral("kokoro")};
  // The last two rows differ in what is missing. One voice fits kokoro and English but lacks its
  // runtime id; the other has a runtime id but speaks Chinese. Both issues name English, the
  // language being asked for.
  const struct {
    const char* name;
    QString modelID;
    QList<VoiceAsset> library;
    std::optional<Issue> expected;
  } cases[] = {
      {"the selected variant is not downloaded",
       QStringLiteral("partial"),
       {managedVoice(QStringLiteral("clone"))},
       Issue{.kind = Issue::Kind::selectedVariantUnavailable}},
      {"a voice for the model and the language without its runtime voice",
       QStringLiteral("kokoro"),
       {presetVoice(QStringLiteral("bare"), kokoro, std::nullopt, english)},
       Issue{.kind = Issue::Kind::runtimeAssetsMissing, .language = english}},
      {"voices for the model in another language only",
       QStringLiteral("kokoro"),
       {presetVoice(QStringLiteral("xiaobei"), kokoro, QStringLiteral("zf_xiaobei"),
                    QStringLiteral("Chinese"))},
       Issue{.kind = Issue::Kind::noVoicesForCurrentLanguage, .language = english}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->applyVoiceAssets(c.library);
    model_->selectModel(c.modelID);
    // The language is set after the model and the library. The assertion that follows makes sure
    // it is English, because the expected issues carry it.
    model_->setSpeechLanguage(english, SpeechLanguageScope::single);
    ASSERT_EQ(state().speechLanguage, english);
    EXPECT_EQ(model_->speechVoiceAvailabilityIssue(), c.expected);
  }
}

// True only for a managed voice with a recording and a transcript (even an empty one) while
// qwen3-tts is selected.
TEST_F(SpeechSelectionTest, RuntimeReadyBaseAssetNeedsAManagedVoiceOnQwen) {
  // A null QString assigned to the optional still counts as a present transcript, unlike reset(),
  // which removes it. The two voices differ in nothing else that matters here and give opposite
  // answers.
  VoiceAsset emptyTranscript =
      test::edited(managedVoice(QStringLiteral("empty-text")),
                   [&](test::VoiceFields& f) { f.referenceText = QString(); });
  VoiceAsset noTranscript = test::edited(managedVoice(QStringLiteral("no-text")),
                                         [&](test::VoiceFields& f) { f.referenceText.reset(); });
  VoiceAsset noRecording =
      test::edited(managedVoice(QStringLiteral("no-audio")),
                   [&](test::VoiceFields& f) { f.referenceAudioPath.reset(); });
  model_->applyVoiceAssets(
      {managedVoice(QStringLiteral("clone")), emptyTranscript, noTranscript, noRecording,
       presetVoice(QStringLiteral("ryan"), {QStringLiteral("qwen3-tts")}, QStringLiteral("ryan"))});
  // Each false row breaks one condition: no transcript, no recording, a preset instead of a
  // managed voice, an id not in the library, or a model other than qwen3-tts.
  const struct {
    const char* modelID;
    const char* assetID;
    bool expected;
  } cases[] = {
      {"qwen3-tts", "clone", true},    {"qwen3-tts", "empty-text", true},
      {"qwen3-tts", "no-text", false}, {"qwen3-tts", "no-audio", false},
      {"qwen3-tts", "ryan", false},    {"qwen3-tts", "gone", false},
      {"kokoro", "clone", false},      {"nowhere", "clone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.modelID) + " " + c.assetID);
    SidecarDisplayState next = state();
    next.selectedModelID = QString::fromLatin1(c.modelID);
    // Both ids are written directly, because selectVoiceAsset ignores an unknown id such as "gone"
    // and that row would test the previous voice instead.
    next.selectedVoiceAssetID = QString::fromLatin1(c.assetID);
    model_->setState(next);
    EXPECT_EQ(model_->selectedVoiceAssetIsRuntimeReadyBaseAsset(), c.expected);
  }
}

TEST_F(SpeechSelectionTest, RuntimeReadinessAndTheDirectRoute) {
  model_->selectModel(QStringLiteral("qwen3-tts"));
  // Runtime keys join the model id and the variant ref with "::", so warmth is tracked per variant
  // and not per model.
  const QString key = QStringLiteral("qwen3-tts::q-own");
  // The rows follow the order of precedence: a stopped engine is unavailable, a running generation
  // for this key beats a warm model, and a cold model is told apart by who owns the engine.
  const struct {
    const char* name;
    SidecarPhase phase;
    bool generating;
    bool warmed;
    SpeechModelRuntimeReadiness expected;
  } cases[] = {
      {"stopped", SidecarPhase::stopped, false, false, SpeechModelRuntimeReadiness::unavailable},
      {"cold own", SidecarPhase::running, false, false,
       SpeechModelRuntimeReadiness::coldOwnedEngine},
      {"cold external", SidecarPhase::connectedExternal, false, false,
       SpeechModelRuntimeReadiness::coldExternalEngine},
      {"warm", SidecarPhase::running, false, true, SpeechModelRuntimeReadiness::warm},
      {"active beats warm", SidecarPhase::running, true, true,
       SpeechModelRuntimeReadiness::activeGeneration},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState s = state();
    s.phase = c.phase;
    s.isGenerating = c.generating;
    model_->setState(s);
    // The set outlives a round, so it is cleared to keep one row's warm key from reaching the
    // next.
    model_->warmedSpeechModelKeys.clear();
    if (c.warmed) model_->warmedSpeechModelKeys.insert(key);
    // The active key is set in all rounds. In those without isGenerating it must have no effect,
    // so the key alone does not mean that a generation is running.
    model_->activeSpeechModelKey = key;
    EXPECT_EQ(model_->selectedSpeechModelRuntimeReadiness(), c.expected);
    // The direct route is for a cold engine that the app runs itself. Warm, active, external and
    // stopped ones all give false.
    EXPECT_EQ(model_->shouldUseDirectSpeechGenerationForCurrentSelection(),
              c.expected == SpeechModelRuntimeReadiness::coldOwnedEngine);
  }
  // The last round left isGenerating on and qwen3-tts warm. Both concern another key, so kokoro
  // still counts as cold and the answer depends on the phase alone.
  setPhase(SidecarPhase::connectedExternal);
  EXPECT_FALSE(model_->shouldUseDirectSpeechGeneration(QStringLiteral("kokoro"), std::nullopt));
  setPhase(SidecarPhase::running);
  EXPECT_TRUE(model_->shouldUseDirectSpeechGeneration(QStringLiteral("kokoro"), std::nullopt));
  // A missing variant ref is written as "-", so the key always has two parts.
  EXPECT_EQ(AppViewModel::speechModelRuntimeKey(QStringLiteral("kokoro"), std::nullopt),
            "kokoro::-");
}

TEST_F(SpeechSelectionTest, VariantAvailabilityForAGivenRef) {
  TTSModelOption model = speechModel(QStringLiteral("m"));
  // A model without variants has nothing that could be missing, so any ref counts as available.
  EXPECT_TRUE(AppViewModel::speechModelVariantIsAvailable(model, QStringLiteral("x")));
  model.variants = {variant("a", ModelStatus::notDownloaded), variant("b", ModelStatus::available)};
  // With variants present, a missing ref gives false even though "b" is available: an available
  // variant does not stand in for the one asked for. An unknown ref, "c", is refused as well.
  EXPECT_FALSE(AppViewModel::speechModelVariantIsAvailable(model, std::nullopt));
  EXPECT_TRUE(AppViewModel::speechModelVariantIsAvailable(model, QStringLiteral("b")));
  EXPECT_FALSE(AppViewModel::speechModelVariantIsAvailable(model, QStringLiteral("c")));
}

TEST_F(SpeechSelectionTest, SnapshotFollowsTheSelection) {
  model_->selectModel(QStringLiteral("kokoro"));
  // The text is stored in the state although kokoro does not support instructions; it is the
  // snapshot that leaves it out.
  model_->setSpeechInstructions(QStringLiteral("Ignored for this model."));
  model_->selectVoiceAsset(QStringLiteral("heart"));
  SidecarDisplayState s = state();
  // Index 0 is "heart", the first voice the fixture applies and the one just selected. The gender
  // is edited in a copy of the state, then written back.
  s.voiceAssets[0] = test::withGender(s.voiceAssets[0], QStringLiteral("female"));
  model_->setState(s);
  // The input is passed on with its outer spaces; the snapshot does not trim it.
  SpeechGenerationRequestSnapshot snapshot =
      model_->currentSpeechGenerationRequestSnapshot(QStringLiteral(" Hi "), QStringLiteral("Hi"));
  EXPECT_EQ(snapshot.input, " Hi ");
  EXPECT_FALSE(snapshot.instructions);
  // A preset travels as its runtime voice id, without an asset id. For the cloned voice further
  // down it is the asset id that is set.
  EXPECT_FALSE(snapshot.voiceAssetID);
  EXPECT_EQ(snapshot.voiceID, "af_heart");
  EXPECT_EQ(snapshot.voiceDisplayName, "heart");
  // The stored "female" comes out as a display label with a capital letter.
  EXPECT_EQ(snapshot.voiceGender, "Female");
  EXPECT_EQ(snapshot.temperature, state().speechTemperature);
  EXPECT_EQ(snapshot.steps, state().speechSteps);
  EXPECT_EQ(snapshot.language, "English");

  model_->selectModel(QStringLiteral("qwen3-tts"));
  // Whitespace is trimmed at the ends only: the double space after "Bright" must survive.
  model_->setSpeechInstructions(QStringLiteral(" \n Bright  and clear. \n"));
  model_->selectVoiceAsset(QStringLiteral("clone"));
  snapshot = model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("Hi"), std::nullopt);
  EXPECT_EQ(snapshot.instructions, "Bright  and clear.");
  EXPECT_EQ(snapshot.voiceAssetID, "clone");
  EXPECT_EQ(snapshot.modelRef, "q-own");
  // Instructions that are blank after trimming become absent, not an empty string.
  model_->setSpeechInstructions(QStringLiteral(" \n "));
  EXPECT_FALSE(model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("Hi"), std::nullopt)
                   .instructions);

  // The copy is taken anew. The earlier one still has kokoro and its voice selected, and writing
  // it back would undo the steps since.
  s = state();
  s.selectedVoiceAssetID = QStringLiteral("gone");
  model_->setState(s);
  snapshot = model_->currentSpeechGenerationRequestSnapshot(QStringLiteral("Hi"), std::nullopt);
  // When the selected asset is not in the library, the voice id serves as the display name and the
  // gender stays unset.
  EXPECT_EQ(snapshot.voiceDisplayName, snapshot.voiceID);
  EXPECT_FALSE(snapshot.voiceGender);
  SpeechGenerationRequestSnapshot other = snapshot;
  // The block revision takes part in the comparison, so snapshots that agree in everything else
  // still differ once a script block has been edited.
  other.blockRevision = 2;
  EXPECT_NE(snapshot, other);
}

// The model is named by the caller, so none of these calls depends on which model is selected.
TEST_F(SpeechSelectionTest, RequestedSpeedFollowsTheTempoMode) {
  TTSModelOption tempo = speechModel(QStringLiteral("tempo"));
  tempo.speedControlMode = QStringLiteral("postprocess_tempo");
  SidecarDisplayState s = state();
  s.models.append(tempo);
  model_->setState(s);
  model_->setSpeed(1.5);
  // For a model in this tempo mode the requested speed stays at 1.0 although the user's speed is
  // 1.5.
  EXPECT_EQ(model_->requestedSpeechGenerationSpeed(QStringLiteral("tempo")), 1.0);
  EXPECT_EQ(model_->requestedSpeechGenerationSpeed(QStringLiteral("kokoro")), 1.5);
  // A speed passed in takes the place of the stored 1.5, and a model missing from the catalogue
  // gets it unchanged.
  EXPECT_EQ(model_->requestedSpeechGenerationSpeed(QStringLiteral("unknown"), 0.75), 0.75);
  // setSpeed stores the value as given, without limiting it to a range such as the 0.5 to 2.0 used
  // for the speed control above.
  model_->setSpeed(4.0);
  EXPECT_EQ(state().speed, 4.0);
}

}  // namespace
}  // namespace ondara::core
