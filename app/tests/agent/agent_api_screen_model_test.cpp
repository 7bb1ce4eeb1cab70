// The Agent API screen model over fake integrations: loads and their publication rules
// (cancelled activations, overlapping runs, remembered folder grants), the default selection, the
// connect, skill and MCP actions with their notices and problem texts, busy marks on every way
// out, the copies, and a model that goes while an install step runs.
#include "app/agent_api_status_view/agent_api_screen_model.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/fake_agent_integrations.hpp"
#include "support/run_task.hpp"

namespace ondara::app {
namespace {

using core::OndaraMCPInstallStatus;
using core::test::runTask;
using M = OndaraMCPInstallStatus;
using Style = OndaraAppNotice::Style;
using T = AgentTarget;
using test::FakeIntegrations;
using test::Gate;
namespace targets = core::agent_targets;

struct Notice {
  QString text;
  Style style;
  double seconds;
  bool operator==(const Notice&) const = default;
};

void PrintTo(const Notice& n, std::ostream* os) {
  *os << n.text.toStdString() << " / " << int(n.style) << " / " << n.seconds;
}

class AgentAPIScreenModelTest : public ::testing::Test {
 protected:
  AgentAPIScreenModelTest() { rebuild(); }

  void rebuild() {
    AgentAPIScreenModel::Inputs inputs;
    inputs.baseURL = [this] { return baseURL_; };
    inputs.speechDefaults = [] { return core::SpeechDefaultsResponse{}; };
    inputs.showNotice = [this](const QString& text, Style style, double seconds) {
      notices_.append({text, style, seconds});
    };
    inputs.writeClipboard = [this](const QString& text) { clipboard_ = text; };
    model_ = std::make_unique<AgentAPIScreenModel>(fake_, std::move(inputs));
    QObject::connect(model_.get(), &AgentAPIScreenModel::changed, [this] {
      for (T target : targets::allCases()) {
        const bool busy = model_->isConnectionBusy(target);
        auto& history = busyHistory_[target];
        if (history.isEmpty() || history.last() != busy) history.append(busy);
      }
    });
  }

  void load() { runTask(model_->refreshAgentResources()); }
  void settle() {
    ASSERT_TRUE(core::test::spinUntil([this] { return !model_->hasRunningActions(); }));
  }
  // The target was marked busy once and cleared once.
  void expectBusyOnceThenFree(T target) {
    EXPECT_EQ(busyHistory_.value(target),
              (QList<bool>{false, true, false}).mid(busyHistory_.value(target).value(0) ? 1 : 0));
    EXPECT_FALSE(model_->isConnectionBusy(target));
  }

  QString base() const { return baseURL_.toString(); }

