#pragma once
// The smoothed progress of the generations tab's running item: its segment total and segment
// result, and the reset, update and displayed value of the inspector's one smoothing state.

#include <QDateTime>
#include <optional>

#include "app/ui_kit/progress_smoothing.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// The largest of the expected count, the item's segment total and the last segment result's.
qint64 queueSegmentTotal(const core::SidecarDisplayState& state,
                         const std::optional<core::SpeechGenerationQueueItem>& item);
// The item's segment result, else the last one; null without either.
const core::SpeechSegmentResult* queueSegmentResult(
    const core::SidecarDisplayState& state,
    const std::optional<core::SpeechGenerationQueueItem>& item);
// The item's raw progress: its own, else the segments job's, else 0.
double queueRawProgress(const core::SidecarDisplayState& state,
                        const std::optional<core::SpeechGenerationQueueItem>& item);
void resetQueueSegmentSmoothing(ProgressSmoothingState& smoothing,
                                const core::SidecarDisplayState& state,
                                const std::optional<core::SpeechGenerationQueueItem>& item,
                                const QDateTime& now);
void observeQueueSegmentSmoothing(ProgressSmoothingState& smoothing,
                                  const core::SidecarDisplayState& state,
                                  const std::optional<core::SpeechGenerationQueueItem>& item,
                                  double rawProgress, const QDateTime& now);
double displayedQueueProgress(const ProgressSmoothingState& smoothing,
                              const core::SidecarDisplayState& state,
                              const std::optional<core::SpeechGenerationQueueItem>& item,
                              const QDateTime& at);

}  // namespace ondara::app
