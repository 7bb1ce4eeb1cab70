/*
 * Passes the inspector's actions on to the speech workspace part of the view model. Each public
 * function looks that part up through viewModelPart and makes at most one call on it, so the rules
 * for models, voices and parameters stay in the workspace model and its state changes reach the
 * panel through the usual signal. Nothing is stored between calls, so they need no set order.
 */
#include "app/speech_inspector/inspector_operations.hpp"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

template <typename Change>
void change(core::AppViewModel& viewModel, Change apply) {
  core::SidecarDisplayState state = core::viewModelPart<core::AppViewModelBase>(viewModel).state();
  apply(state);
  if (state != core::viewModelPart<core::AppViewModelBase>(viewModel).state())
    core::viewModelPart<core::AppViewModelBase>(viewModel).setState(std::move(state));
}

}  // namespace

// An absent variantRef is passed on as it is rather than replaced by a default here; picking the
// variant is left to selectModel.
void selectSpeechModel(core::AppViewModel& viewModel, const QString& modelID,
                       const std::optional<QString>& variantRef) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).selectModel(modelID, variantRef);
}

void setSpeechLanguage(core::AppViewModel& viewModel, const std::optional<QString>& language,
                       core::SpeechLanguageScope scope) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechLanguage(language, scope);
}

void selectVoiceAsset(core::AppViewModel& viewModel, const QString& voiceAssetID) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).selectVoiceAsset(voiceAssetID);
}

// Maps a control's field to its setter. The value is passed on unchanged except for steps, so
// limits on the other fields are not applied here. There is no default case: a new field needs its
// own case, or moving its control changes nothing.
void setSpeechControl(core::AppViewModel& viewModel, SpeechControlField field, double value) {
  switch (field) {
    case SpeechControlField::speed:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeed(value);
      return;
    case SpeechControlField::temperature:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechTemperature(value);
      return;
    case SpeechControlField::topP:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechTopP(value);
      return;
    case SpeechControlField::repetitionPenalty:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechRepetitionPenalty(value);
      return;
    case SpeechControlField::steps:
      // The control delivers a double while steps are set from the converted value. When
      // roundedSteps gives none, the setter is not called and the stored steps stay as they were.
      if (auto steps = roundedSteps(value))
        core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechSteps(*steps);
      return;
    case SpeechControlField::cfgScale:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechCFGScale(value);
      return;
    case SpeechControlField::pace:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechPace(value);
      return;
    case SpeechControlField::exaggeration:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setSpeechExaggeration(value);
      return;
  }
}

// Like setSpeechControl, this has no default case, so a new switch has no effect until it gets a
// case here.
void setPreprocessingSwitch(core::AppViewModel& viewModel, PreprocessingSwitch which, bool on) {
  switch (which) {
    case PreprocessingSwitch::normalizeSpacing:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setPreprocessNormalizeSpacing(on);
      return;
    case PreprocessingSwitch::fixAbbreviations:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setPreprocessFixAbbreviations(on);
      return;
    case PreprocessingSwitch::stripReferenceNumbers:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).setPreprocessStripReferenceNumbers(
          on);
      return;
  }
}

void resetSelectedSpeechParameters(core::AppViewModel& viewModel) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).resetSelectedSpeechParameters();
}

// Returned by value, so a caller may keep the variant across later state changes; it is then a
// snapshot and has to be asked for again to follow the selection.
std::optional<core::ModelVariant> selectedModelVariant(const core::AppViewModel& viewModel) {
  return core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).selectedModelVariant();
}

void clearFailedSpeechGenerationQueueItems(core::AppViewModel& viewModel) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel)
      .clearFailedSpeechGenerationQueueItems();
}

void addSpeechScriptSpeaker(core::AppViewModel& viewModel) {
  core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).addSpeechScriptSpeaker();
}

}  // namespace ondara::app
