#pragma once
// The state of the Agent API screen apart from any widget: what the loads found per agent tool
// (keyed by the target's raw value), the selection, the busy marks and problem texts, and the
// actions that connect, install, update and remove the skill and the MCP entry. File work runs
// on a pool of low-priority threads with plain values; everything here changes on the main
// thread. Each load run carries a generation number and only the newest run publishes.

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "app/agent_api_status_view/agent_connection_rules.hpp"
#include "app/agent_api_status_view/agent_integrations.hpp"
#include "core/support/cancel.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::app {

class AgentAPIScreenModel : public QObject {
  Q_OBJECT

 public:
  // What the model reads from and gives to its surroundings.
  struct Inputs {
    std::function<QUrl()> baseURL;
    std::function<core::SpeechDefaultsResponse()> speechDefaults;
    std::function<void(const QString& text, OndaraAppNotice::Style style, double seconds)>
        showNotice;
    std::function<void(const QString& text)> writeClipboard;
    // Kept alive as long as the model and its running work (the owner of the integrations).
    std::shared_ptr<const void> keepAlive;
  };

  AgentAPIScreenModel(AgentIntegrations& integrations, Inputs inputs, QObject* parent = nullptr);
  ~AgentAPIScreenModel() override;

  // -- Triggers --
  // The module became active or inactive: a running activation load is cancelled; an active
  // screen loads the agent resources, then the MCP statuses.
  void setActive(bool active);
  bool isActive() const { return isActive_; }
  // The engine address may have changed: an active screen loads the MCP statuses again.
  void noteBaseURL(const QUrl& baseURL);

  // -- Loads --
  QCoro::Task<void> loadAgentResources(core::CancelToken token = core::CancelToken::none());
  QCoro::Task<void> loadMCPStatuses();
  QCoro::Task<void> refreshAgentResources();
  // Starts refreshAgentResources() on its own.
  void startRefresh();

  // -- State --
  std::optional<AgentTarget> selectedAgent() const { return selectedAgent_; }
  bool isOtherAgentSelected() const { return isOtherAgentSelected_; }
  bool showsAllAgents() const { return showsAllAgents_; }
  bool hasLoadedAgentResources() const { return hasLoadedAgentResources_; }
  bool hasLoadedMCPStatuses() const { return hasLoadedMCPStatuses_; }
  bool isStatusLoaded() const { return hasLoadedAgentResources_ && hasLoadedMCPStatuses_; }
  const QSet<QString>& connectionBusyTargets() const { return connectionBusyTargets_; }
  const QSet<QString>& mcpBusyTargets() const { return mcpBusyTargets_; }
  const QMap<QString, QString>& connectionProblems() const { return connectionProblems_; }
  const QMap<QString, core::OndaraAgentSkillInstallStatus>& agentSkillStatuses() const {
    return agentSkillStatuses_;
  }
  bool isMCPLauncherAvailable() const { return isMCPLauncherAvailable_; }
  const QMap<QString, bool>& agentSkillRuntimePresence() const { return runtimePresence_; }
  const QMap<QString, core::OndaraMCPInstallStatus>& mcpStatuses() const { return mcpStatuses_; }
  const QSet<QString>& directorySelectionTargets() const { return directorySelectionTargets_; }
  QUrl launcherURL() const { return integrations_.launcherURL(); }

  // -- Derived --
  bool isRuntimePresent(AgentTarget target) const;
  core::OndaraAgentSkillInstallStatus skillStatus(AgentTarget target) const;
  std::optional<core::OndaraMCPInstallStatus> mcpStatus(AgentTarget target) const;
  bool isConnectionBusy(AgentTarget target) const;
  bool needsDirectorySelection(AgentTarget target) const;
  bool isHermesRuntimePresent() const { return isRuntimePresent(AgentTarget::hermesAgent); }
  AgentConnectionSummary agentConnectionSummary(AgentTarget target) const;
  QList<AgentTarget> visibleAgentTargets() const;
  std::optional<QString> connectionProblem(AgentTarget target) const;

