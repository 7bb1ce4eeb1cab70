// The process controller against the real engine launched through the development plan, a
// foreign server on the port, and small stand-in programs for engines that exit or never answer.
#include <gtest/gtest.h>
#include <httplib.h>
#include <qcoro/qcorotask.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/process_tools.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "support/core_home.hpp"
#include "support/engine_port.hpp"
#include "support/event_log.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

namespace tools = process_tools;
using Metadata = RuntimeDiagnosticsLogger::Metadata;
using test::CoreHome;
using test::KillAtScopeEnd;

// The checkout the program-wide repository-root discovery finds, set before any test runs.
class CheckoutEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The checkout is built around the real engine binary, and its root goes into the variable
    // with overwrite on, so a value from the developer's shell is replaced. Controllers made
    // without a root of their own launch from here, which is why the object is held until
    // TearDown.
    checkout_ = std::make_unique<test::TempCheckout>(ONDARA_SIDECAR_BIN);
    ::setenv("ONDARA_REPOSITORY_ROOT", checkout_->root().toLocal8Bit().constData(), 1);
  }
  void TearDown() override { checkout_.reset(); }
  // Reads the variable back instead of the member, so a test can ask without holding the
  // environment object. It gives the checkout's path once SetUp has run.
  static QString root() { return QString::fromLocal8Bit(std::getenv("ONDARA_REPOSITORY_ROOT")); }

 private:
  std::unique_ptr<test::TempCheckout> checkout_;
};
// Registering from a namespace-scope initializer puts the environment in place before main runs
// the tests. GoogleTest takes ownership of the object, so nothing here may delete it.
const testing::Environment* const checkoutEnvironment =
    testing::AddGlobalTestEnvironment(new CheckoutEnvironment);

using test::EventLog;

// The variables a process was launched with, taken from the kernel's copy of its initial
// environment. The map is empty when the file cannot be opened, for example because the process
// has gone, so a caller sees missing names and no error.
std::map<QString, QString> environmentOf(pid_t pid) {
  QFile file("/proc/" + QString::number(pid) + "/environ");
  std::map<QString, QString> variables;
  if (!file.open(QIODevice::ReadOnly)) return variables;
  for (const QByteArray& entry : file.readAll().split('\0')) {
    const qsizetype equals = entry.indexOf('=');
    // The split is at the first equals sign: "A=b=c" gives "A" with the value "b=c". An entry with
    // no equals sign (index -1, as for the empty piece after the last NUL) or with an empty name
    // (index 0) is skipped.
    if (equals > 0)
      variables[QString::fromUtf8(entry.left(equals))] = QString::fromUtf8(entry.mid(equals + 1));
  }
  return variables;
}

// QCoro::waitFor for results without a default value.
template <class T>
T resultOf(QCoro::Task<T> task) {
  // The optional stands in for the default value that T may lack. It is empty until the coroutine
  // below emplaces the awaited result.
  std::optional<T> result;
  // Task and result go in as parameters, not captures, so the coroutine frame holds them itself.
  // The reference to the local stays valid because waitFor returns after the coroutine has
  // finished, and that is also why the dereference below finds a value.
  QCoro::waitFor([](QCoro::Task<T> running, std::optional<T>& out) -> QCoro::Task<void> {
    out.emplace(co_await std::move(running));
  }(std::move(task), result));
  return std::move(*result);
}

// One call of the controller's exit callback. The status depends on the reason: an exit code for
// `exit` (1 for /bin/false) and the signal number for `uncaughtSignal` (9 after SIGKILL). The -1
// default is neither.
struct ExitReport {
  qint32 pid = 0;
  SidecarTerminationReason reason = SidecarTerminationReason::exit;
  qint32 status = -1;
};

// Fixture shared by the tests here: it gathers the logged events, the reported exits and the
// processes launched, across however many controllers one test makes. Tests hold their controllers
// as locals, so these are destroyed before the fixture that their callbacks point into.
class ProcessControllerTest : public testing::Test {
 protected:
  // Without a root the controller finds the shared checkout through the environment variable. The
  // last constructor argument answers yes for pids that startOnce has recorded, whichever
  // controller launched them, so a second controller gets yes for the first one's engine. A pid is
  // recorded after start() returns, so during its own launch the answer is still no.
  std::unique_ptr<SidecarProcessController> makeController(
      QUrl baseURL, SidecarProcessTimings timings = {}, Clock& clock = systemClock(),
      std::optional<QString> root = std::nullopt) {
    auto controller = std::make_unique<SidecarProcessController>(
        baseURL, root, std::make_shared<URLSessionSidecarHTTPClient>(), timings, clock,
        [this](pid_t pid) { return launched_.count(pid) > 0; });
    // Reports from every controller made here land in the same `exits_`. Tests that ask for a stop
    // check that it stays empty, so an unwanted report from an earlier controller in the same test
    // would show up too.
    controller->onOwnedSidecarExit = [this](qint32 pid, SidecarTerminationReason reason,
                                            qint32 status) {
      exits_.push_back({pid, reason, status});
    };
    return controller;
  }

