// The speech voice lists: visibility, readiness, language fit, order, the cached selectable list,
// the browse-all list and its filter label, and the voice to select.
#include "core/viewmodel/voice_asset_lists.hpp"

#include <gtest/gtest.h>

#include "core/viewmodel/display_state.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::ids;
using test::managedVoice;
using test::presetVoice;
using test::speechModel;

// Serves both as a model id and as a key of the language table, so the two uses have to stay the
// same text.
const QString kCustom = QStringLiteral("qwen3-tts-custom-voice");

// GoogleTest builds a new fixture for each test, so state, cache and language table start fresh
// and no cached list carries over from one test to the next. Within a test they persist, and
// several tests depend on that.
class VoiceLists : public ::testing::Test {
 protected:
  // Built anew for each call, yet cached entries outlive it because the cache is a fixture member.
  // Tests may edit the state or the language table between two calls and expect the next call to
  // see the change.
  SpeechVoiceContext context() { return {state_, cache_, languages_.resolver()}; }
  // Returns a reference into the state's model list, so assigning a new list invalidates it. Fill
  // the list before calling: an unknown id records a failure and then falls back to the first
  // element, which must exist.
  const TTSModelOption& model(const QString& id) {
    for (const auto& m : state_.models) {
      if (m.id == id) return m;
    }
    ADD_FAILURE() << "no model " << id.toStdString();
    return state_.models.front();
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  test::PinnedLocale locale_;
  SidecarDisplayState state_;
  SpeechVoiceAssetCache cache_;
  test::TableLanguageResolver languages_;
};

TEST(VoiceAssetLanguageCandidates, PrimaryFirstThenOthersWithoutBlanksOrRepeats) {
  // Entries are trimmed, then compared by language and not by spelling. The primary becomes
  // "Chinese", so "zh" and " zh_CN" are repeats of it; the blank entry is dropped; "en" makes
  // "English" a repeat; " ja " survives as "ja". The first spelling met is the one kept.
  const VoiceAsset asset =
      managedVoice("v", VoiceSourceType::designed, QStringLiteral(" Chinese\n"),
                   {"zh", " zh_CN", "  ", "en", "English", " ja "});
  EXPECT_EQ(voiceAssetLanguageCandidates(asset).join(QLatin1Char(',')).toStdString(),
            "Chinese,en,ja");
  EXPECT_TRUE(voiceAssetLanguageCandidates(managedVoice("bare")).isEmpty());
}

TEST(VoiceAssetVisibility, ManagedFollowsLanguageFitPresetsFollowTheirModels) {
  // The assertions below pick models by position, so a new entry belongs at the end: 0 is
  // qwen3-tts, 1 omnivoice, 2 chatterbox-turbo and 3 chatterbox-multilingual.
  const QList<TTSModelOption> managedModels = {
      speechModel("qwen3-tts", ModelStatus::available, {"en", "ja"}), speechModel("omnivoice"),
      speechModel("chatterbox-turbo"),
      speechModel("chatterbox-multilingual", ModelStatus::available, {"en"}),
      speechModel("voxcpm")};
  const TTSModelOption kokoro = speechModel("kokoro");
  // A clone that names no language has nothing to conflict with, so each of the managed models
  // accepts it, even the English-only one. Kokoro still refuses it, because it takes no managed
  // voices at all.
  const VoiceAsset bareClone = managedVoice("clone");
  for (const auto& m : managedModels) {
    EXPECT_TRUE(voiceAssetIsVisibleForSpeech(bareClone, m)) << m.id.toStdString();
  }
  EXPECT_FALSE(voiceAssetIsVisibleForSpeech(bareClone, kokoro));

  const VoiceAsset japanese = managedVoice("d", VoiceSourceType::designed, QStringLiteral("ja"));
  EXPECT_FALSE(voiceAssetIsVisibleForSpeech(japanese, managedModels[2])) << "turbo is en only";
  EXPECT_TRUE(voiceAssetIsVisibleForSpeech(japanese, managedModels[3]))
      << "the multilingual model's own list has ja, whatever the engine reported";
  EXPECT_TRUE(voiceAssetIsVisibleForSpeech(japanese, managedModels[1])) << "omnivoice 600+";
  EXPECT_TRUE(voiceAssetIsVisibleForSpeech(japanese, managedModels[0]));

  // Visible even without a runtime voice: visibility asks only whether the preset belongs to the
  // model. Readiness is a separate check, and the next test expects this same kind of preset to
  // fail it.
  const VoiceAsset preset = presetVoice("p", {"kokoro"}, std::nullopt);
  EXPECT_TRUE(voiceAssetIsVisibleForSpeech(preset, kokoro));
  EXPECT_FALSE(voiceAssetIsVisibleForSpeech(preset, managedModels[0]));
}

TEST(VoiceAssetRuntimeReadiness, NeedsReferenceDataOrARuntimeVoice) {
  const TTSModelOption qwen = speechModel("qwen3-tts");
  const TTSModelOption kokoro = speechModel("kokoro");
  // Text made only of whitespace counts as no reference text, so this voice fails just like the
  // one whose audio path is reset.
  VoiceAsset blankText = test::edited(
      managedVoice("c"), [&](test::VoiceFields& f) { f.referenceText = QStringLiteral(" \n"); });
  VoiceAsset noAudio =
      test::edited(managedVoice("c"), [&](test::VoiceFields& f) { f.referenceAudioPath.reset(); });
  // The rows hold pointers to the local models above, which therefore have to outlive the loop. A
  // null pointer stands for no model and must give false, even for a voice with complete reference
  // data.
  const struct {
    const char* name;
    VoiceAsset asset;
    const TTSModelOption* model;
    bool expected;
  } cases[] = {
      {"managed with reference data", managedVoice("c"), &qwen, true},
      {"managed for a model outside the list", managedVoice("c"), &kokoro, false},
      {"managed with blank reference text", blankText, &qwen, false},
      {"managed without reference audio", noAudio, &qwen, false},
      {"no model", managedVoice("c"), nullptr, false},
      {"preset with runtime voice", presetVoice("p", {"kokoro"}, QStringLiteral("af_x")), &kokoro,
       true},
      {"preset without runtime voice", presetVoice("p", {"kokoro"}, std::nullopt), &kokoro, false},
      {"preset of another model", presetVoice("p", {"kokoro"}, QStringLiteral("af_x")), &qwen,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isVoiceAssetRuntimeReadyForSpeech(c.asset, c.model), c.expected) << c.name;
  }
}

TEST(VoiceAssetLanguageFit, ChecksPrimaryAndListedLanguagesWithCustomVoiceExemption) {
  const TTSModelOption custom = speechModel(kCustom);
  const TTSModelOption kokoro = speechModel("kokoro");
  const VoiceAsset englishPreset =
      presetVoice("p", {kCustom, "kokoro"}, QStringLiteral("ryan"), QStringLiteral("en"));
  // Has no primary language, so a match can only come from the list. Asking for "zh_CN" succeeds
  // because the code and the display name "Chinese" lead to the same language.
  VoiceAsset listed = managedVoice("m", VoiceSourceType::cloned, std::nullopt, {"fr", "Chinese"});
  // A missing or blank language means no restriction and gives true. A real language needs a
  // match, so an asset without languages gives false. The custom-voice model is exempt: its
  // English preset fits "ja", while the same preset fails under kokoro. " EN_us " matches "en"
  // once trimmed, case-folded and stripped of its region.
  const struct {
    const char* name;
    VoiceAsset asset;
    const TTSModelOption* model;
    std::optional<QString> language;
    bool expected;
  } cases[] = {
      {"custom-voice presets always fit", englishPreset, &custom, QStringLiteral("ja"), true},
      {"the same preset elsewhere does not", englishPreset, &kokoro, QStringLiteral("ja"), false},
      {"no language", englishPreset, &kokoro, std::nullopt, true},
      {"blank language", englishPreset, &kokoro, QStringLiteral(" \t"), true},
      {"primary by key", englishPreset, &kokoro, QStringLiteral(" EN_us "), true},
      {"listed by display name", listed, &kokoro, QStringLiteral("zh_CN"), true},
      {"listed, other language", listed, &kokoro, QStringLiteral("de"), false},
      {"asset without languages", managedVoice("bare"), nullptr, QStringLiteral("en"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voiceAssetMatchesSpeechLanguage(c.asset, c.model, c.language), c.expected) << c.name;
  }
}

TEST_F(VoiceLists, SelectableListKeepsVisibleReadyAssetsOfTheLanguage) {
  state_.models = {speechModel("qwen3-tts"), speechModel("kokoro")};
  // The Chinese clone is put first on purpose: the expected "en-clone,zh-clone" then shows that
  // the result is ordered by name and not left in input order.
  state_.voiceAssets = {
      managedVoice("zh-clone", VoiceSourceType::cloned, QStringLiteral("Chinese")),
      managedVoice("en-clone", VoiceSourceType::cloned, QStringLiteral("en")),
      presetVoice("kokoro-silent", {"kokoro"}, std::nullopt),
      presetVoice("kokoro-zh", {"kokoro"}, QStringLiteral("zf_xiaoyi"), QStringLiteral("zh")),
  };
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), model("qwen3-tts"), QStringLiteral(" "),
                                            state_.voiceAssets)),
            "en-clone,zh-clone");
  // Only the language differs from the call before, and this one must get its own result, not the
  // unfiltered list.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), model("qwen3-tts"), QStringLiteral("zh_CN"),
                                            state_.voiceAssets)),
            "zh-clone");
  // The language table is empty here, so passing no language leaves the list unfiltered. Both
  // clones drop out because kokoro takes no managed voices, and the silent preset because it is
  // not ready.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), model("kokoro"), std::nullopt,
                                            state_.voiceAssets)),
            "kokoro-zh");
  EXPECT_EQ(ids(speechBrowseAllVoiceAssets(context(), model("kokoro"))), "kokoro-zh")
      << "a preset without runtime voice is never listed";
}

