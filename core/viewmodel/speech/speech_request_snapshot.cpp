// The frozen request of one generation, taken from the workspace's current selection and
// parameters.
#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {

SpeechGenerationRequestSnapshot SpeechWorkspaceModel::currentSpeechGenerationRequestSnapshot(
    const QString& input, const std::optional<QString>& processedInput,
    const std::optional<QString>& blockID, const std::optional<qint64>& blockRevision,
    const std::optional<QString>& speakerID, const std::optional<QString>& speakerDisplayName) {
  const std::optional<TTSModelOption> model = selectedModel();
  const std::optional<VoiceAsset> voiceAsset = selectedVoiceAsset();
  SpeechGenerationRequestSnapshot snapshot;
  snapshot.input = input;
  snapshot.processedInput = processedInput;
  if (model && model->instructionsSupported) {
    const QString instructions = text::trimmedWhitespaceAndNewlines(state_.speechInstructions);
    if (!instructions.isEmpty()) snapshot.instructions = instructions;
  }
  snapshot.blockID = blockID;
  snapshot.blockRevision = blockRevision;
  snapshot.speakerID = speakerID;
  snapshot.speakerDisplayName = speakerDisplayName;
  snapshot.modelID = state_.selectedModelID;
  snapshot.modelRef = state_.selectedModelVariantRef;
  snapshot.voiceID = state_.selectedVoiceID;
  snapshot.voiceAssetID = selectedVoiceAssetIDForSpeechRequest();
  snapshot.voiceDisplayName = voiceAsset ? voiceAsset->displayName : state_.selectedVoiceID;
  snapshot.speed = state_.speed;
  copySpeechSamplingParameters(state_, snapshot);
  snapshot.language = resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  snapshot.voiceGender = voiceAsset ? voiceAsset->gender : std::nullopt;
  return snapshot;
}

}  // namespace ondara::core
