#pragma once
// Interface texts by dotted key, from the JSON string tables of the resource root
// (<root>/strings/<code>/*.json, every table of a language merged), in the effective interface
// language, then in English, then the key itself. A result equal to the key means no text.

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <variant>

class QAction;

namespace ondara::app {

// The interface language the user chose; `system` follows the operating system.
enum class AppLanguage {
  system,
  english,
  simplifiedChinese,
  traditionalChinese,
  japanese,
  korean,
  french,
  german,
  russian,
  spanish,
  italian,
  portuguese
};

// Every case, in picker order.
const std::array<AppLanguage, 12>& allAppLanguages();
QString rawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRaw(const QString& raw);
// The name written in the language itself ("Deutsch"); never looked up.
QString nativeDisplayName(AppLanguage language);
// The localization code ("de", "zh-Hans"); for `system` the code of the first preferred
// language of the operating system.
QString localeIdentifier(AppLanguage language);
// The localization code of a language other than `system` ("de"); empty for `system`.
const QString& languageCode(AppLanguage language);
// The code an operating-system language identifier ("zh_TW", "pt-BR") maps to; "en" otherwise.
QString localizationCodeForPreferredLanguage(const QString& identifier);
// The case whose code the identifier maps to.
AppLanguage appLanguageForPreferredLanguage(const QString& identifier);
// The effective language for a stored "settings.appLanguage" value and the system's preferred
// languages, first first; never `system`.
AppLanguage effectiveAppLanguage(const QString& storedRaw, const QStringList& preferredLanguages);
// The effective language of the standard user defaults and the system; never `system`.
AppLanguage currentAppLanguage();
// The locale of the interface language.
QString interfaceLocaleName();
QLocale interfaceLocale();

// The resource root of the application: the embedded ":/" (holding "strings/",
// "OmniVoice/", "Brand/" and "AgentSkills/ondara/SKILL.md"). The resources are compiled into
// the binary (Qt has no resource bundles next to the executable), so there are no candidate
// bundles to search and no skill folder to pick one by.
QString appResourceBundle();

// The string tables under one root folder, one sub-folder per localization code. Tables are
// read once per code and kept; a code without a folder uses the default localization
// (English). Main thread only.
class TextTables {
 public:
  explicit TextTables(QString root);

  // The language folder names under the root.
  const QStringList& localizations() const { return localizations_; }
  // The folder name serving `code` ("zh_TW" → "zh-Hant" when that folder exists).
  QString resolveLocalizationName(const QString& code) const;
  // The text of `key` in `code`, else in English, else the key.
  QString text(const QString& key, const QString& code);
  // The text of `key` in `code` only, else the key.
  QString textIn(const QString& key, const QString& code);
  // The text of `key` for `count` things in `code`: the language's own form
  // "<key>.<category>" for the count's plural category there ("one", "few"…), else its own
  // `key`, then the same two steps in English, else the key.
  QString plural(const QString& key, qint64 count, const QString& code);
  // Whether `code` or English holds `key` (perhaps with the key as its text).
  bool holds(const QString& key, const QString& code);

 private:
  using Table = QHash<QString, QString>;
  // A language's own texts, and the same with English filling every key it lacks (so the
  // fallback costs one lookup).
  struct Language {
    Table own;
    Table withEnglish;
  };
  const Language& language(const QString& code);
  Table load(const QString& folder) const;

  QString root_;
  QStringList localizations_;
  // Shared so that the last language looked up can be kept by pointer.
  QHash<QString, std::shared_ptr<const Language>> byCode_;
  QString lastCode_;
  const Language* lastLanguage_ = nullptr;
};

// The tables of appResourceBundle().
TextTables& appTextTables();

// The text of `key` in the effective language, else in English, else the key.
QString localizedString(const QString& key);
// The same for a key written as a literal.
QString localizedString(const char* key);
// The text of `key` in the language of `languageCode`, else the key (no English step).
QString localizedString(const QString& key, const QString& languageCode);
// The text of `key` for `count` things in the effective language (TextTables::plural).
QString localizedPlural(const QString& key, qint64 count);

// Whether the development switch ONDARA_PSEUDO_LANGUAGE=1 was set at start: every text found
// for a key is then shown between kPseudoOpen and kPseudoClose, so a text on screen without
// them did not come from the tables. A key without a text stays the bare key.
bool pseudoLanguage();
inline constexpr char16_t kPseudoOpen = u'\u27E6';
inline constexpr char16_t kPseudoClose = u'\u27E7';

// One argument of a table format: a text for "%@", an integer for "%d" and "%lld", a double
// for "%.Nf".
class FormatArgument {
 public:
  FormatArgument(double number) : value_(number) {}
  FormatArgument(const QString& text) : value_(text) {}
  FormatArgument(const char* text) : value_(QString::fromUtf8(text)) {}
  FormatArgument(int number) : value_(static_cast<qint64>(number)) {}
  FormatArgument(long number) : value_(static_cast<qint64>(number)) {}
  FormatArgument(long long number) : value_(static_cast<qint64>(number)) {}
  FormatArgument(unsigned number) : value_(static_cast<qint64>(number)) {}

  const QString* text() const { return std::get_if<QString>(&value_); }
  const qint64* number() const { return std::get_if<qint64>(&value_); }
  const double* real() const { return std::get_if<double>(&value_); }

 private:
  std::variant<QString, qint64, double> value_;
};

// `format` with "%@", "%d", "%lld", "%.Nf" (and positional "%1$@", "%2$d", "%1$.2f") replaced
// by `arguments` in order and "%%" by a percent sign. A double is written with exactly N
// fraction digits in the interface language's digits and separators, without grouping. A
// placeholder without an argument of its kind, or an unknown placeholder, gives `format` unchanged.
QString formatText(const QString& format, std::initializer_list<FormatArgument> arguments);

// formatText of the text of `key`.
template <typename... Arguments>
QString localizedFormat(const QString& key, const Arguments&... arguments) {
  return formatText(localizedString(key), {FormatArgument(arguments)...});
}
// formatText of the plural form of `key` for `count`, with `count` as the first argument.
template <typename... Arguments>
QString localizedCountFormat(const QString& key, qint64 count, const Arguments&... arguments) {
  return formatText(localizedPlural(key, count),
                    {FormatArgument(static_cast<long long>(count)), FormatArgument(arguments)...});
}

// Gives `action` the text of `key` and remembers the key for relocalizeMainMenu.
void setTextKey(QAction& action, const QString& key);

// Re-titles the application's menus (the tray menu and any menu bar: the desktop has no
// application main menu) from their keys, shortly after the call on the main thread. An action
// given its text by setTextKey is re-titled from that key: its title is already a text of the
// previous language, which looked up as a key would keep the old text.
void relocalizeMainMenu();
// The key a menu title stands for: a standard title the system wrote in Simplified Chinese
// maps to its English key, any other title is its own key.
QString menuTitleKey(const QString& title);

}  // namespace ondara::app
