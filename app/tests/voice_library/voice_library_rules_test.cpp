// The voice library's widget-free rules: card facts, menu titles, the render state with its
// signature and cache, the empty-state panels and the overlay header.
#include <gtest/gtest.h>

#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/voice_language.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"
#include "app/voice_library/logic/voice_library_empty_state.hpp"
#include "app/voice_library/logic/voice_library_overlay_header.hpp"
#include "app/voice_library/logic/voice_library_render_state.hpp"
#include "core/lang/language_metadata.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceLibrarySelectionContext;
using core::VoiceSourceType;
using core::test::managedVoice;
using core::test::presetVoice;

// canUseVoice takes both the voice and the context, so the same voice can pass in one context and
// fail in another. The voices below are built to differ mainly in the one property each check
// depends on.
TEST(VoiceCardRules, ReadinessAndUsePerContext) {
  // A reference text of blanks and a newline counts as no text. This clone differs from c2 only in
  // its id and that text, and c2 is accepted for the same voiceSwap context.
  VoiceAsset blankClone = core::test::edited(
      managedVoice(QStringLiteral("c1")),
      [&](core::test::VoiceFields& f) { f.referenceText = QStringLiteral("  \n"); });
  const VoiceAsset clone = managedVoice(QStringLiteral("c2"));
  const VoiceAsset preset = presetVoice(QStringLiteral("p1"), {QStringLiteral("kokoro")}, "af");
  // The empty list means that no model can speak this preset, while p1 names kokoro. That is
  // enough to refuse p2 for a script role.
  const VoiceAsset lonelyPreset = presetVoice(QStringLiteral("p2"), {}, "bf");
  // The audio path is removed because preview needs something to play. The designed voice checked
  // further down keeps the path it got from managedVoice and can be previewed.
  VoiceAsset factory =
      core::test::edited(managedVoice(QStringLiteral("f1"), VoiceSourceType::factory),
                         [&](core::test::VoiceFields& f) { f.referenceAudioPath.reset(); });

  EXPECT_FALSE(canUseVoice(blankClone, VoiceLibrarySelectionContext::voiceSwap));
  EXPECT_TRUE(canUseVoice(clone, VoiceLibrarySelectionContext::voiceSwap));
  // Being usable is not a property of the preset alone: p1 is refused as a swap target here and
  // accepted for speech on the next line.
  EXPECT_FALSE(canUseVoice(preset, VoiceLibrarySelectionContext::voiceSwap));
  EXPECT_TRUE(canUseVoice(preset, VoiceLibrarySelectionContext::speech));
  EXPECT_FALSE(canUseVoice(lonelyPreset, VoiceLibrarySelectionContext::speechRole));
  EXPECT_FALSE(canPreviewVoice(factory));
  EXPECT_TRUE(canPreviewVoice(managedVoice(QStringLiteral("d"), VoiceSourceType::designed)));
  EXPECT_TRUE(isEditableVoice(clone));
  EXPECT_FALSE(isEditableVoice(preset));
}

TEST(VoiceCardRules, SelectionPerContext) {
  const VoiceAsset preset = presetVoice(QStringLiteral("p1"), {QStringLiteral("kokoro")}, "af");
  const VoiceAsset clone = managedVoice(QStringLiteral("c1"));
  // The three fields are read by different contexts: the first is the asset chosen for speech, the
  // second the runtime voice that presets are matched by, the third the voiceSwap asset. Here only
  // the first is empty, so "af" decides for speech and "c1" for voiceSwap.
  const VoiceSelectionSnapshot byRuntime{QString(), QStringLiteral("af"), QStringLiteral("c1")};
  const VoiceSelectionSnapshot byAsset{QStringLiteral("c1"), QStringLiteral("af"), QString()};
  EXPECT_TRUE(isSelectedInContext(preset, VoiceLibrarySelectionContext::speech, byRuntime));
  // The runtime voice "af" still matches this preset, but a chosen speech asset wins over it.
  // Without that order both p1 and c1 would show as selected for the same snapshot.
  EXPECT_FALSE(isSelectedInContext(preset, VoiceLibrarySelectionContext::speech, byAsset));
  EXPECT_TRUE(isSelectedInContext(clone, VoiceLibrarySelectionContext::speech, byAsset));
  // The snapshot names c1 as the speech asset, yet a script role does not take over the speech
  // selection, so the same voice is not marked there.
  EXPECT_FALSE(isSelectedInContext(clone, VoiceLibrarySelectionContext::speechRole, byAsset));
  EXPECT_TRUE(isSelectedInContext(clone, VoiceLibrarySelectionContext::voiceSwap, byRuntime));
}

