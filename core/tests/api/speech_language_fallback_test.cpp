// The speech language a model falls back to when no stored choice fits it: the voice's language
// when it has one (canonicalised once, at the end), else the Kokoro voice's hint, else the model's
// first explicit language.
#include <gtest/gtest.h>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

// Asks the view model for the speech language of a table of models, voice assets and voice ids,
// and compares each answer with one computed by the catalogue helpers. A row differs from its
// neighbours in the asset's language, the voice id or the model, so a wrong answer names the step
// that failed. The expected values are worked out before the view model is asked.
class SpeechLanguageFallback : public test::FakeSidecarViewModelTest {};

TEST_F(SpeechLanguageFallback, TheVoicesOwnLanguageDecidesBeforeTheHints) {
  // Japanese comes first so that the first explicit language cannot be mistaken for the Chinese
  // hint of "zf_xiaoyi".
  const QList<QString> languages{"Japanese", "English", "Chinese"};
  const TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, languages);
  const TTSModelOption other = test::speechModel("qwen3-tts", ModelStatus::available, languages);
  const auto canonical = [&](const char* language) {
    return canonicalLanguageSelection(QString::fromLatin1(language), languages);
  };
  const auto first = [&](const TTSModelOption& model) {
    return ModelLanguageCatalog::firstExplicitLanguage(model.id, model.languages);
  };
  // The model is held by reference, so kokoro and other must outlive the table. An absent language
  // and a blank one are different inputs here: std::nullopt moves on to the hints, while " "
  // counts as the voice's own language and stops there.
  const struct {
    const char* name;
    const TTSModelOption& model;
    std::optional<QString> assetLanguage;
    QString voiceID;
    std::optional<QString> expected;
  } cases[] = {
      {"the voice's own language", kokoro, QString("en"), "zf_xiaoyi", canonical("en")},
      {"an automatic language is the voice's own", kokoro, QString("auto"), "zf_xiaoyi",
       canonical("auto")},
      {"a blank is the voice's own", kokoro, QString(" "), "af_heart", canonical(" ")},
      {"no language falls to the Kokoro hint", kokoro, std::nullopt, "zf_xiaoyi",
       canonical("Chinese")},
      {"no hint falls to the first explicit", kokoro, std::nullopt, "jf_alpha", first(kokoro)},
      {"another model skips the hint", other, std::nullopt, "zf_xiaoyi", first(other)},
  };
  ASSERT_TRUE(canonical("Chinese"));
  ASSERT_NE(canonical("Chinese"), first(kokoro)) << "the cases must tell the steps apart";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VoiceAsset asset =
        test::managedVoice("voice", VoiceSourceType::designed, c.assetLanguage);
    EXPECT_EQ(model_->resolvedSpeechLanguageSelection(c.model, SpeechLanguageScope::single, asset,
                                                      c.voiceID),
              c.expected);
  }
}

}  // namespace
}  // namespace ondara::core
