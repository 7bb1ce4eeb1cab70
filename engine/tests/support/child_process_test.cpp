// The one child runner: argument vector, environment and folder exactly as given, standard input
// from bytes or the engine's own, both outputs captured, time-out and stop check ending the
// child, the variables no child inherits.

#include "ondara_sidecar/support/child_process.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/env_overlay.hpp"
#include "support/engine_home.hpp"
#include "support/scoped_standard_input.hpp"

namespace ondara::sidecar::child_process {
namespace {

using namespace std::chrono_literals;

// The PATH here is the child's whole environment; it lets the scripts find tools such as sleep,
// cat and head.
ChildRequest shell(const std::string& script) {
  ChildRequest request;
  request.argv = {"/bin/sh", "-c", script};
  request.environment = {{"PATH", "/usr/bin:/bin"}};
  return request;
}

TEST(ChildProcessTest, CapturesBothStreamsAndTheExitStatus) {
  const ChildResult result = run(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.standard_output, "out");
  EXPECT_EQ(result.standard_error, "err");
  EXPECT_FALSE(result.timed_out);
  EXPECT_FALSE(result.stopped);
}

TEST(ChildProcessTest, PassesLargeInputAndDrainsLargeOutputWithoutBlocking) {
  // More than any pipe buffer in both directions at once.
  std::string input(1 << 20, 'x');
  // One byte that differs makes the comparison notice blocks that were swapped or shifted, which a
  // run of equal bytes would hide.
  input[12345] = 'y';
  ChildRequest request;
  request.argv = {"/bin/cat"};
  request.input = input;
  const ChildResult result = run(request);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, input);
}

TEST(ChildProcessTest, AChildThatIgnoresItsInputStillEnds) {
  ChildRequest request = shell("exit 0");
  // Four MiB do not fit in a pipe, so input is still unwritten when the child exits; the broken
  // pipe must neither raise an error nor end the test program.
  request.input = std::string(4 << 20, 'z');
  EXPECT_EQ(run(request).exit_status, 0);
}

TEST(ChildProcessTest, GivesExactlyTheEnvironmentAndFolderAsked) {
  test::TempEngineHome home;
  ChildRequest request;
  request.argv = {"/usr/bin/env"};
  request.environment = {{"ONLY", "this"}};
  request.working_folder = home.root().string();
  // The env program prints every variable it has, so a single inherited one would add a line and
  // fail the comparison.
  EXPECT_EQ(run(request).standard_output, "ONLY=this\n");
  ChildRequest folder = shell("pwd");
  folder.working_folder = home.root().string();
  EXPECT_EQ(run(folder).standard_output, home.root().string() + "\n");
}

TEST(ChildProcessTest, WithoutInputTheChildReadsEndOfFile) {
  // If the child's input were left open, cat would go on waiting and "done" would never be
  // printed.
  const ChildResult result = run(shell("cat; echo done"));
  EXPECT_EQ(result.standard_output, "done\n");
}

TEST(ChildProcessTest, InheritedInputIsTheEnginesOwnUnlessDescriptorZeroIsAnEngineFile) {
  // The flag decides whether descriptor zero is marked close-on-exec. Unmarked, it counts as the
  // engine's input and cat reads "typed"; marked, it counts as a file of the engine and the child
  // gets end of file instead.
  const struct {
    bool close_on_exec;
    const char* read;
  } cases[] = {{false, "typed\n"}, {true, ""}};
  for (const auto& c : cases) {
    test::ScopedStandardInput input("typed\n", c.close_on_exec);
    ChildRequest request = shell("cat");
    request.inherit_input = true;
    EXPECT_EQ(run(request).standard_output, c.read) << c.close_on_exec;
  }
}

TEST(ChildProcessTest, TimeOutEndsTheChildAndSaysSo) {
  // With exec the shell becomes the sleep, so the signal reaches the sleeping process itself and
  // no grandchild is left holding the output pipes.
  ChildRequest request = shell("exec sleep 30");
  request.timeout = 50ms;
  const ChildResult result = run(request);
  EXPECT_TRUE(result.timed_out);
  // Death by a signal is reported the way shells do it: SIGTERM is 15, so the status is 143.
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
}

TEST(ChildProcessTest, AStopAskedWhenTheTimeIsAlsoUpIsAStop) {
  ChildRequest request = shell("exec sleep 30");
  request.timeout = 0ms;
  request.should_stop = [] { return true; };
  const ChildResult result = run(request);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.timed_out);
}

