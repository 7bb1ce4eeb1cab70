/*
 * Filters, sorts and describes the voices of the voice library, and stores the favourite voice IDs
 * in the user settings. For a full result, each source voice is first analysed into derived facts,
 * then tested against the filters, and the survivors are sorted. The menus come from the same
 * analysed list. Analysed entries point back into the query's `sourceVoices`, so that list must
 * not change while they are in use. The overlay's static functions work before a query exists:
 * they resolve the source voices and order the languages around the selected model.
 */
#include "core/viewmodel/voice_library/voice_library_query.hpp"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <utility>

#include "core/lang/language_metadata.hpp"
#include "core/settings/settings.hpp"
#include "core/support/internet_date.hpp"
#include "core/text/locale_search.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::core {
namespace {

// Serves both as the first menu entry and as the filter value that means no restriction, so the
// menus and the comparisons in `isVisible` and `hasActiveFilters` must share it.
const QString kAll = QStringLiteral("All");

template <class E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return QString::fromLatin1(name);
  }
  // A value without a row in the table gives a null string.
  return {};
}

template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, const char*>, N>& table,
                         const QString& text) {
  for (const auto& [value, name] : table) {
    // The match is exact and case-sensitive: "recent" is found, "Recent" gives no value.
    if (text == QLatin1String(name)) return value;
  }
  return std::nullopt;
}

// One table serves both directions, so a name written by `rawValue` is read back as the same
// option. The stated size must equal the number of rows: a larger one would still compile and
// leave a row whose name is a null pointer.
constexpr std::array<std::pair<VoiceLibrarySortOption, const char*>, 3> kSortOptions{{
    {VoiceLibrarySortOption::recommended, "recommended"},
    {VoiceLibrarySortOption::alphabetical, "alphabetical"},
    {VoiceLibrarySortOption::recent, "recent"},
}};
constexpr std::array<std::pair<VoiceLibrarySelectionContext, const char*>, 3> kSelectionContexts{{
    {VoiceLibrarySelectionContext::speech, "speech"},
    {VoiceLibrarySelectionContext::speechRole, "speechRole"},
    {VoiceLibrarySelectionContext::voiceSwap, "voiceSwap"},
}};
constexpr std::array<std::pair<VoiceLibraryEntryContext, const char*>, 5> kEntryContexts{{
    {VoiceLibraryEntryContext::library, "library"},
    {VoiceLibraryEntryContext::speech, "speech"},
    {VoiceLibraryEntryContext::speechRole, "speechRole"},
    {VoiceLibraryEntryContext::voiceSwap, "voiceSwap"},
    {VoiceLibraryEntryContext::voiceDesign, "voiceDesign"},
}};

// What a voice's languages and style tags give; these depend on nothing else of the voice.
struct LanguageAndTags {
  std::optional<QString> displayLanguage;
  QList<QString> styleTags;
};

// The primary language, the languages and the style tags, unambiguously as one list.
QList<QString> languageAndTagsKey(const VoiceAsset& voice) {
  QList<QString> key;
  key.reserve(2 + voice.languages().size() + voice.styleTags().size());
  // The "+" tells an empty language from a missing one. A null and an empty `QString` compare
  // equal, so without the prefix both would give the same key.
  key.append(voice.primaryLanguage() ? QLatin1Char('+') + *voice.primaryLanguage() : QString());
  // The count marks where the languages end and the tags begin. Languages "en" with tag "warm"
  // give "1", "en", "warm"; languages "en" and "warm" without tags give "2", "en", "warm".
  key.append(QString::number(voice.languages().size()));
  key += voice.languages();
  key += voice.styleTags();
  return key;
}

struct AnalyzedVoice {
  // Borrowed from the query's `sourceVoices`, not owned.
  const VoiceAsset* voice = nullptr;
  QString sourceTitle;
  std::optional<QString> displayLanguage;
  QList<QString> styleTags;  // shared with the other voices of the same combination
  bool isSelected = false;
  bool isSelectable = false;
  bool isRecommended = false;
  // Empty when the voice has no creation date and also when its date can't be parsed; both sort as
  // undated.
  std::optional<qint64> createdAtMSecs;
  bool isUserVoice = false;
};

