/*
 * Turns language values into what the speech language control shows: its menu options, the title
 * and flag of its button, the rows of its popover and the search in the OmniVoice picker. Values
 * are compared by the display name that LanguageMetadata gives them, so two spellings of one
 * language count as one. The menu options are cleaned of duplicates and ordered first, and the
 * picker rows are then made from such a list in the order given. A search runs in two steps: the
 * typed text is folded, then looked for in the lower-cased fields of each option. Nothing is kept
 * between calls but a constant priority table.
 */
#include "app/speech_inspector/language_options.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;

// Stands in for the "600+" value, which optionFlag handles before LanguageMetadata::flag is asked.
const QString kWhiteFlag = QStringLiteral("\U0001F3F3\uFE0F");

// A name's place in the array is its priority: Chinese 0, English 1, Swahili 24. The table is
// built on the first call and then shared. The keys must be spelled exactly as
// LanguageMetadata::displayName returns them, since the lookup is case-sensitive.
const QHash<QString, int>& priorityPositions() {
  static const QHash<QString, int> positions = [] {
    const char* const names[] = {"Chinese", "English",    "Spanish",  "French",  "German",
                                 "Italian", "Portuguese", "Japanese", "Korean",  "Arabic",
                                 "Hindi",   "Russian",    "Turkish",  "Dutch",   "Polish",
                                 "Swedish", "Norwegian",  "Danish",   "Finnish", "Czech",
                                 "Greek",   "Hebrew",     "Thai",     "Malay",   "Swahili"};
    QHash<QString, int> map;
    int position = 0;
    for (const char* name : names) map.insert(QString::fromLatin1(name), position++);
    return map;
  }();
  return positions;
}

// A sort key. NFC makes composed and decomposed spellings equal, and UCS-4 orders by code point,
// where QString's own comparison goes by UTF-16 units and would put a surrogate pair before U+E000
// to U+FFFF.
QList<uint> codePoints(const QString& text) {
  return text.normalized(QString::NormalizationForm_C).toUcs4();
}

QString optionFlag(const QString& value) {
  return shownLanguageFlag(LanguageMetadata::normalizedKey(value) == QLatin1String("600+")
                               ? kWhiteFlag
                               : LanguageMetadata::flag(value),
                           value);
}

}  // namespace

int speechLanguagePriority(const QString& language) {
  // Names outside the table all share the largest integer, so they sort behind the listed ones and
  // need a second criterion among themselves.
  return priorityPositions().value(LanguageMetadata::displayName(language),
                                   std::numeric_limits<int>::max());
}

QList<SpeechLanguageMenuOption> speechLanguageMenuOptions(const QString& modelID,
                                                          const QList<QString>& fallback,
                                                          const std::optional<QString>& current,
                                                          bool isOmniVoiceModel) {
  QList<SpeechLanguageMenuOption> unique;
  QSet<QString> names;
  for (const QString& value : speechLanguageOptions(modelID, fallback, current)) {
    // The automatic choice is no option here; speechLanguagePickerRows adds its row when the
    // caller allows it.
    if (LanguageMetadata::normalizedKey(value) == QLatin1String("auto")) continue;
    const QString name = LanguageMetadata::displayName(value);
    // A value whose key is not "auto" can still have this display name.
    if (!isOmniVoiceModel && name == QLatin1String("Automatic")) continue;
    // The first value with a name wins and its raw spelling is the one kept; names that differ
    // only in case count as equal.
    if (names.contains(name.toLower())) continue;
    names.insert(name.toLower());
    unique.append({value});
  }
  // Decided by the model ID and not by isOmniVoiceModel; the order from speechLanguageOptions
  // stays.
  if (modelID == QLatin1String("omnivoice")) return unique;
  std::stable_sort(unique.begin(), unique.end(),
                   [](const SpeechLanguageMenuOption& a, const SpeechLanguageMenuOption& b) {
                     // French (3) comes before Czech (19). Two names outside the table tie at the
                     // largest integer and go by code points, so Bengali comes before Urdu.
                     const int pa = speechLanguagePriority(a.rawValue);
                     const int pb = speechLanguagePriority(b.rawValue);
                     if (pa != pb) return pa < pb;
                     return codePoints(LanguageMetadata::displayName(a.rawValue)) <
                            codePoints(LanguageMetadata::displayName(b.rawValue));
                   });
  return unique;
}