// Each round looks for a stop and the deadline before it waits, so a child that would end on its
// own within the first wait still gets the stop's or the time-out's result.
TEST(ChildProcessTest, AStopOrADeadlineDueBeforeTheFirstWaitWinsOverAQuickExit) {
  struct Case {
    const char* name;
    // No value means no deadline at all, whereas zero or a negative time is a deadline that has
    // already passed.
    std::optional<std::chrono::milliseconds> timeout;
    bool stop;
    bool timed_out;
    bool stopped;
  };
  for (const Case& c : {Case{"deadline passed", 0ms, false, true, false},
                        Case{"deadline passed, stop check", 0ms, true, false, true},
                        Case{"negative time-out", -5ms, false, true, false},
                        Case{"stop already asked", std::nullopt, true, false, true}}) {
    SCOPED_TRACE(c.name);
    ChildRequest request = shell("exit 3");
    request.timeout = c.timeout;
    // Left unset in the other cases, so that a deadline is also tested without any stop check.
    if (c.stop) request.should_stop = [] { return true; };
    const ChildResult result = run(request);
    EXPECT_EQ(result.timed_out, c.timed_out);
    EXPECT_EQ(result.stopped, c.stopped);
  }
}

// The deadline is fixed before the child is started: time spent starting it (here a fork held
// up in the parent for longer than the whole time-out) counts, so even a child that ends at once
// is reported as timed out, with or without a stop check.
std::atomic<bool> slow_fork{false};

void hold_up_fork() {
  // A fork handler cannot be unregistered, so it stays for the rest of the program and must do
  // nothing while the flag is down.
  if (slow_fork.load()) ::usleep(300'000);
}

TEST(ChildProcessTest, TheTimeOutCountsFromBeforeTheChildStarts) {
  // The static makes the registration happen once per process; if the test is repeated, handlers
  // do not pile up and lengthen the delay.
  static const int registered = ::pthread_atfork(hold_up_fork, nullptr, nullptr);
  ASSERT_EQ(registered, 0);
  // The destructor lowers the flag even when run() throws, so later tests do not fork slowly.
  struct SlowFork {
    SlowFork() { slow_fork = true; }
    ~SlowFork() { slow_fork = false; }
  };
  for (const bool with_stop_check : {false, true}) {
    SCOPED_TRACE(with_stop_check ? "stop check" : "plain");
    ChildRequest request = shell("exit 3");
    // The fork is held for 300 ms, so this deadline is about 200 ms past by the time the child
    // exists.
    request.timeout = 100ms;
    if (with_stop_check) request.should_stop = [] { return false; };
    ChildResult result;
    {
      const SlowFork slow;
      result = run(request);
    }
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.stopped);
  }
}

TEST(ChildProcessTest, AChildIgnoringTermIsKilledAfterTheGrace) {
  ChildRequest request = shell("trap '' TERM; printf ready; while :; do sleep 0.01; done");
  std::atomic<int> asked = 0;
  // Answers no twice and yes from the third call on, which gives the child some rounds to set its
  // trap and print "ready" before it is asked to end.
  request.should_stop = [&] { return ++asked > 2; };
  request.grace = 20ms;
  const ChildResult result = run(request);
  EXPECT_TRUE(result.stopped);
  // SIGKILL is 9, so the status is 137; a status of 143 would mean that the trap was not yet in
  // place when SIGTERM came.
  EXPECT_EQ(result.exit_status, 128 + SIGKILL);
  EXPECT_EQ(result.standard_output, "ready");
}

TEST(ChildProcessTest, AZeroTimeOutGraceKillsAtOnceAndTheSignalIsReported) {
  // The child ignores SIGTERM: only SIGKILL at the deadline ends it before the long grace.
  ChildRequest request = shell("trap '' TERM; printf ready; while :; do sleep 0.01; done");
  request.timeout = 100ms;
  // After a time-out this grace takes the place of the general one; if the 30 s below were used,
  // the child would run on for that long.
  request.timeout_grace = 0ms;
  request.grace = 30s;
  request.should_stop = [] { return false; };
  const ChildResult result = run(request);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.standard_output, "ready");
  // A child that exits by itself reports signal 0, whatever its exit status.
  EXPECT_EQ(run(shell("exit 7")).signal, 0);
}

