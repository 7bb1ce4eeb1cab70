/*
 * Builds the table of callbacks through which the voice conversion screen reaches the view model.
 * Five parts of the view model are looked up once and held in pointers that the callbacks capture
 * by value, so they keep working after the function has returned. A callback that goes to one of
 * those parts tests its pointer first and otherwise falls back to a finished task, false, an empty
 * optional or doing nothing. The length of an audio file comes from a shared cache instead and
 * needs no part of the view model.
 */
#include "app/voice_swap/voice_swap_services.hpp"

#include <QPointer>

#include "core/playback/media_duration.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

using core::AppViewModel;

// Ends without suspending, so awaiting it continues at once. With it both branches of a callback
// yield a task, and the caller can await the result without asking whether the model was there.
QCoro::Task<void> nothing() { co_return; }
// The counterpart for tasks that carry a bool: a history refresh or deletion that finds a null
// pointer reports false.
QCoro::Task<bool> refused() { co_return false; }

}  // namespace

VoiceSwapWorkspaceServices VoiceSwapWorkspaceServices::of(AppViewModel& viewModel) {
  VoiceSwapWorkspaceServices services;
  core::ViewModelPointer<core::VoiceSwapWorkspaceModel> model(
      &core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::HistoryWorkspaceModel> history(
      &core::viewModelPart<core::HistoryWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::PlaybackWorkspaceModel> playback(
      &core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::VoiceLibraryWorkspaceModel> voiceLibrary(
      &core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> modelLibrary(
      &core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel));
  services.refreshVoiceSwapHistory = [history](bool silenceErrors, core::CancelToken token) {
    return history ? history->refreshVoiceSwapHistory(silenceErrors, std::move(token))
                   : refused();
  };
  services.convertSelectedAudioToVoice = [model] {
    return model ? model->convertSelectedAudioToVoice() : nothing();
  };
  services.deleteVoiceSwapHistoryEntries = [history](QList<QString> ids) {
    return history ? history->deleteVoiceSwapHistoryEntries(std::move(ids)) : refused();
  };
  services.cancelVoiceSwap = [model] { return model ? model->cancelVoiceSwap() : nothing(); };
  // Pruning acts on the voice swap part alone; deleting the entries is the separate callback
  // above, which goes to the history part.
  services.pruneVoiceSwapWorkspaceAfterHistoryDeletion = [model](const QList<QString>& ids) {
    if (model) model->pruneVoiceSwapWorkspaceAfterHistoryDeletion(ids);
  };
  services.chooseAudioForVoiceSwap = [model] {
    if (model) model->chooseAudioForVoiceSwap();
  };
  services.selectVoiceSwapModelVariant = [model](const QString& modelRef) {
    if (model) model->selectVoiceSwapModelVariant(modelRef);
  };
  services.selectVoiceSwapHistoryEntry = [model](const core::VoiceSwapHistoryEntry& entry) {
    if (model) model->selectVoiceSwapHistoryEntry(entry);
  };
  services.toggleSelectedVoiceSwapAudioPreview = [model] {
    if (model) model->toggleSelectedVoiceSwapAudioPreview();
  };
  services.toggleLatestVoiceSwapResultPlayback = [model] {
    if (model) model->toggleLatestVoiceSwapResultPlayback();
  };
  services.toggleVoiceSwapHistoryPlayback = [model](const core::VoiceSwapHistoryEntry& entry) {
    if (model) model->toggleVoiceSwapHistoryPlayback(entry);
  };
  // Exports go to the playback part, while selecting or playing the same history entry goes to the
  // voice swap part.
  services.exportVoiceSwapHistoryEntry = [playback](const core::VoiceSwapHistoryEntry& entry) {
    if (playback) playback->exportVoiceSwapHistoryEntry(entry);
  };
  services.exportCurrentAudio = [playback] {
    if (playback) playback->exportCurrentAudio();
  };
  services.toggleVoiceAssetPreview = [voiceLibrary](QString id) {
    return voiceLibrary ? voiceLibrary->toggleVoiceAssetPreview(std::move(id)) : nothing();
  };
  // Here and in the three queries below, a null pointer answers false, and the && keeps it from
  // being dereferenced.
  services.isPreviewingSelectedVoiceSwapAudio = [model] {
    return model && model->isPreviewingSelectedVoiceSwapAudio();
  };
  services.isPlayingLatestVoiceSwapResult = [model] {
    return model && model->isPlayingLatestVoiceSwapResult();
  };
  services.isPlayingVoiceAssetPreview = [voiceLibrary](const QString& id) {
    return voiceLibrary && voiceLibrary->isPlayingVoiceAssetPreview(id);
  };
  services.isPlayingAudioArtifact = [playback](const QString& path) {
    return playback && playback->isPlayingAudioArtifact(path);
  };
  // A null pointer gives an empty optional, which the screen's readiness check reads as no install
  // running.
  services.runtimeInstallJob = [modelLibrary](const std::optional<QString>& capabilityID) {
    return modelLibrary ? modelLibrary->runtimeInstallJob(capabilityID) : std::nullopt;
  };
  services.audioDuration = [](QString path) {
    return core::MediaDurationCache::shared().duration(std::move(path));
  };
  return services;
}

}  // namespace ondara::app
