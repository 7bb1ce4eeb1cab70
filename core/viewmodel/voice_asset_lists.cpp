/*
 * Filters, orders and caches the voices that can be used with a speech model, and picks one of
 * them. A voice passes through visibility, language and readiness tests, then VoiceOrder sorts
 * what is left. Results for the state's own voice list are kept in SpeechVoiceAssetCache under
 * model, language and revision, so a new voice list must advance the revision. Resolving a
 * language may change the state, so the functions copy the model, and where needed the voice list,
 * before they rely on them.
 */
#include "core/viewmodel/voice_asset_lists.hpp"

#include <algorithm>
#include <functional>

#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::core {

namespace {

const QString kCustomVoiceModel = QStringLiteral("qwen3-tts-custom-voice");

// A copy, so that a resolver changing the state leaves it intact.
std::optional<TTSModelOption> givenOrSelected(const SpeechVoiceContext& context,
                                              const TTSModelOption* model) {
  if (model == nullptr) model = selectedSpeechModel(context.state);
  if (model == nullptr) return std::nullopt;
  return *model;
}

std::optional<QString> currentLanguage(const SpeechVoiceContext& context,
                                       const TTSModelOption& model) {
  return context.resolveLanguage(model, SpeechLanguageScope::currentMode);
}

// Without a language on either side nothing counts as native, so such voices fall back to the
// ordering by name.
bool nativeLanguageFits(const VoiceAsset& asset, const std::optional<QString>& language) {
  if (text::isBlank(language)) return false;
  if (text::isBlank(asset.primaryLanguage())) return false;
  return languageMatches(*asset.primaryLanguage(), *language);
}

// The voice order, with the selected model and its language read once per sort: nothing changes
// the state during a sort, so this orders as reading them anew for each comparison would.
class VoiceOrder {
 public:
  explicit VoiceOrder(const SpeechVoiceContext& context)
      : nameLess_(detail::localizedCaseInsensitiveOrder()) {
    const std::optional<TTSModelOption> selected = givenOrSelected(context, nullptr);
    // Only this model ranks native speakers first. For other models the language is not even
    // resolved, nativeLanguage_ stays empty and the comparison skips that step.
    if (selected && selected->id == kCustomVoiceModel) {
      nativeLanguage_ = currentLanguage(context, *selected);
    }
  }

  bool operator()(const VoiceAsset& a, const VoiceAsset& b) const {
    // Each criterion decides only when the two voices differ in it; on a tie the next one is
    // asked. This keeps the ordering strict, as std::stable_sort requires.
    if (isManagedVoiceAsset(a) != isManagedVoiceAsset(b)) return isManagedVoiceAsset(a);
    if (nativeLanguage_) {
      const bool aNative = nativeLanguageFits(a, nativeLanguage_);
      if (aNative != nativeLanguageFits(b, nativeLanguage_)) return aNative;
    }
    return nameLess_(a.displayName(), b.displayName());
  }

 private:
  std::function<bool(const QString&, const QString&)> nameLess_;
  std::optional<QString> nativeLanguage_;
};

}  // namespace

size_t qHash(const SpeechSelectableVoiceAssetsCacheKey& key, size_t seed) {
  // Hashes the same three fields that operator== compares, so equal keys land in the same bucket.
  return qHashMulti(seed, key.modelID, key.selectedLanguage, key.voiceAssetsRevision);
}

SpeechSelectableVoiceAssetsCacheKey SpeechVoiceAssetCache::key(
    const QString& modelID, const std::optional<QString>& language) const {
  // " English " and "english" share one entry. No language and a blank one both become the empty
  // string, which fits because voiceAssetMatchesSpeechLanguage filters by neither.
  return {modelID,
          language ? text::lowercased(text::trimmedWhitespaceAndNewlines(*language)) : QString(),
          revision_};
}

// The pointer leads into the hash, so a later store or clear can invalidate it. Callers copy the
// list at once.
const QList<VoiceAsset>* SpeechVoiceAssetCache::find(
    const SpeechSelectableVoiceAssetsCacheKey& key) const {
  const auto found = entries_.constFind(key);
  return found == entries_.constEnd() ? nullptr : &found.value();
}

void SpeechVoiceAssetCache::store(const SpeechSelectableVoiceAssetsCacheKey& key,
                                  QList<VoiceAsset> assets) {
  entries_.insert(key, std::move(assets));
}

void SpeechVoiceAssetCache::clear() { entries_.clear(); }

