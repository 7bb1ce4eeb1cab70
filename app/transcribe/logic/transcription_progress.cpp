/*
 * Decides when the transcribe button is enabled and moves a ProgressSmoothingState along as real
 * percentages arrive. beginProgressSmoothing resets the state, observeProgressChange re-anchors it
 * and sets the target to move towards, and the last two functions read it without changing it.
 */
#include "app/transcribe/logic/transcription_progress.hpp"

#include <algorithm>
#include <cmath>

namespace ondara::app {
namespace {

double clampedTranscriptionPercent(std::optional<double> value) {
  // NaN needs its own check, since std::clamp would hand it back unchanged.
  if (!value || std::isnan(*value)) return 0;
  return std::clamp(*value, 0.0, 100.0);
}

}  // namespace

bool isTranscribeButtonEnabled(core::SidecarPhase phase, bool hasSource,
                               core::ModelStatus modelStatus) {
  const bool engineReady =
      phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
  return engineReady && hasSource && modelStatus == core::ModelStatus::available;
}

double projectedProgressTarget(double p, std::optional<double> lengthSeconds) {
  p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 100.0);
  if (p >= 99) return 100;
  double length = 60;
  if (lengthSeconds && std::isfinite(*lengthSeconds) && *lengthSeconds > 0) length = *lengthSeconds;
  // One step per started 100 seconds: at p = 0, 60 seconds give n = 1 and a target of 89.3, while
  // 250 seconds give n = 3 and about 29.8.
  double n = std::ceil(length / 100);
  if (n < 2) n = 1;
  return std::clamp(p + (94 / n) * 0.95, p, 99.0);
}

void beginProgressSmoothing(ProgressSmoothingState& state, const QDateTime& now,
                            std::optional<double> realProgress) {
  const double value = clampedTranscriptionPercent(realProgress);
  state.anchorDate = now;
  state.startedAt = now;
  state.anchorValue = value;
  state.targetValue = value;
  state.lastObservedRealProgress = value;
}

bool observeProgressChange(ProgressSmoothingState& state, const QDateTime& now,
                           std::optional<double> realProgress,
                           const std::function<double(double)>& target) {
  const double x = clampedTranscriptionPercent(realProgress);
  const auto clampedTarget = [&](double value) {
    const double t = target(value);
    return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 100.0);
  };
  if (x <= 0) {
    // A zero after progress was seen is ignored, so the display does not fall back.
    if (state.lastObservedRealProgress > 0 || state.anchorValue > 0 || state.targetValue > 0)
      return false;
    state.anchorDate = now;
    state.startedAt = now;
    state.anchorValue = 0;
    state.targetValue = clampedTarget(0);
    state.lastObservedRealProgress = 0;
    return true;
  }
  // Small steps add up, because the last observed value moves only on acceptance: after 10, 10.5
  // is ignored and 10.6 accepted.
  if (!(x >= 100 || state.lastObservedRealProgress + 0.5 < x)) return false;
  state.anchorDate = now;
  state.anchorValue = x;
  // Keeps the target from lying behind the real value; startedAt stays that of the run.
  state.targetValue = std::max(x, clampedTarget(x));
  state.lastObservedRealProgress = x;
  return true;
}

double smoothedProgress(const ProgressSmoothingState& state, bool isActive,
                        std::optional<double> realProgress, const QDateTime& now) {
  if (!isActive || !realProgress) return 0;
  const double real = clampedTranscriptionPercent(realProgress);
  if (real <= 0) return 0;
  return state.displayedProgress(real, now, 4);
}

std::optional<int> progressPercent(const ProgressSmoothingState& state, bool isActive,
                                   std::optional<double> realProgress, const QDateTime& now) {
  if (!isActive) return std::nullopt;
  const double value = smoothedProgress(state, isActive, realProgress, now);
  return static_cast<int>(std::clamp(std::round(value), 0.0, 100.0));
}

}  // namespace ondara::app
