// The speech language selection: the scope-to-field mapping, the hidden "600+" of OmniVoice and
// the small language hints of models and voices.
#include "core/viewmodel/speech_language.hpp"

#include <gtest/gtest.h>

#include "core/viewmodel/display_state.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using Scope = SpeechLanguageScope;

// The six rows cover both flag values for every scope. Single and script ignore the multi-block
// flag; only currentMode consults it, so {true, currentMode} addresses the script field and
// {false, currentMode} the single one.
TEST(SpeechLanguageScope, MapsEachScopeToOneFieldAndLeavesTheOther) {
  const struct {
    bool multiBlock;
    Scope scope;
    bool addressesScript;
  } cases[] = {
      {false, Scope::single, false},      {true, Scope::single, false},
      {false, Scope::script, true},       {true, Scope::script, true},
      {false, Scope::currentMode, false}, {true, Scope::currentMode, true},
  };
  for (const auto& c : cases) {
    SidecarDisplayState state;
    // The two fields start with different values, so a write to the wrong field, or to both, shows
    // up in the untouched check.
    state.speechLanguage = QStringLiteral("single-before");
    state.speechScriptLanguage = QStringLiteral("script-before");
    state.speechScriptIsMultiBlockMode = c.multiBlock;
    // The padding and the underscore would expose any trimming or code normalisation in the
    // setter.
    setRawSpeechLanguageSelection(state, QStringLiteral("  zh_CN "), c.scope);
    const auto& written = c.addressesScript ? state.speechScriptLanguage : state.speechLanguage;
    const auto& untouched = c.addressesScript ? state.speechLanguage : state.speechScriptLanguage;
    EXPECT_EQ(written, QStringLiteral("  zh_CN ")) << "stored as given";
    EXPECT_EQ(untouched, c.addressesScript ? QStringLiteral("single-before")
                                           : QStringLiteral("script-before"));
    // Reading through the same scope must give back the padded text, so the getter does not clean
    // it up either.
    EXPECT_EQ(rawSpeechLanguageSelection(state, c.scope), QStringLiteral("  zh_CN "));
  }
}

TEST(SpeechLanguageScope, CurrentModeFollowsTheMultiBlockFlagWithoutCopying) {
  SidecarDisplayState state;
  state.speechLanguage = QStringLiteral("en");
  state.speechScriptIsMultiBlockMode = true;
  // With the flag on, this write reaches the script field only; "en" stays in the single field and
  // reappears once the flag is turned off below.
  setRawSpeechLanguageSelection(state, QStringLiteral("ja"), Scope::currentMode);
  EXPECT_EQ(state.speechScriptLanguage, QStringLiteral("ja"));
  state.speechScriptIsMultiBlockMode = false;
  EXPECT_EQ(rawSpeechLanguageSelection(state, Scope::currentMode), QStringLiteral("en"));
  // Setting nullopt clears the addressed field instead of being ignored, and the script field
  // keeps "ja".
  setRawSpeechLanguageSelection(state, std::nullopt, Scope::single);
  EXPECT_EQ(state.speechLanguage, std::nullopt);
  EXPECT_EQ(state.speechScriptLanguage, QStringLiteral("ja"));
}

TEST(RawSpeechLanguageSelection, HidesAnyLanguageOnlyWhileOmniVoiceIsSelected) {
  // The padded form shows that the match on "600+" ignores surrounding whitespace.
  for (const char* stored : {"600+", " 600+\n"}) {
    SidecarDisplayState state;
    state.speechLanguage = QString::fromLatin1(stored);
    state.speechScriptLanguage = QString::fromLatin1(stored);
    state.selectedModelID = QStringLiteral("omnivoice");
    // The hiding applies to every scope, so both stored fields were filled above.
    for (Scope scope : {Scope::currentMode, Scope::single, Scope::script}) {
      EXPECT_EQ(rawSpeechLanguageSelection(state, scope), std::nullopt) << stored;
    }
    EXPECT_EQ(state.speechLanguage, QString::fromLatin1(stored)) << "reading stores nothing";
    // Changing the model alone brings the value back, with its padding, which works only because
    // the getter hides the value and does not erase it.
    state.selectedModelID = QStringLiteral("kokoro");
    EXPECT_EQ(rawSpeechLanguageSelection(state, Scope::single), QString::fromLatin1(stored));
  }
  SidecarDisplayState omni;
  omni.selectedModelID = QStringLiteral("omnivoice");
  omni.speechLanguage = QStringLiteral("fr");
  // Other languages stay visible under omnivoice; hiding is tied to the pair of model and value,
  // not to the model alone.
  EXPECT_EQ(rawSpeechLanguageSelection(omni, Scope::single), QStringLiteral("fr"));
}

// The comparison is case-sensitive, and having no model selected counts as not allowing an
// automatic language.
TEST(ModelAllowsAutomaticSpeechLanguage, OnlyTheExactOmniVoiceID) {
  EXPECT_TRUE(modelAllowsAutomaticSpeechLanguage(QStringLiteral("omnivoice")));
  EXPECT_FALSE(modelAllowsAutomaticSpeechLanguage(QStringLiteral("OmniVoice")));
  EXPECT_FALSE(modelAllowsAutomaticSpeechLanguage(QStringLiteral("kokoro")));
  EXPECT_FALSE(modelAllowsAutomaticSpeechLanguage(std::nullopt));
}