  FakeIntegrations fake_;
  QUrl baseURL_{QStringLiteral("http://127.0.0.1:8765")};
  QList<Notice> notices_;
  QString clipboard_;
  QMap<T, QList<bool>> busyHistory_;
  std::unique_ptr<AgentAPIScreenModel> model_;
};

TEST_F(AgentAPIScreenModelTest, LoadsPublishEveryTargetAndSelectCodexFirst) {
  fake_.present = {T::claudeCode, T::codex};
  fake_.installedSkill[T::claudeCode] = "0.9.0";
  fake_.mcp[base()][T::codex] = M::installed;
  EXPECT_FALSE(model_->isStatusLoaded());
  load();
  EXPECT_TRUE(model_->isStatusLoaded());
  EXPECT_EQ(model_->selectedAgent(), T::codex);
  EXPECT_EQ(model_->visibleAgentTargets(), (QList<T>{T::codex, T::claudeCode}));
  EXPECT_EQ(model_->agentSkillRuntimePresence().size(), targets::allCases().size());
  EXPECT_EQ(model_->agentSkillStatuses().size(), targets::allCases().size());
  EXPECT_EQ(model_->skillStatus(T::claudeCode).installedVersion, "0.9.0");
  // An entry for every MCP-capable target, none for pi and the shared folder.
  EXPECT_EQ(model_->mcpStatuses().size(), 6);
  EXPECT_FALSE(model_->mcpStatuses().contains("pi"));
  EXPECT_FALSE(model_->mcpStatuses().contains("sharedAgents"));
  EXPECT_EQ(model_->mcpStatus(T::codex), M::installed);
  EXPECT_TRUE(model_->directorySelectionTargets().isEmpty());
  EXPECT_FALSE(model_->needsDirectorySelection(T::cursor));
}

TEST_F(AgentAPIScreenModelTest, AChoiceMadeIsNeverReplacedByALoad) {
  fake_.present = {T::cursor};
  model_->selectAgent(T::pi);
  load();
  EXPECT_EQ(model_->selectedAgent(), T::pi);
  model_->selectOtherAgent();
  fake_.present = {T::codex};
  load();
  EXPECT_EQ(model_->selectedAgent(), std::nullopt);
  EXPECT_TRUE(model_->isOtherAgentSelected());
}

TEST_F(AgentAPIScreenModelTest, ACancelledActivationPublishesItsMCPStatusesOnly) {
  fake_.present = {T::codex};
  fake_.mcp[base()][T::codex] = M::needsUpdate;
  fake_.resourcesGate.close();
  model_->setActive(true);
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.resourcesGate.waiting() == 1; }));
  model_->setActive(false);
  fake_.resourcesGate.open();
  ASSERT_TRUE(core::test::spinUntil([this] { return model_->hasLoadedMCPStatuses(); }));
  EXPECT_FALSE(model_->hasLoadedAgentResources());
  EXPECT_TRUE(model_->agentSkillRuntimePresence().isEmpty());
  EXPECT_EQ(model_->mcpStatus(T::codex), M::needsUpdate);
  EXPECT_EQ(model_->selectedAgent(), std::nullopt);
  // Coming back loads everything.
  model_->setActive(true);
  ASSERT_TRUE(core::test::spinUntil([this] { return model_->hasLoadedAgentResources(); }));
  EXPECT_EQ(model_->selectedAgent(), T::codex);
}

TEST_F(AgentAPIScreenModelTest, AnOlderBaseURLRunFinishingLastLoses) {
  const QString oldBase = base();
  const QString newBase = QStringLiteral("http://127.0.0.1:9999");
  fake_.mcp[oldBase][T::codex] = M::installed;
  fake_.mcp[newBase][T::codex] = M::needsUpdate;
  Gate oldGate;
  oldGate.close();
  fake_.mcpGates[oldBase] = &oldGate;
  auto older = model_->loadMCPStatuses();
  ASSERT_TRUE(core::test::spinUntil([&] { return oldGate.waiting() == 1; }));
  baseURL_ = QUrl(newBase);
  runTask(model_->loadMCPStatuses());
  EXPECT_EQ(model_->mcpStatus(T::codex), M::needsUpdate);
  oldGate.open();
  runTask(std::move(older));
  EXPECT_EQ(model_->mcpStatus(T::codex), M::needsUpdate);
  fake_.mcpGates.clear();
}

// A load that a newer one overtook, on the same address, still publishes when it ends first: a
// connect awaiting it reports what it installed, not the statuses from before.
TEST_F(AgentAPIScreenModelTest, AnOvertakenRunThatEndsFirstStillPublishes) {
  fake_.present = {T::codex};
  load();
  fake_.installGate.close();
  model_->connectAgent(T::codex);
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.installGate.waiting() == 1; }));
  // The connect's closing status read waits at the first gate, a newer read at the second; the
  // rest of each run's reads pass.
  Gate first;
  Gate second;
  first.close();
  second.close();
  const auto holdAt = [this](Gate* gate) {
    std::lock_guard lock(fake_.mutex);
    fake_.mcpGates[base()] = gate;
  };
  holdAt(&first);
  fake_.installGate.open();
  ASSERT_TRUE(core::test::spinUntil([&] { return first.waiting() == 1; }));
  holdAt(&second);
  auto newer = model_->loadMCPStatuses();
  ASSERT_TRUE(core::test::spinUntil([&] { return second.waiting() == 1; }));
  holdAt(nullptr);
  first.open();
  ASSERT_TRUE(core::test::spinUntil([this] { return !model_->isConnectionBusy(T::codex); }));
  EXPECT_EQ(model_->mcpStatus(T::codex), M::installed);
  ASSERT_FALSE(notices_.isEmpty());
  EXPECT_EQ(notices_.last(), (Notice{configuredNoticeText(T::codex).text(), Style::success, 3.0}));
  second.open();
  runTask(std::move(newer));
  EXPECT_EQ(model_->mcpStatus(T::codex), M::installed);
  settle();
}

