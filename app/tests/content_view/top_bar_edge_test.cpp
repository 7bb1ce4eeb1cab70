// The top bar's last square, the jobs button's, ends on the column's trailing padding (12 or 20),
// where the content row ends too: the room the button keeps for its badge lies inside that
// padding.
#include <gtest/gtest.h>

#include "app/content_view/window_layout.hpp"
#include "app/content_view/workspace_router.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/ui_kit/top_bar.hpp"
#include "support/event_wait.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(TopBarEdge, TheJobsSquareEndsOnTheTrailingPaddingOfEachModuleGroup) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  TranscribeWorkspaceDraftStore drafts;
  // The column takes the router among its children.
  auto* router =
      new WorkspaceRouter(WorkspaceRouter::Parts{&fixture.viewModel(),
                                                 &shell,
                                                 &drafts,
                                                 &fixture.clock(),
                                                 ViewModelActions::of(fixture.viewModel()),
                                                 {},
                                                 {},
                                                 {}});
  WorkspaceColumn column(fixture.viewModel(), shell, *router, drafts, nullptr);
  column.resize(1280, 760);
  column.show();
  struct Case {
    ProductShellModule module;
    int trailing;
    // The content row ends there too (not beside the speech inspector, which reaches the edge).
    bool contentEndsThere;
  };
  for (const Case& c : {Case{ProductShellModule::speech, 12, false},
                        Case{ProductShellModule::voiceDesign, 20, true},
                        Case{ProductShellModule::transcribe, 12, true},
                        Case{ProductShellModule::settings, 12, true}}) {
    SCOPED_TRACE(rawValue(c.module).toStdString());
    router->selectModule(c.module);
    core::test::drainEvents();
    ASSERT_EQ(column.paddings().topBarTrailing, c.trailing);
    const HeaderIconButton& jobs = column.topBar().accessoryBar().jobsButton();
    // The square is the button's leading 34 points.
    const int squareEnd = jobs.mapTo(&column, QPoint(34, 0)).x();
    EXPECT_EQ(squareEnd, column.width() - c.trailing);
    if (c.contentEndsThere) {
      const QWidget& area = column.workspaceArea();
      EXPECT_EQ(area.mapTo(&column, QPoint(area.width(), 0)).x(), squareEnd);
    }
  }
}

}  // namespace
}  // namespace ondara::app