TEST_F(VoiceLists, CacheKeyTrimsAndLowerCasesTheLanguageButKeepsUnderscores) {
  state_.models = {speechModel("qwen3-tts")};
  state_.voiceAssets = {managedVoice("en-clone", VoiceSourceType::cloned, QStringLiteral("en"))};
  // Holds a voice with a different id, which makes cache use visible: "en-clone" in a result means
  // a stored entry answered, "other-clone" means the list passed in was really evaluated.
  const QList<VoiceAsset> other = {
      managedVoice("other-clone", VoiceSourceType::cloned, QStringLiteral("en"))};
  const TTSModelOption& qwen = model("qwen3-tts");

  // Fills the entry that the next call relies on, hence an assertion that stops the test if it
  // fails.
  ASSERT_EQ(
      ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral("EN"), state_.voiceAssets)),
      "en-clone");
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral(" en"), other)),
            "en-clone")
      << "the entry made for EN answers for \" en\"";

  ASSERT_EQ(ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral("en_US"),
                                            state_.voiceAssets)),
            "en-clone");
  // Lower-casing gives "en_us" for the stored entry and "en-us" for this request. Both match an
  // English voice, but the keys differ, so the lookup misses and the passed list is used.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral("en-us"), other)),
            "other-clone")
      << "en_US and en-us are different entries";
}