  // Starts `controller` as the app does, on the port it holds. When the engine it launched could
  // not listen there (another process had bound the port first), the start alone is made again
  // on a fresh port, with what the failed one recorded forgotten.
  SidecarStartResult start(SidecarProcessController& controller) {
    for (int attempt = 1;; ++attempt) {
      // A result is handed back at once if it is not a failure or if the failure has another cause
      // than the port, such as a foreign server or a health timeout. Those are what some tests
      // look for, so they must not be retried.
      SidecarStartResult result = startOnce(controller);
      if (result.kind() != SidecarStartResult::Kind::failed || attempt == kStartAttempts ||
          !test::engineCouldNotListen(controller.baseURL().port())) {
        return result;
      }
      // The failed engine's exit has to arrive before the lists are cleared. A report coming later
      // would be left in `exits_` and break the tests that expect none.
      EXPECT_TRUE(test::spinUntil([&] { return !exits_.empty(); })) << "the failed engine's exit";
      exits_.clear();
      events_.clear();
      // The settings are the route by which an existing controller gets a new port. The value is
      // removed again right after the reload, so that it does not leak into controllers made
      // later. The base URL may therefore differ from the one given at construction, and tests
      // read it from the controller after the start.
      UserDefaults::standard().setValue("settings.defaultSidecarPort", test::claimEnginePort());
      controller.reloadBaseURLFromSettings();
      UserDefaults::standard().remove("settings.defaultSidecarPort");
    }
  }

  // Records the owned process whatever the result was, since an engine that missed its health
  // window is still owned and must not outlive the test. Starting again with the same engine
  // leaves the set unchanged and adds a second guard for the same pid.
  SidecarStartResult startOnce(SidecarProcessController& controller) {
    SidecarStartResult result = resultOf(controller.start());
    if (std::optional<qint32> pid = controller.ownedProcessID()) {
      launched_.insert(*pid);
      guards_.push_back(std::make_unique<KillAtScopeEnd>(*pid));
    }
    return result;
  }

  // A port for an engine the controller launches (see claimEnginePort).
  QUrl engineBaseURL() const { return SharedConstants::sidecarBaseURL(test::claimEnginePort()); }

  // Three starts in total, so the port is changed at most twice. The third result is returned even
  // when the engine could not listen.
  static constexpr int kStartAttempts = 3;

  // Declaration order matters, as members are destroyed in reverse: the guards go first, while the
  // home folder that the engines write to still exists, and the home goes last.
  CoreHome home_;
  EventLog events_;
  std::set<pid_t> launched_;
  std::vector<ExitReport> exits_;
  std::vector<std::unique_ptr<KillAtScopeEnd>> guards_;
};