TEST(VoiceCardRules, TagTitlesFallBackToTheTag) {
  EXPECT_EQ(filterOptionTitle(QStringLiteral("Warm Voice")), QStringLiteral("Warm Voice"));
  EXPECT_EQ(filterOptionTitle(QStringLiteral("soft-spoken")), QStringLiteral("soft-spoken"));
  EXPECT_EQ(filterOptionTitle(QStringLiteral("Female")), QStringLiteral("Female"));
  EXPECT_EQ(filterOptionTitle(QStringLiteral("Ondara Voices")), QStringLiteral("Ondara Voices"));
  // A tag without a text stays as given, blanks at its ends too.
  EXPECT_EQ(filterOptionTitle(QStringLiteral(" Warm Voice ")), QStringLiteral(" Warm Voice "));
  EXPECT_EQ(filterOptionTitle(QStringLiteral("")), QStringLiteral(""));
  EXPECT_EQ(languageFilterTitle(QStringLiteral("All")), QStringLiteral("All"));
  // Only the end is compared because a flag stands before the name; "All" above has no flag and is
  // compared whole.
  EXPECT_TRUE(languageFilterTitle(QStringLiteral("English")).endsWith(QStringLiteral(" English")));
}

// Each literal of the table takes its key's text, which in German differs from the literal, so a
// row of the table cannot pass for the tag fallback. The same words in lower case are style tags
// (their keys, such as voices.tag.female, have no text) and show as given.
TEST(VoiceCardRules, FilterTitlesTakeTheirTextsBeforeTheTagFallback) {
  // The object has a name so that it lives until the test ends. An unnamed temporary would be
  // destroyed at the end of this statement, before the first lookup.
  const test::StoredLanguage german(AppLanguage::german);
  const struct {
    const char* value;
    const char* key;
  } literals[] = {
      {"All", "voices.filter.all"},
      {"Model Voices", "voices.source.model"},
      {"Ondara Voices", "voices.source.factory"},
      {"Designed", "voices.source.designed"},
      {"Cloned", "voices.source.cloned"},
      {"Female", "voices.gender.female"},
      {"Male", "voices.gender.male"},
  };
  for (const auto& row : literals) {
    SCOPED_TRACE(row.value);
    const QString value = QString::fromLatin1(row.value);
    const QString text = localizedString(QString::fromLatin1(row.key));
    // If the two were equal, the next check could not tell a table hit from the fallback. ASSERT
    // leaves the whole test here, so later rows do not run either.
    ASSERT_NE(text, value);
    EXPECT_EQ(filterOptionTitle(value), text);
    const QString lower = value.toLower();
    // Shows that the lower-cased word goes down the tag path: "model voices" gives
    // voices.tag.model_voices. The replace works on a copy, since QString::replace changes its
    // object and lower is needed unchanged below.
    EXPECT_EQ(voiceCardTagKey(lower),
              QStringLiteral("voices.tag.") + QString(lower).replace(u' ', u'_'));
    EXPECT_EQ(filterOptionTitle(lower), lower);
  }
  EXPECT_EQ(languageFilterTitle(QStringLiteral("All")), localizedString("voices.filter.all"));
}

TEST(VoiceCardRules, CardTagChipsLookUpTheTagAsGiven) {
  struct Case {
    const char* tag;
    const char* key;
  };
  // Each blank and each hyphen becomes one underscore, with no trimming and no merging. In "deep -
  // husky" the blank, the hyphen and the blank give three underscores, and " Calm " keeps one at
  // each end. An empty tag leaves just the prefix.
  const Case cases[] = {
      {"Warm Voice", "voices.tag.warm_voice"},
      {"Soft-Spoken", "voices.tag.soft_spoken"},
      {"deep - husky", "voices.tag.deep___husky"},
      {" Calm ", "voices.tag._calm_"},
      {"", "voices.tag."},
  };
  for (const Case& c : cases) {
    const QString tag = QString::fromUtf8(c.tag);
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(voiceCardTagKey(tag), QString::fromUtf8(c.key));
    // No table holds these keys: the chip shows the tag unchanged, blanks included.
    EXPECT_EQ(voiceCardTagTitle(tag), tag);
  }
}

TEST(VoiceCardRules, LanguagesWithoutATextShowTheirNameEverywhere) {
  // Vietnamese has no text of its own; English has one.
  VoiceAsset voice =
      core::test::edited(managedVoice(QStringLiteral("c1")), [&](core::test::VoiceFields& f) {
        // A gender would be added after the language, as in "French • Female", and the endsWith
        // check below would fail. The language list is cleared so that primaryLanguage is the only
        // source of the name.
        f.gender.reset();
        f.languages.clear();
      });
  const struct {
    QString language;
    QString shown;
  } cases[] = {
      {QStringLiteral("Vietnamese"), QStringLiteral("Vietnamese")},
      {QStringLiteral("English"), localizedString(QStringLiteral("voices.language.english"))},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.language.toStdString());
    voice = core::test::edited(
        voice, [&](core::test::VoiceFields& f) { f.primaryLanguage = row.language; });
    // Three separate functions build a line with the language in it, so each has to handle a name
    // without a text. Checking them together keeps one from showing the raw key while the others
    // show the name.
    const QString lines[] = {voiceLanguageLine(voice), compactVoiceSubtitle(voice),
                             sidebarLanguageLine(voice)};
    for (const QString& line : lines) {
      EXPECT_FALSE(line.contains(QStringLiteral("voices.language."))) << line.toStdString();
      EXPECT_TRUE(line.endsWith(row.shown)) << line.toStdString();
    }
  }
}