// The voices with their derived facts; the language and tag facts are worked out once per
// distinct combination (a library repeats a few across many voices).
QList<AnalyzedVoice> analyzed(const VoiceLibraryQuery& query) {
  QHash<QList<QString>, LanguageAndTags> described;
  QList<AnalyzedVoice> voices;
  voices.reserve(query.sourceVoices.size());
  for (const VoiceAsset& voice : query.sourceVoices) {
    AnalyzedVoice entry;
    entry.voice = &voice;
    entry.sourceTitle = VoiceLibraryVoiceSourceTitle::title(voice.sourceType());
    const QList<QString> key = languageAndTagsKey(voice);
    // On a miss, `insert` returns an iterator to the new entry, so both paths go on with a valid
    // `found`. It is read before the next round's insert, which may rehash the table and
    // invalidate it.
    auto found = described.constFind(key);
    if (found == described.cend()) {
      found = described.insert(
          key, {VoiceMetadata::displayLanguage(voice), VoiceMetadata::effectiveStyleTags(voice)});
    }
    entry.displayLanguage = found->displayLanguage;
    entry.styleTags = found->styleTags;
    // These three are asked for each voice, as they can differ between voices that share languages
    // and tags.
    entry.isSelected = query.isSelected(voice);
    entry.isSelectable = query.isSelectable(voice);
    entry.isRecommended = query.isRecommended(voice);
    if (voice.createdAt()) {
      if (const auto date = parseInternetDateTime(*voice.createdAt())) {
        entry.createdAtMSecs = date->toMSecsSinceEpoch();
      }
    }
    // Everything but a preset counts, so factory voices are in this group along with designed and
    // cloned ones.
    entry.isUserVoice = voice.sourceType() != VoiceSourceType::preset;
    voices.append(std::move(entry));
  }
  return voices;
}

// The filters combine with "and": a voice is visible only if it passes each one that is set.
bool isVisible(const VoiceLibraryQuery& query, const AnalyzedVoice& entry,
               const text::LocaleTextSearch& search) {
  const VoiceAsset& voice = *entry.voice;
  if (query.overlaySourceFilter && *query.overlaySourceFilter != voice.sourceType()) return false;
  // The search looks at the display name alone; tags, language and source title aren't searched.
  if (!search.foundIn(voice.displayName())) return false;
  if (query.favoritesOnly && !query.favoriteVoiceIDs.contains(voice.id())) return false;
  if (query.selectedSourceFilter != kAll && query.selectedSourceFilter != entry.sourceTitle) {
    return false;
  }
  // A voice without a display language drops out as soon as a language is chosen. The comparison
  // goes through `LanguageMetadata::matches` instead of plain string equality.
  if (query.selectedLanguageFilter != kAll &&
      !(entry.displayLanguage &&
        LanguageMetadata::matches(*entry.displayLanguage, query.selectedLanguageFilter))) {
    return false;
  }
  if (query.selectedGenderFilter != kAll && voice.gender() != query.selectedGenderFilter) {
    return false;
  }
  if (query.selectedStyleTagFilter != kAll &&
      !entry.styleTags.contains(query.selectedStyleTagFilter)) {
    return false;
  }
  return true;
}

// -1, 0 or 1 as `a` goes before, ties with or goes after `b` on a flag that puts true first.
int trueFirst(bool a, bool b) { return a == b ? 0 : (a ? -1 : 1); }

// Dated before undated, newer first; 0 when both are undated or equally dated.
int newerFirst(const std::optional<qint64>& a, const std::optional<qint64>& b) {
  if (a && b) return *a == *b ? 0 : (*a > *b ? -1 : 1);
  return trueFirst(a.has_value(), b.has_value());
}

