/*
 * Paints a strip of capsules from the meter's recent levels. Each paint reads the levels afresh,
 * cuts or pads them to a fixed count, lays out one rectangle per sample for the current widget
 * size and fills them all in one tint. No geometry is kept between paints, so a new level, tint or
 * recording flag needs only an update request.
 */
#include "app/transcribe/transcript_clip_streaming_waveform.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

QList<double> StreamingWaveformGeometry::displayedSamples(const QList<double>& levels,
                                                          int maxSampleCount) {
  if (maxSampleCount <= 0) return {};
  const auto count = std::min<qsizetype>(levels.size(), maxSampleCount);
  // The padding goes in front: 3 levels with a maximum of 75 give 72 zeros and then the 3 levels,
  // at the right edge.
  QList<double> samples(maxSampleCount - count, 0.0);
  for (auto i = levels.size() - count; i < levels.size(); ++i) {
    const double level = levels[i];
    // A NaN level fails both comparisons and becomes 0.
    samples.append(level > 1 ? 1.0 : (level > 0 ? level : 0.0));
  }
  return samples;
}

QList<QRectF> StreamingWaveformGeometry::bars(const QList<double>& samples, double barWidth,
                                              double width, double height) {
  if (!(width > 0) || !(height > 0) || samples.isEmpty()) return {};
  const auto count = samples.size();
  const double step = count == 1 ? width : width / static_cast<double>(count);
  // At width 300 with 75 samples the step is 4, so 2.72 is capped to a bar width of 2.4 and the
  // inset is 0.8.
  const double drawnWidth = std::min(std::max(step * 0.68, 1.5), barWidth);
  const double inset = std::max((step - barWidth) / 2, 0.0);
  QList<QRectF> rectangles;
  rectangles.reserve(count);
  for (qsizetype i = 0; i < count; ++i) {
    // At height 40 a silent sample would be 0.8 high and is raised to 2, while a full one is 36.
    const double barHeight = std::max(height * (samples[i] * 0.88 + 0.02), 2.0);
    rectangles.append(QRectF(inset + step * static_cast<double>(i), (height - barHeight) / 2,
                             drawnWidth, barHeight));
  }
  return rectangles;
}

TranscriptClipStreamingWaveform::TranscriptClipStreamingWaveform(QColor tint,
                                                                 core::RecordingMeterModel* meter,
                                                                 int maxSampleCount,
                                                                 double barWidth, QWidget* parent)
    : QWidget(parent),
      tint_(tint),
      meter_(meter),
      maxSampleCount_(maxSampleCount),
      barWidth_(barWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (meter_) {
    connect(meter_, &core::RecordingMeterModel::levelsChanged, this, [this] { update(); });
  }
}

void TranscriptClipStreamingWaveform::setTint(const QColor& tint) {
  if (tint == tint_) return;
  tint_ = tint;
  update();
}

void TranscriptClipStreamingWaveform::setRecording(bool isRecording) {
  if (isRecording_ == isRecording) return;
  isRecording_ = isRecording;
  update();
}

void TranscriptClipStreamingWaveform::paintEvent(QPaintEvent*) {
  // The guarded meter pointer turns null when the meter is destroyed, and the strip then shows
  // silent bars.
  const auto samples = StreamingWaveformGeometry::displayedSamples(
      meter_ ? meter_->levels() : QList<double>{}, maxSampleCount_);
  const auto rectangles = StreamingWaveformGeometry::bars(samples, barWidth_, width(), height());
  if (rectangles.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor colour = tint_;
  colour.setAlphaF(isRecording_ ? 0.34f : 0.2f);
  for (const auto& rectangle : rectangles) painter.fillPath(capsulePath(rectangle), colour);
}

}  // namespace ondara::app
