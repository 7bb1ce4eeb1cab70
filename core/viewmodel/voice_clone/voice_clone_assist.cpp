// Help with a clone draft: the reference transcript filled in by transcribing a source, and a
// name suggested by the text AI.
#include <QPointer>
#include <QUuid>

#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "core/viewmodel/voice_rules.hpp"

namespace ondara::core {
namespace {

// The source transcript a transcription of `file` fills.
QString& autofillTarget(SidecarDisplayState& state, const QUrl& file,
                        std::optional<bool> prefersUploadedScript) {
  // An explicit flag wins over comparing URLs. Without it, a file that equals neither the uploaded
  // nor the system audio URL counts as a recorded take.
  const bool uploaded =
      prefersUploadedScript ? *prefersUploadedScript : file == state.voiceCloneUploadedAudioURL;
  if (uploaded) return state.voiceCloneUploadedReferenceText;
  if (file == state.voiceCloneSystemAudioURL) return state.voiceCloneSystemAudioReferenceText;
  return state.voiceCloneRecordedReferenceText;
}

}  // namespace

QCoro::Task<void> VoiceCloneWorkspaceModel::autofillVoiceCloneReferenceTextFromAudio(
    QUrl audioURL, std::optional<bool> prefersUploadedScript) {
  // One fill at a time: the flag is set before the first co_await, so a second call made during
  // the wait returns here.
  if (state_.isAutoFillingVoiceCloneTranscript) co_return;
  const auto choice =
      transcriptionModelChoice(state_.transcriptionModels, state_.selectedTranscriptionModelID,
                               state_.selectedTranscriptionModelVariantRef);
  if (!choice) {
    // Reported before the busy flag is set, so there is nothing to undo; the phase is passed
    // through unchanged.
    applyError(voiceCloneError(VoiceCloneIssue::transcriptionModelUnavailable), state_.phase);
    co_return;
  }
  changeState([](SidecarDisplayState& state) {
    state.isAutoFillingVoiceCloneTranscript = true;
    clearErrorText(state);
  });
  const QString language = text::trimmedWhitespaceAndNewlines(state_.voiceCloneLanguage);
  // Built from the state now, so edits made to the draft during the transcription do not alter the
  // request. A blank language is sent as none.
  const TranscriptionRequest request(
      audioURL, choice->first.id, choice->second,
      language.isEmpty() ? std::nullopt : std::optional<QString>(language),
      QStringLiteral("segment"), false, true, QStringLiteral("json"));

  // The model may be destroyed while the transcription runs. The closure therefore holds copies
  // and this guarded pointer, and `self` is tested again after each co_await.
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<void>(
      [self, sidecar, request, audioURL, prefersUploadedScript]() -> QCoro::Task<void> {
        auto transcription = sidecar->transcribeAudio(sidecar->baseURL(), request);
        const TranscriptResult result = co_await transcription;
        if (!self) co_return;
        const QString text = text::trimmedWhitespaceAndNewlines(result.text);
        // The text goes both into the slot of its source and into the draft's current reference
        // text, in one state change.
        self->changeState([&](SidecarDisplayState& state) {
          autofillTarget(state, audioURL, prefersUploadedScript) = text;
          state.voiceCloneReferenceText = text;
        });
      },
      AppErrorEntry::voiceCloneTranscriptionFailed);
  const Handled<void> filled = co_await handled;
  if (!self) co_return;
  // The busy flag is lowered after success and failure alike, or no later fill could start. The
  // error text is cleared only on success, so a reported failure remains.
  self->changeState([&filled](SidecarDisplayState& state) {
    if (filled) clearErrorText(state);
    state.isAutoFillingVoiceCloneTranscript = false;
  });
}

QCoro::Task<void> VoiceCloneWorkspaceModel::randomizeVoiceCloneName() {
  if (state_.isRandomizingVoiceCloneName) co_return;
  const QString reference = text::trimmedWhitespaceAndNewlines(state_.voiceCloneReferenceText);
  const QString note = text::trimmedWhitespaceAndNewlines(state_.voiceCloneSourceAudioNote);
  // A new seed on each call goes into both the instructions and the fallback name, so asking again
  // with an unchanged draft still sends different input.
  const QString seed = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  VoiceNameSuggestionRequest request;
  request.instructions = note + QStringLiteral("\nRandomization seed: ") + seed;
  request.sampleText = reference;
  request.language = state_.voiceCloneLanguage;
  request.gender = state_.voiceCloneGender;
  request.styleTags = VoiceMetadata::parseStyleTags(state_.voiceCloneStyleTags);
  request.fallbackName =
      fallbackVoiceName(state_.voiceCloneLanguage, state_.voiceCloneGender,
                        note + QLatin1Char('\n') + reference + QLatin1Char('\n') + seed);
  // The present name is excluded, so that shuffling asks for a different one.
  request.excludedNames = {state_.voiceCloneName};
  changeState([](SidecarDisplayState& state) { state.isRandomizingVoiceCloneName = true; });
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  auto suggestion = suggestedVoiceName(QStringLiteral("voice_clone"), request);
  const QString name = co_await suggestion;
  // The name and the lowered busy flag are written together, and only if the model still exists.
  if (!self) co_return;
  self->changeState([&name](SidecarDisplayState& state) {
    state.voiceCloneName = name;
    state.isRandomizingVoiceCloneName = false;
  });
}

}  // namespace ondara::core
