// Engine segment items become the application's segment items.
#include "core/api/speech_segment_result.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {

SpeechSegmentResultItem SpeechWorkspaceModel::speechSegmentResultItem(
    const SpeechSegmentResultItemResponse& item) {
  SpeechSegmentResultItem converted = speechSegmentResultItemOf(item);
  if (converted.playbackRange) {
    // The range's own length, never negative; the engine's duration is not used.
    const double length =
        converted.playbackRange->endSeconds - converted.playbackRange->startSeconds;
    converted.playbackRange->durationSeconds = length >= 0 ? length : 0;
  }
  return converted;
}

}  // namespace ondara::core