TEST_F(AgentAPIScreenModelTest, ABaseURLChangeLoadsOnlyWhileActive) {
  fake_.mcp["http://127.0.0.1:1111"][T::codex] = M::conflict;
  model_->noteBaseURL(baseURL_);
  baseURL_ = QUrl("http://127.0.0.1:1111");
  model_->noteBaseURL(baseURL_);
  EXPECT_FALSE(model_->hasRunningActions());
  EXPECT_FALSE(model_->hasLoadedMCPStatuses());
  model_->setActive(true);
  ASSERT_TRUE(core::test::spinUntil([this] { return model_->isStatusLoaded(); }));
  fake_.mcp["http://127.0.0.1:2222"][T::codex] = M::installed;
  baseURL_ = QUrl("http://127.0.0.1:2222");
  model_->noteBaseURL(baseURL_);
  ASSERT_TRUE(
      core::test::spinUntil([this] { return model_->mcpStatus(T::codex) == M::installed; }));
}

TEST_F(AgentAPIScreenModelTest, ConnectInstallsWhatIsMissingAndReportsEachOutcome) {
  using SE = core::OndaraAgentSkillInstallerError;
  const auto skillFails = [](T) { throw SE(SE::Code::fileOperationFailed, "denied"); };
  const auto mcpFails = [](T) {
    throw core::OndaraMCPInstallerError(core::OndaraMCPInstallerError::Code::nameConflict);
  };
  const QString skillLine =
      localizedFormat("agent_api.flow.component_problem", "Skill",
                      localizedFormat("agent_api.skill.error.install", "denied"));
  const QString mcpLine =
      localizedFormat("agent_api.flow.component_problem", "MCP",
                      localizedFormat("agent_api.connect.failed_conflict", "Codex"));
  const QString runtimeLine =
      [](const char* label) {
        return localizedFormat(
            "agent_api.flow.component_problem", label,
            localizedFormat("agent_api.skill.install.runtime_not_found", "Codex"));
      }("Skill") +
      "\n" +
      localizedFormat("agent_api.flow.component_problem", "MCP",
                      localizedFormat("agent_api.skill.install.runtime_not_found", "Codex"));
  const struct {
    const char* name;
    std::function<void(FakeIntegrations&)> setUp;
    QStringList calls;
    std::optional<Notice> notice;
    std::optional<QString> problem;
  } cases[] = {
      {"both installed",
       {},
       {"skill:codex", "mcp:codex"},
       Notice{configuredNoticeText(T::codex).text(), Style::success, 3.0},
       std::nullopt},
      {"both fail",
       [&](FakeIntegrations& f) {
         f.skillInstallFailure = skillFails;
         f.mcpInstallFailure = mcpFails;
       },
       {"skill:codex", "mcp:codex"},
       Notice{skillLine + "\n" + mcpLine, Style::error, 6.0},
       skillLine + "\n" + mcpLine},
      {"the skill fails, the MCP entry is set up",
       [&](FakeIntegrations& f) { f.skillInstallFailure = skillFails; },
       {"skill:codex", "mcp:codex"},
       Notice{skillLine, Style::warning, 6.0},
       skillLine},
      {"nothing to do",
       [](FakeIntegrations& f) {
         f.installedSkill[T::codex] = f.bundled;
         f.mcp["http://127.0.0.1:8765"][T::codex] = M::installed;
       },
       {},
       std::nullopt,
       std::nullopt},
      {"no launcher: the skill alone, then a partial notice",
       [](FakeIntegrations& f) { f.launcher = false; },
       {"skill:codex"},
       Notice{localizedFormat("agent_api.flow.partial_notice", "Codex"), Style::warning, 6.0},
       std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    fake_.present = {T::codex};
    fake_.installedSkill.clear();
    fake_.mcp.clear();
    fake_.launcher = true;
    fake_.skillInstallFailure = nullptr;
    fake_.mcpInstallFailure = nullptr;
    fake_.calls.clear();
    notices_.clear();
    busyHistory_.clear();
    if (row.setUp) row.setUp(fake_);
    rebuild();
    load();
    model_->connectAgent(T::codex);
    settle();
    EXPECT_EQ(fake_.calls, row.calls);
    EXPECT_EQ(notices_.isEmpty() ? std::nullopt : std::optional<Notice>(notices_.last()),
              row.notice);
    EXPECT_EQ(notices_.size(), row.notice ? 1 : 0);
    EXPECT_EQ(model_->connectionProblem(T::codex), row.problem);
    expectBusyOnceThenFree(T::codex);
  }
  // The runtime gone since the last load: each component fails with its own line.
  fake_.present = {T::codex};
  fake_.launcher = true;
  fake_.installedSkill.clear();
  fake_.mcp.clear();
  fake_.skillInstallFailure = nullptr;
  fake_.mcpInstallFailure = nullptr;
  rebuild();
  load();
  {
    std::lock_guard lock(fake_.mutex);
    fake_.present.clear();
  }
  notices_.clear();
  model_->connectAgent(T::codex);
  settle();
  // Each component fails with the runtime text, the MCP line included.
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_EQ(notices_.last(), (Notice{runtimeLine, Style::error, 6.0}));
  EXPECT_EQ(model_->connectionProblem(T::codex), runtimeLine);
}

TEST_F(AgentAPIScreenModelTest, ASecondClickOnABusyTargetIsIgnored) {
  fake_.present = {T::codex};
  load();
  fake_.installGate.close();
  model_->connectAgent(T::codex);
  ASSERT_TRUE(core::test::spinUntil([this] { return fake_.installGate.waiting() == 1; }));
  model_->connectAgent(T::codex);
  model_->startSkillInstall(T::codex);
  model_->startSkillRemoval(T::codex);
  model_->startMCPAction(T::codex, false);
  EXPECT_TRUE(model_->connectionBusyTargets().contains("codex"));
  EXPECT_TRUE(model_->mcpBusyTargets().isEmpty());
  fake_.installGate.open();
  settle();
  EXPECT_EQ(fake_.calls, (QStringList{"skill:codex", "mcp:codex"}));
  expectBusyOnceThenFree(T::codex);
}

TEST_F(AgentAPIScreenModelTest, ConnectIsRefusedForAnAbsentTool) {
  load();
  model_->connectAgent(T::codex);
  EXPECT_FALSE(model_->isConnectionBusy(T::codex));
  EXPECT_FALSE(model_->hasRunningActions());
}

TEST_F(AgentAPIScreenModelTest, FolderGrantsInAStoreBuild) {
  fake_.distribution = core::AppDistributionChannel::macAppStore;
  fake_.present = {T::cursor, T::hermesAgent};
  load();
  // Without grants: no status entries, the folder still to be granted, MCP unavailable.
  EXPECT_EQ(model_->directorySelectionTargets(), (QSet<QString>{"cursor", "hermesAgent"}));
  EXPECT_FALSE(model_->agentSkillStatuses().contains("cursor"));
  EXPECT_TRUE(model_->isRuntimePresent(T::cursor));
  EXPECT_TRUE(model_->needsDirectorySelection(T::cursor));
  EXPECT_EQ(model_->mcpStatus(T::cursor), M::unavailable);
  EXPECT_EQ(skillStatusText(true, true, model_->skillStatus(T::cursor)).key,
            "agent_api.directory.needs_folder");

  using DE = core::OndaraAgentDirectoryError;
  const struct {
    const char* name;
    T target;
    std::function<std::optional<AgentDirectoryChoice>(T)> choose;
    bool mcp;
    std::optional<Notice> notice;
    bool problem;
  } cases[] = {
      {"chooser cancelled (connect)", T::cursor, nullptr, false, std::nullopt, false},
      {"chooser cancelled (MCP)", T::cursor, nullptr, true, std::nullopt, false},
      {"an invalid folder (connect)", T::hermesAgent,
       [](T) -> std::optional<AgentDirectoryChoice> { throw DE(DE::Code::invalidDirectory); },
       false, Notice{localizedString("agent_api.directory.invalid"), Style::error, 6.0}, true},
      {"an invalid folder (MCP)", T::cursor,
       [](T) -> std::optional<AgentDirectoryChoice> { throw DE(DE::Code::invalidDirectory); }, true,
       Notice{localizedString("agent_api.directory.cursor_invalid"), Style::error, 6.0}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    notices_.clear();
    busyHistory_.clear();
    fake_.calls.clear();
    fake_.choose = row.choose;
    if (row.mcp) {
      model_->startMCPAction(row.target, false);
    } else {
      model_->connectAgent(row.target);
    }
    settle();
    EXPECT_EQ(fake_.calls, QStringList{"choose:" + targets::rawValue(row.target)});
    EXPECT_EQ(notices_.isEmpty() ? std::nullopt : std::optional<Notice>(notices_.last()),
              row.notice);
    EXPECT_EQ(model_->connectionProblem(row.target).has_value(), row.problem);
    expectBusyOnceThenFree(row.target);
  }

  // A granted Hermes folder: the work runs inside the lease with HERMES_HOME pointing at it.
  fake_.environments.clear();
  fake_.choose = [](T target) -> std::optional<AgentDirectoryChoice> {
    return AgentDirectoryChoice(
        core::Environment{},
        std::make_unique<core::OndaraAgentDirectoryLease>("/grant/hermes", target, [] {}));
  };
  notices_.clear();
  model_->startSkillInstall(T::hermesAgent);
  settle();
  EXPECT_TRUE(fake_.environments.contains("/grant/hermes@/grant/hermes"));
  EXPECT_EQ(notices_.last().style, Style::success);
}

// Remembered grants in a store build: the loads read a granted tool inside its lease, with the
// lease's folder (and for Hermes HERMES_HOME pointing at it), and let each lease go before the next
// tool; a grant that opens to no lease reads as one still to be given.
TEST_F(AgentAPIScreenModelTest, RememberedGrantsAreReadInsideTheirLease) {
  fake_.distribution = core::AppDistributionChannel::macAppStore;
  fake_.present = {T::cursor, T::hermesAgent};
  fake_.installedSkill[T::cursor] = fake_.bundled;
  fake_.mcp[base()][T::hermesAgent] = M::installed;
  const auto granted = std::make_shared<QSet<T>>(QSet<T>{T::cursor, T::hermesAgent});
  fake_.open = [this, granted](T target) -> std::unique_ptr<core::OndaraAgentDirectoryLease> {
    if (!granted->contains(target)) return nullptr;
    const QString raw = targets::rawValue(target);
    return std::make_unique<core::OndaraAgentDirectoryLease>("/grant/" + raw, target, [this, raw] {
      std::lock_guard lock(fake_.mutex);
      fake_.folderWork << "release:" + raw;
    });
  };
  load();
  const QString hermes = "/grant/hermesAgent HERMES_HOME=/grant/hermesAgent";
  EXPECT_EQ(fake_.folderWork, (QStringList{
                                  "open:cursor",
                                  "runtime:cursor /grant/cursor",
                                  "status:cursor /grant/cursor",
                                  "release:cursor",
                                  "open:hermesAgent",
                                  "runtime:hermesAgent " + hermes,
                                  "status:hermesAgent " + hermes,
                                  "release:hermesAgent",
                                  "open:cursor",
                                  "mcp:cursor /grant/cursor",
                                  "release:cursor",
                                  "open:hermesAgent",
                                  "mcp:hermesAgent " + hermes,
                                  "release:hermesAgent",
                              }));
  EXPECT_TRUE(model_->directorySelectionTargets().isEmpty());
  EXPECT_FALSE(model_->needsDirectorySelection(T::cursor));
  EXPECT_TRUE(model_->isRuntimePresent(T::hermesAgent));
  EXPECT_EQ(model_->skillStatus(T::cursor).installedVersion, fake_.bundled);
  EXPECT_TRUE(model_->agentSkillStatuses().contains("hermesAgent"));
  EXPECT_EQ(model_->mcpStatus(T::cursor), M::notInstalled);
  EXPECT_EQ(model_->mcpStatus(T::hermesAgent), M::installed);

  // The Hermes grant opens to nothing now: no status, the folder still to be given, MCP
  // unavailable.
  *granted = {T::cursor};
  fake_.folderWork.clear();
  load();
  EXPECT_EQ(fake_.folderWork, (QStringList{
                                  "open:cursor",
                                  "runtime:cursor /grant/cursor",
                                  "status:cursor /grant/cursor",
                                  "release:cursor",
                                  "open:hermesAgent",
                                  "open:cursor",
                                  "mcp:cursor /grant/cursor",
                                  "release:cursor",
                                  "open:hermesAgent",
                              }));
  EXPECT_EQ(model_->directorySelectionTargets(), QSet<QString>{"hermesAgent"});
  EXPECT_TRUE(model_->isRuntimePresent(T::hermesAgent));
  EXPECT_FALSE(model_->agentSkillStatuses().contains("hermesAgent"));
  EXPECT_EQ(model_->mcpStatus(T::hermesAgent), M::unavailable);
  EXPECT_EQ(model_->skillStatus(T::cursor).installedVersion, fake_.bundled);
}

TEST_F(AgentAPIScreenModelTest, SkillRunnersAndTheirNotices) {
  using SE = core::OndaraAgentSkillInstallerError;
  const struct {
    const char* name;
    bool remove;
    std::function<void(FakeIntegrations&)> setUp;
    Notice notice;
  } cases[] = {
      {"installed, the engine answers",
       false,
       {},
       {localizedFormat("agent_api.skill.install.success", "Claude Code", 9), Style::success, 2.4}},
      {"installed, no engine",
       false,
       [](FakeIntegrations& f) { f.verification = {}; },
       {localizedFormat("agent_api.skill.install.success_no_engine", "Claude Code"), Style::warning,
        3.2}},
      {"the tool is missing",
       false,
       [](FakeIntegrations& f) { f.present.clear(); },
       {localizedFormat("agent_api.skill.install.runtime_not_found", "Claude Code"), Style::warning,
        1.8}},
      {"no packaged skill",
       false,
       [](FakeIntegrations& f) {
         f.skillInstallFailure = [](T) { throw SE(SE::Code::bundledSkillNotFound, {}); };
       },
       {localizedString("agent_api.skill.error.not_found"), Style::error, 3.0}},
      {"removed (also when nothing was installed)",
       true,
       {},
       {localizedFormat("agent_api.skill.install.removed", "Claude Code"), Style::success, 1.8}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    fake_.present = {T::claudeCode};
    fake_.verification = {true, true, 9, QStringLiteral("1.0")};
    fake_.skillInstallFailure = nullptr;
    notices_.clear();
    busyHistory_.clear();
    if (row.setUp) row.setUp(fake_);
    if (row.remove) {
      model_->startSkillRemoval(T::claudeCode);
    } else {
      model_->startSkillInstall(T::claudeCode);
    }
    settle();
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_.last(), row.notice);
    EXPECT_FALSE(model_->connectionProblem(T::claudeCode));
    expectBusyOnceThenFree(T::claudeCode);
  }
  // The runner's own check updates the presence entry.
  EXPECT_FALSE(model_->isRuntimePresent(T::claudeCode) && fake_.present.isEmpty());
}

TEST_F(AgentAPIScreenModelTest, MCPActionsAndTheirNotices) {
  const struct {
    const char* name;
    bool remove;
    std::function<void(T)> failure;
    Notice notice;
    std::optional<M> after;
  } cases[] = {
      {"installed",
       false,
       nullptr,
       {localizedFormat("agent_api.connect.installed", "Cursor"), Style::success, 3.0},
       M::installed},
      {"removed",
       true,
       nullptr,
       {localizedFormat("agent_api.connect.removed", "Cursor"), Style::success, 3.0},
       M::notInstalled},
      {"an installer error",
       false,
       [](T) {
         throw core::OndaraMCPInstallerError(core::OndaraMCPInstallerError::Code::commandFailed);
       },
       {localizedFormat("agent_api.connect.failed_cli", "Cursor"), Style::error, 6.0},
       M::notInstalled},
      {"any other error",
       false,
       [](T) { throw std::runtime_error("boom"); },
       {localizedFormat("agent_api.connect.failed", "Cursor"), Style::error, 4.0},
       M::notInstalled},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    fake_.present = {T::cursor};
    fake_.mcpInstallFailure = row.failure;
    notices_.clear();
    busyHistory_.clear();
    model_->startMCPAction(T::cursor, row.remove);
    settle();
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_.last(), row.notice);
    EXPECT_EQ(model_->mcpStatus(T::cursor), row.after);
    EXPECT_FALSE(model_->connectionProblem(T::cursor));
    expectBusyOnceThenFree(T::cursor);
  }
}

TEST_F(AgentAPIScreenModelTest, CopiesAndTheSkillFolder) {
  baseURL_ = QUrl("http://127.0.0.1:8765/");
  model_->copyAgentMessage();
  EXPECT_EQ(clipboard_, localizedFormat("agent_api.skill.prompt.agent", *fake_.skillFolder,
                                        "http://127.0.0.1:8765"));
  EXPECT_EQ(notices_.last(), (Notice{localizedString("status.shell.copied"), Style::success, 1.0}));
  model_->copyTestMessage();
  EXPECT_EQ(clipboard_, localizedString("agent_api.skill.prompt.test"));
  model_->copyBundledSkillPath();
  EXPECT_EQ(clipboard_, *fake_.skillFolder);

  // A missing skill folder: the not-found text is copied and reveal gives the error notice.
  fake_.skillFolder.reset();
  model_->copyBundledSkillPath();
  EXPECT_EQ(clipboard_, localizedString("agent_api.skill.error.not_found"));
  model_->copyAgentMessage();
  EXPECT_EQ(clipboard_, localizedFormat("agent_api.skill.prompt.agent",
                                        localizedString("agent_api.skill.error.not_found"),
                                        "http://127.0.0.1:8765"));
  notices_.clear();
  model_->revealBundledSkill();
  EXPECT_EQ(
      notices_,
      (QList<Notice>{{localizedString("agent_api.skill.error.not_found"), Style::error, 3.0}}));
  EXPECT_TRUE(fake_.revealedFiles.isEmpty());
}

// A skill carried only inside the program has no path to hand to another program.
TEST_F(AgentAPIScreenModelTest, AnEmbeddedSkillCopiesTheNotFoundText) {
  fake_.skillFolder = QStringLiteral(":/ondara");
  model_->copyBundledSkillPath();
  EXPECT_EQ(clipboard_, localizedString("agent_api.skill.error.not_found"));
  model_->copyAgentMessage();
  EXPECT_EQ(clipboard_, localizedFormat("agent_api.skill.prompt.agent",
                                        localizedString("agent_api.skill.error.not_found"),
                                        "http://127.0.0.1:8765"));
  model_->revealBundledSkill();
  EXPECT_TRUE(fake_.revealedFiles.isEmpty());
}

TEST_F(AgentAPIScreenModelTest, RevealSelectsTheSkillFolderInTheFolderThatHoldsIt) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("AgentSkills/ondara");
  fake_.skillFolder = dir.filePath("AgentSkills/ondara");
  model_->revealBundledSkill();
  EXPECT_EQ(fake_.revealedFiles, QStringList{dir.filePath("AgentSkills/ondara")});
  EXPECT_TRUE(notices_.isEmpty());
}

