/*
 * Resolves language codes and English names to a shared table entry holding a display name, a flag
 * and a short code. Table lookups go through normalizedKey, so the table's keys must be written in
 * the form it returns: lower case, with hyphens. The table is built on first use and only read
 * afterwards. Choosing from a model's list builds on the same lookups, comparing keys first, then
 * display names, and then taking a default.
 */
#include "core/lang/language_metadata.hpp"

#include <QHash>
#include <initializer_list>

#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// The value stored under each key of a row. It owns its strings, so it outlives the row it was
// built from.
struct LanguageEntry {
  QString displayName;
  QString flag;
  // The row's first key, its shortest code ("en").
  QString code;
};

// One source row for building the table. The keys member is a view of an array, not a container,
// so a row must not be kept beyond buildLanguageTable.
struct LanguageRow {
  const char* displayName;
  const char* region;
  std::initializer_list<const char*> keys;
};

// The pair of regional-indicator symbols of a two-letter region code.
QString regionFlag(const char* region) {
  QString flag;
  for (const char* letter = region; *letter != '\0'; ++letter) {
    // Works only for capital letters A to Z. For "US", 'U' is 20 past 'A' and gives U+1F1FA, 'S'
    // is 18 past and gives U+1F1F8, and the two together display as one flag.
    const char32_t indicator = U'\U0001F1E6' + static_cast<char32_t>(*letter - 'A');
    // The symbol lies above U+FFFF and takes two UTF-16 units, so it can't be appended as a single
    // QChar.
    flag.append(QString::fromUcs4(&indicator, 1));
  }
  return flag;
}

QHash<QString, LanguageEntry> buildLanguageTable() {
  const std::initializer_list<LanguageRow> rows = {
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
  QHash<QString, LanguageEntry> table;
  for (const LanguageRow& row : rows) {
    // The first key becomes the code for the whole row, so each row needs at least one key and its
    // order matters: "iw" yields "he".
    const LanguageEntry entry{QString::fromLatin1(row.displayName), regionFlag(row.region),
                              QString::fromLatin1(*row.keys.begin())};
    // Inserting an existing key replaces its entry, so a key repeated in a later row would take
    // over the earlier language. Keep keys unique across rows.
    for (const char* key : row.keys) table.insert(QString::fromLatin1(key), entry);
  }
  return table;
}

// The static local is initialized once, even when several threads make the first call together.
const QHash<QString, LanguageEntry>& languageTable() {
  static const QHash<QString, LanguageEntry> table = buildLanguageTable();
  return table;
}

// Expects a key already passed through normalizedKey; "AUTO" would not match.
bool isPseudoLanguageKey(const QString& key) {
  return key == QLatin1String("auto") || key == QLatin1String("600+");
}

// Covers blocks of Han ideographs, including the compatibility block at U+F900. Kana and Hangul
// lie outside these ranges.
bool isChineseScalar(char32_t scalar) {
  return (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
         (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0x20000 && scalar <= 0x2A6DF) ||
         (scalar >= 0x2A700 && scalar <= 0x2EBEF) || (scalar >= 0x30000 && scalar <= 0x3134F);
}

}  // namespace

// White space inside the text stays, and a region suffix isn't cut off: "en_GB" becomes "en-gb",
// which has no row even though "en" does.
QString LanguageMetadata::normalizedKey(const QString& language) {
  QString key = text::trimmedWhitespaceAndNewlines(language);
  key.replace(QLatin1Char('_'), QLatin1Char('-'));
  return text::lowercased(key);
}

QString LanguageMetadata::displayName(const QString& language) {
  const auto& table = languageTable();
  const auto found = table.constFind(normalizedKey(language));
  if (found != table.constEnd()) return found->displayName;
  return text::trimmedWhitespaceAndNewlines(language);
}

QString LanguageMetadata::flag(const QString& language) {
  const auto& table = languageTable();
  const auto found = table.constFind(normalizedKey(language));
  if (found != table.constEnd()) return found->flag;
  // The variation selector U+FE0F asks for the emoji form of the white flag.
  return QStringLiteral(u"\U0001F3F3\uFE0F");
}

QString LanguageMetadata::code(const QString& language) {
  const auto& table = languageTable();
  const auto found = table.constFind(normalizedKey(language));
  return found != table.constEnd() ? found->code : QString();
}

// The key comparison settles texts outside the table that differ only in case or separators. The
// name comparison joins different keys of one language, such as "eng" and "en-US", both "English".
bool LanguageMetadata::matches(const QString& first, const QString& second) {
  if (normalizedKey(first) == normalizedKey(second)) return true;
  return displayName(first) == displayName(second);
}

// No value comes back for a missing, blank or "auto" choice, and also when nothing matches and the
// list has no concrete language. A match returns the list's own spelling, not the stored one.
std::optional<QString> LanguageMetadata::canonicalSelection(
    const std::optional<QString>& selection, const QList<QString>& supportedLanguages) {
  if (!selection) return std::nullopt;
  const QString trimmed = text::trimmedWhitespaceAndNewlines(*selection);
  if (trimmed.isEmpty()) return std::nullopt;
  const QString key = normalizedKey(trimmed);
  if (key == QLatin1String("auto")) return std::nullopt;
  // With no list to compare against, the choice passes through trimmed but otherwise as written.
  if (supportedLanguages.isEmpty()) return trimmed;
  for (const QString& supported : supportedLanguages) {
    // The whole list is searched for "600+" before any matching, so its position doesn't matter
    // and the choice keeps its own spelling.
    if (normalizedKey(supported) == QLatin1String("600+")) return trimmed;
  }
  // Exact keys get a full pass before names are compared. With "en" and "en-US" listed, the choice
  // "en_us" gives "en-US"; a single pass by name would stop at "en".
  for (const QString& supported : supportedLanguages) {
    if (normalizedKey(supported) == key) return supported;
  }
  const QString name = displayName(trimmed);
  for (const QString& supported : supportedLanguages) {
    if (displayName(supported) == name) return supported;
  }
  // An unsupported choice is replaced rather than kept: "fr" against "de" and "en" gives "en".
  return defaultLanguage(supportedLanguages);
}

std::optional<QString> LanguageMetadata::defaultLanguage(const QList<QString>& languages) {
  std::optional<QString> firstConcrete;
  for (const QString& language : languages) {
    // Without this skip, a leading "auto" could be returned as the first concrete language.
    if (isPseudoLanguageKey(normalizedKey(language))) continue;
    if (displayName(language) == QLatin1String("English")) return language;
    // The loop goes on after noting this entry because English may follow: "auto", "de", "eng"
    // gives "eng".
    if (!firstConcrete) firstConcrete = language;
  }
  return firstConcrete;
}

bool LanguageMetadata::containsChineseScript(const QString& text) {
  // toUcs4 joins surrogate pairs into one scalar, which the ranges above U+FFFF need. One
  // ideograph is enough, so Japanese text with kanji also gives true.
  for (const char32_t scalar : text.toUcs4()) {
    if (isChineseScalar(scalar)) return true;
  }
  return false;
}

// Compares fixed keys without using the table, so "zho" and "yue" give false.
bool LanguageMetadata::isChineseLanguage(const std::optional<QString>& language) {
  if (!language) return false;
  const QString key = normalizedKey(*language);
  return key == QLatin1String("zh") || key == QLatin1String("zh-cn") ||
         key == QLatin1String("chinese");
}

}  // namespace ondara::core
