// The Agent API workspace's widgets over fake agent tools: the shell builds it for its module,
// the choose step before and after loading, the connect step before both statuses are in, a store
// build's folder hints, the connect button's life while busy, a press held across a load, a
// missing launcher, an absent selected tool, the status colours and the engine dot at a change of
// look, the page's copies, the optional section only with Hermes present, and the connect, skill
// and MCP actions going on when the page is built anew. The Hermes install on the integrations the
// screen builds for the window: quitting lets the script finish and remembers its success; a page
// built anew while it runs takes it over, and its result still follows.
#include "app/agent_api_status_view/agent_api_status_view.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>

#include "app/agent_api_status_view/capability_panels.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/settings/settings.hpp"
#include "support/agent_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_agent_integrations.hpp"
#include "support/qt_print.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using T = AgentTarget;

class AgentAPIStatusViewTest : public ::testing::Test {
 protected:
  // A failed case may leave a worker waiting: the page waits for its workers as it goes.
  ~AgentAPIStatusViewTest() override {
    fake_.resourcesGate.open();
    mcpGate_.open();
  }

  AgentAPIStatusView& open() {
    AgentAPIStatusViewInputs inputs;
    inputs.integrations = &fake_;
    view_ = std::make_unique<AgentAPIStatusView>(fixture_.viewModel(), shell_, std::move(inputs));
    // The window's look, as the main window gives it.
    const auto look = [view = view_.get()] {
      applyLook(*view, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    };
    look();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, view_.get(), look);
    view_->resize(1000, 1200);
    view_->show();
    view_->setActive(true);
    return *view_;
  }
  void loaded() {
    ASSERT_TRUE(core::test::spinUntil([this] { return view_->model().isStatusLoaded(); }));
    view_->rebuildNow();
  }
  void idle() {
    ASSERT_TRUE(core::test::spinUntil([this] { return !view_->model().hasRunningActions(); }));
    view_->rebuildNow();
  }
  template <typename W = QWidget>
  W* find(const QString& name) const {
    return view_->findChild<W*>(name);
  }
  QString key(QWidget* widget) const {
    return widget ? widget->property("textKey").toString() : "";
  }
  // Whether a text or button of the page on show reads the text of `textKey`.
  bool shows(const QString& textKey) const {
    const auto widgets = view_->findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(), [&](QWidget* widget) {
      return key(widget) == textKey && widget->isVisibleTo(view_.get());
    });
  }
  // Stored directly, so the change happens whatever look the run builds its screens in.
  static void storeAppearance(AppAppearanceMode mode) {
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appAppearanceMode,
                                            rawValue(mode));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  test::UiFixture fixture_;
  ShellState shell_{fixture_.defaults(), fixture_.clock()};
  test::FakeIntegrations fake_;
  // Holds the MCP status reads once the test puts it in fake_.mcpGates.
  test::Gate mcpGate_;
  std::unique_ptr<AgentAPIStatusView> view_;
};

TEST_F(AgentAPIStatusViewTest, TheShellBuildsTheWorkspaceForItsModule) {
  ModalPresentationState modal;
  TranscribeWorkspaceDraftStore drafts;
  QWidget parent;
  auto* page = makeWorkspace(ProductShellModule::agentAPI, fixture_.viewModel(), modal, drafts, {},
                             &parent, &shell_);
  EXPECT_NE(qobject_cast<AgentAPIStatusView*>(page), nullptr);
}

TEST_F(AgentAPIStatusViewTest, ARefreshStillShowsWhenALaterActivationIsCancelled) {
  fake_.resourcesGate.close();
  auto& view = open();
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.resourcesGate.waiting() == 1; }));
  view.setActive(false);
  view.model().startRefresh();
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.resourcesGate.waiting() == 2; }));
  view.setActive(true);
  view.setActive(false);
  fake_.resourcesGate.open();
  EXPECT_TRUE(core::test::spinUntil([&] { return view.model().isStatusLoaded(); }));
}

