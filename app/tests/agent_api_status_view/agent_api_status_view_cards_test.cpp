// The Agent API page over fake agent tools: a failed connect's problem lines under the connect
// step until the next connect starts, and the manual-installation card with its reveal, copy-path
// and copy-message buttons, with and without a skill folder among the application's files.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "app/agent_api_status_view/agent_connection_rules.hpp"
#include "core/agent/agent_skill_installer.hpp"
#include "core/agent/mcp_installer_error.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/fake_agent_integrations.hpp"
#include "support/qt_print.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using Target = AgentTarget;
using Shown = std::pair<QString, OndaraAppNotice::Style>;

class AgentAPIPageCardsTest : public ::testing::Test {
 protected:
  AgentAPIPageCardsTest() {
    QObject::connect(&shell_, &ShellState::activeNoticeChanged,
                     [this](const std::optional<OndaraAppNotice>& notice, const ShellAnimation&) {
                       if (notice) notices_.append({notice->message, notice->style});
                     });
  }
  ~AgentAPIPageCardsTest() override { fake_.installGate.open(); }

  AgentAPIStatusView& open() {
    AgentAPIStatusViewInputs inputs;
    inputs.integrations = &fake_;
    view_ = std::make_unique<AgentAPIStatusView>(fixture_.viewModel(), shell_, std::move(inputs));
    applyLook(*view_, AppearanceContext::shared().theme(),
              AppearanceContext::shared().appearanceMode());
    view_->resize(1000, 1200);
    view_->show();
    view_->setActive(true);
    return *view_;
  }
  void idle() {
    ASSERT_TRUE(core::test::spinUntil([this] {
      return view_->model().isStatusLoaded() && !view_->model().hasRunningActions();
    }));
    view_->rebuildNow();
  }
  template <typename W = QWidget>
  W* find(const QString& name) const {
    return view_->findChild<W*>(name);
  }
  // Whether `shown` has come up, once the notice before it has given way (on the shell's clock).
  bool noticeShown(const Shown& shown) {
    for (int step = 0; step < 20 && !notices_.contains(shown); ++step)
      fixture_.advance(std::chrono::milliseconds(250));
    return notices_.contains(shown);
  }

  test::UiFixture fixture_;
  ShellState shell_{fixture_.defaults(), fixture_.clock()};
  test::FakeIntegrations fake_;
  QList<Shown> notices_;
  std::unique_ptr<AgentAPIStatusView> view_;
};

// Both parts of a connect fail: the step shows one line per part, in the order they ran, below
// the connect button; the next connect takes the lines away as it starts.
TEST_F(AgentAPIPageCardsTest, AFailedConnectShowsItsProblemsUnderTheStepUntilTheNextConnect) {
  fake_.present = {Target::codex};
  fake_.skillInstallFailure = [](Target target) {
    throw core::OndaraAgentSkillInstallerError(
        core::OndaraAgentSkillInstallerError::Code::fileOperationFailed,
        QStringLiteral("disk full"), target);
  };
  fake_.mcpInstallFailure = [](Target) {
    throw core::OndaraMCPInstallerError(core::OndaraMCPInstallerError::Code::configurationInvalid);
  };
  auto& view = open();
  idle();
  ASSERT_EQ(view.model().selectedAgent(), Target::codex);
  find<QAbstractButton>("agentAPIConnectButton")->click();
  idle();
  const QString expected =
      localizedFormat("agent_api.flow.component_problem",
                      componentLabel(AgentConnectionComponent::skill),
                      localizedFormat("agent_api.skill.error.install", "disk full")) +
      '\n' +
      localizedFormat(
          "agent_api.flow.component_problem", componentLabel(AgentConnectionComponent::mcp),
          mcpInstallErrorText(core::OndaraMCPInstallerError::Code::configurationInvalid,
                              agentDisplayName(Target::codex))
              .text());
  auto* step = find("agentAPIConnectStep");
  ASSERT_NE(step, nullptr);
  const QPointer<QLabel> problem = step->findChild<QLabel*>("agentAPIConnectionProblem");
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->text(), expected);
  EXPECT_TRUE(core::test::spinUntil([&] { return problem->isVisible(); }));
  auto* connect = find<QAbstractButton>("agentAPIConnectButton");
  ASSERT_NE(connect, nullptr);
  EXPECT_GT(problem->mapTo(step, QPoint()).y(), connect->mapTo(step, QPoint()).y());
  EXPECT_TRUE(noticeShown({expected, OndaraAppNotice::Style::error}));
  test::keepPicture(view, QStringLiteral("agent_api_flow_connect_problem.png"));

  {
    std::lock_guard lock(fake_.mutex);
    fake_.skillInstallFailure = nullptr;
    fake_.mcpInstallFailure = nullptr;
  }
  fake_.installGate.close();
  connect->click();
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.installGate.waiting() == 1; }));
  view.rebuildNow();
  const auto shownProblems = [&] {
    int shown = 0;
    for (QLabel* label : view.findChildren<QLabel*>("agentAPIConnectionProblem"))
      if (label->isVisibleTo(&view) && !label->text().isEmpty()) ++shown;
    return shown;
  };
  EXPECT_EQ(shownProblems(), 0);
  fake_.installGate.open();
  idle();
  EXPECT_EQ(shownProblems(), 0);
}

