// The Agent API workspace over the real engine in a temporary home holding a stand-in Codex
// program on PATH and a Claude Code folder: Codex is chosen by default, Connect installs the
// skill and the MCP entry, the second refresh shows the agent connected with the success
// notice, a skill install reports the engine's capabilities, and with the engine stopped the
// install warns that no engine answered. Takes the agent_api.png picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "app/agent_api_status_view/capability_panels.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/agent/agent_skill_installer.hpp"
#include "support/agent_home.hpp"
#include "support/engine_view_model_test.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;
using T = AgentTarget;

class AgentAPIEngineTest : public test::EngineViewModelTest {
 protected:
  AgentAPIEngineTest() {
    agents_.writeCommand("codex", core::test::fakeCodexScript());
    agents_.writeCommand("ondara-mcp", "#!/bin/sh\nexit 0\n");
    agents_.write(".claude/settings.json", "{}\n");
    SystemAgentIntegrationsOptions options;
    options.homeDirectory = agents_.path();
    const core::Environment environment_ =
        agents_.with("FAKE_CODEX_LOG", agents_.file("codex.log"));
    options.environment = [environment_] { return environment_; };
    options.channel = core::AppDistributionChannel::website;
    options.launcherURL = QUrl::fromLocalFile(agents_.file("bin/ondara-mcp"));
    options.defaults = &defaults_;
    integrations_ = makeSystemAgentIntegrations(std::move(options));
  }
  ~AgentAPIEngineTest() override { view_.reset(); }

  AgentAPIStatusView& open() {
    QObject::connect(&shell_, &ShellState::activeNoticeChanged,
                     [this](const std::optional<OndaraAppNotice>& notice, const ShellAnimation&) {
                       if (notice) notices_ << notice->message;
                     });
    AgentAPIStatusViewInputs inputs;
    inputs.integrations = integrations_.get();
    view_ = std::make_unique<AgentAPIStatusView>(*vm_, shell_, std::move(inputs));
    // The window's look, as the main window gives it and follows its changes.
    const auto look = [view = view_.get()] {
      applyLook(*view, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    };
    look();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, view_.get(), look);
    view_->resize(1100, 1400);
    view_->show();
    view_->setActive(true);
    return *view_;
  }

  void settle() {
    until([this] { return !view_->model().hasRunningActions(); });
    // Lets a notice replacing a visible one begin (on the next turn) and finish its exit.
    QCoreApplication::processEvents();
    clock_.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    view_->rebuildNow();
    QCoreApplication::processEvents();
  }
  QString noticeText() const { return notices_.isEmpty() ? QString() : notices_.last(); }
  QStringList notices_;

  ShellState shell_{defaults_, clock_};
  core::test::AgentHome agents_;
  std::unique_ptr<AgentIntegrations> integrations_;
  std::unique_ptr<AgentAPIStatusView> view_;
};

// Every button on screen shows its whole title and draws a bundled symbol.
void expectWholeTitlesAndBundledSymbols(const QWidget& view) {
  for (const AgentAPIButtonBase* button : view.findChildren<AgentAPIButtonBase*>()) {
    if (!button->isVisibleTo(&view)) continue;
    SCOPED_TRACE(button->titleKey().toStdString());
    EXPECT_GE(button->width(), button->sizeHint().width());
    EXPECT_EQ(button->shownTitle(), localizedString(button->titleKey()));
    if (button->icon()) {
      EXPECT_TRUE(hasBundledSymbol(*button->icon())) << button->icon()->toStdString();
    }
  }
}