TEST_F(ProcessControllerTest, LaunchesTheRealEngineAndStopsItsTree) {
  // Planted in the test's own environment, which a launched engine would otherwise inherit. The
  // two loader-style names are invented, so they have no effect on the test process, and the check
  // further down expects the three to be missing from the engine.
  home_.setEnv("PYTHONPATH", "/inherited/python");
  home_.setEnv("LD_ONDARA_PROBE", "1");
  home_.setEnv("DYLD_ONDARA_PROBE", "1");
  auto controller = makeController(engineBaseURL());

  const SidecarStartResult result = start(*controller);
  // Read after the start, because a retry may have moved the controller to another port. The
  // expected ONDARA_SIDECAR_PORT below is built from this value.
  const QUrl baseURL = controller->baseURL();
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::started)
      << (result.error() ? result.error()->message.toStdString() : "");
  const std::optional<qint32> pid = controller->ownedProcessID();
  ASSERT_TRUE(pid);
  EXPECT_EQ(tools::readPIDFile(), *pid);
  // The kernel gives the working directory with symbolic links resolved, so this comparison holds
  // as long as the checkout's root is itself a resolved path.
  EXPECT_EQ(QFileInfo("/proc/" + QString::number(*pid) + "/cwd").symLinkTarget(),
            CheckoutEnvironment::root());
  // The command line is the program's path and nothing more: host, port and folders reach the
  // engine through its environment, which is checked next.
  EXPECT_EQ(tools::commandLine(*pid), CheckoutEnvironment::root() + "/build/bin/ondara-sidecar");
  EXPECT_TRUE(tools::isEngineProcess(*pid));

  const std::map<QString, QString> environment = environmentOf(*pid);
  const QString support = home_.file(".local/share/Ondara");
  const std::map<QString, QString> expected = {
      {"HOME", home_.path()},
      {"ONDARA_SIDECAR_HOST", "127.0.0.1"},
      {"ONDARA_SIDECAR_PORT", QString::number(baseURL.port())},
      {"ONDARA_DISTRIBUTION_CHANNEL", "website"},
      {"ONDARA_RUNTIME_OFFLINE", "1"},
      {"ONDARA_STATE_DIR", support + "/state"},
      {"ONDARA_RUNTIME_DIR", support + "/runtime"},
      {"ONDARA_ARTIFACT_DIR", support + "/artifacts"},
      {"ONDARA_CACHE_DIR", home_.file(".cache/Ondara")},
  };
  for (const auto& [name, value] : expected) {
    // The "<unset>" text keeps a missing variable apart from an empty one, and avoids the
    // exception that `at` throws for an absent name, so the remaining variables are still
    // compared.
    EXPECT_EQ(environment.count(name) ? environment.at(name) : "<unset>", value)
        << name.toStdString();
  }
  // A prefix check, so further folders may follow these in the engine's PATH.
  EXPECT_TRUE(environment.at("PATH").startsWith(
      "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
  for (const char* stripped : {"PYTHONPATH", "LD_ONDARA_PROBE", "DYLD_ONDARA_PROBE"}) {
    EXPECT_EQ(environment.count(stripped), 0u) << stripped;
  }
  ASSERT_EQ(events_.named("sidecar.start.requested").size(), 1u);
  EXPECT_EQ(events_.named("sidecar.start.requested")[0].value("mode"),
            "exclusive_spawn_local_source");
  EXPECT_EQ(events_.named("sidecar.start.launched")[0].value("pid"), QString::number(*pid));

  // A second start on the same controller finds its engine alive and answers `started` without
  // launching another. The reuse event is what tells this apart from a new launch.
  EXPECT_EQ(start(*controller).kind(), SidecarStartResult::Kind::started);
  EXPECT_EQ(events_.named("sidecar.start.reused_owned_process").size(), 1u);

  QCoro::waitFor(controller->stop());
  // The process may take a moment to vanish after the stop has returned, so its end is polled for.
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(*pid); }));
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
  EXPECT_EQ(controller->ownedProcessID(), std::nullopt);
  ASSERT_EQ(events_.named("sidecar.stop.requested").size(), 1u);
  EXPECT_EQ(events_.named("sidecar.stop.requested")[0].value("mode"), "owned");
  EXPECT_TRUE(exits_.empty()) << "a stop is not an exit of its own";
}

// The stop waits on the worker pool for the engine to end: a stopped engine (SIGTERM stays
// pending) holds it until the SIGKILL, and the event loop runs a timer meanwhile.
TEST_F(ProcessControllerTest, TheEventLoopRunsWhileAStopWaitsForTheEngine) {
  SidecarProcessTimings timings;
  // A stopped engine uses up all the checks before it is killed, so a small number keeps the test
  // short.
  timings.terminateChecks = 5;
  auto controller = makeController(engineBaseURL(), timings);
  ASSERT_EQ(start(*controller).kind(), SidecarStartResult::Kind::started);
  const qint32 pid = *controller->ownedProcessID();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  bool stopped = false;
  std::optional<bool> stoppedWhenTheTimerRan;
  // A zero timer fires when the event loop next runs, which here is inside waitFor. It copies the
  // flag at that moment: no value means that the loop did not run, true means that it ran after
  // the stop, and false means that it ran during the wait, which is the wanted case.
  QTimer::singleShot(0, [&] { stoppedWhenTheTimerRan = stopped; });
  QCoro::waitFor([](SidecarProcessController& c, bool& done) -> QCoro::Task<void> {
    co_await c.stop();
    // Set in the same coroutine directly after the await, so no event can be handled between the
    // end of the stop and the flag.
    done = true;
  }(*controller, stopped));
  ASSERT_TRUE(stoppedWhenTheTimerRan.has_value());
  EXPECT_FALSE(*stoppedWhenTheTimerRan) << "the timer ran only after the stop had ended";
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(pid); }));
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
}

// Ending the owned engine: one that exits on SIGTERM ends there; one that cannot take it
// (stopped, the signal stays pending) is killed after the checks.
TEST_F(ProcessControllerTest, TerminatingTheOwnedEngineSignalsItsTree) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a stopped engine" : "an engine that exits on SIGTERM");
    // Both rounds share one fixture, so the first round's events are dropped to let the count of
    // one hold in the second. `exits_` is not cleared: it has to stay empty through both.
    events_.clear();
    SidecarProcessTimings timings;
    timings.terminateChecks = 5;
    auto controller = makeController(engineBaseURL(), timings);
    ASSERT_EQ(start(*controller).kind(), SidecarStartResult::Kind::started);
    const qint32 pid = *controller->ownedProcessID();
    if (stopped) {
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    }
    QCoro::waitFor(controller->terminateSidecarAsync());
    EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(pid); }));
    ASSERT_EQ(events_.named("sidecar.terminate.owned_process").size(), 1u);
    EXPECT_EQ(events_.named("sidecar.terminate.owned_process")[0].value("pid"),
              QString::number(pid));
    EXPECT_EQ(controller->ownedProcessID(), std::nullopt);
    EXPECT_EQ(tools::readPIDFile(), std::nullopt);
    EXPECT_TRUE(exits_.empty()) << "an ending asked for is not an exit of its own";
  }
}