TEST_F(AgentAPIStatusViewTest, TheChooseStepBeforeAndAfterLoading) {
  fake_.resourcesGate.close();
  auto& view = open();
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.resourcesGate.waiting() == 1; }));
  view.rebuildNow();
  // The new step is shown and laid out on a later turn of the event loop: the picture waits for
  // the checking text on screen, whole and under the step's title.
  EXPECT_TRUE(core::test::spinUntil([&] {
    auto* checking = find<QLabel>("agentAPIChecking");
    if (!checking || !checking->isVisible() ||
        checking->visibleRegion() != QRegion(checking->rect()))
      return false;
    const auto titles = checking->parentWidget()->findChildren<QLabel*>();
    return std::any_of(titles.begin(), titles.end(), [&](QLabel* title) {
      return key(title) == "agent_api.flow.choose" && title->isVisible() &&
             checking->y() > title->geometry().bottom();
    });
  }));
  // The engine is not running: the help text is shown, and the statuses still load.
  EXPECT_TRUE(find("agentAPIEngineHelp")->isVisibleTo(&view));
  test::keepPicture(view, QStringLiteral("agent_api_flow_checking.png"));
  fake_.resourcesGate.open();
  loaded();
  // Nothing found: the other-agent card, the none-found text and the more-agents button.
  EXPECT_NE(find<QLabel>("agentAPINoneFound"), nullptr);
  EXPECT_NE(find("agentCard.other"), nullptr);
  EXPECT_EQ(find("agentCard.codex"), nullptr);
  auto* more = find<QPushButton>("agentAPIMoreAgents");
  ASSERT_NE(more, nullptr);
  more->click();
  idle();
  for (T target : defaultAgentOrder()) {
    EXPECT_NE(find("agentCard." + core::agent_targets::rawValue(target)), nullptr);
  }
  EXPECT_EQ(find("agentAPIMoreAgents"), nullptr);
  // An absent tool chosen: the missing text with a refresh.
  find<QPushButton>("agentCard.pi")->click();
  idle();
  auto* missing = find<QLabel>("agentAPISelectMissing");
  auto* refresh = find("agentAPIRefresh");
  ASSERT_NE(missing, nullptr);
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(find("agentAPIConnectButton"), nullptr);
  // The rebuilt flow laid out and the old one gone before the picture.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // The refresh stands beside the text, not at the far end of the row.
  const auto textEnd = [&] {
    return missing->x() + missing->fontMetrics().horizontalAdvance(missing->text());
  };
  const bool beside = core::test::spinUntil([&] {
    return refresh->isVisible() && refresh->x() >= textEnd() && refresh->x() <= textEnd() + 24;
  });
  EXPECT_TRUE(beside) << "text ends at " << textEnd() << ", refresh at " << refresh->x();
  test::keepPicture(view, QStringLiteral("agent_api_flow_missing_tool.png"));
}

// The agent cards and a capability card's copy capsule take a press only inside their rounded
// shape, not in its cut-off corners.
TEST_F(AgentAPIStatusViewTest, APressInACornerOutsideTheShapeDoesNothing) {
  open();
  loaded();
  find<QPushButton>("agentAPIMoreAgents")->click();
  idle();
  AgentAPIPanelContext context;
  context.viewModel = &fixture_.viewModel();
  context.copyToPasteboard = [](const QString&) {};
  context.showNotice = [](const QString&, OndaraAppNotice::Style, std::optional<double>) {};
  AgentAPICapabilitiesPanel capabilities(context,
                                         core::AgentCapabilityManifestItem::productCapabilities());
  capabilities.resize(900, capabilities.sizeHint().height());
  capabilities.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&capabilities));
  struct Case {
    const char* name;
    std::function<QAbstractButton*()> button;
  };
  const Case cases[] = {
      {"agent card", [&] { return find<QAbstractButton>("agentCard.codex"); }},
      {"other-agent card", [&] { return find<QAbstractButton>("agentCard.other"); }},
      {"copy-example capsule",
       [&] {
         return capabilities.findChild<QAbstractButton*>(
             QStringLiteral("agent_api.action.copy_example"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAbstractButton* button = c.button();
    ASSERT_NE(button, nullptr);
    ASSERT_GE(button->height(), 20);
    auto presses = std::make_shared<int>(0);
    QObject::connect(button, &QAbstractButton::clicked, button, [presses] { ++*presses; });
    // (QTest takes a point of (0, 0) for the centre.)
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(button->width() - 1, button->height() - 1));
    EXPECT_EQ(*presses, 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, button->height() / 2));
    EXPECT_EQ(*presses, 1);
    idle();
  }
}

// In a short window only the rows of cards in view are built; scrolling builds the rest.
TEST_F(AgentAPIStatusViewTest, TheAgentGridBuildsItsCardsAsThePageScrolls) {
  auto& view = open();
  loaded();
  find<QPushButton>("agentAPIMoreAgents")->click();
  idle();
  view.resize(420, 700);
  QTest::qWait(0);
  view.rebuildNow();
  const auto built = [&] {
    int count = 0;
    for (QWidget* widget : view.findChildren<QWidget*>())
      if (widget->objectName().startsWith(QLatin1String("agentCard."))) ++count;
    return count;
  };
  const int allCards = static_cast<int>(defaultAgentOrder().size()) + 1;
  QWidget* grid = find("agentAPIAgentGrid");
  ASSERT_NE(grid, nullptr);
  auto* scroll = view.findChild<QScrollArea*>();
  // Push the grid down to the view's bottom edge: one row at most is built. The grid is built
  // anew only for another column count, so a wider page first, then the short one.
  const int gridTop = grid->mapTo(scroll->viewport(), QPoint()).y();
  view.resize(600, 700);
  QTest::qWait(0);
  view.rebuildNow();
  view.resize(420, gridTop + 90);
  QTest::qWait(0);
  view.rebuildNow();
  QCoreApplication::processEvents();
  const int first = built();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, allCards);
  QScrollBar* bar = scroll->verticalScrollBar();
  // A step down at each turn of the event loop, until the last row is built.
  EXPECT_TRUE(core::test::spinUntil([&] {
    if (built() == allCards) return true;
    bar->setValue(bar->value() + 60);
    return false;
  }));
  EXPECT_EQ(built(), allCards);
  EXPECT_NE(find("agentCard.other"), nullptr);
}

