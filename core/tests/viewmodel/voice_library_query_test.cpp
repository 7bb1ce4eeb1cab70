// Favourite voices in the user defaults, and the library query's visibility, orders and options.
#include "core/viewmodel/voice_library/voice_library_query.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/settings/settings.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using Names = QList<QString>;

// Only the display name changes on top of the shared fixture voice. The type does not come from
// the id, so a voice with an id such as "designed:bruno" must also be given its type, or it is
// built as a cloned one.
VoiceAsset queriedVoice(const QString& id, const QString& name,
                        VoiceSourceType type = VoiceSourceType::cloned) {
  VoiceAsset v =
      test::edited(test::voiceAsset(id, type), [&](test::VoiceFields& f) { f.displayName = name; });
  return v;
}

// The names come out in the order of the list, so comparing them checks a sort order as well as
// which voices are present.
Names voiceNamesOf(const QList<VoiceAsset>& voices) {
  Names names;
  for (const VoiceAsset& v : voices) names.append(v.displayName());
  return names;
}

TEST(VoiceLibraryFavourites, DecodeAndEncode) {
  // CR LF, the empty line and U+2028 all end a line here. The pieces are trimmed, so "  b " and
  // the last "b" become one member of the set.
  EXPECT_EQ(
      VoiceLibraryPreferences::decodeFavoriteVoiceIDs(QStringLiteral("a\r\n\n  b \u2028c\nb")),
      (QSet<QString>{"a", "b", "c"}));
  EXPECT_TRUE(VoiceLibraryPreferences::decodeFavoriteVoiceIDs("").isEmpty());
  // Each id is trimmed before sorting: with its leading blank " zeta" would sort ahead of "Alpha".
  // The empty id leaves no line behind.
  EXPECT_EQ(VoiceLibraryPreferences::encodeFavoriteVoiceIDs({" zeta", "Alpha", "", "beta"}),
            "Alpha\nbeta\nzeta");
  EXPECT_EQ(VoiceLibraryPreferences::encodeFavoriteVoiceIDs({"  ", ""}), "");
}

TEST(VoiceLibraryFavourites, ToggleWritesThroughAndRemovesTheKeyWhenEmpty) {
  // The folder is declared first so that it is destroyed last, after the preferences and the
  // defaults that keep their file in it.
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath("settings.json"));
  VoiceLibraryPreferences preferences(defaults);
  const QString key = QString::fromLatin1(OndaraSettingKeys::voiceLibraryFavoriteVoiceIDs);

  EXPECT_TRUE(preferences.favoriteVoiceIDs().isEmpty());
  EXPECT_EQ(preferences.toggleFavoriteVoiceID("b"), QSet<QString>{"b"});
  EXPECT_EQ(preferences.toggleFavoriteVoiceID("a"), (QSet<QString>{"a", "b"}));
  // "b" was added before "a", yet the stored text is sorted, so the same favourites give the same
  // text whatever the order of the toggles.
  EXPECT_EQ(defaults.value(key).toString(), "a\nb");
  EXPECT_EQ(preferences.toggleFavoriteVoiceID("a"), QSet<QString>{"b"});
  EXPECT_TRUE(preferences.toggleFavoriteVoiceID("b").isEmpty());
  // The check asks for the key itself, because a stored empty string would also decode to no
  // favourites and the set alone could not tell the two apart.
  EXPECT_FALSE(defaults.contains(key));

  // This first write puts the key back, so the next call has something to remove. That call passes
  // a set with one member which is blank once trimmed: removal depends on what is left after
  // cleaning, not on the size of the set passed in.
  preferences.setFavoriteVoiceIDs({"x"});
  preferences.setFavoriteVoiceIDs({"  "});
  EXPECT_FALSE(defaults.contains(key));
}

