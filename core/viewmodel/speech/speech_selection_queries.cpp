// The read side of the speech selection: the selected model, variant and voice asset, the voice
// lists the pickers offer, why no voice can be chosen and how ready the selected model is.
#include <algorithm>

#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {
namespace {

using Issue = SpeechVoiceAvailabilityIssue;

}  // namespace

// Searches the whole catalogue without the speech filter that selectedModel() applies, so an entry
// of another task can come back. The first entry with the id wins, and an unknown id gives
// nothing.
std::optional<TTSModelOption> SpeechWorkspaceModel::speechModelOption(
    const QString& modelID) const {
  for (const TTSModelOption& model : state_.models) {
    if (model.id == modelID) return model;
  }
  return std::nullopt;
}

QList<ModelVariant> SpeechWorkspaceModel::availableModelVariants() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return model ? model->variants : QList<ModelVariant>{};
}

// Tries three sources in turn: the stored ref, the model's own ref, then the first variant. The
// stored ref is kept unchecked and may name no variant of this model. With variants "a" and "b", a
// stored ref "c" and a model ref "b", the result is "b". Only a missing model or an empty variant
// list gives nothing.
std::optional<ModelVariant> SpeechWorkspaceModel::selectedModelVariant() const {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return std::nullopt;
  const auto withRef = [&](const std::optional<QString>& ref) -> std::optional<ModelVariant> {
    if (!ref) return std::nullopt;
    for (const ModelVariant& variant : model->variants) {
      if (variant.modelRef == *ref) return variant;
    }
    return std::nullopt;
  };
  if (std::optional<ModelVariant> chosen = withRef(state_.selectedModelVariantRef)) return chosen;
  if (std::optional<ModelVariant> own = withRef(model->modelRef)) return own;
  if (!model->variants.isEmpty()) return model->variants.front();
  return std::nullopt;
}

bool SpeechWorkspaceModel::selectedModelVariantIsAvailable() const {
  const std::optional<TTSModelOption> model = selectedModel();
  // Without a model nothing counts as unavailable, so a true result does not prove that a model is
  // selected. Callers that need one must test for it themselves, as the two callers below do.
  if (!model) return true;
  if (model->variants.isEmpty()) return model->status == ModelStatus::available;
  const std::optional<ModelVariant> variant = selectedModelVariant();
  return variant && variant->status == ModelStatus::available;
}

// The model's own status wins unless it is available; only then does the chosen variant's status
// decide. An available model without variants stays available.
ModelStatus SpeechWorkspaceModel::selectedSpeechModelEffectiveStatus() const {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return ModelStatus::notInstalled;
  if (model->status != ModelStatus::available) return model->status;
  const std::optional<ModelVariant> variant = selectedModelVariant();
  return variant ? variant->status : ModelStatus::available;
}

std::optional<VoiceAsset> SpeechWorkspaceModel::selectedVoiceAsset() const {
  for (const VoiceAsset& asset : state_.voiceAssets) {
    if (asset.id() == state_.selectedVoiceAssetID) return asset;
  }
  return std::nullopt;
}

std::optional<QString> SpeechWorkspaceModel::selectedVoiceAssetIDForSpeechRequest() const {
  const std::optional<VoiceAsset> asset = selectedVoiceAsset();
  if (!asset || !isManagedVoiceAsset(*asset)) return std::nullopt;
  const std::optional<TTSModelOption> model = selectedModel();
  // The pointer refers to the local copy of the model and is valid only during this call; null
  // stands for no selected model.
  if (!isVoiceAssetRuntimeReadyForSpeech(*asset, model ? &*model : nullptr)) return std::nullopt;
  return asset->id();
}

bool SpeechWorkspaceModel::selectedVoiceAssetIsRuntimeReadyBaseAsset() const {
  const std::optional<VoiceAsset> asset = selectedVoiceAsset();
  const std::optional<TTSModelOption> model = selectedModel();
  return asset && isManagedVoiceAsset(*asset) && asset->referenceText() &&
         asset->referenceAudioPath() && model && model->id == QLatin1String("qwen3-tts");
}

QList<VoiceAsset> SpeechWorkspaceModel::availableVoiceAssets() {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return {};
  return speechSelectableVoiceAssets(speechVoiceContext(), *model);
}

// Collects runtime voice ids from the selectable presets, skipping managed assets. If that leaves
// nothing, for instance because only managed assets are selectable, the model's own voice list is
// returned.
QList<QString> SpeechWorkspaceModel::availableVoices() {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return {};
  QList<QString> voices;
  for (const VoiceAsset& asset : availableVoiceAssets()) {
    if (!isManagedVoiceAsset(asset) && asset.runtimeVoiceID())
      voices.append(*asset.runtimeVoiceID());
  }
  return voices.isEmpty() ? model->voices : voices;
}

