// The core's child process runner: its wait limit with and without pidfd_open.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

#include "core/support/child_process.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Makes pidfd_open fail with ENOSYS on the calling thread only, as an older kernel or a
// container's system call filter does.
bool refusePidfdOpenOnThisThread() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct WaitOutcome {
  bool filtered = false;
  bool started = false;
  int status = 0;
  bool timedOut = false;
};

WaitOutcome runWithoutPipes(bool withoutPidfd, const QStringList& arguments,
                            std::chrono::milliseconds limit) {
  WaitOutcome outcome;
  std::thread runner([&] {
    outcome.filtered = !withoutPidfd || refusePidfdOpenOnThisThread();
    if (!outcome.filtered) return;
    ChildProcess::Options options;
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
    const WaitOutcome outcome = runWithoutPipes(c.withoutPidfd, c.arguments, 300ms);
    ASSERT_TRUE(outcome.filtered);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.timedOut, c.timesOut);
    EXPECT_EQ(outcome.status, c.status);
  }
}

}  // namespace
}  // namespace ondara::core
