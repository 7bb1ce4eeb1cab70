#include "app/voice_swap/voice_swap_services.hpp"

#include <QFileInfo>
#include <QPointer>

#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/playback/media_duration.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {
namespace {

using core::AppViewModel;
using core::PlaybackSource;

bool playing(AppViewModel& model, const PlaybackSource& source) {
  const auto& session = model.playbackSession();
  return session.playbackState().isPlaying() && session.currentPlaybackSource() == source;
}

QCoro::Task<void> nothing() { co_return; }
QCoro::Task<bool> refused() { co_return false; }

// Changes the display state in one step (the stand-ins of selections the view model does not
// offer yet).
template <typename Change>
void change(const QPointer<AppViewModel>& model, Change edit) {
  if (!model) return;
  core::SidecarDisplayState state = model->state();
  edit(state);
  model->setState(std::move(state));
}

}  // namespace

VoiceSwapWorkspaceServices VoiceSwapWorkspaceServices::of(AppViewModel& viewModel) {
  VoiceSwapWorkspaceServices services;
  QPointer<AppViewModel> model(&viewModel);
  // Until the view model runs conversions and their history: nothing is fetched, started or
  // deleted.
  services.refreshVoiceSwapHistory = [](bool) { return refused(); };
  services.convertSelectedAudioToVoice = [] { return nothing(); };
  services.deleteVoiceSwapHistoryEntries = [](QList<QString>) { return refused(); };
  services.cancelVoiceSwap = [model] { return model ? model->cancelVoiceSwap() : nothing(); };
  services.pruneVoiceSwapWorkspaceAfterHistoryDeletion = [model](const QList<QString>& ids) {
    change(model, [&ids](core::SidecarDisplayState& state) {
      state.recentVoiceSwaps.removeIf([&ids](const core::VoiceSwapHistoryEntry& entry) {
        return ids.contains(entry.id) ||
               (entry.result.voiceSwapJobID && ids.contains(*entry.result.voiceSwapJobID));
      });
      if (state.lastVoiceSwap && state.lastVoiceSwap->voiceSwapJobID &&
          ids.contains(*state.lastVoiceSwap->voiceSwapJobID)) {
        state.lastVoiceSwap.reset();
      }
    });
  };
  services.chooseAudioForVoiceSwap = [model] {
    core::OpenPanelRequest request;
    request.allowsVideo = false;
    const std::optional<QString> path = openPanelPresenter().runOpenPanel(request);
    if (!path) return;
    change(model, [&path](core::SidecarDisplayState& state) {
      state.selectedVoiceSwapAudioURL = QUrl::fromLocalFile(*path);
      state.selectedVoiceSwapAudioDisplayName = QFileInfo(*path).fileName();
      state.errorMessage.reset();
      state.suggestion.reset();
    });
  };
  services.selectVoiceSwapModelVariant = [model](const QString& modelRef) {
    change(model, [&modelRef](core::SidecarDisplayState& state) {
      state.selectedVoiceSwapModelVariantRef = modelRef;
    });
  };
  services.selectVoiceSwapHistoryEntry = [model](const core::VoiceSwapHistoryEntry& entry) {
    change(model, [&entry](core::SidecarDisplayState& state) {
      if (!entry.result.speechModelID.isEmpty()) {
        state.selectedVoiceSwapModelID = entry.result.speechModelID;
      }
      if (entry.result.targetVoiceAssetID && !entry.result.targetVoiceAssetID->isEmpty()) {
        state.selectedVoiceSwapVoiceAssetID = *entry.result.targetVoiceAssetID;
      }
      state.selectedVoiceSwapAudioURL = entry.result.sourceAudioURL;
      const QString name = entry.sourceDisplayName.trimmed();
      state.selectedVoiceSwapAudioDisplayName =
          name.isEmpty() ? entry.result.sourceAudioURL.fileName() : name;
    });
  };
  services.toggleSelectedVoiceSwapAudioPreview = [model] {
    if (!model) return;
    const auto& url = model->state().selectedVoiceSwapAudioURL;
    if (url)
      model->toggleAudioArtifact(url->toLocalFile(),
                                 model->state().selectedVoiceSwapAudioDisplayName);
  };
  services.toggleLatestVoiceSwapResultPlayback = [model] {
    if (!model || !model->state().lastVoiceSwap) return;
    const core::VoiceSwapResult& result = *model->state().lastVoiceSwap;
    model->toggleAudioArtifact(result.artifact.path.value_or(result.audioURL.toLocalFile()),
                               localizedString(QStringLiteral("player.title.voice_swap")));
  };
  services.toggleVoiceSwapHistoryPlayback = [model](const core::VoiceSwapHistoryEntry& entry) {
    if (!model) return;
    const QString key = entry.result.artifact.path.value_or(entry.result.audioURL.toLocalFile());
    if (key.isEmpty()) return;
    model->toggleAudioArtifact(key, localizedString(QStringLiteral("player.title.voice_swap")),
                               true);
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
  // The stand-in toggles above play the files as artifacts; both forms count as playing.
  services.isPreviewingSelectedVoiceSwapAudio = [model] {
    if (!model) return false;
    const auto& url = model->state().selectedVoiceSwapAudioURL;
    return playing(*model, PlaybackSource::voiceSwapSource) ||
           (url && model->isPlayingAudioArtifact(url->toLocalFile()));
  };
  services.isPlayingLatestVoiceSwapResult = [model] {
    if (!model) return false;
    const auto& result = model->state().lastVoiceSwap;
    return playing(*model, PlaybackSource::voiceSwap) ||
           (result && model->isPlayingAudioArtifact(
                          result->artifact.path.value_or(result->audioURL.toLocalFile())));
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
