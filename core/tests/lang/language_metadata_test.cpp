// Language keys, names, flags and the comparison and canonicalisation rules.
#include "core/lang/language_metadata.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <optional>

namespace ondara::core {
namespace {

// Builds a flag from two regional indicator symbols, which follow the alphabet from U+1F1E6 for A.
// "US" gives U+1F1E6 + 20 = U+1F1FA and U+1F1E6 + 18 = U+1F1F8. The region must be two upper-case
// ASCII letters; others would land outside that range.
QString flagOf(const char* region) {
  const char32_t letters[] = {U'\U0001F1E6' + static_cast<char32_t>(region[0] - 'A'),
                              U'\U0001F1E6' + static_cast<char32_t>(region[1] - 'A')};
  // The length is passed because the array has no terminating zero.
  return QString::fromUcs4(letters, 2);
}

// The variation selector U+FE0F asks for the emoji form and is part of the expected text; a bare
// U+1F3F3 would not compare equal.
const QString kWhiteFlag = QString::fromUtf16(u"\U0001F3F3\uFE0F");

TEST(LanguageMetadata, KeyTrimsReplacesUnderscoreAndLowerCases) {
  EXPECT_EQ(LanguageMetadata::normalizedKey(" PT_br \n"), "pt-br");
  EXPECT_EQ(LanguageMetadata::normalizedKey("EN_us"), "en-us");
  EXPECT_EQ(LanguageMetadata::normalizedKey("english"), "english");
}

// One input with the three answers expected for it; an empty code means that the language has
// none.
struct NameCase {
  QString language;
  QString displayName;
  QString flag;
  QString code;
};

TEST(LanguageMetadata, DisplayNamesFlagsAndCodes) {
  // Old or longer codes lead to the row's main one: "iw" to "he", "fil" to "tl", "ZHO" to "zh". An
  // input without a row comes back trimmed but otherwise unchanged as its own name, with the white
  // flag and no code. A regional form needs its own key, so "EN_us" is English while "en-GB" stays
  // "en-GB".
  const NameCase cases[] = {
      {"EN_us", "English", flagOf("US"), "en"},
      {"pt_BR", "Portuguese", flagOf("BR"), "pt"},
      {"iw", "Hebrew", flagOf("IL"), "he"},
      {"fil", "Tagalog", flagOf("PH"), "tl"},
      {"ca", "Catalan", flagOf("ES"), "ca"},
      {"es", "Spanish", flagOf("ES"), "es"},
      {"arb", "Standard Arabic", flagOf("SA"), "arb"},
      {"ZHO", "Chinese", flagOf("CN"), "zh"},
      {"yue", "Cantonese", flagOf("HK"), "yue"},
      {"  Esperanto ", "Esperanto", kWhiteFlag, ""},
      {"eo", "eo", kWhiteFlag, ""},
      {"en-GB", "en-GB", kWhiteFlag, ""},
      {"auto", "auto", kWhiteFlag, ""},
      {"600+", "600+", kWhiteFlag, ""},
  };
  for (const NameCase& example : cases) {
    EXPECT_EQ(LanguageMetadata::displayName(example.language), example.displayName)
        << example.language.toStdString();
    EXPECT_EQ(LanguageMetadata::flag(example.language), example.flag)
        << example.language.toStdString();
    EXPECT_EQ(LanguageMetadata::code(example.language), example.code)
        << example.language.toStdString();
  }
}

TEST(LanguageMetadata, EveryKeyOfTheTableNamesItsRowAndFlag) {
  const struct {
    const char* displayName;
    const char* region;
    // The list does not own its keys. Their storage lives as long as the rows array declared here,
    // so a row must not be copied out of this test.
    std::initializer_list<const char*> keys;
  } rows[] = {
      {"Afrikaans", "ZA", {"af", "afr", "afrikaans"}},
      {"Arabic", "SA", {"ar", "arabic"}},
      {"Standard Arabic", "SA", {"arb"}},
      {"Bengali", "BD", {"bn", "bengali", "ben"}},
      {"Bulgarian", "BG", {"bg", "bulgarian", "bul"}},
      {"Burmese", "MM", {"my", "burmese", "mya", "bur"}},
      {"Cantonese", "HK", {"yue", "cantonese"}},
      {"Catalan", "ES", {"ca", "catalan", "cat"}},
      {"Croatian", "HR", {"hr", "croatian", "hrv"}},
      {"Czech", "CZ", {"cs", "czech", "ces", "cze"}},
      {"Danish", "DK", {"da", "danish", "dan"}},
      {"German", "DE", {"de", "german", "deu", "ger"}},
      {"Greek", "GR", {"el", "greek", "ell", "gre"}},
      {"English", "US", {"en", "en-us", "english", "eng"}},
      {"Spanish", "ES", {"es", "spanish", "spa"}},
      {"Finnish", "FI", {"fi", "finnish", "fin"}},
      {"French", "FR", {"fr", "french", "fra", "fre"}},
      {"Ganda", "UG", {"lg", "ganda", "lug"}},
      {"Hebrew", "IL", {"he", "iw", "hebrew", "heb"}},
      {"Hindi", "IN", {"hi", "hindi", "hin"}},
      {"Gujarati", "IN", {"gu", "gujarati", "guj"}},
      {"Hungarian", "HU", {"hu", "hungarian", "hun"}},
      {"Indonesian", "ID", {"id", "indonesian", "ind"}},
      {"Italian", "IT", {"it", "italian", "ita"}},
      {"Japanese", "JP", {"ja", "japanese", "jpn"}},
      {"Khmer", "KH", {"km", "khmer", "khm"}},
      {"Kannada", "IN", {"kn", "kannada", "kan"}},
      {"Kazakh", "KZ", {"kk", "kazakh", "kaz"}},
      {"Korean", "KR", {"ko", "korean", "kor"}},
      {"Lao", "LA", {"lo", "lao"}},
      {"Malay", "MY", {"ms", "malay", "msa", "may"}},
      {"Malayalam", "IN", {"ml", "malayalam", "mal"}},
      {"Marathi", "IN", {"mr", "marathi", "mar"}},
      {"Nepali", "NP", {"ne", "nepali", "nep"}},
      {"Dutch", "NL", {"nl", "dutch", "nld", "dut"}},
      {"Norwegian", "NO", {"no", "norwegian", "nor"}},
      {"Panjabi", "IN", {"pa", "panjabi", "pan"}},
      {"Persian", "IR", {"fa", "persian", "fas", "per"}},
      {"Polish", "PL", {"pl", "polish", "pol"}},
      {"Portuguese", "BR", {"pt", "pt-br", "portuguese", "por"}},
      {"Romanian", "RO", {"ro", "romanian", "ron", "rum"}},
      {"Russian", "RU", {"ru", "russian", "rus"}},
      {"Serbian", "RS", {"sr", "serbian", "srp"}},
      {"Slovak", "SK", {"sk", "slovak", "slk", "slo"}},
      {"Slovenian", "SI", {"sl", "slovenian", "slv"}},
      {"Swedish", "SE", {"sv", "swedish", "swe"}},
      {"Swahili", "KE", {"sw", "swahili", "swh"}},
      {"Tamil", "IN", {"ta", "tamil", "tam"}},
      {"Telugu", "IN", {"te", "telugu", "tel"}},
      {"Tagalog", "PH", {"tl", "tgl", "fil", "tagalog"}},
      {"Thai", "TH", {"th", "thai", "tha"}},
      {"Turkish", "TR", {"tr", "turkish", "tur"}},
      {"Ukrainian", "UA", {"uk", "ukrainian", "ukr"}},
      {"Urdu", "PK", {"ur", "urdu", "urd"}},
      {"Uzbek", "UZ", {"uz", "uzbek", "uzb"}},
      {"Vietnamese", "VN", {"vi", "vietnamese", "vie"}},
      {"Chinese", "CN", {"zh", "zh-cn", "zho", "chi", "chinese"}},
  };
  int keys = 0;
  for (const auto& row : rows) {
    for (const char* key : row.keys) {
      ++keys;
      EXPECT_EQ(LanguageMetadata::displayName(key), row.displayName) << key;
      // The flag is asked for with the key in upper case, so each key is also tested for being
      // found regardless of case.
      EXPECT_EQ(LanguageMetadata::flag(QString::fromLatin1(key).toUpper()), flagOf(row.region))
          << key;
    }
  }
  // The totals guard the list above against a row or key lost in an edit, and have to move with
  // it: one more row with three keys makes 185 and 58.
  EXPECT_EQ(keys, 182);
  EXPECT_EQ(std::size(rows), 57u);
}

TEST(LanguageMetadata, MatchesByKeyThenByDisplayName) {
  // Different keys match when they lead to the same name, as "iw" and "he" both give Hebrew. Names
  // without a row are compared without regard to case and outer spaces, so "Klingon" fits "
  // klingon " but not "tlh". "en-GB" has no row and is its own name, which differs from English.
  const struct {
    QString first;
    QString second;
    bool matches;
  } cases[] = {
      {"zh", "zho", true},       {"Chinese", "zh_CN", true}, {"en", "en-US", true},
      {"en", "English", true},   {"iw", "he", true},         {"mya", "bur", true},
      {"arb", "Arabic", false},  {"yue", "zh", false},       {"Klingon", " klingon ", true},
      {"Klingon", "tlh", false}, {"en-GB", "en", false},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(LanguageMetadata::matches(example.first, example.second), example.matches)
        << example.first.toStdString() << " / " << example.second.toStdString();
  }
}

TEST(LanguageMetadata, CanonicalSelection) {
  // No selection, a blank one or "auto" in any case gives no value, whatever is supported. With an
  // empty supported list the trimmed selection is kept unchecked. Otherwise a match returns the
  // spelling of the supported list, so "fr" becomes "FR", and a miss falls back to the default:
  // "de" against auto, zh and English gives "English".
  const struct {
    std::optional<QString> selection;
    QList<QString> supported;
    std::optional<QString> expected;
  } cases[] = {
      {std::nullopt, {"en"}, std::nullopt},
      {"  \n", {"en"}, std::nullopt},
      {"AUTO", {"en", "fr"}, std::nullopt},
      {"Auto", {}, std::nullopt},
      {" fr ", {}, "fr"},
      {"French", {"en", "fr"}, "fr"},
      {"de", {"600+", "en"}, "de"},
      {"de", {"auto", "zh", "English"}, "English"},
      {"de", {"auto"}, std::nullopt},
      {"fr", {"FR"}, "FR"},
      {"zh_CN", {"en", "zh"}, "zh"},
      {"ja", {"ko", "zh"}, "ko"},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(LanguageMetadata::canonicalSelection(example.selection, example.supported),
              example.expected)
        << example.selection.value_or("<none>").toStdString();
  }
}

TEST(LanguageMetadata, DefaultLanguageSkipsPseudoLanguages) {
  // Without English the first real language wins.
  EXPECT_EQ(LanguageMetadata::defaultLanguage({"auto", "ja", "zh"}), "ja");
  // English goes before an earlier entry and is returned as the list spells it.
  EXPECT_EQ(LanguageMetadata::defaultLanguage({"600+", "fr", "eng"}), "eng");
  EXPECT_EQ(LanguageMetadata::defaultLanguage({"auto", "600+"}), std::nullopt);
  EXPECT_EQ(LanguageMetadata::defaultLanguage({}), std::nullopt);
}

TEST(LanguageMetadata, ChineseScriptAndLanguage) {
  // The question is whether the text has Han characters, not whether it is Chinese: the Japanese
  // sentence with kanji counts, while kana, Hangul and CJK punctuation do not. Characters above
  // U+FFFF take two UTF-16 units, so they must be examined as whole code points. U+2A6E0 lies just
  // past the block of U+20000, in a gap before the next one.
  const struct {
    QString text;
    bool chinese;
  } scripts[] = {
      {QString::fromUtf16(u"東京へ行きます"), true},
      {QString::fromUtf16(u"とうきょうへいきます"), false},
      {QString::fromUtf16(u"안녕하세요"), false},
      {QString::fromUtf16(u"「」。"), false},
      {QStringLiteral("Hello"), false},
      {QString::fromUtf16(u"abc\U00020000"), true},
      {QString::fromUtf16(u"\U0002A6E0"), false},
      {QString::fromUtf16(u"\U0003134F"), true},
      {QString::fromUtf16(u"\uF900"), true},
  };
  for (const auto& example : scripts) {
    EXPECT_EQ(LanguageMetadata::containsChineseScript(example.text), example.chinese)
        << example.text.toStdString();
  }
  EXPECT_TRUE(LanguageMetadata::isChineseLanguage(" ZH_CN "));
  EXPECT_TRUE(LanguageMetadata::isChineseLanguage("Chinese"));
  EXPECT_FALSE(LanguageMetadata::isChineseLanguage("yue"));
  // "zho" is refused although displayName() calls it Chinese, so this check is narrower than a
  // comparison by name.
  EXPECT_FALSE(LanguageMetadata::isChineseLanguage("zho"));
  EXPECT_FALSE(LanguageMetadata::isChineseLanguage(std::nullopt));
}

}  // namespace
}  // namespace ondara::core
