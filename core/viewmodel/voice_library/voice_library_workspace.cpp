// Actions on library voices: edit, delete, preview and the preview's play/pause button.
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "core/api/media_type.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::core {
namespace {

// Last resort for the spoken text, reached when the voice carries no text of its own to read.
const QString kPreviewFallbackText = QStringLiteral("Hello from Ondara.");

// Keeps "not given" apart from "given but blank": nullopt stays nullopt, while "  " becomes an
// empty text that is still set in the update request.
std::optional<QString> trimmedOptional(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  return text::trimmedWhitespaceAndNewlines(*value);
}

// What a voice that is not designed is spoken with, and what it says.
struct VoicePreviewRequest {
  TTSModelOption model;
  // A preset's runtime voice id, or "default" for factory and cloned voices, which are named by
  // voiceAssetID instead.
  QString voiceID;
  std::optional<QString> voiceAssetID;
  QString text;
  // Unset when the voice lists no languages.
  std::optional<QString> language;
};

// Picks the model first and the voice fields second, and throws a SidecarUserError when either is
// impossible. The caller runs it inside the operation given to withErrorHandling, so these errors
// take the same path as a failed engine call.
VoicePreviewRequest voicePreviewRequest(const VoiceAsset& voice,
                                        const QList<TTSModelOption>& models,
                                        const std::optional<TTSModelOption>& selected) {
  QList<TTSModelOption> compatible;
  for (const TTSModelOption& model : models) {
    if (model.task != ModelLibraryTask::speech || model.status != ModelStatus::available) continue;
    // Presets are tied to the model ids they list; the other kinds can go with an available speech
    // model that supports the voice's language.
    const bool fits = voice.sourceType() == VoiceSourceType::preset
                          ? voice.compatibleModelIDs().contains(model.id)
                          : modelSupportsVoiceAssetLanguage(voice, model);
    if (fits) compatible.append(model);
  }
  // The selected model wins only when its id is among the compatible ones. With compatible models
  // A and B, a selection of B gives B, while a selection of C or none gives A, the first in list
  // order.
  const bool selectedFits =
      selected && selected->status == ModelStatus::available &&
      std::any_of(compatible.begin(), compatible.end(),
                  [&selected](const TTSModelOption& model) { return model.id == selected->id; });
  // Past this check either the selection fits or the list has an entry, which is what makes
  // front() below valid.
  if (!selectedFits && compatible.isEmpty()) {
    throw SidecarUserError(
        QStringLiteral("voice_preview_model_unavailable"),
        QStringLiteral("No compatible Speech engine is installed for this voice."),
        QStringLiteral("Open Model Library and install a compatible Speech model first."),
        std::nullopt);
  }
  VoicePreviewRequest request;
  request.model = selectedFits ? *selected : compatible.front();
  switch (voice.sourceType()) {
    case VoiceSourceType::preset:
      if (!voice.runtimeVoiceID()) {
        throw SidecarUserError(
            QStringLiteral("voice_preview_unavailable"),
            QStringLiteral("This built-in voice is missing its runtime voice id."),
            QStringLiteral("Refresh the Voice Library and try again."), std::nullopt);
      }
      request.voiceID = *voice.runtimeVoiceID();
      request.text = voice.previewText().value_or(kPreviewFallbackText);
      break;
    // previewVoiceAsset sends designed voices to the engine's own preview call before it gets
    // here, so this case only catches a caller that skips that branch.
    case VoiceSourceType::designed:
      throw SidecarUserError(
          QStringLiteral("voice_preview_route_mismatch"),
          QStringLiteral(
              "Designed voice previews must use the dedicated Voice Design preview route."),
          QStringLiteral("Call the designed voice preview path instead of the Speech-compatible "
                         "preview path."),
          std::nullopt);
    case VoiceSourceType::factory:
    case VoiceSourceType::cloned:
      request.voiceID = QStringLiteral("default");
      request.voiceAssetID = voice.id();
      // The reference text comes first, then the preview text, then the fallback. value_or looks
      // only at whether a text is set, so one that is set but empty is used as it is.
      request.text =
          voice.referenceText().value_or(voice.previewText().value_or(kPreviewFallbackText));
      break;
  }
  if (!voice.languages().isEmpty()) request.language = voice.languages().front();
  return request;
}

// False for an unset path, an empty one, or one whose file has since gone; previewVoiceAsset then
// generates audio instead.
bool storedFileExists(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo::exists(*path);
}

}  // namespace

