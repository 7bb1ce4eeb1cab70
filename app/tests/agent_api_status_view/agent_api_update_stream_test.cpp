// The Agent API workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running), its further sections open: the engine menu
// opened over it stays open and the page keeps its controls as the same objects.
#include <QTest>
#include <gtest/gtest.h>

#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(AgentAPIUpdateStream, KeepsTheEngineMenuOpenAndItsControls) {
  test::UpdateWindow window;
  auto* page = window.open<AgentAPIStatusView>(ProductShellModule::agentAPI,
                                               QStringLiteral("agentAPIConnectionFlow"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->openSection(QStringLiteral("agent_api.flow.additional")));
  ASSERT_TRUE(page->openSection(QStringLiteral("agent_api.flow.manual")));
  // The agents' cards come once the tools on the path are found, off the window thread: the
  // stream starts when the page shows them.
  const auto cardsShown = [page] {
    return page->findChild<QWidget*>(QStringLiteral("agentCard.other")) &&
           page->findChild<QWidget*>(QStringLiteral("agentAPIMoreAgents")) &&
           page->findChild<QWidget*>(QStringLiteral("skillInstall.sharedAgents"));
  };
  EXPECT_TRUE(window.fixture().settle(cardsShown));
  // The page's last resize may still change its grid's column count, which rebuilds the grid
  // once: a fixed wait lets that happen before the stream, then the cards are found again.
  QTest::qWait(500);
  EXPECT_TRUE(window.fixture().settle(cardsShown));
  window.fixture().spin();
  // The workspace has no menu of its own: the engine menu its user opens from the window's pill.
  window.expectEngineMenuKept({page});
}

}  // namespace
}  // namespace ondara::app
