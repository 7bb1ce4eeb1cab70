/*
 * Checks the arithmetic that places children in lines, without any widgets. arrangeFlow turns
 * sizes, an optional width and two spacings into positions and a content size, and
 * flowMeasuredSize then decides which width to report. The expected numbers are worked out by hand
 * in the table.
 */
#include "app/ui_kit/flow_arrangement.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ondara::app {
namespace {

QList<QSizeF> repeated(int count, QSizeF size) { return QList<QSizeF>(count, size); }

// One row of the table. Positions has an entry for each size, hidden children included, and a
// width of nullopt means that lines are not limited.
struct FlowCase {
  const char* name;
  QList<QSizeF> sizes;
  std::optional<double> width;
  double spacing;
  double lineSpacing;
  QList<QPointF> positions;
  QSizeF contentSize;
};

TEST(FlowArrangement, TableOfArrangements) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the first row two children end at 40 + 8 + 40 = 88. A third would end at 136, beyond 100,
  // so it starts a line at 20 + 8 = 28, and the height is 28 + 20 = 48. An exact fit stays: 47 + 6
  // + 47 = 100. A default QSizeF is invalid and stands for a hidden child, which gets the place
  // where the next child goes.
  const FlowCase cases[] = {
      {"two share a line, the third wraps",
       repeated(3, {40, 20}),
       100,
       8,
       8,
       {{0, 0}, {48, 0}, {0, 28}},
       {88, 48}},
      {"a wide child sits alone", {{150, 20}}, 100, 8, 8, {{0, 0}}, {150, 20}},
      {"a wide first child overflows, the next wraps",
       {{150, 20}, {30, 10}},
       100,
       8,
       8,
       {{0, 0}, {0, 28}},
       {150, 38}},
      {"no width: one line",
       repeated(3, {40, 20}),
       std::nullopt,
       8,
       8,
       {{0, 0}, {48, 0}, {96, 0}},
       {136, 20}},
      {"infinite width: one line", repeated(2, {40, 20}), inf, 6, 6, {{0, 0}, {46, 0}}, {86, 20}},
      {"a right edge exactly on the width stays",
       repeated(2, {47, 20}),
       100,
       6,
       6,
       {{0, 0}, {53, 0}},
       {100, 20}},
      {"equal spacings as in a wrap layout",
       repeated(3, {40, 20}),
       100,
       6,
       6,
       {{0, 0}, {46, 0}, {0, 26}},
       {86, 46}},
      {"lines top-aligned under the tallest child",
       {{40, 20}, {40, 30}, {40, 10}},
       90,
       6,
       6,
       {{0, 0}, {46, 0}, {0, 36}},
       {86, 46}},
      {"no children", {}, 100, 8, 8, {}, {0, 0}},
      {"a hidden child takes no room and no spacing",
       {{40, 20}, QSizeF(), {40, 20}},
       100,
       8,
       8,
       {{0, 0}, {48, 0}, {48, 0}},
       {88, 20}},
      {"only hidden children", {QSizeF(), QSizeF()}, 100, 8, 8, {{0, 0}, {0, 0}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto arrangement = arrangeFlow(c.sizes, c.width, c.spacing, c.lineSpacing);
    EXPECT_EQ(arrangement.positions, c.positions);
    EXPECT_EQ(QSizeF(arrangement.contentWidth, arrangement.contentHeight), c.contentSize);
  }
}

TEST(FlowArrangement, ReportedWidthIsTheContentOrTheOfferedWidth) {
  // The widest line is 40 + 6 + 40 = 86. Only the reported width changes with the mode; the height
  // stays 46.
  const auto three = arrangeFlow(repeated(3, {40, 20}), 100, 6, 6);
  EXPECT_EQ(flowMeasuredSize(three, 100, FlowReportedWidth::Content), QSizeF(86, 46));
  EXPECT_EQ(flowMeasuredSize(three, 100, FlowReportedWidth::Offered), QSizeF(100, 46));

  const auto none = arrangeFlow({}, 100, 6, 6);
  // With no children the offered width is still claimed, at height 0.
  EXPECT_EQ(flowMeasuredSize(none, 100, FlowReportedWidth::Content), QSizeF(0, 0));
  EXPECT_EQ(flowMeasuredSize(none, 100, FlowReportedWidth::Offered), QSizeF(100, 0));

  // Without an offered width there is nothing to claim: the content width stays finite.
  const auto open = arrangeFlow(repeated(2, {40, 20}), std::nullopt, 6, 6);
  EXPECT_EQ(flowMeasuredSize(open, std::nullopt, FlowReportedWidth::Offered), QSizeF(86, 20));
}

}  // namespace
}  // namespace ondara::app
