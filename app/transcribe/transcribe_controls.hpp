#pragma once
// The small controls of the transcription setup bar: the source play/pause button and the
// transcribe button. They take plain values; the screen feeds them from the view model.

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>

namespace ondara::app {

class OndaraAnimatedWaveformGlyph;

// Drawn opacity of a whole widget (1 removes the effect).
void setDrawnOpacity(QWidget& widget, double opacity);
// The opacity set by setDrawnOpacity (1 without one).
double drawnOpacity(const QWidget& widget);

// The 30 × 30 play/pause button of the chosen source ("transcribe.source.playPause").
class TranscriptionSourcePlaybackButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TranscriptionSourcePlaybackButton(std::function<void()> action,
                                             QWidget* parent = nullptr);
  // "pause.fill" while the source preview plays, else "play.fill".
  void setPreviewing(bool previewing);
  QString symbolName() const;
  QSize sizeHint() const override { return {30, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Only the rounded square takes presses.
  bool hitButton(const QPoint& pos) const override;

 private:
  bool previewing_ = false;
};

// The button that starts a transcription and, while one runs, cancels it ("transcribe.submit").
class TranscribeButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TranscribeButton(std::function<void()> action, QWidget* parent = nullptr);
  void setTranscribing(bool transcribing);
  bool isTranscribing() const { return transcribing_; }
  // The percentage text shown while transcribing; none hides it.
  void setPercentText(std::optional<QString> text);
  const std::optional<QString>& percentText() const { return percentText_; }
  // The title: "transcribe.transcribing" while transcribing, else "transcribe.action.transcribe".
  QString titleText() const;
  // The label's height padded by 9 above and below.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Only the rounded rectangle takes presses.
  bool hitButton(const QPoint& pos) const override;

 private:
  void placeGlyph();

  bool transcribing_ = false;
  std::optional<QString> percentText_;
  OndaraAnimatedWaveformGlyph* glyph_;
};

}  // namespace ondara::app
