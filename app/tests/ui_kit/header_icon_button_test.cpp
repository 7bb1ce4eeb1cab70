// The top bar's square buttons show the pointing hand over their rounded square only, not over
// the corners the rounding cuts away.
#include <gtest/gtest.h>

#include <QTest>

#include "app/ui_kit/top_bar.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

TEST(HeaderIconButton, ThePointingHandShowsOverTheRoundedSquareOnly) {
  QWidget window;
  window.resize(120, 120);
  auto* button = new HeaderIconButton(QStringLiteral("clock.badge.exclamationmark"),
                                      QStringLiteral("Jobs & Progress"), 3, {}, &window);
  button->resize(button->sizeHint());
  button->move(20, 20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(button->size(), QSize(34, 34));
  struct Spot {
    const char* name;
    QPoint at;  // in the button
    bool pointing;
  };
  const QList<Spot> spots{
      {"the square's middle", {17, 17}, true},
      {"the top-leading corner, cut by the rounding", {0, 0}, false},
      {"the square's top edge", {17, 1}, true},
      {"the bottom-trailing corner", {33, 33}, false},
      {"back on the square", {17, 17}, true},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.name);
    QTest::mouseMove(&window, button->mapTo(&window, spot.at));
    EXPECT_TRUE(core::test::spinUntil([&] {
      return (button->cursor().shape() == Qt::PointingHandCursor) == spot.pointing;
    }));
  }
  // Leaving the button from the square takes the hand away.
  QTest::mouseMove(&window, QPoint(110, 110));
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return button->cursor().shape() != Qt::PointingHandCursor; }));
}

}  // namespace
}  // namespace ondara::app
