#pragma once
// The round play button of a finished reference sample: pause while the shared player plays
// anything (a press then stops that playback), play otherwise (a press plays this file).

#include <QAbstractButton>
#include <QColor>
#include <QUrl>

namespace ondara::core {
class VoiceCloneWorkspaceModel;
}

namespace ondara::app {

class VoiceCloneReferencePlaybackButton final : public QAbstractButton {
  Q_OBJECT

 public:
  VoiceCloneReferencePlaybackButton(core::VoiceCloneWorkspaceModel& viewModel, QUrl audioURL,
                                    QWidget* parent = nullptr);

  // The symbol shown now: "pause.fill" or "play.fill".
  QString symbolName() const;
  QSize sizeHint() const override { return {64, 64}; }

 protected:
  // Presses land on the circle only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void press();
  // The circle's scale: 1.05 while hovered.
  double scale() const;
  // Names the button (accessible name and tool tip) for what a press does now.
  void nameForPress();

  core::VoiceCloneWorkspaceModel& viewModel_;
  QUrl audioURL_;
  bool hovering_ = false;
};

}  // namespace ondara::app
