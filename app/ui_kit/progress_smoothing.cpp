/*
 * Projects a percentage forward from the anchor at a given rate and bounds it by the target and a
 * cap. The calculation changes no field, so the display advances only through the `now` passed in.
 */
#include "app/ui_kit/progress_smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace ondara::app {

ProgressSmoothingState::ProgressSmoothingState()
    : ProgressSmoothingState(QDateTime::currentDateTimeUtc()) {}

ProgressSmoothingState::ProgressSmoothingState(const QDateTime& now)
    : anchorDate(now), startedAt(now) {}

double ProgressSmoothingState::displayedProgress(std::optional<double> realProgress,
                                                 const QDateTime& now, double ratePerSecond) const {
  if (!realProgress || std::isnan(*realProgress)) return 0;
  const double real = std::clamp(*realProgress, 0.0, 100.0);
  const double target = std::max(std::isnan(targetValue) ? 0.0 : targetValue, real);
  if (target <= 0) return 0;
  double rate = std::isnan(ratePerSecond) ? 0.0 : std::max(ratePerSecond, 0.0);
  // With the target at 100, slower rates are raised to 24 points a second.
  if (rate <= 24 && target >= 100) rate = 24;
  const double elapsed = std::max(0.0, anchorDate.msecsTo(now) / 1000.0);
  // No time passed: the anchor, also at an infinite rate.
  const double projection = elapsed > 0 ? anchorValue + rate * elapsed : anchorValue;
  // Anchor 40, rate 5, 2 s and target 45 give 45, not 50; a target below the anchor never pulls
  // the value back.
  const double value = std::max(anchorValue, std::min(target, projection));
  const double cap = real >= 100 ? 100.0 : 99.0;
  return std::min(cap, value);
}

}  // namespace ondara::app
