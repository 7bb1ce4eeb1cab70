// The factory voice studio's actions: thin forwards to the engine's developer routes, and the
// studio's hold on the shared player.
#include <QPointer>

#include "core/support/cancel.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::core {
namespace {

// Awaits one facade operation and hands back its answer unchanged.
template <typename T>
QCoro::Task<T> forwarded(QCoro::Task<T> operation) {
  // The task is moved in and lives in this coroutine's frame, so it stays alive until its answer
  // is in. An exception it ends with is rethrown by the `co_await` and reaches the caller as it
  // is.
  co_return co_await std::move(operation);
}

}  // namespace

// Like the forwards below, a plain function and not a coroutine: the sidecar call is made before
// it returns, and `forwarded` holds just the resulting task. The wrapper therefore touches no
// member of this object after the return.
QCoro::Task<QList<FactoryVoiceStagingRecord>> VoiceLibraryWorkspaceModel::fetchFactoryVoiceStaging(
    CancelToken cancel) {
  return forwarded(sidecar_->fetchFactoryVoiceStaging(cancel));
}

QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
VoiceLibraryWorkspaceModel::createFactoryVoicePlan(QList<QString> languages,
                                                   qint64 countPerLanguage,
                                                   std::optional<QString> engineModelID,
                                                   CancelToken cancel) {
  return forwarded(sidecar_->createFactoryVoicePlan(std::move(languages), countPerLanguage,
                                                    engineModelID, cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::createFactoryVoiceStagingRecord(
    FactoryVoiceCreateRequest request, CancelToken cancel) {
  return forwarded(sidecar_->createFactoryVoiceStagingRecord(std::move(request), cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::updateFactoryVoiceStagingRecord(
    QString voiceID, FactoryVoiceUpdateRequest request, CancelToken cancel) {
  return forwarded(
      sidecar_->updateFactoryVoiceStagingRecord(std::move(voiceID), std::move(request), cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::generateStockVoiceEncoding(
    QString voiceID, CancelToken cancel) {
  return forwarded(sidecar_->generateStockVoiceEncoding(std::move(voiceID), cancel));
}

QCoro::Task<QList<PresetVoiceInfo>> VoiceLibraryWorkspaceModel::fetchPresetVoices(
    CancelToken cancel) {
  return forwarded(sidecar_->fetchPresetVoices(cancel));
}

QCoro::Task<PresetSampleGenerationResult> VoiceLibraryWorkspaceModel::generatePresetVoiceSamples(
    CancelToken cancel) {
  return forwarded(sidecar_->generatePresetVoiceSamples(cancel));
}

QCoro::Task<PresetSampleTextResult> VoiceLibraryWorkspaceModel::generatePresetSampleText(
    QString voiceID, QString displayName, QString language, QString gender, QString modelID,
    QString description, CancelToken cancel) {
  return forwarded(sidecar_->generatePresetSampleText(
      std::move(voiceID), std::move(displayName), std::move(language), std::move(gender),
      std::move(modelID), std::move(description), cancel));
}

QCoro::Task<PresetTextBatchResult> VoiceLibraryWorkspaceModel::generatePresetSampleTextsBatch(
    CancelToken cancel) {
  return forwarded(sidecar_->generatePresetSampleTextsBatch(cancel));
}

QCoro::Task<PresetSampleEntry> VoiceLibraryWorkspaceModel::generatePresetVoiceAudioSingle(
    QString voiceID, CancelToken cancel) {
  return forwarded(sidecar_->generatePresetVoiceAudioSingle(std::move(voiceID), cancel));
}

// The four actions that change which voices exist reload the voice list before they answer; a
// failed reload is their failure (the engine has made the change all the same). The action's
// cancellation reaches the reload's request too: a cancelled action applies no list.
namespace {

// A free coroutine whose parameters are all taken by value. They are copied or moved into its
// frame, whereas a reference or a raw `this` could dangle once the first wait suspends it. It is a
// template because publishing answers with another type than approving, rejecting and deleting.
template <typename T>
QCoro::Task<T> thenReloadingVoices(ViewModelPointer<VoiceLibraryWorkspaceModel> self,
                                   std::shared_ptr<SidecarManaging> sidecar,
                                   QCoro::Task<T> operation, CancelToken cancel) {
  // If the action itself fails, its exception leaves here and no reload is requested.
  T answer = co_await std::move(operation);
  // A cancel that arrived while the action ran ends the coroutine here, before the voice list is
  // requested.
  cancel.check();
  // The coroutine's own shared pointer keeps the sidecar alive through this request, even when the
  // view model part goes away meanwhile.
  auto reload = sidecar->fetchVoices(cancel);
  const QList<VoiceAsset> voices = co_await reload;
  // The part may have been destroyed during either wait, so the guarded pointer must be tested
  // before `self->viewModel()` is reached. The caller then sees a cancellation, not an answer.
  if (!self) throw TaskCancelled();
  // Asked a second time because the cancel may have come during the reload; without this a list
  // that was already fetched would still be applied.
  cancel.check();
  viewModelPart<SpeechWorkspaceModel>(self->viewModel()).applyVoiceAssets(voices);
  // Handed back after the list is applied, so whoever awaits the action resumes with the new
  // voices already in place.
  co_return answer;
}

}  // namespace

// The approval call is made while the arguments are evaluated, so the operation passed on is
// already a task. The same token goes to the action and to the reload.
QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::approveFactoryVoice(
    QString voiceID, CancelToken cancel) {
  return thenReloadingVoices(ViewModelPointer<VoiceLibraryWorkspaceModel>(this), sidecar_,
                             sidecar_->approveFactoryVoice(std::move(voiceID), cancel), cancel);
}

QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::rejectFactoryVoice(
    QString voiceID, CancelToken cancel) {
  return thenReloadingVoices(ViewModelPointer<VoiceLibraryWorkspaceModel>(this), sidecar_,
                             sidecar_->rejectFactoryVoice(std::move(voiceID), cancel), cancel);
}

QCoro::Task<FactoryVoiceStagingRecord> VoiceLibraryWorkspaceModel::deleteFactoryVoiceStagingRecord(
    QString voiceID, CancelToken cancel) {
  return thenReloadingVoices(ViewModelPointer<VoiceLibraryWorkspaceModel>(this), sidecar_,
                             sidecar_->deleteFactoryVoiceStagingRecord(std::move(voiceID), cancel),
                             cancel);
}

// Takes no voice ID: it covers no single record, yet it reloads the list in the same way as the
// actions on one record.
QCoro::Task<StockVoiceReleaseResult> VoiceLibraryWorkspaceModel::publishStockVoicePlanner(
    CancelToken cancel) {
  return thenReloadingVoices(ViewModelPointer<VoiceLibraryWorkspaceModel>(this), sidecar_,
                             sidecar_->publishStockVoicePlanner(cancel), cancel);
}

void VoiceLibraryWorkspaceModel::playFactoryVoiceStagingSample(
    const FactoryVoiceStagingRecord& record) {
  // A missing path and an empty one both mean there is nothing to play. The optional has to be
  // tested first, as it is dereferenced right after.
  if (!record.referenceAudioPath || record.referenceAudioPath->isEmpty()) return;
  // The path is what identifies the sample to the shared player. `isPlayingFactoryVoiceSample`
  // asks with the same field, so both must keep using `referenceAudioPath`, or the playing state
  // would no longer follow the sample.
  viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .toggleAudioArtifact(*record.referenceAudioPath, record.displayName, true);
}

bool VoiceLibraryWorkspaceModel::isPlayingFactoryVoiceSample(
    const FactoryVoiceStagingRecord& record) const {
  // The same guard as for playing, so a record without a sample is reported as not playing and the
  // player isn't asked.
  if (!record.referenceAudioPath || record.referenceAudioPath->isEmpty()) return false;
  return viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .isPlayingAudioArtifact(*record.referenceAudioPath);
}

void VoiceLibraryWorkspaceModel::invalidateAudioArtifact(const QString& path) {
  // Only the artifact at exactly this path is affected; when the session's source is something
  // else, or there is none, playback and session stay untouched.
  if (playbackSession_.currentPlaybackSource() != PlaybackSource::audioArtifact(path)) return;
  // Playback stops while the session still names the artifact, and the fields are cleared
  // afterwards. Whatever the stop leaves in them, the session ends with no source, a duration of 0
  // and no path.
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopPlayback();
  playbackSession_.setCurrentPlaybackSource(std::nullopt);
  playbackSession_.setCurrentPlaybackDuration(0);
  playbackSession_.setCurrentPlaybackPath(std::nullopt);
}

}  // namespace ondara::core