void SpeechVoiceAssetCache::clearAndAdvanceRevision() {
  entries_.clear();
  // Keys carry the revision, so a key made before this call no longer finds anything stored after
  // it, and a list stored late under such an old key is not found by new lookups.
  ++revision_;
}

qsizetype managedVoiceAssetCount(const QList<VoiceAsset>& assets) {
  return std::count_if(assets.begin(), assets.end(), isManagedVoiceAsset);
}

bool voiceAssetIsVisibleForSpeech(const VoiceAsset& asset, const TTSModelOption& model) {
  // Managed voices are judged by whether the model supports their language, presets by the model
  // ids they list.
  if (isManagedVoiceAsset(asset)) return modelSupportsVoiceAssetLanguage(asset, model);
  return asset.compatibleModelIDs().contains(model.id);
}

bool isVoiceAssetRuntimeReadyForSpeech(const VoiceAsset& asset, const TTSModelOption* model) {
  if (model == nullptr) return false;
  if (isManagedVoiceAsset(asset)) {
    // A managed voice is spoken from its reference sample, so it needs both the audio path and a
    // transcript that is not blank. A preset needs a runtime voice id instead.
    return modelSupportsManagedVoiceAssets(model->id) && asset.referenceAudioPath().has_value() &&
           !text::isBlank(asset.referenceText());
  }
  return asset.runtimeVoiceID().has_value() && asset.compatibleModelIDs().contains(model->id);
}

bool voiceAssetMatchesSpeechLanguage(const VoiceAsset& asset, const TTSModelOption* model,
                                     const std::optional<QString>& selectedLanguage) {
  // Presets of this model pass for every language. Their own language only affects their place in
  // the order, through VoiceOrder.
  if (model && model->id == kCustomVoiceModel && !isManagedVoiceAsset(asset) &&
      asset.compatibleModelIDs().contains(kCustomVoiceModel)) {
    return true;
  }
  // No language, or one of only whitespace, means no filter. Otherwise the primary language or any
  // entry of the language list is enough.
  if (!selectedLanguage) return true;
  const QString language = text::trimmedWhitespaceAndNewlines(*selectedLanguage);
  if (language.isEmpty()) return true;
  if (asset.primaryLanguage() && languageMatches(*asset.primaryLanguage(), language)) return true;
  return std::any_of(asset.languages().begin(), asset.languages().end(),
                     [&](const QString& l) { return languageMatches(l, language); });
}

bool voiceAssetMatchesCurrentSpeechLanguage(const SpeechVoiceContext& context,
                                            const VoiceAsset& asset, const TTSModelOption* model) {
  // The copy in `chosen` outlives the language lookup, so the pointer passed on stays valid even
  // if resolving changes the state.
  const std::optional<TTSModelOption> chosen = givenOrSelected(context, model);
  const std::optional<QString> language = chosen ? currentLanguage(context, *chosen) : std::nullopt;
  return voiceAssetMatchesSpeechLanguage(asset, chosen ? &*chosen : nullptr, language);
}

bool voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(
    const SpeechVoiceContext& context, const VoiceAsset& asset,
    const std::optional<QString>& selectedLanguage) {
  std::optional<QString> language = selectedLanguage;
  // Only a missing language is replaced by the current one; a given but blank language stays and
  // matches nothing.
  if (!language) {
    const std::optional<TTSModelOption> selected = givenOrSelected(context, nullptr);
    if (selected) language = currentLanguage(context, *selected);
  }
  return nativeLanguageFits(asset, language);
}

bool speechVoiceAssetSort(const SpeechVoiceContext& context, const VoiceAsset& a,
                          const VoiceAsset& b) {
  // Builds a fresh order, and may resolve the language again, for this one comparison. Sorting a
  // whole list should use a single VoiceOrder, as the list functions here do.
  return VoiceOrder(context)(a, b);
}