// The parameters are taken by value because the coroutine goes on after its first suspension, when
// a caller's own strings may be gone.
QCoro::Task<void> VoiceLibraryWorkspaceModel::updateVoiceAsset(
    QString voiceID, std::optional<QString> displayName, std::optional<QString> gender,
    std::optional<QList<QString>> styleTags, std::optional<QString> language) {
  VoiceAssetUpdateRequest request;
  request.displayName = trimmedOptional(displayName);
  request.gender = trimmedOptional(gender);
  request.language = trimmedOptional(language);
  // Without a tag list the request's styleTags are left alone, whereas a list of blanks sets an
  // empty one: {" Warm ", " "} becomes {"Warm"} and {" "} becomes {}.
  if (styleTags) {
    QList<QString> kept;
    for (const QString& tag : *styleTags) {
      const QString trimmed = text::trimmedWhitespaceAndNewlines(tag);
      if (!trimmed.isEmpty()) kept.append(trimmed);
    }
    request.styleTags = kept;
  }
  // The model can be destroyed while the engine works, so members are reached through this pointer
  // after the await, and only once it has been tested. The lambda captures its own sidecar,
  // voiceID and request for the same reason.
  ViewModelPointer<VoiceLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<QList<VoiceAsset>>(
      [sidecar, voiceID, request]() -> QCoro::Task<QList<VoiceAsset>> {
        // The update is awaited before the fetch so that the list read back includes the edit.
        // Both calls sit in one operation, so a failing fetch is also handled as
        // voiceUpdateFailed.
        auto update = sidecar->updateVoice(voiceID, request);
        co_await update;
        auto voices = sidecar->fetchVoices();
        co_return co_await voices;
      },
      AppErrorEntry::voiceUpdateFailed);
  const Handled<QList<VoiceAsset>> voices = co_await handled;
  // On failure the voice list stays as it was, and the error text is not cleared.
  if (!self || !voices.value) co_return;
  viewModelPart<SpeechWorkspaceModel>(self->viewModel()).applyVoiceAssets(*voices.value);
  self->changeState(clearErrorText);
}

// Follows the same steps as updateVoiceAsset, then drops a selection that still points at the
// deleted voice.
QCoro::Task<void> VoiceLibraryWorkspaceModel::deleteVoiceAsset(QString voiceID) {
  ViewModelPointer<VoiceLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<QList<VoiceAsset>>(
      [sidecar, voiceID]() -> QCoro::Task<QList<VoiceAsset>> {
        auto removal = sidecar->deleteVoice(voiceID);
        co_await removal;
        auto voices = sidecar->fetchVoices();
        co_return co_await voices;
      },
      AppErrorEntry::voiceDeleteFailed);
  const Handled<QList<VoiceAsset>> voices = co_await handled;
  if (!self || !voices.value) co_return;
  viewModelPart<SpeechWorkspaceModel>(self->viewModel()).applyVoiceAssets(*voices.value);
  // Checked after the new list is applied, against the state as it is by then. The id is emptied
  // before syncSelectedVoiceSelection runs, so that call does not start from the deleted voice;
  // with no selected model the selection simply stays empty.
  if (self->state_.selectedVoiceAssetID == voiceID) {
    self->changeState([](SidecarDisplayState& state) { state.selectedVoiceAssetID.clear(); });
    if (const auto model = viewModelPart<SpeechWorkspaceModel>(self->viewModel()).selectedModel())
      viewModelPart<SpeechWorkspaceModel>(self->viewModel()).syncSelectedVoiceSelection(*model);
  }
  self->changeState(clearErrorText);
}

