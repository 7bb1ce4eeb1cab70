#pragma once
// The widths of the transcription setup bar's pieces for one bar width.

#include <algorithm>

namespace ondara::app {

struct SetupBarWidths {
  double sourceAndModelArea = 0;  // at least 460
  double sourceColumn = 0;        // 4/7 of the area less its 25 pt divider
  double modelColumn = 0;         // 3/7 of it
  double languageChooser = 150;
  double transcribeButton = 0;  // 250 to 400
};

inline constexpr double kSetupBarDividerWidth = 25;
inline constexpr double kSetupBarLanguageWidth = 150;
inline constexpr double kSetupBarAreaMinimum = 460;
inline constexpr double kSetupBarButtonMinimum = 250;
inline constexpr double kSetupBarButtonMaximum = 400;

// The split of a source-and-model area of `areaWidth`: the width less the divider (never below 0)
// in the ratio 4 : 3.
inline void splitSourceAndModelArea(double areaWidth, double& sourceColumn, double& modelColumn) {
  const double shared = std::max(0.0, areaWidth - kSetupBarDividerWidth);
  sourceColumn = shared * 4.0 / 7.0;
  modelColumn = shared * 3.0 / 7.0;
}

// The widths for a bar whose content (inside its padding) is `contentWidth` wide: the button
// takes half of what it shares with the area (within its bounds, and less while the area would
// fall below its minimum), the area takes the rest and never less than its minimum.
inline SetupBarWidths setupBarWidths(double contentWidth) {
  SetupBarWidths widths;
  const double fixed = 2 * kSetupBarDividerWidth + kSetupBarLanguageWidth;
  const double shared = std::max(0.0, contentWidth - fixed);
  widths.transcribeButton = std::clamp(shared / 2, kSetupBarButtonMinimum, kSetupBarButtonMaximum);
  // The area's minimum comes before the button's preferred width.
  if (shared - widths.transcribeButton < kSetupBarAreaMinimum)
    widths.transcribeButton = std::max(kSetupBarButtonMinimum, shared - kSetupBarAreaMinimum);
  widths.sourceAndModelArea = std::max(kSetupBarAreaMinimum, shared - widths.transcribeButton);
  splitSourceAndModelArea(widths.sourceAndModelArea, widths.sourceColumn, widths.modelColumn);
  return widths;
}

}  // namespace ondara::app
