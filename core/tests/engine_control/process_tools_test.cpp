// The engine process tools on real processes: the pid file, command-line recognition, the
// identity test that guards every signal, process-tree termination and port holders.
#include "core/engine_control/process_tools.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <mutex>

#include "core/diagnostics/diagnostics_log.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/event_log.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"

namespace ondara::core {
namespace {

namespace tools = process_tools;
using test::CoreHome;
using test::TestChild;

using test::EventLog;

// Metadata values are text, so the pid is compared in its decimal form; one matching record is
// enough, and records of other processes under the same event name do not count.
bool hasEventForPid(const EventLog& events, const QString& event, qint64 pid) {
  for (const auto& metadata : events.named(event)) {
    if (metadata.value("pid") == QString::number(pid)) return true;
  }
  return false;
}

// Signal 0 delivers nothing and only checks that the pid can be signalled. An ended child that has
// not been waited for still answers, so a true result alone does not show that it is running.
bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A new child shows its command line once its exec has completed.
std::optional<QString> settledCommandLine(pid_t pid) {
  // A wait that runs out is not reported here; callers learn of it from the fresh read below,
  // which then has no value.
  test::spinUntil([&] { return tools::commandLine(pid).has_value(); });
  return tools::commandLine(pid);
}

TEST(PIDFile, ReadsOnlyPositiveDecimalContent) {
  CoreHome home;
  // Outer white space and a plus sign are accepted. Trailing letters or an inner space reject the
  // whole content, so "12abc" is not read as 12. Zero and negative numbers are refused because
  // kill() takes them as process groups, and 2147483648 is one more than a 32-bit pid_t can hold.
  const struct {
    const char* content;
    std::optional<pid_t> expected;
  } cases[] = {
      {"4242", 4242},        {" 77\n", 77},           {"+15", 15},
      {"0", std::nullopt},   {"-5", std::nullopt},    {"", std::nullopt},
      {"abc", std::nullopt}, {"12abc", std::nullopt}, {"2147483648", std::nullopt},
      {"+", std::nullopt},   {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    // QFile creates the file but not the folder above it.
    QDir().mkpath(QFileInfo(tools::pidFilePath()).path());
    QFile file(tools::pidFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.content);
    // Closing flushes the buffered bytes, which the read below needs to find on disk.
    file.close();
    EXPECT_EQ(tools::readPIDFile(), c.expected) << "content \"" << c.content << "\"";
  }
}

TEST(PIDFile, WritesDecimalWithoutLineEndAndRemoves) {
  CoreHome home;
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
  tools::writePIDFile(31337);
  QFile file(tools::pidFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The raw bytes are compared because readPIDFile() accepts a trailing line end and would not
  // reveal one.
  EXPECT_EQ(file.readAll(), QByteArray("31337"));
  EXPECT_EQ(tools::readPIDFile(), 31337);
  tools::removePIDFile();
  EXPECT_FALSE(file.exists());
  // Removing a record that is already gone must be harmless.
  tools::removePIDFile();
  EXPECT_EQ(tools::readPIDFile(), std::nullopt);
}

// The record stays where the program first put it when the data folder's variables change.
TEST(PIDFile, StaysInItsFirstPlaceWhenTheDataFolderMoves) {
  CoreHome home;
  tools::writePIDFile(4242);
  // Taken before the variables change, so the checks below look at the original place.
  const QString path = tools::pidFilePath();
  home.setEnv("XDG_DATA_HOME", home.file("moved/share"));
  home.setEnv("HOME", home.file("moved"));
  EXPECT_EQ(tools::readPIDFile(), 4242);
  // Its folder is made again where the record lies.
  tools::removePIDFile();
  // With the whole folder gone, the next write succeeds only if it creates the folder itself.
  QDir(QFileInfo(path).path()).removeRecursively();
  tools::writePIDFile(4343);
  EXPECT_EQ(tools::readPIDFile(), 4343);
  // A file here would mean that the path was worked out again from the changed variables.
  EXPECT_FALSE(QFileInfo::exists(home.file("moved/share/Ondara/sidecar.pid")));
  tools::removePIDFile();
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(EngineCommandLine, RecognisesOnlyTheEngineForms) {
  // The hyphenated name counts as the program itself or after "uv run", in upper or lower case;
  // the underscored one counts as the module after -m, with tabs as separators too. So
  // "ondara_sidecar -m" fails on the order and "tail -f ondara-sidecar" on the position of the
  // name.
  const struct {
    const char* line;
    bool engine;
  } cases[] = {
      {"/opt/ondara/bin/ondara-sidecar", true},
      {"/opt/ondara/bin/ondara-sidecar --port 19280", true},
      {"uv run ondara-sidecar", true},
      {"ONDARA-SIDECAR", true},
      {"/usr/bin/python3 -m ondara_sidecar", true},
      {"python3\t-m\tondara_sidecar", true},
      {"ondara_sidecar -m", false},
      {"/usr/bin/python3 ondara_sidecar", false},
      {"/usr/bin/python3 -c import ondara_sidecar.engine_entry", false},
      {"vim notes/ondara-sidecar.txt", false},
      {"tail -f ondara-sidecar", false},
      {"ondara_sidecar", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::isEngineCommandLine(c.line), c.engine) << c.line;
  }
}

TEST(CommandLine, JoinsArgumentsWithSpaces) {
  TestChild child("/bin/sleep", {"sleep", "30"});
  // The first word is the argument "sleep" and not the path /bin/sleep: the line is built from
  // what the process was given, which any starter can choose freely.
  EXPECT_EQ(settledCommandLine(child.pid()), QString("sleep 30"));
  ::kill(child.pid(), SIGKILL);
  ASSERT_TRUE(child.waitForExit());
  EXPECT_EQ(tools::commandLine(child.pid()), std::nullopt);
}

// A process whose arguments name the engine but whose program is another one is never
// signalled: not by the pid-file path, not by the stray sweep.
TEST(EngineIdentity, ForeignProgramNamingTheEngineIsNeverSignalled) {
  CoreHome home;
  EventLog events;
  TestChild impostor("/bin/sleep", {"/opt/ondara/bin/ondara-sidecar", "30"});
  const std::optional<QString> line = settledCommandLine(impostor.pid());
  ASSERT_TRUE(line);
  // The command line alone passes as an engine, so the refusals below can come only from the check
  // of the program that really runs.
  ASSERT_TRUE(tools::isEngineCommandLine(*line));

  EXPECT_FALSE(tools::isEngineProcess(impostor.pid()));
  EXPECT_FALSE(tools::terminateIfEngine(impostor.pid(), {2, std::chrono::milliseconds(5)}));
  EXPECT_TRUE(hasEventForPid(events, "sidecar.stop.pid_identity_mismatch", impostor.pid()));
  // The filter confines the sweep to this test's child; without it, engines of the user or of
  // tests running side by side could be hit.
  tools::killStrayEngines([&](pid_t pid) { return pid == impostor.pid(); });
  // Needed beside isAlive(), which would also accept a child that was killed but not yet waited
  // for.
  EXPECT_FALSE(impostor.hasExited());
  EXPECT_TRUE(isAlive(impostor.pid()));
  EXPECT_FALSE(tools::isProcessGone(impostor.pid()));
}

TEST(EngineIdentity, ProgramNamedLikeTheEngineIsRecognisedAndEnded) {
  QTemporaryDir folder;
  // The copy makes the running program's file name match as well as its arguments, which a changed
  // first argument alone cannot do.
  const QString program = test::copyExecutable("/bin/sleep", folder.path(), "ondara-sidecar");
  TestChild engine(program.toStdString(), {program.toStdString(), "30"});
  ASSERT_TRUE(settledCommandLine(engine.pid()));
  EXPECT_TRUE(tools::isEngineProcess(engine.pid()));
  EXPECT_FALSE(tools::isEngineProcess(::getpid()));

  EXPECT_TRUE(tools::terminateIfEngine(engine.pid(), {200, std::chrono::milliseconds(10)}));
  const std::optional<int> status = engine.waitForExit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status));
  // SIGTERM shows that the polite request was enough; SIGKILL here would mean that the call had to
  // escalate.
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

// The launch plans' programs as the recorded process: the native engine, the ".venv" script's
// Python interpreter and uv. Any other program is left alone, whatever its arguments say.
TEST(EngineIdentity, RecognisesTheProgramsTheLaunchPlansRun) {
  // The arguments are the same for each row, so the program's file name alone decides. It must fit
  // as a whole: "python3.11" passes, while "python3-config", "uvicorn" and "ondara-sidecar.sh"
  // fail although they begin with an accepted name.
  const struct {
    const char* program;
    bool engine;
  } cases[] = {
      {"ondara-sidecar", true},
      {"python3.11", true},
      {"python3", true},
      {"python", true},
      {"uv", true},
      {"sleep", false},
      {"vim", false},
      {"python3-config", false},
      {"uvicorn", false},
      {"ondara-sidecar.sh", false},
  };
  QTemporaryDir folder;
  for (const auto& c : cases) {
    const QString program = test::copyExecutable("/bin/sleep", folder.path(), c.program);
    TestChild process(program.toStdString(), {"/home/dev/ondara/.venv/bin/ondara-sidecar", "30"});
    ASSERT_TRUE(settledCommandLine(process.pid())) << c.program;
    EXPECT_EQ(tools::isEngineProcess(process.pid()), c.engine) << c.program;
    EXPECT_EQ(tools::terminateIfEngine(process.pid(), {200, std::chrono::milliseconds(10)}),
              c.engine)
        << c.program;
    // A recognised process has to die of a signal, as sleep would otherwise end normally after 30
    // seconds; a refused one must still be there after the call.
    if (c.engine) {
      const std::optional<int> status = process.waitForExit();
      ASSERT_TRUE(status) << c.program;
      EXPECT_TRUE(WIFSIGNALED(*status)) << c.program;
    } else {
      EXPECT_TRUE(isAlive(process.pid())) << c.program;
    }
  }
}

// The checkout's ".venv" plan as launched: the script itself is executed and the kernel runs
// the interpreter of its first line, so the process is that interpreter (Python or a shell)
// with the script as argument.
TEST(EngineIdentity, VenvScriptRunByItsInterpreterIsRecognisedAndEnded) {
  const struct {
    const char* interpreter;
    // A shell may replace itself with the last command it runs. The "exit 0" after the sleep keeps
    // the shell as the process under test.
    const char* body;
  } cases[] = {
      {"/usr/bin/python3", "import time\ntime.sleep(30)\n"},
      {"/bin/sh", "sleep 30\nexit 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interpreter);
    // A machine without this interpreter passes over the row without a failure.
    if (!QFileInfo(c.interpreter).isExecutable()) continue;
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(".venv/bin");
    const QString script = folder.filePath(".venv/bin/ondara-sidecar");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("#!") + c.interpreter + "\n" + c.body);
    // The script must be closed before it is started: its text has to be on disk, and the kernel
    // can refuse to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TestChild engine(script.toStdString(), {script.toStdString()});
    const std::optional<QString> line = settledCommandLine(engine.pid());
    ASSERT_TRUE(line);
    // The kernel puts the interpreter of the "#!" line in front of the script's path, so the
    // script ends up as the second argument, as in "/bin/sh <folder>/.venv/bin/ondara-sidecar".
    EXPECT_EQ(*line, QString(c.interpreter) + " " + script);

    EXPECT_TRUE(tools::terminateIfEngine(engine.pid(), {200, std::chrono::milliseconds(10)}));
    const std::optional<int> status = engine.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
  }
}

// A program other than the launcher's interpreter that only has the launcher as its argument
// (a viewer following the script) is no engine.
TEST(EngineIdentity, OtherProgramOnTheVenvScriptIsLeftAlone) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath(".venv/bin");
  const QString script = folder.filePath(".venv/bin/ondara-sidecar");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The first line names /bin/sh while the process below runs tail; that difference is what sets
  // the viewer apart from a launched engine.
  file.write("#!/bin/sh\nexit 0\n");
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EventLog events;
  // With -f tail keeps running after it reaches the end of the file, so the process is still there
  // to be judged.
  TestChild viewer("/usr/bin/tail", {"tail", script.toStdString(), "-n", "0", "-f"});
  ASSERT_TRUE(settledCommandLine(viewer.pid()));

  EXPECT_FALSE(tools::isEngineProcess(viewer.pid()));
  EXPECT_FALSE(tools::terminateIfEngine(viewer.pid(), {200, std::chrono::milliseconds(10)}));
  EXPECT_TRUE(hasEventForPid(events, "sidecar.stop.pid_identity_mismatch", viewer.pid()));
  EXPECT_TRUE(isAlive(viewer.pid()));
}

TEST(EngineIdentity, StraySweepKillsRecognisedEnginesOnly) {
  QTemporaryDir folder;
  const QString program = test::copyExecutable("/bin/sleep", folder.path(), "ondara-sidecar");
  TestChild engine(program.toStdString(), {program.toStdString(), "30"});
  // Only the first argument carries the engine's name; the program is still sleep.
  TestChild impostor("/bin/sleep", {"ondara-sidecar", "30"});
  ASSERT_TRUE(settledCommandLine(engine.pid()));
  ASSERT_TRUE(settledCommandLine(impostor.pid()));
  EventLog events;
  // The filter admits both children, so it is the identity check and not the filter that must
  // spare the impostor.
  const auto ours = [&](pid_t pid) { return pid == engine.pid() || pid == impostor.pid(); };

  tools::killStrayEngines(ours);
  const std::optional<int> status = engine.waitForExit();
  ASSERT_TRUE(status);
  // The sweep ends a stray engine with SIGKILL, whereas terminateIfEngine() ended the same kind of
  // process with SIGTERM.
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
  EXPECT_TRUE(hasEventForPid(events, "sidecar.stop.residual_cleanup", engine.pid()));
  EXPECT_FALSE(impostor.hasExited());
}

TEST(ProcessTree, FindsDescendantsAndEndsThemWithTheProcess) {
  // The final "wait" keeps the shell alive as the parent. Without it the shell would exit and both
  // sleeps would pass to another parent, out of the tree.
  TestChild shell("/bin/sh", {"sh", "-c", "sleep 30 & sleep 30 & wait"});
  std::set<pid_t> descendants;
  // The background sleeps appear one after the other, so the search is repeated until both show;
  // the set of the last round is used below.
  ASSERT_TRUE(test::spinUntil([&] {
    descendants = tools::descendantProcessIDs(shell.pid());
    return descendants.size() == 2;
  }));
  EXPECT_FALSE(descendants.count(shell.pid()));

  tools::terminateProcessTree(shell.pid(), {200, std::chrono::milliseconds(10)});
  ASSERT_TRUE(shell.waitForExit());
  for (pid_t child : descendants) {
    // The sleeps are children of the shell and cannot be waited for from here, so their end is
    // polled.
    EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(child); })) << child;
  }
}