// A stop without a pid file still ends an engine of ours on the port, by the port clean-up.
TEST_F(ProcessControllerTest, TheStopsPortCleanUpEndsAnEngineOnThePort) {
  auto first = makeController(engineBaseURL());
  ASSERT_EQ(start(*first).kind(), SidecarStartResult::Kind::started);
  const qint32 pid = *first->ownedProcessID();
  // With the pid file gone and a second controller that launched nothing, the port is the one
  // remaining trace of the engine. The second controller takes the first one's current URL, and
  // its predicate knows the pid because startOnce recorded it.
  tools::removePIDFile();
  auto second = makeController(first->baseURL());
  QCoro::waitFor(second->stop());
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(pid); }));
  const auto kills = events_.named("sidecar.stop.port_kill");
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].value("pid"), QString::number(pid));
  EXPECT_EQ(kills[0].value("port"), QString::number(first->baseURL().port()));
}

// The engine outlives its controller; its later exit reaches no one and breaks nothing.
TEST_F(ProcessControllerTest, DestroyingTheControllerLeavesTheEngineRunning) {
  auto controller = makeController(engineBaseURL());
  ASSERT_EQ(start(*controller).kind(), SidecarStartResult::Kind::started);
  const qint32 pid = *controller->ownedProcessID();
  // Destroying the controller must neither signal the engine nor touch the pid file, so that a
  // later session can find the engine through it. The SIGTERM that ends the engine below comes
  // from the test.
  controller.reset();

  EXPECT_FALSE(tools::isProcessGone(pid));
  EXPECT_EQ(tools::readPIDFile(), pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(pid); }));
  // The exit's report would come from the child's watcher soon after: time for it to come.
  QTest::qWait(200);
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(tools::readPIDFile(), pid) << "only a living controller removes the pid file";
}

TEST_F(ProcessControllerTest, SecondControllerAdoptsTheRunningEngine) {
  auto owner = makeController(engineBaseURL());
  ASSERT_EQ(start(*owner).kind(), SidecarStartResult::Kind::started);
  const qint32 pid = *owner->ownedProcessID();

  {
    // The inner scope destroys the second controller while the engine runs, so the check after it
    // shows that letting go of an adopted engine leaves it alive. The first controller still owns
    // it and can stop it.
    auto second = makeController(owner->baseURL());
    const SidecarStartResult adopted = start(*second);
    ASSERT_EQ(adopted.kind(), SidecarStartResult::Kind::connectedExternal);
    EXPECT_EQ(second->adoptedExternalPID(), pid);
    // Adopted and owned pids are kept apart: an adopted engine does not appear as owned, so
    // startOnce records no process and adds no guard for this start.
    EXPECT_EQ(second->ownedProcessID(), std::nullopt);
    EXPECT_EQ(events_.named("sidecar.start.reusing_existing_ondara")[0].value("pid"),
              QString::number(pid));
  }
  EXPECT_FALSE(tools::isProcessGone(pid)) << "destroying a controller must not stop the engine";
  QCoro::waitFor(owner->stop());
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(pid); }));
}

// The engine answers its health check but refuses the manifest (no token can be read): it is
// recognised on the port, ended and replaced by a new launch.
TEST_F(ProcessControllerTest, UnresponsiveOwnEngineOnThePortIsReplaced) {
  auto first = makeController(engineBaseURL());
  ASSERT_EQ(start(*first).kind(), SidecarStartResult::Kind::started);
  const qint32 stale = *first->ownedProcessID();

  // Changed once the first engine is running, so that engine keeps the state folder it was
  // launched with while the second controller looks in another one and finds no token there. The
  // replacement is launched under the new setting, which is why its start succeeds.
  home_.setEnv("ONDARA_STATE_DIR", home_.file("elsewhere"));
  auto second = makeController(first->baseURL());
  const SidecarStartResult result = start(*second);
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::started);
  const std::vector<Metadata> recovering =
      events_.named("sidecar.start.recovering_unhealthy_ondara");
  ASSERT_EQ(recovering.size(), 1u);
  EXPECT_EQ(recovering[0].value("pid"), QString::number(stale));
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(stale); }));
  const std::optional<qint32> fresh = second->ownedProcessID();
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, stale);
  // The first controller is still alive when its engine is ended, and a living controller removes
  // the pid file on its engine's exit. The file must nevertheless name the replacement.
  EXPECT_EQ(tools::readPIDFile(), *fresh);

  QCoro::waitFor(second->stop());
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(*fresh); }));
}

