#pragma once
// The application's language keys, English display names and flags, and the rules by which two
// language texts name the same language. "auto" (automatic detection) and "600+" (any language)
// are pseudo-languages outside the table.

#include <QList>
#include <QString>
#include <optional>

namespace ondara::core {

class LanguageMetadata {
 public:
  LanguageMetadata() = delete;

  // Trimmed of white space and line breaks, "_" replaced by "-", lower-cased: " PT_br " → "pt-br".
  static QString normalizedKey(const QString& language);
  // The table name of the key, else the trimmed text in its own case.
  static QString displayName(const QString& language);
  // The flag emoji of the key's region, else the white flag.
  static QString flag(const QString& language);
  // The language's short code ("en" for "English" or "eng"); empty for a text outside the table.
  static QString code(const QString& language);
  // Equal keys, or equal display names.
  static bool matches(const QString& first, const QString& second);
  // The entry of a model's language list that a stored choice stands for.
  static std::optional<QString> canonicalSelection(const std::optional<QString>& selection,
                                                   const QList<QString>& supportedLanguages);
  // The first concrete "English" entry, else the first concrete entry; none without one.
  static std::optional<QString> defaultLanguage(const QList<QString>& languages);
  // True when the text holds a CJK ideograph.
  static bool containsChineseScript(const QString& text);
  // True for the keys "zh", "zh-cn" and "chinese".
  static bool isChineseLanguage(const std::optional<QString>& language);
};

}  // namespace ondara::core