TEST(VoiceCardRules, LanguageMenuTitlesShowTheLookupAsItReturns) {
  // The flag, a blank and the text of the lower-cased name's key; a name without a text shows
  // the key itself, with no fall back to the name.
  const struct {
    QString language;
    QString shown;
  } cases[] = {
      {QStringLiteral("Vietnamese"), QStringLiteral("voices.language.vietnamese")},
      {QStringLiteral("English"), localizedString(QStringLiteral("voices.language.english"))},
      {QStringLiteral("CHINESE"), localizedString(QStringLiteral("voices.language.chinese"))},
  };
  // The CHINESE row shows that the name is lower-cased before the lookup, giving
  // voices.language.chinese. The expected flag comes from voiceLanguageFlag itself, so this loop
  // checks where the flag stands, not which flag it is.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.language.toStdString());
    EXPECT_EQ(languageFilterTitle(row.language).toStdString(),
              (voiceLanguageFlag(row.language) + QLatin1Char(' ') + row.shown).toStdString());
  }
  // Proves that English really has a text. If it had none, the English row above would compare the
  // key with itself and pass without showing anything.
  EXPECT_NE(localizedString(QStringLiteral("voices.language.english")),
            QStringLiteral("voices.language.english"));
}

TEST(VoiceCardRules, ClearFiltersOnlyForTheFourMenus) {
  const QString all = QStringLiteral("All");
  EXPECT_FALSE(hasActiveMenuFilters(all, all, all, all));
  // One menu away from "All" is enough, and the first and the last argument are each tried alone.
  // Search text and favorites are not arguments, so they cannot make the menus count as active.
  EXPECT_TRUE(hasActiveMenuFilters(QStringLiteral("Cloned"), all, all, all));
  EXPECT_TRUE(hasActiveMenuFilters(all, all, all, QStringLiteral("Warm")));
  VoiceLibraryFilters filters;
  filters.searchText = QStringLiteral("an");
  filters.libraryFavoritesOnly = true;
  filters.selectedGenderFilter = QStringLiteral("Male");
  filters.selectedSortOption = core::VoiceLibrarySortOption::recent;
  // Resetting the menus is the narrow form: the gender goes back to "All", while the search text
  // and the favorites switch stay as the user set them.
  filters.resetMenus();
  EXPECT_EQ(filters.selectedGenderFilter, all);
  EXPECT_EQ(filters.searchText, QStringLiteral("an"));
  EXPECT_TRUE(filters.libraryFavoritesOnly);
  // The wide form also drops the search text and the favorites switch. The sort order survives
  // both calls, since it arranges voices and hides none.
  filters.clearAll();
  EXPECT_TRUE(filters.searchText.isEmpty());
  EXPECT_FALSE(filters.libraryFavoritesOnly);
  EXPECT_EQ(filters.selectedSortOption, core::VoiceLibrarySortOption::recent);
}

