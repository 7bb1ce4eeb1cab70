/*
 * Feeds one job's numbers into the segment progress smoothing. Resetting, observing and displaying
 * each resolve the segment total and the segment result afresh from the queue item and the display
 * state, then hand them to the matching function of the segment progress code. The caller owns the
 * smoothing state; displaying takes it as const, so a changed figure has to be observed first.
 */
#include "app/speech_inspector/queue_progress.hpp"

#include <algorithm>
#include <cmath>

#include "app/speech_workspace/segment_progress.hpp"

namespace ondara::app {

qint64 queueSegmentTotal(const core::SidecarDisplayState& state,
                         const std::optional<core::SpeechGenerationQueueItem>& item) {
  qint64 total = state.speechSegmentsExpectedItemCount.value_or(0);
  // Taking the maximum keeps a lagging source from shrinking the total: 12 expected, 8 from the
  // item and 10 from the last result give 12.
  if (item && item->speechSegments) total = std::max(total, item->speechSegments->itemsTotal);
  if (state.lastSpeechSegments) total = std::max(total, state.lastSpeechSegments->itemsTotal);
  return total;
}

const core::SpeechSegmentResult* queueSegmentResult(
    const core::SidecarDisplayState& state,
    const std::optional<core::SpeechGenerationQueueItem>& item) {
  // The pointer leads into `item` or `state`, so it must not outlive the argument it came from.
  if (item && item->speechSegments) return &*item->speechSegments;
  return state.lastSpeechSegments ? &*state.lastSpeechSegments : nullptr;
}

double queueRawProgress(const core::SidecarDisplayState& state,
                        const std::optional<core::SpeechGenerationQueueItem>& item) {
  if (item && item->progress) return *item->progress;
  return state.speechSegmentsJobProgress.value_or(0);
}

void resetQueueSegmentSmoothing(ProgressSmoothingState& smoothing,
                                const core::SidecarDisplayState& state,
                                const std::optional<core::SpeechGenerationQueueItem>& item,
                                const QDateTime& now) {
  resetSegmentProgressSmoothing(smoothing, queueSegmentTotal(state, item),
                                queueSegmentResult(state, item), now);
}

void observeQueueSegmentSmoothing(ProgressSmoothingState& smoothing,
                                  const core::SidecarDisplayState& state,
                                  const std::optional<core::SpeechGenerationQueueItem>& item,
                                  double rawProgress, const QDateTime& now) {
  // `rawProgress` goes on as the caller gave it; the clamping to 0 to 100 below belongs to the
  // displayed value alone.
  updateSegmentProgressSmoothing(smoothing, queueSegmentTotal(state, item),
                                 queueSegmentResult(state, item), rawProgress, now);
}

double displayedQueueProgress(const ProgressSmoothingState& smoothing,
                              const core::SidecarDisplayState& state,
                              const std::optional<core::SpeechGenerationQueueItem>& item,
                              const QDateTime& at) {
  // Kept within 0 to 100 first; NaN counts as done.
  double raw = queueRawProgress(state, item);
  // std::clamp would return a NaN unchanged, because comparisons with NaN are false, so NaN is
  // tested first. 130 becomes 100 and -5 becomes 0.
  raw = std::isnan(raw) ? 100.0 : std::clamp(raw, 0.0, 100.0);
  return displayedSegmentProgress(smoothing, queueSegmentTotal(state, item),
                                  queueSegmentResult(state, item), raw, at);
}

}  // namespace ondara::app
