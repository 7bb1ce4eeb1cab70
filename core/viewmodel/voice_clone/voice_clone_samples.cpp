// Saving reference samples as library voices: the one save path that clones, kept speech
// results and imported files share, and the two operations that prepare a speech result and an
// imported file for it.
#include <QPointer>
#include <algorithm>

#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "core/viewmodel/voice_rules.hpp"

namespace ondara::core {
namespace {

// For example, "calm_reader" becomes "calm reader".
QString withSpacesForUnderscores(QString text) { return text.replace(QLatin1Char('_'), ' '); }

// An empty identifier and "default" stand for no particular voice, so
// defaultNameForSavedSpeechVoice passes over them and goes on to a name taken from the model.
bool namesVoice(const QString& voiceID) {
  return !voiceID.isEmpty() && voiceID != QStringLiteral("default");
}

}  // namespace

// Builds the request, has the sidecar store the voice, then puts the stored voice into the speech
// workspace and selects it there. The result is true only when those steps ran without a handled
// error and the model still exists at the end.
QCoro::Task<bool> VoiceCloneWorkspaceModel::saveReferenceVoiceSample(
    QString displayName, QString referenceText, QString referenceAudioPath,
    std::optional<QString> sourceAudioNote, QString summary, std::optional<QString> gender,
    QList<QString> styleTags, QString originModelID, QString originKind, QList<QString> languages) {
  VoiceCloneSaveRequest request;
  request.displayName = displayName;
  request.referenceText = referenceText;
  request.referenceAudioPath = referenceAudioPath;
  request.sourceAudioNote = sourceAudioNote;
  request.summary = summary;
  // An empty gender is left unset, so the request carries no gender instead of an empty text.
  if (gender && !gender->isEmpty()) request.gender = gender;
  request.styleTags = styleTags;
  request.originModelID = originModelID;
  request.originKind = originKind;
  request.languages = languages;

  // The model can be destroyed while a task is suspended, so the code below goes through this
  // pointer and checks it after a wait before touching the model again.
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<void>(
      [self, sidecar, request]() -> QCoro::Task<void> {
        auto save = sidecar->saveVoiceClone(request);
        const VoiceAsset stored = co_await save;
        // If the model has gone by now, the voice is already stored but no list is left to update,
        // and the outer check makes the whole save return false.
        if (!self) co_return;
        // The stored voice goes first and replaces an entry with the same identifier. With A, B, C
        // in the list, storing B gives B, A, C, and storing a new D gives D, A, B, C.
        QList<VoiceAsset> voices{stored};
        for (const VoiceAsset& voice : self->state_.voiceAssets) {
          if (voice.id() != stored.id()) voices.append(voice);
        }
        // The list is applied before the voice is selected, so the speech workspace already holds
        // the new voice when it is told to use it.
        viewModelPart<SpeechWorkspaceModel>(self->viewModel()).applyVoiceAssets(voices);
        auto use = viewModelPart<SpeechWorkspaceModel>(self->viewModel())
                       .useVoiceAssetInSpeechAutomatically(stored.id());
        co_await use;
      },
      AppErrorEntry::voiceSampleSaveFailed);
  const Handled<void> saved = co_await handled;
  if (!self || !saved) co_return false;
  // An earlier error stays visible until a save has succeeded; only then are its message and
  // suggestion removed.
  self->changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  co_return true;
}

// Looks up the model of the last generation among the speech models only, so a model with the same
// identifier but another task does not match. Without a context, or when the model is no longer
// listed, there is no name and the callers fall back to something else.
std::optional<QString> VoiceCloneWorkspaceModel::speechModelDisplayNameOfLastGeneration() const {
  const std::optional<SpeechGenerationContext>& context = state_.lastSpeechGenerationContext;
  if (!context) return std::nullopt;
  for (const TTSModelOption& model : state_.models) {
    if (model.task == ModelLibraryTask::speech && model.id == context->modelID) {
      return model.displayName;
    }
  }
  return std::nullopt;
}

// Tries the names from the most to the least specific: the library voice of the last generation,
// the selected library voice, the built-in voice of the generation, the selected built-in voice,
// the generating model, the selected model, and a fixed text. The result is therefore never
// missing, though a display name is passed on as it stands.
QString VoiceCloneWorkspaceModel::defaultNameForSavedSpeechVoice() const {
  const std::optional<SpeechGenerationContext>& context = state_.lastSpeechGenerationContext;
  const auto voiceNamed = [this](const QString& id) -> std::optional<QString> {
    for (const VoiceAsset& voice : state_.voiceAssets) {
      if (voice.id() == id) return voice.displayName();
    }
    return std::nullopt;
  };
  // A voice that has left the library since the generation is not found here, and the search goes
  // on with the current selection.
  if (context && context->voiceAssetID) {
    if (auto name = voiceNamed(*context->voiceAssetID)) return *name;
  }
  if (auto name = voiceNamed(state_.selectedVoiceAssetID)) return *name;
  if (context && namesVoice(context->voiceID)) return withSpacesForUnderscores(context->voiceID);
  if (namesVoice(state_.selectedVoiceID)) return withSpacesForUnderscores(state_.selectedVoiceID);
  if (auto name = speechModelDisplayNameOfLastGeneration()) return *name + QStringLiteral(" Voice");
  if (const std::optional<TTSModelOption> model =
          viewModelPart<SpeechWorkspaceModel>(viewModel()).selectedModel()) {
    return model->displayName + QStringLiteral(" Voice");
  }
  return QStringLiteral("Saved Voice");
}

QCoro::Task<void> VoiceCloneWorkspaceModel::saveCurrentSpeechAsVoice(
    QString displayName, QString language, std::optional<QString> gender, QString styleTags,
    std::optional<QString> sourceAudioNote) {
  // The references into the state are read only before the wait at the end. The state may change
  // during that wait, so they must not be used after it.
  const std::optional<SpeechResult>& result = state_.lastSpeechGeneration;
  if (!result) {
    applyError(voiceCloneError(VoiceCloneIssue::sampleMissing), state_.phase);
    co_return;
  }
  const std::optional<SpeechGenerationContext>& context = state_.lastSpeechGenerationContext;
  // The text that produced the audio is preferred, because the input field may have been edited
  // since. The current input, preprocessed and trimmed, serves only when no context was kept.
  const QString referenceText =
      context ? context->processedInputText
              : text::trimmedWhitespaceAndNewlines(state_.preprocessed(state_.inputText));
  if (referenceText.isEmpty()) {
    applyError(voiceCloneError(VoiceCloneIssue::sampleTextRequired), state_.phase);
    co_return;
  }
  // The artifact's own path wins over the URL. A URL that is not a local file yields an empty
  // path, which the next check reports as missing audio.
  const QString audioPath =
      result->artifact.path ? *result->artifact.path : result->audioURL.toLocalFile();
  if (audioPath.isEmpty()) {
    applyError(voiceCloneError(VoiceCloneIssue::sampleAudioMissing), state_.phase);
    co_return;
  }
  QString name = text::trimmedWhitespaceAndNewlines(displayName);
  if (name.isEmpty()) name = defaultNameForSavedSpeechVoice();
  // Without a listed model name, the model identifier itself goes into the summary sentence.
  const QString modelName = speechModelDisplayNameOfLastGeneration().value_or(result->modelID);
  const QString originModelID = context ? context->modelID : result->modelID;
  auto save = saveReferenceVoiceSample(
      name, referenceText, audioPath, text::trimmedPresent(sourceAudioNote),
      QStringLiteral("Saved from Speech using ") + modelName + QLatin1Char('.'),
      text::trimmedPresent(gender), VoiceMetadata::parseStyleTags(styleTags), originModelID,
      QStringLiteral("saved_from_speech"), voiceLanguages(language, referenceText));
  co_await save;
}

// Works like saveCurrentSpeechAsVoice but takes the audio and its transcript from the caller. A
// blank transcript stops the import before anything is sent, while a blank name is replaced by one
// derived from the file or the transcript.
QCoro::Task<void> VoiceCloneWorkspaceModel::importVoiceSampleToLibrary(
    QString displayName, QString referenceText, QUrl referenceAudioURL, QString language,
    std::optional<QString> gender, QString styleTags, std::optional<QString> sourceAudioNote) {
  const QString text = text::trimmedWhitespaceAndNewlines(referenceText);
  if (text.isEmpty()) {
    applyError(voiceCloneError(VoiceCloneIssue::importReferenceTextRequired), state_.phase);
    co_return;
  }
  QString name = text::trimmedWhitespaceAndNewlines(displayName);
  if (name.isEmpty()) name = defaultImportedVoiceName(referenceAudioURL, text);
  // The origin model and kind are fixed values here, since no speech model of the application
  // produced the audio.
  auto save = saveReferenceVoiceSample(
      name, text, referenceAudioURL.toLocalFile(), text::trimmedPresent(sourceAudioNote),
      QStringLiteral("Imported from external sample audio."), text::trimmedPresent(gender),
      VoiceMetadata::parseStyleTags(styleTags), QStringLiteral("external-voice-sample"),
      QStringLiteral("imported"), voiceLanguages(language, text));
  co_await save;
}

}  // namespace ondara::core