void sortVisible(QList<const AnalyzedVoice*>& voices, const VoiceLibraryQuery& query) {
  const auto byName = detail::localizedCaseInsensitiveOrder();
  // Builds a three-way result from a "less than" test by asking in both directions; 0 means that
  // neither name goes before the other.
  const auto nameOrder = [&byName](const AnalyzedVoice* a, const AnalyzedVoice* b) {
    if (byName(a->voice->displayName(), b->voice->displayName())) return -1;
    if (byName(b->voice->displayName(), a->voice->displayName())) return 1;
    return 0;
  };
  const bool recent = query.sortOption == VoiceLibrarySortOption::recent;
  // Holds whichever comparison is chosen below. The lambdas capture `nameOrder` and `recent` by
  // reference, which is sound because the sort runs before this function returns.
  std::function<int(const AnalyzedVoice*, const AnalyzedVoice*)> compare;
  if (query.embeddedInOverlay) {
    // Each key matters only when the ones before it tie. The selected voice leads even if it is a
    // preset; after it, a cloned voice that can't be selected still goes before a preset that can.
    // Dates count only for the recent order, and names settle what remains.
    compare = [&](const AnalyzedVoice* a, const AnalyzedVoice* b) {
      if (int c = trueFirst(a->isSelected, b->isSelected)) return c;
      if (int c = trueFirst(a->isUserVoice, b->isUserVoice)) return c;
      if (int c = trueFirst(a->isSelectable, b->isSelectable)) return c;
      if (recent) {
        if (int c = newerFirst(a->createdAtMSecs, b->createdAtMSecs)) return c;
      }
      return nameOrder(a, b);
    };
  } else if (recent) {
    compare = [&](const AnalyzedVoice* a, const AnalyzedVoice* b) {
      // Names decide only between two undated voices. Created at 1000, 2000 and undated, three
      // voices come out as 2000, 1000, undated. Two with the same date tie here and keep their
      // source order, while the overlay's comparison goes on to their names.
      if (a->createdAtMSecs || b->createdAtMSecs)
        return newerFirst(a->createdAtMSecs, b->createdAtMSecs);
      return nameOrder(a, b);
    };
  } else if (query.sortOption == VoiceLibrarySortOption::recommended) {
    compare = [&](const AnalyzedVoice* a, const AnalyzedVoice* b) {
      if (int c = trueFirst(a->isRecommended, b->isRecommended)) return c;
      return nameOrder(a, b);
    };
  } else {
    compare = nameOrder;
  }
  // Stable, so voices that compare equal keep the order of `sourceVoices` and the list doesn't
  // shuffle from one query to the next.
  std::stable_sort(
      voices.begin(), voices.end(),
      [&compare](const AnalyzedVoice* a, const AnalyzedVoice* b) { return compare(a, b) < 0; });
}

QList<QString> allThen(const QSet<QString>& distinct) {
  QList<QString> values(distinct.begin(), distinct.end());
  // Sets have no fixed order, so the values are sorted by code point, independent of the locale.
  // "All" is added afterwards, which keeps it in front of values that would sort before it. An
  // empty set gives just "All".
  std::sort(values.begin(), values.end(), text::codePointLess);
  values.prepend(kAll);
  return values;
}

QList<QString> genderOptions(const QList<AnalyzedVoice>& voices) {
  QSet<QString> values;
  for (const AnalyzedVoice& entry : voices) {
    if (!entry.voice->gender()) continue;
    const QString gender = text::trimmedWhitespaceAndNewlines(*entry.voice->gender());
    if (!gender.isEmpty()) values.insert(gender);
  }
  return allThen(values);
}

QList<QString> styleTagOptions(const QList<AnalyzedVoice>& voices) {
  QSet<QString> values;
  for (const AnalyzedVoice& entry : voices) {
    // Reads the effective tags worked out by `analyzed`, not the voice's own `styleTags()`.
    for (const QString& tag : entry.styleTags) {
      const QString value = text::trimmedWhitespaceAndNewlines(tag);
      if (!value.isEmpty()) values.insert(value);
    }
  }
  return allThen(values);
}

