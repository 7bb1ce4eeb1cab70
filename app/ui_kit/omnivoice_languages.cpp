/*
 * Turns a tab-separated table into a ranked language catalogue and answers questions about names,
 * flags, labels and offered lists from it. The text passes from loadOmniVoiceLanguageCatalog to
 * parseOmniVoiceLanguageTable, and the OmniVoiceLanguages constructor derives its hash and lists
 * from the result. Lookups rely on stored and searched names being normalized the same way. The
 * free functions near the end ask the one shared instance, which loads its table at the first
 * call.
 */
#include "app/ui_kit/omnivoice_languages.hpp"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;

// The order matters: commonLanguages_ keeps it, so it is also the order in which these languages
// are offered. A name the catalogue lacks is left out there.
const QList<QString>& commonLanguageNames() {
  static const QList<QString> names{
      "Chinese", "English",   "Spanish",    "French",    "German",    "Portuguese", "Japanese",
      "Arabic",  "Hindi",     "Bengali",    "Bulgarian", "Cantonese", "Catalan",    "Croatian",
      "Czech",   "Danish",    "Dutch",      "Finnish",   "Ganda",     "Greek",      "Gujarati",
      "Hebrew",  "Hungarian", "Indonesian", "Italian",   "Kannada",   "Kazakh",     "Korean",
      "Malay",   "Malayalam", "Marathi",    "Nepali",    "Norwegian", "Panjabi",    "Persian",
      "Polish",  "Romanian",  "Russian",    "Serbian",   "Slovak",    "Slovenian",  "Tamil",
      "Telugu",  "Thai",      "Turkish",    "Urdu",      "Vietnamese"};
  return names;
}

// Keys must pass through here both when stored in lookup_ and when searched, or find() would miss
// them.
QString normalizedLanguageName(const QString& name) {
  return LanguageMetadata::normalizedKey(name);
}

}  // namespace

QList<OmniVoiceLanguageOption> parseOmniVoiceLanguageTable(const QString& text) {
  // Empty parts are dropped, so blank lines neither make rows nor take the place of the header at
  // index 0.
  static const QRegularExpression lineBreak(
      QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
  const QStringList lines = text.split(lineBreak, Qt::SkipEmptyParts);
  // The hours are a plain decimal number: "1,234" is no number here.
  QLocale hoursLocale = QLocale::c();
  hoursLocale.setNumberOptions(QLocale::RejectGroupSeparator);
  QList<OmniVoiceLanguageOption> options;
  // Starts at 1 to pass over the header. A text with no more than one line gives an empty list.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList fields = lines.at(i).split(QLatin1Char('\t'));
    // Four fields are needed because the hours are read from index 3; further fields are ignored.
    if (fields.size() < 4) continue;
    OmniVoiceLanguageOption option;
    option.id = fields.at(0).trimmed();
    option.displayName = fields.at(1).trimmed();
    option.iso6393 = fields.at(2).trimmed();
    bool ok = false;
    const double hours = hoursLocale.toDouble(fields.at(3).trimmed(), &ok);
    // "nan" parses as well, but would leave the sort without an order and the option unequal
    // to itself: it counts as no hours. "inf" is a number and ranks first.
    option.trainDataDurationHours = ok && !std::isnan(hours) ? hours : 0;
    // The id and the name are both required, as both become lookup keys. A missing ISO code is
    // accepted, and the constructor then adds no key for it.
    if (option.id.isEmpty() || option.displayName.isEmpty()) continue;
    options.push_back(option);
  }
  // The system's order, not the interface language's.
  QCollator names(QLocale::system());
  names.setCaseSensitivity(Qt::CaseInsensitive);
  // Digits in names compare as numbers, so "A2" comes before "A10".
  names.setNumericMode(true);
  // Most hours first, then by name. Rows equal in both keep the order of the table, so the ranks
  // stay the same from run to run.
  std::stable_sort(options.begin(), options.end(),
                   [&names](const OmniVoiceLanguageOption& a, const OmniVoiceLanguageOption& b) {
                     if (a.trainDataDurationHours != b.trainDataDurationHours) {
                       return a.trainDataDurationHours > b.trainDataDurationHours;
                     }
                     return names.compare(a.displayName, b.displayName) < 0;
                   });
  // Ranks are given after the sort and start at 1: rows with 120, 300 and 45 hours get ranks 2, 1
  // and 3. Equal hours still give different ranks.
  for (qsizetype i = 0; i < options.size(); ++i) options[i].rank = static_cast<int>(i + 1);
  return options;
}