// The checkout's ".venv" launcher as a shell script that runs the real engine as its child:
// the recorded process is the shell. A later session's stop by the pid file still ends it,
// with its engine, as this product's own.
TEST_F(ProcessControllerTest, VenvShellLauncherIsEndedByTheNextSessionFromThePidFile) {
  test::TempCheckout checkout(ONDARA_SIDECAR_BIN);
  // With the built program removed, the launch falls to the ".venv" launcher, which the
  // "exclusive_spawn_local_venv" mode below confirms. The test uses its own checkout so that the
  // shared one stays whole.
  ASSERT_TRUE(QFile::remove(checkout.root() + "/build/bin/ondara-sidecar"));
  QDir(checkout.root()).mkpath(".venv/bin");
  const QString launcher = checkout.root() + "/.venv/bin/ondara-sidecar";
  QFile script(launcher);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The engine is run without `exec` and with a command after it, so the shell has to stay as its
  // parent. That gives two processes, with the shell's pid recorded and the engine as its
  // descendant.
  script.write(QByteArray("#!/bin/sh\n'") + ONDARA_SIDECAR_BIN + "' \"$@\"\nexit $?\n");
  // Closing writes out the buffered text and ends the write access. Linux refuses to execute a
  // file that is still open for writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  auto first = makeController(engineBaseURL(), {}, systemClock(), checkout.root());
  ASSERT_EQ(start(*first).kind(), SidecarStartResult::Kind::started);
  EXPECT_EQ(events_.named("sidecar.start.requested").back().value("mode"),
            "exclusive_spawn_local_venv");
  const qint32 shell = *first->ownedProcessID();
  // For a script the kernel runs the interpreter named in its first line with the script's path as
  // argument, so the command line starts with /bin/sh and not with the launcher.
  EXPECT_EQ(tools::commandLine(shell), "/bin/sh " + launcher);
  std::set<pid_t> engine;
  // The shell is recorded as soon as it is launched, and its child is looked up separately. The
  // set is assigned inside the condition, so after the wait it holds the engine's pid.
  ASSERT_TRUE(test::spinUntil([&] {
    engine = tools::descendantProcessIDs(shell);
    return !engine.empty();
  }));
  // The fixture's guard covers the shell alone. If the shell were killed by itself, the engine
  // would live on, so it gets a guard of its own.
  KillAtScopeEnd engineGuard(*engine.begin());
  first.reset();
  ASSERT_EQ(tools::readPIDFile(), shell);

  // A fresh port, where this engine is not listening, leaves the pid file as the one way to the
  // old processes.
  auto next = makeController(SharedConstants::sidecarBaseURL(test::claimEnginePort()));
  next->terminateTrackedSidecarSync();
  EXPECT_TRUE(events_.named("sidecar.stop.pid_identity_mismatch").empty());
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(shell); }));
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(*engine.begin()); }));
  EXPECT_FALSE(QFileInfo::exists(tools::pidFilePath()));
}

// The port's holder is this test process: adopted, but never signalled by any terminate path.
TEST_F(ProcessControllerTest, AdoptedEngineThatIsNoEngineProcessIsNeverSignalled) {
  // The fake server runs inside the test process, so the process that holds the port is the test
  // itself. A signal sent by mistake would end the test run.
  test::FakeEngine engine;
  engine.answerAsOndara("3.1.4");
  auto controller = makeController(engine.baseURL());

  const SidecarStartResult result = start(*controller);
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::connectedExternal);
  EXPECT_EQ(*result.health(), (HealthSnapshot{"ok", "3.1.4", QString("req_health")}));
  EXPECT_EQ(controller->adoptedExternalPID(), ::getpid());
  EXPECT_EQ(tools::readPIDFile(), std::nullopt) << "adoption writes no pid file";

  QCoro::waitFor(controller->terminateSidecarAsync());
  EXPECT_EQ(events_.named("sidecar.terminate.adopted_external_process").size(), 1u);
  // The identity check refuses the pid and logs it, yet the adoption is still dropped, so the
  // controller ends up with no process to refer to.
  EXPECT_EQ(events_.named("sidecar.stop.pid_identity_mismatch")[0].value("pid"),
            QString::number(::getpid()));
  EXPECT_EQ(controller->adoptedExternalPID(), std::nullopt);
}

