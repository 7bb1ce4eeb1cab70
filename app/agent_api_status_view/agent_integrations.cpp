/*
 * Connects the abstract agent operations to the running system, mostly by forwarding each call to
 * a core installer, directory-access, verification or Hermes function. Values come from the
 * options when set and from the process otherwise. Status, install and uninstall calls get home,
 * environment and folder as arguments, so their caller decides which snapshot they work on, while
 * chooseDirectory and runHermesInstaller read home and environment from the object. The class is
 * local to this translation unit, and callers reach it through the factory at the end.
 */
#include "app/agent_api_status_view/agent_integrations.hpp"

#include <QDir>
#include <QFileInfo>

#include "app/agent/agent_skill_bundle.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/launch_plan.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

using core::Environment;
using core::OndaraAgentSkillTarget;

// The options hold raw pointers for the defaults store and the desktop shell. They are not owned
// here, so whatever they point to must outlive this object.
class SystemAgentIntegrations final : public AgentIntegrations {
 public:
  // Members are initialised in declaration order, so options_ must stay declared before channel_,
  // whose initialiser reads options_ after the parameter has been moved from.
  explicit SystemAgentIntegrations(SystemAgentIntegrationsOptions options)
      : options_(std::move(options)),
        channel_(options_.channel.value_or(core::currentDistributionChannel())) {}

  QString homeDirectory() const override {
    return options_.homeDirectory.value_or(QDir::homePath());
  }
  // The function is called at each use, so two calls may give different maps. A caller that needs
  // one consistent view must keep the returned value.
  Environment environment() const override {
    return options_.environment ? options_.environment() : core::processEnvironment();
  }
  core::AppDistributionChannel channel() const override { return channel_; }
  QString skillBundle() const override {
    return options_.skillBundle.value_or(agentSkillResourceBundle());
  }
  // value_or evaluates its argument first, so resolveMCPLauncherURL() runs even when an override
  // is set.
  QUrl launcherURL() const override {
    return options_.launcherURL.value_or(resolveMCPLauncherURL());
  }

  // A URL that is not a local file becomes an empty path, which fails isFile(). That test is also
  // needed because directories commonly carry the execute permission.
  bool isLauncherAvailable(const QUrl& launcher) const override {
    const QFileInfo info(launcher.toLocalFile());
    return info.isFile() && info.isExecutable();
  }
  bool isRuntimeInstalled(OndaraAgentSkillTarget target, const QString& home,
                          const Environment& environment,
                          const ConfigurationFolder& folder) const override {
    return core::agent_targets::isRuntimeInstalled(target, home, environment, folder, true);
  }
  core::OndaraAgentSkillInstallStatus installStatus(
      OndaraAgentSkillTarget target, const QString& bundle, const QString& home,
      const Environment& environment, const ConfigurationFolder& folder) const override {
    return core::OndaraAgentSkillInstaller::installStatus(target, bundle, home, environment,
                                                          folder);
  }
  void installSkill(OndaraAgentSkillTarget target, const QString& baseURL, const QString& bundle,
                    const core::SpeechDefaultsResponse& defaults, const QString& home,
                    const Environment& environment,
                    const ConfigurationFolder& folder) const override {
    core::OndaraAgentSkillInstaller::install(target, baseURL, bundle, defaults, home, environment,
                                             folder);
  }
  void uninstallSkill(OndaraAgentSkillTarget target, const QString& home,
                      const Environment& environment,
                      const ConfigurationFolder& folder) const override {
    core::OndaraAgentSkillInstaller::uninstall(target, home, environment, folder);
  }
  std::optional<QString> bundledSkillDirectory(const QString& bundle) const override {
    return core::OndaraAgentSkillInstaller::bundledSkillDirectory(bundle);
  }
  core::OndaraMCPInstallStatus mcpStatus(OndaraAgentSkillTarget target, const QString& launcher,
                                         const QString& baseURL, const QString& home,
                                         const Environment& environment,
                                         const ConfigurationFolder& folder) const override {
    // The installer is a temporary bound to this call's home, environment and folder, so no
    // installer object is shared between worker threads. launcher and baseURL are both QStrings,
    // so swapping them would still compile.
    return core::OndaraMCPInstaller(home, environment, folder).status(target, launcher, baseURL);
  }
  void installMCP(OndaraAgentSkillTarget target, const QString& launcher, const QString& baseURL,
                  const QString& home, const Environment& environment,
                  const ConfigurationFolder& folder) const override {
    core::OndaraMCPInstaller(home, environment, folder).install(target, launcher, baseURL);
  }
  void uninstallMCP(OndaraAgentSkillTarget target, const QString& home,
                    const Environment& environment,
                    const ConfigurationFolder& folder) const override {
    core::OndaraMCPInstaller(home, environment, folder).uninstall(target);
  }
  std::unique_ptr<core::OndaraAgentDirectoryLease> openDirectory(
      OndaraAgentSkillTarget target, const QString& home,
      const Environment& environment) const override {
    // Must use the same defaults store as chooseDirectory, or the two would look at different
    // remembered grants.
    return core::OndaraAgentDirectoryAccess(target, defaults()).open(home, environment);
  }