const QList<OmniVoiceLanguageOption>& fallbackOmniVoiceLanguageCatalog() {
  // Built once by the lambda and kept for the rest of the run, so the returned reference stays
  // valid.
  static const QList<OmniVoiceLanguageOption> catalog = [] {
    const QStringList names{"English", "Chinese",    "Japanese", "Spanish", "French",
                            "German",  "Portuguese", "Arabic",   "Hindi",   "Korean"};
    QList<OmniVoiceLanguageOption> options;
    for (qsizetype i = 0; i < names.size(); ++i) {
      // The id is the name in lower case, so the first entry is "english" with rank 1. There is no
      // ISO code and no hours; the rank comes from the position in the list alone.
      options.push_back(
          {names.at(i).toLower(), names.at(i), QString(), 0, static_cast<int>(i + 1)});
    }
    return options;
  }();
  return catalog;
}

QList<OmniVoiceLanguageOption> loadOmniVoiceLanguageCatalog(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fallbackOmniVoiceLanguageCatalog();
  const QByteArray bytes = file.readAll();
  // readAll() cannot report a failure in its result, so the error state is checked afterwards;
  // otherwise a partly read table would pass for a whole one.
  if (file.error() != QFileDevice::NoError) return fallbackOmniVoiceLanguageCatalog();
  QStringDecoder decoder(QStringDecoder::Utf8);
  // decode() does its work when its result is converted to QString, so the conversion has to come
  // before hasError() is asked.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return fallbackOmniVoiceLanguageCatalog();
  return parseOmniVoiceLanguageTable(text);
}

