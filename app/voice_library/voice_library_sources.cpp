/*
 * Gathers what the voice library's page and overlay header show from two parts of the view model,
 * speech and voice swap. Each builder reads some values at once, such as the selected model and
 * the resolved language, and wraps the voice lists or their counts in closures that query the
 * parts when called. Those closures hold plain pointers to the parts, so the sources must not be
 * used after the view model is gone. A change of model or language reaches the values read at once
 * only when the sources are built again.
 */
#include "app/voice_library/voice_library_sources.hpp"

#include <algorithm>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// The page, the header and the default filter all resolve the language here, so they share one
// scope, the current mode.
std::optional<QString> resolvedLanguage(core::SpeechWorkspaceModel& viewModel,
                                        const std::optional<core::TTSModelOption>& model) {
  return viewModel.resolvedSpeechLanguageSelection(model, core::SpeechLanguageScope::currentMode);
}

}  // namespace

// Both the page's list and the header's target count come through here, which keeps the number in
// step with the rows.
QList<core::VoiceAsset> voiceSwapTargetVoiceAssets(const core::VoiceSwapWorkspaceModel& viewModel) {
  return viewModel.voiceSwapAvailableVoiceAssets();
}

VoiceLibrarySources voiceLibrarySources(core::AppViewModel& viewModel, bool offersVoiceDesign) {
  core::SpeechWorkspaceModel& speechModel =
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel);
  core::VoiceSwapWorkspaceModel* voiceSwap =
      &core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel);
  VoiceLibrarySources sources;
  // An address, not a copy: it ties the sources to the speech model's lifetime.
  sources.state = &speechModel.state();
  sources.selectedModel = speechModel.selectedModel();
  sources.resolvedLanguage = resolvedLanguage(speechModel, sources.selectedModel);
  core::SpeechWorkspaceModel* model = &speechModel;
  const QString debugSource = QStringLiteral("VoicesWorkspaceView.renderState.overlayFilters");
  sources.speechBrowseAllVoiceAssets = [model, debugSource](const core::TTSModelOption& speech) {
    return core::speechBrowseAllVoiceAssets(model->speechVoiceContext(), speech, debugSource);
  };
  sources.speechScriptVoiceAssetOptions = [model, debugSource] {
    return model->speechScriptVoiceAssetOptions(debugSource);
  };
  sources.voiceSwapAvailableVoiceAssets = [voiceSwap] {
    return voiceSwapTargetVoiceAssets(*voiceSwap);
  };
  // The closure below keeps its own copy of the selection, so the pointer it passes on stays valid
  // after this function returns; with no model selected it passes null.
  const std::optional<core::TTSModelOption> selected = sources.selectedModel;
  sources.matchesCurrentSpeechLanguage = [model, selected](const core::VoiceAsset& voice) {
    return core::voiceAssetMatchesCurrentSpeechLanguage(model->speechVoiceContext(), voice,
                                                        selected ? &*selected : nullptr);
  };
  sources.speechVoiceAvailabilityIssue = speechModel.speechVoiceAvailabilityIssue();
  sources.offersVoiceDesign = offersVoiceDesign;
  return sources;
}

VoiceLibraryOverlayHeaderSources voiceLibraryOverlayHeaderSources(core::AppViewModel& viewModel) {
  core::SpeechWorkspaceModel& speechModel =
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel);
  core::VoiceSwapWorkspaceModel* voiceSwap =
      &core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel);
  VoiceLibraryOverlayHeaderSources sources;
  // Both counts are taken now from the same list: 12 voices of which 3 are designed give 12 and 3.
  const QList<core::VoiceAsset>& voices = speechModel.state().voiceAssets;
  sources.voiceAssetsTotal = static_cast<int>(voices.size());
  sources.designedVoiceCount = static_cast<int>(
      std::count_if(voices.begin(), voices.end(), [](const core::VoiceAsset& voice) {
        return voice.sourceType() == core::VoiceSourceType::designed;
      }));
  core::SpeechWorkspaceModel* model = &speechModel;
  sources.voiceSwapTargetCount = [voiceSwap] {
    return static_cast<int>(voiceSwapTargetVoiceAssets(*voiceSwap).size());
  };
  const std::optional<core::TTSModelOption> selected = speechModel.selectedModel();
  // Without a selected model nothing in this block is assigned, so the name, the managed voices
  // flag and the browse count keep the struct's defaults. The closure may dereference its copy
  // because it is made only in this branch.
  if (selected) {
    sources.selectedModelDisplayName = selected->displayName;
    sources.selectedModelSupportsManagedVoices =
        core::modelSupportsManagedVoiceAssets(selected->id);
    sources.speechBrowseAllCount = [model, selected] {
      return static_cast<int>(
          core::speechBrowseAllVoiceAssets(model->speechVoiceContext(), *selected,
                                           QStringLiteral("VoiceLibraryOverlay.subtitle.speech"))
              .size());
    };
  }
  sources.resolvedLanguage = resolvedLanguage(speechModel, selected);
  sources.speechScriptOptionsCount = [model] {
    return static_cast<int>(model
                                ->speechScriptVoiceAssetOptions(
                                    QStringLiteral("VoiceLibraryOverlay.subtitle.speechRole"))
                                .size());
  };
  // The same call, again with no model, is the first choice of the overlay's default filter; the
  // speech role fallback there is not reflected here.
  sources.defaultLanguageFilterName = core::speechBrowseAllDefaultLanguageFilterDisplayName(
      speechModel.speechVoiceContext(), nullptr);
  return sources;
}

// The speech context's default name wins for every entry context. Failing that, only a speech role
// falls back to the resolved language; other contexts get no filter.
std::optional<QString> voiceLibraryDefaultOverlayLanguageFilter(
    core::AppViewModel& viewModel, core::VoiceLibrarySelectionContext context) {
  core::SpeechWorkspaceModel& speechModel =
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel);
  if (auto name = core::speechBrowseAllDefaultLanguageFilterDisplayName(
          speechModel.speechVoiceContext(), nullptr)) {
    return name;
  }
  if (context != core::VoiceLibrarySelectionContext::speechRole) return std::nullopt;
  const std::optional<QString> language =
      resolvedLanguage(speechModel, speechModel.selectedModel());
  if (!language) return std::nullopt;
  // A language of " de " is looked up as "de", while one of blanks only counts as none and sets no
  // filter.
  const QString trimmed = language->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return core::LanguageMetadata::displayName(trimmed);
}

}  // namespace ondara::app
