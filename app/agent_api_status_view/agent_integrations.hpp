#pragma once
// What the Agent API screen asks of the agent integrations, one virtual per operation, so tests
// can make agent tools slow, failing or gone. The file operations are called on worker threads
// with plain values only; chooseDirectory, verifyInstalledService and revealFolder on the main
// thread.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/agent/agent_connection_snippets.hpp"
#include "app/agent_api_status_view/hermes_panel.hpp"
#include "core/agent/agent_directory_access.hpp"
#include "core/agent/agent_skill_installer.hpp"
#include "core/agent/agent_skill_installer_verification.hpp"
#include "core/agent/mcp_installer.hpp"
#include "core/api/storage_records.hpp"
#include "core/platform/sandbox_env.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::core {
class DesktopShell;
class UserDefaults;
}  // namespace ondara::core

namespace ondara::app {

using ConfigurationFolder = std::optional<QString>;

class AgentIntegrations {
 public:
  virtual ~AgentIntegrations() = default;

  // -- Values read on the main thread --
  virtual QString homeDirectory() const = 0;
  // The process environment as a map, read anew.
  virtual core::Environment environment() const = 0;
  virtual core::AppDistributionChannel channel() const = 0;
  // The resource folder holding the packaged skill.
  virtual QString skillBundle() const = 0;
  virtual QUrl launcherURL() const = 0;

  // -- File work (any thread) --
  virtual bool isLauncherAvailable(const QUrl& launcher) const = 0;
  virtual bool isRuntimeInstalled(core::OndaraAgentSkillTarget target, const QString& home,
                                  const core::Environment& environment,
                                  const ConfigurationFolder& folder) const = 0;
  virtual core::OndaraAgentSkillInstallStatus installStatus(
      core::OndaraAgentSkillTarget target, const QString& bundle, const QString& home,
      const core::Environment& environment, const ConfigurationFolder& folder) const = 0;
  // Throws OndaraAgentSkillInstallerError.
  virtual void installSkill(core::OndaraAgentSkillTarget target, const QString& baseURL,
                            const QString& bundle, const core::SpeechDefaultsResponse& defaults,
                            const QString& home, const core::Environment& environment,
                            const ConfigurationFolder& folder) const = 0;
  virtual void uninstallSkill(core::OndaraAgentSkillTarget target, const QString& home,
                              const core::Environment& environment,
                              const ConfigurationFolder& folder) const = 0;
  virtual std::optional<QString> bundledSkillDirectory(const QString& bundle) const = 0;
  virtual core::OndaraMCPInstallStatus mcpStatus(core::OndaraAgentSkillTarget target,
                                                 const QString& launcher, const QString& baseURL,
                                                 const QString& home,
                                                 const core::Environment& environment,
                                                 const ConfigurationFolder& folder) const = 0;
  // Throw OndaraMCPInstallerError.
  virtual void installMCP(core::OndaraAgentSkillTarget target, const QString& launcher,
                          const QString& baseURL, const QString& home,
                          const core::Environment& environment,
                          const ConfigurationFolder& folder) const = 0;
  virtual void uninstallMCP(core::OndaraAgentSkillTarget target, const QString& home,
                            const core::Environment& environment,
                            const ConfigurationFolder& folder) const = 0;
  // The remembered grant of `target`, never prompting; throws OndaraAgentDirectoryError.
  virtual std::unique_ptr<core::OndaraAgentDirectoryLease> openDirectory(
      core::OndaraAgentSkillTarget target, const QString& home,
      const core::Environment& environment) const = 0;

  // -- Main thread --
  // The folder chooser; nothing when cancelled; throws OndaraAgentDirectoryError.
  virtual std::optional<AgentDirectoryChoice> chooseDirectory(
      core::OndaraAgentSkillTarget target) = 0;
  virtual QCoro::Task<core::OndaraAgentSkillInstallVerification> verifyInstalledService(
      QUrl baseURL) = 0;
  // Shows `path` in the file browser, selected in the folder that holds it.
  virtual void revealFile(const QString& path) = 0;

  // -- Hermes plug-in --
  // The installer script, none when it is missing.
  virtual std::optional<QString> hermesInstallerScript() const = 0;
  // Runs the script (worker thread) with the integrations' environment; throws like
  // runHermesProviderInstaller.
  virtual QString runHermesInstaller(const HermesInstallRequest& request) const = 0;
};

// The integrations of the running program. The values default to the process's own.
struct SystemAgentIntegrationsOptions {
  std::optional<QString> homeDirectory;
  std::function<core::Environment()> environment;
  std::optional<core::AppDistributionChannel> channel;  // the build's own when absent
  std::optional<QString> skillBundle;
  std::optional<QUrl> launcherURL;
  core::UserDefaults* defaults = nullptr;        // the grants; the standard defaults when null
  core::DesktopShell* desktop = nullptr;         // the application's shell when null
  std::optional<QString> hermesInstallerScript;  // the packaged one when absent
  AgentDirectoryPanel panel = AgentDirectoryPanel::standard();
};
std::unique_ptr<AgentIntegrations> makeSystemAgentIntegrations(
    SystemAgentIntegrationsOptions options = {});

}  // namespace ondara::app
