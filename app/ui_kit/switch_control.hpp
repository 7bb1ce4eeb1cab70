#pragma once
// The kit's switch for a boolean setting: an optional label on the left, a rounded track with a
// sliding knob on the right, on in the theme's accent. It is a checkable button, so the keyboard
// (space), clicks, toggled() and the accessibility of a check box come with it.

#include <QAbstractButton>
#include <QVariantAnimation>

namespace ondara::app {

class OndaraSwitch final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit OndaraSwitch(const QString& label = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The track's rectangle: at the right end, centred on the height.
  QRectF trackRect() const;
  // Where the knob stands, 0 at the left (off) to 1 at the right (on).
  double knobPosition() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void checkStateSet() override;
  bool hitButton(const QPoint& pos) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The label's room left of the track, and whether the label is cut to fit it.
  QRect labelRect() const;
  bool labelIsElided() const;

  QVariantAnimation slide_;
};

}  // namespace ondara::app
