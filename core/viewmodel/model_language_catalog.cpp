/*
 * Maps a model ID to its languages and answers two questions from that list: which explicit
 * language to start from, and whether a given language can be used. Both answers go through
 * declaredLanguages, which picks a fixed list or the caller's own. The lists mix English names,
 * codes and placeholders, so languages are compared through LanguageMetadata and not as raw
 * strings. Each fixed list behind a reference is a function-local static, built on its first use
 * and valid until the program ends.
 */
#include "core/viewmodel/model_language_catalog.hpp"

#include <initializer_list>

#include "core/lang/language_metadata.hpp"

namespace ondara::core::ModelLanguageCatalog {
namespace {

// Entries that stand for no single language and so cannot be chosen as an explicit one.
bool isPlaceholder(const QString& language) {
  const QString key = LanguageMetadata::normalizedKey(language);
  return key == QLatin1String("auto") || key == QLatin1String("600+");
}

// The lists name English either as "English" or as "en". The display name comparison covers a
// spelling whose key is not "english" but which is shown under the same name.
bool isEnglish(const QString& language) {
  return LanguageMetadata::normalizedKey(language) == QLatin1String("english") ||
         LanguageMetadata::displayName(language) ==
             LanguageMetadata::displayName(QStringLiteral("English"));
}

// Reads each byte as one Latin-1 character, so a name with characters outside that set cannot be
// listed here.
QList<QString> listOf(std::initializer_list<const char*> names) {
  QList<QString> list;
  for (const char* name : names) list.append(QString::fromLatin1(name));
  return list;
}

}  // namespace

const QList<QString>& qwen3Languages() {
  static const QList<QString> languages{QStringLiteral("Chinese"),  QStringLiteral("English"),
                                        QStringLiteral("Japanese"), QStringLiteral("Korean"),
                                        QStringLiteral("German"),   QStringLiteral("French"),
                                        QStringLiteral("Russian"),  QStringLiteral("Portuguese"),
                                        QStringLiteral("Spanish"),  QStringLiteral("Italian")};
  return languages;
}

const QList<QString>& chatterboxTurboLanguages() {
  static const QList<QString> languages = listOf({"en"});
  return languages;
}

const QList<QString>& chatterboxMultilingualLanguages() {
  static const QList<QString> languages =
      listOf({"ar", "da", "de", "el", "en", "es", "fi", "fr", "he", "hi", "it", "ja",
              "ko", "ms", "nl", "no", "pl", "pt", "ru", "sv", "sw", "tr", "zh"});
  return languages;
}

const QList<QString>& kokoroLanguages() {
  static const QList<QString> languages = listOf({"en", "es", "fr", "hi", "it", "ja", "pt", "zh"});
  return languages;
}

const QList<QString>& voxcpmLanguages() {
  static const QList<QString> languages =
      listOf({"Arabic",     "Burmese",   "Chinese",  "Danish",     "Dutch",   "English",
              "Finnish",    "French",    "German",   "Greek",      "Hebrew",  "Hindi",
              "Indonesian", "Italian",   "Japanese", "Khmer",      "Korean",  "Lao",
              "Malay",      "Norwegian", "Polish",   "Portuguese", "Russian", "Spanish",
              "Swahili",    "Swedish",   "Tagalog",  "Thai",       "Turkish", "Vietnamese"});
  return languages;
}

const QList<QString>& qwen3ASRLanguages() {
  static const QList<QString> languages =
      listOf({"zh", "en", "ja", "ko", "fr", "de", "es", "it", "pt", "ru"});
  return languages;
}

const QList<QString>& whisperLanguages() {
  static const QList<QString> languages =
      listOf({"af", "ar", "bn", "bg", "yue", "ca", "zh", "hr", "cs", "da", "nl", "en", "fi",
              "fr", "de", "el", "gu", "he",  "hi", "hu", "id", "it", "ja", "kn", "kk", "ko",
              "ms", "ml", "mr", "ne", "no",  "pa", "fa", "pl", "pt", "ro", "ru", "sr", "sk",
              "sl", "es", "sw", "sv", "ta",  "te", "th", "tr", "uk", "ur", "uz", "vi"});
  return languages;
}

// A fixed list wins even when the caller passes other languages; `fallback` counts only for an ID
// that is not named here. IDs are compared with case, so "Kokoro" would get the fallback. QList
// shares its data implicitly, so returning by value does not copy the elements.
QList<QString> declaredLanguages(const QString& modelID, const QList<QString>& fallback) {
  if (modelID == QLatin1String("qwen3-tts") || modelID == QLatin1String("qwen3-tts-custom-voice") ||
      modelID == QLatin1String("qwen3-tts-voice-design")) {
    return qwen3Languages();
  }
  if (modelID == QLatin1String("chatterbox-turbo")) return chatterboxTurboLanguages();
  if (modelID == QLatin1String("chatterbox-multilingual")) return chatterboxMultilingualLanguages();
  if (modelID == QLatin1String("kokoro")) return kokoroLanguages();
  if (modelID == QLatin1String("voxcpm")) return voxcpmLanguages();
  if (modelID == QLatin1String("omnivoice")) return listOf({"auto", "600+"});
  if (modelID == QLatin1String("qwen3-asr")) return qwen3ASRLanguages();
  if (modelID == QLatin1String("whisper")) return whisperLanguages();
  return fallback;
}

std::optional<QString> firstExplicitLanguage(const QString& modelID,
                                             const QList<QString>& declaredLanguages) {
  QList<QString> explicitLanguages;
  // The namespace has to be spelled out because the parameter `declaredLanguages` hides the
  // function of that name.
  for (const QString& language :
       ModelLanguageCatalog::declaredLanguages(modelID, declaredLanguages)) {
    if (!isPlaceholder(language)) explicitLanguages.append(language);
  }
  // This is the case for "omnivoice", whose two entries are both placeholders.
  if (explicitLanguages.isEmpty()) return std::nullopt;
  // The first entry is only the default. For "whisper" that is "af", but the search goes on and
  // takes "en" further down the list.
  QString chosen = explicitLanguages.front();
  for (const QString& language : explicitLanguages) {
    if (isEnglish(language)) {
      chosen = language;
      break;
    }
  }
  return LanguageMetadata::displayName(chosen);
}

// Answers true wherever nothing speaks against the language, and false only when a non-empty list
// has neither "600+" nor a match. "German" with "kokoro" gets as far as the last loop, since that
// list has no German entry.
bool supportsLanguage(const QString& language, const QString& modelID,
                      const QList<QString>& declaredLanguages) {
  if (language.trimmed().isEmpty()) return true;
  const QList<QString> declared =
      ModelLanguageCatalog::declaredLanguages(modelID, declaredLanguages);
  if (declared.isEmpty()) return true;
  // "600+" is looked for in the whole list before any single match, because it admits every
  // language. "auto" has no such effect here.
  for (const QString& entry : declared) {
    if (LanguageMetadata::normalizedKey(entry) == QLatin1String("600+")) return true;
  }
  for (const QString& entry : declared) {
    if (LanguageMetadata::matches(entry, language)) return true;
  }
  return false;
}

}  // namespace ondara::core::ModelLanguageCatalog