TEST_F(ProcessControllerTest, KilledEngineIsReportedWithItsSignal) {
  auto controller = makeController(engineBaseURL());
  ASSERT_EQ(start(*controller).kind(), SidecarStartResult::Kind::started);
  const qint32 pid = *controller->ownedProcessID();

  // Sent by the test and not through the controller, so the controller has to report it as an exit
  // nobody asked for.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(test::spinUntil([&] { return !exits_.empty(); }));
  EXPECT_EQ(exits_[0].pid, pid);
  EXPECT_EQ(exits_[0].reason, SidecarTerminationReason::uncaughtSignal);
  EXPECT_EQ(exits_[0].status, 9);
  EXPECT_EQ(controller->ownedProcessID(), std::nullopt);
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
  const std::vector<Metadata> exited = events_.named("sidecar.process.exited");
  ASSERT_EQ(exited.size(), 1u);
  // Compares the whole metadata, so an added or renamed field fails here as well as a wrong value.
  EXPECT_EQ(
      exited[0],
      Metadata({{"pid", QString::number(pid)}, {"reason", "uncaught_signal"}, {"status", "9"}}));
}

TEST_F(ProcessControllerTest, ForeignServerOnThePortIsReportedAndLeftAlone) {
  test::FakeEngine foreign;
  // The body has the form of a health answer, with a status and a version, but that alone does not
  // make the server one of ours: the start has to end in "port_occupied".
  foreign.answer("GET", "/health", {200, R"({"status":"ok","version":"9.9"})"});
  auto controller = makeController(foreign.baseURL());

  const SidecarStartResult result = start(*controller);
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::failed);
  const QString port = QString::number(foreign.port());
  EXPECT_EQ(*result.error(),
            SidecarUserError("port_occupied",
                             "Port " + port + " is already in use by another local service.",
                             QString("Stop the other service or change the vezuv evezir port "
                                     "before starting."),
                             std::nullopt));
  EXPECT_EQ(controller->ownedProcessID(), std::nullopt);
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
  EXPECT_EQ(events_.named("sidecar.start.probe_occupied").size(), 1u);
  EXPECT_TRUE(events_.named("sidecar.start.recovering_unhealthy_ondara").empty());

  // The stop looks at the port even though this controller started nothing. It finds the test's
  // own pid and must log a skip in place of a kill.
  QCoro::waitFor(controller->stop());
  const std::vector<Metadata> skipped = events_.named("sidecar.stop.port_kill_skipped");
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped[0].value("pid"), QString::number(::getpid()));
  EXPECT_TRUE(events_.named("sidecar.stop.port_kill").empty());
  httplib::Client client("127.0.0.1", foreign.port());
  const auto answer = client.Get("/health");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(ProcessControllerTest, EngineThatExitsAtOnceIsReportedAndTimesOut) {
  test::TempCheckout failing("/bin/false", true);
  // Sleeps on this clock are added up and not waited for, so the health window passes at once.
  ManualClock clock;
  SidecarProcessTimings timings;
  // Retries are logged sparsely: of these 17 attempts, the first and the sixteenth appear.
  // Seventeen goes one past the second logged one, showing that the next attempt is not logged.
  timings.healthAttempts = 17;
  const test::ClosedLoopbackPort closed;
  auto controller = makeController(SharedConstants::sidecarBaseURL(closed.port()), timings, clock,
                                   failing.root());

  const SidecarStartResult result = start(*controller);
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::failed);
  EXPECT_EQ(*result.error(),
            SidecarUserError("sidecar_start_timeout",
                             "The vezuv evezir did not become healthy before the startup timeout.",
                             QString("Inspect vezuv evezir logs, then try starting again."),
                             std::nullopt));
  // The window passes without real waiting, so the start can return before the child's exit has
  // been delivered.
  ASSERT_TRUE(test::spinUntil([&] { return !exits_.empty(); }));
  EXPECT_EQ(exits_[0].reason, SidecarTerminationReason::exit);
  EXPECT_EQ(exits_[0].status, 1);
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);

  std::vector<QString> attempts;
  for (const Metadata& retry : events_.named("sidecar.start.health_retry")) {
    attempts.push_back(retry.value("attempt"));
  }
  EXPECT_EQ(attempts, std::vector<QString>({"1", "16"}));
  EXPECT_EQ(events_.named("sidecar.start.health_timeout").size(), 1u);
  // A pause of 250 ms follows each of the 17 failed attempts, the last included: 17 * 250 = 4250
  // ms. The engine's early exit therefore does not cut the window short.
  EXPECT_EQ(clock.totalSlept(), std::chrono::milliseconds(17 * 250));
}

