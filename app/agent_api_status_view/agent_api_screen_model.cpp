/*
 * Reads which agent tools are present and what they have installed, and installs or removes the
 * skill and the MCP entry for one tool at a time. A load or action begins on the main thread,
 * copies what it needs into plain values, hands a closure to a small thread pool, and resumes on
 * the main thread to store the result and emit changed(). An action marks its target busy first,
 * then obtains folder access, runs its work, and clears the mark at the end; after a successful
 * change it also loads the statuses again. The model can be destroyed while a coroutine is
 * suspended, so the coroutines hold a QPointer to it and stop if that is null after a co_await.
 */
#include "app/agent_api_status_view/agent_api_screen_model.hpp"

#include <qcoro/qcorofuture.h>

#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/ui_kit/text_lookup.hpp"
#include "core/agent/agent_directory_access.hpp"

namespace ondara::app {

using core::Environment;
using core::OndaraMCPInstallStatus;
using Style = OndaraAppNotice::Style;
namespace targets = core::agent_targets;

// Everything one resource load finds, keyed by the target's raw value. A worker fills it without
// touching the model, and the main thread then moves it into the members in one go, so a view
// never sees half a load.
struct AgentAPIScreenModel::Resources {
  QMap<QString, bool> runtimePresence;
  QMap<QString, core::OndaraAgentSkillInstallStatus> skillStatuses;
  bool launcherAvailable = false;
  // Targets whose remembered folder could not be opened. They have a runtimePresence entry but
  // none in skillStatuses.
  QSet<QString> directorySelectionTargets;
};

namespace {

// Runs `work` on `pool` and awaits its value; the work must not throw. It keeps `keep` (the
// integrations it runs on) until it ends, should the model go first.
template <typename Work>
auto onPool(QThreadPool& pool, std::shared_ptr<const void> keep, Work work)
    -> QCoro::Task<std::invoke_result_t<Work>> {
  // A QCoro task runs at once up to its first suspension, so the work is queued when onPool() is
  // called, not when its result is awaited. `pool` is a reference and is used only before that
  // suspension; the other parameters live in the coroutine's own frame.
  QFuture<std::invoke_result_t<Work>> future =
      QtConcurrent::run(&pool, [keep = std::move(keep), work = std::move(work)]() mutable {
        return work();
      });
  co_return co_await future;
}

// What a worker threw (a task cannot carry an exception_ptr as its value).
struct CapturedError {
  // Null when the work finished without throwing.
  std::exception_ptr error;
};

// Runs `work` and hands back what it threw.
template <typename Work>
CapturedError captured(Work&& work) {
  // Work that can fail goes through here, because onPool() needs a closure that does not throw.
  // The caller tests `error` once it is back on the main thread.
  try {
    work();
  } catch (...) {
    return {std::current_exception()};
  }
  return {};
}

// Runs `work(environment, folder)` inside the lease when there is one (its folder, and for
// Hermes HERMES_HOME in the environment), else with the plain environment and no folder.
template <typename Work>
auto leased(const Environment& environment,
            const std::shared_ptr<core::OndaraAgentDirectoryLease>& lease, Work work) {
  // Both branches must return the same type, since the return type is deduced. `work` gets
  // references that hold only during the call, so it must not store them.
  if (!lease) return work(environment, ConfigurationFolder());
  return lease->perform(environment, [&](const Environment& inside) {
    return work(inside, ConfigurationFolder(lease->directory()));
  });
}

// The remembered folder grant of a load, never prompting; a grant that cannot be opened is none.
std::unique_ptr<core::OndaraAgentDirectoryLease> rememberedGrant(
    const AgentIntegrations& integrations, AgentTarget target, const QString& home,
    const Environment& environment) {
  // One folder that fails to open must not end the load for the other targets. Callers read null
  // as "the user has to choose the folder".
  try {
    return integrations.openDirectory(target, home, environment);
  } catch (...) {
    return nullptr;
  }
}

// When this is false, the target's files are reached with the plain environment and no lease.
// Loads and actions both ask here, so they agree on which targets need a folder.
bool needsGrant(core::AppDistributionChannel channel, AgentTarget target) {
  return channel == core::AppDistributionChannel::macAppStore &&
         core::OndaraAgentDirectoryAccess::supports(target);
}

QString trimmedSlashes(const QUrl& url) {
  QString text = url.toString();
  while (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

}  // namespace

AgentAPIScreenModel::AgentAPIScreenModel(AgentIntegrations& integrations, Inputs inputs,
                                         QObject* parent)
    : QObject(parent),
      integrations_(integrations),
      inputs_(std::move(inputs)),
      pool_(std::make_unique<QThreadPool>()) {
  // Status reads and installs yield to the interface's threads.
  pool_->setThreadPriority(QThread::LowPriority);
  // With two threads, a long installer run still leaves one free for a status load; a third piece
  // of work waits in the queue.
  pool_->setMaxThreadCount(2);
}

AgentAPIScreenModel::~AgentAPIScreenModel() {
  // Only the activation load has a token to cancel. Work already on the pool runs to its end in
  // either branch below.
  activation_.cancel();
  // Integrations the model does not keep may go right after it: their work ends first.
  if (!inputs_.keepAlive) {
    // Queued closures hold a bare pointer to the integrations. With no keepAlive nothing else
    // holds those in place, so this blocks until the queue is empty.
    pool_->waitForDone();
    return;
  }
  // A step still running (an installer's command, a status read) is not waited for on this
  // thread: the pool goes once its work has ended; the work keeps what it runs on.
  QThreadPool* pool = pool_.release();
  // The pool is a QObject that belongs to this thread, and only this thread may give it up. That
  // has to happen before another thread deletes it.
  pool->moveToThread(nullptr);
  // The waiter takes up one thread of the global pool until the last closure ends. It captures
  // only the pool pointer, nothing of the model.
  QThreadPool::globalInstance()->start([pool] {
    pool->waitForDone();
    delete pool;
  });
}

void AgentAPIScreenModel::notice(const QString& text, Style style, double seconds) {
  if (inputs_.showNotice) inputs_.showNotice(text, style, seconds);
}

// Holds a running action so that hasRunningActions() can count it. A task that ended without
// suspending, such as an action whose folder chooser was cancelled, is dropped here and causes no
// actionsEnded().
void AgentAPIScreenModel::keep(QCoro::Task<void> task) {
  running_.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
  if (!task.isReady()) running_.push_back(tracked(std::move(task)));
}

// The wrapper, not the action itself, is what running_ holds. It owns the action's task through
// its parameter, so the two live and end together.
QCoro::Task<void> AgentAPIScreenModel::tracked(QCoro::Task<void> task) {
  QPointer<AgentAPIScreenModel> self(this);
  co_await task;
  if (!self) co_return;
  // On a later turn, when this task counts as ended too.
  QTimer::singleShot(0, self, [self] {
    // Until this coroutine returns, its own entry in running_ is not ready and would be counted as
    // running. The zero timer puts the check after that return, and the timer is dropped if the
    // model goes first.
    if (self && !self->hasRunningActions()) Q_EMIT self->actionsEnded();
  });
}

// Drops the ended tasks before it answers, which is why it is not const. The activation load is
// held by activation_ and does not count here.
bool AgentAPIScreenModel::hasRunningActions() {
  running_.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
  return !running_.empty();
}

// -- Triggers --

void AgentAPIScreenModel::setActive(bool active) {
  // Repeating the current state must not restart a load that is under way.
  if (active == isActive_) return;
  isActive_ = active;
  QPointer<AgentAPIScreenModel> self(this);
  // Going inactive also starts a task, one that returns at once, because starting a new task is
  // what cancels the load before it.
  activation_.start([self, active](core::CancelToken token) -> QCoro::Task<void> {
    if (!self || !active) co_return;
    co_await self->activationLoad(std::move(token));
  });
}

QCoro::Task<void> AgentAPIScreenModel::activationLoad(core::CancelToken token) {
  QPointer<AgentAPIScreenModel> self(this);
  co_await loadAgentResources(token);
  if (!self) co_return;
  // A cancelled activation still publishes its MCP statuses.
  co_await loadMCPStatuses();
}

void AgentAPIScreenModel::noteBaseURL(const QUrl& baseURL) {
  // The first address only sets the mark and loads nothing. A change seen while inactive is
  // remembered without a load; the next activation reads the current address through
  // inputs_.baseURL anyway.
  const bool changedURL = lastBaseURL_ && *lastBaseURL_ != baseURL;
  lastBaseURL_ = baseURL;
  if (changedURL && isActive_) keep(loadMCPStatuses());
}

// -- Loads --

QCoro::Task<void> AgentAPIScreenModel::loadAgentResources(core::CancelToken token) {
  QPointer<AgentAPIScreenModel> self(this);
  // Taken before the work is queued, so the numbers follow the order in which the loads were
  // started, not the order in which they end.
  const quint64 generation = ++resourcesGeneration_;
  // From here to the co_await everything the worker needs is copied out of the model, so the
  // closure never uses `this`. The integrations outlive it through keepAlive or through the wait
  // in the destructor.
  AgentIntegrations* integrations = &integrations_;
  const QString home = integrations_.homeDirectory();
  const auto channel = integrations_.channel();
  const QString bundle = integrations_.skillBundle();
  const QUrl launcher = integrations_.launcherURL();
  auto work = [integrations, home, channel, bundle, launcher] {
    Resources found;
    for (AgentTarget target : targets::allCases()) {
      const Environment environment = integrations->environment();
      const QString key = targets::rawValue(target);
      if (needsGrant(channel, target)) {
        const auto lease = rememberedGrant(*integrations, target, home, environment);
        if (!lease) {
          // Presence can be asked without the folder, so the target can still be shown. Its skill
          // status is left out, and skillStatus() then answers with a default record.
          found.runtimePresence[key] =
              integrations->isRuntimeInstalled(target, home, environment, std::nullopt);
          found.directorySelectionTargets.insert(key);
          continue;
        }
        // In this closure `leased` is the environment that the lease provides, not the helper
        // function above. The folder is read inside perform() so that the grant covers it.
        lease->perform(environment, [&](const Environment& leased) {
          found.runtimePresence[key] =
              integrations->isRuntimeInstalled(target, home, leased, lease->directory());
          found.skillStatuses[key] =
              integrations->installStatus(target, bundle, home, leased, lease->directory());
        });
        continue;
      }
      found.runtimePresence[key] =
          integrations->isRuntimeInstalled(target, home, environment, std::nullopt);
      found.skillStatuses[key] =
          integrations->installStatus(target, bundle, home, environment, std::nullopt);
    }
    found.launcherAvailable = integrations->isLauncherAvailable(launcher);
    return found;
  };
  auto running = onPool(*pool_, inputs_.keepAlive, std::move(work));
  Resources found = co_await running;
  // A run older than the one last shown is stale; a newer run that was cancelled publishes
  // nothing, so the older one still shows.
  if (!self || token.isCancelled() || generation < self->resourcesPublished_) co_return;
  // Say runs 4 and 5 are both under way. If 5 ends first the mark becomes 5 and run 4 is dropped;
  // if 4 ends first it is shown, and 5 replaces it later. A cancelled run leaves the mark alone.
  resourcesPublished_ = generation;
  runtimePresence_ = std::move(found.runtimePresence);
  agentSkillStatuses_ = std::move(found.skillStatuses);
  isMCPLauncherAvailable_ = found.launcherAvailable;
  directorySelectionTargets_ = std::move(found.directorySelectionTargets);
  hasLoadedAgentResources_ = true;
  // Has to follow the assignment of runtimePresence_, because the callback reads it through
  // isRuntimePresent().
  selectedAgent_ = defaultAgentSelection(selectedAgent_, isOtherAgentSelected_,
                                         [this](AgentTarget t) { return isRuntimePresent(t); });
  Q_EMIT changed();
}

// Takes no cancel token: once started, a run is dropped only if a newer one has published or the
// model is gone. The launcher path and engine address are fixed at the start, so a later address
// change needs another run.
QCoro::Task<void> AgentAPIScreenModel::loadMCPStatuses() {
  QPointer<AgentAPIScreenModel> self(this);
  const quint64 generation = ++mcpGeneration_;
  AgentIntegrations* integrations = &integrations_;
  const QString home = integrations_.homeDirectory();
  const auto channel = integrations_.channel();
  const QString launcher = integrations_.launcherURL().toLocalFile();
  const QString baseURL = inputs_.baseURL ? inputs_.baseURL().toString() : QString();
  auto work = [integrations, home, channel, launcher, baseURL] {
    QMap<QString, OndaraMCPInstallStatus> statuses;
    for (AgentTarget target : targets::allCases()) {
      // Without an entry, mcpStatus() returns no value for this target, which differs from the
      // `unavailable` stored below for a supported target whose folder cannot be opened.
      if (!core::OndaraMCPInstaller::supports(target)) continue;
      const Environment environment = integrations->environment();
      const QString key = targets::rawValue(target);
      if (needsGrant(channel, target)) {
        const auto lease = rememberedGrant(*integrations, target, home, environment);
        if (!lease) {
          statuses[key] = OndaraMCPInstallStatus::unavailable;
          continue;
        }
        statuses[key] = lease->perform(environment, [&](const Environment& leased) {
          return integrations->mcpStatus(target, launcher, baseURL, home, leased,
                                         lease->directory());
        });
        continue;
      }
      statuses[key] =
          integrations->mcpStatus(target, launcher, baseURL, home, environment, std::nullopt);
    }
    return statuses;
  };
  auto running = onPool(*pool_, inputs_.keepAlive, std::move(work));
  QMap<QString, OndaraMCPInstallStatus> statuses = co_await running;
  // The last to arrive wins, unless a run started after it has published already: that one
  // may have read another engine address. A run that a newer one overtook still publishes when it
  // ends first, so an action awaiting it reads what it installed.
  if (!self || generation < self->mcpPublished_) co_return;
  self->mcpPublished_ = generation;
  mcpStatuses_ = std::move(statuses);
  hasLoadedMCPStatuses_ = true;
  Q_EMIT changed();
}

// The two loads run one after the other and publish separately, so changed() can arrive in between
// with new skill statuses beside old MCP ones.
QCoro::Task<void> AgentAPIScreenModel::refreshAgentResources() {
  QPointer<AgentAPIScreenModel> self(this);
  co_await loadAgentResources();
  if (!self) co_return;
  co_await loadMCPStatuses();
}

void AgentAPIScreenModel::startRefresh() { keep(refreshAgentResources()); }

// -- Derived --

bool AgentAPIScreenModel::isRuntimePresent(AgentTarget target) const {
  // A target that has not been looked up counts as absent, so before the first load every target
  // is absent.
  return runtimePresence_.value(targets::rawValue(target), false);
}

// Always gives a record, so callers need no "not loaded" case. When nothing was found it is a
// default record with just the target filled in.
core::OndaraAgentSkillInstallStatus AgentAPIScreenModel::skillStatus(AgentTarget target) const {
  const auto found = agentSkillStatuses_.constFind(targets::rawValue(target));
  if (found != agentSkillStatuses_.cend()) return *found;
  core::OndaraAgentSkillInstallStatus missing;
  missing.target = target;
  return missing;
}

// No value means either that no load has published yet or that the target has no MCP support;
// hasLoadedMCPStatuses() tells the two apart.
std::optional<OndaraMCPInstallStatus> AgentAPIScreenModel::mcpStatus(AgentTarget target) const {
  const auto found = mcpStatuses_.constFind(targets::rawValue(target));
  if (found == mcpStatuses_.cend()) return std::nullopt;
  return *found;
}

// Skill and MCP actions keep separate marks but both count here, so two actions never work on one
// target's files at once. Different targets may be busy at the same time.
bool AgentAPIScreenModel::isConnectionBusy(AgentTarget target) const {
  const QString key = targets::rawValue(target);
  return connectionBusyTargets_.contains(key) || mcpBusyTargets_.contains(key);
}

bool AgentAPIScreenModel::needsDirectorySelection(AgentTarget target) const {
  return directorySelectionTargets_.contains(targets::rawValue(target)) &&
         integrations_.channel() == core::AppDistributionChannel::macAppStore;
}

AgentConnectionSummary AgentAPIScreenModel::agentConnectionSummary(AgentTarget target) const {
  return app::agentConnectionSummary(skillStatus(target), mcpStatus(target),
                                     isMCPLauncherAvailable_,
                                     core::OndaraMCPInstaller::supports(target));
}

QList<AgentTarget> AgentAPIScreenModel::visibleAgentTargets() const {
  return app::visibleAgentTargets(
      showsAllAgents_, [this](AgentTarget t) { return isRuntimePresent(t); }, selectedAgent_);
}

std::optional<QString> AgentAPIScreenModel::connectionProblem(AgentTarget target) const {
  const auto found = connectionProblems_.constFind(targets::rawValue(target));
  if (found == connectionProblems_.cend()) return std::nullopt;
  return *found;
}

// -- Selection --

void AgentAPIScreenModel::selectAgent(AgentTarget target) {
  // The selected agent and the "other agent" choice exclude each other, so each setter clears the
  // other's state.
  selectedAgent_ = target;
  isOtherAgentSelected_ = false;
  Q_EMIT changed();
}

void AgentAPIScreenModel::selectOtherAgent() {
  selectedAgent_.reset();
  isOtherAgentSelected_ = true;
  Q_EMIT changed();
}

void AgentAPIScreenModel::showAllAgents() {
  // Nothing in the model sets this back, so the full list stays for the model's lifetime.
  showsAllAgents_ = true;
  Q_EMIT changed();
}

// -- Copies --

void AgentAPIScreenModel::copyToPasteboard(const QString& text) { pasteboardCopy()(text); }

std::function<void(const QString&)> AgentAPIScreenModel::pasteboardCopy() const {
  // Copies the two callbacks instead of capturing `this`, so the function still works after the
  // model is gone. Either callback may be empty.
  return [write = inputs_.writeClipboard, show = inputs_.showNotice](const QString& text) {
    if (write) write(text);
    if (show) show(localizedString(QStringLiteral("status.shell.copied")), Style::success, 1.0);
  };
}

std::optional<QString> AgentAPIScreenModel::skillFolderOnDisk() const {
  auto folder = integrations_.bundledSkillDirectory(integrations_.skillBundle());
  // The embedded copy (":/...") has no path another program could open.
  if (folder && folder->startsWith(QLatin1Char(':'))) return std::nullopt;
  return folder;
}

// Without a folder on disk, the localized "not found" text takes the path's place and the message
// is still built.
QString AgentAPIScreenModel::agentMessageText() const {
  const auto folder = skillFolderOnDisk();
  const QString path =
      folder ? *folder : localizedString(QStringLiteral("agent_api.skill.error.not_found"));
  const QString base = inputs_.baseURL ? trimmedSlashes(inputs_.baseURL()) : QString();
  return localizedFormat(QStringLiteral("agent_api.skill.prompt.agent"), path, base);
}

void AgentAPIScreenModel::copyAgentMessage() { copyToPasteboard(agentMessageText()); }

void AgentAPIScreenModel::copyTestMessage() {
  copyToPasteboard(localizedString(QStringLiteral("agent_api.skill.prompt.test")));
}

void AgentAPIScreenModel::copyBundledSkillPath() {
  const auto folder = skillFolderOnDisk();
  copyToPasteboard(folder ? *folder
                          : localizedString(QStringLiteral("agent_api.skill.error.not_found")));
}

void AgentAPIScreenModel::revealBundledSkill() {
  const auto folder = skillFolderOnDisk();
  // The folder is looked up on disk again, since a path alone does not show that the directory is
  // still there.
  if (!folder || !QFileInfo(*folder).isDir()) {
    notice(localizedString(QStringLiteral("agent_api.skill.error.not_found")), Style::error, 3.0);
    return;
  }
  // The skill folder, selected in the folder that holds it.
  integrations_.revealFile(QFileInfo(*folder).absoluteFilePath());
}

// -- Busy marks and problems --

bool AgentAPIScreenModel::beginConnectionAction(AgentTarget target) {
  if (isConnectionBusy(target)) return false;
  const QString key = targets::rawValue(target);
  connectionBusyTargets_.insert(key);
  connectionProblems_.remove(key);
  Q_EMIT changed();
  return true;
}

// Each way out of a runner that still has a model must lead here, or the target stays busy and
// ignores further actions.
void AgentAPIScreenModel::clearConnectionBusy(AgentTarget target) {
  connectionBusyTargets_.remove(targets::rawValue(target));
  Q_EMIT changed();
}

void AgentAPIScreenModel::clearMCPBusy(AgentTarget target) {
  mcpBusyTargets_.remove(targets::rawValue(target));
  Q_EMIT changed();
}

// Leaves the text in two places: a notice that goes after 6 seconds, and the target's problem
// entry, which stays until the next action on that target starts.
void AgentAPIScreenModel::reportDirectoryAccessProblem(const std::exception_ptr& error,
                                                       AgentTarget target) {
  const QString text = directoryProblemText(error, target).text();
  connectionProblems_[targets::rawValue(target)] = text;
  notice(text, Style::error, 6.0);
  Q_EMIT changed();
}

// Has three outcomes: an access without a lease where no folder grant is needed, an access with a
// lease, or no value when the user cancels the chooser. It may open a dialog, so it runs on the
// main thread and not on the pool.
std::optional<AgentAPIScreenModel::Access> AgentAPIScreenModel::prepareAgentDirectoryAccess(
    AgentTarget target) {
  Access access{integrations_.environment(), nullptr};
  if (!needsGrant(integrations_.channel(), target)) return access;
  try {
    auto lease =
        integrations_.openDirectory(target, integrations_.homeDirectory(), access.environment);
    if (!lease) {
      // Caught just below, so a null lease and a failed opening both lead to the chooser.
      throw core::OndaraAgentDirectoryError(
          core::OndaraAgentDirectoryError::Code::accessUnavailable);
    }
    access.lease = std::move(lease);
    return access;
  } catch (...) {
    // Any failure to open the remembered grant asks for the folder at once.
  }
  // Outside the try block, so an error from the chooser itself reaches the caller, which has to
  // report it.
  auto chosen = integrations_.chooseDirectory(target);
  if (!chosen) return std::nullopt;
  // The environment that came with the chosen folder replaces the one read at the top.
  return Access{std::move(chosen->first), std::move(chosen->second)};
}

// -- Connect --

void AgentAPIScreenModel::connectAgent(AgentTarget target) {
  if (isConnectionBusy(target)) return;
  // A target that was not found can still be connected when its folder has yet to be chosen,
  // because the load could not look inside that folder.
  if (!isRuntimePresent(target) && !needsDirectorySelection(target)) return;
  beginConnectionAction(target);
  // The address and speech defaults are read at the moment of the click, and the whole connection
  // uses these values even if they change while it runs.
  const QUrl baseURL = inputs_.baseURL ? inputs_.baseURL() : QUrl();
  const auto defaults =
      inputs_.speechDefaults ? inputs_.speechDefaults() : core::SpeechDefaultsResponse{};
  keep(runAgentConnection(target, baseURL, integrations_.launcherURL(), integrations_.skillBundle(),
                          defaults));
}

QCoro::Task<void> AgentAPIScreenModel::runAgentConnection(AgentTarget target, QUrl baseURL,
                                                          QUrl launcherURL, QString bundle,
                                                          core::SpeechDefaultsResponse defaults) {
  QPointer<AgentAPIScreenModel> self(this);
  std::optional<Access> access;
  try {
    // Runs before the first suspension, so the chooser opens within connectAgent()'s call and the
    // target is already marked busy behind it.
    access = prepareAgentDirectoryAccess(target);
  } catch (...) {
    reportDirectoryAccessProblem(std::current_exception(), target);
    clearConnectionBusy(target);
    co_return;
  }
  if (!access) {
    clearConnectionBusy(target);
    co_return;
  }
  // The access just gained may reveal things the last load could not read, so the plan below is
  // made from fresh statuses and covers only what still needs action.
  co_await refreshAgentResources();
  if (!self) co_return;
  const QList<AgentConnectionComponent> planned =
      agentConnectionSummary(target).componentsNeedingAction;
  if (planned.isEmpty()) {
    clearConnectionBusy(target);
    co_return;
  }
  QList<AgentConnectionComponent> succeeded;
  QList<ComponentFailure> failures;
  AgentIntegrations* integrations = &integrations_;
  const QString home = integrations_.homeDirectory();
  for (AgentConnectionComponent component : planned) {
    // Each closure has its own copy of the lease pointer, which keeps the folder grant open until
    // the work ends, even if the model goes first.
    auto work = [integrations, component, target, home, baseURL, launcherURL, bundle, defaults,
                 environment = access->environment, lease = access->lease] {
      return captured([&] {
        leased(environment, lease, [&](const Environment& env, const ConfigurationFolder& folder) {
          // Checked for each component inside the lease. A missing runtime becomes that
          // component's failure and nothing is written for it.
          if (!integrations->isRuntimeInstalled(target, home, env, folder)) {
            throw core::OndaraAgentSkillInstallerError(
                core::OndaraAgentSkillInstallerError::Code::agentRuntimeNotFound, QString(),
                target);
          }
          if (component == AgentConnectionComponent::mcp) {
            integrations->installMCP(target, launcherURL.toLocalFile(), baseURL.toString(), home,
                                     env, folder);
          } else {
            integrations->installSkill(target, baseURL.toString(), bundle, defaults, home, env,
                                       folder);
          }
        });
      });
    };
    auto running = onPool(*pool_, inputs_.keepAlive, std::move(work));
    const std::exception_ptr error = (co_await running).error;
    if (!self) co_return;
    // A failure does not stop the loop. If two components are planned and the first fails, the
    // second still runs, and connectOutcome() receives one failure and one success.
    if (error) {
      failures.append({component, error});
    } else {
      succeeded.append(component);
    }
  }
  // The outcome depends on the status after the installs, so the statuses are loaded before
  // connectOutcome() is asked.
  co_await refreshAgentResources();
  if (!self) co_return;
  const ConnectOutcome outcome =
      connectOutcome(target, planned, succeeded, failures, agentConnectionSummary(target).status);
  // Stored without a signal of its own; clearConnectionBusy() below emits the changed() that shows
  // both the problem and the end of the busy state.
  if (outcome.problem) connectionProblems_[targets::rawValue(target)] = *outcome.problem;
  if (outcome.notice) notice(outcome.notice->text, outcome.notice->style, outcome.notice->seconds);
  clearConnectionBusy(target);
}

// -- Skill runners --

void AgentAPIScreenModel::startSkillInstall(AgentTarget target) {
  if (!beginConnectionAction(target)) return;
  keep(runSkillInstall(target));
}

void AgentAPIScreenModel::startSkillRemoval(AgentTarget target) {
  if (!beginConnectionAction(target)) return;
  keep(runSkillRemoval(target));
}

// Shows a passing notice only. Unlike reportDirectoryAccessProblem(), it leaves no lasting problem
// text on the target.
void AgentAPIScreenModel::failSkillAction(AgentTarget target, const std::exception_ptr& error) {
  notice(agentSkillErrorText(error, target).text(), Style::error, 3.0);
  clearConnectionBusy(target);
}

std::optional<AgentAPIScreenModel::Access> AgentAPIScreenModel::prepareSkillAction(
    AgentTarget target) {
  // When this returns no value the busy mark is already cleared and any error shown, so the
  // runners simply stop.
  try {
    auto access = prepareAgentDirectoryAccess(target);
    // A cancelled chooser ends the action quietly.
    if (!access) clearConnectionBusy(target);
    return access;
  } catch (...) {
    failSkillAction(target, std::current_exception());
  }
  return std::nullopt;
}

QCoro::Task<void> AgentAPIScreenModel::runSkillInstall(AgentTarget target) {
  QPointer<AgentAPIScreenModel> self(this);
  std::optional<Access> access = prepareSkillAction(target);
  if (!access) co_return;
  AgentIntegrations* integrations = &integrations_;
  const QString home = integrations_.homeDirectory();
  auto check = [integrations, target, home, environment = access->environment,
                lease = access->lease] {
    return leased(environment, lease,
                  [&](const Environment& env, const ConfigurationFolder& folder) {
                    return integrations->isRuntimeInstalled(target, home, env, folder);
                  });
  };
  auto checking = onPool(*pool_, inputs_.keepAlive, std::move(check));
  const bool present = co_await checking;
  if (!self) co_return;
  // Corrects the shown presence right away, without waiting for a load. The changed() for it comes
  // with a later load or with the clearing of the busy mark.
  runtimePresence_[targets::rawValue(target)] = present;
  if (!present) {
    notice(localizedFormat(QStringLiteral("agent_api.skill.install.runtime_not_found"),
                           agentDisplayName(target)),
           Style::warning, 1.8);
    clearConnectionBusy(target);
    co_return;
  }
  // Read after the presence check, so the install uses the engine address that holds now, not the
  // one at the click.
  const QUrl baseURL = inputs_.baseURL ? inputs_.baseURL() : QUrl();
  const QString bundle = integrations_.skillBundle();
  const auto defaults =
      inputs_.speechDefaults ? inputs_.speechDefaults() : core::SpeechDefaultsResponse{};
  auto install = [integrations, target, home, baseURL, bundle, defaults,
                  environment = access->environment, lease = access->lease] {
    return captured([&] {
      leased(environment, lease, [&](const Environment& env, const ConfigurationFolder& folder) {
        integrations->installSkill(target, baseURL.toString(), bundle, defaults, home, env, folder);
      });
    });
  };
  auto installing = onPool(*pool_, inputs_.keepAlive, std::move(install));
  const std::exception_ptr error = (co_await installing).error;
  if (!self) co_return;
  if (error) {
    failSkillAction(target, error);
    co_return;
  }
  // The skill is already installed by this point. The check of the service does not undo anything;
  // it only decides between the success notice and the "no engine" warning.
  auto verifying = integrations_.verifyInstalledService(baseURL);
  const core::OndaraAgentSkillInstallVerification verification = co_await verifying;
  if (!self) co_return;
  co_await loadAgentResources();
  if (!self) co_return;
  if (verification.healthOK && verification.manifestOK) {
    notice(localizedFormat(QStringLiteral("agent_api.skill.install.success"),
                           agentDisplayName(target), verification.capabilityCount),
           Style::success, 2.4);
  } else {
    notice(localizedFormat(QStringLiteral("agent_api.skill.install.success_no_engine"),
                           agentDisplayName(target)),
           Style::warning, 3.2);
  }
  // The runner lets go of its share of the lease before changed() tells listeners that the target
  // is free again.
  access.reset();
  clearConnectionBusy(target);
}

QCoro::Task<void> AgentAPIScreenModel::runSkillRemoval(AgentTarget target) {
  QPointer<AgentAPIScreenModel> self(this);
  std::optional<Access> access = prepareSkillAction(target);
  if (!access) co_return;
  AgentIntegrations* integrations = &integrations_;
  const QString home = integrations_.homeDirectory();
  // Removal does not ask whether the runtime is present, so a skill can be taken away after its
  // tool is gone.
  auto remove = [integrations, target, home, environment = access->environment,
                 lease = access->lease] {
    return captured([&] {
      leased(environment, lease, [&](const Environment& env, const ConfigurationFolder& folder) {
        integrations->uninstallSkill(target, home, env, folder);
      });
    });
  };
  auto removing = onPool(*pool_, inputs_.keepAlive, std::move(remove));
  const std::exception_ptr error = (co_await removing).error;
  if (!self) co_return;
  if (error) {
    failSkillAction(target, error);
    co_return;
  }
  co_await loadAgentResources();
  if (!self) co_return;
  notice(
      localizedFormat(QStringLiteral("agent_api.skill.install.removed"), agentDisplayName(target)),
      Style::success, 1.8);
  access.reset();
  clearConnectionBusy(target);
}

// -- MCP --

void AgentAPIScreenModel::startMCPAction(AgentTarget target, bool remove) {
  // Looks at both kinds of busy mark but sets only the MCP one, so clearMCPBusy() and not
  // clearConnectionBusy() has to end this action.
  if (isConnectionBusy(target)) return;
  const QString key = targets::rawValue(target);
  mcpBusyTargets_.insert(key);
  connectionProblems_.remove(key);
  Q_EMIT changed();
  const QUrl baseURL = inputs_.baseURL ? inputs_.baseURL() : QUrl();
  keep(runMCPAction(target, remove, integrations_.launcherURL(), baseURL));
}

QCoro::Task<void> AgentAPIScreenModel::runMCPAction(AgentTarget target, bool remove,
                                                    QUrl launcherURL, QUrl baseURL) {
  QPointer<AgentAPIScreenModel> self(this);
  std::exception_ptr error;
  std::optional<Access> access;
  try {
    access = prepareAgentDirectoryAccess(target);
  } catch (...) {
    // Kept instead of handled here, so an access failure and an installer failure share the error
    // path at the end.
    error = std::current_exception();
  }
  // No error and no access means that the chooser was cancelled: the action ends without a notice.
  if (!error && !access) {
    clearMCPBusy(target);
    co_return;
  }
  if (!error) {
    AgentIntegrations* integrations = &integrations_;
    const QString home = integrations_.homeDirectory();
    auto change = [integrations, target, remove, home, launcherURL, baseURL,
                   environment = access->environment, lease = access->lease] {
      return captured([&] {
        leased(environment, lease, [&](const Environment& env, const ConfigurationFolder& folder) {
          if (remove) {
            integrations->uninstallMCP(target, home, env, folder);
          } else {
            integrations->installMCP(target, launcherURL.toLocalFile(), baseURL.toString(), home,
                                     env, folder);
          }
        });
      });
    };
    auto changing = onPool(*pool_, inputs_.keepAlive, std::move(change));
    error = (co_await changing).error;
    if (!self) co_return;
  }
  const QString name = agentDisplayName(target);
  if (!error) {
    // Loaded before the notice, so the row already shows the new state when the message appears.
    // Skill statuses are not affected and are not read again.
    co_await loadMCPStatuses();
    if (!self) co_return;
    notice(localizedFormat(remove ? QStringLiteral("agent_api.connect.removed")
                                  : QStringLiteral("agent_api.connect.installed"),
                           name),
           Style::success, 3.0);
    clearMCPBusy(target);
    co_return;
  }
  // A co_await is not allowed inside a catch handler, so the error is first sorted into a kind and
  // the loads and notices follow outside. `code` has a meaning only for Kind::installer.
  enum class Kind { installer, directory, other } kind = Kind::other;
  core::OndaraMCPInstallerError::Code code{};
  try {
    std::rethrow_exception(error);
  } catch (const core::OndaraMCPInstallerError& failure) {
    kind = Kind::installer;
    code = failure.code();
  } catch (const core::OndaraAgentDirectoryError&) {
    kind = Kind::directory;
  } catch (...) {
  }
  // A folder failure can change which targets need a folder chosen, and only the resource load
  // records that.
  if (kind == Kind::directory) {
    co_await loadAgentResources();
    if (!self) co_return;
  }
  co_await loadMCPStatuses();
  if (!self) co_return;
  switch (kind) {
    case Kind::installer:
      notice(mcpInstallErrorText(code, name).text(), Style::error, 6.0);
      break;
    case Kind::directory:
      // The one kind here that also leaves a problem text on the target; the other two show a
      // notice and nothing more.
      reportDirectoryAccessProblem(error, target);
      break;
    case Kind::other:
      notice(localizedFormat(QStringLiteral("agent_api.connect.failed"), name), Style::error, 4.0);
      break;
  }
  clearMCPBusy(target);
}

}  // namespace ondara::app
