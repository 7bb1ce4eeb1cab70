/*
 * Turns one frame of waveform input and a size into rectangles and tones. waveformDrawing() drives
 * the rest: it cleans the sizes, turns the three range lists into bands, picks the samples or the
 * placeholder, fits the bar count to the width and derives each bar's level, height and tone. The
 * smaller functions can also be called on their own, so they guard their own inputs, mostly
 * through finiteOr() and clampedUnit().
 */
#include "app/ui_kit/waveform_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ondara::app {
namespace {

// More bars than any screen is wide; keeps a bogus width from allocating without bound.
constexpr int kMaxBars = 1 << 16;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// NaN has to be replaced first, because std::clamp would hand it back unchanged. Infinity becomes
// 0 as well, not 1.
double clampedUnit(double value) { return std::clamp(finiteOr(value, 0), 0.0, 1.0); }

}  // namespace

QList<std::pair<double, double>> mergedRanges(QList<std::pair<double, double>> ranges,
                                              double tolerance) {
  std::sort(ranges.begin(), ranges.end());
  QList<std::pair<double, double>> merged;
  for (const auto& range : ranges) {
    if (!merged.isEmpty() && range.first <= merged.back().second + tolerance) {
      // The larger end is kept because a range can lie inside the one before it: (0, 10) followed
      // by (2, 5) must stay (0, 10).
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

const QList<double>& waveformPlaceholderLevels() {
  static const QList<double> levels(96, 0.42);
  return levels;
}

int waveformBarCount(double width, double barWidth, double spacing) {
  const double step = finiteOr(barWidth, 0) + finiteOr(spacing, 0);
  if (step <= 0) return 1;
  // The last bar needs no gap after it, so one spacing is added to the width: 100 points with bars
  // of 3 and gaps of 2 give 102 / 5 = 20.4, hence 20 bars covering 98 points.
  const double count = std::trunc((finiteOr(width, 0) + finiteOr(spacing, 0)) / step);
  if (!(count >= 1)) return 1;
  // The cap is tested before the cast, since converting a double beyond the range of int is
  // undefined.
  return count >= kMaxBars ? kMaxBars : static_cast<int>(count);
}

QList<double> waveformBarLevels(const QList<double>& levels, int count) {
  const qsizetype n = levels.size();
  if (n == 0 || count <= 0) return {};
  if (count == n) return levels;
  QList<double> bars;
  bars.reserve(count);
  for (int i = 0; i < count; ++i) {
    const auto a = static_cast<qsizetype>(static_cast<double>(i) / count * static_cast<double>(n));
    auto b = static_cast<qsizetype>(static_cast<double>(i + 1) / count * static_cast<double>(n));
    // Five levels in two bars use positions 0 to 1 and 2 to 4. Two levels stretched to four bars
    // give bar 0 an empty bucket, 0 to 0; raising b to a + 1 makes it repeat level 0.
    b = std::min(std::max(b, a + 1), n);
    double level = 0;
    if (a >= b) {
      level = levels.at(std::min(a, n - 1));
    } else {
      level = levels.at(a);
      for (qsizetype k = a + 1; k < b; ++k) level = std::max(level, levels.at(k));
    }
    bars.push_back(level);
  }
  return bars;
}

int waveformPlayedBarCount(double progress, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(std::floor(clampedUnit(progress) * count));
}

double waveformBarHeight(double level, double height) {
  return std::max(finiteOr(height, 0) * (0.16 + 0.84 * clampedUnit(level)), 4.0);
}

double waveformPlayheadX(double progress, double width) {
  const double w = std::max(finiteOr(width, 0), 0.0);
  return std::clamp(w * clampedUnit(progress), 0.0, w);
}

QList<std::pair<double, double>> waveformHighlightSpans(const QList<SecondsRange>& ranges,
                                                        double duration, double width,
                                                        bool isStreaming) {
  if (isStreaming || !(duration > 0) || !(width > 0) || !std::isfinite(duration) ||
      !std::isfinite(width) || ranges.isEmpty()) {
    return {};
  }
  QList<std::pair<double, double>> spans;
  for (const auto& [lo, hi] : ranges) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    const double start = std::clamp(lo, 0.0, duration);
    const double end = hi <= 0 ? 0 : std::min(hi, duration);
    // A range wholly outside 0...duration has been clamped to two equal ends and is dropped here.
    if (end <= start) continue;
    spans.push_back({width * start / duration, width * end / duration});
  }
  // The tolerance is in points, as the spans are already scaled: with 200 points for 10 seconds,
  // (0, 2) and (2.04, 3) become 0 to 40 and 40.8 to 60, which join into 0 to 60.
  return mergedRanges(std::move(spans), 1);
}

double waveformScrubFraction(double x, double readerWidth) {
  if (!(readerWidth > 0) || !std::isfinite(readerWidth)) return 0;
  return clampedUnit(x / readerWidth);
}

WaveformDrawing waveformDrawing(const WaveformStripInput& input, double width, double height) {
  const double w = std::max(finiteOr(width, 0), 0.0);
  const double h = std::max(finiteOr(height, 0), 0.0);
  const double barWidth = std::max(finiteOr(input.barWidth, 0), 0.0);
  const double step = barWidth + std::max(finiteOr(input.spacing, 0), 0.0);
  WaveformDrawing drawing;

  if (!input.isStreaming) {
    const std::pair<const QList<SecondsRange>*, WaveformBandKind> lists[] = {
        {&input.selectedHighlightRanges, WaveformBandKind::selected},
        {&input.appliedHighlightRanges, WaveformBandKind::applied},
        {&input.selectedAppliedHighlightRanges, WaveformBandKind::selectedApplied}};
    for (const auto& entry : lists) {
      for (const auto& span : waveformHighlightSpans(*entry.first, input.duration, w, false)) {
        drawing.bands.push_back(
            {QRectF(span.first, 2, std::max(span.second - span.first, 2.0), std::max(h - 4, 0.0)),
             entry.second});
      }
    }
  }

  const QList<double>& levels =
      input.samples.isEmpty() ? waveformPlaceholderLevels() : input.samples;
  // step - barWidth is the spacing with negative and non-finite values removed, so the count
  // matches the bar positions i * step.
  const int count = waveformBarCount(w, barWidth, step - barWidth);
  const QList<double> barLevels = waveformBarLevels(levels, count);
  const int played = waveformPlayedBarCount(input.progress, count);
  drawing.bars.reserve(barLevels.size());
  for (int i = 0; i < barLevels.size(); ++i) {
    const double barHeight = waveformBarHeight(barLevels.at(i), h);
    WaveformBarTone tone = WaveformBarTone::unplayed;
    if (input.isStreaming) {
      tone = i % 3 == 0 ? WaveformBarTone::streamingBright : WaveformBarTone::streamingDim;
    } else if (i < played) {
      tone = WaveformBarTone::played;
    }
    drawing.bars.push_back({QRectF(i * step, (h - barHeight) * 0.5, barWidth, barHeight), tone});
  }

  if (!input.isStreaming) drawing.playheadX = waveformPlayheadX(input.progress, w);
  return drawing;
}

}  // namespace ondara::app
