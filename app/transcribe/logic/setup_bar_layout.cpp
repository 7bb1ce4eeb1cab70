/*
 * Works out how wide each piece of the bar is, giving the button its width first, the area the
 * rest, and the area's two columns their 4 : 3 shares last.
 */
#include "app/transcribe/logic/setup_bar_layout.hpp"

#include <algorithm>

namespace ondara::app {

void splitSourceAndModelArea(double areaWidth, double& sourceColumn, double& modelColumn) {
  const double shared = std::max(0.0, areaWidth - kSetupBarDividerWidth);
  sourceColumn = shared * 4.0 / 7.0;
  modelColumn = shared * 3.0 / 7.0;
}

SetupBarWidths setupBarWidths(double contentWidth) {
  SetupBarWidths widths;
  const double fixed = 2 * kSetupBarDividerWidth + kSetupBarLanguageWidth;
  const double shared = std::max(0.0, contentWidth - fixed);
  // At 1000 of content, 800 is shared: the button starts at 400, which leaves the area 400, so it
  // shrinks to 340 and the area gets 460.
  widths.transcribeButton = std::clamp(shared / 2, kSetupBarButtonMinimum, kSetupBarButtonMaximum);
  // The area's minimum comes before the button's preferred width.
  if (shared - widths.transcribeButton < kSetupBarAreaMinimum)
    widths.transcribeButton = std::max(kSetupBarButtonMinimum, shared - kSetupBarAreaMinimum);
  widths.sourceAndModelArea = std::max(kSetupBarAreaMinimum, shared - widths.transcribeButton);
  splitSourceAndModelArea(widths.sourceAndModelArea, widths.sourceColumn, widths.modelColumn);
  return widths;
}

}  // namespace ondara::app
