/*
 * Checks how a speech job's raw percentage, or its counts of finished segments, becomes a smoothly
 * moving progress bar. Raw values from 0 to 95 map onto whole segments. A state object anchors the
 * bar at the last completed percentage and aims one segment share higher, and the displayed value
 * follows from that anchor, the rate and the elapsed time. The functions take the current time as
 * an argument, so the tests pass fixed times and need no waiting.
 */
#include "app/speech_workspace/segment_progress.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fixed_values.hpp"

namespace ondara::app {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

QDateTime after(double seconds) {
  return test::kStart.addMSecs(static_cast<qint64>(seconds * 1000));
}

// Only the three counts matter here; a segment counts as finished whether it completed or failed.
core::SpeechSegmentResult segmentsDone(qint64 total, qint64 completed, qint64 failed) {
  core::SpeechSegmentResult result({}, {}, total, completed, failed, {}, {}, {}, {}, {});
  return result;
}

// Without a result, the completed count is how many whole shares of 95 / count fit in the raw
// value: with four segments, 40 / 23.75 is 1.68, so one is done and 25 is expected. A result
// replaces the estimate with (completed + failed) / total, so 3 + 1 of 8 gives 50 even at raw 20.
TEST(SegmentProgress, CompletedPercentTable) {
  const auto threePlusOne = segmentsDone(4, 3, 1);
  const auto none = segmentsDone(4, 0, 0);
  const auto threeAndOneOfEight = segmentsDone(8, 3, 1);
  const auto oneDone = segmentsDone(1, 1, 0);
  struct Case {
    const char* name;
    qint64 count;
    const core::SpeechSegmentResult* segments;
    double raw;
    double expected;
  } cases[] = {
      {"four segments at 47.5: two done", 4, nullptr, 47.5, 50},
      {"four segments at 40: one done", 4, nullptr, 40, 25},
      {"one segment at 50: none done", 1, nullptr, 50, 0},
      {"count 0 reads as 1", 0, nullptr, 94, 0},
      {"95 finishes every segment", 4, nullptr, 95, 100},
      {"100 at once", 4, nullptr, 100, 100},
      {"above 100", 4, nullptr, 250, 100},
      {"NaN counts as done", 4, nullptr, test::kNaN, 100},
      {"+infinity counts as done", 4, nullptr, kInf, 100},
      {"-infinity counts as 0", 4, nullptr, -kInf, 0},
      {"negative counts as 0", 4, nullptr, -5, 0},
      {"3 + 1 of 4 done at 90", 4, &threePlusOne, 90, 100},
      {"result with nothing done", 4, &none, 60, 0},
      {"3 + 1 of 8", 8, &threeAndOneOfEight, 20, 50},
      {"a single segment done", 1, &oneDone, 10, 100},
      {"NaN with a result", 4, &none, test::kNaN, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(completedSegmentPercent(c.count, c.segments, c.raw), c.expected);
  }
}

// One share is given 18 seconds. Forty segments would yield 2.375 / 18, about 0.13 per second, so
// the lower bound of 0.25 applies.
TEST(SegmentProgress, ShareAndRate) {
  EXPECT_DOUBLE_EQ(segmentShare(4), 23.75);
  EXPECT_DOUBLE_EQ(segmentShare(0), 95);
  EXPECT_DOUBLE_EQ(segmentProgressRate(1), 95.0 / 18.0);
  EXPECT_DOUBLE_EQ(segmentShare(40), 2.375);
  EXPECT_DOUBLE_EQ(segmentProgressRate(40), 0.25);
}

TEST(SegmentProgress, ResetAimsOneShareAhead) {
  ProgressSmoothingState state(test::kStart);
  // Leftovers of an earlier run. If the reset kept the 40, the first of four segments, at 25,
  // would look like a fall and be ignored.
  state.anchorValue = 40;
  state.lastObservedRealProgress = 40;
  resetSegmentProgressSmoothing(state, 4, nullptr, after(3));
  EXPECT_EQ(state.anchorDate, after(3));
  EXPECT_EQ(state.startedAt, after(3));
  EXPECT_EQ(state.anchorValue, 0);
  EXPECT_DOUBLE_EQ(state.targetValue, 23.75);
  EXPECT_EQ(state.lastObservedRealProgress, 0);

  resetSegmentProgressSmoothing(state, 1, nullptr, after(3));
  EXPECT_DOUBLE_EQ(state.targetValue, 95);
}

TEST(SegmentProgress, UpdateReanchorsOnlyOnRealRises) {
  ProgressSmoothingState state(test::kStart);
  resetSegmentProgressSmoothing(state, 4, nullptr, test::kStart);

  updateSegmentProgressSmoothing(state, 4, nullptr, 47.5, after(2));
  EXPECT_EQ(state.anchorDate, after(2));
  EXPECT_EQ(state.startedAt, test::kStart);
  EXPECT_DOUBLE_EQ(state.anchorValue, 50);
  EXPECT_DOUBLE_EQ(state.targetValue, 73.75);
  EXPECT_DOUBLE_EQ(state.lastObservedRealProgress, 50);

  // Same completed count, and a fall: nothing changes.
  const auto before = state;
  // 60 / 23.75 is 2.5 and 30 / 23.75 is 1.3, so the completed values are 50 again and then 25, and
  // the bar neither restarts its climb nor steps back.
  updateSegmentProgressSmoothing(state, 4, nullptr, 60, after(4));
  updateSegmentProgressSmoothing(state, 4, nullptr, 30, after(5));
  EXPECT_EQ(state.anchorDate, before.anchorDate);
  EXPECT_EQ(state.anchorValue, before.anchorValue);

  // A rise of at most 0.5 of the completed percentage changes nothing; more re-anchors.
  ProgressSmoothingState fine(test::kStart);
  // Raw 47.5 yields 50, so this is a rise of 0.4; the 49.4 set below makes it 0.6.
  fine.lastObservedRealProgress = 49.6;
  fine.anchorValue = 49.6;
  updateSegmentProgressSmoothing(fine, 4, nullptr, 47.5, after(1));
  EXPECT_EQ(fine.anchorDate, test::kStart);
  fine.lastObservedRealProgress = 49.4;
  updateSegmentProgressSmoothing(fine, 4, nullptr, 47.5, after(1));
  EXPECT_EQ(fine.anchorDate, after(1));

  // Done: anchor and target at 100.
  updateSegmentProgressSmoothing(state, 4, nullptr, 100, after(6));
  EXPECT_EQ(state.anchorValue, 100);
  EXPECT_EQ(state.targetValue, 100);
  EXPECT_EQ(displayedSegmentProgress(state, 4, nullptr, 100, after(6)), 100);

  // NaN counts as done too.
  ProgressSmoothingState nan(test::kStart);
  updateSegmentProgressSmoothing(nan, 4, nullptr, test::kNaN, after(1));
  EXPECT_EQ(nan.anchorValue, 100);
  EXPECT_EQ(nan.targetValue, 100);
}

TEST(SegmentProgress, ZeroReanchorsOnlyAFreshState) {
  ProgressSmoothingState fresh(test::kStart);
  // Raw 10 is less than one share, so there is no rise to react to, yet a default state must still
  // get a target or the bar would have nothing to climb toward.
  updateSegmentProgressSmoothing(fresh, 4, nullptr, 10, after(2));
  EXPECT_EQ(fresh.anchorDate, after(2));
  EXPECT_EQ(fresh.startedAt, after(2));
  EXPECT_DOUBLE_EQ(fresh.targetValue, 23.75);

  ProgressSmoothingState moving(test::kStart);
  // A target above 0 marks the climb as begun; re-anchoring now would restart it on each early
  // update.
  moving.targetValue = 23.75;
  updateSegmentProgressSmoothing(moving, 4, nullptr, 10, after(2));
  EXPECT_EQ(moving.anchorDate, test::kStart);
}

TEST(SegmentProgress, DisplayedValueCreepsAndCapsAt99) {
  ProgressSmoothingState state(test::kStart);
  resetSegmentProgressSmoothing(state, 4, nullptr, test::kStart);
  updateSegmentProgressSmoothing(state, 4, nullptr, 40, test::kStart);
  // From 25 toward 48.75 at 95/4/18 per second.
  const double rate = 23.75 / 18;
  EXPECT_DOUBLE_EQ(displayedSegmentProgress(state, 4, nullptr, 40, after(2)), 25 + 2 * rate);
  // Sixty seconds at this rate would add about 79, so the value is held at the target.
  EXPECT_DOUBLE_EQ(displayedSegmentProgress(state, 4, nullptr, 40, after(60)), 48.75);

  // One segment at 50 raw: climbs to 95 and no further.
  ProgressSmoothingState one(test::kStart);
  resetSegmentProgressSmoothing(one, 1, nullptr, test::kStart);
  EXPECT_DOUBLE_EQ(displayedSegmentProgress(one, 1, nullptr, 50, after(1)), 95.0 / 18);
  EXPECT_DOUBLE_EQ(displayedSegmentProgress(one, 1, nullptr, 50, after(600)), 95);

  // A result that is complete lets the bar reach 100 before the job does.
  const auto done = segmentsDone(4, 3, 1);
  // Raw 90 alone would mean three finished segments and 75; the result's 3 + 1 of 4 overrides
  // that.
  updateSegmentProgressSmoothing(state, 4, &done, 90, after(3));
  EXPECT_EQ(displayedSegmentProgress(state, 4, &done, 90, after(3)), 100);
}

}  // namespace
}  // namespace ondara::app