// Takes one of three routes to a SpeechResult: the stored reference file, the engine's
// designed-voice preview, or a newly generated sample. Each ends by storing the result as
// lastSpeech, naming the playback source and starting the player.
QCoro::Task<void> VoiceLibraryWorkspaceModel::previewVoiceAsset(QString voiceID) {
  const auto found =
      std::find_if(state_.voiceAssets.cbegin(), state_.voiceAssets.cend(),
                   [&voiceID](const VoiceAsset& voice) { return voice.id() == voiceID; });
  if (found == state_.voiceAssets.cend()) co_return;
  // A copy, because the iterator points into state_.voiceAssets and would dangle if the list were
  // replaced during the await below.
  const VoiceAsset voice = *found;

  // This route calls no engine and never suspends, so it can use the members directly.
  if (storedFileExists(voice.referenceAudioPath())) {
    const QUrl file = QUrl::fromLocalFile(*voice.referenceAudioPath());
    ArtifactSnapshot artifact;
    artifact.path = *voice.referenceAudioPath();
    artifact.mediaType = mediaTypeForFile(file);
    artifact.createdAt = voice.createdAt();
    const SpeechResult result(
        file, std::nullopt, voice.originModelID().value_or(QStringLiteral("voice-library")),
        voice.id(), std::nullopt, std::nullopt, std::move(artifact), std::nullopt);
    // The audio came from no engine request, so the id left by an earlier one is cleared.
    changeState([&result](SidecarDisplayState& state) {
      state.lastSpeech = result;
      state.requestID.reset();
      clearErrorText(state);
    });
    // Title and source are set before playback starts. The source carries the voice id, which is
    // how isPlayingVoiceAssetPreview later recognises this preview.
    playbackSession_.setPlayerTitle(voice.displayName());
    playbackSession_.setCurrentPlaybackSource(PlaybackSource::voiceAssetPreview(voice.id()));
    viewModelPart<PlaybackWorkspaceModel>(viewModel())
        .preparePlayer(file, std::nullopt, std::nullopt, true);
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
    co_return;
  }

  ViewModelPointer<VoiceLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  std::function<QCoro::Task<SpeechResult>()> operation;
  if (voice.sourceType() == VoiceSourceType::designed) {
    operation = [sidecar, voiceID] { return sidecar->previewVoiceAsset(voiceID); };
  } else {
    // Models, selection and speed are captured as they are at the moment of the call, so a later
    // change in the screen does not alter the preview being made.
    const QList<TTSModelOption> models = state_.models;
    const std::optional<TTSModelOption> selected =
        viewModelPart<SpeechWorkspaceModel>(viewModel()).selectedModel();
    const double speed = state_.speed;
    operation = [self, sidecar, voice, models, selected, speed]() -> QCoro::Task<SpeechResult> {
      const VoicePreviewRequest preview = voicePreviewRequest(voice, models, selected);
      // The active variant is preferred to the model reference. Where the app adjusts the tempo
      // itself the engine is asked for normal speed: with a speed of 1.5 such a model gets 1.0 and
      // the others get 1.5. If the view model has gone, the captured speed is sent.
      const SpeechGenerationRequest request(
          preview.model.id,
          preview.model.activeVariant ? preview.model.activeVariant : preview.model.modelRef,
          preview.voiceID, preview.voiceAssetID, preview.text, std::nullopt, std::nullopt,
          self && viewModelPart<SpeechWorkspaceModel>(self->viewModel())
                      .shouldUseAppPostProcessedTempo(preview.model.id)
              ? 1.0
              : speed,
          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, preview.language, std::nullopt, std::nullopt);
      auto speech = sidecar->createSpeech(sidecar->baseURL(), request);
      co_return co_await speech;
    };
  }
  auto handled = withErrorHandling<SpeechResult>(operation, AppErrorEntry::voicePreviewFailed);
  const Handled<SpeechResult> preview = co_await handled;
  if (!self || !preview.value) co_return;
  // The normalized result goes to both the state and the player, so the two refer to the same
  // audio.
  const SpeechResult result = SpeechWorkspaceModel::normalizedSpeechResult(*preview.value);
  self->changeState([&result](SidecarDisplayState& state) {
    state.lastSpeech = result;
    state.requestID = result.requestID;
    clearErrorText(state);
  });
  self->playbackSession_.setPlayerTitle(voice.displayName());
  self->playbackSession_.setCurrentPlaybackSource(PlaybackSource::voiceAssetPreview(voice.id()));
  viewModelPart<PlaybackWorkspaceModel>(self->viewModel()).loadSpeechResultForPlayback(result);
  viewModelPart<PlaybackWorkspaceModel>(self->viewModel()).playCurrentSpeech();
}

// Both parts are needed: the source alone would also match a preview that is loaded but not
// playing, and the playing state alone would match other audio.
bool VoiceLibraryWorkspaceModel::isPlayingVoiceAssetPreview(const QString& voiceAssetID) const {
  return playbackSession_.playbackState().kind == PlaybackState::Kind::playing &&
         playbackSession_.currentPlaybackSource() ==
             std::optional<PlaybackSource>(PlaybackSource::voiceAssetPreview(voiceAssetID));
}

// The tests run from the most specific case down: playing pauses, loaded and ready resumes without
// generating again, and everything else, such as another voice's preview being loaded, starts a
// new preview.
QCoro::Task<void> VoiceLibraryWorkspaceModel::toggleVoiceAssetPreview(QString voiceAssetID) {
  if (isPlayingVoiceAssetPreview(voiceAssetID)) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).pausePlayback();
    co_return;
  }
  if (playbackSession_.currentPlaybackSource() ==
          std::optional<PlaybackSource>(PlaybackSource::voiceAssetPreview(voiceAssetID)) &&
      playbackSession_.playbackState().kind == PlaybackState::Kind::ready) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
    co_return;
  }
  auto preview = previewVoiceAsset(voiceAssetID);
  co_await preview;
}

}  // namespace ondara::core
