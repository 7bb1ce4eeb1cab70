#pragma once
// A determinate linear bar: a capsule track with the filled part a capsule of its own from the
// leading end (a style sheet's radius draws circular ends).

#include <QColor>
#include <QProgressBar>
#include <functional>

namespace ondara::app {

class CapsuleProgressBar final : public QProgressBar {
  Q_OBJECT

 public:
  struct Colors {
    QColor track;
    QColor fill;
  };

  // `colors` is asked at every paint, so the bar follows the look it is shown in.
  explicit CapsuleProgressBar(std::function<Colors()> colors, QWidget* parent = nullptr);

  Colors colors() const { return colors_(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<Colors()> colors_;
};

}  // namespace ondara::app
