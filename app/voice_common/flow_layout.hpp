#pragma once
// The wrapping layout of the voice screens: children left to right at their size hints, a new
// line when the next one would run past the width, with separate gaps on a line and between
// lines. It reports the width its lines use; the height for a width is the measuring pass,
// setGeometry the placing pass (the shared flow layout over the kit's flow arrangement).

#include "app/ui_kit/wrap_layout.hpp"

namespace ondara::app {

class SpacedFlowLayout final : public FlowLayout {
 public:
  SpacedFlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr)
      : FlowLayout(spacing, lineSpacing, FlowReportedWidth::Content, parent) {}
};

}  // namespace ondara::app
