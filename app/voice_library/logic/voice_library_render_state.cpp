/*
 * Turns the page setting, the filters and the view model's data into the state the voice library
 * draws, and keeps the last result under a signature. The signature function hashes the setting,
 * the filters and the voice fields; the build function picks the source voices, runs the query
 * with rules from the card logic and adds overlay menus and an empty-state text when embedded. The
 * cache holds one state and hands it out only for an equal signature. A field that newly affects
 * the result through these inputs must also be fed to the hash, or an older state is served.
 */
#include "app/voice_library/logic/voice_library_render_state.hpp"

#include "app/ui_kit/running_hash.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/voice_language.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceLibrarySelectionContext;
using core::VoiceSourceType;

// No filter gives a null string, so the hash can be fed the optional filter as text.
QString sourceRaw(const std::optional<VoiceSourceType>& type) {
  return type ? core::rawText(*type) : QString();
}

// Handed to the presentation model as its text lookup. Without arguments the looked-up text is
// returned as it is and does not pass through formatText.
QString localize(const QString& key, const QList<QString>& arguments) {
  const QString format = localizedString(key);
  switch (arguments.size()) {
    case 0:
      return format;
    case 1:
      return formatText(format, {arguments[0]});
    default:
      return formatText(format, {arguments[0], arguments[1]});
  }
}

}  // namespace

void VoiceLibraryFilters::resetMenus() {
  selectedSourceFilter = kAllMenuValue;
  selectedLanguageFilter = kAllMenuValue;
  selectedGenderFilter = kAllMenuValue;
  selectedStyleTagFilter = kAllMenuValue;
}

// Leaves the sort option and the stored favorites alone: clearing removes what narrows the list,
// not the user's order or marks.
void VoiceLibraryFilters::clearAll() {
  searchText.clear();
  resetMenus();
  libraryFavoritesOnly = false;
}

// Values are fed one after another without names, and voices in list order. The selected ids and
// speech languages are included because selection and recommendation can change while the voices
// stay the same.
std::uint64_t voiceLibraryRenderStateSignature(const VoiceLibraryPageSetting& setting,
                                               const VoiceLibraryFilters& filters,
                                               const core::SidecarDisplayState& state) {
  RunningHash hasher;
  hasher.feed(setting.embeddedInOverlay);
  hasher.feed(setting.isActive);
  hasher.feed(sourceRaw(setting.overlaySourceFilter));
  hasher.feed(core::rawValue(setting.overlaySelectionContext));
  hasher.feed(filters.searchText);
  hasher.feed(filters.selectedSourceFilter);
  hasher.feed(filters.selectedLanguageFilter);
  hasher.feed(filters.selectedGenderFilter);
  hasher.feed(filters.selectedStyleTagFilter);
  hasher.feed(core::rawValue(filters.selectedSortOption));
  hasher.feed(filters.libraryFavoritesOnly);
  hasher.feed(filters.favoriteVoiceIDsStorage);
  hasher.feed(state.selectedModelID);
  hasher.feed(state.selectedVoiceID);
  hasher.feed(state.selectedVoiceAssetID);
  hasher.feed(state.selectedVoiceSwapVoiceAssetID);
  hasher.feed(state.speechLanguage);
  hasher.feed(state.speechScriptLanguage);
  // The count goes in ahead of the voices, which makes the length of the list part of the input.
  hasher.feed(static_cast<quint64>(state.voiceAssets.size()));
  for (const VoiceAsset& voice : state.voiceAssets) {
    hasher.feed(voice.id());
    hasher.feed(voice.displayName());
    hasher.feed(static_cast<quint64>(voice.sourceType()));
    hasher.feed(voice.runtimeVoiceID());
    hasher.feed(voice.primaryLanguage());
    hasher.feed(voice.referenceAudioPath());
    hasher.feed(voice.referenceText());
    hasher.feed(voice.gender());
    hasher.feed(voice.createdAt());
    // The cards show these texts too, so a change of them must reach the cache.
    hasher.feed(voice.summary());
    hasher.feed(voice.summaryZh());
    hasher.feed(voice.previewText());
    hasher.feed(voice.designText());
    hasher.feed(voice.sampleText());
    hasher.feedAll(voice.compatibleModelIDs());
    hasher.feedAll(voice.languages());
    hasher.feedAll(voice.styleTags());
  }
  return hasher.value();
}

