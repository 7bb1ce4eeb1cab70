/*
 * Chooses the interface language and serves translated strings, plural forms and filled-in
 * formats. The stored setting, or else the system's first preferred language, leads to a language
 * code, and the code to a folder of JSON tables that is loaded on first use and kept. A lookup
 * that finds nothing ends at the key itself, in most paths after trying English. A changed setting
 * refreshes the cached language, but text already set on menus stays until relocalizeMainMenu()
 * runs. The caches are filled without locks, so lookups must not run on several threads at once.
 */
#include "app/ui_kit/text_lookup.hpp"

#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

// One row per language: `raw` is the form the setting stores, `code` names the language's folder
// of tables.
struct LanguageEntry {
  AppLanguage language;
  const char* raw;
  const char* nativeName;
  const char* code;
};

// The display names are UTF-8 literals.
const std::array<LanguageEntry, 12> kLanguages{{
    {AppLanguage::system, "system", "Follow System", ""},
    {AppLanguage::english, "english", "English", "en"},
    {AppLanguage::simplifiedChinese, "simplifiedChinese", "简体中文", "zh-Hans"},
    {AppLanguage::traditionalChinese, "traditionalChinese", "繁體中文", "zh-Hant"},
    {AppLanguage::japanese, "japanese", "日本語", "ja"},
    {AppLanguage::korean, "korean", "한국어", "ko"},
    {AppLanguage::french, "french", "Français", "fr"},
    {AppLanguage::german, "german", "Deutsch", "de"},
    {AppLanguage::russian, "russian", "Русский", "ru"},
    {AppLanguage::spanish, "spanish", "Español", "es"},
    {AppLanguage::italian, "italian", "Italiano", "it"},
    {AppLanguage::portuguese, "portuguese", "Português", "pt"},
}};

// Languages recognised by their first two letters alone. Chinese needs a choice of script and is
// handled apart; English is where unmatched identifiers end.
constexpr std::array<const char*, 8> kPrefixLanguages{"ja", "ko", "fr", "de",
                                                      "ru", "es", "it", "pt"};

// Indexes by the enumerator's value, so the rows of kLanguages must stand in the order of the
// enum, starting at 0.
const LanguageEntry& languageEntry(AppLanguage language) {
  return kLanguages[static_cast<std::size_t>(language)];
}

// Empty when the system names no language, which the mapping below turns into English.
QString firstPreferredLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return languages.isEmpty() ? QString() : languages.first();
}

// The first folder whose lower-case name begins with `prefix`, else `fallback`.
QString firstWithPrefix(const QStringList& folders, const QString& prefix,
                        const QString& fallback) {
  // `prefix` must be given in lower case, since just the folder name is lowered. The folders are
  // sorted by name, so the first match is the same on each run.
  for (const auto& folder : folders) {
    if (folder.toLower().startsWith(prefix)) return folder;
  }
  return fallback;
}

// An entry that is empty or merely repeats its key counts as no translation.
bool isText(const QString& text, const QString& key) { return !text.isEmpty() && text != key; }

// The effective language, kept until "settings.appLanguage" changes (every setValue or
// remove of the setting emits UserDefaults::changed, so the next lookup sees it). The system's
// preferred languages are read once per process: on this desktop they come from the process
// environment, which does not change while the process runs.
class CurrentLanguage {
 public:
  static CurrentLanguage& shared() {
    static CurrentLanguage instance;
    return instance;
  }
  AppLanguage get() {
    // The cached value is never AppLanguage::system, because effectiveAppLanguage() resolves that
    // to a real language; the table code used for the default locale relies on it.
    if (!cached_) {
      cached_ = effectiveAppLanguage(
          core::UserDefaults::standard().value(core::OndaraSettingKeys::appLanguage).toString(),
          systemLanguages_);
      // Whatever formats with the default locale follows the interface language too.
      QLocale::setDefault(QLocale(localeIdentifier(*cached_)));
    }
    return *cached_;
  }

