/*
 * Checks how language names and codes become keys, display names, canonical codes and the forms
 * that each speech model family takes. The first tests run tables of inputs against the language
 * table, with nullopt for an absent value. The OmniVoice tests go through the shipped catalogue,
 * which is searched together with the names and aliases of that table. The file tests write small
 * catalogues, read them into rows and build a separate catalogue object from these, so parsing and
 * look-up rules are tested without touching the loaded one.
 */
#include "ondara_sidecar/models/languages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/support.hpp"

namespace ondara::sidecar::languages {
namespace {

using Text = std::optional<std::string>;

// All three results are computed from the raw input, so a caller needn't normalise first. An input
// with no key has an empty display name and no canonical code.
struct KeyCase {
  Text input;
  Text key;
  std::string display_name;
  Text canonical_code;
};

TEST(LanguageKeysTest, NormalisesAndLooksUpInTheLanguageTable) {
  // " EN_us " is trimmed, lower-cased and its underscore turned into a hyphen, giving "en-us",
  // which the table knows as English. "fr_CA" gives "fr-ca", which the table lacks, so the display
  // name keeps the typed form and the canonical code is the key itself. Spaces inside a name stay:
  // "Standard Arabic" and "standard_arabic" have different keys, and just the second reaches the
  // code "arb".
  const KeyCase cases[] = {
      {" EN_us ", "en-us", "English", "en"},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
      {"   ", std::nullopt, "", std::nullopt},
      {"\u00a0\u3000\x1c", std::nullopt, "", std::nullopt},  // Unicode white space only
      {"\u00a0en\u2003", "en", "English", "en"},
      {"ESPAÑOL", "español", "Spanish", "es"},
      {"Русский", "русский", "Russian", "ru"},
      {"TIẾNG VIỆT", "tiếng việt", "Vietnamese", "vi"},
      {"日本語", "日本語", "Japanese", "ja"},
      {"Klingon", "klingon", "Klingon", "klingon"},
      {"Zh_Hant", "zh-hant", "Chinese", "zh"},
      {"fr_CA", "fr-ca", "fr_CA", "fr-ca"},
      {"en-GB", "en-gb", "en-GB", "en-gb"},
      {"auto", "auto", "auto", "auto"},
      {"Standard Arabic", "standard arabic", "Standard Arabic", "standard arabic"},
      {"standard_arabic", "standard-arabic", "Standard Arabic", "arb"},
      {"arb", "arb", "Standard Arabic", "arb"},
      {"iw", "iw", "Hebrew", "he"},
      {"Bahasa Indonesia", "bahasa indonesia", "Indonesian", "id"},
      {" Foo Bar ", "foo bar", "Foo Bar", "foo bar"},
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ", "οδος"},  // full lower-case mapping: final sigma
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.value_or("<absent>"));
    EXPECT_EQ(normalize_language_key(c.input), c.key);
    EXPECT_EQ(language_display_name(c.input), c.display_name);
    EXPECT_EQ(language_canonical_code(c.input), c.canonical_code);
  }
}

struct MatchCase {
  Text lhs;
  Text rhs;
  bool matches;
};

TEST(LanguageKeysTest, MatchesByKeyOrDisplayName) {
  // Equal keys or equal display names are enough. "zh-TW" and "Chinese" have different keys but
  // both display as Chinese; "foo" and "FOO" display differently but share a key. "Foo Bar" and
  // "foo_bar" fail on both counts, with keys "foo bar" and "foo-bar". An absent or empty value
  // matches nothing, not even another empty one.
  const MatchCase cases[] = {
      {"zh-TW", "Chinese", true},
      {"yue", "zh", false},
      {"arb", "ar", false},
      {"pt-PT", "pt", false},
      {"Standard Arabic", "arb", true},
      {std::nullopt, std::nullopt, false},
      {"en", "", false},
      {"", "", false},
      {"foo", "FOO", true},
      {"Foo Bar", "foo_bar", false},
      {"Klingon", "klingon", true},
      {"Deutsch", "ger", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lhs.value_or("<absent>") + " / " + c.rhs.value_or("<absent>"));
    EXPECT_EQ(language_matches(c.lhs, c.rhs), c.matches);
    // The sides are swapped to show that the order of the arguments doesn't matter.
    EXPECT_EQ(language_matches(c.rhs, c.lhs), c.matches);
  }
  const std::vector<std::string> english = {"en", "English", "en-US", "eng", "english"};
  // Runs all 25 ordered pairs, including each form with itself.
  for (const auto& lhs : english) {
    for (const auto& rhs : english) EXPECT_TRUE(language_matches(lhs, rhs)) << lhs << " " << rhs;
  }
}

TEST(LanguageKeysTest, UniqueLanguagesKeepsFirstFormsInOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(unique_languages({}), List{});
  // A later entry is dropped when it matches one already kept: "English" and "en-US" match "en",
  // "FR" matches "fr".
  EXPECT_EQ(unique_languages({"en", "English", "fr", "FR", "en-US"}), (List{"en", "fr"}));
  EXPECT_EQ(unique_languages({"zh-TW", "zh", "yue"}), (List{"zh-TW", "yue"}));
  // Both empty strings stay, because an empty value doesn't match another. " klingon" goes, since
  // its key equals that of "Klingon".
  EXPECT_EQ(unique_languages({"Klingon", "", " klingon", "", "x"}), (List{"Klingon", "", "", "x"}));
}

TEST(LanguageKeysTest, ModelFamiliesDeclareTheirLanguages) {
  using List = std::vector<std::string>;
  EXPECT_EQ(model_declared_languages("chatterbox-turbo"), List{"en"});
  EXPECT_EQ(model_declared_languages("omnivoice"), (List{"auto", "600+"}));
  EXPECT_EQ(model_declared_languages("kokoro"),
            (List{"en", "es", "fr", "hi", "it", "ja", "pt", "zh"}));
  // Family names are compared exactly, without the trimming and case folding that languages get.
  // An unknown name gives an empty list, not an error.
  EXPECT_TRUE(model_declared_languages("Kokoro").empty());
  EXPECT_TRUE(model_declared_languages(" kokoro").empty());
  EXPECT_TRUE(model_declared_languages("").empty());

  const auto& qwen3 = model_declared_languages("qwen3-tts");
  EXPECT_EQ(qwen3.size(), 10u);
  // This family lists names where Kokoro lists codes, so the lists of two families can't be
  // compared as plain strings.
  EXPECT_EQ(qwen3.front(), "Chinese");
  // Addresses are compared: the three family names share one list object, and the function returns
  // a reference to it, not a copy.
  EXPECT_EQ(&qwen3, &model_declared_languages("qwen3-tts-custom-voice"));
  EXPECT_EQ(&qwen3, &model_declared_languages("qwen3-tts-voice-design"));

  const auto& voxcpm = model_declared_languages("voxcpm");
  EXPECT_EQ(voxcpm.size(), 30u);
  EXPECT_TRUE(std::is_sorted(voxcpm.begin(), voxcpm.end()));
  EXPECT_EQ(model_declared_languages("chatterbox-multilingual").size(), 23u);
  EXPECT_EQ(model_declared_languages("qwen3-asr").size(), 10u);

  // Whisper: every canonical code of the language table but "arb" and "lg".
  const auto& whisper = model_declared_languages("whisper");
  // The language table has the 53 codes listed in the catalogue test below; without the two named
  // here that leaves 51.
  EXPECT_EQ(whisper.size(), 51u);
  // A code that is its own canonical form can be compared directly with the result of
  // language_canonical_code.
  for (const auto& code : whisper) EXPECT_EQ(language_canonical_code(code), code);
  EXPECT_EQ(std::count(whisper.begin(), whisper.end(), "arb"), 0);
  EXPECT_EQ(std::count(whisper.begin(), whisper.end(), "lg"), 0);
}

// ---- Per-family resolvers ----

struct ResolverCase {
  Text input;
  std::string qwen3;
  std::string chatterbox;
  std::string kokoro;
  Text whisper;
};

TEST(LanguageResolversTest, ResolveEachFamilysForm) {
  const std::string d = "DEFAULT not-a-language";  // comes back exactly as passed
  // The families differ on languages they don't list. For "th" the Qwen3 form is the typed text,
  // trimmed but not looked up; Chatterbox gets the canonical code; Kokoro falls back to the
  // default; Whisper gets a code because its list has it. "arb" isn't in the Whisper list, hence
  // no value there. Absent, blank and automatic inputs give the default in the first three.
  const ResolverCase cases[] = {
      {std::nullopt, d, d, d, std::nullopt},
      {"", d, d, d, std::nullopt},
      {"   ", d, d, d, std::nullopt},
      {"auto", d, d, d, std::nullopt},
      {"AUTOMATIC", d, d, d, std::nullopt},
      {"en_US", "English", "en", "a", "en"},
      {"Deutsch", "German", "de", d, "de"},
      {"zh-tw", "Chinese", "zh", "z", "zh"},
      {"Cantonese", "Cantonese", "yue", d, "yue"},
      {"yue", "yue", "yue", d, "yue"},
      {"th", "th", "th", d, "th"},
      {"arb", "arb", "arb", d, std::nullopt},
      {" Klingon ", "Klingon", "klingon", d, std::nullopt},
      {"en-GB", "en-GB", "en-gb", d, std::nullopt},
      {"日本語", "Japanese", "ja", "j", "ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.value_or("<absent>"));
    EXPECT_EQ(resolve_qwen3_language(c.input, d), c.qwen3);
    EXPECT_EQ(resolve_chatterbox_language_code(c.input, d), c.chatterbox);
    EXPECT_EQ(resolve_kokoro_language_code(c.input, d), c.kokoro);
    EXPECT_EQ(resolve_whisper_language_code(c.input), c.whisper);
  }
}

// ---- OmniVoice catalogue (the shipped file) ----

TEST(OmniVoiceCatalogueTest, ShippedCatalogueHoldsEveryLanguageTableCode) {
  // Fatal, since the look-ups that follow need the loaded catalogue.
  ASSERT_NO_THROW(load_omnivoice_catalogue());
  const char* codes[] = {"af", "ar", "arb", "bn", "bg", "yue", "ca", "hr", "cs", "da", "de",
                         "el", "en", "es",  "fi", "fr", "lg",  "gu", "he", "hi", "hu", "id",
                         "it", "ja", "kn",  "kk", "ko", "ms",  "ml", "mr", "ne", "nl", "no",
                         "pa", "fa", "pl",  "pt", "ro", "ru",  "sr", "sk", "sl", "sv", "sw",
                         "ta", "te", "th",  "tr", "uk", "ur",  "uz", "vi", "zh"};
  for (const char* code : codes) EXPECT_EQ(resolve_omnivoice_language_id(code), code);
}

TEST(OmniVoiceCatalogueTest, ResolvesIdsNamesIsoCodesAndAliases) {
  // "auto" and "600+", the two entries OmniVoice declares as its languages, mean no particular
  // language and give no value. Other inputs are tried as id, name, ISO code or table alias
  // regardless of letter case, and text that nothing knows is passed on instead of being dropped.
  const std::pair<Text, Text> cases[] = {
      {"600+", std::nullopt},
      {"Auto", std::nullopt},
      {"automatic", std::nullopt},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"EN", "en"},            // id
      {"ENGLISH", "en"},       // display name, other letter case
      {"yue chinese", "yue"},  // display name only the catalogue knows
      {"eng", "en"},           // ISO 639-3 code
      {"zh-TW", "zh"},         // alias of the language table
      {"Cantonese", "yue"},    // language table name
      {"Standard Arabic", "arb"},
      {"tlh", "tlh"},                           // a language without a 639-1 code
      {"  Notalanguage_X ", "Notalanguage_X"},  // passes through trimmed
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.value_or("<absent>"));
    EXPECT_EQ(resolve_omnivoice_language_id(input), expected);
  }
}