  // -- Selection --
  void selectAgent(AgentTarget target);
  void selectOtherAgent();
  void showAllAgents();

  // -- Copies --
  // Replaces the clipboard's text, then shows the 1 s "copied" notice.
  void copyToPasteboard(const QString& text);
  // The same copy as a function that needs no model: a late caller (a slow fetch) may outlive it.
  std::function<void(const QString& text)> pasteboardCopy() const;
  QString agentMessageText() const;
  void copyAgentMessage();
  void copyTestMessage();
  void copyBundledSkillPath();
  void revealBundledSkill();

  // -- Actions (a busy target is ignored) --
  void connectAgent(AgentTarget target);
  void startSkillInstall(AgentTarget target);
  void startSkillRemoval(AgentTarget target);
  void startMCPAction(AgentTarget target, bool remove);
  // True while any action or refresh started here has not ended.
  bool hasRunningActions();

 Q_SIGNALS:
  void changed();
  // The last running action or refresh has ended.
  void actionsEnded();

 private:
  // The application's skill folder when it lies on disk (not only embedded in the program).
  std::optional<QString> skillFolderOnDisk() const;
  struct Access {
    core::Environment environment;
    std::shared_ptr<core::OndaraAgentDirectoryLease> lease;
  };
  struct Resources;

  void notice(const QString& text, OndaraAppNotice::Style style, double seconds);
  void keep(QCoro::Task<void> task);
  QCoro::Task<void> tracked(QCoro::Task<void> task);
  bool beginConnectionAction(AgentTarget target);
  void clearConnectionBusy(AgentTarget target);
  void clearMCPBusy(AgentTarget target);
  void reportDirectoryAccessProblem(const std::exception_ptr& error, AgentTarget target);
  std::optional<Access> prepareAgentDirectoryAccess(AgentTarget target);
  // The access for a skill runner; none when the runner has ended (error notice or cancelled).
  std::optional<Access> prepareSkillAction(AgentTarget target);
  void failSkillAction(AgentTarget target, const std::exception_ptr& error);

  QCoro::Task<void> activationLoad(core::CancelToken token);
  QCoro::Task<void> runAgentConnection(AgentTarget target, QUrl baseURL, QUrl launcherURL,
                                       QString bundle, core::SpeechDefaultsResponse defaults);
  QCoro::Task<void> runSkillInstall(AgentTarget target);
  QCoro::Task<void> runSkillRemoval(AgentTarget target);
  QCoro::Task<void> runMCPAction(AgentTarget target, bool remove, QUrl launcherURL, QUrl baseURL);

  AgentIntegrations& integrations_;
  Inputs inputs_;
  // Owned; handed to a waiter at destruction instead of being waited for.
  std::unique_ptr<QThreadPool> pool_;
  core::TaskHolder activation_;
  std::list<QCoro::Task<void>> running_;
  bool isActive_ = false;
  std::optional<QUrl> lastBaseURL_;
  quint64 resourcesGeneration_ = 0;
  quint64 resourcesPublished_ = 0;
  quint64 mcpGeneration_ = 0;
  quint64 mcpPublished_ = 0;

  std::optional<AgentTarget> selectedAgent_;
  bool isOtherAgentSelected_ = false;
  bool showsAllAgents_ = false;
  bool hasLoadedAgentResources_ = false;
  bool hasLoadedMCPStatuses_ = false;
  QSet<QString> connectionBusyTargets_;
  QSet<QString> mcpBusyTargets_;
  QMap<QString, QString> connectionProblems_;
  QMap<QString, core::OndaraAgentSkillInstallStatus> agentSkillStatuses_;
  bool isMCPLauncherAvailable_ = false;
  QMap<QString, bool> runtimePresence_;
  QMap<QString, core::OndaraMCPInstallStatus> mcpStatuses_;
  QSet<QString> directorySelectionTargets_;
};

}  // namespace ondara::app