 private:
  CurrentLanguage() : systemLanguages_(QLocale::system().uiLanguages()) {
    // The lambda captures `this`, which holds because the one instance lives until the process
    // ends.
    QObject::connect(&core::UserDefaults::standard(), &core::UserDefaults::changed,
                     &core::UserDefaults::standard(), [this](const QString& key) {
                       if (key != QLatin1String(core::OndaraSettingKeys::appLanguage)) return;
                       // Cleared and worked out again at once, not at the next lookup, so that the
                       // default locale switches even if no text is asked for.
                       cached_.reset();
                       get();
                     });
  }
  QStringList systemLanguages_;
  std::optional<AppLanguage> cached_;
};

// The 27 standard menu titles the system writes in Simplified Chinese, to their English keys.
const QHash<QString, QString>& menuTitleKeyMap() {
  static const QHash<QString, QString> map{
      {"文件", "File"},
      {"编辑", "Edit"},
      {"视图", "View"},
      {"窗口", "Window"},
      {"帮助", "Help"},
      {"服务", "Services"},
      {"隐藏 Ondara", "Hide Ondara"},
      {"隐藏其他", "Hide Others"},
      {"全部显示", "Show All"},
      {"退出 Ondara", "Quit Ondara"},
      {"撤销", "Undo"},
      {"重做", "Redo"},
      {"剪切", "Cut"},
      {"复制", "Copy"},
      {"粘贴", "Paste"},
      {"全选", "Select All"},
      {"查找", "Find"},
      {"拼写和语法", "Spelling and Grammar"},
      {"替换", "Substitutions"},
      {"变换", "Transformations"},
      {"语音", "Speech"},
      {"开始听写", "Start Dictation..."},
      {"表情与符号", "Emoji & Symbols"},
      {"进入全屏幕", "Enter Full Screen"},
      {"最小化", "Minimize"},
      {"缩放", "Zoom"},
      {"将所有窗口移到前面", "Bring All to Front"},
  };
  return map;
}

// Sets the titles again in the current language, down through the submenus.
void relocalize(const QList<QAction*>& actions) {
  for (QAction* action : actions) {
    // A key stored by setTextKey() wins, since it leads to a translation whatever language is on
    // display. Without one, the visible text has to be a key itself or a title in the map above.
    const QVariant stored = action->property("ondara.textKey");
    const QString key = stored.isValid() ? stored.toString() : menuTitleKey(action->text());
    // Separators and icon-only actions have no text and stay that way unless they carry a key.
    if (!action->text().isEmpty() || stored.isValid()) action->setText(localizedString(key));
    if (QMenu* submenu = action->menu()) relocalize(submenu->actions());
  }
}

}  // namespace

const std::array<AppLanguage, 12>& allAppLanguages() {
  static const std::array<AppLanguage, 12> all = [] {
    std::array<AppLanguage, 12> result{};
    for (std::size_t i = 0; i < kLanguages.size(); ++i) result[i] = kLanguages[i].language;
    return result;
  }();
  return all;
}

QString rawValue(AppLanguage language) { return QString::fromLatin1(languageEntry(language).raw); }

// Matches exactly, including case. An empty or unknown value gives nullopt, which
// effectiveAppLanguage() reads as following the system.
std::optional<AppLanguage> appLanguageFromRaw(const QString& raw) {
  for (const auto& language : kLanguages) {
    if (raw == QLatin1String(language.raw)) return language.language;
  }
  return std::nullopt;
}

QString nativeDisplayName(AppLanguage language) {
  return QString::fromUtf8(languageEntry(language).nativeName);
}

// For the system choice this asks the system at each call, while CurrentLanguage works from the
// list it read at the start.
QString localeIdentifier(AppLanguage language) {
  if (language == AppLanguage::system)
    return localizationCodeForPreferredLanguage(firstPreferredLanguage());
  return QString::fromLatin1(languageEntry(language).code);
}

