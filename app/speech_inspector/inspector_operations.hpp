#pragma once
// The speech selection and parameter operations the inspector calls on the view model. Each
// changes the published display state in one step, as the view model's own setters do.

#include <QString>
#include <optional>

#include "app/speech_inspector/speech_parameters.hpp"
#include "core/api/model_catalog.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::core {
class AppViewModel;
}  // namespace ondara::core

namespace ondara::app {

// Selects the speech model (defaults and voice follow) and, when given, its variant.
void selectSpeechModel(core::AppViewModel& viewModel, const QString& modelID,
                       const std::optional<QString>& variantRef);
// Canonicalises the language against the selected model and stores it for the scope.
void setSpeechLanguage(core::AppViewModel& viewModel, const std::optional<QString>& language,
                       core::SpeechLanguageScope scope);
void selectVoiceAsset(core::AppViewModel& viewModel, const QString& voiceAssetID);
void setSpeechControl(core::AppViewModel& viewModel, SpeechControlField field, double value);
void setPreprocessingSwitch(core::AppViewModel& viewModel, PreprocessingSwitch which, bool on);
// The selected model's clamped defaults and empty instructions; nothing without a model.
void resetSelectedSpeechParameters(core::AppViewModel& viewModel);

// The selected variant of the selected model: the one of selectedModelVariantRef, else the
// active one, else the first; none without model or variants.
std::optional<core::ModelVariant> selectedModelVariant(const core::AppViewModel& viewModel);

// Removes every failed queue item that needs no submission confirmation.
void clearFailedSpeechGenerationQueueItems(core::AppViewModel& viewModel);

void addSpeechScriptSpeaker(core::AppViewModel& viewModel);

}  // namespace ondara::app