TEST(VoiceCardRules, LanguageLineDetailAndSummary) {
  VoiceAsset voice = core::test::edited(
      managedVoice(QStringLiteral("v"), VoiceSourceType::designed),
      [&](core::test::VoiceFields& f) {
        // Five codes are given, but the line shows the first three in list order: en, zh and ja
        // appear, ko and fr are left out. The gender follows after the same separator and is
        // capitalised.
        f.languages = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"),
                       QStringLiteral("ko"), QStringLiteral("fr")};
        f.gender = QStringLiteral("female");
      });
  EXPECT_EQ(voiceLanguageLine(voice), QStringLiteral("English • Chinese • Japanese • Female"));
  // A primary language replaces the list instead of leading it. The voice still holds all five
  // codes from above, yet the line names French alone.
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.primaryLanguage = QStringLiteral("fr"); });
  EXPECT_EQ(voiceLanguageLine(voice), QStringLiteral("French • Female"));
  VoiceAsset bare = managedVoice(QStringLiteral("b"));
  EXPECT_EQ(voiceLanguageLine(bare), QStringLiteral("Language detected automatically"));
  // An empty gender, or one of blanks, is stored as none and adds nothing.
  for (const QString& gender : {QString(), QStringLiteral("  ")}) {
    // Both values look blank in a failure message, so the length is traced to tell the rows apart:
    // 0 for the empty string and 2 for the blanks.
    SCOPED_TRACE(gender.size());
    bare = core::test::edited(bare, [&](core::test::VoiceFields& f) { f.gender = gender; });
    EXPECT_EQ(voiceLanguageLine(bare), QStringLiteral("Language detected automatically"));
    VoiceAsset french = core::test::edited(
        bare, [&](core::test::VoiceFields& f) { f.primaryLanguage = QStringLiteral("fr"); });
    // An exact match, so that a blank gender cannot leave a separator behind, as in "French • ".
    EXPECT_EQ(voiceLanguageLine(french), QStringLiteral("French"));
    EXPECT_TRUE(compactVoiceSubtitle(french).endsWith(QStringLiteral("French")))
        << compactVoiceSubtitle(french).toStdString();
  }

  // A preset names its compatible models by id, joined by ", ".
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.designText = QStringLiteral("A warm narrator"); });
  EXPECT_EQ(voiceDetailText(voice), QStringLiteral("A warm narrator"));
  // The voice keeps its design text from the step above, so this edit checks precedence: with both
  // texts present, the sample text is shown.
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.sampleText = QStringLiteral("Hello there"); });
  EXPECT_EQ(voiceDetailText(voice), QStringLiteral("Hello there"));
  EXPECT_EQ(voiceDetailText(presetVoice(QStringLiteral("p"),
                                        {QStringLiteral("kokoro"), QStringLiteral("b")}, "x")),
            QStringLiteral("Works with kokoro, b"));

  // Blank and missing are treated alike. The Chinese summary holds only blanks, so zh-Hans falls
  // back to the general summary, which is trimmed from " Calm " to "Calm".
  voice = core::test::edited(voice, [&](core::test::VoiceFields& f) {
    f.summary = QStringLiteral(" Calm ");
    f.summaryZh = QStringLiteral("  ");
  });
  EXPECT_EQ(localizedVoiceSummary(voice, QStringLiteral("zh-Hans")), QStringLiteral("Calm"));
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.summaryZh = QStringLiteral("平静"); });
  EXPECT_EQ(localizedVoiceSummary(voice, QStringLiteral("zh-Hans")), QStringLiteral("平静"));
  // With both summaries filled in, the language argument decides. The Chinese text must not show
  // for en merely because it is there.
  EXPECT_EQ(localizedVoiceSummary(voice, QStringLiteral("en")), QStringLiteral("Calm"));
}

// The count never drops to zero in these cases: even width 0 gives 1, so a layout can divide by
// it. The step to two columns lies exactly between 651 and 652. Width 1316 is 664 further on, room
// for two more columns of 332 each, which makes 4.
TEST(VoiceCardRules, PageGridColumns) {
  EXPECT_EQ(pageGridColumnCount(0), 1);
  EXPECT_EQ(pageGridColumnCount(319), 1);
  EXPECT_EQ(pageGridColumnCount(652), 2);
  EXPECT_EQ(pageGridColumnCount(651), 1);
  EXPECT_EQ(pageGridColumnCount(1316), 4);
}

TEST(VoiceCardRules, EditSheetFieldsShowWhatIsSaved) {
  EXPECT_EQ(editGenderFieldText(QString()), QStringLiteral("Select"));
  EXPECT_EQ(editGenderFieldText(QStringLiteral("Female")), QStringLiteral("Female"));
  // Only the exact value is female; every other one is titled male.
  for (const char* other : {"female", "Neutral", "robotic", "Male"}) {
    EXPECT_EQ(editGenderFieldText(QString::fromLatin1(other)), QStringLiteral("Male")) << other;
  }
  const QList<EditLanguageOption> options = editLanguageOptions();
  // options.first() is called below, and calling it on an empty list is invalid, so the test has
  // to stop here if there are no options.
  ASSERT_FALSE(options.isEmpty());
  const QString english = voiceLanguageFlag(QStringLiteral("English")) + QStringLiteral(" English");
  // An empty name and a name that is not in the options both show English with its flag, so the
  // field is not left blank for a stored value it does not know.
  EXPECT_EQ(editLanguageFieldText(QString(), options), english);
  EXPECT_EQ(editLanguageFieldText(QStringLiteral("Elvish"), options), english);
  EXPECT_TRUE(
      editLanguageFieldText(options.first().name, options).startsWith(options.first().flag));
  // A toggle removes the tag if it is in the list and otherwise appends it at the end; the other
  // tags keep their place. The order matters here because QList equality compares element by
  // element.
  EXPECT_EQ(
      toggledStyleTag({QStringLiteral("Warm"), QStringLiteral("Calm")}, QStringLiteral("Warm")),
      QList<QString>{QStringLiteral("Calm")});
  EXPECT_EQ(toggledStyleTag({QStringLiteral("Calm")}, QStringLiteral("Warm")),
            (QList<QString>{QStringLiteral("Calm"), QStringLiteral("Warm")}));
}