QList<QString> languageOptions(const QList<AnalyzedVoice>& voices) {
  QSet<QString> values;
  for (const AnalyzedVoice& entry : voices) {
    if (entry.displayLanguage && !entry.displayLanguage->isEmpty()) {
      values.insert(*entry.displayLanguage);
    }
  }
  return allThen(values);
}

// False for an empty list. The overlay's language menu uses this both to find a language and to
// keep duplicates out.
bool anyMatches(const QList<QString>& languages, const QString& language) {
  return std::any_of(languages.begin(), languages.end(), [&language](const QString& candidate) {
    return LanguageMetadata::matches(candidate, language);
  });
}

}  // namespace

QString rawValue(VoiceLibrarySortOption option) { return rawOf(kSortOptions, option); }
QString rawValue(VoiceLibrarySelectionContext context) {
  return rawOf(kSelectionContexts, context);
}
QString rawValue(VoiceLibraryEntryContext context) { return rawOf(kEntryContexts, context); }

std::optional<VoiceLibrarySortOption> voiceLibrarySortOptionFromRaw(const QString& text) {
  return fromRaw(kSortOptions, text);
}
std::optional<VoiceLibrarySelectionContext> voiceLibrarySelectionContextFromRaw(
    const QString& text) {
  return fromRaw(kSelectionContexts, text);
}
std::optional<VoiceLibraryEntryContext> voiceLibraryEntryContextFromRaw(const QString& text) {
  return fromRaw(kEntryContexts, text);
}

QString titleKey(VoiceLibrarySortOption option) {
  // The raw name is part of the key, as in "voices.sort.recent", so renaming an option in the
  // table also changes the text key looked up for it.
  return QStringLiteral("voices.sort.") + rawValue(option);
}

const QList<VoiceLibrarySortOption>& allVoiceLibrarySortOptions() {
  static const QList<VoiceLibrarySortOption> options{VoiceLibrarySortOption::recommended,
                                                     VoiceLibrarySortOption::alphabetical,
                                                     VoiceLibrarySortOption::recent};
  return options;
}

// These titles are also filter values: `isVisible` compares them with the chosen source filter,
// and `sourceFilters` spells out the same words. A title changed in one place alone leaves a menu
// entry that matches no voice.
QString VoiceLibraryVoiceSourceTitle::title(VoiceSourceType type) {
  switch (type) {
    case VoiceSourceType::preset:
      return QStringLiteral("Model Voices");
    case VoiceSourceType::factory:
      return QStringLiteral("Ondara Voices");
    case VoiceSourceType::designed:
      return QStringLiteral("Designed");
    case VoiceSourceType::cloned:
      return QStringLiteral("Cloned");
  }
  return {};
}

VoiceLibraryPreferences& VoiceLibraryPreferences::standard() {
  // Created on the first call and shared from then on; the language guarantees that this happens
  // once, even with several threads calling.
  static VoiceLibraryPreferences preferences(UserDefaults::standard());
  return preferences;
}

QSet<QString> VoiceLibraryPreferences::favoriteVoiceIDs() const {
  return decodeFavoriteVoiceIDs(
      userDefaults_->value(QString::fromLatin1(OndaraSettingKeys::voiceLibraryFavoriteVoiceIDs))
          .toString());
}

void VoiceLibraryPreferences::setFavoriteVoiceIDs(const QSet<QString>& ids) const {
  const QString key = QString::fromLatin1(OndaraSettingKeys::voiceLibraryFavoriteVoiceIDs);
  const QString encoded = encodeFavoriteVoiceIDs(ids);
  // With nothing to keep, the key is removed instead of storing an empty text. This also covers a
  // set whose IDs are all blank, as the encoder drops those.
  if (encoded.isEmpty()) {
    userDefaults_->remove(key);
  } else {
    userDefaults_->setValue(key, encoded);
  }
}

QSet<QString> VoiceLibraryPreferences::toggleFavoriteVoiceID(const QString& id) const {
  QSet<QString> ids = favoriteVoiceIDs();
  // `remove` tells whether the ID was there, so one call both tests and removes. From {a, b},
  // toggling b leaves {a}, while toggling c finds nothing to remove and gives {a, b, c}.
  if (!ids.remove(id)) ids.insert(id);
  setFavoriteVoiceIDs(ids);
  return ids;
}

