#pragma once
// What the Agent API screen shows for connecting an agent tool: the MCP launcher's location, the
// JSON block for tools set up by hand, the curl command that follows the job-event stream, and
// the prompt that grants access to a tool's configuration folder.

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/agent/agent_directory_access.hpp"
#include "core/agent/agent_skill_targets.hpp"
#include "core/platform/sandbox_env.hpp"

namespace ondara::app {

enum class AgentConnectionComponent { skill, mcp };

// Where the running program lies, for the launcher's location.
struct MCPLauncherInputs {
  bool isPackagedApp = false;
  // The install prefix (the folder above the program's folder).
  QString installPrefix;
  // The running program's folder.
  QString programFolder;
  // ONDARA_REPOSITORY_ROOT, else the discovered checkout; absent when neither is known.
  std::optional<QString> repositoryRoot;

  static MCPLauncherInputs current();
};

// An install: <prefix>/share/ondara/Sidecar/bin/ondara-mcp. Otherwise the ondara-mcp beside the
// program when it runs from a build folder of the checkout, else <checkout>/build/bin/ondara-mcp.
// The file need not exist.
QUrl resolveMCPLauncherURL(const MCPLauncherInputs& inputs);
QUrl resolveMCPLauncherURL();

// The curl command that follows the job-event stream of "job_..." at `baseURL`.
QString agentEventsCurlSnippet(const QString& baseURL, const QString& stateDirectory);
QString agentEventsCurlSnippet(const QString& baseURL);

// {"mcpServers": {"ondara": {"command": <launcher>, "env": {"ONDARA_CALLER": "mcp:Manual"}}}}
QString mcpDeskJSONSnippet(const QString& launcherPath);

// "agent_api.directory.(cursor_)invalid" or "(cursor_)unavailable".
QString agentDirectoryErrorKey(core::OndaraAgentSkillTarget target, bool isInvalidDirectory);

// How the folder panel is shown; tests replace `run`.
struct AgentDirectoryPanel {
  struct Options {
    QString acceptLabel;
    QString message;
    QString startDirectory;
  };
  // The chosen folder, or nothing when the user cancels.
  std::function<std::optional<QString>(const Options&)> run;

  // A non-native modal folder dialog: folders only, hidden files shown, no folder creation.
  static AgentDirectoryPanel standard();
};

using AgentDirectoryChoice =
    std::pair<core::Environment, std::unique_ptr<core::OndaraAgentDirectoryLease>>;

// Asks for the target's configuration folder (the panel starts in the Hermes home or ~/.cursor of
// `userHome`, default the user's home, and `environment`, default the process's) and remembers
// the grant. Throws
// OndaraAgentDirectoryError (accessUnavailable, before any panel, for an unsupported target)
// or what remembering throws; nothing when the user cancels.
std::optional<AgentDirectoryChoice> chooseAgentConfigurationDirectory(
    core::OndaraAgentSkillTarget target, core::UserDefaults& defaults,
    const AgentDirectoryPanel& panel = AgentDirectoryPanel::standard(),
    const QString& userHome = QString(),
    const std::optional<core::Environment>& environment = std::nullopt);

}  // namespace ondara::app
