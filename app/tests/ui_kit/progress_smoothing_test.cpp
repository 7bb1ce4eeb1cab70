/*
 * Checks the progress value shown between two reports. Each call takes the reported progress, a
 * time and a rate in points per second, and computes the value from the state's anchor and target
 * without changing the state, so the calls can come in any order.
 */
#include "app/ui_kit/progress_smoothing.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fixed_values.hpp"

namespace ondara::app {
namespace {

QDateTime after(double seconds) {
  return test::kStart.addMSecs(static_cast<qint64>(seconds * 1000));
}

// The anchor time is test::kStart, the same origin after() counts from, so after(2) means two
// seconds past the anchor.
ProgressSmoothingState anchored(double anchor, double target) {
  ProgressSmoothingState state(test::kStart);
  state.anchorValue = anchor;
  state.targetValue = target;
  return state;
}

TEST(ProgressSmoothing, AbsentOrZeroProgressShowsNothing) {
  const ProgressSmoothingState fresh(test::kStart);
  EXPECT_EQ(fresh.displayedProgress(std::nullopt, after(5), 10), 0);
  EXPECT_EQ(anchored(50, 80).displayedProgress(std::nullopt, after(5), 10), 0);
  EXPECT_EQ(fresh.displayedProgress(0, after(5), 10), 0);
  // NaN counts as no progress, so it can't reach the arithmetic.
  EXPECT_EQ(fresh.displayedProgress(std::numeric_limits<double>::quiet_NaN(), after(5), 10), 0);
}

TEST(ProgressSmoothing, CreepsTowardsTheTargetAndStopsThere) {
  const ProgressSmoothingState fresh(test::kStart);
  // A fresh state creeps from 0: 10 points a second for 2 seconds gives 20, and after 10 seconds
  // the reported 30 caps it.
  EXPECT_DOUBLE_EQ(fresh.displayedProgress(30, after(2), 10), 20);
  EXPECT_DOUBLE_EQ(fresh.displayedProgress(30, after(10), 10), 30);

  const auto state = anchored(20, 60);
  // The stored target 60 is the limit here, not the reported 30: 20 + 10 * 1 = 30, and 20 + 10 *
  // 10 stops at 60.
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(1), 10), 30);
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(10), 10), 60);
  // Before the anchor: the anchor value.
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(-5), 10), 20);
  // No rate below the end: stays at the anchor.
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(10), 0), 20);
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(10), -3), 20);
  // An unbounded rate reaches the target at once; no time passed keeps the anchor.
  const double unbounded = std::numeric_limits<double>::infinity();
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(1), unbounded), 60);
  // Infinity times zero seconds would be NaN, so zero elapsed time needs its own answer.
  EXPECT_DOUBLE_EQ(state.displayedProgress(30, after(0), unbounded), 20);
}

TEST(ProgressSmoothing, TheEndCatchesUpQuicklyAndNinetyNineWaitsForTheEngine) {
  const auto state = anchored(40, 0);
  // At a reported 100 the pace is 24 a second despite the rate of 5: 40 + 24 = 64, and 2.5 seconds
  // add the 60 left to 100.
  EXPECT_DOUBLE_EQ(state.displayedProgress(100, after(1), 5), 64);
  EXPECT_DOUBLE_EQ(state.displayedProgress(100, after(2.5), 5), 100);
  EXPECT_DOUBLE_EQ(state.displayedProgress(150, after(10), 5), 100);

  const auto waiting = anchored(0, 100);
  EXPECT_DOUBLE_EQ(waiting.displayedProgress(50, after(1), 5), 24);
  // A target of 100 also moves at 24 a second, but holds at 99 until 100 is reported, even with a
  // rate of 0.
  EXPECT_DOUBLE_EQ(waiting.displayedProgress(50, after(60), 5), 99);
  EXPECT_DOUBLE_EQ(waiting.displayedProgress(-5, after(60), 0), 99);
  EXPECT_DOUBLE_EQ(anchored(0, 0).displayedProgress(-5, after(60), 10), 0);
}

}  // namespace
}  // namespace ondara::app
