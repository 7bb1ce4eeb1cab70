/*
 * Starts, finds, watches and ends the local engine process. start probes the base URL and then
 * waits for its own child, adopts a healthy engine, replaces an unresponsive one or launches a new
 * one; a launch ends in the same health wait. Coroutines share one State object that can outlive
 * the controller, so they look at its owner after a suspension before touching members again. The
 * termination paths first take the child out of State, which keeps a deliberate end from being
 * reported as an unexpected exit. Blocking process work in the coroutines goes to a worker pool,
 * except in the Sync methods.
 */
#include "core/engine_control/sidecar_process_controller.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/launch_plan.hpp"
#include "core/settings/settings.hpp"
#include "core/support/concurrent_task.hpp"
#include "core/support/spawn.hpp"

namespace ondara::core {
namespace {

using Metadata = RuntimeDiagnosticsLogger::Metadata;
namespace tools = process_tools;

// Used where the base URL names no port: QUrl::port(n) returns n in that case.
constexpr int kFallbackPort = SharedConstants::sidecarPort;

void logEvent(const char* event, const Metadata& metadata = {}) {
  RuntimeDiagnosticsLogger::logAppEvent(QString::fromLatin1(event), metadata);
}

QString decimal(qint64 value) { return QString::number(value); }
// Keeps the field in the log entry when the value is absent, so entries of one event have the same
// keys.
QString orDash(const std::optional<QString>& text) { return text.value_or("-"); }

// The engine the controller launched. `exited` turns true once its waiter has reaped it.
struct LaunchedEngine {
  explicit LaunchedEngine(pid_t id) : pid(id) {}
  const pid_t pid;
  // Written by the waiter thread and read by others, hence atomic. Once the child is reaped the
  // kernel may give its pid to a stranger, so code that signals an owned pid tests isRunning
  // first.
  std::atomic<bool> exited{false};