TEST(ChildProcessTest, LinesAreHandedOverWhileTheChildRuns) {
  // The child waits until stopped: the stop check ends it once two of its lines have arrived.
  std::vector<std::string> lines, errors;
  // The last text has no newline, yet it is expected as a line of its own: what remains when the
  // output ends is handed over too.
  ChildRequest request = shell("echo one; echo warn >&2; printf 'two\\nthree'; exec sleep 30");
  request.grace = 0ms;
  request.on_output_line = [&](std::string_view line) { lines.emplace_back(line); };
  request.on_error_line = [&](std::string_view line) { errors.emplace_back(line); };
  // The list is read without a lock, so this relies on the line callbacks and the stop check not
  // running at the same time.
  request.should_stop = [&] { return lines.size() >= 2; };
  const ChildResult result = run(request);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.line_too_long);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"warn"}));
  // Output that goes to a line callback is not collected a second time in the result.
  EXPECT_TRUE(result.standard_output.empty());
}

TEST(ChildProcessTest, AnOverlongOutputLineEndsTheChild) {
  std::vector<std::string> lines;
  // Sends 5000 bytes without a newline against a limit of 1000. The sleep keeps the child alive
  // afterwards, so it is the limit that ends it and not its own exit.
  ChildRequest request = shell("echo short; head -c 5000 /dev/zero | tr '\\0' x; exec sleep 30");
  request.max_line_bytes = 1000;
  request.on_output_line = [&](std::string_view line) { lines.emplace_back(line); };
  const ChildResult result = run(request);
  EXPECT_TRUE(result.line_too_long);
  EXPECT_EQ(result.signal, SIGKILL);
  // No part of the overlong line reaches the callback, while the complete line before it does.
  EXPECT_EQ(lines, (std::vector<std::string>{"short"}));
}

TEST(ChildProcessTest, AProgramThatCannotStartRaises) {
  ChildRequest request;
  request.argv = {"/nonexistent/program"};
  // A program that cannot be started is an exception, so callers can tell it from a child that ran
  // and exited with an error status.
  EXPECT_THROW(run(request), std::system_error);
}

TEST(ChildProcessTest, WithheldVariables) {
  for (const char* name : {"LD_PRELOAD", "LD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES", "PYTHONPATH",
                           "PYTHON", "ONDARA_LLM_API_KEY", "OPENAI_API_KEY"}) {
    EXPECT_TRUE(is_withheld_variable(name)) << name;
  }
  // Near misses that are passed on: lower case, LD_ not at the start, API_KEY with nothing before
  // it, and a name that ends in KEYS.
  for (const char* name : {"HOME", "PATH", "pythonpath", "MY_LD_PATH", "API_KEY", "ONDARA_API_KEYS",
                           "ONDARA_CACHE_DIR"}) {
    EXPECT_FALSE(is_withheld_variable(name)) << name;
  }
}

TEST(ChildProcessTest, InheritedEnvironmentLaysTheOverlayOverTheProcessAndDropsSecrets) {
  test::ScopedEnvironment scoped(test::Environment{{"W24_KEEP", "process"},
                                                   {"W24_HIDE", "process"},
                                                   {"W24_SECRET_API_KEY", "s3cret"},
                                                   {"PYTHONHOME", "/py"}});
  // The overlay is shared by the whole process, so it is cleared as soon as the environment has
  // been taken and before any check; later tests then start without these entries.
  env_overlay::EnvOverlay& overlay = env_overlay::env_overlay();
  overlay.set("W24_KEEP", "overlay");
  overlay.unset("W24_HIDE");
  overlay.set("W24_NEW", "added");
  const Environment environment = inherited_environment();
  overlay.clear();
  // Returns no value for an absent name, which keeps a dropped variable apart from one that is
  // present but empty.
  const auto value = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& [key, text] : environment) {
      if (key == name) return text;
    }
    return std::nullopt;
  };
  EXPECT_EQ(value("W24_KEEP"), "overlay");
  EXPECT_EQ(value("W24_NEW"), "added");
  // Unsetting a name in the overlay hides the process's value instead of letting it show through.
  EXPECT_EQ(value("W24_HIDE"), std::nullopt);
  EXPECT_EQ(value("W24_SECRET_API_KEY"), std::nullopt);
  EXPECT_EQ(value("PYTHONHOME"), std::nullopt);
}

TEST(ChildProcessTest, OverridesKeepPlacesAndAppendNewNames) {
  // B keeps its second place and takes the value x, while C is new and goes to the end; the
  // comparison covers the order as well as the values.
  const Environment merged = with_overrides({{"A", "1"}, {"B", "2"}}, {{"B", "x"}, {"C", "3"}});
  EXPECT_EQ(merged, (Environment{{"A", "1"}, {"B", "x"}, {"C", "3"}}));
}

}  // namespace
}  // namespace ondara::sidecar::child_process