TEST(VoiceLibraryEnums, RawValuesExactly) {
  EXPECT_EQ(voiceLibrarySortOptionFromRaw("recent"), VoiceLibrarySortOption::recent);
  // Raw values match by exact case, and an unknown one gives an empty optional instead of a
  // default option.
  EXPECT_FALSE(voiceLibrarySortOptionFromRaw("Recent"));
  EXPECT_EQ(titleKey(VoiceLibrarySortOption::alphabetical), "voices.sort.alphabetical");
  EXPECT_EQ(voiceLibrarySelectionContextFromRaw("speechRole"),
            VoiceLibrarySelectionContext::speechRole);
  EXPECT_EQ(voiceLibraryEntryContextFromRaw("voiceDesign"), VoiceLibraryEntryContext::voiceDesign);
  EXPECT_FALSE(voiceLibraryEntryContextFromRaw("voice_design"));
  EXPECT_EQ(allVoiceLibrarySortOptions().size(), 3);
}

// Five voices shared by the tests below, listed in the same order as their names sort. They differ
// in source, gender, tags, language and date, so each filter picks out its own subset. A change to
// one voice can move the expected lists of several tests.
class VoiceLibraryQueryTest : public testing::Test {
 protected:
  VoiceLibraryQueryTest() {
    VoiceAsset ava = queriedVoice("cloned:ava", "Ava");
    ava = test::withGender(ava, QStringLiteral("Female"));
    ava = test::edited(ava, [&](test::VoiceFields& f) {
      // The blanks around " Calm " are deliberate input: the option list and the filter both know
      // the tag as "Calm".
      f.styleTags = {"Warm", " Calm "};
      f.languages = {"en"};
      f.createdAt = "2026-03-01T10:00:00Z";
    });
    VoiceAsset bruno = queriedVoice("designed:bruno", "bruno", VoiceSourceType::designed);
    bruno = test::withGender(bruno, QStringLiteral("Male"));
    bruno = test::edited(bruno, [&](test::VoiceFields& f) {
      f.styleTags = {"Deep"};
      f.languages = {"zh"};
      // The only date with fractional seconds. If it could not be read, bruno would fall among the
      // undated voices and lose the first place under the recent order.
      f.createdAt = "2026-03-02T10:00:00.500Z";
    });
    VoiceAsset chen = test::edited(queriedVoice("preset:chen", "Chen", VoiceSourceType::preset),
                                   [&](test::VoiceFields& f) {
                                     // A regional code next to bruno's plain "zh": both voices
                                     // match the "zh" filter, and together they add the single
                                     // option "Chinese".
                                     f.languages = {"zh-CN"};
                                     f.summary = "Ava-like";
                                   });
    VoiceAsset dora =
        queriedVoice("factory:dora", QStringLiteral("Dóra"), VoiceSourceType::factory);
    // The same instant as Ava's date, which gives the recent order a tie to settle.
    dora = test::edited(dora, [&](test::VoiceFields& f) { f.createdAt = "2026-03-01T10:00:00Z"; });
    // An unreadable date must neither fail nor hide the voice; Eve is sorted as if she had no
    // date.
    VoiceAsset eve = test::edited(queriedVoice("cloned:eve", "Eve"),
                                  [&](test::VoiceFields& f) { f.createdAt = "not a date"; });
    // The padded gender shows up as "Robot" among the gender options, so they are built from
    // trimmed values.
    eve = test::withGender(eve, QStringLiteral(" Robot "));
    // A stored alias, a hidden source tag and a tag outside the vocabulary: the options and the
    // filter both read the effective tags.
    eve = test::edited(eve, [&](test::VoiceFields& f) {
      f.styleTags = {"warm", "preset", "Raspy"};
    });
    query_.sourceVoices = {ava, bruno, chen, dora, eve};
  }

  // The list is worked out again at each call, so a test can change query_ and call this again to
  // see the effect.
  Names visible() const { return voiceNamesOf(query_.visibleVoices()); }

  VoiceLibraryQuery query_;
};

