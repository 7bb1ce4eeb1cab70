#pragma once
// The widths of the transcription setup bar's pieces for one bar width.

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
void splitSourceAndModelArea(double areaWidth, double& sourceColumn, double& modelColumn);

// The widths for a bar whose content (inside its padding) is `contentWidth` wide: the button
// takes half of what it shares with the area (within its bounds, and less while the area would
// fall below its minimum), the area takes the rest and never less than its minimum.
SetupBarWidths setupBarWidths(double contentWidth);

}  // namespace ondara::app