// The page's column has no margins of its own: the connection panel spans the scroll view and the
// agent grid takes as many columns of cards at least 150 wide, 8 apart, as its width holds, at
// each width where one more column just fits or just does not.
TEST_F(AgentAPIStatusViewTest, TheAgentGridTakesAsManyColumnsAsThePanelHolds) {
  auto& view = open();
  loaded();
  find<QPushButton>("agentAPIMoreAgents")->click();
  idle();
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const auto grid = [&] { return find("agentAPIAgentGrid"); };
  const auto settle = [&](int width) {
    view.resize(width, 1200);
    QTest::qWait(0);
    view.rebuildNow();
    QCoreApplication::processEvents();
  };
  settle(1000);
  ASSERT_NE(grid(), nullptr);
  EXPECT_EQ(grid()->mapTo(scroll->viewport(), QPoint()).x(), 16);
  EXPECT_EQ(grid()->width(), scroll->viewport()->width() - 32);
  const int allowance = view.width() - grid()->width();
  // From four columns on: narrower, the page's own least width may decide.
  for (int columns = 4; columns <= 7; ++columns) {
    for (int spare : {0, -1}) {
      const int gridWidth = columns * 158 - 8 + spare;
      settle(gridWidth + allowance);
      SCOPED_TRACE(testing::Message() << "grid width " << gridWidth);
      // The page takes its new width once the layouts have settled.
      ASSERT_TRUE(core::test::spinUntil([&] { return grid()->width() == gridWidth; }))
          << grid()->width();
      QList<QWidget*> firstRow;
      for (QWidget* card : grid()->findChildren<QWidget*>())
        if (card->objectName().startsWith(QLatin1String("agentCard.")) && card->y() == 0)
          firstRow.append(card);
      EXPECT_EQ(firstRow.size(), spare == 0 ? columns : columns - 1);
      for (QWidget* card : firstRow)
        EXPECT_GE(card->width(), 150) << card->objectName().toStdString();
    }
  }
}

// Fewer cards than columns: each keeps its column's width instead of stretching across the row.
TEST_F(AgentAPIStatusViewTest, FewCardsKeepTheColumnWidth) {
  fake_.present = {T::codex, T::claudeCode};
  auto& view = open();
  view.resize(1400, 1200);
  loaded();
  ASSERT_TRUE(core::test::spinUntil([&] { return find("agentAPIAgentGrid") != nullptr; }));
  QWidget* grid = find("agentAPIAgentGrid");
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The page takes its width once the layouts have settled.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return grid->width() == scroll->viewport()->width() - 32;
  })) << grid->width();
  const int columns = (grid->width() + 8) / 158;
  ASSERT_GE(columns, 6) << grid->width();
  const int column = (grid->width() - (columns - 1) * 8) / columns;
  QList<QWidget*> cards;
  for (const char* name : {"agentCard.codex", "agentCard.claudeCode", "agentCard.other"})
    cards.append(find(name));
  for (QWidget* card : cards) ASSERT_NE(card, nullptr);
  ASSERT_TRUE(core::test::spinUntil([&] { return cards[0]->width() <= column + 1; }))
      << cards[0]->width() << " in a column of " << column;
  for (int i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(cards[i]->objectName().toStdString());
    EXPECT_EQ(cards[i]->y(), 0);
    EXPECT_NEAR(cards[i]->width(), column, 1);
    EXPECT_NEAR(cards[i]->x(), i * (column + 8), i + 1);
  }
}

TEST_F(AgentAPIStatusViewTest, TheConnectButtonWhileBusyAndAfter) {
  fake_.present = {T::codex};
  auto& view = open();
  loaded();
  EXPECT_EQ(view.model().selectedAgent(), T::codex);
  auto* connect = find<QPushButton>("agentAPIConnectButton");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(key(connect), "agent_api.flow.connect");
  fake_.installGate.close();
  connect->click();
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.installGate.waiting() == 1; }));
  view.rebuildNow();
  connect = find<QPushButton>("agentAPIConnectButton");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(key(connect), "agent_api.connect.working");
  EXPECT_FALSE(connect->isEnabled());
  auto* mcpInstall = find("mcpInstall.codex");
  ASSERT_NE(mcpInstall, nullptr);
  EXPECT_EQ(key(mcpInstall), "agent_api.connect.working");
  EXPECT_FALSE(mcpInstall->isEnabled());
  EXPECT_FALSE(find("agentAPITestStep")->isEnabled());
  fake_.installGate.open();
  idle();
  EXPECT_EQ(find("agentAPIConnectButton"), nullptr);
  EXPECT_NE(find("agentAPIConfiguredNotice"), nullptr);
  EXPECT_NE(find("skillRemove.codex"), nullptr);
  EXPECT_NE(find("mcpRemove.codex"), nullptr);
  EXPECT_EQ(find("mcpInstall.codex"), nullptr);
}

