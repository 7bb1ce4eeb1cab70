#pragma once
// The arithmetic of the player's waveform strip, free of widgets: how many bars fit, the level
// of each bar (bucket maximum), how many are played, the tinted bands from time ranges (sorted
// and merged), the playhead and the seek fraction of a pointer position. The strip paints the
// drawing that waveformDrawing() lays out; nothing here keeps state.
//
// Inputs come from layout and the player. Non-finite sizes and positions count as 0, levels are
// clamped to 0...1, and ranges with a non-finite bound are dropped.

#include <QList>
#include <QRectF>
#include <optional>
#include <utility>

namespace ondara::app {

// A closed range of seconds, lower bound first.
using SecondsRange = std::pair<double, double>;

// `ranges` sorted by start; a range that starts at most `tolerance` after the end of the one
// being built (overlapping or touching it) extends it.
QList<std::pair<double, double>> mergedRanges(QList<std::pair<double, double>> ranges,
                                              double tolerance);

// 96 levels of 0.42, shown while no levels are known.
const QList<double>& waveformPlaceholderLevels();

// trunc((width + spacing) / (barWidth + spacing)), at least 1.
int waveformBarCount(double width, double barWidth, double spacing);

// `levels` reduced or stretched to `count` values: bar i takes the largest level among the
// positions trunc(i / count × n) up to trunc((i + 1) / count × n) − 1 (at least one position).
QList<double> waveformBarLevels(const QList<double>& levels, int count);

// floor(clamp(progress, 0, 1) × count).
int waveformPlayedBarCount(double progress, int count);

// max(height × (0.16 + 0.84 × level), 4).
double waveformBarHeight(double level, double height);

// width × clamp(progress, 0, 1); the playhead's centre.
double waveformPlayheadX(double progress, double width);

// The x spans (start, end) of `ranges` on a strip `width` wide showing `duration` seconds,
// sorted by start; spans that overlap, touch or lie less than one point apart are merged. No
// spans while streaming or without a positive duration and width.
QList<std::pair<double, double>> waveformHighlightSpans(const QList<SecondsRange>& ranges,
                                                        double duration, double width,
                                                        bool isStreaming);

// x ÷ readerWidth clamped to 0...1; 0 when the reader has no width.
double waveformScrubFraction(double x, double readerWidth);

// Everything the strip shows.
struct WaveformStripInput {
  double progress = 0;
  QList<double> samples;
  bool isStreaming = false;
  double duration = 0;
  QList<SecondsRange> appliedHighlightRanges;
  QList<SecondsRange> selectedHighlightRanges;
  QList<SecondsRange> selectedAppliedHighlightRanges;
  double barWidth = 3;
  double spacing = 2;

  bool operator==(const WaveformStripInput&) const = default;
};

enum class WaveformBarTone { played, unplayed, streamingBright, streamingDim };
// Selected ranges, applied edits, and the overlap of the two.
enum class WaveformBandKind { selected, applied, selectedApplied };

struct WaveformBar {
  QRectF rect;
  WaveformBarTone tone = WaveformBarTone::unplayed;
};

struct WaveformBand {
  QRectF rect;
  WaveformBandKind kind = WaveformBandKind::selected;
};

// One frame of the strip in paint order: bands (later ones over earlier ones), bars, then the
// playhead (a 2-point rectangle starting at playheadX − 1; absent while streaming).
struct WaveformDrawing {
  QList<WaveformBand> bands;
  QList<WaveformBar> bars;
  std::optional<double> playheadX;
};

WaveformDrawing waveformDrawing(const WaveformStripInput& input, double width, double height);

}  // namespace ondara::app