TEST(VoiceCardRules, SidebarLines) {
  // The reference text is blank and so is passed over, and the preview text is used after
  // trimming: " Preview " shows as "Preview". The blank gender must add nothing to the language
  // line.
  VoiceAsset voice =
      core::test::edited(managedVoice(QStringLiteral("v")), [&](core::test::VoiceFields& f) {
        f.referenceText = QStringLiteral("   ");
        f.previewText = QStringLiteral(" Preview ");
        f.gender = QStringLiteral("  ");
      });
  EXPECT_EQ(sidebarDescription(voice), QStringLiteral("Preview"));
  EXPECT_EQ(sidebarLanguageLine(voice), QStringLiteral("Automatic"));
  voice = core::test::edited(voice, [&](core::test::VoiceFields& f) { f.previewText.reset(); });
  // With no text left to show, the result is an absent value, not an empty string, so a caller can
  // tell that there is no description to lay out.
  EXPECT_FALSE(sidebarDescription(voice).has_value());
}

TEST(VoiceCardRules, FactoryStudioNeedsExactlyOne) {
  // Only the exact text "1" switches the studio on. "01" is in the list because reading the value
  // as a number would accept it.
  for (const char* value : {"true", "yes", "01", ""}) {
    qputenv("ONDARA_DEV_TOOLS", value);
    EXPECT_FALSE(factoryVoiceStudioEnabled()) << value;
  }
  // The answer changes within one process, so the variable has to be read on each call. A result
  // kept from the loop above would still be false here.
  qputenv("ONDARA_DEV_TOOLS", "1");
  EXPECT_TRUE(factoryVoiceStudioEnabled());
  // qputenv changes the environment of the whole process, so the variable is removed again before
  // later tests run. This also covers the unset case, which counts as off.
  qunsetenv("ONDARA_DEV_TOOLS");
  EXPECT_FALSE(factoryVoiceStudioEnabled());
}

// Takes the list by value and moves it in, so callers can pass a braced list. Every other member
// of the state keeps its default, which lets a test change one field and know that nothing else
// differs.
core::SidecarDisplayState stateWith(QList<VoiceAsset> voices) {
  core::SidecarDisplayState state;
  state.voiceAssets = std::move(voices);
  return state;
}

TEST(VoiceLibrarySignature, FollowsOrderTextsAndSelections) {
  const VoiceAsset a = managedVoice(QStringLiteral("a"));
  const VoiceAsset b = managedVoice(QStringLiteral("b"));
  const VoiceLibraryPageSetting page;
  const VoiceLibraryFilters filters;
  // Page setting and filters are fixed here, so a difference between two results can come only
  // from the state. The checks that vary the page or the filters call the function directly.
  const auto signature = [&](const core::SidecarDisplayState& state) {
    return voiceLibraryRenderStateSignature(page, filters, state);
  };
  const core::SidecarDisplayState ab = stateWith({a, b});
  // Two states built separately from the same voices must agree. The signature therefore has to
  // come from the content; one built on addresses would change at every rebuild and the cache
  // would never hit.
  EXPECT_EQ(signature(ab), signature(stateWith({a, b})));
  EXPECT_NE(signature(ab), signature(stateWith({b, a})));
  // The card texts count too.
  for (std::optional<QString> core::test::VoiceFields::*field :
       {&core::test::VoiceFields::summary, &core::test::VoiceFields::summaryZh,
        &core::test::VoiceFields::previewText, &core::test::VoiceFields::designText,
        &core::test::VoiceFields::sampleText}) {
    // The pointer to member picks one field per round, and each round starts from the unchanged a.
    // A field left out of the signature fails on its own and is not hidden by a change in another.
    const VoiceAsset changed = core::test::edited(
        a, [&](core::test::VoiceFields& f) { f.*field = QStringLiteral("new text"); });
    EXPECT_NE(signature(ab), signature(stateWith({changed, b})));
  }
  // Where one text ends and the next begins counts, also across word boundaries.
  for (const auto& [first, second] : {std::pair{QStringLiteral("ab"), QStringLiteral("c")},
                                      std::pair{QStringLiteral("abcd"), QStringLiteral("efgh")}}) {
    // Both voices hold the same characters when the two fields are joined: "ab" and "c" against
    // "a" and "bc". A signature that only runs the texts together would see "abc" twice and miss
    // the edit. The second pair does the same with "abcd" and "efgh" against "abc" and "defgh".
    VoiceAsset left = core::test::edited(a, [&](core::test::VoiceFields& f) {
      f.referenceText = first;
      f.gender = second;
    });
    VoiceAsset right = core::test::edited(a, [&](core::test::VoiceFields& f) {
      f.referenceText = first.left(first.size() - 1);
      f.gender = first.right(1) + second;
    });
    EXPECT_NE(signature(stateWith({left, b})), signature(stateWith({right, b})))
        << first.toStdString();
  }
  core::SidecarDisplayState emptyLanguage = ab;
  // An empty language means the same as the default state, so it must not force a new render
  // state.
  emptyLanguage.speechLanguage = QString();
  EXPECT_EQ(signature(ab), signature(emptyLanguage));
  core::SidecarDisplayState selected = ab;
  // The voices are the same, but the selected card looks different, so the selection has to count.
  // Otherwise a cached state would go on showing the old mark.
  selected.selectedVoiceSwapVoiceAssetID = QStringLiteral("a");
  EXPECT_NE(signature(ab), signature(selected));
  VoiceLibraryFilters searched;
  searched.searchText = QStringLiteral("a");
  EXPECT_NE(signature(ab), voiceLibraryRenderStateSignature(page, searched, ab));
  VoiceLibraryPageSetting overlay;
  overlay.embeddedInOverlay = true;
  EXPECT_NE(signature(ab), voiceLibraryRenderStateSignature(overlay, filters, ab));
}