// Puts the recently used voices first, in their stored order, followed by the remaining selectable
// ones in list order. With A, B and C selectable and C and X recent, the result is C, A, B: X is
// dropped because it cannot be selected now.
QList<VoiceAsset> SpeechWorkspaceModel::speechQuickPickVoiceAssets() {
  const QList<VoiceAsset> selectable = availableVoiceAssets();
  // This model keeps the plain list order even when recent voices are stored.
  if (state_.selectedModelID == QLatin1String("qwen3-tts-custom-voice") ||
      state_.recentSpeechVoiceAssetIDs.isEmpty()) {
    return selectable;
  }
  QList<VoiceAsset> picks;
  for (const QString& recentID : state_.recentSpeechVoiceAssetIDs) {
    const auto found =
        std::find_if(selectable.cbegin(), selectable.cend(),
                     [&](const VoiceAsset& asset) { return asset.id() == recentID; });
    if (found != selectable.cend()) picks.append(*found);
  }
  for (const VoiceAsset& asset : selectable) {
    if (!state_.recentSpeechVoiceAssetIDs.contains(asset.id())) picks.append(asset);
  }
  return picks;
}

// The checks run from the broadest cause to the narrowest and the first hit is reported, so their
// order decides the answer. Nothing is returned when at least one voice can be chosen.
std::optional<SpeechVoiceAvailabilityIssue> SpeechWorkspaceModel::speechVoiceAvailabilityIssue() {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return Issue{.kind = Issue::Kind::noModel};
  if (model->status != ModelStatus::available) {
    return Issue{.kind = Issue::Kind::modelUnavailable, .status = model->status};
  }
  if (!selectedModelVariantIsAvailable())
    return Issue{.kind = Issue::Kind::selectedVariantUnavailable};
  if (!availableVoiceAssets().isEmpty()) return std::nullopt;
  if (state_.voiceAssets.isEmpty()) return Issue{.kind = Issue::Kind::noVoicesInLibrary};

  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  // Tests an asset against the model alone, not against the current language. Managed assets are
  // judged by the languages the model supports, presets by their list of compatible models.
  const auto fits = [&](const VoiceAsset& asset) {
    return isManagedVoiceAsset(asset) ? modelSupportsVoiceAssetLanguage(asset, *model)
                                      : asset.compatibleModelIDs().contains(model->id);
  };
  const QList<VoiceAsset>& library = state_.voiceAssets;
  // No voice is selectable at this point, so an asset that suits both model and language must have
  // been held back by something else, which is reported as missing runtime assets.
  if (std::any_of(library.cbegin(), library.cend(), [&](const VoiceAsset& asset) {
        return fits(asset) && voiceAssetMatchesSpeechLanguage(asset, &*model, language);
      })) {
    return Issue{.kind = Issue::Kind::runtimeAssetsMissing, .language = language};
  }
  // The same test without the language. Reaching it means no fitting asset matches the current
  // language, so the language is what rules them out.
  if (std::any_of(library.cbegin(), library.cend(), fits)) {
    return Issue{.kind = Issue::Kind::noVoicesForCurrentLanguage, .language = language};
  }
  // Only managed assets with reference audio and a transcript that is more than whitespace count
  // as incompatible. A library holding nothing but unsuitable presets falls through and is
  // reported like an empty one.
  if (std::any_of(library.cbegin(), library.cend(), [](const VoiceAsset& asset) {
        return isManagedVoiceAsset(asset) && asset.referenceAudioPath() && asset.referenceText() &&
               !text::trimmedWhitespaceAndNewlines(*asset.referenceText()).isEmpty();
      })) {
    return Issue{.kind = Issue::Kind::incompatibleWithCurrentModel, .language = language};
  }
  return Issue{.kind = Issue::Kind::noVoicesInLibrary};
}

SpeechModelRuntimeReadiness SpeechWorkspaceModel::selectedSpeechModelRuntimeReadiness() const {
  using Readiness = SpeechModelRuntimeReadiness;
  if (state_.phase != SidecarPhase::running && state_.phase != SidecarPhase::connectedExternal) {
    return Readiness::unavailable;
  }
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model || model->status != ModelStatus::available || !selectedModelVariantIsAvailable()) {
    return Readiness::unavailable;
  }
  // The key must have the same form as activeSpeechModelKey and the warmed keys, or a loaded model
  // would read as cold. It uses the stored ref as it stands, not the variant
  // selectedModelVariant() may fall back to. A model "m" with neither ref gives "m::-".
  const QString key = speechModelRuntimeKey(
      model->id, state_.selectedModelVariantRef ? state_.selectedModelVariantRef : model->modelRef);
  // Tested before the warm set, so a warmed model that is generating reports the generation. A
  // generation on another model falls through to the checks below.
  if (state_.isGenerating && activeSpeechModelKey == key) return Readiness::activeGeneration;
  if (warmedSpeechModelKeys.contains(key)) return Readiness::warm;
  return state_.phase == SidecarPhase::connectedExternal ? Readiness::coldExternalEngine
                                                         : Readiness::coldOwnedEngine;
}

}  // namespace ondara::core