// Reduces a system identifier to a code the tables use: "zh-TW" gives "zh-Hant", "zh-CN" gives
// "zh-Hans", "fr-CA" gives "fr" and "sv-SE" gives "en".
QString localizationCodeForPreferredLanguage(const QString& identifier) {
  const QString lower = identifier.toLower();
  if (lower.startsWith(QLatin1String("zh"))) {
    // A script or region marker anywhere in the identifier selects Traditional; Chinese without
    // one, such as a bare "zh", is taken as Simplified.
    for (const char* marker : {"hant", "tw", "hk", "mo"}) {
      if (lower.contains(QLatin1String(marker))) return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh-Hans");
  }
  for (const char* prefix : kPrefixLanguages) {
    if (lower.startsWith(QLatin1String(prefix))) return QString::fromLatin1(prefix);
  }
  return QStringLiteral("en");
}

AppLanguage appLanguageForPreferredLanguage(const QString& identifier) {
  const QString code = localizationCodeForPreferredLanguage(identifier);
  for (const auto& language : kLanguages) {
    if (language.language != AppLanguage::system && code == QLatin1String(language.code))
      return language.language;
  }
  // Each code the mapping returns has a row today, so this is reached just when the two lists
  // drift apart.
  return AppLanguage::english;
}

// Works from its arguments alone. A stored "german" wins over a preferred "fr-FR"; an empty
// setting with "pt-BR" gives Portuguese; with no preference either, the result is English.
AppLanguage effectiveAppLanguage(const QString& storedRaw, const QStringList& preferredLanguages) {
  const AppLanguage chosen = appLanguageFromRaw(storedRaw).value_or(AppLanguage::system);
  if (chosen != AppLanguage::system) return chosen;
  return appLanguageForPreferredLanguage(preferredLanguages.isEmpty() ? QString()
                                                                      : preferredLanguages.first());
}

AppLanguage currentAppLanguage() { return CurrentLanguage::shared().get(); }

QString interfaceLocaleName() { return localeIdentifier(currentAppLanguage()); }

QLocale interfaceLocale() { return QLocale(interfaceLocaleName()); }

// Ends in a slash, so callers append a folder name directly, as in ":/strings".
QString appResourceBundle() { return QStringLiteral(":/"); }

TextTables::TextTables(QString root) : root_(std::move(root)) {
  // The folders are listed once here; one that appears later is not seen.
  localizations_ = QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Finds the folder for a code by trying the exact name, the name without regard to case, the
// Chinese aliases, and then the two-letter language, so "fr-CA" ends at a folder that begins with
// "fr". The result may be a name without a folder, which language() has to check.
QString TextTables::resolveLocalizationName(const QString& code) const {
  if (localizations_.contains(code)) return code;
  const QString lower = code.toLower();
  for (const auto& folder : localizations_) {
    if (folder.toLower() == lower) return folder;
  }
  if (lower == QLatin1String("zh") || lower == QLatin1String("zh-cn") ||
      lower == QLatin1String("zh-hans"))
    return firstWithPrefix(localizations_, QStringLiteral("zh-hans"), QStringLiteral("zh-Hans"));
  if (lower == QLatin1String("zh-hant") || lower == QLatin1String("zh-tw") ||
      lower == QLatin1String("zh-hk") || lower == QLatin1String("zh-mo"))
    return firstWithPrefix(localizations_, QStringLiteral("zh-hant"), QStringLiteral("zh-Hant"));
  for (const char* prefix : kPrefixLanguages) {
    const QString text = QString::fromLatin1(prefix);
    if (lower.startsWith(text)) return firstWithPrefix(localizations_, text, text);
  }
  return code;
}

// Merges all JSON files of one folder into a flat table. A file that does not open is skipped, and
// one that does not parse yields an empty object and so adds nothing.
TextTables::Table TextTables::load(const QString& folder) const {
  Table table;
  QDirIterator files(root_ + QLatin1Char('/') + folder, {QStringLiteral("*.json")}, QDir::Files);
  QStringList paths;
  while (files.hasNext()) paths << files.next();
  paths.sort();  // a key in two tables takes the text of the later file, the same on every run
  for (const auto& path : paths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
      // Nested objects, numbers and the like are passed over.
      if (it->isString()) table.insert(it.key(), it->toString());
    }
  }
  return table;
}

// Loads a language on its first request and keeps it under the code as asked, so "fr" and "fr-CA"
// get separate entries even when one folder serves both. The entries live behind shared pointers,
// so the returned reference survives later inserts into the hash.
const TextTables::Language& TextTables::language(const QString& code) {
  // Lookups come mostly in runs of one language; the last one is answered without a hash search.
  if (lastLanguage_ && code == lastCode_) return *lastLanguage_;
  auto found = byCode_.constFind(code);
  if (found == byCode_.constEnd()) {
    const QString folder = resolveLocalizationName(code);
    // A code without a folder falls to the default localization, English.
    const QString serving = localizations_.contains(folder) ? folder : QStringLiteral("en");
    auto loaded = std::make_shared<Language>();
    loaded->own = load(serving);
    // Two tables are kept: `own` is the language alone, and `withEnglish` starts as the English
    // table and is then overlaid with the language's real translations.
    loaded->withEnglish = serving == QLatin1String("en") ? loaded->own : load(QStringLiteral("en"));
    for (auto it = loaded->own.cbegin(); it != loaded->own.cend(); ++it) {
      // An entry that is empty or equals its key must not overwrite the English text.
      if (isText(it.value(), it.key())) loaded->withEnglish.insert(it.key(), it.value());
    }
    found = byCode_.insert(code, std::move(loaded));
  }
  lastCode_ = code;
  lastLanguage_ = found->get();
  return *lastLanguage_;
}

// Stays within the one language: a missing entry gives the key, not the English text.
QString TextTables::textIn(const QString& key, const QString& code) {
  const QString text = language(code).own.value(key);
  return isText(text, key) ? text : key;
}

// Unlike textIn(), this reads the merged table, so a missing translation shows in English before
// the key is used.
QString TextTables::text(const QString& key, const QString& code) {
  const QString text = language(code).withEnglish.value(key);
  return isText(text, key) ? text : key;
}

// True as well for an entry whose text equals its key, which text() cannot tell from a missing
// one.
bool TextTables::holds(const QString& key, const QString& code) {
  return language(code).withEnglish.contains(key);
}

TextTables& appTextTables() {
  static TextTables tables(appResourceBundle() + QStringLiteral("strings"));
  return tables;
}

// Returns a reference into a static array, so a caller can keep it without copying a string at
// each lookup.
const QString& languageCode(AppLanguage language) {
  static const std::array<QString, 12> codes = [] {
    std::array<QString, 12> result;
    for (std::size_t i = 0; i < kLanguages.size(); ++i)
      result[i] = QString::fromLatin1(kLanguages[i].code);
    return result;
  }();
  return codes[static_cast<std::size_t>(language)];
}

namespace {

// The plural category of `count` in the language of `code` ("one", "few", "other"…).
QString pluralCategory(const QString& code, qint64 count) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString().c_str(), status);
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(U_FAILURE(status) ? icu::Locale::getEnglish() : locale, status));
  // "other" is the one category that each language has.
  if (!rules || U_FAILURE(status)) return QStringLiteral("other");
  // select() takes 32 bits. A plain cast would wrap 4294967297 to 1 and could pick the singular
  // form; the clamp keeps such a count large.
  const icu::UnicodeString category = rules->select(static_cast<int32_t>(std::clamp<qint64>(
      count, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(category.getBuffer()),
                            category.length());
}

// `text` between the pseudo-language markers when the switch is on and the tables hold it (a
// table may hold a key as its own text).
QString shown(QString text, const QString& key, const QString& code) {
  if (!pseudoLanguage() || text.isEmpty()) return text;
  // A key that no table holds stays unmarked, so with the switch on, untranslated text stands out.
  if (text == key && !appTextTables().holds(key, code)) return text;
  return kPseudoOpen + text + kPseudoClose;
}

}  // namespace