TEST_F(VoiceLists, AListOtherThanTheStatesIsNeverCachedEvenAtTheSameLength) {
  state_.models = {speechModel("qwen3-tts")};
  const auto english = [](const char* id) {
    return managedVoice(id, VoiceSourceType::cloned, QStringLiteral("en"));
  };
  state_.voiceAssets = {english("a"), english("b")};
  // Same length and language as the state's list, so a check that compared only sizes would take
  // one for the other.
  const QList<VoiceAsset> sameLength = {english("x"), english("y")};
  const TTSModelOption& qwen = model("qwen3-tts");
  // Makes the call without a language resolve to "en", and so share its cache entry with the calls
  // that pass "en" outright.
  languages_.languageByModel = {{"qwen3-tts", "en"}};

  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral("en"), sameLength)),
            "x,y");
  // Would return "x,y" if the previous call had stored its result. Instead it computes from the
  // state's own list and stores that.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen)), "a,b");
  // The same call as the first one now gives another answer: lookup comes before the passed list
  // is considered, so an existing entry wins over it.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen, QStringLiteral("en"), sameLength)),
            "a,b")
      << "the state's list filled the entry";
}

TEST_F(VoiceLists, ANewVoiceListIsRecomputedAndANewModelListKeepsTheRevision) {
  state_.models = {speechModel("qwen3-tts")};
  state_.voiceAssets = {managedVoice("old")};
  // A copy, unlike the references taken in other tests, so it stays valid whatever happens to the
  // state's model list.
  const TTSModelOption qwen = model("qwen3-tts");
  ASSERT_EQ(ids(speechSelectableVoiceAssets(context(), qwen)), "old");

  state_.voiceAssets = {managedVoice("new")};
  // Assigning a new voice list does not invalidate anything by itself. Whoever replaces the list
  // has to clear the cache as well, or callers keep getting the old voices.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen)), "old")
      << "until the list application empties the cache";
  cache_.clearAndAdvanceRevision();
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), qwen)), "new");
  EXPECT_EQ(cache_.revision(), 1);

  // With no language in the table, the earlier call stored its list under the key for no language.
  // Finding it first proves that the later null result comes from clearing.
  const auto key = cache_.key(qwen.id, std::nullopt);
  ASSERT_NE(cache_.find(key), nullptr);
  // Drops the entries but leaves the revision at 1, in contrast to the call above that does both.
  cache_.clear();
  EXPECT_EQ(cache_.find(key), nullptr);
  EXPECT_EQ(cache_.revision(), 1);
}

