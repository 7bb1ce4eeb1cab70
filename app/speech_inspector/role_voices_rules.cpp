/*
 * Chooses and fills the localized texts shown for script roles. The warning is put together from
 * smaller pieces: roleVoiceUnavailableMessage picks a text by the reason and by whether the voice
 * asset is known, with the languages from roleVoiceLanguagesText and the models from
 * roleVoiceModelsText. No state is kept between calls, so callers can compare the results to
 * detect a change.
 */
#include "app/speech_inspector/role_voices_rules.hpp"

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::app {

QString speechRoleDisplayName(const QString& displayName, const QString& roleKind) {
  // Kind and exact name must both match, so a narrator with another name, or a character called
  // "Narrator", keeps the name it has.
  if (roleKind == QLatin1String("narrator") && displayName == QLatin1String("Narrator")) {
    return localizedString(QStringLiteral("speech.script.narrator"));
  }
  const QLatin1String prefix("Speaker ");
  if (roleKind == QLatin1String("character") && displayName.startsWith(prefix)) {
    const QString rest = displayName.mid(prefix.size());
    bool ok = false;
    const qlonglong number = rest.toLongLong(&ok);
    // A decimal integer: digits after an optional sign.
    const qsizetype first =
        rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-')) ? 1 : 0;
    const bool decimal =
        rest.size() > first && std::all_of(rest.begin() + first, rest.end(), [](QChar c) {
          return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
    // Both tests are needed: `ok` is false for a number beyond 64 bits, and the digit check turns
    // away other forms. "Speaker 3" and "Speaker +3" both give 3, while "Speaker 3a" stays as it
    // stands.
    if (ok && decimal) {
      return localizedFormat(QStringLiteral("speech.script.speaker_num"), number);
    }
  }
  return displayName;
}

std::optional<QString> inspectorVoiceLanguage(const core::SidecarDisplayState& state) {
  const std::optional<QString> raw =
      core::rawSpeechLanguageSelection(state, core::SpeechLanguageScope::currentMode);
  if (!raw) return std::nullopt;
  // Trimming serves this test alone; a language that passes is returned untrimmed.
  if (core::text::trimmedWhitespaceAndNewlines(*raw) == QLatin1String("600+")) return std::nullopt;
  return raw;
}

QString roleVoiceLanguagesText(const QList<QString>& displayLanguages) {
  if (displayLanguages.isEmpty()) {
    return localizedString(QStringLiteral("speech.inspector.voice.any_language"));
  }
  QList<QString> labels;
  // Five languages show as the first three, with no mark for the other two.
  for (qsizetype i = 0; i < std::min<qsizetype>(3, displayLanguages.size()); ++i) {
    labels.append(voiceLanguageLabel(displayLanguages[i]));
  }
  return labels.join(QStringLiteral(", "));
}

std::optional<QString> roleVoiceModelsText(
    const core::VoiceAsset& asset,
    const std::function<std::optional<QString>(const QString&)>& modelDisplayName) {
  QList<QString> ids;
  // Blank ids are dropped before counting, so they neither take one of the two places nor raise
  // the count.
  for (const QString& id : asset.compatibleModelIDs()) {
    if (!core::text::trimmedWhitespaceAndNewlines(id).isEmpty()) ids.append(id);
  }
  if (ids.isEmpty()) return std::nullopt;
  QList<QString> names;
  for (qsizetype i = 0; i < std::min<qsizetype>(2, ids.size()); ++i) {
    // `modelDisplayName` must hold a callable: calling an empty std::function throws.
    names.append(modelDisplayName(ids[i]).value_or(ids[i]));
  }
  QString text = names.join(QStringLiteral(", "));
  // Five usable ids give two names and a count of 3; two ids get no suffix.
  if (ids.size() > 2) {
    text += localizedFormat(QStringLiteral("speech.format.more_count_suffix"),
                            static_cast<qlonglong>(ids.size() - 2));
  }
  return text;
}

QString roleVoiceUnavailableMessage(
    SpeechScriptSpeakerVoiceUnavailableReason reason, const std::optional<core::VoiceAsset>& asset,
    const QList<QString>& displayLanguages,
    const std::function<std::optional<QString>(const QString&)>& modelDisplayName) {
  using Reason = SpeechScriptSpeakerVoiceUnavailableReason;
  // Without an asset there are no languages or models to name, so the reason alone picks the text.
  // The plain engine reason leaves the switch for the return after it.
  if (!asset) {
    switch (reason) {
      case Reason::language:
        return localizedString(QStringLiteral("speech.inspector.voice.unavailable.language"));
      case Reason::speechEngineAndLanguage:
        return localizedString(
            QStringLiteral("speech.inspector.voice.unavailable.engine_and_language"));
      case Reason::speechEngine:
        break;
    }
    return localizedString(QStringLiteral("speech.inspector.voice.unavailable.engine"));
  }
  const QString languages = roleVoiceLanguagesText(displayLanguages);
  if (reason == Reason::language) {
    return localizedFormat(QStringLiteral("speech.inspector.voice.unavailable.language_supports"),
                           languages);
  }
  // Resolved after the language-only return, which has no use for models. Where a text takes both,
  // models come first and languages second, and the localized formats have to keep to that order.
  const std::optional<QString> models = roleVoiceModelsText(*asset, modelDisplayName);
  if (reason == Reason::speechEngineAndLanguage) {
    return models ? localizedFormat(
                        QStringLiteral(
                            "speech.inspector.voice.unavailable.engine_and_language_with_models"),
                        *models, languages)
                  : localizedFormat(
                        QStringLiteral(
                            "speech.inspector.voice.unavailable.engine_and_language_languages"),
                        languages);
  }
  return models
             ? localizedFormat(
                   QStringLiteral(
                       "speech.inspector.voice.unavailable.engine_with_models_languages"),
                   *models, languages)
             : localizedFormat(
                   QStringLiteral("speech.inspector.voice.unavailable.engine_languages_fallback"),
                   languages);
}

}  // namespace ondara::app
