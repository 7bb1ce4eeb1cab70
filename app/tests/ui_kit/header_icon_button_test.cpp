// The top bar's square buttons show the pointing hand over their rounded square only, not over
// the room around it that they keep for the badge.
#include <gtest/gtest.h>

#include <QTest>

#include "app/ui_kit/top_bar.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

TEST(HeaderIconButton, ThePointingHandShowsOverTheSquareOnly) {
  for (const bool carriesBadges : {true, false}) {
    SCOPED_TRACE(carriesBadges ? "jobs button" : "model library button");
    QWidget window;
    window.resize(120, 120);
    auto* button = new HeaderIconButton(QStringLiteral("clock.badge.exclamationmark"),
                                        QStringLiteral("Jobs & Progress"), 3, {}, &window);
    button->setCarriesBadges(carriesBadges);
    button->resize(button->sizeHint());
    button->move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int room = HeaderIconButton::kBadgeRoom;
    struct Spot {
      const char* name;
      QPoint at;  // in the button
      bool pointing;
    };
    QList<Spot> spots{
        {"the square's middle", {17, room + 17}, true},
        {"the room above", {17, room / 2}, false},
        {"the square again", {4, room + 30}, true},
        {"the room below", {17, room + 34 + room / 2}, false},
        {"the square's top edge", {17, room + 1}, true},
    };
    if (carriesBadges) spots.push_back({"the room beside", {34 + room / 2, room + 17}, false});
    spots.push_back({"back on the square", {17, room + 17}, true});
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
}

}  // namespace
}  // namespace ondara::app