TEST_F(VoiceLists, OrdersManagedFirstThenByNameIgnoringCase) {
  state_.models = {speechModel("qwen3-tts"), speechModel("kokoro")};
  state_.selectedModelID = QStringLiteral("kokoro");
  VoiceAsset beta = managedVoice("beta", VoiceSourceType::designed);
  VoiceAsset alphaPreset = presetVoice("Alpha", {"qwen3-tts"}, QStringLiteral("alpha"));
  VoiceAsset alpha2 = managedVoice("alpha2", VoiceSourceType::cloned);
  state_.voiceAssets = {beta, alphaPreset, alpha2};
  // By name alone "Alpha" would come before "alpha2". It ends up last because managed voices
  // precede presets, and names decide only within each group.
  EXPECT_EQ(ids(speechBrowseAllVoiceAssets(context(), model("qwen3-tts"))), "alpha2,beta,Alpha");
  EXPECT_TRUE(speechVoiceAssetSort(context(), alpha2, beta));
  // A sort predicate must answer false for an element compared with itself; standard sorting
  // algorithms have undefined behaviour otherwise.
  EXPECT_FALSE(speechVoiceAssetSort(context(), beta, beta));
}

TEST_F(VoiceLists, CustomVoiceListsNativeSpeakersOfItsLanguageFirst) {
  state_.models = {speechModel(kCustom), speechModel("kokoro")};
  const VoiceAsset ann = presetVoice("Ann", {kCustom}, QStringLiteral("ann"), QStringLiteral("en"));
  const VoiceAsset zed =
      presetVoice("Zed", {kCustom}, QStringLiteral("zed"), QStringLiteral("Japanese"));
  // Japanese appears only among the listed languages, which is enough for a language fit but not
  // to be treated as a native speaker.
  VoiceAsset listedOnly = test::edited(presetVoice("Bea", {kCustom}, QStringLiteral("bea")),
                                       [&](test::VoiceFields& f) { f.languages = {"ja"}; });
  state_.voiceAssets = {ann, listedOnly, zed};
  languages_.languageByModel = {{kCustom, "ja"}};

  state_.selectedModelID = kCustom;
  // Zed leads because its primary "Japanese" equals the current "ja". Ann and Bea follow by name,
  // and Ann stays in the list despite being English thanks to the custom-voice exemption.
  EXPECT_EQ(ids(speechSelectableVoiceAssets(context(), model(kCustom))), "Zed,Ann,Bea")
      << "every preset of the model fits; only a primary language counts as native";
  // With another model selected the native-first rule no longer applies, although the list
  // requested is still the custom-voice one, and plain name order returns.
  state_.selectedModelID = QStringLiteral("kokoro");
  EXPECT_EQ(ids(speechBrowseAllVoiceAssets(context(), model(kCustom))), "Ann,Bea,Zed");
}

TEST_F(VoiceLists, PreferredVoiceFallsBackFromAssetToRuntimeVoiceToFirst) {
  state_.models = {speechModel("kokoro")};
  const VoiceAsset english =
      presetVoice("english", {"kokoro"}, QStringLiteral("af_bella"), QStringLiteral("en"));
  const VoiceAsset chinese =
      presetVoice("chinese", {"kokoro"}, QStringLiteral("zf_xiaoyi"), QStringLiteral("zh"));
  const VoiceAsset chinese2 =
      presetVoice("chinese2", {"kokoro"}, QStringLiteral("zf_xiaobei"), QStringLiteral("zh"));
  state_.voiceAssets = {english, chinese, chinese2};
  const TTSModelOption& kokoro = model("kokoro");
  // Fixes the language to Chinese for each pick, so the English voice is never a candidate,
  // whichever id asks for it.
  const auto pick = [&](std::optional<QString> assetID, std::optional<QString> voiceID) {
    const auto chosen = resolvePreferredSpeechVoiceAsset(
        context(), &kokoro, QStringLiteral("Chinese"), assetID, voiceID, state_.voiceAssets);
    return chosen ? chosen->id() : QStringLiteral("(none)");
  };
  // The two ids point at different voices, and the asset id wins over the runtime voice id.
  EXPECT_EQ(pick(QStringLiteral("chinese2"), QStringLiteral("zf_xiaoyi")), "chinese2");
  EXPECT_EQ(pick(QStringLiteral("english"), QStringLiteral("zf_xiaobei")), "chinese2")
      << "the current asset is filtered out by language";
  // Both ids belong to the filtered-out English voice, so neither helps and the first remaining
  // voice by name is taken: "chinese" before "chinese2".
  EXPECT_EQ(pick(QStringLiteral("english"), QStringLiteral("af_bella")), "chinese");
  // Without a model there is no choice even though voices exist; the call after it shows the same
  // for a model with an empty list.
  EXPECT_EQ(resolvePreferredSpeechVoiceAsset(context(), nullptr, std::nullopt, std::nullopt,
                                             std::nullopt, state_.voiceAssets),
            std::nullopt);
  EXPECT_EQ(resolvePreferredSpeechVoiceAsset(context(), &kokoro, std::nullopt, std::nullopt,
                                             std::nullopt, {}),
            std::nullopt);
}

