/*
 * Decides whether a voice asset fits a speech model by comparing two language lists. The asset's
 * list is built by voiceAssetLanguageCandidates, the model's comes from ModelLanguageCatalog, and
 * one matching pair is enough. The model must first be on the managed list; after that, an empty
 * list on either side counts as no restriction.
 */
#include "core/viewmodel/voice_model_support.hpp"

#include <algorithm>

#include "core/text/unicode.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::core {

namespace {

const QString kAnyLanguage = QStringLiteral("600+");

}  // namespace

const QList<QString>& managedVoiceModelIDs() {
  static const QList<QString> ids{
      QStringLiteral("qwen3-tts"), QStringLiteral("omnivoice"), QStringLiteral("chatterbox-turbo"),
      QStringLiteral("chatterbox-multilingual"), QStringLiteral("voxcpm")};
  return ids;
}

bool isManagedVoiceAsset(const VoiceAsset& asset) {
  return asset.sourceType() != VoiceSourceType::preset;
}

// A missing ID gives false, and the comparison is exact, so an ID in another case or with spaces
// around it is refused.
bool modelSupportsManagedVoiceAssets(const std::optional<QString>& modelID) {
  return modelID && managedVoiceModelIDs().contains(*modelID);
}

QList<QString> voiceAssetLanguageCandidates(const VoiceAsset& asset) {
  QList<QString> candidates;
  if (asset.primaryLanguage()) {
    const QString primary = text::trimmedWhitespaceAndNewlines(*asset.primaryLanguage());
    if (!primary.isEmpty()) candidates.append(primary);
  }
  for (const QString& language : asset.languages()) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(language);
    if (trimmed.isEmpty()) continue;
    // Comparing display names as well as keys merges two spellings whose keys differ but that
    // would be shown alike. The spelling met first stays, so the primary language wins over its
    // own repeat in the list.
    const bool repeated = std::any_of(candidates.begin(), candidates.end(), [&](const QString& c) {
      return normalizedLanguageKey(c) == normalizedLanguageKey(trimmed) ||
             languageDisplayName(c) == languageDisplayName(trimmed);
    });
    if (!repeated) candidates.append(trimmed);
  }
  return candidates;
}

bool modelSupportsVoiceAssetLanguage(const VoiceAsset& asset, const TTSModelOption& model) {
  if (!modelSupportsManagedVoiceAssets(model.id)) return false;
  const QList<QString> candidates = voiceAssetLanguageCandidates(asset);
  // A voice that names no language cannot be ruled out by language, so a managed model takes it
  // whatever it declares.
  if (candidates.isEmpty()) return true;
  const QList<QString> declared =
      ModelLanguageCatalog::declaredLanguages(model.id, model.languages);
  const bool acceptsAny =
      declared.isEmpty() || std::any_of(declared.begin(), declared.end(), [](const QString& d) {
        return normalizedLanguageKey(d) == kAnyLanguage;
      });
  if (acceptsAny) return true;
  return std::any_of(candidates.begin(), candidates.end(), [&](const QString& c) {
    return std::any_of(declared.begin(), declared.end(),
                       [&](const QString& d) { return languageMatches(c, d); });
  });
}

}  // namespace ondara::core
