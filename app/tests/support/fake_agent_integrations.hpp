/*
 * Answers the agent integration calls from plain fields that a test sets up beforehand and
 * inspects afterwards. Installs and uninstalls change the same maps that the status reads answer
 * from, so a test can follow an install through to the refreshed status. Gated calls wait at their
 * gate before they take the shared mutex, which leaves the test and other workers free to use the
 * fake meanwhile. Logs of calls and folder work keep the order in which things happened.
 */
#pragma once
// Agent tools in memory for the Agent API screen's tests: runtimes present or not, installed
// skills and MCP entries per engine address, scripted failures and folder grants, and gates that
// hold a worker until the test lets it go. Installing writes what a later status read sees.

#include <QMap>
#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/agent_api_status_view/agent_integrations.hpp"

namespace ondara::app::test {

using AgentTarget = core::OndaraAgentSkillTarget;

// A latch the fake's workers wait on until the test opens it.
class Gate {
 public:
  // Holds back later arrivals only; a worker that has already passed is not affected.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // The gate stays open until it is closed again. A woken worker checks the flag once more, so
  // closing again before waiting() has dropped to 0 can keep it held.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Waiting releases the mutex, so open() and waiting() can run while a worker is held. If the
    // gate is already open, the count rises and falls under one lock and waiting() never shows it.
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  // A test can poll this until it reaches 1 to know that a worker has arrived at the closed gate.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Starts open, so a test that does not care about timing never has to touch the gates.
  bool open_ = true;
  int waiting_ = 0;
};

// Agent tools in memory. Installing writes the state a later status read sees.
class FakeIntegrations final : public AgentIntegrations {
 public:
  mutable std::mutex mutex;
  QSet<AgentTarget> present;
  QMap<AgentTarget, QString> installedSkill;
  // Installing copies this value. Install at 1.0.0 and then set 1.1.0 here, and the status reports
  // 1.0.0 installed with 1.1.0 bundled.
  QString bundled = QStringLiteral("1.0.0");
  // The MCP status per target for each engine address; installing stores it for the address.
  QMap<QString, QMap<AgentTarget, core::OndaraMCPInstallStatus>> mcp;
  bool launcher = true;
  core::AppDistributionChannel distribution = core::AppDistributionChannel::website;
  std::optional<QString> skillFolder =
      QStringLiteral("/opt/ondara/share/ondara/AgentSkills/ondara");
  // Both failure hooks run after the call is logged and before the state changes, so a hook that
  // throws leaves the earlier state in place. They run with the mutex held and must not lock it
  // again.
  std::function<void(AgentTarget)> skillInstallFailure;
  std::function<void(AgentTarget)> mcpInstallFailure;
  std::function<std::unique_ptr<core::OndaraAgentDirectoryLease>(AgentTarget)> open;
  std::function<std::optional<AgentDirectoryChoice>(AgentTarget)> choose;
  core::OndaraAgentSkillInstallVerification verification{true, true, 9, QStringLiteral("1.0")};
  mutable Gate resourcesGate;
  // The gates are not owned and must outlive the workers that use them. An address without an
  // entry is not held.
  mutable QMap<QString, Gate*> mcpGates;  // per engine address
  mutable Gate installGate;     // skill installs
  mutable Gate mcpInstallGate;  // MCP installs
  mutable QStringList calls;
  mutable QStringList environments;
  // The folder work of the status reads in order: "open:<target>" for each grant asked for, then
  // "<runtime|status|mcp>:<target> <folder>", with " HERMES_HOME=<value>" when it is set.
  mutable QStringList folderWork;
  QStringList revealedFiles;
  std::optional<QString> hermesScript;

