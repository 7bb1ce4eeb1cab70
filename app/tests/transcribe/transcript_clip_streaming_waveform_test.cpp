// The clip recording's level bars: which samples show and where each capsule lies.
#include "app/transcribe/transcript_clip_streaming_waveform.hpp"

#include <gtest/gtest.h>

#include <QImage>

namespace ondara::app {
namespace {

// The result always has the requested length here: 80 samples from 0.00 to 0.79 lose their oldest
// five, so the row runs from 0.05 to 0.79.
TEST(StreamingWaveformTest, SamplesAreTheNewestClampedAndPaddedInFront) {
  const auto empty = StreamingWaveformGeometry::displayedSamples({}, 75);
  EXPECT_EQ(empty, QList<double>(75, 0.0));
  QList<double> many;
  for (int i = 0; i < 80; ++i) many.append(i / 100.0);
  const auto newest = StreamingWaveformGeometry::displayedSamples(many, 75);
  ASSERT_EQ(newest.size(), 75);
  EXPECT_DOUBLE_EQ(newest.first(), 0.05);
  EXPECT_DOUBLE_EQ(newest.last(), 0.79);
  // 1.7 is clamped to 1 and -0.3 to 0, then one zero goes in front, which keeps the newest sample
  // last.
  EXPECT_EQ(StreamingWaveformGeometry::displayedSamples({1.7, -0.3}, 3), (QList<double>{0, 1, 0}));
  EXPECT_TRUE(StreamingWaveformGeometry::displayedSamples({0.5}, 0).isEmpty());
}

TEST(StreamingWaveformTest, SlotsBarsAndInsets) {
  struct Case {
    double width;
    double step;
    double barWidth;
    double inset;
  };
  const QList<double> samples(75, 0.0);
  // A slot is width / 75. At 300 it is 4, leaving (4 - 2.4) / 2 = 0.8 beside the bar. At 100 it is
  // 1.33, so the bar narrows to 1.5 and the inset stops at 0 instead of going negative.
  for (const auto& c : {Case{300, 4, 2.4, 0.8}, Case{100, 100.0 / 75, 1.5, 0}}) {
    const auto bars = StreamingWaveformGeometry::bars(samples, 2.4, c.width, 92);
    ASSERT_EQ(bars.size(), 75) << c.width;
    EXPECT_NEAR(bars[0].x(), c.inset, 1e-9) << c.width;
    EXPECT_NEAR(bars[1].x() - bars[0].x(), c.step, 1e-9) << c.width;
    EXPECT_NEAR(bars[0].width(), c.barWidth, 1e-9) << c.width;
    EXPECT_DOUBLE_EQ(bars[0].height(), 2) << "silence is a 2-pt line";
  }
  const auto full = StreamingWaveformGeometry::bars({1.0}, 2.4, 10, 100);
  ASSERT_EQ(full.size(), 1);
  // A full sample takes 90 of the 100 points and is centred, (100 - 90) / 2 = 5 from the top.
  EXPECT_DOUBLE_EQ(full[0].height(), 90);
  EXPECT_DOUBLE_EQ(full[0].y(), 5);
  EXPECT_TRUE(StreamingWaveformGeometry::bars({0.5}, 2.4, 0, 92).isEmpty());
}

TEST(StreamingWaveformTest, AnEmptyMeterPaintsAThinRowOfBars) {
  core::RecordingMeterModel meter;
  TranscriptClipStreamingWaveform waveform(Qt::red, &meter);
  waveform.resize(300, 92);
  waveform.setRecording(true);
  QImage image(300, 92, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Empty flags leave out the window background that render paints by default, so alpha comes from
  // the bars.
  waveform.render(&image, {}, {}, QWidget::RenderFlags());
  EXPECT_GT(qAlpha(image.pixel(2, 46)), 0) << "the first bar's centre";
  EXPECT_EQ(qAlpha(image.pixel(2, 10)), 0) << "above a silent bar";
}

}  // namespace
}  // namespace ondara::app