SpeechLanguageControlTitle speechLanguageControlTitle(
    const std::optional<QString>& selectedLanguage, bool isOmniVoiceModel) {
  if (!selectedLanguage) {
    return {localizedString(QStringLiteral("speech.inspector.language.auto")), std::nullopt};
  }
  const QString name = LanguageMetadata::displayName(*selectedLanguage);
  if (isOmniVoiceModel) return {omniVoiceLanguageLabel(name), omniVoiceLanguageFlag(name)};
  return {voiceLanguageLabel(name), optionFlag(*selectedLanguage)};
}

QList<SpeechLanguagePickerRowModel> speechLanguagePickerRows(
    const QList<SpeechLanguageMenuOption>& options, const std::optional<QString>& selectedLanguage,
    bool allowsAutoSelection) {
  QList<SpeechLanguagePickerRowModel> rows;
  if (allowsAutoSelection) {
    rows.append({std::nullopt, std::nullopt, QStringLiteral("Auto"), !selectedLanguage});
  }
  // Compared by display name, so a selection spelled differently from an option's raw value still
  // marks its row. Without a selection no option is marked, only the automatic row if there is
  // one.
  const std::optional<QString> selectedName =
      selectedLanguage ? std::optional(LanguageMetadata::displayName(*selectedLanguage))
                       : std::nullopt;
  for (const SpeechLanguageMenuOption& option : options) {
    const QString name = LanguageMetadata::displayName(option.rawValue);
    rows.append({option.rawValue, optionFlag(option.rawValue), name,
                 selectedName && *selectedName == name});
  }
  return rows;
}

QString foldedLanguageSearchQuery(const QString& searchText, const QLocale& locale) {
  icu::UnicodeString text = core::text::toICU(searchText);
  const QString language = QLocale::languageToCode(locale.language());
  const bool turkic = language == QLatin1String("tr") || language == QLatin1String("az");
  text.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    // Decomposition splits an accented letter into its base and its marks: "é" becomes "e" and
    // U+0301, the mark is dropped and "e" remains. If a step fails, the text goes on as far as it
    // was folded.
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString stripped;
      for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // One or two UTF-16 units, so a character outside the basic plane is not read twice.
        i += U16_LENGTH(c);
      }
      // Composed again, so what decomposes into more than marks (Hangul syllables into their
      // jamo) matches the composed names it was typed from.
      icu::UnicodeString composed = nfc->normalize(stripped, status);
      text = U_SUCCESS(status) ? composed : stripped;
    }
  }
  // Trimmed last, so a search text of nothing but spaces becomes empty, which
  // filteredLanguageOptions takes as no filter.
  return core::text::trimmedWhitespaceAndNewlines(core::text::fromICU(text).toLower());
}

QList<OmniVoiceLanguageOption> filteredLanguageOptions(
    const QList<OmniVoiceLanguageOption>& options, const QString& searchText,
    const QLocale& locale) {
  const QString query = foldedLanguageSearchQuery(searchText, locale);
  if (query.isEmpty()) return options;
  QList<OmniVoiceLanguageOption> kept;
  for (const OmniVoiceLanguageOption& option : options) {
    // The fields are joined with spaces, so a query may run across neighbours, such as an id
    // followed by the start of the name. The rank takes part as its decimal digits.
    const QString joined = (option.id + QLatin1Char(' ') + option.displayName + QLatin1Char(' ') +
                            option.iso6393 + QLatin1Char(' ') + QString::number(option.rank))
                               .toLower();
    if (joined.contains(query) ||
        omniVoiceLanguageLabel(option.displayName).toLower().contains(query)) {
      kept.append(option);
    }
  }
  return kept;
}

}  // namespace ondara::app
