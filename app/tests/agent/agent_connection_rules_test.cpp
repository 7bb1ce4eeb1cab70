// The Agent API screen's rules as tables: the connection summary over every skill state, MCP
// status, launcher and support; the dot, lines and buttons of a row; the failure texts; the
// agents offered and chosen; the Hermes plug-in draft defaults.
#include "app/agent_api_status_view/agent_connection_rules.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/text_lookup.hpp"
#include "core/agent/agent_directory_access.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// draft type. The values are printed in the order of the braced drafts below, which lets a failed
// row be compared with its expected one by position.
void PrintTo(const HermesProviderInstallDraft& d, std::ostream* os) {
  *os << '[' << d.ttsModelID.toStdString() << '|' << d.ttsVariantRef.toStdString() << '|'
      << d.language.toStdString() << '|' << d.voiceValue.toStdString() << '|'
      << d.sttModelID.toStdString() << '|' << d.sttVariantRef.toStdString() << '|'
      << d.sttLanguage.toStdString() << ']';
}
}  // namespace ondara::core

namespace ondara::app {
namespace {

using core::OndaraAgentSkillInstallStatus;
using core::OndaraMCPInstallStatus;
using C = AgentConnectionComponent;
using M = OndaraMCPInstallStatus;
using S = AgentConnectionStatus;
using T = AgentTarget;

enum class Skill { none, current, outdated };

OndaraAgentSkillInstallStatus skill(Skill state) {
  OndaraAgentSkillInstallStatus status;
  status.target = T::codex;
  status.bundledVersion = QStringLiteral("1.2.0");
  if (state == Skill::current) status.installedVersion = QStringLiteral("1.2.0");
  if (state == Skill::outdated) status.installedVersion = QStringLiteral("1.1.0");
  return status;
}

// The first three fields are the input and the other four the expected summary. The components are
// a list, so their order counts: the skill comes before MCP.
struct SummaryCase {
  Skill skill;
  M mcp;
  bool launcher;
  QList<C> components;
  S status;
  bool manual;
  bool installed;
};

// The table holds each combination of three skill states, five MCP states and the launcher's
// presence, 30 rows in all. Anything out of date gives needsUpdate, ahead of the other statuses.
// Otherwise a current skill with an installed entry and a launcher is configured, at least one
// installed part is partial, and none is notConfigured.
TEST(AgentConnectionRules, TheSummaryOfAnMCPCapableAgent) {
  // The skill needs action unless it is current. MCP needs action just when the launcher exists
  // and the entry is absent or old. A conflict or an unavailable client is left to manual setup
  // instead, so a current skill with a conflict lists no component and still is not configured.
  const SummaryCase cases[] = {
      {Skill::none, M::notInstalled, true, {C::skill, C::mcp}, S::notConfigured, false, false},
      {Skill::none, M::installed, true, {C::skill}, S::partial, false, true},
      {Skill::none, M::needsUpdate, true, {C::skill, C::mcp}, S::needsUpdate, false, true},
      {Skill::none, M::conflict, true, {C::skill}, S::notConfigured, true, false},
      {Skill::none, M::unavailable, true, {C::skill}, S::notConfigured, true, false},
      {Skill::current, M::notInstalled, true, {C::mcp}, S::partial, false, true},
      {Skill::current, M::installed, true, {}, S::configured, false, true},
      {Skill::current, M::needsUpdate, true, {C::mcp}, S::needsUpdate, false, true},
      {Skill::current, M::conflict, true, {}, S::partial, true, true},
      {Skill::current, M::unavailable, true, {}, S::partial, true, true},
      {Skill::outdated, M::notInstalled, true, {C::skill, C::mcp}, S::needsUpdate, false, true},
      {Skill::outdated, M::installed, true, {C::skill}, S::needsUpdate, false, true},
      {Skill::outdated, M::needsUpdate, true, {C::skill, C::mcp}, S::needsUpdate, false, true},
      {Skill::outdated, M::conflict, true, {C::skill}, S::needsUpdate, true, true},
      {Skill::outdated, M::unavailable, true, {C::skill}, S::needsUpdate, true, true},
      // Without the launcher the MCP entry is never ready nor fixable.
      {Skill::none, M::notInstalled, false, {C::skill}, S::notConfigured, true, false},
      {Skill::none, M::installed, false, {C::skill}, S::partial, true, true},
      {Skill::none, M::needsUpdate, false, {C::skill}, S::needsUpdate, true, true},
      {Skill::none, M::conflict, false, {C::skill}, S::notConfigured, true, false},
      {Skill::none, M::unavailable, false, {C::skill}, S::notConfigured, true, false},
      {Skill::current, M::notInstalled, false, {}, S::partial, true, true},
      {Skill::current, M::installed, false, {}, S::partial, true, true},
      {Skill::current, M::needsUpdate, false, {}, S::needsUpdate, true, true},
      {Skill::current, M::conflict, false, {}, S::partial, true, true},
      {Skill::current, M::unavailable, false, {}, S::partial, true, true},
      {Skill::outdated, M::notInstalled, false, {C::skill}, S::needsUpdate, true, true},
      {Skill::outdated, M::installed, false, {C::skill}, S::needsUpdate, true, true},
      {Skill::outdated, M::needsUpdate, false, {C::skill}, S::needsUpdate, true, true},
      {Skill::outdated, M::conflict, false, {C::skill}, S::needsUpdate, true, true},
      {Skill::outdated, M::unavailable, false, {C::skill}, S::needsUpdate, true, true},
  };
  for (const auto& row : cases) {
    // The enum values are traced as integers in declaration order, so skill 0 is none and 2 is
    // outdated.
    SCOPED_TRACE(testing::Message()
                 << int(row.skill) << " mcp " << int(row.mcp) << " launcher " << row.launcher);
    // The last argument says that the agent supports MCP; the test for agents without it passes
    // false.
    const auto summary = agentConnectionSummary(skill(row.skill), row.mcp, row.launcher, true);
    EXPECT_EQ(summary.componentsNeedingAction, row.components);
    EXPECT_EQ(summary.status, row.status);
    EXPECT_EQ(summary.needsManualMCPSetup, row.manual);
    // An entry counts as installed without a launcher too: no skill and an installed entry give
    // partial and true, although manual setup is then needed.
    EXPECT_EQ(summary.hasInstalledComponent, row.installed);
  }
}

TEST(AgentConnectionRules, AMissingMCPEntryReadsAsUnavailable) {
  for (Skill state : {Skill::none, Skill::current, Skill::outdated}) {
    for (bool launcher : {true, false}) {
      // Whole summaries are compared, so a field added to their equality is covered here without a
      // change to the test.
      EXPECT_EQ(agentConnectionSummary(skill(state), std::nullopt, launcher, true),
                agentConnectionSummary(skill(state), M::unavailable, launcher, true));
    }
  }
}

// With MCP support off, the entry's state and the launcher must not affect the result. Each of the
// three rows is run against all ten combinations of them, and manual setup is not asked for even
// on a conflict.
TEST(AgentConnectionRules, AnAgentWithoutMCPDependsOnTheSkillAlone) {
  const struct {
    Skill skill;
    QList<C> components;
    S status;
    bool installed;
  } cases[] = {
      {Skill::none, {C::skill}, S::notConfigured, false},
      {Skill::current, {}, S::configured, true},
      {Skill::outdated, {C::skill}, S::needsUpdate, true},
  };
  for (const auto& row : cases) {
    for (M mcp : {M::notInstalled, M::installed, M::needsUpdate, M::conflict, M::unavailable}) {
      for (bool launcher : {true, false}) {
        const auto summary = agentConnectionSummary(skill(row.skill), mcp, launcher, false);
        EXPECT_EQ(summary.componentsNeedingAction, row.components);
        EXPECT_EQ(summary.status, row.status);
        EXPECT_FALSE(summary.needsManualMCPSetup);
        EXPECT_EQ(summary.hasInstalledComponent, row.installed);
      }
    }
  }
}

TEST(AgentConnectionRules, TheDotAndTheLinesOfARow) {
  // The folder flag says that the agent's folder has yet to be chosen. It changes the two texts of
  // an absent agent from "not found" to "needs folder". Absence outranks the rest: the first row
  // has a current skill and an installed entry, yet shows the absent dot and the not-found texts.
  const struct {
    bool folder;
    bool present;
    Skill skill;
    std::optional<M> mcp;
    bool launcher;
    AgentStatusDot dot;
    const char* skillKey;
    // Arguments fill the text's placeholders in order, the installed version before the bundled
    // one: 1.1.0, then 1.2.0 for an outdated skill.
    QStringList skillArguments;
    const char* mcpKey;
  } cases[] = {
      {false,
       false,
       Skill::current,
       M::installed,
       true,
       AgentStatusDot::absent,
       "agent_api.skill.status.not_found",
       {},
       "agent_api.connect.mcp_no_client"},
      {true,
       false,
       Skill::none,
       M::unavailable,
       true,
       AgentStatusDot::absent,
       "agent_api.directory.needs_folder",
       {},
       "agent_api.directory.mcp_needs_folder"},
      {false,
       true,
       Skill::current,
       M::notInstalled,
       true,
       AgentStatusDot::green,
       "agent_api.skill.status.installed",
       {"1.2.0"},
       "agent_api.connect.mcp_not_installed"},
      {false,
       true,
       Skill::outdated,
       M::notInstalled,
       false,
       AgentStatusDot::green,
       "agent_api.skill.status.installed_update",
       {"1.1.0", "1.2.0"},
       "agent_api.connect.mcp_no_launcher"},
      {false,
       true,
       Skill::none,
       M::installed,
       true,
       AgentStatusDot::green,
       "agent_api.skill.status.not_installed",
       {},
       "agent_api.connect.mcp_installed"},
      {false,
       true,
       Skill::none,
       M::needsUpdate,
       true,
       AgentStatusDot::green,
       "agent_api.skill.status.not_installed",
       {},
       "agent_api.connect.mcp_update"},
      {false,
       true,
       Skill::none,
       M::conflict,
       true,
       AgentStatusDot::orange,
       "agent_api.skill.status.not_installed",
       {},
       "agent_api.connect.mcp_conflict"},
      {false,
       true,
       Skill::none,
       M::unavailable,
       true,
       AgentStatusDot::orange,
       "agent_api.skill.status.not_installed",
       {},
       "agent_api.connect.mcp_unavailable"},
      {false,
       true,
       Skill::none,
       std::nullopt,
       true,
       AgentStatusDot::orange,
       "agent_api.skill.status.not_installed",
       {},
       "agent_api.connect.mcp_unavailable"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.skillKey);
    // The dot gets neither the folder flag nor the launcher, so a row whose MCP line says there is
    // no launcher can still be green. In these rows orange comes from a conflict, an unavailable
    // client or a missing entry, not from a skill that is absent or old.
    EXPECT_EQ(agentStatusDot(row.present, skill(row.skill), row.mcp), row.dot);
    EXPECT_EQ(skillStatusText(row.folder, row.present, skill(row.skill)),
              (KeyedText{row.skillKey, row.skillArguments}));
    // Just the key is compared for the MCP line; the skill line above is compared with its
    // arguments.
    EXPECT_EQ(mcpStatusText(row.folder, row.present, row.mcp, row.launcher).key, row.mcpKey);
  }
}

TEST(AgentConnectionRules, TheSkillButtons) {
  const struct {
    Skill skill;
    bool present;
    // Read by position, the rule says whether removal is offered, whether the install or update
    // button is shown, that button's text key and whether it is enabled. An absent agent keeps its
    // install button but disabled, and a current skill has no such button, so its key is empty.
    SkillButtonsRule rule;
  } cases[] = {
      {Skill::none, true, {false, true, "agent_api.skill.action.install", true}},
      {Skill::none, false, {false, true, "agent_api.skill.action.install", false}},
      {Skill::outdated, true, {true, true, "agent_api.skill.action.update", true}},
      {Skill::current, true, {true, false, "", false}},
      // An installed skill can still be removed when the tool is gone.
      {Skill::current, false, {true, false, "", false}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(skillButtons(skill(row.skill), row.present), row.rule);
  }
}

TEST(AgentConnectionRules, TheMCPButtons) {
  const struct {
    std::optional<M> mcp;
    bool present;
    bool launcher;
    bool busy;
    // Read by position: removal offered, removal enabled, action button shown, its text key,
    // action enabled. Being busy leaves the buttons in place but disables them. An installed entry
    // goes from true, true to true, false, and a missing one swaps its install text for the
    // working text.
    MCPButtonsRule rule;
  } cases[] = {
      {M::notInstalled,
       true,
       true,
       false,
       {false, false, true, "agent_api.connect.install_mcp", true}},
      {M::notInstalled, true, true, true, {false, false, true, "agent_api.connect.working", false}},
      {M::notInstalled,
       true,
       false,
       false,
       {false, false, true, "agent_api.connect.install_mcp", false}},
      {M::notInstalled,
       false,
       true,
       false,
       {false, false, true, "agent_api.connect.install_mcp", false}},
      {M::installed, true, true, false, {true, true, false, "", false}},
      {M::installed, true, true, true, {true, false, false, "", false}},
      {M::needsUpdate, true, true, false, {true, true, true, "agent_api.connect.update_mcp", true}},
      {M::conflict,
       true,
       true,
       false,
       {false, false, true, "agent_api.connect.install_mcp", false}},
      {M::unavailable,
       true,
       true,
       false,
       {false, false, true, "agent_api.connect.install_mcp", false}},
      {std::nullopt,
       true,
       true,
       false,
       {false, false, true, "agent_api.connect.install_mcp", false}},
  };
  for (const auto& row : cases) {
    // A conflict, an unavailable client and a missing entry all keep the install button visible
    // but disabled, as does a missing agent or launcher.
    EXPECT_EQ(mcpButtons(row.mcp, row.present, row.launcher, row.busy), row.rule);
  }
}

TEST(AgentConnectionRules, TheConnectButtonAndTheConfiguredNotice) {
  // Running work outranks the status: the same needsUpdate gives the working text while busy and
  // the update text otherwise.
  EXPECT_EQ(connectButtonKey(true, S::needsUpdate), "agent_api.connect.working");
  EXPECT_EQ(connectButtonKey(false, S::needsUpdate), "agent_api.flow.update");
  EXPECT_EQ(connectButtonKey(false, S::partial), "agent_api.flow.connect");
  // Cursor has a notice key of its own, while Hermes takes the general one. In both, the argument
  // is the agent's display name, not its raw value.
  EXPECT_EQ(configuredNoticeText(T::cursor),
            (KeyedText{"agent_api.flow.cursor_configured_notice", {"Cursor"}}));
  EXPECT_EQ(configuredNoticeText(T::hermesAgent),
            (KeyedText{"agent_api.flow.configured_notice", {"Hermes"}}));
}

TEST(AgentConnectionRules, TheMCPFailureTexts) {
  using E = core::OndaraMCPInstallerError::Code;
  // Seven codes share four texts. A changed configuration reads like an invalid one, and a missing
  // command like a failed one, so a new code has to be placed in one of these groups or given its
  // own key.
  const struct {
    E code;
    const char* key;
  } cases[] = {
      {E::unsupportedTarget, "agent_api.connect.failed"},
      {E::launcherUnavailable, "agent_api.connect.failed"},
      {E::configurationInvalid, "agent_api.connect.failed_invalid"},
      {E::configurationChanged, "agent_api.connect.failed_invalid"},
      {E::nameConflict, "agent_api.connect.failed_conflict"},
      {E::commandUnavailable, "agent_api.connect.failed_cli"},
      {E::commandFailed, "agent_api.connect.failed_cli"},
  };
  for (const auto& row : cases) {
    // The agent's name is passed in ready to show and becomes the argument of each text.
    EXPECT_EQ(mcpInstallErrorText(row.code, "Codex"), (KeyedText{row.key, {"Codex"}}));
  }
}

TEST(AgentConnectionRules, TheSkillFailureTexts) {
  using SE = core::OndaraAgentSkillInstallerError;
  using DE = core::OndaraAgentDirectoryError;
  // The parameter is taken by value with its own static type, so the stored exception keeps that
  // type. The function under test has to tell failures apart by type, and this even allows an int,
  // which has no description.
  const auto of = [](auto error) { return std::make_exception_ptr(error); };
  const struct {
    std::exception_ptr error;
    // The target picks between the Cursor and the general folder texts. It does not name the agent
    // whose runtime is missing: that row passes Codex but expects Claude Code, from the error.
    T target;
    KeyedText text;
  } cases[] = {
      {of(DE(DE::Code::invalidDirectory)), T::cursor, {"agent_api.directory.cursor_invalid", {}}},
      {of(DE(DE::Code::accessUnavailable)),
       T::cursor,
       {"agent_api.directory.cursor_unavailable", {}}},
      {of(DE(DE::Code::invalidDirectory)), T::hermesAgent, {"agent_api.directory.invalid", {}}},
      {of(DE(DE::Code::accessUnavailable)),
       T::hermesAgent,
       {"agent_api.directory.unavailable", {}}},
      // The name is the one the error carries.
      {of(SE(SE::Code::agentRuntimeNotFound, {}, T::claudeCode)),
       T::codex,
       {"agent_api.skill.install.runtime_not_found", {"Claude Code"}}},
      {of(SE(SE::Code::installDirectoryUnavailable, "no room")),
       T::codex,
       {"agent_api.skill.error.folder", {"no room"}}},
      {of(SE(SE::Code::fileOperationFailed, "denied")),
       T::codex,
       {"agent_api.skill.error.install", {"denied"}}},
      {of(SE(SE::Code::bundledSkillNotFound, {})),
       T::codex,
       {"agent_api.skill.error.not_found", {}}},
      {of(std::runtime_error("disk gone")),
       T::codex,
       {"agent_api.skill.error.install", {"disk gone"}}},
      // An error with no description: the localized failed-connection text of the target.
      {of(42),
       T::codex,
       {"agent_api.skill.error.install", {localizedFormat("agent_api.connect.failed", "Codex")}}},
  };
  for (const auto& row : cases) {
    // The detail string of a folder or file failure is passed on unchanged as the argument, and so
    // is the what() text of a standard exception.
    EXPECT_EQ(agentSkillErrorText(row.error, row.target), row.text);
  }
  // Any failure that is not a folder's own gives the unavailable text.
  EXPECT_EQ(directoryProblemText(of(std::runtime_error("x")), T::cursor).key,
            "agent_api.directory.cursor_unavailable");
}

TEST(AgentConnectionRules, ConnectOutcomes) {
  using Style = OndaraAppNotice::Style;
  using SE = core::OndaraAgentSkillInstallerError;
  const auto skillError = std::make_exception_ptr(SE(SE::Code::fileOperationFailed, "denied"));
  const auto mcpError = std::make_exception_ptr(
      core::OndaraMCPInstallerError(core::OndaraMCPInstallerError::Code::nameConflict));
  // The expected lines are built with the same lookup as the texts under test, so the comparison
  // does not depend on the language in use. The inner text is the failure, and the outer one puts
  // the component's name with it.
  const QString skillLine =
      localizedFormat("agent_api.flow.component_problem", "Skill",
                      localizedFormat("agent_api.skill.error.install", "denied"));
  const QString mcpLine =
      localizedFormat("agent_api.flow.component_problem", "MCP",
                      localizedFormat("agent_api.connect.failed_conflict", "Codex"));
  // This is the order in which components were asked for, and the problem lines follow it.
  const QList<C> both{C::skill, C::mcp};

  // Both failed, listed skill first whatever order the failures came in.
  auto outcome = connectOutcome(T::codex, both, {}, {{C::mcp, mcpError}, {C::skill, skillError}},
                                S::notConfigured);
  // With nothing completed the notice is an error. The same joined text goes into the lasting
  // problem and the notice.
  EXPECT_EQ(outcome.problem, skillLine + "\n" + mcpLine);
  EXPECT_EQ(outcome.notice, (AgentScreenNotice{skillLine + "\n" + mcpLine, Style::error, 6.0}));

  // One finished component turns the notice into a warning, and the text holds the line of the
  // failed component alone.
  outcome = connectOutcome(T::codex, both, {C::mcp}, {{C::skill, skillError}}, S::partial);
  EXPECT_EQ(outcome.notice, (AgentScreenNotice{skillLine, Style::warning, 6.0}));
  EXPECT_EQ(outcome.problem, skillLine);

  // With no failure and a configured status the notice is a success, shown for 3.0 instead of 6.0,
  // and no problem is left behind.
  outcome = connectOutcome(T::codex, both, both, {}, S::configured);
  EXPECT_EQ(outcome.notice,
            (AgentScreenNotice{configuredNoticeText(T::codex).text(), Style::success, 3.0}));
  EXPECT_FALSE(outcome.problem);

  // Nothing failed and both components finished, but the status afterwards is still partial, so
  // the outcome is a warning. The final status counts, not just the list of failures.
  outcome = connectOutcome(T::codex, both, both, {}, S::partial);
  EXPECT_EQ(outcome.notice,
            (AgentScreenNotice{localizedFormat("agent_api.flow.partial_notice", "Codex"),
                               Style::warning, 6.0}));
}

TEST(AgentConnectionRules, AgentsOfferedAndChosen) {
  // The list is captured by value because the returned predicate outlives the parameter.
  const auto present = [](QList<T> found) {
    return [found](T target) { return found.contains(target); };
  };
  // With the first argument false just the agents found are listed, in the default order rather
  // than the order of detection: Claude Code and Codex come back as Codex, Claude Code.
  EXPECT_EQ(visibleAgentTargets(false, present({}), std::nullopt), QList<T>{});
  EXPECT_EQ(visibleAgentTargets(false, present({T::claudeCode, T::codex}), std::nullopt),
            (QList<T>{T::codex, T::claudeCode}));
  // A selected agent that is gone stays in view; shared agents are never offered.
  EXPECT_EQ(visibleAgentTargets(false, present({T::codex, T::sharedAgents}), T::pi),
            (QList<T>{T::codex, T::pi}));
  // With the first argument true the whole default order is returned although no agent was found.
  EXPECT_EQ(visibleAgentTargets(true, present({}), std::nullopt), defaultAgentOrder());

  // An existing selection is kept even when that agent is not found, as with Cursor while just
  // Codex is present. The other flag stands for a different choice by the user and blocks a
  // default. Otherwise the first agent found in the default order wins, and shared agents do not
  // count.
  const struct {
    std::optional<T> selected;
    bool other;
    QList<T> found;
    std::optional<T> expected;
  } cases[] = {
      {std::nullopt, false, {T::claudeCode, T::codex}, T::codex},
      {std::nullopt, false, {T::claudeCode, T::cursor}, T::claudeCode},
      {std::nullopt, false, {T::sharedAgents}, std::nullopt},
      {std::nullopt, false, {}, std::nullopt},
      {T::cursor, false, {T::codex}, T::cursor},
      {std::nullopt, true, {T::codex}, std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(defaultAgentSelection(row.selected, row.other, present(row.found)), row.expected);
  }
}

// -- Hermes draft --

core::TTSModelOption speechModel(QString id, QString name, QList<QString> languages = {},
                                 QList<QString> variants = {}) {
  core::TTSModelOption model;
  model.id = std::move(id);
  model.displayName = std::move(name);
  model.status = core::ModelStatus::available;
  model.languages = std::move(languages);
  for (const auto& reference : variants) {
    core::ModelVariant variant;
    variant.modelRef = reference;
    model.variants.append(variant);
  }
  // The active variant is the last one, not the first, so a draft with k/b shows that the
  // preferred variant was taken and not simply the start of the list. A model without variants has
  // no active one.
  if (!model.variants.isEmpty()) model.activeVariant = model.variants.last().modelRef;
  return model;
}

core::ModelLibraryEntry transcriptionModel(QString id, QString name, QList<QString> languages,
                                           QList<QString> variants = {}) {
  // The entry is available but gets no active variant. With no variants at all, as for parakeet,
  // the draft's variant is expected to be empty.
  core::ModelLibraryEntry entry;
  entry.modelID = std::move(id);
  entry.displayName = std::move(name);
  entry.task = core::ModelLibraryTask::transcription;
  entry.status = core::ModelStatus::available;
  entry.languages = std::move(languages);
  for (const auto& reference : variants) {
    core::ModelVariant variant;
    variant.modelRef = reference;
    entry.variants.append(variant);
  }
  return entry;
}

core::VoiceAsset voice(QString id, core::VoiceSourceType type,
                       std::optional<QString> runtime = {}) {
  // The runtime id is optional: the preset voice below has one and the cloned voice has none,
  // which decides the value the draft stores for it.
  core::VoiceAsset asset = core::test::edited(
      core::test::voiceAsset(id, type),
      [&](core::test::VoiceFields& f) { f.runtimeVoiceID = std::move(runtime); });
  return asset;
}

// The remembered callback holds a pointer to this object, so a fixture must stay where it was
// built while its inputs are in use.
struct DraftFixture {
  QMap<QString, QString> saved;
  HermesDraftInputs inputs;

  DraftFixture() {
    // Each model covers a different case: kokoro has two variants, omnivoice has none and lists
    // just "auto", and qwen is the current selection with a single variant.
    inputs.speechOptions = {speechModel("kokoro", "Kokoro", {"English", "French"}, {"k/a", "k/b"}),
                            speechModel("omnivoice", "OmniVoice", {"auto"}),
                            speechModel("qwen", "Qwen", {"English", "Chinese"}, {"q/x"})};
    inputs.transcriptionOptions = {transcriptionModel("whisper", "Whisper", {"en", "de"}, {"w/1"}),
                                   transcriptionModel("parakeet", "Parakeet", {"en"})};
    inputs.selectedModelID = "qwen";
    // The spaces are deliberate: the draft has to trim the reference to "q/x" before matching it.
    inputs.selectedModelVariantRef = " q/x ";
    inputs.selectedTranscriptionModelID = "whisper";
    inputs.selectedTranscriptionModelVariantRef = "w/1";
    inputs.resolvedSpeechLanguage = "Chinese";
    inputs.transcriptionLanguage = "de";
    // Just qwen has voices, so a draft for another model ends with an empty voice. The preset is
    // identified by its runtime id, Serena, and the cloned voice by its asset id, v2.
    inputs.voicesFor = [](const core::TTSModelOption& model) {
      if (model.id != "qwen") return QList<core::VoiceAsset>{};
      return QList<core::VoiceAsset>{voice("v1", core::VoiceSourceType::preset, "Serena"),
                                     voice("v2", core::VoiceSourceType::cloned)};
    };
    // A key that was not saved gives no value, which is different from a saved empty string. The
    // map is read at call time, so a test can fill it after construction.
    inputs.remembered = [this](const QString& key) -> std::optional<QString> {
      if (!saved.contains(key)) return std::nullopt;
      return saved.value(key);
    };
  }
  core::HermesProviderInstallDraft draft() const {
    return defaultHermesProviderInstallDraft(inputs);
  }
};

TEST(HermesDraftRules, NothingRememberedFollowsTheCurrentSelection) {
  DraftFixture fixture;
  // The selected asset overrides the first voice: without it the draft would hold Serena, as the
  // table in the next test shows.
  fixture.inputs.selectedVoiceAssetID = "v2";
  const auto draft = fixture.draft();
  EXPECT_EQ(draft.ttsModelID, "qwen");
  EXPECT_EQ(draft.ttsVariantRef, "q/x");
  EXPECT_EQ(draft.language, "Chinese");
  EXPECT_EQ(draft.voiceValue, "v2");
  EXPECT_EQ(draft.sttModelID, "whisper");
  EXPECT_EQ(draft.sttVariantRef, "w/1");
  EXPECT_EQ(draft.sttLanguage, "de");
}

TEST(HermesDraftRules, RememberedValuesCountOnlyWhileTheyStillFit) {
  // The rows show which key is which: 0 to 2 are the speech model, variant and language, 3 is the
  // transcription model and 6 is the voice.
  const auto key = [](int index) { return hermesProviderRememberedKeys()[index]; };
  const struct {
    const char* name;
    QMap<QString, QString> saved;
    std::function<void(HermesDraftInputs&)> change;
    // The order is speech model, variant, language, voice, then transcription model, variant,
    // language. Falling back to another model changes its dependent values too: for a remembered
    // kokoro the selected q/x and Chinese do not carry over, so k/b and an empty language are
    // expected.
    core::HermesProviderInstallDraft expected;
  } cases[] = {
      {"a remembered model and its variant",
       {{key(0), "kokoro"}, {key(1), "k/a"}, {key(2), "French"}},
       {},
       {"kokoro", "k/a", "French", "", "whisper", "w/1", "de"}},
      {"a model no longer offered falls back to the selection, and its variant with it",
       {{key(0), "gone"}, {key(1), "gone/v"}},
       {},
       {"qwen", "q/x", "Chinese", "Serena", "whisper", "w/1", "de"}},
      {"another model than the selected one: its preferred variant and no language",
       {{key(0), "kokoro"}},
       {},
       {"kokoro", "k/b", "", "", "whisper", "w/1", "de"}},
      {"omnivoice keeps a remembered language it does not list",
       {{key(0), "omnivoice"}, {key(2), "Klingon"}},
       {},
       {"omnivoice", "", "Klingon", "", "whisper", "w/1", "de"}},
      {"another model does not keep an unlisted language",
       {{key(0), "kokoro"}, {key(2), "Klingon"}},
       {},
       {"kokoro", "k/b", "", "", "whisper", "w/1", "de"}},
      {"a remembered voice that the model still has",
       {{key(6), "Serena"}},
       [](HermesDraftInputs& in) { in.selectedVoiceAssetID = "v2"; },
       {"qwen", "q/x", "Chinese", "Serena", "whisper", "w/1", "de"}},
      {"the selected voice id of a preset",
       {},
       [](HermesDraftInputs& in) { in.selectedVoiceID = "Serena"; },
       {"qwen", "q/x", "Chinese", "Serena", "whisper", "w/1", "de"}},
      {"a remembered transcription model, its own preferred variant, no language",
       {{key(3), "parakeet"}},
       {},
       {"qwen", "q/x", "Chinese", "Serena", "parakeet", "", ""}},
      {"automatic transcription language stays empty",
       {},
       [](HermesDraftInputs& in) { in.transcriptionLanguage.reset(); },
       {"qwen", "q/x", "Chinese", "Serena", "whisper", "w/1", ""}},
      {"a selected speech model that is not offered gives the first option by name",
       {},
       [](HermesDraftInputs& in) { in.selectedModelID = "missing"; },
       {"kokoro", "k/b", "", "", "whisper", "w/1", "de"}},
      {"no options at all",
       {},
       [](HermesDraftInputs& in) {
         // The selected ids stay set here, so the row shows that a selection without a matching
         // option leaves every field empty.
         in.speechOptions.clear();
         in.transcriptionOptions.clear();
       },
       {"", "", "", "", "", "", ""}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row keeps one row's saved values and changes out of the next.
    DraftFixture fixture;
    fixture.saved = row.saved;
    // Most rows leave the function empty, and calling an empty std::function throws.
    if (row.change) row.change(fixture.inputs);
    EXPECT_EQ(fixture.draft(), row.expected);
  }
}

TEST(HermesDraftRules, TheOptionListsKeepAvailableModelsSelectedFirst) {
  auto models = DraftFixture().inputs.speechOptions;
  // This drops omnivoice, which is not available, and the appended ASR entry is dropped for its
  // transcription task. Of the remaining kokoro and qwen, the selected one comes first.
  models[1].status = core::ModelStatus::notDownloaded;
  auto transcription = speechModel("asr", "ASR");
  transcription.task = core::ModelLibraryTask::transcription;
  models.append(transcription);
  QStringList ids;
  for (const auto& model : hermesSpeechModelOptions(models, "qwen")) ids << model.id;
  EXPECT_EQ(ids, (QStringList{"qwen", "kokoro"}));
  QStringList entries;
  for (const auto& entry :
       hermesTranscriptionModelOptions(DraftFixture().inputs.transcriptionOptions, "missing")) {
    entries << entry.modelID;
  }
  // With no match for the selection the order is by name, so Parakeet comes before Whisper
  // although the input lists them the other way round.
  EXPECT_EQ(entries, (QStringList{"parakeet", "whisper"}));
}

}  // namespace
}  // namespace ondara::app