TEST(OmniVoiceCatalogueTest, CanonicalVoiceLanguagePrefersTheLanguageTable) {
  // Unlike the id look-up above, an unknown language gives no value here instead of passing
  // through. "tlh" isn't in the language table, so its name comes from the catalogue.
  const std::pair<std::string, Text> cases[] = {
      {"EN", "English"},
      {"zh_tw", "Chinese"},
      {"ell", "Greek"},  // language table, not the catalogue's "Modern Greek (1453-)"
      {"Yue Chinese", "Yue Chinese"},
      {"tlh", "Klingon"},
      {"Klingon", "Klingon"},
      {"auto", std::nullopt},
      {"Notalanguage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(canonical_voice_language(input), expected);
  }
}

TEST(OmniVoiceCatalogueTest, SearchFiltersTheLoadedCatalogueBySubstring) {
  const auto all = omnivoice_language_options();
  ASSERT_GT(all.size(), 600u);
  // No query and a blank one both mean no filter, and the rows come back in catalogue order.
  EXPECT_EQ(search_omnivoice_language_options(), all);
  EXPECT_EQ(search_omnivoice_language_options(" \t"), all);
  EXPECT_TRUE(search_omnivoice_language_options("zzqqxx").empty());

  // The query is trimmed and its case ignored, and it is looked for in the ISO code as well as in
  // the name.
  const auto found = search_omnivoice_language_options(" ENG ");
  const auto has = [&](const std::string& id) {
    return std::any_of(found.begin(), found.end(),
                       [&](const OmniVoiceLanguage& row) { return row.language_id == id; });
  };
  EXPECT_TRUE(has("en"));  // iso "eng"
  EXPECT_TRUE(has("bn"));  // "Bengali" merely contains the letters
  // Each search starts just behind the row found before: after a match at index 4 the next begins
  // at 5. A row out of order or returned twice isn't found and fails the check.
  std::size_t last = 0;
  for (const auto& row : found) {
    const auto position = std::find(all.begin() + last, all.end(), row);
    // Fatal, because the next start is computed from this position and would lie beyond the end of
    // the list.
    ASSERT_NE(position, all.end()) << "not in catalogue order: " << row.language_id;
    last = static_cast<std::size_t>(position - all.begin()) + 1;
  }
}

// ---- Catalogue file format ----

class CatalogueFileTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so a test reads one catalogue before writing the next.
  std::filesystem::path write(const std::string& content) {
    const auto file = home_.root() / "catalogue.tsv";
    test::write_text(file, content);
    return file;
  }

  test::TempEngineHome home_;
};