// An owned engine that never answers its health check, then a port whose health answer is an
// HTTP error with a health body: the direct fetch after the window still counts.
TEST_F(ProcessControllerTest, DirectFetchAfterTheHealthWindowCounts) {
  QTemporaryDir folder;
  test::TempCheckout silent("/bin/true", true);
  QFile script(silent.root() + "/build/bin/ondara-sidecar");
  // Overwriting the content in place keeps the file's permissions, so the script stays executable
  // without setting them again.
  ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // `exec` turns the shell into the sleep, so the recorded pid is the sleeping process and ending
  // it leaves no child behind.
  script.write("#!/bin/sh\nexec sleep 60\n");
  script.close();
  ManualClock clock;
  SidecarProcessTimings timings;
  timings.healthAttempts = 2;
  const test::ClosedLoopbackPort closed;
  auto controller =
      makeController(SharedConstants::sidecarBaseURL(closed.port()), timings, clock, silent.root());

  EXPECT_EQ(start(*controller).kind(), SidecarStartResult::Kind::failed);
  const std::optional<qint32> pid = controller->ownedProcessID();
  ASSERT_TRUE(pid);
  EXPECT_EQ(tools::readPIDFile(), *pid) << "a timed-out engine stays owned";

  test::FakeEngine unhealthy;
  unhealthy.answer("GET", "/health", {500, R"({"status":"degraded","version":"2.0"})"});
  // Points the controller at the fake server while it still owns the silent process. The next
  // start thus reuses the owned process but asks the fake for its health.
  UserDefaults::standard().setValue("settings.defaultSidecarPort", unhealthy.port());
  controller->reloadBaseURLFromSettings();
  UserDefaults::standard().remove("settings.defaultSidecarPort");

  const SidecarStartResult result = start(*controller);
  ASSERT_EQ(result.kind(), SidecarStartResult::Kind::started);
  // The HTTP 500 does not satisfy the attempts within the window, while the direct fetch accepts
  // the body. The result carries "degraded" as received, and the start still counts as `started`.
  EXPECT_EQ(*result.health(), (HealthSnapshot{"degraded", "2.0", std::nullopt}));
  EXPECT_EQ(events_.named("sidecar.start.reused_owned_process").size(), 1u);
  EXPECT_EQ(events_.named("sidecar.start.health_ready_after_timeout_window").size(), 1u);

  // The owned process is ended by its pid. The port now belongs to the test process, which must
  // come through this stop unharmed.
  QCoro::waitFor(controller->stop());
  EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(*pid); }));
  EXPECT_TRUE(exits_.empty());
}

TEST_F(ProcessControllerTest, ResidualPidFileIsCheckedButForeignProcessesAreNotSignalled) {
  const test::ClosedLoopbackPort closed;
  auto controller = makeController(SharedConstants::sidecarBaseURL(closed.port()));
  EXPECT_EQ(QCoro::waitFor(controller->checkForResidualSidecar()), std::nullopt);

  {
    // The child is waited for before its pid is written, so the file names a process that has
    // ended. The check then finds nothing left over and removes the file.
    test::TestChild ended("/bin/true", {"true"});
    ASSERT_TRUE(ended.waitForExit());
    tools::writePIDFile(ended.pid());
  }
  EXPECT_EQ(QCoro::waitFor(controller->checkForResidualSidecar()), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(tools::pidFilePath()));

  // The first argument becomes the process's own name, so this sleep shows an engine's path in its
  // command line. It must still be refused, which means that a matching name is not enough to be
  // signalled.
  test::TestChild foreign("/bin/sleep", {"/opt/ondara/bin/ondara-sidecar", "60"});
  tools::writePIDFile(foreign.pid());
  EXPECT_EQ(QCoro::waitFor(controller->checkForResidualSidecar()),
            (ResidualSidecarInfo{foreign.pid(), false}));

  QCoro::waitFor(controller->stop());
  EXPECT_EQ(events_.named("sidecar.stop.pidfile").size(), 1u);
  EXPECT_EQ(events_.named("sidecar.stop.pid_identity_mismatch")[0].value("pid"),
            QString::number(foreign.pid()));
  EXPECT_FALSE(foreign.hasExited());
  EXPECT_FALSE(QFileInfo::exists(tools::pidFilePath()));

  // The stop has removed the file, so it is written again for the synchronous path, which must
  // also leave the process alive and clear the file.
  tools::writePIDFile(foreign.pid());
  controller->terminateTrackedSidecarSync();
  EXPECT_EQ(events_.named("sidecar.terminate_sync.pidfile_process").size(), 1u);
  EXPECT_FALSE(foreign.hasExited());
  EXPECT_FALSE(QFileInfo::exists(tools::pidFilePath()));

  QCoro::waitFor(controller->terminateSidecarAsync());
  EXPECT_EQ(events_.named("sidecar.terminate.no_owned_process").size(), 1u);
}