TEST(ModelSupportsLanguage, BlankAlwaysFitsAndNamesMatchCodes) {
  const TTSModelOption portuguese =
      test::speechModel("some-model", ModelStatus::available, {"en", "Portuguese"});
  // This model lists "ja" itself, yet the check below expects a refusal: the languages known for
  // its id take precedence over the list it carries.
  const TTSModelOption turbo =
      test::speechModel("chatterbox-turbo", ModelStatus::available, {"en", "ja"});
  // A whitespace-only language states no requirement, so it fits even the model with the
  // restricted set.
  EXPECT_TRUE(modelSupportsLanguage(QStringLiteral(" \n"), turbo));
  // The code and the name must be brought to a common form first: pt_BR loses its region and then
  // matches "Portuguese".
  EXPECT_TRUE(modelSupportsLanguage(QStringLiteral("pt_BR"), portuguese));
  EXPECT_FALSE(modelSupportsLanguage(QStringLiteral("ja"), portuguese));
  EXPECT_FALSE(modelSupportsLanguage(QStringLiteral("ja"), turbo)) << "the family list wins";
  // No language list is passed to the fixture here, and Korean is still accepted for this model
  // id.
  EXPECT_TRUE(modelSupportsLanguage(QStringLiteral("ko"), test::speechModel("omnivoice")));
}

// The underscore belongs to the prefix, so a bare "zf" gives nothing, and jf_ has no mapping here
// although such voices exist. Unlike speechCompatibilityError, which refuses ZF_xiaoyi for Chinese
// text, this lookup lower-cases the id first.
TEST(KokoroVoiceLanguage, ReadsThePrefixOfTrimmedLowerCasedIDs) {
  const struct {
    std::optional<QString> voiceID;
    std::optional<QString> expected;
  } cases[] = {
      {QStringLiteral(" ZF_xiaoyi"), QStringLiteral("Chinese")},
      {QStringLiteral("zm_yunxi"), QStringLiteral("Chinese")},
      {QStringLiteral("af_bella"), QStringLiteral("English")},
      {QStringLiteral("AM_adam\n"), QStringLiteral("English")},
      {QStringLiteral("bf_emma"), QStringLiteral("English")},
      {QStringLiteral("bm_george"), QStringLiteral("English")},
      {QStringLiteral("jf_alpha"), std::nullopt},
      {QStringLiteral("zf"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kokoroVoiceLanguage(c.voiceID), c.expected)
        << c.voiceID.value_or("(none)").toStdString();
  }
}

TEST(VoiceAssetPrimaryLanguage, PrimaryAsStoredElseTheFirstLanguage) {
  VoiceAsset asset =
      test::managedVoice(QStringLiteral("v"), VoiceSourceType::designed, QString(), {"ja", "en"});
  // With no primary language set, the first list entry decides, so the order of {"ja", "en"}
  // matters.
  EXPECT_EQ(voiceAssetPrimaryLanguage(&asset), QStringLiteral("ja"));
  asset = test::edited(asset,
                       [&](test::VoiceFields& f) { f.primaryLanguage = QStringLiteral(" fr "); });
  // A primary language beats the list, and its spaces survive, so callers that compare it must
  // normalise it themselves.
  EXPECT_EQ(voiceAssetPrimaryLanguage(&asset), QStringLiteral(" fr "));
  asset = test::edited(asset, [&](test::VoiceFields& f) {
    f.primaryLanguage.reset();
    f.languages.clear();
  });
  // Both sources are gone, so the answer is absent; a null asset gives the same result instead of
  // being dereferenced.
  EXPECT_EQ(voiceAssetPrimaryLanguage(&asset), std::nullopt);
  EXPECT_EQ(voiceAssetPrimaryLanguage(nullptr), std::nullopt);
}

TEST(NormalizedSpeechLanguage, ResolvesTheGivenOrSelectedModel) {
  SidecarDisplayState state;
  state.models = {test::speechModel("kokoro"), test::speechModel("omnivoice")};
  state.selectedModelID = QStringLiteral("omnivoice");
  QList<QString> asked;
  const SpeechLanguageResolver resolve = [&](const TTSModelOption& model, Scope scope) {
    asked.append(model.id + (scope == Scope::script ? QStringLiteral("/script") : QString()));
    return std::optional<QString>(model.id + QStringLiteral("-language"));
  };
  // An explicit model wins over the selected omnivoice.
  EXPECT_EQ(normalizedSpeechLanguage(state, &state.models[0], Scope::script, resolve),
            QStringLiteral("kokoro-language"));
  // With a null model, the selected id is looked up in state.models.
  EXPECT_EQ(normalizedSpeechLanguage(state, nullptr, Scope::single, resolve),
            QStringLiteral("omnivoice-language"));
  state.selectedModelID = QStringLiteral("gone");
  // The selected id matches no model, so there is nothing to resolve and the result is absent.
  EXPECT_EQ(normalizedSpeechLanguage(state, nullptr, Scope::single, resolve), std::nullopt);
  // Two entries for three calls prove that the resolver was not run for the unknown id.
  EXPECT_EQ(asked, (QList<QString>{"kokoro/script", "omnivoice"}));
}

}  // namespace
}  // namespace ondara::core