TEST(ProcessTree, KillsATreeThatIgnoresTerminate) {
  // An ignored signal stays ignored across fork and exec, so the sleep inherits the shell's
  // deafness to SIGTERM and the whole tree can be ended only by SIGKILL.
  TestChild shell("/bin/sh", {"sh", "-c", "trap '' TERM; sleep 30 & wait"});
  std::set<pid_t> descendants;
  ASSERT_TRUE(test::spinUntil([&] {
    descendants = tools::descendantProcessIDs(shell.pid());
    return descendants.size() == 1;
  }));

  tools::terminateProcessTree(shell.pid(), {3, std::chrono::milliseconds(20)});
  const std::optional<int> status = shell.waitForExit();
  ASSERT_TRUE(status);
  // The shell dies of the kill, or ends its wait first because its child (which ignores the
  // terminate too) was killed.
  const bool killed = (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) ||
                      (WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(killed) << *status;
  for (pid_t child : descendants) {
    EXPECT_TRUE(test::spinUntil([&] { return tools::isProcessGone(child); })) << child;
  }
}

TEST(ProcessTree, NeverSignalsGroupsOrItself) {
  // For kill(), 0 means the caller's own process group and -1 every process it may signal. A
  // missing guard would take down the test run itself, so merely reaching the last lines is part
  // of the proof.
  tools::terminateProcessTree(0, {1, std::chrono::milliseconds(1)});
  tools::terminateProcessTree(-1, {1, std::chrono::milliseconds(1)});
  tools::terminateProcessTree(::getpid(), {1, std::chrono::milliseconds(1)});
  EXPECT_TRUE(isAlive(::getpid()));
  // Zero never names a single process, so it counts as gone.
  EXPECT_TRUE(tools::isProcessGone(0));
}

// The engine listens on its port and this test holds a connection to it: the listener comes
// first although this process has the lower id.
TEST(PortHolders, ListsTheListeningOwnerFirst) {
  CoreHome home;
  test::EngineRunner engine(home);
  // Close-on-exec keeps the socket out of programs started meanwhile, which would otherwise hold
  // the port too.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(engine.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  // The holders are read while the client socket is open; once it is closed this process no longer
  // belongs in the list.
  const std::vector<pid_t> holders = tools::processIDsUsingPort(engine.port());
  ::close(client);
  ASSERT_GE(holders.size(), 2u);
  EXPECT_NE(holders.front(), ::getpid());
  EXPECT_TRUE(tools::isEngineProcess(holders.front()));
  EXPECT_NE(std::find(holders.begin(), holders.end(), ::getpid()), holders.end());
  // The single lookup must agree with the list and give the listener, not the client.
  EXPECT_EQ(tools::processIDUsingPort(engine.port()), holders.front());
}

// Bound here but neither listening nor connected: no socket of the port shows.
TEST(PortHolders, NoneForAPortNobodyListensOn) {
  // The object lives to the end of the test and keeps the port reserved, so no other process can
  // start listening on it meanwhile.
  const test::ClosedLoopbackPort closed;
  const int port = closed.port();
  EXPECT_TRUE(tools::processIDsUsingPort(port).empty());
  EXPECT_EQ(tools::processIDUsingPort(port), std::nullopt);
}

}  // namespace
}  // namespace ondara::core