TEST_F(CatalogueFileTest, ReadsRowsAndSkipsIncompleteLines) {
  // A line needs four tab-separated fields with a non-blank id and name; the ISO code and the
  // hours may be blank, and a fifth field is ignored. An empty last field still counts, so the
  // "ee" line is kept while the three-field "xx" line is not. Lines may end in "\\n", "\\r\\n" or
  // a lone "\\r", which here separates "fv" from "no", and the last needs no ending.
  const auto file = write(
      "en\tEnglish\teng\t1.5\n"
      "xx\tThree Fields\txxx\n"
      "\tNo Id\tnid\t\n"
      "ni\t  \tnin\t\n"
      "ws\tWhite Space Hours\twsh\t   \r\n"
      "\n"
      "fv\tFifth Field\tfvf\t2\textra\r"
      "no\tNo Iso\t\t+3\n"
      " EN \t English Again \t ENG \t1e2\r\n"
      "ee\tÉwé\teee\t");
  // Six of the ten lines remain, in file order. Fields are trimmed but keep their letter case,
  // blank hours become 0.0, and "+3" and "1e2" are read as 3 and 100.
  const std::vector<OmniVoiceLanguage> expected = {
      {"en", "English", "eng", 1.5},         {"ws", "White Space Hours", "wsh", 0.0},
      {"fv", "Fifth Field", "fvf", 2.0},     {"no", "No Iso", "", 3.0},
      {"EN", "English Again", "ENG", 100.0}, {"ee", "Éwé", "eee", 0.0},
  };
  const auto rows = detail::read_omnivoice_catalogue(file);
  EXPECT_EQ(rows, expected);

  const detail::OmniVoiceCatalogue catalogue(rows);
  EXPECT_EQ(catalogue.resolve("en"), "EN");       // the later row replaces the earlier one
  EXPECT_EQ(catalogue.resolve("english"), "en");  // by name: only the first row has it
  // Case folding covers letters outside ASCII, for names as well as for the search below.
  EXPECT_EQ(catalogue.resolve("ÉWÉ"), "ee");
  EXPECT_EQ(catalogue.resolve("no iso"), "no");
  EXPECT_EQ(catalogue.canonical_voice_language("ee"), "Éwé");
  // The search goes over the rows, not the id index, so both rows with the id "en" appear although
  // the later one has replaced the earlier by id.
  EXPECT_EQ(catalogue.search("eng"), (std::vector<OmniVoiceLanguage>{rows[0], rows[4]}));
  EXPECT_EQ(catalogue.search("é"), (std::vector<OmniVoiceLanguage>{rows[5]}));
}