// The agent chosen once the tools are found, its MCP status not yet read: the badge reads checking
// in the secondary colour, the cards show no status line, and the connect button, the row and the
// test step wait; once the statuses are in, they take the agent's status.
TEST_F(AgentAPIStatusViewTest, TheConnectStepWaitsForBothStatuses) {
  fake_.present = {T::codex};
  fake_.installedSkill[T::codex] = QStringLiteral("0.9.0");
  mcpGate_.close();
  fake_.mcpGates[fixture_.viewModel().state().baseURL.toString()] = &mcpGate_;
  auto& view = open();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view.model().hasLoadedAgentResources() && mcpGate_.waiting() == 1; }));
  view.rebuildNow();
  ASSERT_EQ(view.model().selectedAgent(), T::codex);
  ASSERT_FALSE(view.model().isStatusLoaded());
  const auto cardLine = [&] {
    QWidget* card = find("agentCard.codex");
    return card ? card->findChild<QWidget*>("agentCardStatus") : nullptr;
  };
  struct Shown {
    QString badge;
    QColor badgeColor;
    bool cardLine;
    bool enabled;
  };
  const auto expectShown = [&](const Shown& shown) {
    auto* badge = find<QLabel>("agentAPIStatusBadge");
    auto* connect = find<QPushButton>("agentAPIConnectButton");
    ASSERT_NE(badge, nullptr);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(badge->text(), shown.badge);
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), shown.badgeColor);
    EXPECT_EQ(cardLine() != nullptr, shown.cardLine);
    EXPECT_EQ(connect->isEnabled(), shown.enabled);
    EXPECT_EQ(find("agentRow.codex")->isEnabled(), shown.enabled);
    EXPECT_EQ(find("agentAPITestStep")->isEnabled(), shown.enabled);
  };
  {
    SCOPED_TRACE("before the MCP statuses");
    expectShown({localizedString("agent_api.flow.checking"),
                 tones::secondaryText(currentColorScheme()), false, false});
  }
  mcpGate_.open();
  loaded();
  {
    SCOPED_TRACE("loaded");
    expectShown({localizedString(statusKey(AgentConnectionStatus::needsUpdate)),
                 statusColor(AgentConnectionStatus::needsUpdate,
                             AppearanceContext::shared().scheme() == ColorScheme::dark),
                 true, true});
  }
}

// A store build whose folder grant is still to be given: an absent Cursor or Hermes offers the
// connect button with its folder's hint instead of the missing text, and the button asks for the
// folder.
TEST_F(AgentAPIStatusViewTest, AStoreBuildOffersTheFolderOfAnAbsentTool) {
  fake_.distribution = core::AppDistributionChannel::macAppStore;
  const struct {
    T target;
    QString hint;
    QString otherHint;
  } cases[] = {
      {T::cursor, "agent_api.directory.cursor_hint", "agent_api.directory.hermes_hint"},
      {T::hermesAgent, "agent_api.directory.hermes_hint", "agent_api.directory.cursor_hint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::agent_targets::rawValue(c.target).toStdString());
    view_.reset();
    fake_.calls.clear();
    auto& view = open();
    loaded();
    ASSERT_FALSE(view.model().isRuntimePresent(c.target));
    view.model().selectAgent(c.target);
    idle();
    // The step's new parts are shown on a later turn of the event loop.
    EXPECT_TRUE(core::test::spinUntil([&] { return shows(c.hint); }));
    EXPECT_FALSE(shows(c.otherHint));
    EXPECT_EQ(find("agentAPISelectMissing"), nullptr);
    auto* connect = find<QPushButton>("agentAPIConnectButton");
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect->isEnabled());
    connect->click();
    idle();
    EXPECT_EQ(fake_.calls, QStringList{"choose:" + core::agent_targets::rawValue(c.target)});
  }
}

