/*
 * Turns a segment count, an optional segment result and a raw percentage into whole-segment
 * progress, then keeps the anchor and target between which a bar creeps. A reset starts the creep
 * from zero, each update may move the anchor up to the newly completed percentage, and display
 * reads the state without changing it. The completed percentage comes from one function in all
 * three, so the anchor and the displayed value count segments the same way.
 */
#include "app/speech_workspace/segment_progress.hpp"

#include <algorithm>
#include <cmath>

namespace ondara::app {
namespace {

qint64 effectiveCount(qint64 segmentCount) { return std::max<qint64>(segmentCount, 1); }

// NaN and +infinity read as done; everything else clamped to 0..100.
double clampedRaw(double rawProgress) {
  // std::clamp would hand NaN back, as its comparisons are all false, and the integer cast in
  // completedSegmentPercent is undefined for NaN.
  if (std::isnan(rawProgress)) return 100;
  return std::clamp(rawProgress, 0.0, 100.0);
}

// The ceiling the bar may creep to: one segment share past the completed percentage, 99 at
// most, 100 once the raw progress is done.
double ceilingFor(double completed, double raw, qint64 segmentCount) {
  // With 4 segments and 50 completed the share is 23.75, so the bar may creep to 73.75.
  const double ceiling =
      clampedRaw(raw) < 100 ? std::min(99.0, completed + segmentShare(segmentCount)) : 100.0;
  return std::clamp(ceiling, 0.0, 100.0);
}

void reanchorAtZero(ProgressSmoothingState& state, double target, const QDateTime& now) {
  state.anchorDate = now;
  state.startedAt = now;
  state.anchorValue = 0;
  state.targetValue = target;
  state.lastObservedRealProgress = 0;
}

}  // namespace

double segmentShare(qint64 segmentCount) {
  return 95.0 / static_cast<double>(effectiveCount(segmentCount));
}

double segmentProgressRate(qint64 segmentCount) {
  // Four segments give 23.75 / 18, about 1.32 points a second; from 22 segments on the 0.25 floor
  // applies.
  return std::max(0.25, segmentShare(segmentCount) / 18.0);
}

double completedSegmentPercent(qint64 segmentCount, const core::SpeechSegmentResult* segments,
                               double rawProgress) {
  const qint64 n = effectiveCount(segmentCount);
  const double x = clampedRaw(rawProgress);
  if (x >= 100) return 100;
  if (!segments) {
    // The 0.0001 keeps a product that rounding left just under a whole number from losing a
    // segment. With n = 4, raw 50 gives 2.1, so 2 segments and 50 percent. The minimum matters
    // above 95, where the quotient can pass n.
    const auto done = std::min<qint64>(n, static_cast<qint64>(std::floor(x / 95.0 * n + 0.0001)));
    return static_cast<double>(done) * 100.0 / static_cast<double>(n);
  }
  const qint64 done = segments->itemsCompleted + segments->itemsFailed;
  if (done <= 0) return 0;
  if (n == 1) return 100;
  return static_cast<double>(std::min(n, done)) * 100.0 / static_cast<double>(n);
}

void resetSegmentProgressSmoothing(ProgressSmoothingState& state, qint64 segmentCount,
                                   const core::SpeechSegmentResult* segments,
                                   const QDateTime& now) {
  const double completed = completedSegmentPercent(segmentCount, segments, 0);
  reanchorAtZero(state, std::clamp(completed + segmentShare(segmentCount), 0.0, 99.0), now);
}

void updateSegmentProgressSmoothing(ProgressSmoothingState& state, qint64 segmentCount,
                                    const core::SpeechSegmentResult* segments,
                                    double observedProgress, const QDateTime& now) {
  const double completed =
      std::clamp(completedSegmentPercent(segmentCount, segments, observedProgress), 0.0, 100.0);
  const double ceiling = ceilingFor(completed, observedProgress, segmentCount);
  if (completed <= 0) {
    // Only a state still at zero is started here. Once the target is positive, further updates
    // without a finished segment leave the anchor alone, or the creep would restart each time.
    if (state.lastObservedRealProgress <= 0 && state.anchorValue <= 0 && state.targetValue <= 0) {
      reanchorAtZero(state, ceiling, now);
    }
    return;
  }
  // The comparison is with the last anchored value, so small rises add up: with 400 segments of
  // 0.25 points each, the third one re-anchors.
  if (completed >= 100 || completed > state.lastObservedRealProgress + 0.5) {
    state.anchorDate = now;
    state.anchorValue = completed;
    // Completed can be 100 by the segment result while the raw value is lower and the ceiling is
    // 99; the maximum keeps the target from falling behind the anchor.
    state.targetValue = std::max(completed, ceiling);
    state.lastObservedRealProgress = completed;
  }
}

double displayedSegmentProgress(const ProgressSmoothingState& state, qint64 segmentCount,
                                const core::SpeechSegmentResult* segments, double rawProgress,
                                const QDateTime& at) {
  const double real = completedSegmentPercent(segmentCount, segments, rawProgress);
  return state.displayedProgress(real, at, segmentProgressRate(segmentCount));
}

}  // namespace ondara::app