  bool isRunning() const { return !exited.load(); }
};

// The settings' one port rule, also for a stored fraction, text or out-of-range number.
QUrl baseURLFromSettings() { return OndaraSettings::baseURL(); }

SidecarUserError startError(const char* code, const char* message, const QString& suggestion) {
  return SidecarUserError(QString::fromLatin1(code), QString::fromLatin1(message), suggestion,
                          std::nullopt);
}

// The answer of a start whose controller was destroyed while it was suspended. It is a value, not
// an exception, because start promises not to throw, and it uses no member of the controller.
SidecarStartResult ownerGone() {
  return SidecarStartResult::failed(
      startError("sidecar_start_failed", "Could not start the vezuv evezir.", QString()));
}

// Owns the spawn attribute objects for one launch.
class SpawnSetup {
 public:
  // Its own session, default signal handling and an empty signal mask; stdin from /dev/null,
  // stdout and stderr to the log sink.
  int prepare(int logFd, const std::optional<QString>& workingDirectory) {
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. If the application ignores SIGPIPE, say, the
    // engine would inherit that; listing the signal here resets it to the default action.
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, signal);
    }
    // The flags switch the settings on: without SETSIGMASK and SETSIGDEF the two sets below would
    // have no effect. SETSID detaches the engine from the application's terminal, so Ctrl+C there
    // does not reach it. These functions return the error number and leave errno alone, so rc
    // carries the first failure through the chain and skips the remaining steps.
    int rc = posix_spawnattr_setflags(
        spawn_.attributes(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setsigmask(spawn_.attributes(), &empty);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(spawn_.attributes(), &defaults);
    if (rc == 0)
      rc = posix_spawn_file_actions_addopen(spawn_.actions(), 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the child in the order they were added. dup2 yields descriptors without
    // close-on-exec, so 1 and 2 survive the exec even if logFd itself does not.
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(spawn_.actions(), logFd, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(spawn_.actions(), logFd, 2);
    // The change of directory happens before the exec, so a relative executable path would be
    // resolved against the new directory. The encoded path sits in a member and so lives as long
    // as the actions.
    if (rc == 0 && workingDirectory) {
      directory_ = QFile::encodeName(*workingDirectory);
      rc = posix_spawn_file_actions_addchdir_np(spawn_.actions(), directory_.constData());
    }
    return rc;
  }

  SpawnArguments& spawn() { return spawn_; }

 private:
  SpawnArguments spawn_;
  QByteArray directory_;
};

// A NULL-terminated vector of C strings over owned byte arrays.
class CStringVector {
 public:
  void add(const QString& text) { storage_.push_back(QFile::encodeName(text)); }
  // Rebuilt on each call, so strings added since the last one are included. The result is valid
  // until the next add or data call and no longer than this object. A program with two arguments
  // gives four pointers, the last one null; without that null the reader would run past the end.
  char* const* data() {
    pointers_.clear();
    for (QByteArray& item : storage_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<QByteArray> storage_;
  std::vector<char*> pointers_;
};

// Starts the plan's program; the process id, or the errno of the failure.
std::pair<pid_t, int> spawnEngine(const SidecarLaunchPlan& plan, const Environment& environment,
                                  int logFd) {
  // setup, argv and envp own the memory that posix_spawn reads, so they have to stay alive until
  // it returns.
  SpawnSetup setup;
  if (int rc = setup.prepare(logFd, plan.workingDirectoryURL); rc != 0) return {-1, rc};
  CStringVector argv;
  argv.add(plan.executableURL);
  for (const QString& argument : plan.arguments) argv.add(argument);
  CStringVector envp;
  // The child gets exactly these entries and inherits nothing from the application's own
  // environment, so whatever the engine needs must already be in the map.
  for (auto it = environment.begin(); it != environment.end(); ++it) {
    envp.add(it.key() + "=" + it.value());
  }
  // posix_spawn does not search PATH, so this must be a real path to the program.
  const QByteArray path = QFile::encodeName(plan.executableURL);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.constData(), setup.spawn().actions(),
                             setup.spawn().attributes(), argv.data(), envp.data());
  // On failure the value left in pid is unspecified, so -1 replaces it. A missing program gives
  // {-1, ENOENT}.
  return rc == 0 ? std::pair{pid, 0} : std::pair{pid_t(-1), rc};
}

std::optional<HealthSnapshot> parseDirectHealth(const QByteArray& body) {
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and falls out at the next test. {"status":"ok","version":"1"} gives a snapshot;
  // {"status":"ok"} or a numeric version gives nothing.
  const nlohmann::json document = nlohmann::json::parse(body.toStdString(), nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto status = document.find("status");
  const auto version = document.find("version");
  if (status == document.end() || version == document.end() || !status->is_string() ||
      !version->is_string()) {
    return std::nullopt;
  }
  return HealthSnapshot{QString::fromStdString(status->get<std::string>()),
                        QString::fromStdString(version->get<std::string>()), std::nullopt};
}

// Adds one slash where needed: an empty path becomes /health, and both /api and /api/ become
// /api/health. base is a copy, so the caller's URL stays as it was.
QUrl healthURL(QUrl base) {
  QString path = base.path();
  if (!path.endsWith('/')) path += '/';
  base.setPath(path + "health");
  return base;
}

}  // namespace

// Held by shared_ptr: a running coroutine keeps its own reference, while waiter threads hold a
// weak one and so do not prolong its life.
struct SidecarProcessController::State {
  // Cleared by the destructor; a task or exit report that finds it null does nothing more.
  SidecarProcessController* owner = nullptr;

  // Guards the four fields below it. owner and directSession are outside the lock and belong to
  // the main thread. The mutex is not recursive, so do not call the controller's getters while
  // holding it.
  mutable std::mutex stateLock;
  QUrl baseURL;
  std::optional<QString> repositoryRoot;
  std::shared_ptr<LaunchedEngine> process;
  // Set when start connected to an engine it did not launch and the port scan found its pid.
  // process and this field are not set together: whoever sets one clears the other under the same
  // lock.
  std::optional<qint32> adoptedExternalPID;

  // The plain session of the direct health fetch (main thread only).
  std::shared_ptr<Session> directSession;

  // Moves the child out in one locked step, so two callers cannot both get it. With process empty,
  // reportOwnedExit no longer matches the child and stays silent.
  std::shared_ptr<LaunchedEngine> takeProcess() {
    std::lock_guard lock(stateLock);
    return std::exchange(process, nullptr);
  }
  std::optional<qint32> takeAdopted() {
    std::lock_guard lock(stateLock);
    return std::exchange(adoptedExternalPID, std::nullopt);
  }
};

namespace {

using StatePtr = std::shared_ptr<SidecarProcessController::State>;

// On the main thread: forget the engine that exited when it is still the owned one, and tell the
// owner.
void reportOwnedExit(const std::weak_ptr<SidecarProcessController::State>& weak,
                     const std::shared_ptr<LaunchedEngine>& child, SidecarTerminationReason reason,
                     int status) {
  const StatePtr state = weak.lock();
  if (!state || !state->owner) return;
  {
    // The scope ends before the handler runs, so the handler may call controller methods that take
    // this lock without a deadlock.
    std::lock_guard lock(state->stateLock);
    // Compares the object, not the pid: after a stop or a new launch the old child no longer
    // matches, and its late report must not clear the new one.
    if (state->process != child) return;
    state->process.reset();
  }
  // The file may already name another process, so it is removed only while it still holds this
  // child's pid.
  if (tools::readPIDFile() == child->pid) tools::removePIDFile();
  if (const auto& handler = state->owner->onOwnedSidecarExit) handler(child->pid, reason, status);
}

// Waits for the child on its own thread and posts its exit to the main thread. Detached: the
// engine outlives the controller, so nothing could join it.
void watchChild(const StatePtr& state, const std::shared_ptr<LaunchedEngine>& child) {
  std::weak_ptr<SidecarProcessController::State> weak = state;
  std::thread([weak, child] {
    // Linux refuses thread names longer than 15 characters; this one has 14.
    pthread_setname_np(pthread_self(), "sidecar-waiter");
    int status = 0;
    pid_t rc = -1;
    // A signal handled on this thread can interrupt waitpid, which says nothing about the child,
    // so the wait is repeated.
    do {
      rc = ::waitpid(child->pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // Set before logging and posting, so isRunning turns false without waiting for the main
    // thread. It is also set when waitpid fails, as no further wait follows.
    child->exited = true;
    const bool signalled = rc > 0 && WIFSIGNALED(status);
    const SidecarTerminationReason reason =
        signalled ? SidecarTerminationReason::uncaughtSignal : SidecarTerminationReason::exit;
    // status is meaningful only if waitpid returned a pid. A child killed by SIGKILL gives
    // uncaughtSignal and 9, one that returned 3 gives exit and 3, and a failed wait gives exit and
    // 0.
    const int code = signalled ? WTERMSIG(status) : (rc > 0 ? WEXITSTATUS(status) : 0);
    logEvent("sidecar.process.exited", {{"pid", decimal(child->pid)},
                                        {"reason", signalled ? "uncaught_signal" : "exit"},
                                        {"status", decimal(code)}});
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued call runs on the application object's thread, where owner may be read and the
    // handler called. The waiter itself leaves State alone.
    QMetaObject::invokeMethod(
        app, [weak, child, reason, code] { reportOwnedExit(weak, child, reason, code); },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace

// clock is kept by reference, so it must outlive the controller and any coroutine still sleeping
// on it.
SidecarProcessController::SidecarProcessController(std::optional<QUrl> baseURL,
                                                   std::optional<QString> repositoryRoot,
                                                   std::shared_ptr<SidecarHTTPChecking> httpClient,
                                                   Timings timings, Clock& clock,
                                                   process_tools::ProcessFilter cleanupFilter)
    : SidecarForwardingFacade(std::move(httpClient)),
      state_(std::make_shared<State>()),
      timings_(timings),
      clock_(clock),
      cleanupFilter_(std::move(cleanupFilter)) {
  // Comes before the base URL is read below, so that a setting without a stored value already has
  // its default.
  UserDefaults::standard().registerDefaults(OndaraSettings::defaults());
  LoginHelperPreferences::startMainAppSynchronization();
  state_->owner = this;
  state_->baseURL = baseURL ? *baseURL : baseURLFromSettings();
  state_->repositoryRoot = std::move(repositoryRoot);
}

// Ends no process: a launched engine keeps running. Clearing owner makes suspended coroutines
// return early and queued exit reports do nothing.
SidecarProcessController::~SidecarProcessController() { state_->owner = nullptr; }

QUrl SidecarProcessController::baseURL() const { return currentBaseURL(); }

QUrl SidecarProcessController::currentBaseURL() const {
  std::lock_guard lock(state_->stateLock);
  return state_->baseURL;
}

// Affects later requests only; an engine already running keeps the port it was given. The settings
// are read before the lock is taken, which keeps the locked part to one assignment.
void SidecarProcessController::reloadBaseURLFromSettings() {
  const QUrl url = baseURLFromSettings();
  std::lock_guard lock(state_->stateLock);
  state_->baseURL = url;
}

int SidecarProcessController::currentPort() const { return baseURL().port(kFallbackPort); }

// Can still name a child that has just exited, until its report has been handled on the main
// thread.
std::optional<qint32> SidecarProcessController::ownedProcessID() const {
  std::lock_guard lock(state_->stateLock);
  if (!state_->process) return std::nullopt;
  return state_->process->pid;
}

std::optional<qint32> SidecarProcessController::adoptedExternalPID() const {
  std::lock_guard lock(state_->stateLock);
  return state_->adoptedExternalPID;
}

// The lookup runs between two short locks, so other threads are not held up by it. An empty result
// is stored as empty, and the next call therefore looks again.
std::optional<QString> SidecarProcessController::resolveRepositoryRoot() {
  {
    std::lock_guard lock(state_->stateLock);
    if (state_->repositoryRoot) return state_->repositoryRoot;
  }
  std::optional<QString> root = programRepositoryRoot();
  std::lock_guard lock(state_->stateLock);
  state_->repositoryRoot = root;
  return root;
}

// Another implementation of the HTTP interface fails the cast and is left alone. Called after the
// engine behind the URL was replaced or ended, so that later requests begin on a fresh session.
void SidecarProcessController::renewHTTPSession() {
  if (auto* client = dynamic_cast<URLSessionSidecarHTTPClient*>(httpClient().get())) {
    client->resetSession();
  }
}

QCoro::Task<SidecarStartResult> SidecarProcessController::start() {
  // This copy lives in the coroutine frame and keeps State valid even if the controller is
  // destroyed during a co_await.
  const StatePtr state = state_;
  std::shared_ptr<LaunchedEngine> owned;
  {
    std::lock_guard lock(state->stateLock);
    owned = state->process;
  }
  // A running child is not probed or launched again; a second start just joins the wait for its
  // health.
  if (owned && owned->isRunning()) {
    logEvent("sidecar.start.reused_owned_process", {{"pid", decimal(owned->pid)}});
    co_return co_await waitForHealthyEngine();
  }

  const QUrl url = baseURL();
  const std::shared_ptr<SidecarHTTPChecking> client = httpClient();
  const ExistingSidecarProbe probe = co_await client->probeOndara(url);
  // After a suspension `this` may be gone. The test has to come before the next member access.
  if (!state->owner) co_return ownerGone();
  const int port = url.port(kFallbackPort);
  const QString base = url.toString();

  switch (probe.kind()) {
    case ExistingSidecarProbe::Kind::ondara: {
      const HealthSnapshot health = *probe.health();
      // The port scan walks every process's descriptors: on the worker pool.
      QCoro::Task<std::optional<pid_t>> scan =
          runConcurrently([port] { return tools::processIDUsingPort(port); });
      const std::optional<pid_t> pid = co_await std::move(scan);
      if (!state->owner) co_return ownerGone();
      logEvent("sidecar.start.reusing_existing_ondara",
               {{"base_url", base},
                {"version", health.version},
                {"request_id", orDash(health.requestID)},
                {"pid", pid ? decimal(*pid) : QString("-")}});
      {
        // Both fields change under one lock, so no reader sees an owned and an adopted engine
        // together. Without a pid from the scan the connection still succeeds, but there is no
        // adopted pid to end later.
        std::lock_guard lock(state->stateLock);
        state->process.reset();
        state->adoptedExternalPID = pid ? std::optional<qint32>(*pid) : std::nullopt;
      }
      co_return SidecarStartResult::connectedExternal(health);
    }
    case ExistingSidecarProbe::Kind::none:
      logEvent("sidecar.start.probe_empty", {{"base_url", base}});
      co_return co_await launchOwnedEngine();
    case ExistingSidecarProbe::Kind::occupiedByOtherService:
      break;
  }

  // The port scan, the /proc reads and the tree termination (its checks sleep) block: they run
  // on the worker pool while the window's thread goes on.
  const tools::TreeTermination tree{timings_.terminateChecks, timings_.terminateCheckInterval};
  QCoro::Task<bool> recovery = runConcurrently([port, base, tree] {
    const std::optional<pid_t> holder = tools::processIDUsingPort(port);
    // Only a process recognised as an engine is ended. An unknown holder or a foreign service
    // gives false and leads to the port_occupied result.
    if (!holder || !tools::isEngineProcess(*holder)) return false;
    logEvent("sidecar.start.recovering_unhealthy_ondara",
             {{"base_url", base}, {"pid", decimal(*holder)}});
    tools::terminateProcessTree(*holder, tree);
    if (tools::readPIDFile() == *holder) tools::removePIDFile();
    return true;
  });
  const bool recovered = co_await std::move(recovery);
  if (!state->owner) co_return ownerGone();
  if (recovered) {
    // Comes after the old engine has been dealt with and before the new one is asked for its
    // health.
    renewHTTPSession();
    co_return co_await launchOwnedEngine();
  }
  logEvent("sidecar.start.probe_occupied", {{"base_url", base}});
  co_return SidecarStartResult::failed(SidecarUserError(
      "port_occupied", "Port " + decimal(port) + " is already in use by another local service.",
      QString("Stop the other service or change the vezuv evezir port before starting."),
      std::nullopt));
}

QCoro::Task<SidecarStartResult> SidecarProcessController::launchOwnedEngine() {
  const StatePtr state = state_;
  // Drops the record of a child that has already exited, so its late report cannot match. With the
  // pid file removed as well, a launch that fails below leaves no old pid behind.
  state->takeProcess();
  tools::removePIDFile();

  const SidecarLaunchPlan plan =
      makeSidecarLaunchPlan({BundleLocation::main(), LocalEngineBootstrapConfig::load(),
                             [this] { return resolveRepositoryRoot(); }});
  // The port comes from the same base URL that the health checks use, so the engine is told the
  // port on which it will be asked.
  const Environment environment =
      makeSidecarEnvironment(plan, EngineEnvironmentInputs::current(currentPort()));

  UniqueFd logSink;
  try {
    logSink = RuntimeDiagnosticsLogger::makeSidecarLogHandle();
  } catch (const std::exception&) {
    co_return SidecarStartResult::failed(startError("sidecar_start_failed",
                                                    "Could not prepare the vezuv evezir log sink.",
                                                    plan.recoverySuggestion));
  }

  logEvent("sidecar.start.requested", {{"mode", plan.mode},
                                       {"base_url", baseURL().toString()},
                                       {"cwd", orDash(plan.workingDirectoryURL)},
                                       {"sidecar_log", RuntimeDiagnosticsLogger::sidecarLogPath()},
                                       {"executable", plan.executableURL}});
  const auto [pid, error] = spawnEngine(plan, environment, logSink.get());
  // The child has its own duplicates by now, so the parent's descriptor can be closed.
  logSink.reset();
  if (pid <= 0) {
    logEvent("sidecar.start.failed", {{"error", QString::fromLocal8Bit(std::strerror(error))}});
    co_return SidecarStartResult::failed(startError(
        "sidecar_start_failed", "Could not start the vezuv evezir.", plan.recoverySuggestion));
  }

  auto child = std::make_shared<LaunchedEngine>(pid);
  {
    std::lock_guard lock(state->stateLock);
    state->process = child;
    state->adoptedExternalPID.reset();
  }
  // process must be set first, because the exit report compares against it. Even a child that dies
  // at once is reported only after this coroutine suspends, since the report is queued to the main
  // thread; by then the pid file is written too.
  watchChild(state, child);
  tools::writePIDFile(pid);
  renewHTTPSession();
  logEvent("sidecar.start.launched", {{"pid", decimal(pid)}});
  co_return co_await waitForHealthyEngine();
}

QCoro::Task<SidecarStartResult> SidecarProcessController::waitForHealthyEngine() {
  const StatePtr state = state_;
  const std::shared_ptr<SidecarHTTPChecking> client = httpClient();
  // The loop uses local copies of timings and clock, and reads baseURL() only after owner was
  // found set.
  const Timings timings = timings_;
  Clock& clock = clock_;
  QString lastError;
  for (int attempt = 1; attempt <= timings.healthAttempts; ++attempt) {
    std::optional<HealthSnapshot> health;
    // A refused connection is expected while the engine boots, so the failure is only remembered
    // for the log and the loop goes on.
    try {
      health = co_await client->checkHealth(baseURL());
    } catch (const std::exception& failure) {
      lastError = QString::fromUtf8(failure.what());
    }
    if (!state->owner) co_return ownerGone();
    if (health) {
      if (attempt >= 2) {
        logEvent("sidecar.start.health_ready", {{"attempt", decimal(attempt)},
                                                {"version", health->version},
                                                {"request_id", orDash(health->requestID)}});
      }
      co_return SidecarStartResult::started(*health);
    }
    // Logs attempts 1, 16, 32 and so on, which shows progress without an entry per try.
    if (attempt == 1 || attempt % 16 == 0) {
      logEvent("sidecar.start.health_retry", {{"attempt", decimal(attempt)}, {"error", lastError}});
    }
    // Also runs after the last attempt. With 40 attempts and a delay of 250 ms, the sleeps alone
    // add up to 10 seconds.
    co_await clock.sleep(timings.healthRetryDelay);
    if (!state->owner) co_return ownerGone();
  }

  // A last question through a separate session with its own timeout. It catches an engine that
  // became ready during the final delay or that the regular client could not reach.
  const std::optional<HealthSnapshot> direct = co_await fetchHealthDirectly();
  if (!state->owner) co_return ownerGone();
  if (direct) {
    logEvent("sidecar.start.health_ready_after_timeout_window",
             {{"version", direct->version}, {"request_id", "-"}});
    co_return SidecarStartResult::started(*direct);
  }
  logEvent("sidecar.start.health_timeout", {{"last_error", lastError}});
  // The child is neither ended nor forgotten here, so another start waits for the same process if
  // it is still running.
  co_return SidecarStartResult::failed(SidecarUserError(
      "sidecar_start_timeout",
      "The vezuv evezir did not become healthy before the startup timeout.",
      QString("Inspect vezuv evezir logs, then try starting again."), std::nullopt));
}

QCoro::Task<std::optional<HealthSnapshot>> SidecarProcessController::fetchHealthDirectly() {
  const StatePtr state = state_;
  if (!state->directSession)
    state->directSession = std::make_shared<Session>(
        SessionConfiguration{QNetworkRequest::PreferNetwork, true, false, {}});
  const std::shared_ptr<Session> session = state->directSession;
  // No token. A redirect stays refused, as for every loopback request of the session: a safety
  // choice, so whatever holds the port cannot have this check answered by another server.
  HTTPRequest request;
  request.url = healthURL(baseURL());
  request.timeout = timings_.directHealthTimeout;
  try {
    const HTTPResponse response = co_await session->send(std::move(request));
    // A transport failure and a body of the wrong shape both end as nullopt. No member is used
    // after the await, so the callers do the owner check.
    co_return parseDirectHealth(response.body);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> SidecarProcessController::stop() {
  const StatePtr state = state_;
  // Taken before the work begins, so the exit caused below does not reach onOwnedSidecarExit.
  const std::shared_ptr<LaunchedEngine> owned = state->takeProcess();
  const tools::TreeTermination tree{timings_.terminateChecks, timings_.terminateCheckInterval};
  const int port = currentPort();
  // The tree termination (its checks sleep) and the /proc walks of the port clean-up block: they
  // run on the worker pool, so the window keeps painting (the "stopped" phase among others).
  QCoro::Task<void> ending = runConcurrently([owned, tree, port, filter = cleanupFilter_] {
    // The lambda captures values only, not `this`, so it can finish on the pool after the
    // controller is gone.
    if (owned && owned->isRunning()) {
      logEvent("sidecar.stop.requested", {{"pid", decimal(owned->pid)}, {"mode", "owned"}});
      tools::terminateProcessTree(owned->pid, tree);
    }
    // The file may name an engine from an earlier run. Its pid could since belong to another
    // program, hence terminateIfEngine and not a plain kill.
    if (const std::optional<pid_t> recorded = tools::readPIDFile()) {
      logEvent("sidecar.stop.pidfile", {{"pid", decimal(*recorded)}});
      tools::terminateIfEngine(*recorded, tree);
      tools::removePIDFile();
    }
    tools::cleanUpPort(port, filter);
    tools::removePIDFile();
  });
  co_await std::move(ending);
  state->takeAdopted();
  // State can be used regardless, but renewHTTPSession is a member call and needs a living
  // controller.
  if (state->owner) renewHTTPSession();
}

QCoro::Task<void> SidecarProcessController::terminateOwnedAsync(qint32 pid) {
  const Timings timings = timings_;
  Clock& clock = clock_;
  // kill gives 0 and negative numbers a group meaning: 0 signals the caller's own process group
  // and -1 every process it may signal.
  if (pid <= 0) co_return;
  ::kill(pid, SIGTERM);
  // Gives the engine up to terminateChecks times the interval to leave by itself; 20 checks of 100
  // ms make 2 seconds. The sleeps are awaited, so the main thread stays free.
  for (int check = 0; check < timings.terminateChecks; ++check) {
    if (tools::isProcessGone(pid)) co_return;
    co_await clock.sleep(timings.terminateCheckInterval);
  }
  if (tools::isProcessGone(pid)) co_return;
  // Collected while the parent still exists: once it dies its children get a new parent and can no
  // longer be found from pid.
  const std::set<pid_t> descendants = tools::descendantProcessIDs(pid);
  for (pid_t child : descendants) ::kill(child, SIGTERM);
  ::kill(pid, SIGTERM);
  for (pid_t child : descendants) ::kill(child, SIGKILL);
  ::kill(pid, SIGKILL);
}

QCoro::Task<void> SidecarProcessController::terminateSidecarAsync() {
  const StatePtr state = state_;
  const std::shared_ptr<LaunchedEngine> owned = state->takeProcess();
  const tools::TreeTermination tree{timings_.terminateChecks, timings_.terminateCheckInterval};
  // One target is chosen, in the order owned child, adopted engine, pid file. Unlike stop, this
  // does not clean up the port afterwards.
  if (owned && owned->isRunning()) {
    logEvent("sidecar.terminate.owned_process", {{"pid", decimal(owned->pid)}});
    co_await terminateOwnedAsync(owned->pid);
  } else {
    // The recognition reads /proc and the termination's checks sleep: on the worker pool.
    QCoro::Task<void> ending = runConcurrently([adopted = adoptedExternalPID(), tree] {
      // An adopted engine is not our child, so its pid may be reused without notice. That is why
      // it is checked for existence and ended only if recognised as an engine.
      if (adopted && !tools::isProcessGone(*adopted)) {
        logEvent("sidecar.terminate.adopted_external_process", {{"pid", decimal(*adopted)}});
        tools::terminateIfEngine(*adopted, tree);
      } else if (const std::optional<pid_t> recorded = tools::readPIDFile()) {
        logEvent("sidecar.terminate.pidfile_process", {{"pid", decimal(*recorded)}});
        tools::terminateIfEngine(*recorded, tree);
      } else {
        logEvent("sidecar.terminate.no_owned_process");
      }
    });
    co_await std::move(ending);
  }
  state->takeAdopted();
  tools::removePIDFile();
}

// Makes the same choice as terminateSidecarAsync but blocks the calling thread while the checks
// sleep, so it needs no running event loop.
void SidecarProcessController::terminateTrackedSidecarSync() {
  const std::shared_ptr<LaunchedEngine> owned = state_->takeProcess();
  const tools::TreeTermination tree{timings_.terminateChecks, timings_.terminateCheckInterval};
  if (owned && owned->isRunning()) {
    logEvent("sidecar.terminate_sync.owned_process", {{"pid", decimal(owned->pid)}});
    tools::terminateProcessTree(owned->pid, tree);
  } else if (const std::optional<qint32> adopted = adoptedExternalPID();
             adopted && !tools::isProcessGone(*adopted)) {
    logEvent("sidecar.terminate_sync.adopted_external_process", {{"pid", decimal(*adopted)}});
    tools::terminateIfEngine(*adopted, tree);
  } else if (const std::optional<pid_t> recorded = tools::readPIDFile()) {
    logEvent("sidecar.terminate_sync.pidfile_process", {{"pid", decimal(*recorded)}});
    tools::terminateIfEngine(*recorded, tree);
  } else {
    logEvent("sidecar.terminate_sync.no_tracked_process");
  }
  state_->takeAdopted();
  tools::removePIDFile();
}

// Ends only a child this controller launched. An adopted engine keeps running and its pid stays
// recorded.
void SidecarProcessController::terminateLaunchedProcessTreeSync() {
  const std::shared_ptr<LaunchedEngine> owned = state_->takeProcess();
  if (owned && owned->isRunning()) {
    tools::terminateProcessTree(owned->pid,
                                {timings_.terminateChecks, timings_.terminateCheckInterval});
  }
  tools::removePIDFile();
  renewHTTPSession();
}

void SidecarProcessController::removePIDFileSync() { tools::removePIDFile(); }

QCoro::Task<std::optional<ResidualSidecarInfo>>
SidecarProcessController::checkForResidualSidecar() {
  const std::optional<pid_t> recorded = tools::readPIDFile();
  if (!recorded) co_return std::nullopt;
  // The file outlived its process, so it is removed and later calls do not check the same pid
  // again.
  if (tools::isProcessGone(*recorded)) {
    tools::removePIDFile();
    co_return std::nullopt;
  }
  const std::optional<HealthSnapshot> health = co_await fetchHealthDirectly();
  // The flag reflects who answers at the base URL and not an inspection of the recorded process,
  // so false can also mean an engine that hangs or is still starting.
  co_return ResidualSidecarInfo{*recorded, health.has_value()};
}

}  // namespace ondara::core