// The manual section's card: the reveal button selects the skill folder in the file manager, the
// copy buttons put its path and the message for an agent on the clipboard; without the folder the
// reveal says it is not found and the copies carry that text in place of the path.
TEST_F(AgentAPIPageCardsTest, TheManualCardsButtonsRevealAndCopyTheSkillFolder) {
  QTemporaryDir bundle;
  ASSERT_TRUE(bundle.isValid());
  const QString folder = bundle.filePath(QStringLiteral("AgentSkills/ondara"));
  ASSERT_TRUE(QDir().mkpath(folder));
  auto& view = open();
  idle();
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  ASSERT_TRUE(view.openSection("agent_api.flow.manual"));
  auto* card = find("agentAPIManualSkillCard");
  ASSERT_NE(card, nullptr);
  view.findChild<QScrollArea*>()->ensureWidgetVisible(card);
  EXPECT_TRUE(core::test::spinUntil([&] { return card->isVisible(); }));
  test::keepPicture(view, QStringLiteral("agent_api_manual_section.png"));

  const QString base = fixture_.viewModel().state().baseURL.toString();
  const QString trimmedBase = base.endsWith('/') ? base.chopped(1) : base;
  const QString notFound = localizedString("agent_api.skill.error.not_found");
  const Shown copied{localizedString("status.shell.copied"), OndaraAppNotice::Style::success};
  const Shown missing{notFound, OndaraAppNotice::Style::error};
  struct Case {
    const char* name;
    std::optional<QString> skillFolder;
    const char* button;
    // The clipboard after the press ("before" when it is left alone).
    QString clipboard;
    QStringList revealed;
    Shown notice;
  };
  const Case cases[] = {
      {"reveal", folder, "agentAPIRevealSkill", "before", {folder}, {}},
      {"reveal, no folder", std::nullopt, "agentAPIRevealSkill", "before", {}, missing},
      {"copy path", folder, "agentAPICopySkillPath", folder, {}, copied},
      {"copy path, no folder", std::nullopt, "agentAPICopySkillPath", notFound, {}, copied},
      {"copy message", folder, "agentAPIManualCopyAgentMessage",
       localizedFormat("agent_api.skill.prompt.agent", folder, trimmedBase), {}, copied},
      {"copy message, no folder", std::nullopt, "agentAPIManualCopyAgentMessage",
       localizedFormat("agent_api.skill.prompt.agent", notFound, trimmedBase), {}, copied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.skillFolder = c.skillFolder;
    fake_.revealedFiles.clear();
    notices_.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* button = card->findChild<QAbstractButton*>(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(&view));
    button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
    EXPECT_EQ(fake_.revealedFiles, c.revealed);
    if (!c.notice.first.isEmpty()) {
      EXPECT_TRUE(noticeShown(c.notice));
    } else {
      fixture_.advance(std::chrono::seconds(5));
      EXPECT_TRUE(notices_.isEmpty());
    }
  }
}

}  // namespace
}  // namespace ondara::app