TEST_F(AgentAPIEngineTest, ConnectingCodexInstallsTheSkillAndTheMCPEntry) {
  ASSERT_TRUE(start());
  auto& view = open();
  auto& model = view.model();
  until([&] { return model.isStatusLoaded(); });
  EXPECT_EQ(model.selectedAgent(), T::codex);
  EXPECT_EQ(model.visibleAgentTargets(), (QList<T>{T::codex, T::claudeCode}));
  EXPECT_TRUE(model.isMCPLauncherAvailable());
  EXPECT_EQ(model.agentConnectionSummary(T::codex).status, AgentConnectionStatus::notConfigured);

  view.rebuildNow();
  auto* connect = view.findChild<QPushButton*>("agentAPIConnectButton");
  ASSERT_NE(connect, nullptr);
  ASSERT_TRUE(connect->isEnabled());
  EXPECT_EQ(connect->property("textKey").toString(), "agent_api.flow.connect");
  connect->click();
  settle();

  // The skill is in Codex's skills folder and the entry went in through the Codex program.
  EXPECT_TRUE(QFileInfo::exists(agents_.file(".codex/skills/ondara/SKILL.md")))
      << qPrintable(notices_.join("\n"))
      << qPrintable(model.connectionProblem(T::codex).value_or(""));
  const QString runs = QString::fromUtf8(agents_.read("codex.log"));
  EXPECT_TRUE(runs.contains("mcp add ondara")) << qPrintable(runs);
  EXPECT_TRUE(runs.contains("ONDARA_BASE_URL=" + vm_->state().baseURL.toString()));
  EXPECT_EQ(model.mcpStatus(T::codex), core::OndaraMCPInstallStatus::installed);
  EXPECT_EQ(model.agentConnectionSummary(T::codex).status, AgentConnectionStatus::configured);
  EXPECT_EQ(noticeText(), configuredNoticeText(T::codex).text());
  EXPECT_FALSE(model.connectionProblem(T::codex));
  auto* badge = view.findChild<QLabel*>("agentAPIStatusBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), localizedString("agent_api.flow.configured"));
  EXPECT_NE(view.findChild<QLabel*>("agentAPIConfiguredNotice"), nullptr);
  EXPECT_EQ(view.findChild<QPushButton*>("agentAPIConnectButton"), nullptr);
  // A connection in order offers the test message as the step's prominent button.
  auto* copyTest = view.findChild<QAbstractButton*>("agentAPICopyTestMessage");
  ASSERT_NE(copyTest, nullptr);
  EXPECT_EQ(qobject_cast<AgentAPICompactButton*>(copyTest), nullptr);
  EXPECT_EQ(copyTest->property("textKey").toString(), "agent_api.action.copy_test_message");
  EXPECT_TRUE(copyTest->isEnabled());
  QCoreApplication::processEvents();
  expectWholeTitlesAndBundledSymbols(view);
  test::keepPicture(view, QStringLiteral("agent_api.png"));
}

TEST_F(AgentAPIEngineTest, ASkillInstallReportsTheEnginesCapabilitiesOrThatNoEngineAnswered) {
  ASSERT_TRUE(start());
  auto& view = open();
  auto& model = view.model();
  until([&] { return model.isStatusLoaded(); });
  model.startSkillInstall(T::claudeCode);
  settle();
  EXPECT_EQ(noticeText(), localizedFormat("agent_api.skill.install.success", "Claude Code", 9));
  EXPECT_TRUE(model.skillStatus(T::claudeCode).installedVersion.has_value());

  runTask(vm_->stopSidecar(true));
  until([&] { return vm_->state().phase == core::SidecarPhase::stopped; });
  model.startSkillInstall(T::claudeCode);
  settle();
  EXPECT_EQ(noticeText(),
            localizedFormat("agent_api.skill.install.success_no_engine", "Claude Code"));
  EXPECT_FALSE(model.isConnectionBusy(T::claudeCode));
}

TEST_F(AgentAPIEngineTest, TheDeveloperSectionShowsTheCapabilityCards) {
  ASSERT_TRUE(start());
  auto& view = open();
  until([&] { return view.model().isStatusLoaded(); });
  view.rebuildNow();
  // Without Hermes the optional section is not offered.
  ASSERT_TRUE(view.openSection("agent_api.flow.additional"));
  EXPECT_FALSE(view.openSection("agent_api.flow.optional"));
  ASSERT_TRUE(view.openSection("agent_api.flow.developer"));
  auto* capabilities = view.openPanel<AgentAPICapabilitiesPanel>();
  ASSERT_NE(capabilities, nullptr);
  until([&] { return !vm_->state().agentCapabilityManifest.isEmpty(); });
  QCoreApplication::processEvents();
  const auto cards = capabilities->findChildren<QWidget*>();
  EXPECT_TRUE(std::any_of(cards.begin(), cards.end(),
                          [](QWidget* w) { return w->property("capabilityID").isValid(); }));
  view.findChild<QScrollArea*>()->ensureWidgetVisible(capabilities);
  QCoreApplication::processEvents();
  expectWholeTitlesAndBundledSymbols(view);
  // Titles keep the window's strong tone inside the style-sheet chips and cards.
  QList<QLabel*> titles = capabilities->findChildren<QLabel*>("agent_api.chip.title");
  titles << capabilities->findChildren<QLabel*>("agent_api.capability.title");
  EXPECT_FALSE(titles.isEmpty());
  for (QLabel* title : titles)
    EXPECT_EQ(title->palette().color(QPalette::WindowText),
              tones::strongText(AppearanceContext::shared().scheme()))
        << title->text().toStdString();
  test::keepPicture(view, QStringLiteral("agent_api_developer.png"));
}

}  // namespace
}  // namespace ondara::app
