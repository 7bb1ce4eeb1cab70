#pragma once
// The smoothed display of coarse engine progress: the shown value creeps forward from the last
// anchor at a steady rate, never passes the owner's target and stops at 99 until the real
// progress reaches 100. Owners write the fields themselves.

#include <QDateTime>
#include <optional>

namespace ondara::app {

struct ProgressSmoothingState {
  // Both dates are the moment of construction, all values 0.
  ProgressSmoothingState();
  explicit ProgressSmoothingState(const QDateTime& now);

  QDateTime anchorDate;
  QDateTime startedAt;
  double anchorValue = 0;
  double targetValue = 0;
  double lastObservedRealProgress = 0;

  // The percent to show at `now` for the real progress, 0 to 100.
  double displayedProgress(std::optional<double> realProgress, const QDateTime& now,
                           double ratePerSecond) const;
};

}  // namespace ondara::app
