// Style tags, display languages, card tags and the OmniVoice design text.
#include "core/viewmodel/voice_metadata.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QSet>

#include "core/lang/language_metadata.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using Tags = QList<QString>;

// Builds a cloned voice with a fixed id and name, so that only tags and languages vary between
// tests. The arguments are taken by value and moved out inside the edit, so that lambda is good
// for a single call.
VoiceAsset voiceWith(Tags styleTags, Tags languages = {},
                     std::optional<QString> primaryLanguage = std::nullopt) {
  VoiceAsset voice = test::edited(test::voiceAsset("cloned:1", VoiceSourceType::cloned),
                                  [&](test::VoiceFields& f) {
                                    f.displayName = "Ava";
                                    f.styleTags = std::move(styleTags);
                                    f.languages = std::move(languages);
                                    f.primaryLanguage = std::move(primaryLanguage);
                                  });
  return voice;
}

TEST(VoiceStyleTags, ParseAndNormalizeToTheVocabulary) {
  struct Case {
    const char* name;
    QString text;
    Tags expected;
  };
  // In the first case the commas give four pieces: the blank one is dropped and the others map to
  // Warm, Expressive and Narration. With the full-width comma the text stays one piece, which
  // names no alias, so nothing is left. "WARM,warm,Gentle" ends as one Warm because all three
  // reach the same tag.
  const std::vector<Case> cases = {
      {"aliases, blanks and empty pieces",
       " warm , Dramatic , ,narrator",
       {"Warm", "Expressive", "Narration"}},
      {"outside the vocabulary", "Raspy,Deep", {"Deep"}},
      {"full-width comma does not split", QStringLiteral("温暖，平静"), {}},
      {"Chinese aliases", QStringLiteral("温暖,讲故事"), {"Warm", "Story Teller"}},
      {"folded duplicates", "WARM,warm,Gentle", {"Warm"}},
      {"separators read as blanks",
       "middle_aged,Middle-Aged,story-teller",
       {"middle-aged", "Story Teller"}},
      {"accents folded", QStringLiteral("Éxpressive,Calm"), {"Expressive", "Calm"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VoiceMetadata::parseStyleTags(c.text), c.expected) << c.name;
  }
  EXPECT_EQ(VoiceMetadata::normalizeStyleTags({"middle_aged"}), Tags{"middle-aged"});
  EXPECT_EQ(VoiceMetadata::normalizeStyleTags({"Middle-Aged"}), Tags{"middle-aged"});
  // A vocabulary tag typed in another case is kept only through the alias table.
  EXPECT_EQ(VoiceMetadata::normalizeStyleTags({"MATURE", "young adult"}),
            (Tags{"Mature", "young adult"}));
  // This count is also the upper limit that the placeholder test below runs into.
  EXPECT_EQ(VoiceMetadata::recommendedStyleTags().size(), 24);
}

// Sets the user's locale as ICU reads it for as long as it lives.
class UserLocale {
 public:
  // The old locale is saved in the initializer list, before the body replaces it. Reading it after
  // setDefault would save the new locale, and the destructor would restore nothing.
  explicit UserLocale(const char* name) : previous_(icu::Locale::getDefault()) {
    // ICU functions return without doing anything when the status passed in already holds an
    // error, so it must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
  }
  ~UserLocale() {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU default belongs to the whole process, so without this step later tests would fold
    // their tags under the last locale set here.
    icu::Locale::setDefault(previous_, status);
  }
  // A copy would run the destructor a second time and could put back the old locale while the
  // first object is still in use.
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

 private:
  icu::Locale previous_;
};

// Tags fold under the user's locale: in Turkish a capital I is the dotless i, so DIRECT and
// DIALOG name no alias there, while the dotted capital I still folds to i.
TEST(VoiceStyleTags, FoldingFollowsTheUsersLocale) {
  const struct {
    const char* locale;
    Tags expected;
  } cases[] = {
      {"en_US", {"Clear", "Conversational", "Education"}},
      {"tr_TR", {"Education", "Clear"}},
      {"az_AZ", {"Education", "Clear"}},
      {"de_DE", {"Clear", "Conversational", "Education"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // The object needs a name: an unnamed temporary would be destroyed at the end of this line,
    // and the check would run under the old locale.
    const UserLocale user(c.locale);
    // Results stand in order of first appearance. Under en_US, DIRECT gives Clear, DIALOG gives
    // Conversational, the third gives Education, and "direct" repeats Clear. Under tr_TR the first
    // two drop out, so Education comes first and Clear arrives only with the lower-case "direct".
    EXPECT_EQ(VoiceMetadata::normalizeStyleTags(
                  {"DIRECT", "DIALOG", QStringLiteral("PAT\u0130ENT"), "direct"}),
              c.expected);
  }
}

TEST(VoiceStyleTags, Placeholder) {
  EXPECT_EQ(VoiceMetadata::styleTagPlaceholder(3), "warm, conversational, professional");
  EXPECT_EQ(VoiceMetadata::styleTagPlaceholder(0), "");
  // A count above the vocabulary size is cut to the 24 tags there are, without padding or repeats.
  EXPECT_EQ(VoiceMetadata::styleTagPlaceholder(30).split(", ").size(), 24);
  EXPECT_TRUE(VoiceMetadata::styleTagPlaceholder(30).endsWith("elderly, story teller"));
}

TEST(VoiceLanguages, DisplayLanguageAndLanguages) {
  // The blank primary language and the empty first code are both passed over, so "zh_CN" decides,
  // and its underscore reads like the hyphen in "zh-cn".
  VoiceAsset voice = voiceWith({}, {"", "zh_CN"}, QStringLiteral(" "));
  EXPECT_EQ(VoiceMetadata::displayLanguage(voice), LanguageMetadata::displayName("zh-cn"));
  EXPECT_EQ(VoiceMetadata::displayLanguage(voiceWith({}, {" ", ""})), std::nullopt);
  // A primary language that is not blank wins over the list. "xx" has no display name, so the
  // trimmed code itself is shown.
  EXPECT_EQ(VoiceMetadata::displayLanguage(voiceWith({}, {"en"}, QStringLiteral(" xx "))), "xx");

  // Codes without a name are compared without case, and the first spelling is the one kept.
  EXPECT_EQ(VoiceMetadata::displayLanguages(voiceWith({}, {"xx", "XX"})), Tags{"xx"});
  // Codes of one table name appear once, at the first position; the primary language is not added.
  EXPECT_EQ(VoiceMetadata::displayLanguages(
                voiceWith({}, {"en", "zh", "en-US", "eng"}, QStringLiteral("fr"))),
            (Tags{LanguageMetadata::displayName("en"), LanguageMetadata::displayName("zh")}));
}

TEST(VoiceCardTags, EffectiveMetadataAgeAndHighlight) {
  EXPECT_EQ(VoiceMetadata::effectiveStyleTags(voiceWith({"preset", "Warm"})), Tags{"Warm"});
  // A tag that merely repeats one of the voice's languages is dropped, whatever its case. The next
  // check does the same with the primary language after trimming it.
  EXPECT_TRUE(VoiceMetadata::effectiveStyleTags(voiceWith({"News"}, {"news"})).isEmpty());
  EXPECT_TRUE(VoiceMetadata::effectiveStyleTags(voiceWith({"News"}, {}, QStringLiteral(" NEWS")))
                  .isEmpty());

  // The gender is trimmed and capitalised for display and goes ahead of the style tags, while
  // "Calm" and "calm" count as one tag.
  VoiceAsset voice = test::withGender(voiceWith({"Calm", "calm"}), QStringLiteral(" female"));
  EXPECT_EQ(VoiceMetadata::metadataTags(voice, true), (Tags{"Female", "Calm"}));
  EXPECT_EQ(VoiceMetadata::metadataTags(voice, false), Tags{"Calm"});
  voice = test::withGender(voice, QStringLiteral("  "));
  EXPECT_EQ(VoiceMetadata::metadataTags(voice, true), Tags{"Calm"});

  VoiceAsset aged = voiceWith({"young adult", "Calm"});
  EXPECT_EQ(VoiceMetadata::ageStyleTag(aged), "young adult");
  // The highlight passes over the age tag and takes the next style tag.
  EXPECT_EQ(VoiceMetadata::highlightStyleTag(aged), "Calm");
  VoiceAsset elderly = voiceWith({"elderly"});
  // "elderly" does not count as an age tag here, so it can be the highlight. "middle-aged" does
  // count, so a voice with nothing else has no highlight.
  EXPECT_EQ(VoiceMetadata::ageStyleTag(elderly), std::nullopt);
  EXPECT_EQ(VoiceMetadata::highlightStyleTag(elderly), "elderly");
  EXPECT_EQ(VoiceMetadata::highlightStyleTag(voiceWith({"middle-aged"})), std::nullopt);
}

TEST(OmniVoiceDesignText, FixedOrderWhateverTheInsertionOrder) {
  const QList<QString> chosen = {"whisper",   "zz custom", "british accent",
                                 "low pitch", "child",     QStringLiteral("耳语")};
  QSet<QString> forwards;
  for (const QString& tag : chosen) forwards.insert(tag);
  QSet<QString> backwards;
  // QSet promises no iteration order. A larger table filled in reverse makes it likely that these
  // two equal sets iterate differently, so text built in plain set order would tend to show up as
  // a mismatch.
  backwards.reserve(64);
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) backwards.insert(*it);

  const QString expected =
      QStringLiteral("child, low pitch, british accent, whisper, 耳语, female, zz custom");
  // The known tags come in their fixed order, then the gender word, and the custom tag last of
  // all.
  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText(forwards, "English", "Female"), expected);
  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText(backwards, "English", "Female"), expected);

  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText({}, "Chinese", "Female"), QStringLiteral("女"));
  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText({"elderly"}, "English", "Male"), "elderly, male");
  // Chinese text is joined with the full-width comma and takes a Chinese gender word. Only the
  // exact "Female" gives the female one, so the lower-case spelling here ends in 男.
  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText({QStringLiteral("中年"), QStringLiteral("四川话")},
                                               "Chinese", "female"),
            QStringLiteral("中年，四川话，男"));
  // A gender word already chosen is not doubled.
  EXPECT_EQ(VoiceMetadata::omniVoiceDesignText({"male"}, "Japanese", ""), "male");
}

}  // namespace
}  // namespace ondara::core
