// The remembered selections: restore over an initial state, store and back, the interface
// language defaults.
#include <gtest/gtest.h>

#include "core/viewmodel/initial_state.hpp"
#include "core/viewmodel/selection_preferences.hpp"
#include "support/core_home.hpp"
#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

// Checks how the remembered selections travel between the display state and the settings store,
// and what fills a field when nothing is stored. Each test writes keys or stores a state, then
// restores over a fresh initial state and compares the fields. The preference objects are
// short-lived, so whatever passes from a store to a restore goes through the shared settings. The
// system languages are injected as a function, which keeps the results independent of the machine
// the tests run on.
class SelectionPreferencesTest : public ::testing::Test {
 protected:
  SelectionPreferencesTest() : defaults_(home_.file("config/settings.json")) {}

  // Returns a new object on each call, so a store followed by a restore cannot succeed by
  // remembering values inside the object.
  AppSelectionPreferences preferences(QStringList systemLanguages = {QStringLiteral("en-US")}) {
    // The list is captured by value because the function is kept after this parameter is gone.
    return AppSelectionPreferences(defaults_, [systemLanguages] { return systemLanguages; });
  }

  // Has to be declared before the settings: members are initialised in this order, and the
  // settings file's path comes from the home.
  test::CoreHome home_;
  UserDefaults defaults_;
};