  QString homeDirectory() const override { return QStringLiteral("/home/fake"); }
  core::Environment environment() const override {
    return {{QStringLiteral("HOME"), QStringLiteral("/home/fake")}};
  }
  core::AppDistributionChannel channel() const override { return distribution; }
  QString skillBundle() const override { return QStringLiteral("/opt/ondara/share/ondara"); }
  QUrl launcherURL() const override { return QUrl::fromLocalFile("/opt/ondara/bin/ondara-mcp"); }
  bool isLauncherAvailable(const QUrl&) const override {
    resourcesGate.pass();
    std::lock_guard lock(mutex);
    return launcher;
  }
  bool isRuntimeInstalled(AgentTarget target, const QString&, const core::Environment& environment,
                          const ConfigurationFolder& folder) const override {
    std::lock_guard lock(mutex);
    // Noted only for reads with a folder: HERMES_HOME=/h and folder /f give "/h@/f", and without
    // the variable "@/f".
    if (folder) environments << environment.value(QStringLiteral("HERMES_HOME")) + "@" + *folder;
    noteFolderWork("runtime", target, environment, folder);
    return present.contains(target);
  }
  core::OndaraAgentSkillInstallStatus installStatus(
      AgentTarget target, const QString&, const QString&, const core::Environment& environment,
      const ConfigurationFolder& folder) const override {
    std::lock_guard lock(mutex);
    noteFolderWork("status", target, environment, folder);
    core::OndaraAgentSkillInstallStatus status;
    status.target = target;
    status.bundledVersion = bundled;
    // Without an entry, installedVersion keeps its default, which is how a skill that was never
    // installed or has been removed is reported.
    if (installedSkill.contains(target)) status.installedVersion = installedSkill.value(target);
    return status;
  }
  void installSkill(AgentTarget target, const QString&, const QString&,
                    const core::SpeechDefaultsResponse&, const QString&, const core::Environment&,
                    const ConfigurationFolder&) const override {
    installGate.pass();
    std::lock_guard lock(mutex);
    calls << "skill:" + core::agent_targets::rawValue(target);
    if (skillInstallFailure) skillInstallFailure(target);
    // The interface's method is const but the install has to be remembered, so the cast writes
    // through it. The fake itself must therefore not be declared const.
    const_cast<FakeIntegrations*>(this)->installedSkill[target] = bundled;
  }
  void uninstallSkill(AgentTarget target, const QString&, const core::Environment&,
                      const ConfigurationFolder&) const override {
    std::lock_guard lock(mutex);
    calls << "unskill:" + core::agent_targets::rawValue(target);
    const_cast<FakeIntegrations*>(this)->installedSkill.remove(target);
  }
  std::optional<QString> bundledSkillDirectory(const QString&) const override {
    return skillFolder;
  }
  core::OndaraMCPInstallStatus mcpStatus(AgentTarget target, const QString&, const QString& baseURL,
                                         const QString&, const core::Environment& environment,
                                         const ConfigurationFolder& folder) const override {
    Gate* gate = nullptr;
    {
      std::lock_guard lock(mutex);
      // The pointer is copied out under the lock and waited on after its release. Waiting with the
      // mutex held would block the other calls that need it, including reads for other addresses.
      gate = mcpGates.value(baseURL, nullptr);
    }
    if (gate) gate->pass();
    std::lock_guard lock(mutex);
    noteFolderWork("mcp", target, environment, folder);
    // An unknown address and a known address without this target both read as not installed.
    return mcp.value(baseURL).value(target, core::OndaraMCPInstallStatus::notInstalled);
  }
  void installMCP(AgentTarget target, const QString&, const QString& baseURL, const QString&,
                  const core::Environment&, const ConfigurationFolder&) const override {
    mcpInstallGate.pass();
    std::lock_guard lock(mutex);
    calls << "mcp:" + core::agent_targets::rawValue(target);
    if (mcpInstallFailure) mcpInstallFailure(target);
    // The first install for an address creates its map; the statuses at other addresses stay as
    // they are.
    const_cast<FakeIntegrations*>(this)->mcp[baseURL][target] =
        core::OndaraMCPInstallStatus::installed;
  }
  void uninstallMCP(AgentTarget target, const QString&, const core::Environment&,
                    const ConfigurationFolder&) const override {
    std::lock_guard lock(mutex);
    calls << "unmcp:" + core::agent_targets::rawValue(target);
    // No address is passed in, so the target's entry is removed for every engine address.
    for (auto& map : const_cast<FakeIntegrations*>(this)->mcp) map.remove(target);
  }
  std::unique_ptr<core::OndaraAgentDirectoryLease> openDirectory(
      AgentTarget target, const QString&, const core::Environment&) const override {
    {
      std::lock_guard lock(mutex);
      folderWork << "open:" + core::agent_targets::rawValue(target);
    }
    // Runs after the mutex is released, so the function may lock it itself. Without one set, each
    // request for a folder is refused by the throw below.
    if (open) return open(target);
    throw core::OndaraAgentDirectoryError(core::OndaraAgentDirectoryError::Code::accessUnavailable);
  }
  std::optional<AgentDirectoryChoice> chooseDirectory(AgentTarget target) override {
    calls << "choose:" + core::agent_targets::rawValue(target);
    return choose ? choose(target) : std::nullopt;
  }
  QCoro::Task<core::OndaraAgentSkillInstallVerification> verifyInstalledService(QUrl) override {
    // Finishes without suspending, so the result is ready as soon as the call returns.
    co_return verification;
  }
  std::optional<QString> hermesInstallerScript() const override { return hermesScript; }
  QString runHermesInstaller(const HermesInstallRequest& request) const override {
    std::lock_guard lock(mutex);
    calls << "hermes:" + request.baseURL;
    return {};
  }
  void revealFile(const QString& path) override { revealedFiles << path; }

 private:
  // Called with `mutex` held.
  void noteFolderWork(const char* work, AgentTarget target, const core::Environment& environment,
                      const ConfigurationFolder& folder) const {
    // Reads without a granted folder leave no entry, so the log shows only work done inside a
    // grant, next to the requests for one.
    if (!folder) return;
    QString entry =
        QLatin1String(work) + ':' + core::agent_targets::rawValue(target) + ' ' + *folder;
    // Tests for presence, not content: a variable set to an empty value still adds the suffix,
    // which sets it apart from one that is not set.
    if (environment.contains(QStringLiteral("HERMES_HOME")))
      entry += " HERMES_HOME=" + environment.value(QStringLiteral("HERMES_HOME"));
    folderWork << entry;
  }
};

}  // namespace ondara::app::test