QList<VoiceAsset> speechSelectableVoiceAssets(
    const SpeechVoiceContext& context, const TTSModelOption& model,
    const std::optional<QString>& selectedLanguage, const QList<VoiceAsset>& voiceAssets,
    [[maybe_unused]] const std::optional<QString>& debugSource) {
  // Taken before the sort order is built, so the result is filed under the revision that was
  // current when the work began.
  const SpeechSelectableVoiceAssetsCacheKey key = context.cache.key(model.id, selectedLanguage);
  if (const QList<VoiceAsset>* cached = context.cache.find(key)) return *cached;
  QList<VoiceAsset> selectable;
  for (const VoiceAsset& asset : voiceAssets) {
    if (voiceAssetIsVisibleForSpeech(asset, model) &&
        voiceAssetMatchesSpeechLanguage(asset, &model, selectedLanguage) &&
        isVoiceAssetRuntimeReadyForSpeech(asset, &model)) {
      selectable.append(asset);
    }
  }
  // Voices that tie on every criterion keep their order from the input list.
  std::stable_sort(selectable.begin(), selectable.end(), VoiceOrder(context));
  // Stored only for the state's own voices, not for any list of the same length (fault fixed:
  // another list's entry would later answer for the state's voices with the wrong assets).
  if (voiceAssets == context.state.voiceAssets) context.cache.store(key, selectable);
  return selectable;
}

QList<VoiceAsset> speechSelectableVoiceAssets(const SpeechVoiceContext& context,
                                              const TTSModelOption& model,
                                              const std::optional<QString>& debugSource) {
  // Resolved before the cache is read, since the resolver may change the state and the language is
  // part of the key.
  const std::optional<QString> language = currentLanguage(context, model);
  if (const QList<VoiceAsset>* cached = context.cache.find(context.cache.key(model.id, language))) {
    return *cached;
  }
  // Copied, because building the sort order may resolve a language and change the state while this
  // list is still in use.
  const QList<VoiceAsset> voiceAssets = context.state.voiceAssets;
  return speechSelectableVoiceAssets(context, model, language, voiceAssets, debugSource);
}

QList<VoiceAsset> speechBrowseAllVoiceAssets(
    const SpeechVoiceContext& context, const TTSModelOption& model,
    [[maybe_unused]] const std::optional<QString>& debugSource) {
  QList<VoiceAsset> all;
  // Same tests as the selectable list but without the language one. No resolver runs inside the
  // loop, so the state's list can be read in place; the order is built only afterwards.
  for (const VoiceAsset& asset : context.state.voiceAssets) {
    if (voiceAssetIsVisibleForSpeech(asset, model) &&
        isVoiceAssetRuntimeReadyForSpeech(asset, &model)) {
      all.append(asset);
    }
  }
  std::stable_sort(all.begin(), all.end(), VoiceOrder(context));
  return all;
}

std::optional<QString> speechBrowseAllDefaultLanguageFilterDisplayName(
    const SpeechVoiceContext& context, const TTSModelOption* model) {
  const std::optional<TTSModelOption> chosen = givenOrSelected(context, model);
  // The custom voice model gets no default filter, in line with its presets matching every
  // language.
  if (!chosen || chosen->id == kCustomVoiceModel) return std::nullopt;
  const std::optional<QString> language = currentLanguage(context, *chosen);
  if (text::isBlank(language)) return std::nullopt;
  return languageDisplayName(*language);
}

std::optional<VoiceAsset> resolvePreferredSpeechVoiceAsset(
    const SpeechVoiceContext& context, const TTSModelOption* model,
    const std::optional<QString>& selectedLanguage,
    const std::optional<QString>& currentVoiceAssetID, const std::optional<QString>& currentVoiceID,
    const QList<VoiceAsset>& voiceAssets, const std::optional<QString>& debugSource) {
  if (model == nullptr || voiceAssets.isEmpty()) return std::nullopt;
  // Candidates are already filtered and sorted, so a current voice that no longer fits the model
  // or language cannot be kept.
  const QList<VoiceAsset> candidates =
      speechSelectableVoiceAssets(context, *model, selectedLanguage, voiceAssets, debugSource);
  const auto first = [&](const auto& predicate) -> std::optional<VoiceAsset> {
    const auto found = std::find_if(candidates.begin(), candidates.end(), predicate);
    if (found == candidates.end()) return std::nullopt;
    return *found;
  };
  if (currentVoiceAssetID) {
    if (auto match = first([&](const VoiceAsset& a) { return a.id() == *currentVoiceAssetID; })) {
      return match;
    }
  }
  if (currentVoiceID) {
    if (auto match = first([&](const VoiceAsset& a) {
          // Managed voices are left out of the match by runtime id. A preset without a runtime id
          // never equals the given one.
          return !isManagedVoiceAsset(a) && a.runtimeVoiceID() == *currentVoiceID;
        })) {
      return match;
    }
  }
  if (candidates.isEmpty()) return std::nullopt;
  // With managed M sorted before preset P, a lost asset id but P's runtime id still gives P; when
  // neither id matches, M is chosen.
  return candidates.first();
}

}  // namespace ondara::core
