// The speech workspace's text and generation parameters: one setter per field, the selected
// model's defaults and what the selected model supports.
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {
namespace {

// Writes edits of the text and parameters into the shared state through changeState, and answers
// questions about the selected model by looking up its option record on each call. No answer is
// cached, so a changed selection shows at the next call. Without a selected model the queries fall
// back to fixed answers. The speed for a generation is derived here too, from a model ID and the
// speed wanted.
const QLatin1String kPostprocessTempo("postprocess_tempo");

}  // namespace

// The value is stored as given, with no trimming or range check. The lambda borrows it by
// reference, so changeState has to run the lambda before the setter returns.
#define ONDARA_SPEECH_SETTER(name, type, field)                            \
  void SpeechWorkspaceModel::name(type value) {                            \
    changeState([&](SidecarDisplayState& state) { state.field = value; }); \
  }

ONDARA_SPEECH_SETTER(setInputText, const QString&, inputText)
ONDARA_SPEECH_SETTER(setSpeechInstructions, const QString&, speechInstructions)
ONDARA_SPEECH_SETTER(setSpeed, double, speed)
ONDARA_SPEECH_SETTER(setSpeechTemperature, double, speechTemperature)
ONDARA_SPEECH_SETTER(setSpeechTopP, double, speechTopP)
ONDARA_SPEECH_SETTER(setSpeechRepetitionPenalty, double, speechRepetitionPenalty)
ONDARA_SPEECH_SETTER(setSpeechSteps, qint64, speechSteps)
ONDARA_SPEECH_SETTER(setSpeechCFGScale, double, speechCFGScale)
ONDARA_SPEECH_SETTER(setSpeechPace, double, speechPace)
ONDARA_SPEECH_SETTER(setSpeechExaggeration, double, speechExaggeration)
ONDARA_SPEECH_SETTER(setPreprocessNormalizeSpacing, bool, preprocessNormalizeSpacing)
ONDARA_SPEECH_SETTER(setPreprocessFixAbbreviations, bool, preprocessFixAbbreviations)
ONDARA_SPEECH_SETTER(setPreprocessStripReferenceNumbers, bool, preprocessStripReferenceNumbers)

#undef ONDARA_SPEECH_SETTER

void SpeechWorkspaceModel::resetSelectedSpeechParameters() {
  // Without a selected model there are no defaults to go back to, so nothing is reset, not even
  // the instructions.
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return;
  applySpeechControlDefaults(*model);
  changeState([](SidecarDisplayState& state) { state.speechInstructions.clear(); });
}

QList<SpeechControlOption> SpeechWorkspaceModel::selectedSpeechControls() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return model ? model->speechControls : QList<SpeechControlOption>{};
}

bool SpeechWorkspaceModel::selectedModelSupportsInstructions() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return model && model->instructionsSupported;
}

bool SpeechWorkspaceModel::selectedModelRequiresInstructions() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return model && model->instructionsRequired;
}

// Unlike the instruction queries, a missing model counts as supporting speed; the answer is false
// only when a selected model rules it out.
bool SpeechWorkspaceModel::selectedModelSupportsSpeedControl() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return !model || model->speedControlSupported;
}

std::optional<QString> SpeechWorkspaceModel::selectedModelSpeedControlNote() const {
  const std::optional<TTSModelOption> model = selectedModel();
  return model ? model->speedControlNote : std::nullopt;
}

// Takes an ID instead of reading the selection, so it can be asked about another model. An unknown
// ID gives false, and the speed then passes through unchanged.
bool SpeechWorkspaceModel::shouldUseAppPostProcessedTempo(const QString& modelID) const {
  const std::optional<TTSModelOption> model = speechModelOption(modelID);
  return model && model->speedControlMode == kPostprocessTempo;
}

double SpeechWorkspaceModel::requestedSpeechGenerationSpeed(const QString& modelID) const {
  return requestedSpeechGenerationSpeed(modelID, state_.speed);
}

// With 1.5 requested, a model in the postprocess tempo mode gets 1.0 and one in another mode gets
// 1.5.
double SpeechWorkspaceModel::requestedSpeechGenerationSpeed(const QString& modelID,
                                                            double requestedPlaybackSpeed) const {
  return shouldUseAppPostProcessedTempo(modelID) ? 1.0 : requestedPlaybackSpeed;
}

// Model "m1" gives "m1::-" without a ref and "m1::v2" with ref "v2". A ref that is present but
// empty gives "m1::", which stays distinct from no ref.
QString SpeechWorkspaceModel::speechModelRuntimeKey(const QString& modelID,
                                                    const std::optional<QString>& modelRef) {
  return modelID + QStringLiteral("::") + modelRef.value_or(QStringLiteral("-"));
}

}  // namespace ondara::core
