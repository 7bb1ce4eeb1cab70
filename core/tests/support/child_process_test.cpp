// The core's child process runner: its wait limit with and without pidfd_open, and for a child
// that closes its pipes.
#include "core/support/child_process.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "support/syscall_refusal.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// A child that never started leaves status 0 and timedOut false, which looks like a clean exit, so
// filtered and started have to be checked before the other two.
struct WaitOutcome {
  bool filtered = false;
  bool started = false;
  int status = 0;
  bool timedOut = false;
};

// Runs one child on a thread of its own, because the refusal of pidfd_open is set on the calling
// thread and must not reach later cases. The join comes before the return, so the lambda may fill
// the local outcome by reference.
WaitOutcome runWithoutPipes(bool withoutPidfd, const QStringList& arguments,
                            std::chrono::milliseconds limit) {
  WaitOutcome outcome;
  std::thread runner([&] {
    // True means that the thread is set up as asked: at once when pidfd_open is to stay available,
    // otherwise only if the refusal took hold. ENOSYS is the error of a kernel that lacks the
    // call.
    outcome.filtered =
        !withoutPidfd || test::refuseSystemCallsOnThisThread({SYS_pidfd_open}, ENOSYS);
    if (!outcome.filtered) return;
    ChildProcess::Options options;
    // With neither output captured, no pipe's end of file can hint that the child has ended, so
    // the wait has to notice the exit itself.
    options.captureStdout = false;
    options.captureStderr = false;
    ChildProcess child(QStringLiteral("/bin/sh"), arguments, options);
    outcome.started = child.start();
    if (!outcome.started) return;
    outcome.status = child.wait(limit);
    outcome.timedOut = child.timedOut();
  });
  runner.join();
  return outcome;
}

TEST(ChildProcessTest, WaitWithoutPipesKeepsItsLimitWithAndWithoutPidfd) {
  struct Case {
    const char* name;
    bool withoutPidfd;
    QStringList arguments;
    bool timesOut;
    int status;
  };
  // exec turns the shell into the sleep, so ending the child ends the sleeper too and no process
  // lingers for 30 seconds.
  const QStringList endless{QStringLiteral("-c"), QStringLiteral("exec sleep 30")};
  const QStringList quick{QStringLiteral("-c"), QStringLiteral("sleep 0.05; exit 3")};
  const Case cases[] = {
      {"endless child, pidfd", false, endless, true, -1},
      {"endless child, no pidfd", true, endless, true, -1},
      {"ending child, pidfd", false, quick, false, 3},
      {"ending child, no pidfd", true, quick, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit lies between the two children: the quick one exits with 3 after about 50 ms, the
    // endless one would run for 30 s and must give -1 with timedOut set.
    const WaitOutcome outcome = runWithoutPipes(c.withoutPidfd, c.arguments, 300ms);
    ASSERT_TRUE(outcome.filtered);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.timedOut, c.timesOut);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// A child that closes its captured outputs and runs on is still ended at the limit, with and
// without a termination grace.
TEST(ChildProcessTest, AChildThatClosesItsPipesKeepsTheLimit) {
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> grace;
  } cases[] = {{"killed at once", std::nullopt}, {"terminated with a grace", 200ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options;
    options.captureStdout = true;
    options.captureStderr = true;
    options.terminationGrace = c.grace;
    // The shell closes descriptors 1 and 2 after its one line, so both pipes reach end of file
    // while the process lives on as sleep. A wait that took end of file for the end of the child
    // would lose its limit here.
    ChildProcess child(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo up; exec >&- 2>&-; exec sleep 30")}, options);
    ASSERT_TRUE(child.start());
    EXPECT_EQ(child.wait(300ms), -1);
    EXPECT_TRUE(child.timedOut());
    // What was written before the pipes closed is kept even though the wait timed out.
    EXPECT_EQ(child.standardOutput(), QByteArray("up\n"));
    EXPECT_FALSE(child.isRunning());
  }
}

// Interpreter, loader and API key variables are dropped from a child's environment unless it is
// to be kept as it is.
TEST(ChildProcessTest, StrippedVariablesStayOnlyWhenTheEnvironmentIsKept) {
  const QMap<QString, QString> given{{QStringLiteral("PYTHONPATH"), QStringLiteral("p")},
                                     {QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("l")},
                                     {QStringLiteral("DYLD_LIBRARY_PATH"), QStringLiteral("d")},
                                     {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("k")},
                                     {QStringLiteral("KEEP"), QStringLiteral("1")}};
  const struct {
    const char* name;
    bool keep;
    QByteArray seen;
  } cases[] = {{"stripped", false, "KEEP=1\n"},
               {"kept", true,
                "DYLD_LIBRARY_PATH=d\nKEEP=1\nLD_LIBRARY_PATH=l\nOPENAI_API_KEY=k\n"
                "PYTHONPATH=p\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options;
    options.captureStdout = true;
    options.environment = given;
    options.keepEnvironment = c.keep;
    // env is run by its full path: the given environment has no PATH.
    ChildProcess child(QStringLiteral("/usr/bin/env"), {}, options);
    ASSERT_TRUE(child.start());
    EXPECT_EQ(child.wait(10s), 0);
    // env prints in no promised order, so the lines are sorted before the comparison. Splitting
    // "KEEP=1\n" gives "KEEP=1" and an empty piece; the empty one is removed, as it would
    // otherwise sort to the front.
    QList<QByteArray> lines = child.standardOutput().split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines.join('\n') + '\n', c.seen);
  }
}

}  // namespace
}  // namespace ondara::core