  // A cancelled panel passes through as an empty optional. On success the first member of the pair
  // is replaced by a second environment reading, and the rest of the choice stays as the panel
  // returned it.
  std::optional<AgentDirectoryChoice> chooseDirectory(OndaraAgentSkillTarget target) override {
    std::optional<AgentDirectoryChoice> choice = chooseAgentConfigurationDirectory(
        target, defaults(), options_.panel, homeDirectory(), environment());
    // The environment as it is once the panel has closed.
    if (choice) choice->first = environment();
    return choice;
  }
  // baseURL is taken by value so that the coroutine frame owns it; a reference could dangle once
  // the task suspends.
  QCoro::Task<core::OndaraAgentSkillInstallVerification> verifyInstalledService(
      QUrl baseURL) override {
    auto session = std::make_shared<core::Session>(
        core::URLSessionSidecarHTTPClient::makeSessionConfiguration());
    co_return co_await core::verifyInstalledService(std::move(baseURL), std::move(session));
  }
  std::optional<QString> hermesInstallerScript() const override {
    // The override is returned as given, without checking that the file exists. A plain test is
    // used because the fallback is itself optional and may be empty.
    if (options_.hermesInstallerScript) return options_.hermesInstallerScript;
    return core::hermes_provider::installScript(core::installPrefix() +
                                                QStringLiteral("/share/ondara"));
  }
  QString runHermesInstaller(const HermesInstallRequest& r) const override {
    core::hermes_provider::RunOptions run;
    // This runs on a worker thread, so an environment function given in the options must be
    // callable there too.
    run.environment = environment();
    run.homeDirectory = homeDirectory();
    // A borrowed pointer: the request keeps ownership and must stay alive until the installer
    // returns.
    run.detachment = r.detachment.get();
    return core::hermes_provider::runHermesProviderInstaller(
        r.scriptPath, r.baseURL, r.ttsModelID, r.ttsVariantRef, r.language, r.sttModelID,
        r.sttVariantRef, r.sttLanguage, r.voiceValue, run);
  }
  void revealFile(const QString& path) override {
    // Only the chosen branch is evaluated, so desktopShell() is not called when a shell was
    // supplied.
    core::DesktopShell& desktop = options_.desktop ? *options_.desktop : desktopShell();
    desktop.revealFile(path);
  }

 private:
  core::UserDefaults& defaults() const {
    return options_.defaults ? *options_.defaults : core::UserDefaults::standard();
  }

  SystemAgentIntegrationsOptions options_;
  // Read once: the build's distribution channel does not change while it runs.
  core::AppDistributionChannel channel_;
};

}  // namespace

std::unique_ptr<AgentIntegrations> makeSystemAgentIntegrations(
    SystemAgentIntegrationsOptions options) {
  return std::make_unique<SystemAgentIntegrations>(std::move(options));
}

}  // namespace ondara::app
