#pragma once
// Progress of a segmented speech generation: the engine's raw percentage rounded down to whole
// finished segments, and the smoothing that lets a bar creep forward between those steps. Pure
// functions over a `ProgressSmoothingState`; the screen's card and the inspector's queue rows
// each keep their own state and choose the segment count, result and raw value they feed in.

#include <QDateTime>
#include <QtGlobal>

#include "app/ui_kit/progress_smoothing.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::app {

// The percent one segment stands for: 95 / n, n the count raised to at least 1. The last 5
// percent of the raw progress belong to finishing.
double segmentShare(qint64 segmentCount);

// The creep rate in percent per second: one segment share in 18 s, at least 0.25.
double segmentProgressRate(qint64 segmentCount);

// The completed percentage, 0 to 100. Raw progress of 100 or more, +infinity or NaN gives 100;
// 0 or less counts as 0. Without a segment result the raw value counts finished segments
// (floor(x / 95 * n)); with one, its completed plus failed items do.
double completedSegmentPercent(qint64 segmentCount, const core::SpeechSegmentResult* segments,
                               double rawProgress);

// Restarts `state` at `now`: anchor 0, target one segment share ahead (99 at most).
void resetSegmentProgressSmoothing(ProgressSmoothingState& state, qint64 segmentCount,
                                   const core::SpeechSegmentResult* segments, const QDateTime& now);

// Feeds a newly observed raw progress: re-anchors on a rise of more than 0.5 points or on 100;
// a smaller rise or a fall changes nothing.
void updateSegmentProgressSmoothing(ProgressSmoothingState& state, qint64 segmentCount,
                                    const core::SpeechSegmentResult* segments,
                                    double observedProgress, const QDateTime& now);

// The percent to show at `at` for the current raw progress.
double displayedSegmentProgress(const ProgressSmoothingState& state, qint64 segmentCount,
                                const core::SpeechSegmentResult* segments, double rawProgress,
                                const QDateTime& at);

}  // namespace ondara::app