TEST_F(ProcessControllerTest, BaseURLPortComesFromTheSettingsWhenInRange) {
  // Ports from 1024 to 65535 are taken, and the values just outside, 1023 and 65536, give 19280.
  // Fractions are cut and not rounded, so 20000.9 gives 20000, and numeric text is read the same
  // way. The invalid QVariant stands for no stored value.
  const struct {
    QVariant stored;
    int port;
  } cases[] = {{1023, 19280},       {0, 19280},       {65536, 19280},
               {1024, 1024},        {65535, 65535},   {QVariant("20000"), 20000},
               {QVariant(), 19280}, {20000.9, 20000}, {QVariant("20000.5"), 20000},
               {true, 19280}};
  for (const auto& c : cases) {
    if (c.stored.isValid()) {
      UserDefaults::standard().setValue("settings.defaultSidecarPort", c.stored);
    } else {
      UserDefaults::standard().remove("settings.defaultSidecarPort");
    }
    auto controller = makeController(QUrl());
    // Built without a base URL, so the constructor reads the settings. The other controller is
    // given an empty URL and reads them on reload. Both routes must give the same port.
    auto fromSettings = std::make_unique<SidecarProcessController>(
        std::nullopt, std::nullopt, std::make_shared<URLSessionSidecarHTTPClient>());
    EXPECT_EQ(fromSettings->baseURL(), SharedConstants::sidecarBaseURL(c.port))
        << c.stored.toString().toStdString();
    controller->reloadBaseURLFromSettings();
    EXPECT_EQ(controller->baseURL().port(), c.port);
  }
  // The last case leaves its value stored, so it is removed before another reader of the settings
  // sees it.
  UserDefaults::standard().remove("settings.defaultSidecarPort");
}

// The data operations on the real controller: the stored base URL as it is at each call, the
// given one for the narrow interfaces, and the client's answers and errors unchanged.
TEST_F(ProcessControllerTest, DataOperationsGoToTheBaseURLCurrentAtEachCall) {
  test::FakeEngine first;
  test::FakeEngine second;
  // One model of each of three tasks. The counts below show that speech and alignment models are
  // sorted into separate lists, and that the transcription model is in neither.
  first.answer(
      "GET", "/v1/models",
      {200,
       nlohmann::json{{"data", nlohmann::json::array({{{"id", "s"}, {"task", "tts.speech"}},
                                                      {{"id", "t"}, {"task", "stt.transcribe"}},
                                                      {{"id", "a"}, {"task", "stt.align"}}})}}
           .dump()});
  first.answer("DELETE", "/voices/v1", {200, R"({"deleted":true})"});
  second.answer("GET", "/voices",
                {409, R"({"error":{"code":"busy","message":"Busy.","request_id":"req_b"}})"});
  auto client = std::make_shared<URLSessionSidecarHTTPClient>();
  SidecarProcessController controller(first.baseURL(), std::nullopt, client);

  const ModelCatalog catalog = test::runTask(controller.fetchAllModels());
  // The same fetch made directly through the client gives the expected value, so a difference
  // would come from the controller.
  EXPECT_EQ(catalog, test::runTask(client->fetchModelCatalog(first.baseURL())));
  ASSERT_EQ(catalog.speechModels.size(), 1);
  EXPECT_EQ(catalog.alignerModels.size(), 1);
  test::runTask(controller.deleteVoice(QStringLiteral("v1")));
  EXPECT_EQ(first.requestsTo("/voices/v1").size(), 1u);

  // A narrow-interface call goes to the URL it is given and leaves the stored one alone.
  EXPECT_THROW(test::runTask(controller.fetchStorageSummary(second.baseURL())), SidecarUserError);
  // The second server has no answer set for this path, so the call fails. The recorded request
  // shows that it went to the given URL all the same.
  EXPECT_EQ(second.requestsTo("/v1/storage/summary").size(), 1u);
  EXPECT_EQ(controller.baseURL(), first.baseURL());

  // A new port from the settings applies to the calls made after it, with the engine's error
  // passed through as it came.
  UserDefaults::standard().setValue("settings.defaultSidecarPort", second.baseURL().port());
  controller.reloadBaseURLFromSettings();
  UserDefaults::standard().remove("settings.defaultSidecarPort");
  // The error is copied out of the handler and checked afterwards. If nothing is thrown it stays
  // empty, and the assertion below fails.
  std::optional<SidecarUserError> error;
  try {
    test::runTask(controller.fetchVoices());
  } catch (const SidecarUserError& thrown) {
    error = thrown;
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, SidecarUserError(QStringLiteral("busy"), QStringLiteral("Busy."), std::nullopt,
                                     QStringLiteral("req_b")));
  // The request counts show that the call after the reload went to the new server and that the old
  // one did not see it.
  EXPECT_EQ(second.requestsTo("/voices").size(), 1u);
  EXPECT_TRUE(first.requestsTo("/voices").empty());
}

}  // namespace
}  // namespace ondara::core