// Accepts untidy text: blank lines are skipped, blanks around an ID are trimmed and repeats
// collapse. Lines "b", "", " a " and "b" give {a, b}.
QSet<QString> VoiceLibraryPreferences::decodeFavoriteVoiceIDs(const QString& text) {
  QSet<QString> ids;
  for (const QString& piece : text::splitOnLineBreaks(text)) {
    const QString id = text::trimmedWhitespaceAndNewlines(piece);
    if (!id.isEmpty()) ids.insert(id);
  }
  return ids;
}

// Writes one ID per line, the form `decodeFavoriteVoiceIDs` reads. An ID must not contain a line
// break itself, or it would come back as two.
QString VoiceLibraryPreferences::encodeFavoriteVoiceIDs(const QSet<QString>& ids) {
  QList<QString> kept;
  for (const QString& id : ids) {
    const QString value = text::trimmedWhitespaceAndNewlines(id);
    if (!value.isEmpty()) kept.append(value);
  }
  // Trimming can make two IDs equal, such as "a" and "a ". `std::unique` drops only neighbouring
  // repeats, so the sort has to come first; it also makes the stored text the same for the same
  // set.
  std::sort(kept.begin(), kept.end(), text::codePointLess);
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return QStringList(kept).join(QLatin1Char('\n'));
}

const QList<QString>& VoiceLibraryQuery::sourceFilters() {
  static const QList<QString> filters{kAll, QStringLiteral("Model Voices"),
                                      QStringLiteral("Ondara Voices"), QStringLiteral("Designed"),
                                      QStringLiteral("Cloned")};
  return filters;
}

bool VoiceLibraryQuery::hasActiveFilters() const {
  // A search of blanks alone doesn't count as a filter. `overlaySourceFilter` isn't consulted
  // here, although `isVisible` applies it.
  return !text::trimmedWhitespaceAndNewlines(searchText).isEmpty() ||
         selectedSourceFilter != kAll || selectedGenderFilter != kAll ||
         selectedStyleTagFilter != kAll || selectedLanguageFilter != kAll || favoritesOnly;
}

VoiceLibraryQueryResult VoiceLibraryQuery::result() const {
  // Must outlive `visible`, which holds pointers to its entries; the list is const, so they can't
  // be moved by a later change.
  const QList<AnalyzedVoice> voices = analyzed(*this);
  const text::LocaleTextSearch search(text::trimmedWhitespaceAndNewlines(searchText));
  QList<const AnalyzedVoice*> visible;
  for (const AnalyzedVoice& entry : voices) {
    if (isVisible(*this, entry, search)) visible.append(&entry);
  }
  sortVisible(visible, *this);

  VoiceLibraryQueryResult result;
  result.visibleVoices.reserve(visible.size());
  for (const AnalyzedVoice* entry : visible) result.visibleVoices.append(*entry->voice);
  result.availableSourceFilters = sourceFilters();
  // The menus are built from all analysed voices, not just the visible ones, so choosing one
  // gender doesn't remove the others from the menu.
  result.availableGenderFilters = genderOptions(voices);
  result.availableStyleTagFilters = styleTagOptions(voices);
  result.availableLanguageFilters = languageOptions(voices);
  result.hasActiveFilters = hasActiveFilters();
  return result;
}

QList<QString> VoiceLibraryQuery::availableGenderFilters() const {
  // Analyses the whole source list again, as do the two getters below. When several menus are
  // needed, `result()` fills them from a single analysis.
  return genderOptions(analyzed(*this));
}

QList<QString> VoiceLibraryQuery::availableStyleTagFilters() const {
  return styleTagOptions(analyzed(*this));
}

QList<QString> VoiceLibraryQuery::availableLanguageFilters() const {
  return languageOptions(analyzed(*this));
}

