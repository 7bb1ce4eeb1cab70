// The voice conversion job controls and what the jobs overlay reads of conversions.
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

QCoro::Task<void> AppViewModel::cancelVoiceSwap() { co_return; }

const QList<VoiceSwapHistoryEntry>& AppViewModel::recentVoiceSwapHistory() const {
  return state_.recentVoiceSwaps;
}

bool AppViewModel::selectedVoiceSwapTargetSupportsWaveformPath() const {
  for (const VoiceAsset& voice : state_.voiceAssets) {
    if (voice.id != state_.selectedVoiceSwapVoiceAssetID) continue;
    return voice.referenceAudioPath && !voice.referenceAudioPath->trimmed().isEmpty();
  }
  return false;
}

}  // namespace ondara::core