VoiceLibraryRenderState buildVoiceLibraryRenderState(const VoiceLibraryPageSetting& setting,
                                                     const VoiceLibraryFilters& filters,
                                                     const VoiceLibrarySources& sources) {
  const core::SidecarDisplayState& state = *sources.state;
  const VoiceLibrarySelectionContext context = setting.overlaySelectionContext;
  const bool embedded = setting.embeddedInOverlay;

  std::optional<core::OverlayFilterPresentation> overlay;
  // The page queries the whole library. The overlay replaces this list with the one its filter
  // presentation chose, so search and menus work only within voices suited to the context.
  QList<VoiceAsset> sourceVoices = state.voiceAssets;
  if (embedded) {
    overlay = core::VoiceLibraryPresentationModel::overlayFilters(
        sources.selectedModel, context, setting.overlaySourceFilter, state.voiceAssets,
        sources.resolvedLanguage, sources.speechBrowseAllVoiceAssets,
        sources.speechScriptVoiceAssetOptions,
        sources.voiceSwapAvailableVoiceAssets ? sources.voiceSwapAvailableVoiceAssets()
                                              : QList<VoiceAsset>());
    sourceVoices = overlay->sourceVoices;
  }

  const VoiceSelectionSnapshot selection{state.selectedVoiceAssetID, state.selectedVoiceID,
                                         state.selectedVoiceSwapVoiceAssetID};
  const std::optional<QString> modelID =
      sources.selectedModel ? std::optional<QString>(sources.selectedModel->id) : std::nullopt;
  const bool hasModel = sources.selectedModel.has_value();
  // Also computed without a model, from nullopt, but the recommendation rule reads it only after
  // its hasModel check.
  const bool managedModel = core::modelSupportsManagedVoiceAssets(modelID);
  const auto matchesLanguage = sources.matchesCurrentSpeechLanguage;

  core::VoiceLibraryQuery query;
  query.sourceVoices = sourceVoices;
  query.searchText = filters.searchText;
  query.selectedSourceFilter = filters.selectedSourceFilter;
  query.selectedGenderFilter = filters.selectedGenderFilter;
  query.selectedStyleTagFilter = filters.selectedStyleTagFilter;
  query.selectedLanguageFilter = filters.selectedLanguageFilter;
  query.favoritesOnly = filters.libraryFavoritesOnly;
  query.favoriteVoiceIDs =
      core::VoiceLibraryPreferences::decodeFavoriteVoiceIDs(filters.favoriteVoiceIDsStorage);
  query.sortOption = filters.selectedSortOption;
  query.embeddedInOverlay = embedded;
  query.selectionContext = context;
  // Dropped outside the overlay, so a source filter left in the setting can't narrow the page.
  query.overlaySourceFilter = embedded ? setting.overlaySourceFilter : std::nullopt;
  query.isSelected = [context, selection](const VoiceAsset& voice) {
    return isSelectedInContext(voice, context, selection);
  };
  // A preset is judged by its compatible models in the speech contexts only. For a voice swap it
  // needs a ready reference like any other voice, so a preset with model ids but no reference
  // audio is selectable for speech and not for a swap.
  query.isSelectable = [context](const VoiceAsset& voice) {
    if (context != VoiceLibrarySelectionContext::voiceSwap &&
        voice.sourceType() == VoiceSourceType::preset) {
      return !voice.compatibleModelIDs().isEmpty();
    }
    return voiceReferenceIsReady(voice);
  };
  // The first matching rule decides. For a swap only the reference counts. In the overlay's speech
  // contexts the selected voice and all non-presets pass, and an unselected preset needs a ready
  // reference. On the page everything passes without a model; with one, a voice must match the
  // speech language, or be a non-preset under a model that supports managed voices.
  query.isRecommended = [context, selection, embedded, hasModel, managedModel,
                         matchesLanguage](const VoiceAsset& voice) {
    if (context == VoiceLibrarySelectionContext::voiceSwap) return voiceReferenceIsReady(voice);
    if (embedded) {
      if (isSelectedForSpeech(voice, selection)) return true;
      if (voice.sourceType() != VoiceSourceType::preset) return true;
      return voiceReferenceIsReady(voice);
    }
    if (!hasModel) return true;
    if (matchesLanguage && matchesLanguage(voice)) return true;
    return managedModel && voice.sourceType() != VoiceSourceType::preset;
  };

  const core::VoiceLibraryQueryResult result = query.result();
  VoiceLibraryRenderState render;
  render.visibleVoices = result.visibleVoices;
  render.availableGenderFilters = result.availableGenderFilters;
  render.availableStyleTagFilters = result.availableStyleTagFilters;
  render.hasActiveFilters = result.hasActiveFilters;
  // The page takes its source and language menus from the query and ends here, with no empty-state
  // presentation. Below this return the overlay value is set, since it is filled exactly when
  // embedded, which is what makes the dereferences valid.
  if (!embedded) {
    render.availableSourceFilters = result.availableSourceFilters;
    render.availableLanguageFilters = result.availableLanguageFilters;
    return render;
  }
  render.availableSourceFilters = overlay->availableSourceFilters;
  render.availableLanguageFilters = overlay->availableLanguageFilters;
  // A language without a text of its own is shown by its display name, not by the raw key
  // its lookup returns (voiceLanguageNameText).
  QString languageName = localizedString(QStringLiteral("voices.language.automatic"));
  if (sources.resolvedLanguage) {
    languageName =
        voiceLanguageNameText(core::LanguageMetadata::displayName(*sources.resolvedLanguage));
  }
  const QString modelName = sources.selectedModel
                                ? sources.selectedModel->displayName
                                : localizedString(QStringLiteral("voices.speech_engine"));
  // Needs both a known resolved language and an offer of voice design.
  const bool supportsDesign =
      isKnownVoiceLanguage(sources.resolvedLanguage) && sources.offersVoiceDesign;
  // Computed on every overlay build, whether or not voices are visible; it gets the query's filter
  // flag, so it must follow the query.
  render.overlayEmptyStatePresentation = core::VoiceLibraryPresentationModel::overlayEmptyState(
      context, result.hasActiveFilters, sources.speechVoiceAvailabilityIssue, languageName,
      modelName, supportsDesign, localize);
  return render;
}

// The returned pointer refers to the cache's own state, and replace overwrites what it points to,
// so use it before the next store or replace. Null means nothing is stored or the signature
// differs.
const VoiceLibraryRenderState* VoiceLibraryRenderCache::lookup(std::uint64_t signature) const {
  if (state_ && signature_ && *signature_ == signature) return &*state_;
  return nullptr;
}

// Keeps the stored state when the signature is already present, which avoids a copy and leaves
// pointers from lookup unchanged. Call replace to overwrite under the same signature.
void VoiceLibraryRenderCache::store(const VoiceLibraryRenderState& state, std::uint64_t signature) {
  if (lookup(signature)) return;
  replace(state, signature);
}

void VoiceLibraryRenderCache::replace(VoiceLibraryRenderState state, std::uint64_t signature) {
  state_ = std::move(state);
  signature_ = signature;
}

}  // namespace ondara::app