// insert() replaces an entry with the same key, so where two options share a name, id or code, the
// later one in the catalogue answers for it.
OmniVoiceLanguages::OmniVoiceLanguages(QList<OmniVoiceLanguageOption> catalog)
    : catalog_(std::move(catalog)) {
  for (const auto& option : catalog_) {
    lookup_.insert(normalizedLanguageName(option.displayName), option);
    lookup_.insert(normalizedLanguageName(option.id), option);
    if (!option.iso6393.isEmpty()) lookup_.insert(normalizedLanguageName(option.iso6393), option);
    catalogNames_.push_back(option.displayName);
  }
  // Walks the fixed names rather than the catalogue, so the result keeps their order and spelling,
  // not the ranking.
  for (const QString& name : commonLanguageNames()) {
    const bool listed = std::any_of(catalog_.begin(), catalog_.end(), [&](const auto& option) {
      return option.displayName.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (listed) commonLanguages_.push_back(name);
  }
  // The order of the three lists decides which spelling survives: the first name met for a
  // language is kept and later ones are skipped.
  const QList<QString> all = core::ModelLanguageCatalog::qwen3Languages() +
                             core::ModelLanguageCatalog::voxcpmLanguages() + catalogNames_;
  // A name denotes a kept language when its key or its display name is a kept one's (the rule
  // of LanguageMetadata::matches, with the kept sides gathered once).
  QSet<QString> keptKeys;
  QSet<QString> keptDisplayNames;
  for (const QString& name : all) {
    const QString key = normalizedLanguageName(name);
    const QString display = LanguageMetadata::displayName(name);
    if (keptKeys.contains(key) || keptDisplayNames.contains(display)) continue;
    keptKeys.insert(key);
    keptDisplayNames.insert(display);
    knownNames_.push_back(name);
  }
  for (const QString& name : knownNames_) knownKeys_.insert(normalizedLanguageName(name.trimmed()));
}

const OmniVoiceLanguages& OmniVoiceLanguages::shared() {
  static const OmniVoiceLanguages languages(loadOmniVoiceLanguageCatalog(
      appResourceBundle() + QStringLiteral("OmniVoice/lang_id_name_map.tsv")));
  return languages;
}

// The pointer leads into lookup_, which is filled in the constructor, so it is valid as long as
// this object lives. Null means that no name, id or code matches.
const OmniVoiceLanguageOption* OmniVoiceLanguages::find(const QString& language) const {
  const auto it = lookup_.constFind(normalizedLanguageName(language));
  return it == lookup_.constEnd() ? nullptr : &*it;
}

bool OmniVoiceLanguages::isCatalogLanguage(const QString& language) const {
  return find(language) != nullptr;
}

QString OmniVoiceLanguages::flag(const QString& language) const {
  if (language == QLatin1String("Auto")) return QStringLiteral("🌐");
  static const QString whiteFlag = QStringLiteral("🏳️");
  if (const auto* option = find(language)) {
    // The white flag counts as no answer, so the id, the ISO code and the display name are tried
    // in turn until one gives another flag. If none does, the language as passed in is asked about
    // last.
    for (const QString& name : {option->id, option->iso6393, option->displayName}) {
      const QString flag = LanguageMetadata::flag(name);
      if (flag != whiteFlag) return flag;
    }
  }
  return LanguageMetadata::flag(language);
}

QString OmniVoiceLanguages::label(const QString& language) const {
  if (language == QLatin1String("Auto")) {
    return localizedString(QStringLiteral("voices.language.automatic"));
  }
  if (const auto* option = find(language)) return voiceLanguageLabel(option->displayName);
  return voiceLanguageLabel(LanguageMetadata::displayName(language));
}

// Other models get their declared languages and `current` plays no part. For "omnivoice" a current
// catalogue language outside the common ones is appended, so that the present choice can still be
// shown as selected.
QList<QString> OmniVoiceLanguages::speechLanguageOptions(
    const QString& modelID, const QList<QString>& fallback,
    const std::optional<QString>& current) const {
  if (modelID != QLatin1String("omnivoice")) {
    return core::ModelLanguageCatalog::declaredLanguages(modelID, fallback);
  }
  QList<QString> options = commonLanguages_;
  // The test for a value comes first, as the later ones dereference `current`. "600+" is excluded
  // because it is put at the front below and would appear twice.
  if (current && current->compare(QLatin1String("Auto"), Qt::CaseInsensitive) != 0 &&
      *current != QLatin1String("600+") && isCatalogLanguage(*current)) {
    const bool listed = std::any_of(options.begin(), options.end(), [&](const QString& entry) {
      return entry.compare(*current, Qt::CaseInsensitive) == 0;
    });
    if (!listed) options.push_back(*current);
  }
  options.push_front(QStringLiteral("600+"));
  return options;
}

bool isOmniVoiceCatalogLanguage(const QString& language) {
  return OmniVoiceLanguages::shared().isCatalogLanguage(language);
}

QString omniVoiceLanguageFlag(const QString& language) {
  return shownLanguageFlag(OmniVoiceLanguages::shared().flag(language), language);
}

QString omniVoiceLanguageLabel(const QString& language) {
  return OmniVoiceLanguages::shared().label(language);
}

QList<QString> speechLanguageOptions(const QString& modelID, const QList<QString>& fallback,
                                     const std::optional<QString>& current) {
  return OmniVoiceLanguages::shared().speechLanguageOptions(modelID, fallback, current);
}

// When emoji cannot be drawn, the code known for the language itself is preferred, and the
// catalogue is searched only if there is none.
QString shownLanguageFlag(const QString& flag, const QString& language) {
  if (flagEmojiDrawable()) return flag;
  QString code = core::LanguageMetadata::code(language);
  if (code.isEmpty() && isOmniVoiceCatalogLanguage(language)) {
    for (const auto& option : OmniVoiceLanguages::shared().catalog()) {
      if (option.displayName.compare(language, Qt::CaseInsensitive) == 0 ||
          option.id.compare(language, Qt::CaseInsensitive) == 0) {
        // The code derived from the ISO 639-3 field wins over the id. An option with the id "xyz"
        // whose ISO field yields no code is shown as "XYZ".
        code = core::LanguageMetadata::code(option.iso6393);
        if (code.isEmpty()) code = option.id;
        break;
      }
    }
  }
  return code.toUpper();
}

}  // namespace ondara::app