TEST(VoiceLibraryRenderCache, StoresOnlyANewSignature) {
  VoiceLibraryRenderCache cache;
  EXPECT_TRUE(cache.isEmpty());
  VoiceLibraryRenderState first;
  // The flag serves as a marker: it is the one thing that tells first from second when the cache
  // is read back.
  first.hasActiveFilters = true;
  cache.store(first, 1);
  // lookup returns a pointer, null for a signature the cache does not hold. The test stops here on
  // null because the pointer is dereferenced below.
  ASSERT_NE(cache.lookup(1), nullptr);
  EXPECT_EQ(cache.lookup(2), nullptr);
  VoiceLibraryRenderState second;
  cache.store(second, 1);
  EXPECT_TRUE(cache.lookup(1)->hasActiveFilters);  // same signature: kept
  // replace overwrites where store keeps the old entry. It is the call to use when the content
  // must change although the signature did not.
  cache.replace(second, 1);
  EXPECT_FALSE(cache.lookup(1)->hasActiveFilters);
}

// The result holds a pointer to state, and its callbacks capture state by reference. The state
// must therefore outlive the sources, so callers keep it in a named local and do not pass a
// temporary.
VoiceLibrarySources sourcesFor(const core::SidecarDisplayState& state) {
  VoiceLibrarySources sources;
  sources.state = &state;
  sources.speechBrowseAllVoiceAssets = [&state](const core::TTSModelOption&) {
    return state.voiceAssets;
  };
  sources.speechScriptVoiceAssetOptions = [&state] { return state.voiceAssets; };
  sources.voiceSwapAvailableVoiceAssets = [&state] {
    QList<VoiceAsset> targets;
    for (const VoiceAsset& v : state.voiceAssets) {
      // Presets are left out of the swap targets, in line with canUseVoice, which refuses them for
      // voiceSwap.
      if (v.sourceType() != VoiceSourceType::preset) targets.push_back(v);
    }
    return targets;
  };
  return sources;
}

TEST(VoiceLibraryRenderState, PageAndOverlay) {
  const core::SidecarDisplayState state =
      stateWith({presetVoice(QStringLiteral("p1"), {QStringLiteral("kokoro")}, "af"),
                 managedVoice(QStringLiteral("c1"))});
  const VoiceLibrarySources sources = sourcesFor(state);
  VoiceLibraryPageSetting page;
  const VoiceLibraryRenderState pageState =
      buildVoiceLibraryRenderState(page, VoiceLibraryFilters{}, sources);
  EXPECT_EQ(pageState.visibleVoices.size(), 2);
  EXPECT_FALSE(pageState.overlayEmptyStatePresentation.has_value());
  EXPECT_EQ(pageState.availableSourceFilters.first(), QStringLiteral("All"));

  VoiceLibraryFilters noMatch;
  noMatch.searchText = QStringLiteral("zzz");
  // Nothing matches "zzz", yet there is still no presentation: it belongs to the overlay, and the
  // page gets its empty panel without one.
  EXPECT_FALSE(buildVoiceLibraryRenderState(page, noMatch, sources)
                   .overlayEmptyStatePresentation.has_value());

  VoiceLibraryPageSetting swap;
  swap.embeddedInOverlay = true;
  swap.overlaySelectionContext = VoiceLibrarySelectionContext::voiceSwap;
  const VoiceLibraryRenderState swapState =
      buildVoiceLibraryRenderState(swap, VoiceLibraryFilters{}, sources);
  // The overlay takes its voices from the list of its own context. Of the two voices in the state,
  // the preset p1 is no swap target, so c1 alone remains.
  ASSERT_EQ(swapState.visibleVoices.size(), 1);
  EXPECT_EQ(swapState.visibleVoices.first().id(), QStringLiteral("c1"));
  const core::SidecarDisplayState none = stateWith({});
  const VoiceLibraryRenderState empty =
      buildVoiceLibraryRenderState(swap, VoiceLibraryFilters{}, sourcesFor(none));
  // The optional is dereferenced on the next line, which is undefined when it is empty, hence
  // ASSERT and not EXPECT.
  ASSERT_TRUE(empty.overlayEmptyStatePresentation.has_value());
  EXPECT_TRUE(empty.overlayEmptyStatePresentation->suggestsVoiceClone);
}

