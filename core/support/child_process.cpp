#include "core/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/support/spawn.hpp"

namespace ondara::core {
namespace {

// The parent's environment (or the given one) without the interpreter and loader variables.
std::vector<std::string> childEnvironment(const std::optional<QMap<QString, QString>>& given) {
  std::vector<std::string> result;
  QMap<QString, QString> environment;
  if (given) {
    environment = *given;
  } else {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) environment.insert(name, system.value(name));
  }
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
    const QString& name = it.key();
    if (isStrippedVariable(name) || name.endsWith(QStringLiteral("_API_KEY"))) continue;
    result.push_back((name + QLatin1Char('=') + it.value()).toStdString());
  }
  return result;
}

// Whether `pid` has ended, leaving it unreaped; true when it cannot be asked.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid != 0;
}

// Waits up to `limit` for `pid` to end without reaping it; false when the limit passed. Without
// pidfd_open (older kernels, some container profiles) the exit is polled until the same deadline.
bool awaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    constexpr auto kPollInterval = std::chrono::milliseconds(10);
    while (!hasExited(pid)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
    return true;
  }
  bool ended = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{pidfd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::max<qint64>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    ended = ready != 0;
    break;
  }
  ::close(pidfd);
  return ended;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(QString program, QStringList arguments, Options options)
    : program_(std::move(program)), arguments_(std::move(arguments)), options_(options) {}

ChildProcess::~ChildProcess() {
  if (isRunning()) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
}

bool ChildProcess::isExecutableFile(const QString& path) {
  if (!path.startsWith(QLatin1Char('/'))) return false;
  struct stat info {};
  const QByteArray local = QFile::encodeName(path);
  return ::stat(local.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(local.constData(), X_OK) == 0;
}

bool ChildProcess::start() {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  const bool stdoutPipe = options_.captureStdout && options_.stdoutFile.isEmpty();
  startError_ = 0;
  if (stdoutPipe && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    startError_ = errno;
    return false;
  }
  if (options_.captureStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    startError_ = errno;
    closeFd(outPipe[0]);
    closeFd(outPipe[1]);
    return false;
  }
  SpawnArguments spawn;
  // No child reads the application's input: a script that asked a question would otherwise wait
  // on a terminal nobody watches (or take the input of the one that started the app).
  ::posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const QByteArray stdoutFile = QFile::encodeName(options_.stdoutFile);
  if (!options_.stdoutFile.isEmpty()) {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, stdoutFile.constData(),
                                       O_WRONLY | O_TRUNC, 0);
  } else if (options_.captureStdout) {
    ::posix_spawn_file_actions_adddup2(spawn.actions(), outPipe[1], STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options_.captureStderr) {
    ::posix_spawn_file_actions_adddup2(spawn.actions(), errPipe[1], STDERR_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const QByteArray workingDirectory = QFile::encodeName(options_.workingDirectory);
  if (!options_.workingDirectory.isEmpty()) {
    ::posix_spawn_file_actions_addchdir_np(spawn.actions(), workingDirectory.constData());
  }
  if (options_.terminationGrace) {
    ::posix_spawnattr_setpgroup(spawn.attributes(), 0);
    short flags = 0;
    ::posix_spawnattr_getflags(spawn.attributes(), &flags);
    ::posix_spawnattr_setflags(spawn.attributes(), flags | POSIX_SPAWN_SETPGROUP);
  }
  std::vector<std::string> args{QFile::encodeName(program_).toStdString()};
  for (const QString& argument : arguments_) args.push_back(argument.toStdString());
  std::vector<std::string> env = childEnvironment(options_.environment);
  std::vector<char*> argv = nullTerminatedPointers(args);
  std::vector<char*> envp = nullTerminatedPointers(env);
  pid_t pid = -1;
  // Held across the spawn: a thread asking whether the child runs (to end it) waits until the
  // spawned child is recorded instead of missing one that already runs.
  std::lock_guard lock(mutex_);
  const int failure =
      ::posix_spawn(&pid, argv[0], spawn.actions(), spawn.attributes(), argv.data(), envp.data());
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (failure != 0) {
    startError_ = failure;
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    return false;
  }
  pid_ = pid;
  stdoutFd_ = outPipe[0];
  stderrFd_ = errPipe[0];
  running_ = true;
  return true;
}

int ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  bool killed = false;
  bool terminated = false;
  auto deadlineNow = deadline;
  timedOut_ = false;
  if (limit && stdoutFd_ < 0 && stderrFd_ < 0 && !awaitExit(pid_, *limit)) {
    ::kill(pid_, SIGTERM);
    int ignored = 0;
    if (::waitpid(pid_, &ignored, WNOHANG) == 0)
      ::kill(pid_, SIGKILL);
    else
      reaped_ = ignored;
    timedOut_ = true;
  }
  // Both pipes are drained together so that a child filling one never blocks on it.
  char chunk[8192];
  while (stdoutFd_ >= 0 || stderrFd_ >= 0) {
    pollfd fds[2];
    int count = 0;
    if (stdoutFd_ >= 0) fds[count++] = {stdoutFd_, POLLIN, 0};
    if (stderrFd_ >= 0) fds[count++] = {stderrFd_, POLLIN, 0};
    int timeout = -1;
    if (limit && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadlineNow - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<qint64>(left.count(), 0));
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      timedOut_ = true;
      if (options_.terminationGrace) {
        // The whole group, so that a grandchild holding the pipes ends too.
        ::kill(-pid_, terminated ? SIGKILL : SIGTERM);
        killed = terminated;
        terminated = true;
        deadlineNow = std::chrono::steady_clock::now() + *options_.terminationGrace;
        continue;
      }
      ::kill(pid_, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isOut = fds[i].fd == stdoutFd_;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        (isOut ? stdout_ : stderr_).append(chunk, got);
        if (options_.onOutput) options_.onOutput(isOut, QByteArrayView(chunk, got));
      } else if (got == 0 || errno != EINTR) {
        closeFd(isOut ? stdoutFd_ : stderrFd_);
      }
    }
  }
  // A child that closed its outputs but runs on is still held to the limit (the wait without
  // pipes above has already ended one that outlived it).
  const bool endedWithoutPipes = timedOut_ && !terminated;
  if (limit && !killed && !reaped_ && !endedWithoutPipes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadlineNow - std::chrono::steady_clock::now());
    if (!awaitExit(pid_, std::max(left, std::chrono::milliseconds(0)))) {
      timedOut_ = true;
      if (options_.terminationGrace && !terminated) {
        ::kill(-pid_, SIGTERM);
        if (!awaitExit(pid_, *options_.terminationGrace)) ::kill(-pid_, SIGKILL);
      } else {
        ::kill(options_.terminationGrace ? -pid_ : pid_, SIGKILL);
      }
    }
  }
  int status = 0;
  if (reaped_) {
    status = *reaped_;
    reaped_.reset();
  } else {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  exited_.notify_all();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::terminateAndWait() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  ::kill(pid_, SIGTERM);
  exited_.wait(lock, [this] { return !running_; });
}

void ChildProcess::endAndWait(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  const pid_t target = options_.terminationGrace ? -pid_ : pid_;
  ::kill(target, SIGTERM);
  if (exited_.wait_for(lock, grace, [this] { return !running_; })) return;
  ::kill(target, SIGKILL);
  exited_.wait(lock, [this] { return !running_; });
}

bool ChildProcess::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace ondara::core
