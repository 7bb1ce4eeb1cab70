#include "app/voice_swap/voice_swap_services.hpp"

#include <QPointer>

#include "core/playback/media_duration.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {
namespace {

using core::AppViewModel;

QCoro::Task<void> nothing() { co_return; }
QCoro::Task<bool> refused() { co_return false; }

}  // namespace

VoiceSwapWorkspaceServices VoiceSwapWorkspaceServices::of(AppViewModel& viewModel) {
  VoiceSwapWorkspaceServices services;
  QPointer<AppViewModel> model(&viewModel);
  services.refreshVoiceSwapHistory = [model](bool silenceErrors) {
    return model ? model->refreshVoiceSwapHistory(silenceErrors) : refused();
  };
  services.convertSelectedAudioToVoice = [model] {
    return model ? model->convertSelectedAudioToVoice() : nothing();
  };
  services.deleteVoiceSwapHistoryEntries = [model](QList<QString> ids) {
    return model ? model->deleteVoiceSwapHistoryEntries(std::move(ids)) : refused();
  };
  services.cancelVoiceSwap = [model] { return model ? model->cancelVoiceSwap() : nothing(); };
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
  services.exportVoiceSwapHistoryEntry = [model](const core::VoiceSwapHistoryEntry& entry) {
    if (model) model->exportVoiceSwapHistoryEntry(entry);
  };
  services.exportCurrentAudio = [model] {
    if (model) model->exportCurrentAudio();
  };
  services.toggleVoiceAssetPreview = [model](QString id) {
    return model ? model->toggleVoiceAssetPreview(std::move(id)) : nothing();
  };
  services.isPreviewingSelectedVoiceSwapAudio = [model] {
    return model && model->isPreviewingSelectedVoiceSwapAudio();
  };
  services.isPlayingLatestVoiceSwapResult = [model] {
    return model && model->isPlayingLatestVoiceSwapResult();
  };
  services.isPlayingVoiceAssetPreview = [model](const QString& id) {
    return model && model->isPlayingVoiceAssetPreview(id);
  };
  services.isPlayingAudioArtifact = [model](const QString& path) {
    return model && model->isPlayingAudioArtifact(path);
  };
  services.runtimeInstallJob = [model](const std::optional<QString>& capabilityID) {
    return model ? model->runtimeInstallJob(capabilityID) : std::nullopt;
  };
  services.audioDuration = [](QString path) {
    return core::MediaDurationCache::shared().duration(std::move(path));
  };
  return services;
}

}  // namespace ondara::app