// A load that publishes and a busy mark that comes and goes keep the flow's controls: a press
// held across them lands on release, and the focused control keeps its focus.
TEST_F(AgentAPIStatusViewTest, APressHeldAcrossALoadLandsAndTheControlsStay) {
  fake_.present = {T::codex, T::claudeCode};
  auto& view = open();
  loaded();
  idle();
  ASSERT_EQ(view.model().selectedAgent(), T::codex);
  // Each load publishes (and syncs the flow) once its statuses are in.
  const auto publishedLoad = [&] {
    int published = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &view.model(), &AgentAPIScreenModel::changed, [&published] { ++published; });
    view.model().startRefresh();
    idle();
    QObject::disconnect(counting);
    return published;
  };
  struct Case {
    const char* name;
    QString button;
    std::function<bool()> landed;
  };
  // In order: the row's button belongs to the agent chosen first.
  const Case cases[] = {
      {"row button", "mcpInstall.codex",
       [&] {
         std::lock_guard lock(fake_.mutex);
         return fake_.calls.contains("mcp:codex");
       }},
      {"agent card", "agentCard.claudeCode",
       [&] { return view.model().selectedAgent() == T::claudeCode; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointer<QAbstractButton> button = find<QAbstractButton>(c.button);
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(button->width() / 2, 8));
    EXPECT_GE(publishedLoad(), 2);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(find<QAbstractButton>(c.button), button.data());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() / 2, 8));
    idle();
    EXPECT_TRUE(c.landed());
  }
  // The shared agents' row of the manual section stays through a load too.
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  ASSERT_TRUE(view.openSection("agent_api.flow.manual"));
  const QPointer<QWidget> sharedRow = find("agentRow.sharedAgents");
  ASSERT_NE(sharedRow, nullptr);
  EXPECT_GE(publishedLoad(), 2);
  EXPECT_EQ(find("agentRow.sharedAgents"), sharedRow.data());

  // The connect button of the agent now chosen keeps its identity and focus while its action is
  // busy and at the load that follows; only its title and enabled state change.
  ASSERT_EQ(view.model().selectedAgent(), T::claudeCode);
  const QPointer<QPushButton> connect = find<QPushButton>("agentAPIConnectButton");
  const QPointer<QWidget> card = find("agentCard.codex");
  const QPointer<QWidget> skillLine = find("agentSkillLine");
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(card, nullptr);
  connect->setFocus();
  ASSERT_TRUE(connect->hasFocus());
  EXPECT_GE(publishedLoad(), 2);
  EXPECT_TRUE(connect && connect->hasFocus());
  fake_.installGate.close();
  view.model().startSkillInstall(T::claudeCode);
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.installGate.waiting() == 1; }));
  QCoreApplication::processEvents();
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(find<QPushButton>("agentAPIConnectButton"), connect.data());
  EXPECT_EQ(key(connect), "agent_api.connect.working");
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_EQ(find("agentCard.codex"), card.data());
  EXPECT_EQ(find("agentSkillLine"), skillLine.data());
  fake_.installGate.open();
  idle();
  // The skill in place changes which buttons the row has (and gives the card a status line):
  // those parts are built anew.
  EXPECT_NE(find("skillRemove.claudeCode"), nullptr);
  EXPECT_NE(find("agentCard.claudeCode")->findChild<QWidget*>("agentCardStatus"), nullptr);
}

TEST_F(AgentAPIStatusViewTest, AMissingLauncherDisablesTheMCPButtonsAndExplains) {
  fake_.present = {T::claudeCode};
  fake_.launcher = false;
  fake_.installedSkill[T::claudeCode] = fake_.bundled;
  auto& view = open();
  loaded();
  auto* install = find<AgentAPIButtonBase>("mcpInstall.claudeCode");
  ASSERT_NE(install, nullptr);
  EXPECT_FALSE(install->isEnabled());
  EXPECT_DOUBLE_EQ(install->drawnOpacity(), 0.45);
  const auto texts = view.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](QLabel* label) {
    return key(label) == "agent_api.flow.manual_needed";
  }));
  EXPECT_EQ(find<QLabel>("agentMCPLine")->text(),
            localizedString("agent_api.connect.mcp_no_launcher"));
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  ASSERT_TRUE(view.openSection("agent_api.flow.manual"));
  auto* mcpPanel = view.openPanel<AgentAPIMCPCommandPanel>();
  ASSERT_NE(mcpPanel, nullptr);
  EXPECT_TRUE(mcpPanel->unavailableNote()->isVisibleTo(mcpPanel));
  EXPECT_NE(find("agentRow.sharedAgents"), nullptr);
}

// Parts the flow took out wait for the event loop to delete them; should the page go first, they go
// with it, and a change of the look after that reaches none of them.
TEST_F(AgentAPIStatusViewTest, PartsTakenOutGoWithThePage) {
  const test::StoredAppearance kept(AppAppearanceMode::light);
  fake_.present = {T::codex, T::claudeCode};
  fake_.installedSkill[T::codex] = fake_.bundled;
  auto& view = open();
  loaded();
  idle();
  QList<QPointer<QLabel>> lines;
  for (QLabel* label : view.findChildren<QLabel*>("agentStatusText")) lines << label;
  ASSERT_FALSE(lines.isEmpty());
  // A second card with a status line changes the step's structure: its old parts are taken out.
  {
    std::lock_guard lock(fake_.mutex);
    fake_.installedSkill[T::claudeCode] = fake_.bundled;
  }
  {
    // The page builds anew below, outside the event loop, which would delete what it takes out.
    const QSignalBlocker quiet(&view.model());
    view.model().startRefresh();
    ASSERT_TRUE(core::test::spinUntil([&] {
      return !view.model().hasRunningActions() &&
             view.model().agentConnectionSummary(T::claudeCode).status !=
                 AgentConnectionStatus::notConfigured;
    }));
  }
  view.rebuildNow();
  const auto takenOut = [&] {
    return std::count_if(lines.begin(), lines.end(), [&](const QPointer<QLabel>& line) {
      return line && !view.isAncestorOf(line);
    });
  };
  ASSERT_GT(takenOut(), 0);
  view_.reset();
  EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const auto& line) { return !line; }));
  core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appAppearanceMode,
                                          rawValue(AppAppearanceMode::dark));
  core::test::drainEvents();
}