// A known setting wins over the system languages, so "korean" with zh-CN gives ko. "system", a
// missing key and the unknown "klingon" all fall back to the system list, and an empty list or an
// unsupported language such as nl-NL ends at English. For Chinese the script is derived from the
// tag: zh-HK gives zh-Hant, zh-Hans-CN gives zh-Hans. Transcription follows the interface only for
// Chinese, as zh, and is en in the other rows.
TEST_F(SelectionPreferencesTest, InterfaceLanguageGivesCodeNameAndTranscriptionLanguage) {
  struct Case {
    const char* setting;  // nullptr: never stored
    QStringList system;
    const char* code;
    const char* name;
    const char* transcription;
  };
  const Case cases[] = {
      {"traditionalChinese", {"en-US"}, "zh-Hant", "Chinese", "zh"},
      {"simplifiedChinese", {}, "zh-Hans", "Chinese", "zh"},
      {"korean", {"zh-CN"}, "ko", "Korean", "en"},
      {"system", {"zh-HK", "en"}, "zh-Hant", "Chinese", "zh"},
      {nullptr, {"zh-Hans-CN"}, "zh-Hans", "Chinese", "zh"},
      {nullptr, {"pt-BR"}, "pt", "Portuguese", "en"},
      {"klingon", {"de-AT"}, "de", "German", "en"},
      {nullptr, {"nl-NL"}, "en", "English", "en"},
      {nullptr, {}, "en", "English", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    // Several rows leave the setting unset, so the system list is needed to tell which one failed.
    SCOPED_TRACE(c.system.join(',').toStdString());
    if (c.setting) {
      defaults_.setValue("settings.appLanguage", QString::fromLatin1(c.setting));
    } else {
      // The rows share one store, so the setting of an earlier row has to be taken out.
      defaults_.remove("settings.appLanguage");
    }
    const AppSelectionPreferences prefs = preferences(c.system);
    EXPECT_EQ(prefs.appLanguageCode(), QLatin1String(c.code));
    EXPECT_EQ(prefs.defaultLanguageName(), QLatin1String(c.name));

    SidecarDisplayState state = initialDisplayState(QUrl());
    prefs.restore(state);
    EXPECT_EQ(state.transcriptionLanguage, QLatin1String(c.transcription));
    EXPECT_EQ(state.voiceSwapTranscriptionLanguage, QLatin1String(c.transcription));
    // Voice design takes the English language name, whereas the transcription fields take a code.
    EXPECT_EQ(state.voiceDesignLanguage, QLatin1String(c.name));
  }
}

// An empty store treats the fields in three ways: model and voice IDs keep their initial values,
// optional fields and the recent list are cleared, and languages take the interface default. The
// stale values are planted so that clearing can be told from leaving alone.
TEST_F(SelectionPreferencesTest, RestoreFromAnEmptyStoreKeepsInitialModelsAndClearsTheRest) {
  SidecarDisplayState state = initialDisplayState(QUrl(QStringLiteral("http://127.0.0.1:19280")));
  state.selectedModelVariantRef = QStringLiteral("stale");
  state.selectedVoiceSwapModelVariantRef = QStringLiteral("stale");
  state.selectedTranscriptionModelVariantRef = QStringLiteral("stale");
  state.selectedLLMModelVariantRef = QStringLiteral("stale");
  state.speechLanguage = QStringLiteral("en");
  state.speechScriptLanguage = QStringLiteral("en");
  state.recentSpeechVoiceAssetIDs = {QStringLiteral("a")};

  preferences({QStringLiteral("ja-JP")}).restore(state);

  EXPECT_EQ(state.selectedModelID, QString());
  EXPECT_EQ(state.selectedVoiceID, QString());
  EXPECT_EQ(state.selectedVoiceAssetID, QString());
  EXPECT_EQ(state.selectedVoiceSwapModelID, QString());
  EXPECT_EQ(state.selectedTranscriptionModelID, QStringLiteral("qwen3-asr"));
  EXPECT_EQ(state.voiceDesignOriginModelID, QStringLiteral("qwen3-tts-voice-design"));
  EXPECT_TRUE(state.recentSpeechVoiceAssetIDs.isEmpty());
  EXPECT_FALSE(state.selectedModelVariantRef);
  EXPECT_FALSE(state.selectedVoiceSwapModelVariantRef);
  EXPECT_FALSE(state.selectedTranscriptionModelVariantRef);
  EXPECT_FALSE(state.selectedLLMModelVariantRef);
  EXPECT_FALSE(state.speechLanguage);
  EXPECT_FALSE(state.speechScriptLanguage);
  EXPECT_EQ(state.voiceDesignLanguage, QStringLiteral("Japanese"));
  EXPECT_EQ(state.voiceCloneLanguage, QStringLiteral("Japanese"));
  EXPECT_EQ(state.voiceSwapSpeechLanguage, QStringLiteral("Japanese"));
  // Japanese has a name for the speech fields, but transcription still starts at en.
  EXPECT_EQ(state.transcriptionLanguage, QStringLiteral("en"));
}

TEST_F(SelectionPreferencesTest, StoreAndRestoreRoundTrip) {
  SidecarDisplayState chosen = initialDisplayState(QUrl());
  chosen.selectedModelID = QStringLiteral("kokoro");
  chosen.selectedModelVariantRef = QStringLiteral("kokoro-v1");
  chosen.selectedVoiceID = QStringLiteral("af_heart");
  chosen.selectedVoiceAssetID = QStringLiteral("asset-1");
  chosen.recentSpeechVoiceAssetIDs = {QStringLiteral(" asset-1 "), QString(),
                                      QStringLiteral("asset-2")};
  chosen.speechLanguage = QStringLiteral("en");
  chosen.speechScriptLanguage = QStringLiteral("zh");
  chosen.voiceDesignOriginModelID = QStringLiteral("omnivoice");
  chosen.voiceDesignLanguage = QStringLiteral("French");
  chosen.voiceCloneLanguage = QStringLiteral("German");
  chosen.selectedVoiceSwapModelID = QStringLiteral("vc");
  chosen.selectedVoiceSwapModelVariantRef = QStringLiteral("vc-1");
  chosen.voiceSwapTranscriptionLanguage = QStringLiteral("ja");
  chosen.voiceSwapSpeechLanguage = QStringLiteral("Japanese");
  chosen.selectedTranscriptionModelID = QStringLiteral("whisper");
  chosen.selectedTranscriptionModelVariantRef = QStringLiteral("whisper-small");
  chosen.transcriptionLanguage = QStringLiteral("ko");
  chosen.selectedLLMModelVariantRef = QStringLiteral("llm-1");
  // A leftover key that the display state has no field for; storing removes it.
  defaults_.setValue("ondara.selection.voice_swap.voice_asset_id", "old");

  preferences().store(chosen);

  EXPECT_FALSE(defaults_.contains("ondara.selection.voice_swap.voice_asset_id"));
  // The list is kept as one string with a line per ID. Entries are trimmed and empty ones dropped,
  // so " asset-1 ", "" and "asset-2" become two lines.
  EXPECT_EQ(defaults_.value("ondara.selection.speech.recent_voice_asset_ids").toString(),
            QStringLiteral("asset-1\nasset-2"));
  SidecarDisplayState restored = initialDisplayState(QUrl());
  preferences().restore(restored);
  // The expectation takes the cleaned list, since the spaces and the empty entry do not survive
  // storing.
  chosen.recentSpeechVoiceAssetIDs = {QStringLiteral("asset-1"), QStringLiteral("asset-2")};
  // Compares the whole state, so it also catches a restore that changes a field outside the
  // selections.
  EXPECT_EQ(restored, chosen);
}

TEST_F(SelectionPreferencesTest, EmptyValuesRemoveTheirKeys) {
  SidecarDisplayState state = initialDisplayState(QUrl());
  state.selectedModelID = QStringLiteral("kokoro");
  state.speechLanguage = QStringLiteral("en");
  state.recentSpeechVoiceAssetIDs = {QStringLiteral("a")};
  preferences().store(state);
  // Makes sure the key was really written, as its absence further down would otherwise prove
  // nothing.
  ASSERT_TRUE(defaults_.contains("ondara.selection.speech.model_id"));

  state.selectedModelID.clear();
  state.speechLanguage.reset();
  // Both entries are blank once trimmed, so the list counts as empty and its key is removed like
  // the others.
  state.recentSpeechVoiceAssetIDs = {QStringLiteral("  "), QString()};
  preferences().store(state);

  EXPECT_FALSE(defaults_.contains("ondara.selection.speech.model_id"));
  EXPECT_FALSE(defaults_.contains("ondara.selection.speech.language"));
  EXPECT_FALSE(defaults_.contains("ondara.selection.speech.recent_voice_asset_ids"));
  SidecarDisplayState restored = initialDisplayState(QUrl());
  restored.selectedModelID = QStringLiteral("initial");
  preferences().restore(restored);
  EXPECT_EQ(restored.selectedModelID, QStringLiteral("initial")) << "a removed key keeps the field";
}

// Besides \n and \r\n, the breaks are U+2028, U+0085, the vertical tab and the form feed. The
// blank pieces between neighbouring breaks are dropped and the rest trimmed, which leaves a to e.
// The space after \x0b in the literal is needed, because the e would otherwise be read as another
// hex digit.
TEST_F(SelectionPreferencesTest, RecentAssetsSplitAtEveryLineBreak) {
  defaults_.setValue("ondara.selection.speech.recent_voice_asset_ids",
                     QStringLiteral("  a \n\n b\r\nc\u2028d\u0085 \x0b e\x0c"));
  SidecarDisplayState state = initialDisplayState(QUrl());
  preferences().restore(state);
  EXPECT_EQ(state.recentSpeechVoiceAssetIDs, (QList<QString>{"a", "b", "c", "d", "e"}));
}

// A stored string is neither trimmed nor changed in case. The number 42 is not a string, so it is
// passed over and the initial transcription model stays.
TEST_F(SelectionPreferencesTest, StoredValuesAreTakenUnchangedAndOtherKindsIgnored) {
  defaults_.setValue("ondara.selection.speech.model_id", "  Kokoro ");
  defaults_.setValue("ondara.selection.transcription.model_id", 42);
  SidecarDisplayState state = initialDisplayState(QUrl());
  preferences().restore(state);
  EXPECT_EQ(state.selectedModelID, QStringLiteral("  Kokoro "));
  EXPECT_EQ(state.selectedTranscriptionModelID, QStringLiteral("qwen3-asr"));
}

// A stored key only shields its field here. The state holds Korean and ko while the store holds
// Japanese and ja, and afterwards the fields have neither the stored value nor the Chinese
// default. The three languages without a key take the default.
TEST_F(SelectionPreferencesTest, LanguageDefaultsLeaveRememberedLanguagesAlone) {
  defaults_.setValue("ondara.selection.voice_clone.language", "Japanese");
  defaults_.setValue("ondara.selection.transcription.language", "ja");
  defaults_.setValue("settings.appLanguage", "simplifiedChinese");
  SidecarDisplayState state = initialDisplayState(QUrl());
  state.voiceCloneLanguage = QStringLiteral("Korean");
  state.transcriptionLanguage = QStringLiteral("ko");

  preferences().applyLanguageDefaults(state);

  EXPECT_EQ(state.voiceDesignLanguage, QStringLiteral("Chinese"));
  EXPECT_EQ(state.voiceSwapSpeechLanguage, QStringLiteral("Chinese"));
  EXPECT_EQ(state.voiceSwapTranscriptionLanguage, QStringLiteral("zh"));
  EXPECT_EQ(state.voiceCloneLanguage, QStringLiteral("Korean")) << "field left as it was";
  EXPECT_EQ(state.transcriptionLanguage, QStringLiteral("ko"));
}

}  // namespace
}  // namespace ondara::core
