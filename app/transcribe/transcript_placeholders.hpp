#pragma once
// What the transcript area shows instead of text: the transcribing indicator (a badge with the
// animated waveform, the title with the live percentage and a note) and the token illustration
// of the empty state. Both are drawn from plain values and fire no actions.

#include <QLabel>
#include <QWidget>
#include <array>
#include <optional>

namespace ondara::app {

class OndaraAnimatedWaveformGlyph;

// A card with the letters "transcribe.token.label" between two mirrored rows of thin bars and
// dots.
class TranscriptTokenIllustration final : public QWidget {
  Q_OBJECT

 public:
  explicit TranscriptTokenIllustration(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The bar heights of the left side from its outer end towards the card; the right side is
  // its mirror image.
  static const std::array<double, 11>& barHeights();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TranscribingIndicator final : public QWidget {
  Q_OBJECT

 public:
  explicit TranscribingIndicator(QWidget* parent = nullptr);
  // The smoothed percentage, clamped to 0…100; none shows the title alone.
  void setPercent(std::optional<int> percent);
  QLabel& title() const { return *title_; }
  QLabel& percent() const { return *percent_; }
  OndaraAnimatedWaveformGlyph& glyph() const { return *glyph_; }
  // The badge circle's colour: the accent at 0.12 in the light scheme, 0.2 in the dark one.
  static QColor badgeColor(const QColor& accent, bool dark);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QWidget* badge_;
  OndaraAnimatedWaveformGlyph* glyph_;
  QLabel* title_;
  QLabel* percent_;
  QLabel* note_;
};

}  // namespace ondara::app