TEST(VoiceLibraryRenderState, OverlayEmptyStateNamesALanguageWithoutATextByItsName) {
  const core::SidecarDisplayState none = stateWith({});
  VoiceLibrarySources sources = sourcesFor(none);
  VoiceLibraryPageSetting speech;
  speech.embeddedInOverlay = true;
  speech.overlaySelectionContext = VoiceLibrarySelectionContext::speech;
  // The issue names no language of its own: the resolved one is shown.
  core::SpeechVoiceAvailabilityIssue issue;
  issue.kind = core::SpeechVoiceAvailabilityIssue::Kind::noVoicesForCurrentLanguage;
  sources.speechVoiceAvailabilityIssue = issue;
  const struct {
    const char* language;
    QString shown;
  } cases[] = {
      {"vi", core::LanguageMetadata::displayName(QStringLiteral("vi"))},
      {"en", localizedString(QStringLiteral("voices.language.english"))},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.language);
    // The language arrives as a code, not a name. For "vi" the expected word comes from the
    // language metadata, for "en" from the text table, so both ways to a readable name are
    // covered.
    sources.resolvedLanguage = QString::fromLatin1(row.language);
    const VoiceLibraryRenderState empty =
        buildVoiceLibraryRenderState(speech, VoiceLibraryFilters{}, sources);
    ASSERT_TRUE(empty.overlayEmptyStatePresentation.has_value());
    // Title and message are joined because the test does not fix which of them names the language;
    // it only requires that the name shows and that no raw key does.
    const QString words =
        empty.overlayEmptyStatePresentation->title + u' ' + empty.overlayEmptyStatePresentation->message;
    EXPECT_FALSE(words.contains(QStringLiteral("voices.language."))) << words.toStdString();
    EXPECT_TRUE(words.contains(row.shown)) << words.toStdString();
  }
}

TEST(VoiceLibraryEmptyState, TableOfPanels) {
  using C = VoiceLibrarySelectionContext;
  // The three flags are positional and suggest design, clone and setup, in that order. Here the
  // first two are set, which gives the design and clone buttons.
  core::OverlayEmptyStatePresentation both{QStringLiteral("T"), QStringLiteral("M"), true, true,
                                           false};
  core::OverlayEmptyStatePresentation cloneOnly{QStringLiteral("T"), QStringLiteral("M"), false,
                                                true, true};
  // Design is suggested, yet no button is expected: the design button appears only together with
  // clone.
  core::OverlayEmptyStatePresentation designOnly{QStringLiteral("T"), QStringLiteral("M"), true,
                                                 false, false};
  const struct {
    const char* name;
    bool overlay;
    bool filters;
    std::optional<core::OverlayEmptyStatePresentation> presentation;
    C context;
    QString title;
    // The bool beside a button depends on where the button stands, not on which one it is: clone
    // has true after design and false when it comes first. Order and bool are both part of the
    // comparison.
    QList<EmptyStateButtonSpec> buttons;
  } cases[] = {
      {"page, empty",
       false,
       false,
       std::nullopt,
       C::speech,
       QStringLiteral("No Voices Yet"),
       {{EmptyStateButton::newVoice, false}}},
      {"page, filtered",
       false,
       true,
       std::nullopt,
       C::speech,
       QStringLiteral("No Matching Voices"),
       {{EmptyStateButton::clearFilters, true}}},
      {"overlay, design and clone",
       true,
       false,
       both,
       C::speech,
       QStringLiteral("T"),
       {{EmptyStateButton::design, false}, {EmptyStateButton::clone, true}}},
      {"overlay, clone and setup",
       true,
       false,
       cloneOnly,
       C::voiceSwap,
       QStringLiteral("T"),
       {{EmptyStateButton::clone, false}, {EmptyStateButton::downloadOrInstall, true}}},
      {"overlay, design alone adds nothing",
       true,
       false,
       designOnly,
       C::speech,
       QStringLiteral("T"),
       {}},
      {"overlay fallback, filtered",
       true,
       true,
       std::nullopt,
       C::speechRole,
       QStringLiteral("No Matching Voices"),
       {{EmptyStateButton::clearFilters, true}}},
      {"overlay fallback, speech",
       true,
       false,
       std::nullopt,
       C::speechRole,
       QStringLiteral("No Voices for This Setup"),
       {}},
      {"overlay fallback, conversion",
       true,
       false,
       std::nullopt,
       C::voiceSwap,
       QStringLiteral("No Designed or Cloned Voices"),
       {}},
  };
  // Where a presentation is given, its title "T" is shown. Without one, active filters are looked
  // at before the context: the speechRole row with filters says "No Matching Voices", the one
  // without says "No Voices for This Setup".
  for (const auto& c : cases) {
    const EmptyStatePanelContent content =
        emptyStatePanelContent(c.overlay, c.filters, c.presentation, c.context);
    EXPECT_EQ(content.title, c.title) << c.name;
    EXPECT_EQ(content.buttons, c.buttons) << c.name;
  }
}

