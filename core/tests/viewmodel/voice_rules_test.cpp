// Voice design languages, origin choice, the workspace language, fallback names and the
// languages of a new voice.
#include "core/viewmodel/voice_rules.hpp"

#include <gtest/gtest.h>

#include "core/lang/language_metadata.hpp"

namespace ondara::core {
namespace {

TEST(VoiceDesignLanguages, CatalogueListsAndExtraNames) {
  // Names, a code and even the empty string are accepted, so a caller that needs a language to be
  // chosen must test for an empty one itself.
  for (const char* language : {"English", "en", "Hebrew", "Catalan", "Standard Arabic", ""}) {
    EXPECT_TRUE(isVoiceDesignLanguage(QString::fromUtf8(language))) << language;
  }
  for (const char* language : {"Klingon", "Esperanto"}) {
    EXPECT_FALSE(isVoiceDesignLanguage(QString::fromUtf8(language))) << language;
  }
  EXPECT_EQ(voiceDesignExtraLanguageNames().size(), 37);
}

TEST(VoiceDesignLanguages, OriginPerLanguageAndSupport) {
  EXPECT_EQ(voiceDesignOrigin("English"), "qwen3-tts-voice-design");
  // omnivoice accepts any language, as the next checks show with Klingon, yet Hebrew goes to
  // voxcpm. The broadest origin is therefore not the first choice.
  EXPECT_EQ(voiceDesignOrigin("Hebrew"), "voxcpm");
  EXPECT_EQ(voiceDesignOrigin("Catalan"), "omnivoice");

  // The origin is trimmed before it is compared; otherwise the padded name would be read as the
  // Qwen3 model, like any unknown origin.
  EXPECT_TRUE(voiceDesignOriginSupportsLanguage(" omnivoice ", "Klingon"));
  EXPECT_TRUE(voiceDesignOriginSupportsLanguage("voxcpm", "Hebrew"));
  EXPECT_FALSE(voiceDesignOriginSupportsLanguage("qwen3-tts-voice-design", "Hebrew"));
  // Any other origin is read as the Qwen3 design model.
  EXPECT_FALSE(voiceDesignOriginSupportsLanguage("something-else", "Hebrew"));
  EXPECT_TRUE(voiceDesignOriginSupportsLanguage("something-else", "Japanese"));
}

TEST(VoiceWorkspaceLanguage, ResolvedByTargetCurrentDefaultAndCatalogue) {
  const auto design = [](const QString& language) { return isVoiceDesignLanguage(language); };
  // A predicate that refuses everything, so that a case can reach the steps after the current
  // language.
  const auto nothing = [](const QString&) { return false; };
  struct Case {
    const char* name;
    std::optional<QString> target;
    QString current;
    std::function<bool(const QString&)> predicate;
    QString defaultName;
    QString expected;
  };
  // The steps run in the order target, current, default, catalogue. A target needs no approval:
  // "Klingon " is taken, trimmed, even though the predicate refuses it. A current language must
  // pass the predicate. The default is judged as a design language, not by the predicate, so
  // Italian stays while Klingon gives way to English.
  const std::vector<Case> cases = {
      {"target taken untested", QStringLiteral("Klingon "), "English", nothing, "English",
       "Klingon"},
      {"target code mapped", QStringLiteral("zh_CN"), "English", design, "English",
       LanguageMetadata::displayName("zh-cn")},
      {"auto target ignored", QStringLiteral("  AUTO "), "ja", design, "English",
       LanguageMetadata::displayName("ja")},
      {"blank target ignored", QStringLiteral("  "), "French", design, "English", "French"},
      {"unknown current dropped", std::nullopt, "Madeup", design, "German", "German"},
      {"auto current dropped", std::nullopt, "auto", design, "Korean", "Korean"},
      {"default kept when design serves it", std::nullopt, "", nothing, "Italian", "Italian"},
      {"catalogue pick last", std::nullopt, "", nothing, "Klingon", "English"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolvedVoiceLanguage(c.target, c.current, c.predicate, c.defaultName), c.expected)
        << c.name;
  }
}

TEST(FallbackVoiceNames, PoolByLanguageAndGenderIndexBySeed) {
  // An empty seed sums to 0 and so picks the first name of the pool.
  EXPECT_EQ(fallbackVoiceName("English", "Female", ""), "Lina");
  EXPECT_EQ(fallbackVoiceName(" Japanese ", "Male", ""), "Haruto");
  // Only "Female" exactly picks the female pool.
  EXPECT_EQ(fallbackVoiceName("Japanese", "female", ""), "Haruto");
  // The gender is trimmed before the comparison, but its case still counts.
  EXPECT_EQ(fallbackVoiceName("Japanese", " Female ", ""), "Yuna");
  // "a" = 97, 97 % 4 = 1; "ab" = 195, 195 % 24 = 3.
  EXPECT_EQ(fallbackVoiceName("Thai", "Female", "a"), "Narin");
  EXPECT_EQ(fallbackVoiceName("Cantonese", "Female", "ab"), QStringLiteral("温暖女声"));
  // The same seed gives index 3 again, now in the male pool, because an empty gender is not
  // "Female".
  EXPECT_EQ(fallbackVoiceName("Chinese", "", "ab"), QStringLiteral("自然男声"));
  // Language rows compare exactly.
  EXPECT_EQ(fallbackVoiceName("japanese", "Female", ""), "Lina");
  EXPECT_EQ(fallbackVoiceName("Urdu", "Male", ""), "Arjun");
}

TEST(NewVoiceLanguages, LanguageOrScriptOfTheText) {
  // A named language settles the matter, and the Chinese text is not consulted.
  EXPECT_EQ(voiceLanguages(" French ", "你好"), QList<QString>{"French"});
  // Only the exact "Automatic" or a blank leads to a look at the text; in lower case the word is
  // kept as if it were a language name.
  EXPECT_EQ(voiceLanguages("automatic", "hello"), QList<QString>{"automatic"});
  // Chinese characters decide even after Latin letters. The last check holds only hiragana and
  // falls back to English, so not every non-Latin script is told apart.
  EXPECT_EQ(voiceLanguages("Automatic", QStringLiteral("hello 你好")), QList<QString>{"Chinese"});
  EXPECT_EQ(voiceLanguages("", "hello"), QList<QString>{"English"});
  EXPECT_EQ(voiceLanguages(" ", QStringLiteral("こんにちは")), QList<QString>{"English"});
}

}  // namespace
}  // namespace ondara::core
