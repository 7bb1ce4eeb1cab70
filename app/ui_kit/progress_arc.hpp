#pragma once
// A small indeterminate progress indicator: a three-quarter arc turning while it is shown.

#include <QColor>
#include <QWidget>

namespace ondara::app {

// The platform's sizes of a circular progress indicator, in points.
inline constexpr int kSmallProgressArc = 16;
inline constexpr int kRegularProgressArc = 32;

class ProgressArc final : public QWidget {
  Q_OBJECT

 public:
  // `diameter` points across, drawn in `tint` (the current secondary text colour when invalid).
  explicit ProgressArc(int diameter, QColor tint = QColor(), QWidget* parent = nullptr);

  void setTint(const QColor& tint);
  QColor tint() const { return tint_; }
  // True while the arc turns (it is shown).
  bool isSpinning() const { return timer_ != 0; }

  QSize sizeHint() const override { return QSize(diameter_, diameter_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int diameter_;
  QColor tint_;
  int angle_ = 0;
  int timer_ = 0;
};

}  // namespace ondara::app
