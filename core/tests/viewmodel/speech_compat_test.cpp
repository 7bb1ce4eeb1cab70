// The Kokoro language and voice check run before a speech request is sent.
#include "core/viewmodel/speech/speech_compat.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

// Runs speechCompatibilityError over a table of requests and checks only whether each is refused,
// then checks the exact wording of one refusal in a separate test. The fixture supplies a display
// state holding four voice assets, because the verdict depends on the text, model and language and
// also on which asset, if any, the voice resolves to. A plain prefix such as zf_ matters only when
// no asset settles the question. Each row is independent, since the state is built afresh for
// every case.
const QString kChineseText = QString::fromUtf16(u"你好，世界");

VoiceAsset asset(QString id, VoiceSourceType sourceType, std::optional<QString> runtimeVoiceID,
                 std::optional<QString> primaryLanguage, QList<QString> languages) {
  // The callback moves from the by-value parameters, so they are empty afterwards and the edit is
  // good for a single run.
  VoiceAsset voice = test::edited(test::voiceAsset(id, sourceType), [&](test::VoiceFields& f) {
    f.runtimeVoiceID = std::move(runtimeVoiceID);
    f.primaryLanguage = std::move(primaryLanguage);
    f.languages = std::move(languages);
  });
  return voice;
}

// One row of the table. The name doubles as the test name suffix, so it must be unique and hold
// only letters and digits, as GoogleTest requires.
struct CompatCase {
  const char* name;
  QString input;
  QString modelID;
  QString voiceID;
  // A row that writes {} here leaves the asset id absent, which is different from passing an empty
  // id.
  std::optional<QString> voiceAssetID;
  std::optional<QString> language;
  bool refused;
};

class SpeechCompatTable : public testing::TestWithParam<CompatCase> {
 protected:
  static SidecarDisplayState stateWithVoices() {
    SidecarDisplayState state;
    // Each asset pins one lookup rule. The two presets are found through their runtime voice id;
    // zf_english carries only "en" so that it contradicts its own prefix. designed-zh has no
    // runtime id and is reachable only by asset id, with Chinese second in its list.
    // designed-match says Chinese but is not a preset, so the voice id af_designed must not find
    // it.
    state.voiceAssets = {
        asset("preset-xiaoyi", VoiceSourceType::preset, "custom_voice", "Chinese", {}),
        asset("preset-english", VoiceSourceType::preset, "zf_english", std::nullopt, {"en"}),
        asset("designed-zh", VoiceSourceType::designed, std::nullopt, std::nullopt,
              {"en", "zh_CN"}),
        asset("designed-match", VoiceSourceType::designed, "af_designed", "Chinese", {}),
    };
    return state;
  }
};

// Only the presence of an error is compared here, so a row cannot tell which rule refused it; the
// row name in the failure output has to do that.
TEST_P(SpeechCompatTable, RefusesOnlyTheMismatch) {
  const CompatCase& example = GetParam();
  const auto error =
      speechCompatibilityError(stateWithVoices(), example.input, example.modelID, example.voiceID,
                               example.voiceAssetID, example.language);
  EXPECT_EQ(error.has_value(), example.refused) << example.name;
}

// Chinese text needs both a Chinese language and a Chinese voice: zf_xiaoyi passes with zh_CN but
// is refused with "en" or with no language. Han characters also occur in Japanese, so jf_alpha
// passes with "Japanese", yet not without a language. The later rows fix the voice order: a known
// asset id wins, then a preset with that runtime id, then the case-sensitive prefix. So zf_english
// is refused with "zh", while the unknown id "missing" falls through to zm_yunxi and passes.
INSTANTIATE_TEST_SUITE_P(
    Examples, SpeechCompatTable,
    testing::Values(
        CompatCase{"OtherModelPasses", kChineseText, "qwen3-tts", "af_heart", {}, "en", false},
        CompatCase{"KokoroPrefixOfOtherIdPasses",
                   kChineseText,
                   "kokoro-v2",
                   "af_heart",
                   {},
                   std::nullopt,
                   false},
        CompatCase{"LatinTextPasses", "Hello", "kokoro", "af_heart", {}, std::nullopt, false},
        CompatCase{"KanaTextPasses",
                   QString::fromUtf16(u"こんにちは"),
                   "kokoro",
                   "af_heart",
                   {},
                   "en",
                   false},
        CompatCase{
            "HangulTextPasses", QString::fromUtf16(u"안녕"), "kokoro", "af_heart", {}, "en", false},
        CompatCase{"ChineseLanguageAndPrefixPass",
                   kChineseText,
                   "kokoro",
                   "zf_xiaoyi",
                   {},
                   "zh_CN",
                   false},
        CompatCase{
            "JapaneseVoicePasses", kChineseText, "kokoro", "jf_alpha", {}, "Japanese", false},
        CompatCase{"JapaneseLanguageChineseVoiceRefused",
                   kChineseText,
                   "kokoro",
                   "zf_xiaoyi",
                   {},
                   "Japanese",
                   true},
        CompatCase{
            "NoLanguageRefused", kChineseText, "kokoro", "zf_xiaoyi", {}, std::nullopt, true},
        CompatCase{"JapaneseVoiceWithoutLanguageRefused",
                   kChineseText,
                   "kokoro",
                   "jf_alpha",
                   {},
                   std::nullopt,
                   true},
        CompatCase{"EnglishLanguageRefused", kChineseText, "kokoro", "zf_xiaoyi", {}, "en", true},
        CompatCase{"PresetAssetPrimaryLanguageDecides",
                   kChineseText,
                   "kokoro",
                   "custom_voice",
                   {},
                   "zh",
                   false},
        CompatCase{"PresetAssetOverridesChinesePrefix",
                   kChineseText,
                   "kokoro",
                   "zf_english",
                   {},
                   "zh",
                   true},
        CompatCase{"AssetByIdLanguagesDecide", kChineseText, "kokoro", "af_heart", "designed-zh",
                   "chinese", false},
        CompatCase{
            "NonPresetNotFoundByVoiceId", kChineseText, "kokoro", "af_designed", {}, "zh", true},
        CompatCase{"UnknownAssetIdFallsBackToVoiceId", kChineseText, "kokoro", "zm_yunxi",
                   "missing", "zh", false},
        CompatCase{"CapitalPrefixNotChinese", kChineseText, "kokoro", "ZF_xiaoyi", {}, "zh", true}),
    [](const testing::TestParamInfo<CompatCase>& info) { return info.param.name; });

TEST(SpeechCompat, TheErrorCarriesItsExactTexts) {
  // The empty state has no assets, so the af_ prefix alone classifies the voice, and the language
  // is wrong as well.
  const auto error = speechCompatibilityError(SidecarDisplayState{}, kChineseText, "kokoro",
                                              "af_heart", std::nullopt, "en");
  // The assertion must stop the test here, because the lines below dereference the optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, "kokoro_language_voice_mismatch");
  EXPECT_EQ(error->message,
            "Kokoro detected Chinese text. Chinese text requires a Chinese output language and a "
            "Chinese Kokoro preset voice.");
  EXPECT_EQ(error->suggestion,
            "Set Output Language to Chinese and choose a Chinese Kokoro preset voice such as "
            "zf_xiaoyi.");
  // Absent is required, not an empty string: an optional holding an empty QString would not equal
  // nullopt.
  EXPECT_EQ(error->requestID, std::nullopt);
}

}  // namespace
}  // namespace ondara::core
