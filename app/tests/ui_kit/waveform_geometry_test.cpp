// The waveform strip's arithmetic: bar count, bucket maximum, played bars, bar heights, bands
// from time ranges with their merge, the playhead and the scrub fraction, and one full drawing.
#include "app/ui_kit/waveform_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fixed_values.hpp"

namespace ondara::app {
namespace {

// With test::kNaN this supplies the non-finite inputs: an infinite canvas width, range end or
// reader width must still give a finite, drawable answer.
constexpr double kInf = std::numeric_limits<double>::infinity();

using Spans = QList<std::pair<double, double>>;

// The expected counts follow trunc((width + spacing) / (barWidth + spacing)), because the last bar
// needs no gap after it: 298 gives 300 / 5 = 60, while 297 gives 299 / 5, so 59.
TEST(WaveformGeometry, BarCountFitsWholeStepsAndNeverDropsBelowOne) {
  struct Case {
    double width, barWidth, spacing;
    int expected;
  };
  // A step of zero width, a negative width and non-finite widths all give one bar. A finite but
  // huge width is capped at 65536 bars, while infinity gives one bar and not the cap.
  const Case cases[] = {
      {300, 3, 2, 60}, {298, 3, 2, 60},       {297, 3, 2, 59}, {8, 3, 2, 2},
      {4, 3, 2, 1},    {0, 3, 2, 1},          {-50, 3, 2, 1},  {test::kNaN, 3, 2, 1},
      {kInf, 3, 2, 1}, {1e12, 3, 2, 1 << 16}, {100, 0, 0, 1},  {10, 1, 0, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waveformBarCount(c.width, c.barWidth, c.spacing), c.expected)
        << c.width << " " << c.barWidth << " " << c.spacing;
  }
}

// Four levels on three bars show uneven buckets: the bars end before levels trunc(4/3) = 1,
// trunc(8/3) = 2 and 4, so the last one takes the larger of 0.3 and 0.5. No levels or no bars give
// an empty list.
TEST(WaveformGeometry, BarLevelsTakeTheBucketMaximum) {
  const QList<double> four{0.1, 0.9, 0.3, 0.5};
  EXPECT_EQ(waveformBarLevels(four, 2), (QList<double>{0.9, 0.5}));
  EXPECT_EQ(waveformBarLevels(four, 3), (QList<double>{0.1, 0.9, 0.5}));
  EXPECT_EQ(waveformBarLevels(four, 4), four);
  EXPECT_EQ(waveformBarLevels(four, 1), (QList<double>{0.9}));
  EXPECT_TRUE(waveformBarLevels({}, 10).isEmpty());
  EXPECT_TRUE(waveformBarLevels(four, 0).isEmpty());

  // 144 rising levels on 60 bars: bar i ends at level trunc(2.4 (i + 1)) - 1.
  QList<double> rising;
  // In a rising list the maximum of a bucket is its last level, so each bar's value reveals where
  // its bucket ends. Bar 0 ends at level 1, bar 1 at level 3, bar 2 at level 6 and bar 59 at level
  // 143.
  for (int k = 0; k < 144; ++k) rising.push_back(k / 143.0);
  const QList<double> bars = waveformBarLevels(rising, 60);
  ASSERT_EQ(bars.size(), 60);
  for (int i = 0; i < 60; ++i) {
    const int last = static_cast<int>(std::trunc(2.4 * (i + 1))) - 1;
    EXPECT_DOUBLE_EQ(bars[i], rising[last]) << i;
  }
}

// With 16 levels on 60 bars a level spans 60 / 16 = 3.75 bars, so each must appear three or four
// times. A bucket narrower than one level still has to take a level and not stay empty.
TEST(WaveformGeometry, FewLevelsStretchOverNeighbouringBars) {
  QList<double> sixteen;
  for (int k = 0; k < 16; ++k) sixteen.push_back((k + 1) / 16.0);
  const QList<double> bars = waveformBarLevels(sixteen, 60);
  ASSERT_EQ(bars.size(), 60);
  for (int k = 0; k < 16; ++k) {
    // Counting by exact equality works because the sixteen values differ from one another and bars
    // take levels over unchanged.
    const auto covered = std::count(bars.begin(), bars.end(), sixteen[k]);
    EXPECT_TRUE(covered == 3 || covered == 4) << k << " covers " << covered;
  }
  // The counts alone would accept shuffled bars; the sort check adds that they keep the order of
  // the levels.
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
}

TEST(WaveformGeometry, PlayedBarsHeightsAndPlayhead) {
  struct Played {
    double progress;
    int expected;
  };
  // The count is truncated, not rounded: 0.999 * 60 = 59.94 gives 59, so the last bar turns played
  // only at the very end. Progress outside 0 to 1 is clamped, and NaN counts as 0.
  for (const Played& c : {Played{0.5, 30}, Played{0.999, 59}, Played{1.5, 60}, Played{-0.2, 0},
                          Played{test::kNaN, 0}, Played{1.0, 60}}) {
    EXPECT_EQ(waveformPlayedBarCount(c.progress, 60), c.expected) << c.progress;
  }
  EXPECT_EQ(waveformPlayedBarCount(0.5, 0), 0);

  // The expected heights follow (0.16 + 0.84 * level) * height with a floor of 4 points. Level
  // 0.42 gives 0.16 + 0.3528 = 0.5128 of the height; level 0 on 20 points would give 3.2 and is
  // raised to 4. Levels above 1 are clamped, and NaN counts as silence.
  EXPECT_DOUBLE_EQ(waveformBarHeight(0, 28), 4.48);
  EXPECT_DOUBLE_EQ(waveformBarHeight(0, 20), 4);
  EXPECT_DOUBLE_EQ(waveformBarHeight(0.42, 28), 0.5128 * 28);
  EXPECT_DOUBLE_EQ(waveformBarHeight(1, 28), 28);
  EXPECT_DOUBLE_EQ(waveformBarHeight(7, 28), 28);
  EXPECT_DOUBLE_EQ(waveformBarHeight(test::kNaN, 28), 4.48);

  EXPECT_DOUBLE_EQ(waveformPlayheadX(1.5, 300), 300);
  EXPECT_DOUBLE_EQ(waveformPlayheadX(-0.2, 300), 0);
  EXPECT_DOUBLE_EQ(waveformPlayheadX(0.25, 300), 75);
  EXPECT_DOUBLE_EQ(waveformPlayheadX(0.25, test::kNaN), 0);
}

// At 300 points for 10 seconds a second is 30 points wide. The range 8 to 12 is cut at the
// duration and becomes 240 to 300; -2 to 1 is cut at zero and becomes 0 to 30.
TEST(WaveformGeometry, RangesBecomeClampedSpans) {
  struct Case {
    QList<SecondsRange> ranges;
    double duration;
    double width;
    bool streaming;
    Spans expected;
  };
  // A range that is empty, or has nothing left after clamping, yields no span. A range with a
  // non-finite end is dropped whole: 1 to infinity is not cut to 1 to 10.
  const Case cases[] = {
      {{{8, 12}}, 10, 300, false, {{240, 300}}},
      {{{-2, 1}}, 10, 300, false, {{0, 30}}},
      {{{-3, -1}}, 10, 300, false, {}},
      {{{4, 4}}, 10, 300, false, {}},
      {{{12, 15}}, 10, 300, false, {}},
      {{{test::kNaN, 3}, {1, kInf}}, 10, 300, false, {}},
      {{{1, 2}}, 0, 300, false, {}},
      {{{1, 2}}, 10, 0, false, {}},
      {{{1, 2}}, test::kNaN, 300, false, {}},
      {{{1, 2}}, 10, 300, true, {}},
      {{}, 10, 300, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waveformHighlightSpans(c.ranges, c.duration, c.width, c.streaming), c.expected);
  }
}

TEST(WaveformGeometry, SpansLessThanAPointApartMerge) {
  // One second per point.
  const auto spans = [](QList<SecondsRange> ranges) {
    // Duration and width are equal, so seconds read directly as points and the gaps below are the
    // gaps on screen.
    return waveformHighlightSpans(ranges, 300, 300, false);
  };
  EXPECT_EQ(spans({{10, 20}, {20.8, 30}}), (Spans{{10, 30}}));
  // A gap of exactly one point still merges; the next case, with 1.5 points, stays apart.
  EXPECT_EQ(spans({{10, 20}, {21, 30}}), (Spans{{10, 30}}));
  EXPECT_EQ(spans({{10, 20}, {21.5, 30}}), (Spans{{10, 20}, {21.5, 30}}));
  // The input need not be sorted: spans come back by start, and 15 to 16 vanishes inside 10 to 20.
  EXPECT_EQ(spans({{21.5, 30}, {10, 20}, {15, 16}}), (Spans{{10, 20}, {21.5, 30}}));
  // A range inside an earlier one must not pull the end back: after 12 to 14 the span still
  // reaches 30, so 29 to 40 overlaps it and extends it to 40.
  EXPECT_EQ(spans({{10, 30}, {12, 14}, {29, 40}}), (Spans{{10, 40}}));
}

TEST(WaveformGeometry, ScrubFractionRunsOverTheReaderWidth) {
  struct Case {
    double x, readerWidth, expected;
  };
  // The fraction is x / readerWidth clamped to 0 to 1. A width that is zero, negative or infinite
  // gives 0, as does a NaN position.
  const Case cases[] = {{100, 200, 0.5}, {0, 200, 0}, {210, 200, 1},        {-5, 200, 0},
                        {50, 0, 0},      {50, -4, 0}, {test::kNaN, 200, 0}, {50, kInf, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(waveformScrubFraction(c.x, c.readerWidth), c.expected)
        << c.x << " of " << c.readerWidth;
  }
}

// No samples are set, so the bars come from the 96 placeholder levels. Each bar has the height
// that belongs to level 0.42.
TEST(WaveformGeometry, PlaceholderDrawingHasSixtyEqualBarsOnThreeHundredPoints) {
  WaveformStripInput input;
  input.progress = 0.5;
  const WaveformDrawing drawing = waveformDrawing(input, 300, 28);
  ASSERT_EQ(drawing.bars.size(), 60);
  EXPECT_EQ(waveformPlaceholderLevels().size(), 96);
  for (int i = 0; i < 60; ++i) {
    const WaveformBar& bar = drawing.bars[i];
    EXPECT_DOUBLE_EQ(bar.rect.height(), 0.5128 * 28);
    EXPECT_DOUBLE_EQ(bar.rect.x(), i * 5.0);
    EXPECT_DOUBLE_EQ(bar.rect.y(), (28 - 0.5128 * 28) / 2);
    EXPECT_EQ(bar.tone, i < 30 ? WaveformBarTone::played : WaveformBarTone::unplayed);
  }
  // Bar 59 starts at 59 * 5 = 295 and is 3 points wide; the 2 points left of the 300 are the gap
  // no further bar follows.
  EXPECT_DOUBLE_EQ(drawing.bars.back().rect.right(), 298);
  EXPECT_EQ(drawing.playheadX, 150);
  EXPECT_TRUE(drawing.bands.isEmpty());
}

TEST(WaveformGeometry, ProgressOutsideTheUnitIsClamped) {
  WaveformStripInput input;
  input.progress = 1.5;
  WaveformDrawing drawing = waveformDrawing(input, 300, 28);
  EXPECT_TRUE(std::all_of(drawing.bars.begin(), drawing.bars.end(),
                          [](const WaveformBar& b) { return b.tone == WaveformBarTone::played; }));
  EXPECT_EQ(drawing.playheadX, 300);  // drawn from x = 299
  input.progress = -0.2;
  drawing = waveformDrawing(input, 300, 28);
  EXPECT_TRUE(std::none_of(drawing.bars.begin(), drawing.bars.end(),
                           [](const WaveformBar& b) { return b.tone == WaveformBarTone::played; }));
  EXPECT_EQ(drawing.playheadX, 0);  // drawn from x = -1
}

// Duration, progress and two highlight lists are filled in, so the absence of bands and playhead
// can come only from streaming.
TEST(WaveformGeometry, StreamingShowsThePatternWithoutBandsOrPlayhead) {
  WaveformStripInput input;
  input.isStreaming = true;
  input.progress = 0.8;
  input.duration = 10;
  input.selectedHighlightRanges = {{1, 2}};
  input.appliedHighlightRanges = {{3, 4}};
  input.samples = {0.2, 0.6};
  const WaveformDrawing drawing = waveformDrawing(input, 300, 28);
  EXPECT_TRUE(drawing.bands.isEmpty());
  EXPECT_FALSE(drawing.playheadX.has_value());
  ASSERT_EQ(drawing.bars.size(), 60);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(drawing.bars[i].tone,
              i % 3 == 0 ? WaveformBarTone::streamingBright : WaveformBarTone::streamingDim)
        << i;
  }
}

// The 0.01 second range is 0.3 points wide and is widened to 2 from its start at 30. Bands are
// inset 2 points at top and bottom, which leaves 24 of 28. Merging stays within one list: 255 to
// 270 lies inside the applied band and is still a band of its own.
TEST(WaveformGeometry, BandsComeInListOrderAndShortOnesStayTwoPointsWide) {
  WaveformStripInput input;
  input.duration = 10;
  input.appliedHighlightRanges = {{8, 12}};
  input.selectedHighlightRanges = {{1, 1.01}};
  input.selectedAppliedHighlightRanges = {{8.5, 9}};
  const WaveformDrawing drawing = waveformDrawing(input, 300, 28);
  ASSERT_EQ(drawing.bands.size(), 3);
  EXPECT_EQ(drawing.bands[0].kind, WaveformBandKind::selected);
  EXPECT_EQ(drawing.bands[0].rect, QRectF(30, 2, 2, 24));
  EXPECT_EQ(drawing.bands[1].kind, WaveformBandKind::applied);
  EXPECT_EQ(drawing.bands[1].rect, QRectF(240, 2, 60, 24));
  EXPECT_EQ(drawing.bands[2].kind, WaveformBandKind::selectedApplied);
  EXPECT_EQ(drawing.bands[2].rect, QRectF(255, 2, 15, 24));
}

// On 2 points (2 + 2) / 5 truncates to no bar, so the minimum of one applies. With NaN for both
// sizes the bar keeps the 4 point floor and the playhead stays at 0.
TEST(WaveformGeometry, ANarrowOrBrokenCanvasStillDrawsOneBar) {
  WaveformStripInput input;
  EXPECT_EQ(waveformDrawing(input, 2, 28).bars.size(), 1);
  const WaveformDrawing broken = waveformDrawing(input, test::kNaN, test::kNaN);
  ASSERT_EQ(broken.bars.size(), 1);
  EXPECT_DOUBLE_EQ(broken.bars[0].rect.height(), 4);
  EXPECT_EQ(broken.playheadX, 0);
}

}  // namespace
}  // namespace ondara::app
