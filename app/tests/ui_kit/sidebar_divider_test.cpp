// The sidebar's trailing divider runs 2 points past the column's bottom, in the divider's tone,
// wherever the column lies in its parent.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include "app/ui_kit/sidebar.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(SidebarDivider, RunsTwoPointsPastTheColumnsBottom) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    SCOPED_TRACE(rawValue(mode).toStdString());
    // The workbench: the sidebar's row above the player bar's.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    auto* sidebar = new ProductSidebarView(shell, &window);
    row->addWidget(sidebar);
    row->addStretch(1);
    column->addLayout(row, 1);
    column->addSpacing(40);
    window.resize(900, 600);
    window.show();
    core::test::drainEvents();

    // The divider's pixels differ from the ground beside them, down to 2 past the bottom.
    const auto inked = [](const QImage& picture, int x, int y) {
      const auto at = [&picture](int px, int py) {
        const double ratio = picture.devicePixelRatio();
        return picture.pixelColor(qRound(px * ratio), qRound(py * ratio));
      };
      return at(x, y) != at(x + 1, y);
    };
    const QImage picture = window.grab().toImage();
    const int x = sidebar->geometry().right();
    const int bottom = sidebar->geometry().bottom();
    EXPECT_TRUE(inked(picture, x, bottom / 2));
    EXPECT_TRUE(inked(picture, x, bottom + 1));
    EXPECT_TRUE(inked(picture, x, bottom + 2));
    EXPECT_FALSE(inked(picture, x, bottom + 3)) << "and no further";

    // Collapsed, the tail follows the narrower column.
    shell.setSidebarCollapsed(true);
    sidebar->finishTransition();
    core::test::drainEvents();
    const QImage collapsed = window.grab().toImage();
    const int narrowX = sidebar->geometry().right();
    ASSERT_LT(narrowX, x);
    EXPECT_TRUE(inked(collapsed, narrowX, bottom + 2));
    EXPECT_FALSE(inked(collapsed, x, bottom + 2));
    shell.setSidebarCollapsed(false);
    sidebar->finishTransition();
  }
}

}  // namespace
}  // namespace ondara::app