// Tries the language's form, the language's plain entry, the English form, the English plain entry
// and at last the key. For "files" with a count of 2 in Russian that is "files.few", "files", then
// the English "files.other" and "files".
QString TextTables::plural(const QString& key, qint64 count, const QString& code) {
  // A null string means not found; a text that is found is never null, because isText() demands
  // content.
  const auto inTable = [&key](const Table& table, const QString& category) -> QString {
    const QString formKey = key + QLatin1Char('.') + category;
    if (const QString form = table.value(formKey); isText(form, formKey)) return form;
    if (const QString text = table.value(key); isText(text, key)) return text;
    return {};
  };
  // Reads `own` and not the merged table, where an English "files.one" would be found before a
  // German plain "files" had its turn.
  if (QString text = inTable(language(code).own, pluralCategory(code, count)); !text.isNull())
    return text;
  const QString english = QStringLiteral("en");
  // The category is worked out anew, since English sorts counts differently: 2 is "few" in Russian
  // and "other" in English.
  if (QString text = inTable(language(english).own, pluralCategory(english, count)); !text.isNull())
    return text;
  return key;
}

bool pseudoLanguage() {
  // Read once, so setting the variable after the first lookup has no effect.
  static const bool on = qEnvironmentVariableIntValue("ONDARA_PSEUDO_LANGUAGE") == 1;
  return on;
}

