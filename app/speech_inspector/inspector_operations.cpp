#include "app/speech_inspector/inspector_operations.hpp"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::app {
namespace {

template <typename Change>
void change(core::AppViewModel& viewModel, Change apply) {
  core::SidecarDisplayState state = viewModel.state();
  apply(state);
  if (state != viewModel.state()) viewModel.setState(std::move(state));
}

}  // namespace

void selectSpeechModel(core::AppViewModel& viewModel, const QString& modelID,
                       const std::optional<QString>& variantRef) {
  viewModel.selectModel(modelID, variantRef);
}

void setSpeechLanguage(core::AppViewModel& viewModel, const std::optional<QString>& language,
                       core::SpeechLanguageScope scope) {
  viewModel.setSpeechLanguage(language, scope);
}

void selectVoiceAsset(core::AppViewModel& viewModel, const QString& voiceAssetID) {
  viewModel.selectVoiceAsset(voiceAssetID);
}

void setSpeechControl(core::AppViewModel& viewModel, SpeechControlField field, double value) {
  switch (field) {
    case SpeechControlField::speed:
      viewModel.setSpeed(value);
      return;
    case SpeechControlField::temperature:
      viewModel.setSpeechTemperature(value);
      return;
    case SpeechControlField::topP:
      viewModel.setSpeechTopP(value);
      return;
    case SpeechControlField::repetitionPenalty:
      viewModel.setSpeechRepetitionPenalty(value);
      return;
    case SpeechControlField::steps:
      if (auto steps = roundedSteps(value)) viewModel.setSpeechSteps(*steps);
      return;
    case SpeechControlField::cfgScale:
      viewModel.setSpeechCFGScale(value);
      return;
    case SpeechControlField::pace:
      viewModel.setSpeechPace(value);
      return;
    case SpeechControlField::exaggeration:
      viewModel.setSpeechExaggeration(value);
      return;
  }
}

void setPreprocessingSwitch(core::AppViewModel& viewModel, PreprocessingSwitch which, bool on) {
  switch (which) {
    case PreprocessingSwitch::normalizeSpacing:
      viewModel.setPreprocessNormalizeSpacing(on);
      return;
    case PreprocessingSwitch::fixAbbreviations:
      viewModel.setPreprocessFixAbbreviations(on);
      return;
    case PreprocessingSwitch::stripReferenceNumbers:
      viewModel.setPreprocessStripReferenceNumbers(on);
      return;
  }
}

void resetSelectedSpeechParameters(core::AppViewModel& viewModel) {
  viewModel.resetSelectedSpeechParameters();
}

std::optional<core::ModelVariant> selectedModelVariant(const core::AppViewModel& viewModel) {
  return viewModel.selectedModelVariant();
}

void clearFailedSpeechGenerationQueueItems(core::AppViewModel& viewModel) {
  viewModel.clearFailedSpeechGenerationQueueItems();
}

void addSpeechScriptSpeaker(core::AppViewModel& viewModel) { viewModel.addSpeechScriptSpeaker(); }

}  // namespace ondara::app
