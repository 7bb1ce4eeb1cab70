#pragma once
// The view-model operations the voice conversion screen calls, in one table so that its sections
// share one road to the view model and tests can watch the calls.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/api/job_records.hpp"
#include "core/support/cancel.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

struct VoiceSwapWorkspaceServices {
  // A fired token aborts the request; nothing is published.
  std::function<QCoro::Task<bool>(bool silenceErrors, core::CancelToken token)>
      refreshVoiceSwapHistory;
  std::function<QCoro::Task<void>()> convertSelectedAudioToVoice;
  std::function<QCoro::Task<void>()> cancelVoiceSwap;
  std::function<QCoro::Task<bool>(QList<QString> ids)> deleteVoiceSwapHistoryEntries;
  std::function<void(const QList<QString>& jobIDs)> pruneVoiceSwapWorkspaceAfterHistoryDeletion;
  std::function<void()> chooseAudioForVoiceSwap;
  std::function<void(const QString& modelRef)> selectVoiceSwapModelVariant;
  std::function<void()> toggleSelectedVoiceSwapAudioPreview;
  std::function<void()> toggleLatestVoiceSwapResultPlayback;
  std::function<void(const core::VoiceSwapHistoryEntry&)> toggleVoiceSwapHistoryPlayback;
  std::function<void(const core::VoiceSwapHistoryEntry&)> selectVoiceSwapHistoryEntry;
  std::function<void(const core::VoiceSwapHistoryEntry&)> exportVoiceSwapHistoryEntry;
  std::function<void()> exportCurrentAudio;
  std::function<QCoro::Task<void>(QString voiceAssetID)> toggleVoiceAssetPreview;
  std::function<bool()> isPreviewingSelectedVoiceSwapAudio;
  std::function<bool()> isPlayingLatestVoiceSwapResult;
  std::function<bool(const QString& voiceAssetID)> isPlayingVoiceAssetPreview;
  std::function<bool(const QString& path)> isPlayingAudioArtifact;
  std::function<std::optional<core::JobResponse>(const std::optional<QString>& capabilityID)>
      runtimeInstallJob;
  // The playable length of a file, measured off the main thread.
  std::function<QCoro::Task<std::optional<double>>(QString path)> audioDuration;

  // The table over `viewModel`.
  static VoiceSwapWorkspaceServices of(core::AppViewModel& viewModel);
};

}  // namespace ondara::app