// A model that keeps its integrations alive does not wait on the main thread for a step still
// running (an installer's command): destroying it returns while the step goes on, and the step
// ends later on its own.
TEST(AgentAPIScreenModelLifetime, DestroyingTheModelDoesNotWaitForARunningInstallStep) {
  auto fake = std::make_shared<FakeIntegrations>();
  fake->present = {T::codex};
  AgentAPIScreenModel::Inputs inputs;
  inputs.baseURL = [] { return QUrl(QStringLiteral("http://127.0.0.1:8765")); };
  inputs.keepAlive = fake;
  auto model = std::make_unique<AgentAPIScreenModel>(*fake, std::move(inputs));
  fake->installGate.close();
  model->startSkillInstall(T::codex);
  ASSERT_TRUE(core::test::spinUntil([&] { return fake->installGate.waiting() == 1; }));
  // Should the destruction wait for the step after all, this opens the gate after a bound so the
  // test ends (and fails) instead of hanging.
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  bool forced = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
      forced = true;
      fake->installGate.open();
    }
  });
  model.reset();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_all();
  watchdog.join();
  EXPECT_FALSE(forced);
  EXPECT_EQ(fake->installGate.waiting(), 1);
  fake->installGate.open();
  EXPECT_TRUE(core::test::spinUntil([&] {
    std::lock_guard lock(fake->mutex);
    return fake->calls.contains("skill:codex") && fake.use_count() == 1;
  }));
}

}  // namespace
}  // namespace ondara::app
