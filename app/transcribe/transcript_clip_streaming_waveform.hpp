#pragma once
// The live input levels of a clip recording: one centred capsule per recent level, the newest
// on the right, redrawn whenever the meter publishes.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "core/viewmodel/playback_models.hpp"

namespace ondara::app {

struct StreamingWaveformGeometry {
  // The last `maxSampleCount` levels clamped to 0...1, zeros in front to fill the count.
  static QList<double> displayedSamples(const QList<double>& levels, int maxSampleCount);
  // One capsule rectangle per displayed sample on a `width` × `height` canvas; none for an
  // empty canvas or no samples.
  static QList<QRectF> bars(const QList<double>& samples, double barWidth, double width,
                            double height);
};

class TranscriptClipStreamingWaveform final : public QWidget {
  Q_OBJECT

 public:
  TranscriptClipStreamingWaveform(QColor tint, core::RecordingMeterModel* meter,
                                  int maxSampleCount = 75, double barWidth = 2.4,
                                  QWidget* parent = nullptr);

  void setRecording(bool isRecording);
  bool isRecording() const { return isRecording_; }
  void setTint(const QColor& tint);
  QColor tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint_;
  QPointer<core::RecordingMeterModel> meter_;
  int maxSampleCount_;
  double barWidth_;
  bool isRecording_ = false;
};

}  // namespace ondara::app
