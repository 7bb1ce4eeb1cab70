#include "core/viewmodel/model_language_catalog.hpp"

#include "core/lang/language_metadata.hpp"

namespace ondara::core::ModelLanguageCatalog {
namespace {

bool isPlaceholder(const QString& language) {
  const QString key = LanguageMetadata::normalizedKey(language);
  return key == QLatin1String("auto") || key == QLatin1String("600+");
}

bool isEnglish(const QString& language) {
  return LanguageMetadata::matches(language, QStringLiteral("English"));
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

const QList<QString>& voxcpmLanguages() {
  static const QList<QString> languages = [] {
    QList<QString> names;
    for (const char* name :
         {"Arabic", "Burmese", "Chinese", "Danish", "Dutch", "English", "Finnish", "French",
          "German", "Greek", "Hebrew", "Hindi", "Indonesian", "Italian", "Japanese", "Khmer",
          "Korean", "Lao", "Malay", "Norwegian", "Polish", "Portuguese", "Russian", "Spanish",
          "Swahili", "Swedish", "Tagalog", "Thai", "Turkish", "Vietnamese"}) {
      names.append(QString::fromLatin1(name));
    }
    return names;
  }();
  return languages;
}

const QList<QString>& qwen3ASRLanguages() {
  static const QList<QString> languages{
      QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"),
      QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("it"),
      QStringLiteral("pt"), QStringLiteral("ru")};
  return languages;
}

QList<QString> declaredLanguages(const QString& modelID, const QList<QString>& fallback) {
  if (modelID == QLatin1String("omnivoice"))
    return {QStringLiteral("auto"), QStringLiteral("600+")};
  if (modelID == QLatin1String("chatterbox-turbo")) return {QStringLiteral("en")};
  return fallback;
}

std::optional<QString> firstExplicitLanguage(const QString& modelID,
                                             const QList<QString>& declaredLanguages) {
  QList<QString> explicitLanguages;
  for (const QString& language :
       ModelLanguageCatalog::declaredLanguages(modelID, declaredLanguages)) {
    if (!isPlaceholder(language)) explicitLanguages.append(language);
  }
  for (const QString& language : explicitLanguages) {
    if (isEnglish(language)) return language;
  }
  if (explicitLanguages.isEmpty()) return std::nullopt;
  return explicitLanguages.front();
}

bool supportsLanguage(const QString& language, const QString& modelID,
                      const QList<QString>& declaredLanguages) {
  if (language.trimmed().isEmpty()) return true;
  const QList<QString> declared =
      ModelLanguageCatalog::declaredLanguages(modelID, declaredLanguages);
  if (declared.isEmpty()) return true;
  for (const QString& entry : declared) {
    if (LanguageMetadata::normalizedKey(entry) == QLatin1String("600+")) return true;
  }
  for (const QString& entry : declared) {
    if (LanguageMetadata::matches(entry, language)) return true;
  }
  return false;
}

}  // namespace ondara::core::ModelLanguageCatalog