// All five counts differ, so the number in a subtitle shows which source it was taken from. Keep
// them distinct when changing them, or a header that reads the wrong source could still pass.
VoiceLibraryOverlayHeaderSources headerSources() {
  VoiceLibraryOverlayHeaderSources sources;
  sources.voiceAssetsTotal = 7;
  sources.designedVoiceCount = 2;
  sources.voiceSwapTargetCount = [] { return 3; };
  sources.speechBrowseAllCount = [] { return 5; };
  sources.speechScriptOptionsCount = [] { return 4; };
  return sources;
}

TEST(VoiceLibraryOverlayHeader, FiveContexts) {
  VoiceLibraryOverlayHeaderSources sources = headerSources();
  EXPECT_EQ(voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::library, sources).subtitle,
            QStringLiteral("7 voices available"));
  const auto swap = voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::voiceSwap, sources);
  EXPECT_EQ(swap.titleKey, QStringLiteral("voices.overlay.target_library"));
  EXPECT_EQ(swap.subtitle, QStringLiteral("3 voices ready for conversion"));
  EXPECT_EQ(swap.loggedContext, QStringLiteral("voiceSwap"));
  EXPECT_EQ(
      voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::voiceDesign, sources).subtitle,
      QStringLiteral("2 designed voices available"));
  // Speech without a model: the library count and the plain title.
  const auto speech = voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speech, sources);
  EXPECT_EQ(speech.titleKey, QStringLiteral("voices.overlay.title"));
  EXPECT_EQ(speech.subtitle, QStringLiteral("7 voices available"));
  // The browse callback would return 5, but without a selected model it does not count: the
  // subtitle shows the total of 7 and this field stays 0.
  EXPECT_EQ(speech.speechContextVoiceCount, 0);
  // Script roles without a model or language: the count alone.
  EXPECT_EQ(voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speechRole, sources).subtitle,
            QStringLiteral("4 voices available"));

  sources.selectedModelDisplayName = QStringLiteral("Qwen3 TTS");
  sources.selectedModelSupportsManagedVoices = true;
  // With a model chosen, the count switches from the total of 7 to the browse count of 5. The
  // accent title needs a model that supports managed voices and, as the later check shows, no
  // resolved language.
  const auto withModel = voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speech, sources);
  EXPECT_EQ(withModel.titleKey, QStringLiteral("voices.overlay.accent_library"));
  EXPECT_EQ(withModel.subtitle, QStringLiteral("5 voices available. For Qwen3 TTS"));
  {
    // Each count is the number, a blank and its key's text; the speech form adds ". ", the
    // context's text, a blank and the name, in every language.
    const test::StoredLanguage japanese(AppLanguage::japanese);
    EXPECT_EQ(voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speech, sources).subtitle,
              QString::fromUtf8("5 件の利用可能なボイス. 対象： Qwen3 TTS"));
    EXPECT_EQ(
        voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::voiceSwap, sources).subtitle,
        QString::fromUtf8("3 件の変換用ボイス"));
  }
  // The inner block has ended and japanese with it, so English texts are expected again. Setting
  // the language turns the speech title back to the plain one and gives the script role subtitle
  // its third part, where the code "en" shows as English.
  sources.resolvedLanguage = QStringLiteral("en");
  EXPECT_EQ(voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speech, sources).titleKey,
            QStringLiteral("voices.overlay.title"));
  EXPECT_EQ(voiceLibraryOverlayHeader(core::VoiceLibraryEntryContext::speechRole, sources).subtitle,
            QStringLiteral("4 voices available · Qwen3 TTS · English"));
  EXPECT_EQ(overlaySourceFilter(core::VoiceLibraryEntryContext::voiceDesign),
            VoiceSourceType::designed);
  // The library entry has no selection of its own and is treated as speech, while speechRole keeps
  // its own context.
  EXPECT_EQ(overlaySelectionContext(core::VoiceLibraryEntryContext::library),
            VoiceLibrarySelectionContext::speech);
  EXPECT_EQ(overlaySelectionContext(core::VoiceLibraryEntryContext::speechRole),
            VoiceLibrarySelectionContext::speechRole);
}

}  // namespace
}  // namespace ondara::app