TEST_F(VoiceLists, BrowseAllLabelNamesTheCurrentLanguage) {
  state_.models = {speechModel(kCustom), speechModel("qwen3-tts"), speechModel("voxcpm"),
                   speechModel("kokoro")};
  state_.selectedModelID = QStringLiteral("qwen3-tts");
  languages_.languageByModel = {
      {kCustom, "zh"}, {"qwen3-tts", "zh-cn"}, {"voxcpm", " \n"}, {"kokoro", " Esperanto "}};
  // A null model means the selected one, here qwen3-tts, whose "zh-cn" is turned into a display
  // name.
  EXPECT_EQ(speechBrowseAllDefaultLanguageFilterDisplayName(context(), nullptr),
            QStringLiteral("Chinese"));
  // Gives no label although its language is set to "zh", in keeping with its presets not being
  // filtered by language.
  EXPECT_EQ(speechBrowseAllDefaultLanguageFilterDisplayName(context(), &model(kCustom)),
            std::nullopt);
  // A language of whitespace only counts as none, so there is nothing to name.
  EXPECT_EQ(speechBrowseAllDefaultLanguageFilterDisplayName(context(), &model("voxcpm")),
            std::nullopt);
  EXPECT_EQ(speechBrowseAllDefaultLanguageFilterDisplayName(context(), &model("kokoro")),
            QStringLiteral("Esperanto"));
  state_.selectedModelID.clear();
  EXPECT_EQ(speechBrowseAllDefaultLanguageFilterDisplayName(context(), nullptr), std::nullopt);
}

TEST_F(VoiceLists, CurrentAndNativeLanguageFitUseTheSelectedModel) {
  state_.models = {speechModel("kokoro")};
  state_.selectedModelID = QStringLiteral("kokoro");
  languages_.languageByModel = {{"kokoro", "zh_CN"}};
  const VoiceAsset primaryChinese =
      presetVoice("p", {"kokoro"}, QStringLiteral("zf"), QStringLiteral("Chinese"));
  VoiceAsset listedChinese = test::edited(presetVoice("l", {"kokoro"}, QStringLiteral("zf")),
                                          [&](test::VoiceFields& f) { f.languages = {"zh"}; });
  // The null model falls back to the selected kokoro and its "zh_CN". A listed "zh" is enough
  // here, while the native check below rejects this same voice.
  EXPECT_TRUE(voiceAssetMatchesCurrentSpeechLanguage(context(), listedChinese, nullptr));
  EXPECT_TRUE(voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(context(), primaryChinese,
                                                                    std::nullopt));
  EXPECT_FALSE(voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(context(), listedChinese,
                                                                     std::nullopt));
  // A blank language passed explicitly is not replaced by the selected model's language. It gives
  // false here, whereas the general language fit treats blank as no restriction.
  EXPECT_FALSE(voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(context(), primaryChinese,
                                                                     QStringLiteral(" ")));
  // Without a selection no language can be resolved, and the two checks part ways: the native one
  // needs a language to compare and says false, the general one has nothing to restrict and says
  // true.
  state_.selectedModelID.clear();
  EXPECT_FALSE(voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(context(), primaryChinese,
                                                                     std::nullopt));
  EXPECT_TRUE(voiceAssetMatchesCurrentSpeechLanguage(context(), listedChinese, nullptr))
      << "no model, no language";
}

}  // namespace
}  // namespace ondara::core