QString localizedString(const QString& key) {
  const QString& code = languageCode(currentAppLanguage());
  return shown(appTextTables().text(key, code), key, code);
}

QString localizedString(const char* key) { return localizedString(QString::fromUtf8(key)); }

// For a language other than the current one; as textIn() does, it goes to the key without trying
// English.
QString localizedString(const QString& key, const QString& languageCode) {
  return shown(appTextTables().textIn(key, languageCode), key, languageCode);
}

// The count just selects the form. The returned text may still hold its placeholders, which the
// caller fills.
QString localizedPlural(const QString& key, qint64 count) {
  const QString& code = languageCode(currentAppLanguage());
  return shown(appTextTables().plural(key, count, code), key, code);
}

namespace {

// `value` with exactly `digits` fraction digits in the interface language, no grouping.
QString localizedDecimal(double value, int digits) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale =
      icu::Locale::forLanguageTag(interfaceLocaleName().toStdString().c_str(), status);
  status = U_ZERO_ERROR;
  // The language decides the decimal separator: 1234.5 with one digit is "1234,5" in German,
  // without a mark for the thousands.
  const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(
                                      U_FAILURE(status) ? icu::Locale::getEnglish() : locale)
                                      .precision(icu::number::Precision::fixedFraction(digits))
                                      .grouping(UNUM_GROUPING_OFF)
                                      .formatDouble(value, status)
                                      .toString(status);
  // If ICU fails, the number still appears, with a point as separator.
  if (U_FAILURE(status)) return QString::number(value, 'f', digits);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

// Fills printf-like placeholders, such as "%@" for text, "%d" for integers and "%.2f" for
// decimals, with "%%" for a percent sign. A position lets a translation reorder them: "%2$@: %1$d"
// with 5 and "Files" gives "Files: 5". On a placeholder it cannot serve, it returns the whole
// format unchanged and not a half-filled text. Surplus arguments are ignored.
QString formatText(const QString& format, std::initializer_list<FormatArgument> arguments) {
  const std::vector<FormatArgument> values(arguments);
  QString result;
  if (!format.isEmpty()) result.reserve(format.size() + 48);
  std::size_t next = 0;
  qsizetype i = 0;
  while (i < format.size()) {
    const QChar c = format[i];
    if (c != QLatin1Char('%')) {
      result += c;
      ++i;
      continue;
    }
    // `j` moves ahead through the placeholder while `i` stays on its percent sign until the value
    // has been written.
    qsizetype j = i + 1;
    if (j < format.size() && format[j] == QLatin1Char('%')) {
      result += QLatin1Char('%');
      i = j + 1;
      continue;
    }
    // An optional position "N$".
    std::optional<std::size_t> position;
    qsizetype k = j;
    while (k < format.size() && format[k].isDigit()) ++k;
    // Digits count as a position just when "$" follows. Otherwise `j` stays before them and no
    // branch below matches, so a width as in "%5d" is refused.
    if (k > j && k < format.size() && format[k] == QLatin1Char('$')) {
      const int index = format.mid(j, k - j).toInt();
      if (index < 1) return format;
      // Positions count from 1, arguments from 0.
      position = static_cast<std::size_t>(index - 1);
      j = k + 1;
    }
    bool wantsText = false;
    std::optional<int> fractionDigits;
    if (format.mid(j, 1) == QLatin1String(".")) {
      qsizetype d = j + 1;
      while (d < format.size() && format[d].isDigit()) ++d;
      // `j` is on the point and `d` after the digits, so this demands one or two digits and then
      // "f". In "%.2f" the distance is 2; "%.123f" gives 4 and is refused.
      if (d == j + 1 || d - j > 3 || d >= format.size() || format[d] != QLatin1Char('f')) {
        return format;
      }
      fractionDigits = format.mid(j + 1, d - j - 1).toInt();
      j = d + 1;
    } else if (format.mid(j, 1) == QLatin1String("@")) {
      wantsText = true;
      j += 1;
    } else if (format.mid(j, 1) == QLatin1String("d")) {
      j += 1;
    } else if (format.mid(j, 3) == QLatin1String("lld") ||
               format.mid(j, 3) == QLatin1String("ld")) {
      j += format.mid(j, 3) == QLatin1String("lld") ? 3 : 2;
    } else {
      return format;
    }
    const std::size_t index = position.value_or(next++);
    // More placeholders than arguments, or a position beyond them.
    if (index >= values.size()) return format;
    const FormatArgument& argument = values[index];
    if (fractionDigits) {
      // The argument must hold the kind the placeholder asks for; nothing is converted here.
      if (!argument.real()) return format;
      result += localizedDecimal(*argument.real(), *fractionDigits);
    } else if (wantsText) {
      if (!argument.text()) return format;
      result += *argument.text();
    } else {
      if (!argument.number()) return format;
      // The longest 64-bit integer takes 20 characters with its sign, so the buffer cannot run
      // out. The digits are written without regard to the language, unlike decimals.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, *argument.number()).ptr;
      result += QLatin1String(digits, end - digits);
    }
    i = j;
  }
  return result;
}

// Stores the key beside the text, so relocalize() can translate the action again after a change of
// language.
void setTextKey(QAction& action, const QString& key) {
  action.setProperty("ondara.textKey", key);
  action.setText(localizedString(key));
}

// A title outside the map is returned as it is and then serves as its own key.
QString menuTitleKey(const QString& title) { return menuTitleKeyMap().value(title, title); }

void relocalizeMainMenu() {
  // Queued, so the titles change once control returns to the event loop, after the code that
  // switched the language has finished.
  QMetaObject::invokeMethod(
      qApp,
      [] {
        for (QWidget* widget : QApplication::allWidgets()) {
          if (auto* bar = qobject_cast<QMenuBar*>(widget)) relocalize(bar->actions());
          auto* menu = qobject_cast<QMenu*>(widget);
          // Menus with a parent widget are passed over; those hanging from a menu bar or from
          // another menu are reached through their actions.
          if (menu && !menu->parentWidget()) relocalize(menu->actions());
        }
      },
      Qt::QueuedConnection);
}

}  // namespace ondara::app
