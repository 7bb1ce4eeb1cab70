/*
 * Reduces free-text language names to a normalized key or an English display name and uses that to
 * query the OmniVoice lists, the flags and the localized texts. The label is built on the
 * localization key, while key and flag both settle the automatic choice before anything else. No
 * function here keeps results between calls.
 */
#include "app/voice_common/voice_language.hpp"

#include <QSet>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;

bool isAutomatic(const QString& language) {
  return LanguageMetadata::normalizedKey(language.trimmed()) == QLatin1String("auto");
}

}  // namespace

bool isKnownVoiceLanguage(const std::optional<QString>& language) {
  if (!language) return true;
  const QString trimmed = language->trimmed();
  if (trimmed.isEmpty()) return true;
  const QString key = LanguageMetadata::normalizedKey(trimmed);
  if (key == QLatin1String("auto")) return true;
  return OmniVoiceLanguages::shared().knownSpeechLanguageKeys().contains(key);
}

QString voiceLanguageLocalizationKey(const QString& language) {
  if (isAutomatic(language)) return QStringLiteral("voices.language.automatic");
  return QStringLiteral("voices.language.") + LanguageMetadata::displayName(language).toLower();
}

QString voiceLanguageFlag(const QString& language) {
  if (isAutomatic(language)) return shownLanguageFlag(QStringLiteral("🌐"), language);
  static const QString whiteFlag = QStringLiteral("🏳️");
  const QString displayName = LanguageMetadata::displayName(language);
  const QString flag = OmniVoiceLanguages::shared().flag(displayName);
  // A white flag from OmniVoice counts as no answer and gives way to the metadata flag.
  return shownLanguageFlag(flag != whiteFlag ? flag : LanguageMetadata::flag(displayName),
                           displayName);
}

QString voiceLanguageDisplayLabel(const QString& language) {
  const QString displayName = LanguageMetadata::displayName(language);
  const QString key = voiceLanguageLocalizationKey(displayName);
  const QString text = localizedString(key);
  // Getting the key itself back is read as "no text", so a raw key never reaches the screen.
  return text == key ? displayName : text;
}

}  // namespace ondara::app