TEST_F(VoiceLibraryQueryTest, VisibilityTests) {
  // One change to the query, with the names it should leave in alphabetical order and whether it
  // counts as an active filter. The two results are separate: the overlay source cuts five voices
  // to two and still does not count as active.
  struct Case {
    const char* name;
    std::function<void(VoiceLibraryQuery&)> set;
    Names expected;
    bool active;
  };
  const std::vector<Case> cases = {
      {"no filter",
       [](VoiceLibraryQuery&) {},
       {"Ava", "bruno", "Chen", QStringLiteral("Dóra"), "Eve"},
       false},
      {"blank search",
       [](VoiceLibraryQuery& q) { q.searchText = " \n"; },
       {"Ava", "bruno", "Chen", QStringLiteral("Dóra"), "Eve"},
       false},
      {"search ignores case", [](VoiceLibraryQuery& q) { q.searchText = "BRU"; }, {"bruno"}, true},
      {"search names only", [](VoiceLibraryQuery& q) { q.searchText = "Warm"; }, {}, true},
      {"search keeps accents",
       [](VoiceLibraryQuery& q) { q.searchText = QStringLiteral("DÓR"); },
       {QStringLiteral("Dóra")},
       true},
      {"search matches whole characters",
       [](VoiceLibraryQuery& q) { q.searchText = "Do"; },
       {},
       true},
      {"favourites without any", [](VoiceLibraryQuery& q) { q.favoritesOnly = true; }, {}, true},
      {"favourites",
       [](VoiceLibraryQuery& q) {
         // The flag and the ids work together. The case above sets the flag with no ids and
         // expects an empty list, so an empty set of favourites does not switch the filter off.
         q.favoritesOnly = true;
         q.favoriteVoiceIDs = {"preset:chen", "cloned:eve"};
       },
       {"Chen", "Eve"},
       true},
      {"source Designed",
       [](VoiceLibraryQuery& q) { q.selectedSourceFilter = "Designed"; },
       {"bruno"},
       true},
      {"unknown source",
       [](VoiceLibraryQuery& q) { q.selectedSourceFilter = "designed"; },
       {},
       true},
      {"language by match",
       [](VoiceLibraryQuery& q) { q.selectedLanguageFilter = "zh"; },
       {"bruno", "Chen"},
       true},
      {"gender exact",
       [](VoiceLibraryQuery& q) { q.selectedGenderFilter = "Male"; },
       {"bruno"},
       true},
      {"gender case differs",
       [](VoiceLibraryQuery& q) { q.selectedGenderFilter = "female"; },
       {},
       true},
      {"style tag effective",
       [](VoiceLibraryQuery& q) { q.selectedStyleTagFilter = "Calm"; },
       {"Ava"},
       true},
      {"style tag from a stored alias",
       [](VoiceLibraryQuery& q) { q.selectedStyleTagFilter = "Warm"; },
       {"Ava", "Eve"},
       true},
      {"overlay source not active",
       [](VoiceLibraryQuery& q) { q.overlaySourceFilter = VoiceSourceType::cloned; },
       {"Ava", "Eve"},
       false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so a filter set by one case cannot leak into the next.
    VoiceLibraryQuery query = query_;
    // The order is fixed before the case runs, so the expected lists do not depend on the default
    // sort option.
    query.sortOption = VoiceLibrarySortOption::alphabetical;
    c.set(query);
    const VoiceLibraryQueryResult result = query.result();
    EXPECT_EQ(voiceNamesOf(result.visibleVoices), c.expected) << c.name;
    EXPECT_EQ(result.hasActiveFilters, c.active) << c.name;
    // The options never depend on the filters.
    EXPECT_EQ(result.availableGenderFilters, (Names{"All", "Female", "Male", "Robot"})) << c.name;
    // Ava gives Warm and Calm, bruno gives Deep, and Eve's "warm" joins Ava's Warm. Eve's "preset"
    // and "Raspy" add no option. "All" stands first and the rest are sorted.
    EXPECT_EQ(result.availableStyleTagFilters, (Names{"All", "Calm", "Deep", "Warm"})) << c.name;
    EXPECT_EQ(result.availableLanguageFilters, (Names{"All", "Chinese", "English"})) << c.name;
    // The source options are compared with the static list, so they stay the same whichever
    // sources the voices have.
    EXPECT_EQ(result.availableSourceFilters, VoiceLibraryQuery::sourceFilters()) << c.name;
  }
}

TEST_F(VoiceLibraryQueryTest, PageOrders) {
  // Being recommended lifts Eve from last to first. The other four follow by name, which is also
  // their source order in this fixture.
  query_.isRecommended = [](const VoiceAsset& v) { return v.displayName() == "Eve"; };
  query_.sortOption = VoiceLibrarySortOption::recommended;
  EXPECT_EQ(visible(), (Names{"Eve", "Ava", "bruno", "Chen", QStringLiteral("Dóra")}));
  query_.sortOption = VoiceLibrarySortOption::alphabetical;
  // The lower-case "bruno" stands between Ava and Chen, so names are compared without case; by
  // plain character codes it would come after all the capitals.
  EXPECT_EQ(visible(), (Names{"Ava", "bruno", "Chen", QStringLiteral("Dóra"), "Eve"}));
  // Newest first; equal dates keep their source order; undated (and unreadable) by name.
  query_.sortOption = VoiceLibrarySortOption::recent;
  // bruno is dated 2 March, Ava and Dóra share one instant on 1 March, and Chen and Eve have no
  // usable date.
  EXPECT_EQ(visible(), (Names{"bruno", "Ava", QStringLiteral("Dóra"), "Chen", "Eve"}));
  // Swapping Ava and Dóra in the source swaps them in the result too, which shows that the tie
  // follows the source order and not the name.
  std::swap(query_.sourceVoices[0], query_.sourceVoices[3]);
  EXPECT_EQ(visible(), (Names{"bruno", QStringLiteral("Dóra"), "Ava", "Chen", "Eve"}));
}

TEST_F(VoiceLibraryQueryTest, OverlayOrderPutsTheSelectionFirst) {
  query_.embeddedInOverlay = true;
  // Three ranks result: the selected Chen, then the selectable voices, then Ava, who cannot be
  // selected. Eve is recommended but gains nothing from it in the overlay, even under the
  // recommended option.
  query_.isSelected = [](const VoiceAsset& v) { return v.displayName() == "Chen"; };
  query_.isSelectable = [](const VoiceAsset& v) { return v.displayName() != "Ava"; };
  query_.isRecommended = [](const VoiceAsset& v) { return v.displayName() == "Eve"; };
  for (VoiceLibrarySortOption option :
       {VoiceLibrarySortOption::recommended, VoiceLibrarySortOption::alphabetical}) {
    query_.sortOption = option;
    EXPECT_EQ(visible(), (Names{"Chen", "bruno", QStringLiteral("Dóra"), "Eve", "Ava"}));
  }
  query_.sortOption = VoiceLibrarySortOption::recent;
  // The rank comes before the date: Ava is as recent as Dóra but stays last because she is not
  // selectable.
  EXPECT_EQ(visible(), (Names{"Chen", "bruno", QStringLiteral("Dóra"), "Eve", "Ava"}));
  query_.isSelectable = [](const VoiceAsset&) { return true; };
  // With every voice selectable, Ava returns to the dated group, ahead of Dóra because she
  // precedes her in the source.
  EXPECT_EQ(visible(), (Names{"Chen", "bruno", "Ava", QStringLiteral("Dóra"), "Eve"}));
}

TEST_F(VoiceLibraryQueryTest, PredicatesRunOncePerVoiceInOrder) {
  // The predicates write to this list by reference, which makes both the number and the order of
  // their calls visible.
  QStringList calls;
  query_.isSelected = [&](const VoiceAsset& v) {
    calls << "selected:" + v.id();
    return false;
  };
  query_.isSelectable = [&](const VoiceAsset& v) {
    calls << "selectable:" + v.id();
    return true;
  };
  query_.isRecommended = [&](const VoiceAsset& v) {
    calls << "recommended:" + v.id();
    return false;
  };
  // No voice passes this search, yet the predicates are still expected to run for all five, so
  // their calls do not depend on the filters.
  query_.searchText = "nothing matches";
  query_.result();
  // Five voices times three predicates. Calling a predicate from inside a sort comparison would
  // raise the count with the number of comparisons.
  ASSERT_EQ(calls.size(), 15);
  // The calls are grouped by voice: all three predicates run for Ava before the next voice has its
  // turn.
  EXPECT_EQ(calls.mid(0, 3), (QStringList{"selected:cloned:ava", "selectable:cloned:ava",
                                          "recommended:cloned:ava"}));
}

}  // namespace
}  // namespace ondara::core
