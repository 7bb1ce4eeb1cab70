// At its narrowest the top bar keeps 16 + 16 + 16 between the title row and the accessories: the
// row's spacing of 16 on both sides of a spacer of at least 16.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui_kit/top_bar.hpp"
#include "support/event_wait.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(TopBarSpacing, TheTitleRowAndTheAccessoriesLieAtLeast48Apart) {
  test::UiFixture fixture;
  WorkspaceTopBar bar(fixture.viewModel(), fixture.defaults(), {});
  bar.setTexts(QStringLiteral("Speech"), QStringLiteral("speech.tips"));
  const auto gap = [&bar] {
    const QLabel* info = bar.findChild<QLabel*>(QStringLiteral("topBar.tipsSymbol"));
    return bar.accessoryBar().x() - (info->geometry().right() + 1);
  };
  bar.resize(bar.minimumSizeHint().width(), bar.sizeHint().height());
  bar.show();
  core::test::drainEvents();
  EXPECT_EQ(gap(), 48) << "at the narrowest";
  bar.resize(bar.minimumSizeHint().width() + 100, bar.sizeHint().height());
  core::test::drainEvents();
  EXPECT_EQ(gap(), 148) << "the spacer takes the rest";
}

}  // namespace
}  // namespace ondara::app
