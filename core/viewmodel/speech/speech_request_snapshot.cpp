// The frozen request of one generation, taken from the workspace's current selection and
// parameters.
#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {

// Gathers the selected model, voice, language and parameters into one value, so that edits made
// while an item waits do not alter its request. The texts and the block and speaker fields come
// from the caller; the rest is read from the state at the time of the call. The returned list is
// positional: neighbouring entries often share a type, so two swapped ones could still compile and
// end up in the wrong fields.
SpeechGenerationRequestSnapshot SpeechWorkspaceModel::currentSpeechGenerationRequestSnapshot(
    const QString& input, const std::optional<QString>& processedInput,
    const std::optional<QString>& blockID, const std::optional<qint64>& blockRevision,
    const std::optional<QString>& speakerID, const std::optional<QString>& speakerDisplayName) {
  const std::optional<TTSModelOption> model = selectedModel();
  const std::optional<VoiceAsset> voiceAsset = selectedVoiceAsset();
  std::optional<QString> instructions;
  // Instructions are kept only if the model supports them and something remains after trimming; a
  // text of spaces becomes nullopt, not an empty string.
  if (model && model->instructionsSupported) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(state_.speechInstructions);
    if (!trimmed.isEmpty()) instructions = trimmed;
  }
  // Without an asset the snapshot names the voice by its id.
  return {input,
          processedInput,
          std::move(instructions),
          blockID,
          blockRevision,
          speakerID,
          speakerDisplayName,
          state_.selectedModelID,
          state_.selectedModelVariantRef,
          state_.selectedVoiceID,
          selectedVoiceAssetIDForSpeechRequest(),
          voiceAsset ? std::optional(voiceAsset->displayName()) : std::nullopt,
          state_.speed,
          state_.speechTemperature,
          state_.speechTopP,
          state_.speechRepetitionPenalty,
          state_.speechSteps,
          state_.speechCFGScale,
          state_.speechPace,
          state_.speechExaggeration,
          resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode),
          voiceAsset ? voiceAsset->gender() : std::nullopt};
}

}  // namespace ondara::core
