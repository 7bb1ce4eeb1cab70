#include "app/voice_library/voice_library_sources.hpp"

#include <algorithm>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {
namespace {

std::optional<QString> resolvedLanguage(core::AppViewModel& viewModel,
                                        const std::optional<core::TTSModelOption>& model) {
  return viewModel.resolvedSpeechLanguageSelection(model, core::SpeechLanguageScope::currentMode);
}

}  // namespace

QList<core::VoiceAsset> voiceSwapTargetVoiceAssets(const core::AppViewModel& viewModel) {
  return viewModel.voiceSwapAvailableVoiceAssets();
}

VoiceLibrarySources voiceLibrarySources(core::AppViewModel& viewModel, bool offersVoiceDesign) {
  VoiceLibrarySources sources;
  sources.state = &viewModel.state();
  sources.selectedModel = viewModel.selectedModel();
  sources.resolvedLanguage = resolvedLanguage(viewModel, sources.selectedModel);
  core::AppViewModel* model = &viewModel;
  const QString debugSource = QStringLiteral("VoicesWorkspaceView.renderState.overlayFilters");
  sources.speechBrowseAllVoiceAssets = [model, debugSource](const core::TTSModelOption& speech) {
    return core::speechBrowseAllVoiceAssets(model->speechVoiceContext(), speech, debugSource);
  };
  sources.speechScriptVoiceAssetOptions = [model, debugSource] {
    return model->speechScriptVoiceAssetOptions(debugSource);
  };
  sources.voiceSwapAvailableVoiceAssets = [model] { return voiceSwapTargetVoiceAssets(*model); };
  const std::optional<core::TTSModelOption> selected = sources.selectedModel;
  sources.matchesCurrentSpeechLanguage = [model, selected](const core::VoiceAsset& voice) {
    return core::voiceAssetMatchesCurrentSpeechLanguage(model->speechVoiceContext(), voice,
                                                        selected ? &*selected : nullptr);
  };
  sources.speechVoiceAvailabilityIssue = viewModel.speechVoiceAvailabilityIssue();
  sources.offersVoiceDesign = offersVoiceDesign;
  return sources;
}

VoiceLibraryOverlayHeaderSources voiceLibraryOverlayHeaderSources(core::AppViewModel& viewModel) {
  VoiceLibraryOverlayHeaderSources sources;
  const QList<core::VoiceAsset>& voices = viewModel.state().voiceAssets;
  sources.voiceAssetsTotal = static_cast<int>(voices.size());
  sources.designedVoiceCount = static_cast<int>(
      std::count_if(voices.begin(), voices.end(), [](const core::VoiceAsset& voice) {
        return voice.sourceType == core::VoiceSourceType::designed;
      }));
  core::AppViewModel* model = &viewModel;
  sources.voiceSwapTargetCount = [model] {
    return static_cast<int>(voiceSwapTargetVoiceAssets(*model).size());
  };
  const std::optional<core::TTSModelOption> selected = viewModel.selectedModel();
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
  sources.resolvedLanguage = resolvedLanguage(viewModel, selected);
  sources.speechScriptOptionsCount = [model] {
    return static_cast<int>(model
                                ->speechScriptVoiceAssetOptions(
                                    QStringLiteral("VoiceLibraryOverlay.subtitle.speechRole"))
                                .size());
  };
  sources.defaultLanguageFilterName = core::speechBrowseAllDefaultLanguageFilterDisplayName(
      viewModel.speechVoiceContext(), nullptr);
  return sources;
}

std::optional<QString> voiceLibraryDefaultOverlayLanguageFilter(
    core::AppViewModel& viewModel, core::VoiceLibrarySelectionContext context) {
  if (auto name = core::speechBrowseAllDefaultLanguageFilterDisplayName(
          viewModel.speechVoiceContext(), nullptr)) {
    return name;
  }
  if (context != core::VoiceLibrarySelectionContext::speechRole) return std::nullopt;
  const std::optional<QString> language = resolvedLanguage(viewModel, viewModel.selectedModel());
  if (!language) return std::nullopt;
  const QString trimmed = language->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return core::LanguageMetadata::displayName(trimmed);
}

}  // namespace ondara::app