QList<VoiceAsset> VoiceLibraryQuery::resolvedSourceVoices(
    const std::optional<TTSModelOption>& selectedModel,
    VoiceLibrarySelectionContext selectionContext,
    const std::optional<VoiceSourceType>& overlaySourceFilter, const QList<VoiceAsset>& allVoices,
    const std::function<QList<VoiceAsset>(const TTSModelOption&)>& speechBrowseAllVoiceAssets,
    const std::function<QList<VoiceAsset>()>& speechScriptVoiceAssetOptions,
    const QList<VoiceAsset>& voiceSwapAvailableVoiceAssets) {
  QList<VoiceAsset> voices;
  // Only the source that belongs to the context is consulted, so just that callback has to be set;
  // calling an empty `std::function` throws. Speech without a selected model falls back to all
  // voices.
  switch (selectionContext) {
    case VoiceLibrarySelectionContext::speech:
      voices = selectedModel ? speechBrowseAllVoiceAssets(*selectedModel) : allVoices;
      break;
    case VoiceLibrarySelectionContext::speechRole:
      voices = speechScriptVoiceAssetOptions();
      break;
    case VoiceLibrarySelectionContext::voiceSwap:
      voices = voiceSwapAvailableVoiceAssets;
      break;
  }
  // Removes the voices from the source itself, so menus built from the returned list don't offer
  // values that only the removed ones have.
  if (overlaySourceFilter) {
    voices.removeIf([&overlaySourceFilter](const VoiceAsset& v) {
      return v.sourceType() != *overlaySourceFilter;
    });
  }
  return voices;
}

QList<QString> VoiceLibraryQuery::overlayAvailableLanguageFilters(
    const QList<VoiceAsset>& sourceVoices, VoiceLibrarySelectionContext selectionContext,
    const std::optional<TTSModelOption>& selectedModel,
    const std::optional<QString>& selectedLanguage) {
  QList<QString> voiceLanguages;
  for (const VoiceAsset& voice : sourceVoices) {
    const std::optional<QString> language = VoiceMetadata::displayLanguage(voice);
    // When several voices have matching languages, the first spelling met is kept. Voices without
    // a display language add nothing.
    if (!language || language->isEmpty() || anyMatches(voiceLanguages, *language)) continue;
    voiceLanguages.append(*language);
  }
  std::sort(voiceLanguages.begin(), voiceLanguages.end(), text::codePointLess);

  QList<QString> options{kAll};
  // Voice swap ignores the model, and without a model there is no declared order to follow, so the
  // languages stay in code point order after "All".
  if (selectionContext == VoiceLibrarySelectionContext::voiceSwap || !selectedModel) {
    return options + voiceLanguages;
  }
  QList<QString> ordered;
  // The selected language comes first, but only if some voice has it; a blank selection is treated
  // like none.
  if (selectedLanguage && !text::trimmedWhitespaceAndNewlines(*selectedLanguage).isEmpty()) {
    const QString name = LanguageMetadata::displayName(*selectedLanguage);
    if (anyMatches(voiceLanguages, name)) ordered.append(name);
  }
  // Next come the languages the model declares, in its own order. With voices in English, French,
  // German and Korean, German selected, and French and English declared, the menu reads All,
  // German, French, English, Korean.
  for (const QString& declared :
       ModelLanguageCatalog::declaredLanguages(selectedModel->id, selectedModel->languages)) {
    const QString key = LanguageMetadata::normalizedKey(declared);
    // These two declared entries never become menu rows.
    if (key == QLatin1String("auto") || key == QLatin1String("600+")) continue;
    const QString name = LanguageMetadata::displayName(declared);
    // A declared language needs a voice to be offered, and the second test keeps the selected one
    // from appearing twice.
    if (anyMatches(voiceLanguages, name) && !anyMatches(ordered, name)) ordered.append(name);
  }
  // Voice languages that the model doesn't declare go last, in the code point order set above, so
  // their voices can still be reached through the menu.
  for (const QString& language : voiceLanguages) {
    if (!anyMatches(ordered, language)) ordered.append(language);
  }
  return options + ordered;
}

}  // namespace ondara::core
