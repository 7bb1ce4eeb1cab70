/*
 * Reads and writes the stored speech language for a scope, and answers small questions about the
 * languages of models and voices. Reader and writer pick the field through the same helper, so a
 * value stored under a scope is found again under it as long as the multi-block flag stays as it
 * was. The effective language is worked out by a resolver that the caller passes in, because
 * nothing here holds state of its own. The remaining functions compare model ids, voice prefixes
 * or asset fields, or forward to the shared language tables.
 */
#include "core/viewmodel/speech_language.hpp"

#include <algorithm>

#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::core {

namespace {

// `State` is deduced as const or non-const, so one rule serves both the reader and the writer, and
// the returned reference keeps that constness.
template <typename State>
auto& scopeField(State& state, SpeechLanguageScope scope) {
  // With the multi-block flag set, `currentMode` means the script field, otherwise the single-text
  // field. An explicit `script` or `single` ignores the flag.
  const bool script =
      scope == SpeechLanguageScope::script ||
      (scope == SpeechLanguageScope::currentMode && state.speechScriptIsMultiBlockMode);
  return script ? state.speechScriptLanguage : state.speechLanguage;
}

}  // namespace

std::optional<QString> rawSpeechLanguageSelection(const SidecarDisplayState& state,
                                                  SpeechLanguageScope scope) {
  const std::optional<QString>& stored = scopeField(state, scope);
  // The stored value itself is not changed, so it reads as before once another model is selected.
  if (state.selectedModelID == QStringLiteral("omnivoice") &&
      normalizedLanguageKey(stored.value_or(QString())) == QStringLiteral("600+")) {
    return std::nullopt;
  }
  return stored;
}

void setRawSpeechLanguageSelection(SidecarDisplayState& state,
                                   const std::optional<QString>& language,
                                   SpeechLanguageScope scope) {
  scopeField(state, scope) = language;
}

std::optional<QString> normalizedSpeechLanguage(const SidecarDisplayState& state,
                                                const TTSModelOption* model,
                                                SpeechLanguageScope scope,
                                                const SpeechLanguageResolver& resolve) {
  if (model == nullptr) model = selectedSpeechModel(state);
  if (model == nullptr) return std::nullopt;
  const TTSModelOption chosen = *model;
  return resolve(chosen, scope);
}

bool modelAllowsAutomaticSpeechLanguage(const std::optional<QString>& modelID) {
  return modelID == QStringLiteral("omnivoice");
}

bool modelSupportsLanguage(const QString& language, const TTSModelOption& model) {
  return ModelLanguageCatalog::supportsLanguage(language, model.id, model.languages);
}

std::optional<QString> voiceAssetPrimaryLanguage(const VoiceAsset* asset) {
  if (asset == nullptr) return std::nullopt;
  if (asset->primaryLanguage() && !asset->primaryLanguage()->isEmpty())
    return asset->primaryLanguage();
  if (!asset->languages().isEmpty()) return asset->languages().first();
  return std::nullopt;
}

std::optional<QString> kokoroVoiceLanguage(const std::optional<QString>& voiceID) {
  if (!voiceID) return std::nullopt;
  // Trimming and lowercasing come first, so " ZF_one " still matches "zf_" below.
  const QString id = text::lowercased(text::trimmedWhitespaceAndNewlines(*voiceID));
  const auto startsWithAny = [&](std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* prefix) { return id.startsWith(QLatin1String(prefix)); });
  };
  if (startsWithAny({"zf_", "zm_"})) return QStringLiteral("Chinese");
  if (startsWithAny({"af_", "am_", "bf_", "bm_"})) return QStringLiteral("English");
  return std::nullopt;
}

std::optional<QString> canonicalLanguageSelection(const std::optional<QString>& selection,
                                                  const QList<QString>& supportedLanguages) {
  return LanguageMetadata::canonicalSelection(selection, supportedLanguages);
}

QString normalizedLanguageKey(const QString& language) {
  return LanguageMetadata::normalizedKey(language);
}

QString languageDisplayName(const QString& language) {
  return LanguageMetadata::displayName(language);
}

QString languageFlag(const QString& language) { return LanguageMetadata::flag(language); }

bool languageMatches(const QString& a, const QString& b) { return LanguageMetadata::matches(a, b); }

}  // namespace ondara::core
