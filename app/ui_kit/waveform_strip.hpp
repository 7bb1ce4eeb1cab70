#pragma once
// The level display of the player bar: thin rounded bars coloured by how much has played, a
// playhead and tinted bands over time ranges, or a fixed accent pattern while a stream plays.
// The panel around it is a small rounded, outlined surface that turns pointer drags into seek
// fractions between 0 and 1. Neither keeps state beyond what its caller hands in.

#include <QColor>
#include <QWidget>
#include <functional>

#include "app/ui_kit/waveform_geometry.hpp"

namespace ondara::app {

class WaveformStrip final : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformStrip(QWidget* parent = nullptr);

  const WaveformStripInput& input() const { return input_; }
  void setInput(WaveformStripInput input);
  QColor accent() const { return accent_; }
  void setAccent(const QColor& accent);
  // What the strip paints at its current size.
  WaveformDrawing drawing() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WaveformStripInput input_;
  QColor accent_;
};

// The panel around a strip: 42 points high, at least 180 wide, the strip inset 6 (leading),
// 10 (trailing) and 7 (top and bottom). A press, every move while pressed and the release make
// one drag: each change reports x ÷ width from the panel's leading edge, clamped to 0...1, and
// the release ends it. While scrubbing is disabled the panel reports nothing.
class WaveformPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformPanel(QWidget* parent = nullptr);

  WaveformStrip& strip() const { return *strip_; }
  bool isScrubEnabled() const { return scrubEnabled_; }
  void setScrubEnabled(bool enabled);

  std::function<void(double)> onScrubChanged;
  std::function<void()> onScrubEnded;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void reportChange(double x);

  WaveformStrip* strip_;
  bool scrubEnabled_ = true;
  bool dragging_ = false;
};

}  // namespace ondara::app