// The badge and the card's status line in each status's colour, and at a change of the look they
// take the other appearance's colour in place: the flow is not built anew.
TEST_F(AgentAPIStatusViewTest, TheStatusColoursFollowALookChangeInPlace) {
  const test::StoredAppearance kept(AppAppearanceMode::light);
  const QString address = fixture_.viewModel().state().baseURL.toString();
  struct Case {
    T target;
    bool skill;
    bool mcp;
    QColor light;
    QColor dark;
  };
  for (const Case& c : {
           Case{T::pi, false, false, tones::secondaryText(ColorScheme::light),
                tones::secondaryText(ColorScheme::dark)},
           Case{T::claudeCode, false, true, QColor::fromRgbF(0.56f, 0.32f, 0.04f),
                QColor(255, 159, 10)},
           Case{T::codex, true, true, QColor::fromRgbF(0.08f, 0.42f, 0.24f), QColor(48, 209, 88)},
       }) {
    SCOPED_TRACE(core::agent_targets::rawValue(c.target).toStdString());
    storeAppearance(AppAppearanceMode::light);
    view_.reset();
    fake_.present = {c.target};
    fake_.installedSkill.clear();
    if (c.skill) fake_.installedSkill[c.target] = fake_.bundled;
    fake_.mcp.clear();
    if (c.mcp) fake_.mcp[address][c.target] = core::OndaraMCPInstallStatus::installed;
    open();
    loaded();
    const QPointer<QLabel> badge = find<QLabel>("agentAPIStatusBadge");
    ASSERT_NE(badge, nullptr);
    const QPointer<QWidget> card = find("agentCard." + core::agent_targets::rawValue(c.target));
    ASSERT_NE(card, nullptr);
    const auto line = [&]() -> QLabel* { return card->findChild<QLabel*>("agentStatusText"); };
    // A tool with nothing in place shows no status line on its card.
    EXPECT_EQ(line() != nullptr, c.skill || c.mcp);
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), c.light);
    if (line()) {
      EXPECT_EQ(line()->palette().color(QPalette::WindowText), c.light);
    }
    storeAppearance(AppAppearanceMode::dark);
    ASSERT_NE(badge, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), c.dark);
    if (line()) {
      EXPECT_EQ(line()->palette().color(QPalette::WindowText), c.dark);
    }
  }
}

// The engine pill's dot: green once the engine answers, orange while it starts, else the
// secondary colour, each in the other appearance's colour at a change of the look; the help only
// while the engine is not ready.
TEST_F(AgentAPIStatusViewTest, TheEngineDotFollowsThePhaseAndTheLook) {
  const test::StoredAppearance kept(AppAppearanceMode::light);
  using P = core::SidecarPhase;
  const QList<QColor> green{QColor(52, 199, 89), QColor(48, 209, 88)};
  const QList<QColor> orange{QColor(255, 149, 0), QColor(255, 159, 10)};
  const QList<QColor> secondary{tones::secondaryText(ColorScheme::light),
                                tones::secondaryText(ColorScheme::dark)};
  struct Case {
    P phase;
    QList<QColor> lightThenDark;
    bool help;
  };
  auto& view = open();
  auto* dot = static_cast<ColorDot*>(find("agentAPIEngineDot"));
  ASSERT_NE(dot, nullptr);
  for (const Case& c : {Case{P::running, green, false}, Case{P::connectedExternal, green, false},
                        Case{P::starting, orange, true}, Case{P::stopped, secondary, true},
                        Case{P::unavailable, secondary, true}, Case{P::exited, secondary, true}}) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    storeAppearance(AppAppearanceMode::light);
    auto state = fixture_.viewModel().state();
    state.phase = c.phase;
    fixture_.viewModel().setState(std::move(state));
    EXPECT_EQ(dot->color(), c.lightThenDark[0]);
    EXPECT_EQ(find("agentAPIEngineHelp")->isVisibleTo(&view), c.help);
    storeAppearance(AppAppearanceMode::dark);
    EXPECT_EQ(dot->color(), c.lightThenDark[1]);
  }
}

// The page's copies, from the flow and from one of its panels, replace the clipboard's text and
// show the copied notice.
TEST_F(AgentAPIStatusViewTest, CopiesFromTheFlowAndItsPanelsShowTheCopiedNotice) {
  using Shown = std::pair<QString, OndaraAppNotice::Style>;
  QList<Shown> notices;
  QObject::connect(&shell_, &ShellState::activeNoticeChanged,
                   [&notices](const std::optional<OndaraAppNotice>& notice, const ShellAnimation&) {
                     if (notice) notices.append({notice->message, notice->style});
                   });
  auto& view = open();
  loaded();
  view.model().selectOtherAgent();
  view.rebuildNow();
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  ASSERT_TRUE(view.openSection("agent_api.flow.details"));
  auto* service = view.openPanel<AgentAPILocalServicePanel>();
  ASSERT_NE(service, nullptr);
  auto* address = service->findChild<QLabel*>("agentAPICopyableValue");
  ASSERT_NE(address, nullptr);
  ASSERT_FALSE(address->text().isEmpty());
  const struct {
    const char* button;
    QString copied;
  } cases[] = {
      {"agentAPICopyAgentMessage", view.model().agentMessageText()},
      {"agent_api.action.copy_url", address->text()},
  };
  const Shown copied{localizedString("status.shell.copied"), OndaraAppNotice::Style::success};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    notices.clear();
    auto* button = find<QAbstractButton>(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    // A notice on show gives way first (on the shell's clock).
    for (int step = 0; step < 20 && !notices.contains(copied); ++step)
      fixture_.advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(notices.contains(copied));
  }
}