TEST_F(CatalogueFileTest, BrokenFilesFailTheLoad) {
  EXPECT_THROW(detail::read_omnivoice_catalogue(home_.root() / "missing.tsv"), std::system_error);
  // Hours that are present but not a number fail the whole load, whereas a line with missing
  // fields is skipped.
  EXPECT_THROW(detail::read_omnivoice_catalogue(write("en\tEnglish\teng\tmany\n")),
               std::invalid_argument);
  // A header line is a row like any other: its fourth field is not a number.
  EXPECT_THROW(detail::read_omnivoice_catalogue(write("id\tname\tiso6393\thours\nen\tE\te\t\n")),
               std::invalid_argument);
  // The byte 0xff can't occur in UTF-8. In the next check 0xc3 opens a two-byte character, but a
  // tab follows it.
  EXPECT_THROW(detail::read_omnivoice_catalogue(write("en\tEng\xff\teng\t\n")), std::runtime_error);
  EXPECT_THROW(detail::read_omnivoice_catalogue(write("en\tEng\xc3\teng\t\n")), std::runtime_error);
  EXPECT_THROW(detail::read_omnivoice_catalogue(write("en\tEng\xed\xa0\x80\teng\t\n")),
               std::runtime_error);  // an encoded surrogate
}

}  // namespace
}  // namespace ondara::sidecar::languages
