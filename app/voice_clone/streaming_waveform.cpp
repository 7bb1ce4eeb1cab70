/*
 * Draws a row of rounded bars from a recording meter's levels. A change of the levels or of the
 * look only schedules a repaint; the paint event then turns the current levels and the widget's
 * size into bars and fills them in the tint asked for at that moment. No bars are kept between
 * paints, and the meter is held by reference, so it must outlive the widget.
 */
#include "app/voice_clone/streaming_waveform.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/voice_clone/logic/voice_clone_rules.hpp"
#include "core/viewmodel/playback_models.hpp"

namespace ondara::app {

VoiceCloneStreamingWaveform::VoiceCloneStreamingWaveform(std::function<QColor()> tint,
                                                         core::RecordingMeterModel& meter,
                                                         bool isRecording, int maxSampleCount,
                                                         double barWidth, QWidget* parent)
    : QWidget(parent),
      tint_(std::move(tint)),
      meter_(meter),
      isRecording_(isRecording),
      maxSampleCount_(std::max(maxSampleCount, 0)),
      barWidth_(barWidth) {
  setObjectName(QStringLiteral("streamingWaveform"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  hideFromAccessibility(*this);
  connect(&meter_, &core::RecordingMeterModel::levelsChanged, this, [this] { update(); });
  repaintOnLookChange(*this);
}

void VoiceCloneStreamingWaveform::paintEvent(QPaintEvent*) {
  // Counted ahead of the empty check, so a paint without bars counts too.
  ++paints_;
  const QList<LevelBar> bars = streamingWaveformBars(meter_.levels(), isRecording_, maxSampleCount_,
                                                     barWidth_, width(), height());
  if (bars.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tint = tint_();
  for (const LevelBar& bar : bars) {
    QColor color = tint;
    // setAlphaF takes 0 to 1, so an opacity of 1.2 is drawn as 1.0.
    color.setAlphaF(std::clamp(bar.opacity, 0.0, 1.0));
    painter.fillPath(capsulePath(bar.rect), color);
  }
}

}  // namespace ondara::app