TEST_F(AgentAPIStatusViewTest, TheOptionalSectionOnlyWithHermes) {
  auto& view = open();
  loaded();
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  EXPECT_FALSE(view.openSection("agent_api.flow.optional"));
  fake_.present = {T::hermesAgent};
  view.model().startRefresh();
  idle();
  EXPECT_EQ(view.model().selectedAgent(), T::hermesAgent);
  EXPECT_TRUE(view.openSection("agent_api.flow.optional"));
}

// The content is built anew while a connect, skill or MCP action runs (as on a language change):
// the action goes on to its end, and the new page shows its busy mark, its result and its notice.
TEST_F(AgentAPIStatusViewTest, APageBuiltAnewDuringAnActionTakesItOverAndItsNoticeFollows) {
  QStringList notices;
  QObject::connect(&shell_, &ShellState::activeNoticeChanged,
                   [&notices](const std::optional<OndaraAppNotice>& notice, const ShellAnimation&) {
                     if (notice) notices << notice->message;
                   });
  struct Case {
    const char* name;
    std::function<void(AgentAPIScreenModel&)> start;
    // The gate that holds the action's first step on its worker.
    test::Gate test::FakeIntegrations::*gate;
    // Whether the connect button shows the action as working.
    bool connectWorking;
    QString notice;
    QStringList calls;
  };
  const QString codex = agentDisplayName(T::codex);
  const Case cases[] = {
      {"connect", [](AgentAPIScreenModel& model) { model.connectAgent(T::codex); },
       &test::FakeIntegrations::installGate, true, configuredNoticeText(T::codex).text(),
       {"skill:codex", "mcp:codex"}},
      {"skill install", [](AgentAPIScreenModel& model) { model.startSkillInstall(T::codex); },
       &test::FakeIntegrations::installGate, true,
       localizedFormat("agent_api.skill.install.success", codex, 9), {"skill:codex"}},
      {"MCP install", [](AgentAPIScreenModel& model) { model.startMCPAction(T::codex, false); },
       &test::FakeIntegrations::mcpInstallGate, false,
       localizedFormat("agent_api.connect.installed", codex), {"mcp:codex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    {
      std::lock_guard lock(fake_.mutex);
      fake_.present = {T::codex};
      fake_.installedSkill.clear();
      fake_.mcp.clear();
      fake_.calls.clear();
    }
    notices.clear();
    open();
    loaded();
    idle();
    test::Gate& gate = fake_.*c.gate;
    gate.close();
    c.start(view_->model());
    ASSERT_TRUE(core::test::spinUntil([&gate] { return gate.waiting() == 1; }));
    // The step's work may end now, but the action takes it up only on a later turn of the event
    // loop: the page is gone by then.
    gate.open();
    view_.reset();
    auto& page = open();
    EXPECT_TRUE(page.model().isConnectionBusy(T::codex));
    page.rebuildNow();
    if (c.connectWorking) {
      EXPECT_EQ(key(find("agentAPIConnectButton")), "agent_api.connect.working");
    }
    ASSERT_TRUE(fixture_.settle([&] { return !page.model().isConnectionBusy(T::codex); }));
    idle();
    // The notice takes the place of the one on show once that one has gone (on the shell's
    // clock).
    for (int step = 0; step < 20 && !notices.contains(c.notice); ++step)
      fixture_.advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(notices.contains(c.notice)) << notices.join(" | ").toStdString();
    std::lock_guard lock(fake_.mutex);
    EXPECT_EQ(fake_.calls, c.calls);
  }
}

// The Hermes install as the window runs it: the system integrations over a home of the test's
// own, one speech and one transcription model on offer.
class AgentAPIHermesInstallTest : public ::testing::Test {
 protected:
  AgentAPIHermesInstallTest() {
    // The quit below reaches every listener; the scripted engine is left running.
    fixture_.defaults().setValue(core::OndaraSettingKeys::stopSidecarOnQuit, false);
    auto state = fixture_.viewModel().state();
    state.baseURL = QUrl(QStringLiteral("http://127.0.0.1:19280/"));
    core::TTSModelOption speech;
    speech.id = QStringLiteral("kokoro");
    speech.task = core::ModelLibraryTask::speech;
    speech.displayName = QStringLiteral("Kokoro");
    speech.status = core::ModelStatus::available;
    speech.languages = {QStringLiteral("en")};
    state.models = {speech};
    state.selectedModelID = speech.id;
    core::TranscriptionModelOption stt;
    stt.id = QStringLiteral("whisper");
    stt.displayName = QStringLiteral("Whisper");
    stt.status = core::ModelStatus::available;
    stt.languages = {QStringLiteral("en")};
    state.transcriptionModels = {stt};
    state.selectedTranscriptionModelID = stt.id;
    fixture_.viewModel().setState(std::move(state));

    SystemAgentIntegrationsOptions options;
    options.homeDirectory = home_.path();
    const core::Environment environment = home_.environment();
    options.environment = [environment] { return environment; };
    options.hermesInstallerScript = home_.file("installer/install-hermes-provider.sh");
    options.defaults = &fixture_.defaults();
    integrations_ = makeSystemAgentIntegrations(std::move(options));
  }
  ~AgentAPIHermesInstallTest() override {
    // A script left running (a failed case) would hold the view's worker for good.
    if (scriptGroup_ > 0) ::kill(-scriptGroup_, SIGKILL);
    view_.reset();
  }

  AgentAPIStatusView& open() {
    AgentAPIStatusViewInputs inputs;
    inputs.integrations = integrations_.get();
    view_ = std::make_unique<AgentAPIStatusView>(fixture_.viewModel(), shell_, std::move(inputs));
    return *view_;
  }

  // A script that hands over its pid through a pipe, then runs `rest`; returns once it runs.
  pid_t startWaitingInstall(AgentAPIStatusView& view, const QString& rest = "sleep 600\n") {
    const QString fifo = home_.file("pid.fifo");
    EXPECT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    home_.write("installer/install-hermes-provider.sh",
                ("echo $$ > '" + fifo + "'\n" + rest).toUtf8());
    view.hermes().openSheet();
    view.hermes().install();
    EXPECT_TRUE(view.hermes().isInstalling());
    pid_t pid = -1;
    std::ifstream(fifo.toStdString()) >> pid;
    scriptGroup_ = pid;
    return pid;
  }

  test::UiFixture fixture_;
  ShellState shell_{fixture_.defaults(), fixture_.clock()};
  core::test::AgentHome home_;
  std::unique_ptr<AgentIntegrations> integrations_;
  std::unique_ptr<AgentAPIStatusView> view_;
  pid_t scriptGroup_ = -1;
};

// Quitting while the script runs neither waits for it nor ends it: the script, let go after the
// quit, writes a line and runs to its end; with no outcome taken up nothing is remembered.
TEST_F(AgentAPIHermesInstallTest, QuittingDuringAnInstallLeavesTheScriptToItsEnd) {
  const QString release = home_.file("release");
  const QString finished = home_.file("finished");
  auto& view = open();
  const pid_t pid = startWaitingInstall(view, "while [ ! -e '" + release +
                                                  "' ]; do sleep 0.05; done\necho installing\n"
                                                  "touch '" +
                                                  finished + "'\n");
  ASSERT_GT(pid, 0);
  // The application's quit: its event loop ends and it says it is about to quit.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_FALSE(QFileInfo::exists(finished));
  EXPECT_FALSE(view.hermes().isInstalling());
  home_.write("release", "");
  EXPECT_TRUE(fixture_.settle([&] { return QFileInfo::exists(finished); }));
  scriptGroup_ = -1;
  fixture_.spin();
  EXPECT_FALSE(fixture_.defaults()
                   .value(QStringLiteral("agentAPI.hermesProvider.lastTTSModelID"))
                   .isValid());
}

TEST_F(AgentAPIHermesInstallTest, APageBuiltAnewDuringAnInstallTakesItOverAndItsResultFollows) {
  QStringList notices;
  QObject::connect(&shell_, &ShellState::activeNoticeChanged,
                   [&notices](const std::optional<OndaraAppNotice>& notice, const ShellAnimation&) {
                     if (notice) notices << notice->message;
                   });
  // The script waits until the test lets it finish.
  const QString release = home_.file("release");
  ASSERT_GT(startWaitingInstall(open(), "while [ ! -e '" + release +
                                            "' ]; do sleep 0.05; done\necho installed\n"),
            0);
  // The content is built anew (as on a language change): the old page goes, a new one comes.
  view_.reset();
  auto& page = open();
  EXPECT_TRUE(page.hermes().isInstalling());
  // A second install while the first runs starts nothing.
  page.hermes().openSheet();
  EXPECT_FALSE(page.hermes().isShowingSheet());
  home_.write("release", "");
  ASSERT_TRUE(fixture_.settle([&] { return !page.hermes().isInstalling(); }));
  scriptGroup_ = -1;
  // The notice takes the place of the one on show once that one has gone (on the shell's clock).
  const QString success = localizedString(QStringLiteral("agent_api.plugin.notice.success"));
  for (int step = 0; step < 20 && !notices.contains(success); ++step)
    fixture_.advance(std::chrono::milliseconds(250));
  EXPECT_TRUE(notices.contains(success)) << notices.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(fixture_.defaults().value(QStringLiteral("agentAPI.hermesProvider.lastTTSModelID")),
            QVariant(QStringLiteral("kokoro")));
}

}  // namespace
}  // namespace ondara::app
