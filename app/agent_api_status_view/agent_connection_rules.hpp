#pragma once
// The Agent API screen's rules, free of widgets and state: which agents are offered and chosen,
// the connection summary of one agent, the keys of its dot, lines and buttons, the texts that
// turn installer and folder failures into messages, and the Hermes plug-in draft defaults.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

#include "app/agent/agent_connection_snippets.hpp"
#include "app/shell/shell_state.hpp"
#include "core/agent/agent_skill_installer.hpp"
#include "core/agent/agent_skill_targets.hpp"
#include "core/agent/hermes_provider_installer.hpp"
#include "core/agent/mcp_installer.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

using AgentTarget = core::OndaraAgentSkillTarget;

// -- Agents offered --

// "Cursor", "Claude Code", "Codex", "OpenCode", "OpenClaw", "Hermes", "Pi", "Shared (.agents)".
QString agentDisplayName(AgentTarget target);
// codex, claudeCode, hermesAgent, openClaw, cursor, openCode, pi.
const QList<AgentTarget>& defaultAgentOrder();
using AgentPresence = std::function<bool(AgentTarget)>;
// All seven when `showsAll`; else those present or selected, in the default order.
QList<AgentTarget> visibleAgentTargets(bool showsAll, const AgentPresence& present,
                                       const std::optional<AgentTarget>& selected);
// The selection after a resources load: a choice already made stays, else the first present
// agent of the default order, else none.
std::optional<AgentTarget> defaultAgentSelection(const std::optional<AgentTarget>& selected,
                                                 bool isOtherAgentSelected,
                                                 const AgentPresence& present);

// -- Connection summary --

enum class AgentConnectionStatus { notConfigured, partial, needsUpdate, configured };

struct AgentConnectionSummary {
  QList<AgentConnectionComponent> componentsNeedingAction;
  AgentConnectionStatus status = AgentConnectionStatus::notConfigured;
  bool needsManualMCPSetup = false;
  bool hasInstalledComponent = false;

  bool operator==(const AgentConnectionSummary&) const = default;
};

// `mcp` absent reads as unavailable.
AgentConnectionSummary agentConnectionSummary(const core::OndaraAgentSkillInstallStatus& skill,
                                              std::optional<core::OndaraMCPInstallStatus> mcp,
                                              bool launcherAvailable, bool mcpSupported);
QString statusKey(AgentConnectionStatus status);
QColor statusColor(AgentConnectionStatus status, bool darkAppearance);
// "Skill" or "MCP".
QString componentLabel(AgentConnectionComponent component);

// -- Rows --

// A text key with its arguments, formatted on demand.
struct KeyedText {
  QString key;
  QStringList arguments;

  QString text() const;
  bool operator==(const KeyedText&) const = default;
};

enum class AgentStatusDot { absent, green, orange };
AgentStatusDot agentStatusDot(bool runtimePresent, const core::OndaraAgentSkillInstallStatus& skill,
                              std::optional<core::OndaraMCPInstallStatus> mcp);
QColor agentStatusDotColor(AgentStatusDot dot, bool darkAppearance);

KeyedText skillStatusText(bool needsDirectorySelection, bool runtimePresent,
                          const core::OndaraAgentSkillInstallStatus& skill);
KeyedText mcpStatusText(bool needsDirectorySelection, bool runtimePresent,
                        std::optional<core::OndaraMCPInstallStatus> mcp, bool launcherAvailable);

struct SkillButtonsRule {
  bool showsRemove = false;
  bool showsInstall = false;
  QString installTitleKey;
  bool installEnabled = false;

  bool operator==(const SkillButtonsRule&) const = default;
};
SkillButtonsRule skillButtons(const core::OndaraAgentSkillInstallStatus& skill,
                              bool runtimePresent);

struct MCPButtonsRule {
  bool showsRemove = false;
  bool removeEnabled = false;
  bool showsInstall = false;
  QString installTitleKey;
  bool installEnabled = false;

