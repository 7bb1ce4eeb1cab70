// Engine segment items become the application's segment items.
#include "core/api/speech_segment_result.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {

SpeechSegmentResultItem SpeechWorkspaceModel::speechSegmentResultItem(
    const SpeechSegmentResultItemResponse& item) {
  const SpeechSegmentResultItem converted = speechSegmentResultItemOf(item);
  if (!converted.playbackRange) return converted;
  // The range's own length, never negative; the engine's duration is not used.
  const SpeechSegmentPlaybackRange& range = *converted.playbackRange;
  const double length = range.endSeconds - range.startSeconds;
  return SpeechSegmentResultItem(
      converted.id, converted.status, converted.artifact,
      SpeechSegmentPlaybackRange(range.startSeconds, range.endSeconds, length >= 0 ? length : 0),
      converted.error, converted.outputName, converted.metadata, converted.request);
}

}  // namespace ondara::core
