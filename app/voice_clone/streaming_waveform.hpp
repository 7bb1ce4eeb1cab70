#pragma once
// The live input level of a clone recording as a row of bars, repainted on every change of the
// meter; the last levels stay after the recording ends.

#include <QColor>
#include <QWidget>
#include <functional>

namespace ondara::core {
class RecordingMeterModel;
}

namespace ondara::app {

class VoiceCloneStreamingWaveform final : public QWidget {
  Q_OBJECT

 public:
  // `tint` gives the bars' colour for the current look, read at each paint.
  VoiceCloneStreamingWaveform(std::function<QColor()> tint, core::RecordingMeterModel& meter, bool isRecording,
                              int maxSampleCount, double barWidth, QWidget* parent = nullptr);

  // How many times the bars were painted.
  int paintCount() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor()> tint_;
  core::RecordingMeterModel& meter_;
  bool isRecording_;
  int maxSampleCount_;
  double barWidth_;
  int paints_ = 0;
};

}  // namespace ondara::app