  bool operator==(const MCPButtonsRule&) const = default;
};
MCPButtonsRule mcpButtons(std::optional<core::OndaraMCPInstallStatus> mcp, bool runtimePresent,
                          bool launcherAvailable, bool busy);

// The connect button's label key.
QString connectButtonKey(bool busy, AgentConnectionStatus status);
// "agent_api.flow.cursor_configured_notice" or "agent_api.flow.configured_notice" with the name.
KeyedText configuredNoticeText(AgentTarget target);

// -- Failures --

QString mcpInstallErrorKey(core::OndaraMCPInstallerError::Code code);
KeyedText mcpInstallErrorText(core::OndaraMCPInstallerError::Code code, const QString& agentName);
// The text of any failure of a skill step for `target`.
KeyedText agentSkillErrorText(const std::exception_ptr& error, AgentTarget target);
// The folder-access text: the invalid key only for OndaraAgentDirectoryError::invalidDirectory.
KeyedText directoryProblemText(const std::exception_ptr& error, AgentTarget target);
// The failure text of one connect component.
QString componentFailureText(const std::exception_ptr& error, AgentTarget target);

// -- Notices --

struct AgentScreenNotice {
  QString text;
  OndaraAppNotice::Style style = OndaraAppNotice::Style::info;
  double seconds = 0;

  bool operator==(const AgentScreenNotice&) const = default;
};

// What one connect run reports once its components ran: the joined failure lines (error when
// none succeeded, else warning), else the configured or the partial notice.
struct ConnectOutcome {
  std::optional<AgentScreenNotice> notice;
  std::optional<QString> problem;
};
struct ComponentFailure {
  AgentConnectionComponent component;
  std::exception_ptr error;
};
ConnectOutcome connectOutcome(AgentTarget target, const QList<AgentConnectionComponent>& planned,
                              const QList<AgentConnectionComponent>& succeeded,
                              const QList<ComponentFailure>& failures,
                              AgentConnectionStatus statusAfter);

// -- Hermes plug-in draft --

// Available speech models, the selected one first, the others by name.
QList<core::TTSModelOption> hermesSpeechModelOptions(const QList<core::TTSModelOption>& models,
                                                     const QString& selectedModelID);
// Available transcription entries, the selected one first, the others by name.
QList<core::ModelLibraryEntry> hermesTranscriptionModelOptions(
    const QList<core::ModelLibraryEntry>& entries, const QString& selectedModelID);

// The seven remembered keys, in the order they are stored.
const QStringList& hermesProviderRememberedKeys();

struct HermesDraftInputs {
  QList<core::TTSModelOption> speechOptions;
  QList<core::ModelLibraryEntry> transcriptionOptions;
  QString selectedModelID;
  std::optional<QString> selectedModelVariantRef;
  QString selectedTranscriptionModelID;
  std::optional<QString> selectedTranscriptionModelVariantRef;
  // The resolved speech language of the selected model in the current mode.
  std::optional<QString> resolvedSpeechLanguage;
  // None for automatic.
  std::optional<QString> transcriptionLanguage;
  QString selectedVoiceAssetID;
  QString selectedVoiceID;
  // Every visible and ready voice of a speech model.
  std::function<QList<core::VoiceAsset>(const core::TTSModelOption&)> voicesFor;
  // The remembered value of a key (hermesProviderRememberedKeys()), none when absent.
  std::function<std::optional<QString>(const QString& key)> remembered;
};

std::optional<QString> preferredSpeechVariantRef(const core::TTSModelOption& model);
bool isKnownSpeechVariantRef(const QString& reference, const core::TTSModelOption* model);
std::optional<QString> preferredTranscriptionVariantRef(const core::ModelLibraryEntry& entry);
bool isKnownTranscriptionVariantRef(const QString& reference, const core::ModelLibraryEntry* entry);
// A preset voice with a runtime voice id gives that id, any other voice its asset id.
QString hermesVoiceValue(const core::VoiceAsset& voice);
core::HermesProviderInstallDraft defaultHermesProviderInstallDraft(const HermesDraftInputs& inputs);

}  // namespace ondara::app
